// The active study sent to a DICOM storage destination through the external store
// program: a temporary study file pair with the acquired pixels and the current
// display values, then the program started with the destination on its command line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

const int kDicomDestinations = 10;
const size_t kDicomCommandLineSize = 255;  // at most 254 characters

// The [DicomValues] keys of one destination, with their defaults.
struct DicomStoreSettings {
  char tempPath[260];   // TempPathName
  char address[21];     // CStoreServerIPn
  char port[21];        // CStoreServerPortn
  char calledTitle[65]; // CStoreServerAETitlen
  char callingTitle[65]; // FitAETitlen
  char scoutFlag[13];   // ScoutFlag
  char program[256];    // FitPathName
};
// Reads the keys of destination n (0..9) from the program ini.
void ReadDicomStoreSettings(int32_t destination, DicomStoreSettings* out);
// "CStoreServerIP0" with its digit replaced by n.
void DicomDestinationKey(const char* key, int32_t destination, char* out, size_t outSize);

// The command line: the quoted program path, the temporary pixel file, address, port,
// called title, calling title and scout flag, one blank apart. False when the line
// would not fit in kDicomCommandLineSize.
bool BuildDicomStoreCommandLine(const DicomStoreSettings& s, char* out, size_t outSize);

// Writes the temporary study; 1, or 0 after its box.
int SaveTempDicomStudy(StudyRecord* study);
// Writes the temporary study and starts the store program; 1 when it was started.
int DicomStoreStudy(StudyRecord* study, int32_t destination);

// Starts the program detached with the command line; false when it could not start.
bool StartDetachedProgram(const char* program, const char* commandLine);
// Milliseconds DicomStoreStudy waits after the start (3000).
extern int32_t gDicomStoreWaitMs;

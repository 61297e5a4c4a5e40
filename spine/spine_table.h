// The spine measurement table: one private-profile file per patient, scan date,
// operator and bed position, holding one set of sections per region and posture.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "spine/spine_set.h"
#include "store/safe_name.h"

struct PatientChunk;
struct ScanChunk;
struct ImageChunk;
struct StudyRecord;

const int kSpineSuffixes = 9;
const int kSpineTableText = 256;

// The login ini the operator ID comes from (a bare name: the Windows folder).
extern char gSpineLoginIni[260];
// The version text written as QMVVer.
extern const char kSpineVersionText[];


// Day, month and year of a scan date: "14/03/2007", "14-MAR-2007", "14 Mar 07".
// Two-digit years are the latest year not after currentYear. 1 when valid; the
// outputs are set as far as they were read either way.
int ParseScanDateAt(const char* text, int currentYear, int* year, int* month, int* day);
int ParseScanDate(const char* text, int* year, int* month, int* day);

// "%s.%04d.%02d.%02d.%s.%d" of the safe patient ID, the date, the safe operator ID
// and the bed position.
void BuildTableBaseName(const char* patientId, size_t idSize, int year, int month, int day,
                        const char* operatorId, int bedPosition, char* out, size_t outSize);
// The folder of a patient's tables and statistics below the scanner's files:
// home + pix + the ID's safe name piece + "\\". False when it does not fit.
bool PatientTableFolder(const char* home, const char* pix, const char* patientId, size_t idSize, char* out,
                        size_t outSize);
// The operator ID of the login ini; the default when it has none.
void ReadOperatorId(const char* defaultText, char* out, size_t outSize);

// Chooses an old table to overwrite (the file dialog); 1 with the path, 0 when
// cancelled. Null: the new file is kept.
typedef int (*SpineChooseTableFn)(WindowHandle owner, const char* folder, char* out, size_t outSize);
extern SpineChooseTableFn gSpineChooseTableFile;

// Finds the table folder and creates the next free table file in it. 1 with both
// set; 0 after the failure box (no table).
int OpenAndCheckTableFile2(WindowHandle owner, const StudyRecord* study, char* folder, size_t folderSize,
                           char* path, size_t pathSize);

struct SpineTableStats {
  char MeasurementTime[256];
  int32_t majorVersion, minorVersion;
  char ID[256];
  char Name[256];
  char Sex[8];
  int32_t Age;
  double Height, Weight;
  char UserID[256];
  int32_t Bed_Pos;
  char Date_Of_Scan[256];
  double mm_per_pixel, Interp_mm_per_pixel, thickness, te, tr;
  int32_t Accession, scan_number, NumQuads;
  char QuadImage[256];
  double cornerSal[kSpineMarks][4][3];
  double Shift[kSpineMarks], Height_Ant[kSpineMarks], Height_Post[kSpineMarks];
  double cornerXY[kSpineMarks][4][2];
  int32_t NumDiams;
  char CanalImage[256], RForImage[256], LForImage[256];
  char Type[kSpineStoredDiameters][16];
  double centre[kSpineStoredDiameters][3];
  char V_Label[kSpineStoredDiameters][16];
  double V_Diam[kSpineStoredDiameters];
  char H_Label[kSpineStoredDiameters][16];
  double H_Diam[kSpineStoredDiameters];
  char Space_Label[kSpineStoredDiameters][16];
};

// Reads all nine suffixes. A suffix never written (no measurement time) is left
// empty; 0 after the box only when no suffix was written or a written one lacks a
// value it must hold.
int ReadStatsFromIni(WindowHandle owner, SpineTableStats* stats, const char* path);

// 1 to go on with an update of the kind ("Quad" or "Diam"), 0 to stop.
int CheckTableUpdate(WindowHandle owner, const char* path, const SpineDisplayFlags& flags,
                     const SpineMeasurementSet* set, const char* kind);

// What the writer takes of the study besides the marks.
struct SpineTableInput {
  const PatientChunk* patient;
  const ScanChunk* scan;
  const ImageChunk* measuredChunk; // the measured image's chunk
  const ImageRecord* measured;     // for the patient positions
  SpineView view;                  // the displayed copy
  const char* operatorId;          // may be empty
  const char* measurementTime;     // null: now
};

// Writes the sections of the current suffix. 1, or 0 after the report when a write
// (or the operator ID) failed.
int WriteStatsToIni(WindowHandle owner, SpineMeasurementSet* set, int quads, int diameters,
                    const char* imageName, const SpineDisplayFlags& flags, const char* path,
                    const SpineTableInput& input);

const char* CurrentSuffix(const SpineDisplayFlags& flags);

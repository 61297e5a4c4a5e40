// The DICOM print job: frames of side x side 8-bit grey values gathered into film
// boxes of the chosen format, then filmed on the camera in one association. Progress
// lines go to the standard error stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Results of RunDicomPrintJob.
enum {
  kPrintJobDone = 0,
  kPrintJobNoAssociation = -1,
  kPrintJobFilmFailed = -3, // a film box could not be printed or deleted
  kPrintJobSessionNotDeleted = -5,
  kPrintJobNoSettings = -6, // no camera address: nothing was tried
  kPrintJobOutOfMemory = -7, // a frame could not be held: the job ended
};

// What the user is told when a frame cannot be held.
const char kDicomOutOfMemory[] = "Not enough memory to hold the film images.\nThe film job was stopped.";

struct FilmImage {
  uint16_t imageNumber;
  uint16_t rows;
  uint16_t columns;
  uint8_t* pixels; // the frame copy, handed to the pixel-data element when sent
};

struct FilmBoxRecord {
  uint16_t imageCount;
  char displayFormat[32];
  char orientation[16];
  char filmSize[16];
  char magnification[16];
  char borderDensity[16];
  char emptyDensity[16];
};

// The job settings of this process.
struct DicomPrintJobState {
  int imagesPerFilmBox;
  char copies[16];
  char priority[16];
  char medium[16];
  char destination[16];
  char calledTitle[20];
  char callingTitle[20];
  char host[20];
  char port[10];
  int format;
  int side;
  int groupFrames;
  int totalFrames;
  std::vector<FilmBoxRecord> filmBoxes;
  std::vector<FilmImage> images;
};
extern DicomPrintJobState gDicomPrintJob;

// Where the data dictionary is looked for first ("" = only the current folder); the
// camera output sets it to the program's folder, with its last separator.
extern char gDicomDictionaryFolder[260];
const char* const kDicomDictionaryName = "DC3.Dictionary";

// What the last failed job tells the user ("" after a job that ended well).
extern char gDicomPrintFailure[256];
// Problems (statuses other than success included) the last job reported.
extern int gDicomReportCount;

// medium is upper-cased in place.
void StartDicomPrintJob(int format, int side, int copies, const char* calledTitle, const char* callingTitle,
                        const char* host, const char* port, char* medium);
// Copies the frame (side x side bytes). Only the film box being filled is held: a
// full one is filmed before the next frame is taken (the association opens with the
// first). 0 when the job has failed (its reason in gDicomPrintFailure; the rest of
// the job is dropped), else 1. With dump set, the frame is appended to dumpPath
// (default "C:\temp\Stored.bin") instead.
int AddDicomFrame(const uint8_t* frame, int dump);
void CloseFrameGroup();
// Films the film box being filled, deletes the session and releases the
// association; the job's first failure when it had one.
int RunDicomPrintJob();
// Frees the frames of a job that will not run (an association in use is aborted).
void ClearDicomPrintJob();

// Images per film box and the display format of a film format.
int FilmFormatLayout(int format, const char** displayFormat);

// Test seam: when set, sees every frame handed to the job.
typedef void (*DicomFrameObserver)(const uint8_t* frame, int side);
extern DicomFrameObserver gDicomFrameObserver;

// Test seam: when set, the job's association uses the socket it returns.
class DicomSocket;
typedef DicomSocket* (*DicomSocketFactory)();
extern DicomSocketFactory gDicomSocketFactory;

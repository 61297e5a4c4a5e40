// The DICOM camera output: the active study, or the selected frames, rendered as
// 1024 x 1024 film images and filmed on the camera of "film.def", or saved as test
// bitmaps when [DicomValues] TestDicomFilmFlag is set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/study_record.h"

const int kDicomFilmSide = 1024;

struct FilmDefValues {
  char port[10];
  char localAe[20];
  char remoteAe[20];
  char ip[20];
  char medium[30];
};

// Key lookups in the text of "film.def": a line "-Key value" (first two words); the
// first matching line wins, keys are case-sensitive. Every line takes part.
int GetFilmDefText(const char* text, size_t length, const char* key, char* out, size_t outSize);
int GetFilmDefInt(const char* text, size_t length, const char* key); // INT_MAX when missing
// Fills the values from the file's text (missing keys leave their field empty).
void ParseFilmDefText(const char* text, size_t length, FilmDefValues* values);
// HomePath + ConfigFiles of the maker ini; 0 (after its box) when either is missing.
int GetConfigFilesPath(char* out, size_t size);
// Reads "film.def" from the config folder; 0 after its box when it cannot.
int ParseFilmDefFile(FilmDefValues* values);

// A 24-bit bottom-up BMP of a top-down 8-bit grey frame.
std::vector<uint8_t> BuildTestBitmap(const uint8_t* pixels, int32_t width, int32_t height);
// "<folder><a>.<b>.<c>.<counter>.bmp" for the test bitmap of an image.
std::string TestBitmapName(const char* folder, const ImageRecord* image, int counter);

// Blocks while *value is not 0, looking again once a second; 1.
int WaitWhileNonZero(volatile int32_t* value);

// The camera command's work (film_services' PrintToDicomCamera).
void FilmOnDicomCamera();
// Test seams: a film.def path used in place of the config folder's, and the folder
// of the test bitmaps ("C:\\DicomTest\\").
extern const char* gFilmDefPathOverride;
extern char gDicomTestFolder[260];
// The scan-information text page of a study, drawn into portal n on dc and handed to
// the job as one film image; set by the printing code that draws it. Null: no page.
typedef void (*ScanInfoFrameFunction)(StudyRecord* study, int32_t portal, void* dc);
extern ScanInfoFrameFunction gDicomScanInfoFrame;
// gDicomCopies (film/film_dialog_rules.h): the copies the camera dialog took.

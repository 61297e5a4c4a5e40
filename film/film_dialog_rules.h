// The rules behind the print format, film setup and DICOM camera dialogs: the film
// formats, the copies, which format radios may be chosen, and the sheet count.
#pragma once
#include <cstddef>
#include <cstdint>

const int kFilmFormatCount = 10;
// Images per sheet of the Film Setup radios, index 0..9.
extern const int32_t kFilmFormats[kFilmFormatCount];
const int kDicomFormatCount = 11;
extern const int32_t kDicomFormats[kDicomFormatCount];

// The index of a film format value, or -1 when it is not in the table.
int32_t FilmFormatIndex(int32_t value);
// Copies clamped to 1..10 (anything below 2 becomes 1).
int32_t ClampCopies(int32_t value);

// Which min and max radios of Film Setup are enabled, and the max index after the
// format index has been chosen: with auto format the max never has fewer images
// per sheet than the format (max index <= format index); min radio i is enabled
// only from the max index on, max radio i only up to the format index. Without
// auto format every min radio is enabled and the max radios are hidden.
void FilmRadioStates(int32_t formatIndex, int32_t* maxIndex, int autoFormat, bool minEnabled[kFilmFormatCount],
                     bool maxEnabled[kFilmFormatCount]);

// The frames Print to DICOM Camera would film: outside frame selection the active
// study's images (plus its scan-information frame with the flag; 0 without an
// active study); in frame selection the selected images of the open studies, plus
// one per study that has any with the flag.
int32_t CountFilmFrames(int scanInfo);

// The three texts of the DICOM dialog for frames n, f frames a sheet (1 when none is
// chosen) and c copies: "4 Sheets (2 per copy)", "Number of frames: 7", "The last
// sheet uses 3 of 4 frames"; the last two empty when no sheet is needed.
void SheetCountTexts(int32_t frames, int32_t perSheet, int32_t copies, char* sheets, size_t sheetsSize,
                     char* count, size_t countSize, char* last, size_t lastSize);

// The settings the dialogs keep for the run.
extern int32_t gFilmCopies;        // 1..10
extern int32_t gFilmFormat;        // images per sheet
extern int32_t gFilmFormatIndex;
extern int32_t gFilmMaxFormatIndex; // -1 when MaxFormat is not in the table
extern int32_t gFilmAutoFormat;
extern int16_t gDicomFormat;       // [Print] DicomFormat
extern int16_t gDicomCopies;       // not kept in the ini
extern int32_t gDicomScanInfo;     // [Print] DicomScanInfo

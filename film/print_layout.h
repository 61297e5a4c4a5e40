// The page layout of printing, in printer device pixels: header height, gaps, the
// square cell of the rows x columns grid and where each cell lies; the frames a
// print takes in order; and the small text rules of the page (justification, the
// scan date, the posture of a comment). Only numbers here; the drawing is in
// print_output_win32.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// What a print asks of the device: size in pixels and in millimetres, and the
// vertical pixels per inch its fonts are sized with.
struct PrintDevice {
  int32_t width, height;     // HORZRES, VERTRES
  int32_t widthMm, heightMm; // HORZSIZE, VERTSIZE; 0 when the driver does not say
  int32_t pixelsPerInchX;    // LOGPIXELSX, used when the millimetres are missing
  int32_t pixelsPerInchY;    // LOGPIXELSY
};

// Pixels per millimetre, in floating point: width / widthMm, or the pixels per inch
// / 25.4 when the device reports no width; never 0.
double PrintPixelsPerMm(const PrintDevice& device);

struct PrintSettings {
  int32_t rows, cols;
  double headerInches;       // of the chosen header kind
  double gapEveryInches;     // [Print] XGapInchesEvery
  double gapCenterInches;    // [Print] XGapInchesCenter (DLT layout, even columns only)
  int32_t dlt;               // the DLT layout
};

struct PrintGeometry {
  double pixelsPerMm;
  int32_t headerHeight;      // hp
  int32_t gapEvery, gapCenter;
  int32_t totalGap;          // G
  int32_t cell;              // side of the square cell
  int32_t left;              // left margin L of the grid
  int32_t renderFormat;      // 6, 7 or 8 by the cell's size on paper
};

// False when the grid or the device is empty (no cell fits).
bool ComputePrintGeometry(const PrintDevice& device, const PrintSettings& settings, PrintGeometry* out);
// The cell of row j, column c: left, top, right, bottom (right and bottom its last
// pixel), with the grid moved down by offset and cells of side cell.
void PrintCellRect(const PrintDevice& device, const PrintSettings& settings, const PrintGeometry& geometry,
                   int32_t cell, int32_t offset, int32_t row, int32_t col, int32_t rect[4]);

// The grid rectangle of a page (left, top, right, bottom; right and bottom one past
// the grid): from the grid's left edge to its right edge, and from the header down
// over rows full cells. Worked out from the full cell, before a DLT border takes its
// share of it, so that it is the same on every page; the border goes round it.
void PrintGridRect(const PrintSettings& settings, const PrintGeometry& geometry, int32_t rect[4]);

// The render format of a cell of cellMm millimetres on paper.
int32_t PrintRenderFormat(int32_t cellMm);

// One frame of a print: an image, or the study's scan-information frame (image -1).
struct PrintFrame {
  StudyRecord* study;
  int32_t image;
};
// The frames in print order. Whole study: its images, then its scan-information
// frame with scanInfo. Selection: the selected images of the studies in order (up to
// the first null), each study with any followed by its scan-information frame with
// scanInfo. Returns the count (at most capacity are written).
int32_t CollectPrintFrames(StudyRecord* const* studies, int32_t studyCount, StudyRecord* active, int selection,
                           int scanInfo, PrintFrame* out, int32_t capacity);

// Over the selected images of the studies: whether they share the first one's
// patient ID, scan date text and site number. All 1 without a selection.
void CompareSelectedStudies(StudyRecord* const* studies, int32_t studyCount, int* sameId, int* sameDate,
                            int* sameSite);

// Where a text w pixels wide starts in left .. left + width for justification j
// (-1 left, 0 centred, 1 right, between: proportionally, never left of the area).
int32_t JustifyX(int32_t left, int32_t width, int32_t w, double j);

// "Mar-05-2021" becomes "March 05, 2021"; any other text is copied as it is.
void FormatScanDate(char* out, size_t size, const char* date);

// Whether a comment (trailing blanks ignored) names the posture 0..3: recumbent,
// neutral sitting, flexion, extension, by its beginning or its end, in any case.
int MatchPostureComment(const char* comment, int posture);

// Where the whole-page image of a single portal goes: the fixed 4800-pixel square
// placed as the image's proportions say, or on a smaller page a square that fits.
void PlaceFullPageImage(int32_t pageWidth, int32_t pageHeight, int32_t sourceWidth, int32_t sourceHeight,
                        int32_t* x, int32_t* y, int32_t* size);

// A bitmap file's headers checked against the file's size before anything is read
// or drawn: the 'BM' type, a 40-byte info header of one plane, a pixel offset
// inside the file after the headers, and pixel rows that fit in it. False with the
// reason's trace text (printf form with one %s for the file).
struct BmpLayout {
  int32_t width, height;     // height as the header gives it (negative: top-down)
  uint32_t infoBytes;        // bfOffBits - 14
  uint32_t pixelOffset, pixelBytes;
};
bool CheckBmpHeaders(const uint8_t* bytes, size_t fileSize, BmpLayout* out, const char** failure);

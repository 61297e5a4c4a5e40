// The measurement painters: arrows, cursors, the rectangle cursor and the ROIs of an
// image, drawn on a device context in the portal's coordinates (its top-left at 0,
// 0). The screen passes no print scale; printing and filming pass the pen, mark and
// head sizes of their device and the font to write with, and get white pens.
#pragma once
#include <windows.h>

#include <cstdint>

#include "store/study_record.h"

struct MeasurePrintScale {
  int32_t penWidth;       // overlay pen
  int32_t arrowHeadSize;
  int32_t cursorMarkSize;
  int32_t arrowPenWidth;  // [Print] PrintArrowWidth; below 1 the overlay pen is used
  COLORREF arrowColor;    // used when arrowPenWidth is 1 or more
  HFONT font;             // labels and numbers; null for the screen font
};

// Everything, in the order arrows, cursors, rectangle cursor, ROIs.
void PaintMeasurements(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print);
void PaintArrows(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print);
void PaintCursors(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print);
int PaintRectangleCursor(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print);
void PaintRois(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print);
// The colour of a colour code of the graphics setup.
COLORREF MeasureColor(int32_t code);

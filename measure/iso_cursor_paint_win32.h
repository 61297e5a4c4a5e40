// The centering cursor's painter, on a device context in the portal's coordinates.
#pragma once
#include <windows.h>

#include <cstdint>

#include "measure/measure_paint_win32.h"
#include "store/study_record.h"

// Draws the image's centering cursor when it is shown; the screen passes no print scale.
void PaintCenteringCursor(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print);

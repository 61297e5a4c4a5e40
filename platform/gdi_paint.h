// The graphics objects the portal display makes for the main window: bitmaps
// compatible with it and rectangular regions. The Windows build uses GDI
// (gdi_paint_win32.cpp); the native build hands out tokens that need no freeing
// (gdi_paint_posix.cpp). Both kinds are deleted with OsDeleteGdiObject.
#pragma once
#include <cstdint>

#include "platform/os.h"

// A bitmap of width x height compatible with the main window's device context (the
// screen's when there is no main window yet); null when it cannot be made.
GdiHandle GdiCreateWindowBitmap(int32_t width, int32_t height);
// A rectangular region, right and bottom outside; null when it cannot be made.
GdiHandle GdiCreateRectRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);

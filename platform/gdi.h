// The few graphics services the portable core needs: the grey palette, the wait
// cursor, filling a device bitmap from an 8-bit DIB, and the regions the ROI
// statistics test pixels against. The Windows build uses GDI (gdi_win32.cpp); the
// native build has stand-ins (gdi_posix.cpp): palettes and bitmaps are dummies and
// regions are our own ellipse and polygon tests, so the exact GDI rasterisation of
// regions is only exercised by the Windows build under Wine.
#pragma once
#include <cstdint>

#include "platform/dib.h"
#include "platform/os.h"
#include "platform/pixel_geometry.h"

// Palette entry flags, with the platform's values.
enum { QPC_RESERVED = 1, QPC_NOCOLLAPSE = 4 };

// The layout of the platform's LOGPALETTE with 256 entries.
struct PaletteEntry {
  uint8_t peRed, peGreen, peBlue, peFlags;
};
struct LogPalette256 {
  uint16_t palVersion;    // 0x300
  uint16_t palNumEntries; // 256
  PaletteEntry palPalEntry[256];
};
static_assert(sizeof(LogPalette256) == 4 + 256 * 4, "LOGPALETTE layout");

// A palette made from the entries; null when it cannot be made. Deleted with
// GdiDeletePalette (or OsDeleteGdiObject).
GdiHandle GdiCreatePalette(const LogPalette256* palette);
void GdiDeletePalette(GdiHandle palette);

// Shows the wait cursor; returns what GdiEndWaitCursor puts back.
GdiHandle GdiBeginWaitCursor();
void GdiEndWaitCursor(GdiHandle previous);

// Copies every row of an 8-bit DIB into a device bitmap, colour entries as RGB, with
// the palette selected and realised on the main window's device context. False when
// the copy fails (the thread's last error says why).
bool GdiCopyDibToBitmap(GdiHandle bitmap, GdiHandle palette, const DibInfo* header, const uint8_t* bits);

// Regions. A null region contains nothing.
typedef void* GdiRegion;
// Fill modes of polygon regions.
enum { QFILL_ALTERNATE = 1, QFILL_WINDING = 2 };
GdiRegion GdiCreateEllipticRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);
GdiRegion GdiCreatePolygonRegion(const RoiPoint* points, int32_t count, int32_t fillMode);
bool GdiPointInRegion(GdiRegion region, int32_t x, int32_t y);
// The smallest rectangle holding the region, right and bottom outside; all zero for
// an empty or null region.
void GdiRegionBox(GdiRegion region, IntRect* box);
void GdiDeleteRegion(GdiRegion region);
// The region as rectangles that do not overlap (right and bottom outside), the
// pixels the point-in-region rule counts. Writes at most capacity; returns how many
// there are, so a larger array can be asked for; -1 when they cannot be had.
int32_t GdiRegionRects(GdiRegion region, IntRect* rects, int32_t capacity);

// The graphics services of gdi.h, with GDI.
#include <windows.h>

#include <cstdlib>

#include "platform/gdi.h"

GdiHandle GdiCreatePalette(const LogPalette256* palette) {
  if (!palette) return nullptr;
  // Same layout as LOGPALETTE with 256 entries.
  return (GdiHandle)CreatePalette((const LOGPALETTE*)palette);
}

void GdiDeletePalette(GdiHandle palette) {
  if (palette) DeleteObject((HGDIOBJ)palette);
}

// SetCursor hands back the cursor it replaces; the caller keeps that for GdiEndWaitCursor. It is
// null when no cursor was shown, and giving null back removes the cursor again.
GdiHandle GdiBeginWaitCursor() { return (GdiHandle)SetCursor(LoadCursor(nullptr, IDC_WAIT)); }

void GdiEndWaitCursor(GdiHandle previous) { SetCursor((HCURSOR)previous); }

bool GdiCopyDibToBitmap(GdiHandle bitmap, GdiHandle palette, const DibInfo* header, const uint8_t* bits) {
  if (!bitmap || !header || !bits) return false;
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (!dc) return false;
  HPALETTE old = nullptr;
  if (palette) {
    // On a palette display SetDIBits matches the DIB's colours to the palette realized in this DC,
    // so the selection must come before the copy.
    old = SelectPalette(dc, (HPALETTE)palette, FALSE);
    RealizePalette(dc);
  }
  // A negative height marks a top-down DIB, but SetDIBits wants a count of scan lines: -480
  // becomes 480.
  int height = header->header.height < 0 ? -header->header.height : header->header.height;
  int lines = SetDIBits(dc, (HBITMAP)bitmap, 0, (UINT)height, bits, (const BITMAPINFO*)header, DIB_RGB_COLORS);
  DWORD error = GetLastError();
  // The old palette goes back before the DC is released, so the caller's palette isn't left
  // selected and can be deleted.
  if (old) SelectPalette(dc, old, FALSE);
  ReleaseDC(window, dc);
  SetLastError(error);
  return lines != 0;
}

GdiRegion GdiCreateEllipticRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return (GdiRegion)CreateEllipticRgn(left, top, right, bottom);
}

GdiRegion GdiCreatePolygonRegion(const RoiPoint* points, int32_t count, int32_t fillMode) {
  if (!points || count < 1) return nullptr;
  POINT* copy = (POINT*)malloc(sizeof(POINT) * (size_t)count);
  if (!copy) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    copy[i].x = points[i].x;
    copy[i].y = points[i].y;
  }
  HRGN region = CreatePolygonRgn(copy, count, fillMode == QFILL_WINDING ? WINDING : ALTERNATE);
  // The region keeps its own data, so the points can go at once.
  free(copy);
  return (GdiRegion)region;
}

bool GdiPointInRegion(GdiRegion region, int32_t x, int32_t y) {
  return region && PtInRegion((HRGN)region, x, y) != 0;
}

void GdiRegionBox(GdiRegion region, IntRect* box) {
  if (!box) return;
  // Zeroed first, so a null region or a failed GetRgnBox leaves an empty box.
  box->left = box->top = box->right = box->bottom = 0;
  RECT r;
  if (!region || GetRgnBox((HRGN)region, &r) == 0) return;
  box->left = r.left;
  box->top = r.top;
  box->right = r.right;
  box->bottom = r.bottom;
}

void GdiDeleteRegion(GdiRegion region) {
  if (region) DeleteObject((HGDIOBJ)region);
}

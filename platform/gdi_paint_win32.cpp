// Window bitmaps and rectangular regions with GDI.
#include <windows.h>

#include "platform/gdi_paint.h"

GdiHandle GdiCreateWindowBitmap(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return nullptr;
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (!dc) return nullptr;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  // ReleaseDC may change the thread's last error, so the code CreateCompatibleBitmap left is read
  // before it and put back after, for a caller that asks why it got null.
  DWORD error = GetLastError();
  ReleaseDC(window, dc);
  SetLastError(error);
  return (GdiHandle)bitmap;
}

GdiHandle GdiCreateRectRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return (GdiHandle)CreateRectRgn(left, top, right, bottom);
}

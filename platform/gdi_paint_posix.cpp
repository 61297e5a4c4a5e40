// Native stand-ins for the window bitmaps and regions: there is no display, so each
// is a non-null token that OsDeleteGdiObject (a no-op here) may be given.
#include "platform/gdi_paint.h"

static char sBitmapToken;
static char sRegionToken;

GdiHandle GdiCreateWindowBitmap(int32_t width, int32_t height) {
  return width > 0 && height > 0 ? &sBitmapToken : nullptr;
}

GdiHandle GdiCreateRectRegion(int32_t, int32_t, int32_t, int32_t) { return &sRegionToken; }

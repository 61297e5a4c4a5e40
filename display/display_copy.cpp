// The portals' interpolated display copies: a private image record whose DIB and
// device bitmap have the portal's size, resampled from the shown rectangle of the
// image's 8-bit rendering.
#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "platform/gdi.h"
#include "platform/gdi_paint.h"
#include "display/interpolation.h"
#include "store/errors.h"

static const int kFormat20Up = 5;

// The copy shares everything with its image but its DIB block and device bitmap,
// which are its own.
static void FreeDisplayCopy(ImageRecord* copy) {
  OsDeleteGdiObject(copy->deviceBitmap);
  free(copy->dibHeader);
  free(copy);
}

void ReleasePortalDisplayCopy(int32_t portal, const ImageRecord* keep) {
  if (portal < 0 || portal >= kPortals) return;
  LockPortalPainting();
  ImageRecord* copy = gPortalTable[portal].displayCopy;
  if (copy && copy != gBlankImage && copy != keep) FreeDisplayCopy(copy);
  gPortalTable[portal].displayCopy = nullptr;
  UnlockPortalPainting();
}

bool PortalWantsDisplayCopy(const ImageRecord* image, int32_t portal) {
  if (!image || !image->dibHeader || image == gBlankImage) return false;
  if (portal == kPrintPortal) return true;
  if (!gInterpolation) return false;
  if (gScreenFormat != kFormat20Up) return true;
  if (image->sourceWidth <= 0) return false;
  return (double)image->dibHeader->header.width / image->sourceWidth > 1.005;
}

// Replaces the copy's DIB by one of the portal's size resampled from its shown
// rectangle, gives it a device bitmap of that size and shows it whole. False, the
// copy unchanged, when the sizes are unusable or memory or the bitmap is short.
static bool InterpolateDisplayCopy(ImageRecord* copy, int32_t portal) {
  const PortalRecord* p = &gPortalTable[portal];
  int32_t w = p->right - p->left, h = p->bottom - p->top;
  if (w < 1 || h < 1 || !copy->dibHeader || !copy->dibBits) return false;
  int32_t dibWidth = copy->dibHeader->header.width;
  int32_t dibHeight = copy->dibHeader->header.height;
  if (dibHeight < 0) dibHeight = -dibHeight;
  DibInfo* dib = NewDib8Bit(h, w);
  if (!dib) return false;
  uint8_t* bits = DibBitsOf(dib);
  if (!ResampleDib8(copy->dibBits, dibHeight, dibWidth, copy->sourceX, copy->sourceY, copy->sourceWidth,
                    copy->sourceHeight, h, w, bits)) {
    free(dib);
    return false;
  }
  for (int i = 0; i < 256; i++) {
    dib->colours[i].red = dib->colours[i].green = dib->colours[i].blue = (uint8_t)i;
    dib->colours[i].reserved = 0;
  }
  GdiHandle bitmap = GdiCreateWindowBitmap(w, h);
  CheckBitmapCreated(bitmap, " Interp8Bit");
  if (!bitmap) {
    free(dib);
    return false;
  }
  GdiCopyDibToBitmap(bitmap, copy->palette, dib, bits);
  copy->dibHeader = dib;
  copy->dibBits = bits;
  copy->deviceBitmap = bitmap;
  copy->sourceX = 0;
  copy->sourceY = 0;
  copy->sourceWidth = w;
  copy->sourceHeight = h;
  return true;
}

void BuildPortalDisplayImage(ImageRecord* image, int32_t portal) {
  if (portal < 0 || portal >= kPortals) return;
  if (!PortalWantsDisplayCopy(image, portal)) {
    ReleasePortalDisplayCopy(portal, image);
    return;
  }
  gZoomAnchorX = image->sourceX;
  gZoomAnchorY = image->sourceY;
  gZoomAnchorWidth = image->sourceWidth;
  gZoomAnchorHeight = image->sourceHeight;
  ImageRecord* copy = (ImageRecord*)malloc(sizeof(ImageRecord));
  if (!copy) {
    ReleasePortalDisplayCopy(portal, image);
    return;
  }
  memcpy(copy, image, sizeof(ImageRecord));
  // Until the resampling gives it its own, the copy has no bitmap of its own.
  copy->deviceBitmap = nullptr;
  ReleasePortalDisplayCopy(portal, image);
  if (!InterpolateDisplayCopy(copy, portal)) {
    // The portal then paints from the image itself rather than a stale copy.
    free(copy);
    return;
  }
  LockPortalPainting();
  gPortalTable[portal].displayCopy = copy;
  UnlockPortalPainting();
}

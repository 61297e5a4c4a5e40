/*
 * Duplicates and resamples image records in memory. The deep copy is assembled in a zeroed local
 * record and its pointers are handed over after the last step has succeeded, so a failure leaves
 * no half-filled destination. The resampled copy begins as a plain struct copy, whose lookup
 * table, palette and chunk pointers go on belonging to the source, and gains its own pixels, DIB
 * and bitmap at the end. Each free function matches one of these two kinds.
 */
#include "process/image_copies.h"

#include <cstdlib>
#include <cstring>

#include "display/portals.h"
#include "platform/gdi.h"
#include "platform/gdi_paint.h"
#include "display/interpolation.h"
#include "store/errors.h"
#include "display/render.h"
#include "store/si_chunks.h"

static const size_t kLutBytes = 4096;

// Drops the pointers without freeing them. A further field that CloneImage comes to own must be
// added here, in its hand-over and in FreeClonedImage alike.
static void ClearOwnedFields(ImageRecord* image) {
  image->imageChunk = nullptr;
  image->pixels = nullptr;
  image->dibHeader = nullptr;
  image->dibBits = nullptr;
  image->lut = nullptr;
  image->palette = nullptr;
  image->deviceBitmap = nullptr;
}

// A top-down DIB stores a negative height; -512 comes back as 512 and the sign is not reported.
static bool DibSize(const DibInfo* dib, int32_t* width, int32_t* height) {
  if (!dib) return false;
  *width = dib->header.width;
  *height = dib->header.height < 0 ? -dib->header.height : dib->header.height;
  return *width > 0 && *height > 0;
}

int CloneImage(ImageRecord* destination, const ImageRecord* source) {
  if (!destination) return 0;
  int32_t w = 0, h = 0;
  if (!source || !DibSize(source->dibHeader, &w, &h) || !source->dibBits) {
    ClearOwnedFields(destination);
    return 0;
  }
  ImageRecord made;
  // The zeroes let FreeClonedImage run on a record built only partway, since null fields are
  // skipped there.
  memset(&made, 0, sizeof(made));
  bool ok = true;
  if (source->imageChunk) {
    made.imageChunk = (ImageChunk*)malloc(sizeof(ImageChunk));
    if (made.imageChunk) memcpy(made.imageChunk, source->imageChunk, sizeof(ImageChunk));
    else ok = false;
  }
  // The pixel array carries no size of its own, so it must match the DIB: 512 x 512 gives 524288
  // bytes.
  size_t pixelBytes = (size_t)w * (size_t)h * sizeof(int16_t);
  if (ok && source->pixels) {
    made.pixels = (int16_t*)malloc(pixelBytes);
    if (made.pixels) memcpy(made.pixels, source->pixels, pixelBytes);
    else ok = false;
  }
  if (ok) {
    made.dibHeader = NewDib8Bit(h, w);
    if (made.dibHeader) {
      made.dibBits = DibBitsOf(made.dibHeader);
      // Brings over the colour table and the sign of the height, which NewDib8Bit was not told.
      memcpy(made.dibHeader, source->dibHeader, sizeof(DibInfo));
      memcpy(made.dibBits, source->dibBits, (size_t)DibRowBytes(w) * (size_t)h);
    } else {
      ok = false;
    }
  }
  if (ok && source->lut) {
    made.lut = (uint8_t*)malloc(kLutBytes);
    if (made.lut) memcpy(made.lut, source->lut, kLutBytes);
    else ok = false;
  }
  if (ok) {
    LogPalette256 grey;
    FillGrayPalette(&grey);
    made.palette = GdiCreatePalette(&grey);
    if (!made.palette) ok = false;
  }
  if (ok) {
    made.deviceBitmap = GdiCreateWindowBitmap(w, h);
    CheckBitmapCreated(made.deviceBitmap, " CloneImage");
    if (made.deviceBitmap) GdiCopyDibToBitmap(made.deviceBitmap, made.palette, made.dibHeader, made.dibBits);
    else ok = false;
  }
  if (!ok) {
    FreeClonedImage(&made);
    ClearOwnedFields(destination);
    return 0;
  }
  // What these fields held before is overwritten, not freed; an earlier clone must be released
  // first.
  destination->imageChunk = made.imageChunk;
  destination->pixels = made.pixels;
  destination->dibHeader = made.dibHeader;
  destination->dibBits = made.dibBits;
  destination->lut = made.lut;
  destination->palette = made.palette;
  destination->deviceBitmap = made.deviceBitmap;
  return 1;
}

void FreeClonedImage(ImageRecord* image) {
  if (!image) return;
  free(image->imageChunk);
  free(image->pixels);
  // The DIB bits live in the header's block.
  free(image->dibHeader);
  free(image->lut);
  if (image->palette) GdiDeletePalette(image->palette);
  if (image->deviceBitmap) OsDeleteGdiObject(image->deviceBitmap);
  ClearOwnedFields(image);
}

int InterpolateImageToSize(const ImageRecord* image, ImageRecord* copy, int32_t newW, int32_t newH) {
  if (!copy) return 0;
  if (!image) return 0;
  // copy must be another record than image, whose pixel and DIB pointers are still read after
  // those of copy are nulled.
  memcpy(copy, image, sizeof(ImageRecord));
  // Until the resampling gives it its own, the copy owns nothing.
  copy->pixels = nullptr;
  copy->dibHeader = nullptr;
  copy->dibBits = nullptr;
  copy->deviceBitmap = nullptr;
  int32_t w = 0, h = 0;
  if (newW < 1 || newH < 1 || !DibSize(image->dibHeader, &w, &h) || !image->dibBits) return 0;

  DibInfo* dib = NewDib8Bit(newH, newW);
  int16_t* pixels = image->pixels ? (int16_t*)malloc((size_t)newW * (size_t)newH * sizeof(int16_t)) : nullptr;
  // An image without 16-bit pixels still gets a DIB; missing pixels count as a failure only when
  // the source has them.
  bool ok = dib && (pixels || !image->pixels);
  if (ok)
    ok = ResampleDib8(image->dibBits, h, w, image->sourceX, image->sourceY, image->sourceWidth,
                      image->sourceHeight, newH, newW, DibBitsOf(dib));
  if (ok && pixels)
    ok = ResamplePixels16(image->pixels, h, w, image->sourceX, image->sourceY, image->sourceWidth,
                          image->sourceHeight, newH, newW, pixels);
  GdiHandle bitmap = nullptr;
  if (ok) {
    for (int i = 0; i < 256; i++) {
      dib->colours[i].red = dib->colours[i].green = dib->colours[i].blue = (uint8_t)i;
      dib->colours[i].reserved = 0;
    }
    bitmap = GdiCreateWindowBitmap(newW, newH);
    CheckBitmapCreated(bitmap, " Interp");
    ok = bitmap != nullptr;
  }
  if (!ok) {
    // No bitmap can exist on this path, because creating it is the last step that can fail.
    free(dib);
    free(pixels);
    return 0;
  }
  GdiCopyDibToBitmap(bitmap, image->palette, dib, DibBitsOf(dib));
  copy->pixels = pixels;
  copy->dibHeader = dib;
  copy->dibBits = DibBitsOf(dib);
  copy->deviceBitmap = bitmap;
  // The copy now holds just the shown rectangle: a 256 x 256 source area stretched to 600 x 600 is
  // from here on the whole image at 0, 0.
  copy->sourceX = 0;
  copy->sourceY = 0;
  copy->sourceWidth = newW;
  copy->sourceHeight = newH;
  return 1;
}

int InterpolatePortalImage(const ImageRecord* image, ImageRecord* copy, int32_t portal) {
  if (!copy || !image) return 0;
  if (portal < 0 || portal >= kPortals) {
    InterpolateImageToSize(image, copy, 0, 0);  // the shallow copy, owning nothing
    return 0;
  }
  PortalRecord* p = &gPortalTable[portal];
  if (!InterpolateImageToSize(image, copy, p->right - p->left, p->bottom - p->top)) return 0;
  // The portal keeps this address, so copy must outlive the portal's use of it.
  p->image = copy;
  return 1;
}

void FreePortalImageCopy(ImageRecord* copy) {
  if (!copy) return;
  free(copy->pixels);
  free(copy->dibHeader);
  if (copy->deviceBitmap) OsDeleteGdiObject(copy->deviceBitmap);
  copy->pixels = nullptr;
  copy->dibHeader = nullptr;
  copy->dibBits = nullptr;
  copy->deviceBitmap = nullptr;
}

/*
 * Brings a study's slices to the mean and spread of its first slice, judged from a narrow strip
 * near the left edge. NormalizeImages has ComputeEdgeStripStats measure all the slices before
 * ApplyNormalisation changes their pixels in place. The statistics between them are indexed from
 * 0, the images from first. Images that have pixels and a bitmap header then get a new window,
 * source rectangle and bitmap.
 */
#include "process/normalisation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/image_update.h"
#include "display/portal_paint.h"
#include "platform/gdi_paint.h"
#include "process/filter_panel.h"
#include "store/errors.h"
#include "display/render.h"

static const int32_t kStripFirst = 3, kStripLast = 14, kStripFloor = 10;

// Strip values 20 and 40 give mean 30 and, from 2000 / 2 - 900 = 100, deviation 10. A slice
// without pixels, with fewer than 4 columns or with no strip value of at least 10 gets count 0.
void ComputeEdgeStripStats(const StudyRecord* study, int32_t count, int32_t first, EdgeStripStats* stats) {
  int32_t columns = study->columns, rows = study->rows;
  int32_t last = kStripLast < columns - 1 ? kStripLast : columns - 1;
  for (int32_t s = 0; s < count; s++) {
    const int16_t* pixels = study->images[first + s].pixels;
    double sum = 0.0, squares = 0.0;
    int64_t n = 0;
    if (pixels) {
      for (int32_t y = 0; y < rows; y++)
        for (int32_t x = kStripFirst; x <= last; x++) {
          int32_t v = pixels[(size_t)y * columns + x];
          if (v < kStripFloor) continue;
          sum += v;
          squares += (double)v * v;
          n++;
        }
    }
    stats[s].count = n;
    stats[s].mean = n ? sum / n : 0.0;
    double variance = n ? squares / n - stats[s].mean * stats[s].mean : 0.0;
    // Rounding can push the variance of equal values just below 0, where sqrt would give NaN.
    stats[s].deviation = variance > 0.0 ? sqrt(variance) : 0.0;
  }
}

static inline int16_t Clamp12(double v) {
  if (!(v > 0.0)) return 0; // negative or not a number
  if (v > 4095.0) return 4095;
  return (int16_t)v;
}

void ApplyNormalisation(StudyRecord* study, int32_t count, int32_t first, const EdgeStripStats* stats) {
  if (count < 1) return;
  size_t pixelCount = (size_t)study->columns * study->rows;
  const EdgeStripStats& ref = stats[0];
  for (int32_t s = 0; s < count; s++) {
    int16_t* pixels = study->images[first + s].pixels;
    if (!pixels) continue;
    const EdgeStripStats& st = stats[s];
    // Tested before the first slice is passed over, so a first slice without statistics blanks
    // itself and the others.
    if (ref.count == 0 || st.count == 0) {
      // No statistics: the scale is undefined.
      memset(pixels, 0, pixelCount * sizeof(int16_t));
      continue;
    }
    if (s == 0) continue; // its own scale
    if (st.deviation == 0.0) {
      // An infinite gain: above the strip's one value 4095, the rest (0 x infinity
      // included) 0; with no spread in the first slice either, all undefined.
      for (size_t i = 0; i < pixelCount; i++)
        pixels[i] = (ref.deviation > 0.0 && pixels[i] > st.mean) ? 4095 : 0;
      continue;
    }
    // With mean 100 and deviation 20 in the first slice, 50 and 10 here, the gain is 2 and pixel
    // 60 becomes 120.
    double gain = ref.deviation / st.deviation;
    for (size_t i = 0; i < pixelCount; i++) pixels[i] = Clamp12(ref.mean + gain * (pixels[i] - st.mean));
  }
}

int NormalizeImages(StudyRecord* study) {
  if (!study || !study->images) return 0;
  int32_t first = study->firstImage;
  int32_t count = study->imageCount - first;
  if (count < 1 || study->columns < 1 || study->rows < 1) return 0;
  EdgeStripStats* stats = (EdgeStripStats*)calloc((size_t)count, sizeof(EdgeStripStats));
  if (!stats) return 0;
  ComputeEdgeStripStats(study, count, first, stats);
  ApplyNormalisation(study, count, first, stats);
  free(stats);
  for (int32_t i = first; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (!image->pixels || !image->dibHeader) continue;
    // Has to follow ApplyNormalisation, as the window is worked out from the changed pixels.
    ComputeAutoWindow(image->pixels, study->columns, study->rows, &image->windowLevel, &image->windowWidth);
    image->sourceX = 0;
    image->sourceY = 0;
    image->sourceWidth = study->columns;
    image->sourceHeight = study->rows;
    int32_t height = image->dibHeader->header.height;
    GdiHandle bitmap = GdiCreateWindowBitmap(image->dibHeader->header.width, height < 0 ? -height : height);
    CheckBitmapCreated(bitmap, " NormalizeImages");
    // The lock keeps painting away from deviceBitmap between the deletion and the new handle.
    LockPortalPainting();
    OsDeleteGdiObject(image->deviceBitmap);
    image->deviceBitmap = bitmap;
    UnlockPortalPainting();
    update_image(image);
  }
  return 1;
}

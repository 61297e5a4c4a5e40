// ROI statistics and the ROI mask.
#include "measure/roi_stats.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display/render.h"
#include "platform/gdi.h"
#include "store/si_chunks.h"

const int kRoiCount = kRectRois + kCircRois + kArbitRois;

struct RoiWork {
  bool present;
  int kind;            // 0 rectangle, 1 ellipse or polygon (region)
  IntRect box;         // shape box: the rectangle, the ellipse's box, the region's box
  GdiRegion region;
  RoiStats* stats;
  double count, sum, sumSquares;
  int32_t maximum, minimum;
};

static bool AnyRoiPresent(const ImageRecord* image) {
  for (int i = 0; i < kRectRois; i++)
    if (image->rectRois[i].present) return true;
  for (int i = 0; i < kCircRois; i++)
    if (image->circRois[i].present) return true;
  for (int i = 0; i < kArbitRois; i++)
    if (image->arbitRois[i].present) return true;
  return false;
}

// The box clipped to the image, empty when nothing of it lies inside.
static IntRect ClipToImage(IntRect box, int32_t width, int32_t height) {
  if (box.left < 0) box.left = 0;
  if (box.top < 0) box.top = 0;
  if (box.right > width) box.right = width;
  if (box.bottom > height) box.bottom = height;
  if (box.right < box.left) box.right = box.left;
  if (box.bottom < box.top) box.bottom = box.top;
  return box;
}

// Sums, sum of squares and extremes of a run of pixels. Blocks of 128 values within
// +-4095 (the 12-bit range) are summed in 32 bits, where their squares cannot
// overflow; any other block is summed in 64 bits. Same totals either way.
static void AccumulateRun(const int16_t* row, int32_t n, int64_t* sum, int64_t* sumSquares, int32_t* maximum,
                          int32_t* minimum) {
  const int32_t kBlock = 128;
  for (int32_t start = 0; start < n; start += kBlock) {
    const int16_t* p = row + start;
    int32_t m = n - start < kBlock ? n - start : kBlock;
    int16_t lo = INT16_MAX, hi = INT16_MIN;
    int32_t blockSum = 0;
    for (int32_t j = 0; j < m; j++) {
      int16_t v = p[j];
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
      blockSum += v;
    }
    if (lo >= -4095 && hi <= 4095) {
      int32_t squares = 0;
      for (int32_t j = 0; j < m; j++) squares += (int32_t)p[j] * p[j];
      *sumSquares += squares;
    } else {
      int64_t squares = 0;
      for (int32_t j = 0; j < m; j++) squares += (int64_t)p[j] * p[j];
      *sumSquares += squares;
    }
    *sum += blockSum;
    if (hi > *maximum) *maximum = hi;
    if (lo < *minimum) *minimum = lo;
  }
}

int ComputeRoiStats(ImageRecord* image) {
  if (!image) return 0;
  if (!AnyRoiPresent(image)) {
    free(image->roiMask);
    image->roiMask = nullptr;
    return 1;
  }
  if (!image->pixels || !image->dibHeader) return 0;
  int32_t width = image->dibHeader->header.width;
  int32_t height = image->dibHeader->header.height;
  if (width <= 0 || height <= 0) return 0;
  size_t pixelCount = (size_t)width * (size_t)height;
  if (!image->roiMask) {
    image->roiMask = (uint8_t*)malloc(pixelCount);
    if (!image->roiMask) return 0;
  }
  memset(image->roiMask, 0, pixelCount);

  // Pixels per millimetre and matrix size of the image's chunk (the scout's chunk
  // starts with the same layout). Without a usable chunk the values are in pixels.
  // The centre is (width / 2, height / 2): a non-square matrix has its own middle row.
  double ppmm = 1.0;
  double matrixWidth = width, matrixHeight = height;
  if (image->imageChunk) {
    float p = image->imageChunk->pixelsPerMm;
    if (std::isfinite(p) && p > 0) ppmm = p;
    matrixWidth = image->imageChunk->columns;
    if (image->imageChunk->rows > 0) matrixHeight = image->imageChunk->rows;
  }
  double half = matrixWidth * 0.5, halfHeight = matrixHeight * 0.5;

  RoiWork work[kRoiCount];
  memset(work, 0, sizeof(work));
  for (int i = 0; i < kRectRois; i++) {
    RectRoi* r = &image->rectRois[i];
    RoiWork* w = &work[i];
    w->present = r->present != 0;
    w->kind = 0;
    w->box = IntRect{r->left, r->top, r->right, r->bottom};
    w->stats = &r->stats;
  }
  for (int i = 0; i < kCircRois; i++) {
    CircRoi* c = &image->circRois[i];
    RoiWork* w = &work[kRectRois + i];
    w->present = c->present != 0;
    w->kind = 1;
    w->box = IntRect{c->left, c->top, c->right, c->bottom};
    w->stats = &c->stats;
    if (w->present) w->region = GdiCreateEllipticRegion(c->left, c->top, c->right, c->bottom);
  }
  for (int i = 0; i < kArbitRois; i++) {
    ArbitRoi* a = &image->arbitRois[i];
    RoiWork* w = &work[kRectRois + kCircRois + i];
    w->present = a->present != 0;
    w->kind = 1;
    w->stats = &a->stats;
    if (w->present && a->points && a->lastIndex >= 0)
      w->region = GdiCreatePolygonRegion(a->points, a->lastIndex + 1, a->fillMode);
    GdiRegionBox(w->region, &w->box);
  }

  for (int i = 0; i < kRoiCount; i++) {
    RoiWork* w = &work[i];
    if (!w->present) continue;
    RoiStats* s = w->stats;
    s->width = ((double)w->box.right - w->box.left) / ppmm;
    s->height = ((double)w->box.bottom - w->box.top) / ppmm;
    s->area = s->mean = s->stdDev = 0;
    s->centreX = (((double)w->box.left + w->box.right) * 0.5 - half) / ppmm;
    s->centreY = -((((double)w->box.top + w->box.bottom) * 0.5 - halfHeight) / ppmm);
    w->maximum = -1;
    w->minimum = 5000;
  }

  // One ROI after the other, in ROI-number order, so that the mask keeps the last
  // ROI that holds a pixel. A shape is visited as the rectangles its region is made
  // of (a rectangle ROI is its own), clipped to the image: the same pixels as a test
  // of every pixel, at the speed of plain row runs.
  IntRect* rects = nullptr;
  int32_t rectCapacity = 0;
  for (int i = 0; i < kRoiCount; i++) {
    RoiWork* w = &work[i];
    if (!w->present) continue;
    int32_t n = 1;
    const IntRect* list = &w->box;
    if (w->kind == 1) {
      if (!w->region) continue;
      // About one rectangle per row: room for that first, so one call mostly does.
      IntRect regionBox;
      GdiRegionBox(w->region, &regionBox);
      int32_t guess = 2 * (regionBox.bottom - regionBox.top) + 16;
      if (guess > rectCapacity) {
        free(rects);
        rectCapacity = guess;
        rects = (IntRect*)malloc(sizeof(IntRect) * (size_t)rectCapacity);
        if (!rects) rectCapacity = 0;
      }
      n = GdiRegionRects(w->region, rects, rectCapacity);
      if (n > rectCapacity) {
        free(rects);
        rectCapacity = n;
        rects = (IntRect*)malloc(sizeof(IntRect) * (size_t)rectCapacity);
        n = rects ? GdiRegionRects(w->region, rects, rectCapacity) : -1;
      }
      if (n < 0 || !rects) {
        rectCapacity = 0;
        continue;
      }
      list = rects;
    }
    uint8_t mark = (uint8_t)(i + 1);
    int64_t count = 0, sum = 0, sumSquares = 0;
    int32_t maximum = w->maximum, minimum = w->minimum;
    for (int32_t k = 0; k < n; k++) {
      IntRect box = ClipToImage(list[k], width, height);
      int32_t runLength = box.right - box.left;
      if (runLength <= 0) continue;
      for (int32_t y = box.top; y < box.bottom; y++) {
        const int16_t* row = image->pixels + (size_t)y * (size_t)width + box.left;
        memset(image->roiMask + (size_t)y * (size_t)width + box.left, mark, (size_t)runLength);
        AccumulateRun(row, runLength, &sum, &sumSquares, &maximum, &minimum);
        count += runLength;
      }
    }
    w->count = (double)count;
    w->sum = (double)sum;
    w->sumSquares = (double)sumSquares;
    w->maximum = maximum;
    w->minimum = minimum;
  }
  free(rects);

  for (int i = 0; i < kRoiCount; i++) {
    RoiWork* w = &work[i];
    if (!w->present) continue;
    RoiStats* s = w->stats;
    if (w->count != 0) {
      s->mean = w->sum / w->count;
      double variance = w->sumSquares / w->count - s->mean * s->mean;
      // Rounding can leave a hair below 0 for a flat region.
      s->stdDev = variance > 0 ? sqrt(variance) : 0;
    }
    s->area = w->count / (ppmm * ppmm);
    s->maximum = w->maximum;
    s->minimum = w->minimum;
    GdiDeleteRegion(w->region);
  }
  return 1;
}

// The display measures an image's ROIs again through this.
static const bool sRoiStatsHookSet = (gRoiStatsHook = ComputeRoiStats, true);

// Percentile windowing.
#include "store/percentile_window.h"

#include <cstdlib>

#include "store/numeric.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

int32_t* gWindowHistograms = nullptr;

// One bin for each value that the 0xFFF mask can leave in a pixel, 0 to 4095.
static const int kBins = 4096;
// What the histograms were built from, so that another study never reads them.
static StudyRecord* sHistogramStudy = nullptr;
static int32_t sHistogramImages = 0;

// Clears the source record along with the pointer, so that the next drag builds anew. A call with
// nothing built frees null, which free accepts.
void FreeWindowHistograms() {
  free(gWindowHistograms);
  gWindowHistograms = nullptr;
  sHistogramStudy = nullptr;
  sHistogramImages = 0;
}

// Pixels of the image: its image chunk's matrix, but never more than its buffer
// in the study block holds.
static int32_t ImagePixelCount(const StudyRecord* study, const ImageRecord* image) {
  int32_t limit = image->scoutChunk ? study->scoutPixels : study->pixelsPerImage;
  if (limit < 0) limit = 0;
  if (!image->imageChunk) return limit;
  int16_t columns = image->imageChunk->columns;
  int16_t rows = image->imageChunk->rows;
  // A chunk with a side of zero or less gives no pixels, while an image without a chunk takes the
  // whole buffer limit.
  if (columns <= 0 || rows <= 0) return 0;
  int64_t n = (int64_t)columns * rows;
  return n < limit ? (int32_t)n : limit;
}

static bool BuildWindowHistograms(StudyRecord* study) {
  int32_t count = study->imageCount;
  if (count <= 0 || !study->images) return false;
  // Zero-filled, so an image skipped below for lack of pixels still has its block and image k
  // stays at k * kBins.
  int32_t* blocks = (int32_t*)calloc((size_t)count * kBins, sizeof(int32_t));
  if (!blocks) return false;
  for (int32_t k = 0; k < count; k++) {
    const ImageRecord* image = &study->images[k];
    if (!image->pixels) continue;
    int32_t* bins = blocks + (size_t)k * kBins;
    int32_t n = ImagePixelCount(study, image);
    for (int32_t i = 0; i < n; i++) bins[image->pixels[i] & 0xFFF]++;
  }
  gWindowHistograms = blocks;
  sHistogramStudy = study;
  sHistogramImages = count;
  return true;
}

int SetPercentileWindow(ImageRecord* image, int32_t mouseX, int32_t mouseY, int32_t areaWidth,
                        int32_t areaHeight) {
  StudyRecord* study = gActiveStudy;
  if (!image || !study || areaWidth <= 0 || areaHeight <= 0) return 0;
  if (gWindowHistograms && (sHistogramStudy != study || sHistogramImages != study->imageCount))
    FreeWindowHistograms();
  if (!gWindowHistograms && !BuildWindowHistograms(study)) return 0;
  int32_t index = image->imageIndex;
  if (index < 0 || index >= sHistogramImages || (image->study && image->study != study)) return 0;

  // In a 400 x 400 area the mouse at (200, 100) gives span 0.25, lo 0.5 - 0.125 = 0.375 and hi
  // 0.625.
  double span = (double)(mouseY > 1 ? mouseY : 1) / areaHeight;
  double lo = (double)mouseX / areaWidth - span * 0.5;
  if (lo < 0) lo = 0;
  double hi = lo + span;
  // The top is cut, not shifted, so the window narrows towards the right edge.
  if (hi > 1.0) hi = 1.0;
  int32_t n = ImagePixelCount(study, image);
  int32_t lower = RoundToInt(n * lo);
  int32_t upper = RoundToInt(n * hi);

  const int32_t* bins = gWindowHistograms + (size_t)index * kBins;
  int32_t low = -1, high = -1;
  int64_t sum = 0;
  // With 400 pixels in bin 100, 600 in bin 300, lower 375 and upper 625, low becomes 100 and high
  // 300, hence level 200 and width 200.
  for (int v = 0; v < kBins; v++) {
    sum += bins[v];
    if (low < 0 && sum > lower) low = v;
    if (sum >= upper) {
      high = v;
      break;
    }
  }
  int32_t level = (low + high) / 2;
  int32_t width = high - low;
  // When neither bin is found both stay -1, and the level of -1 is raised to 0.
  image->windowLevel = level < 0 ? 0 : level;
  image->windowWidth = width < 0 ? 0 : width;
  return 1;
}

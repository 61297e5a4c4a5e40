// Speed of the ROI statistics: a 256 x 256 ellipse ROI (the whole image) over every
// image of a 256-image study of 256 x 256 pixels, against a memcpy of the same
// pixels in the same run. Usage: bench_roi_stats [repeats] (default 5).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "measure/roi_stats.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

// Builds image records in memory, each with one ellipse ROI over its whole area, and times
// ComputeRoiStats on them against a memcpy of the same pixels. The records own none of their
// pixels, chunks or DIB header; these belong to main and stay in place throughout. The ROI masks
// are the exception: they hang on the records after the first pass and are freed one by one at the
// end.
static double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

int main(int argc, char** argv) {
  const int side = 256, images = 256;
  int repeats = argc > 1 ? atoi(argv[1]) : 5;
  if (repeats < 1) repeats = 1;
  const size_t pixelsPerImage = (size_t)side * side;

  std::vector<int16_t> pixels(pixelsPerImage * images);
  unsigned seed = 12345;
  for (size_t i = 0; i < pixels.size(); i++) {
    seed = seed * 1103515245u + 12345u;
    pixels[i] = (int16_t)((seed >> 16) % 4096);
  }
  std::vector<int16_t> copy(pixels.size());
  std::vector<ImageRecord> records(images);
  std::vector<ImageChunk> chunks(images);
  DibInfo dib;
  memset(&dib, 0, sizeof(dib));
  dib.header.width = side;
  dib.header.height = side;
  for (int i = 0; i < images; i++) {
    ImageRecord* r = &records[i];
    // Zeroing leaves the other ROI slots empty and roiMask null, so the free at the end is
    // harmless for a record without a mask.
    memset(r, 0, sizeof(*r));
    memset(&chunks[i], 0, sizeof(chunks[i]));
    chunks[i].pixelsPerMm = 1.0f;
    chunks[i].columns = side;
    chunks[i].rows = side;
    r->imageChunk = &chunks[i];
    // All records share one header, since every image has the same size.
    r->dibHeader = &dib;
    r->pixels = pixels.data() + pixelsPerImage * i;
    r->circRois[0] = CircRoi{0, 0, side, side, 1, 2048, 4096, RoiStats()};
  }

  // One pass first: masks allocated and every page touched.
  for (int i = 0; i < images; i++) ComputeRoiStats(&records[i]);
  // Touches the copy's pages too, so both timed loops start on memory already in use.
  memcpy(copy.data(), pixels.data(), pixels.size() * sizeof(int16_t));

  auto start = std::chrono::steady_clock::now();
  double check = 0;
  for (int k = 0; k < repeats; k++)
    for (int i = 0; i < images; i++) {
      ComputeRoiStats(&records[i]);
      // Adding up the means keeps the results in use; the last printed line needs the sum.
      check += records[i].circRois[0].stats.mean;
    }
  double roiSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; k++) {
    memcpy(copy.data(), pixels.data(), pixels.size() * sizeof(int16_t));
    check += copy[(size_t)k * 7919 % copy.size()];
  }
  double copySeconds = Seconds(start);

  // Counts every pixel of each image, also those outside the ellipse: 16.78 million x 5 passes =
  // 83.9 Mpixel by default.
  double megapixels = (double)pixels.size() * repeats / 1e6;
  double roiRate = megapixels / roiSeconds, copyRate = megapixels / copySeconds;
  printf("ROI statistics, 256 x 256 ellipse on %d images of %d x %d, %d passes\n", images, side, side, repeats);
  printf("  statistics: %8.1f Mpixel/s\n", roiRate);
  printf("  memcpy:     %8.1f Mpixel/s\n", copyRate);
  printf("  ratio:      %8.3f (goal at least 0.25)   [%g]\n", roiRate / copyRate, check > 0 ? 1.0 : 0.0);
  for (int i = 0; i < images; i++) free(records[i].roiMask);
  return 0;
}

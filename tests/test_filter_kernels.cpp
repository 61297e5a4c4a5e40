// The filter panel's statistics, gain maps and histogram match, and the MIP
// background filter, against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "process/filter_image.h"
#include "process/filter_kernels.h"
#include "process/filter_panel.h"
#include "process/mip.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"

TEST(FilterKernels, LocalStatsOfASpike) {
  // 4 x 3 with a spike of 15 at (1, 1); the two interior pixels by hand.
  const int16_t pixels[12] = {1, 2, 3, 4, 5, 15, 7, 8, 9, 10, 11, 12};
  int32_t mean[12], sigma[12], dev[12];
  LocalStatsRange range;
  ASSERT_EQ(ComputeLocalStats(pixels, 4, 3, 3, mean, sigma, dev, &range), 1);
  // (1,1): sum 63 -> 7, sumsq 615 / 9 = 68, 68 - 49 = 19 -> 4, 15 - 7 = 8.
  EXPECT_EQ(mean[5], 7);
  EXPECT_EQ(sigma[5], 4);
  EXPECT_EQ(dev[5], 8);
  // (2,1): sum 72 -> 8, sumsq 732 / 9 = 81, 81 - 64 = 17 -> 4, 7 - 8 = -1.
  EXPECT_EQ(mean[6], 8);
  EXPECT_EQ(sigma[6], 4);
  EXPECT_EQ(dev[6], -1);
  for (int i : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}) EXPECT_EQ(mean[i] | sigma[i] | dev[i], 0) << i;
  EXPECT_EQ(range.meanMin, 7);
  EXPECT_EQ(range.meanMax, 8);
  EXPECT_EQ(range.stdMin, 4);
  EXPECT_EQ(range.stdMax, 4);

  // No interior at all: empty ranges, nothing read outside.
  int32_t m2[4], s2[4], d2[4];
  ASSERT_EQ(ComputeLocalStats(pixels, 2, 2, 3, m2, s2, d2, &range), 1);
  EXPECT_EQ(range.meanMin | range.meanMax | range.stdMin | range.stdMax, 0);
  EXPECT_EQ(ComputeLocalStats(pixels, 4, 3, 0, mean, sigma, dev, &range), 0);
}

TEST(FilterKernels, GainMapsRaisedCosine) {
  struct Case {
    double value, expected;
  } cases[] = {{8, 0.5}, {7, 0.5}, {9, 0.7196699}, {10, 1.25}, {12, 2.0}, {13, 2.0}};
  for (const Case& c : cases) EXPECT_NEAR(MapGain(c.value, 10, 4, 0.5, 2.0), c.expected, 1e-6) << c.value;
  // A spread of 0 is a step and never divides.
  EXPECT_EQ(MapGain(5, 5, 0, 0.5, 2.0), 0.5);
  EXPECT_EQ(MapGain(6, 5, 0, 0.5, 2.0), 2.0);

  const int16_t pixels[12] = {1, 2, 3, 4, 5, 15, 7, 8, 9, 10, 11, 12};
  int32_t mean[12], sigma[12], dev[12];
  ASSERT_EQ(ComputeLocalStats(pixels, 4, 3, 3, mean, sigma, dev, nullptr), 1);
  int16_t result[12];
  GainMaps detail = {1, 0, 0, 0, 0.8, 2.0, 0, 0, 0.8, 1.1};
  ApplyGainMaps(mean, sigma, dev, 4, 3, 3, detail, result);
  EXPECT_EQ(result[5], 23);  // 8 x 2 + 7
  EXPECT_EQ(result[6], 6);   // -1 x 2 + 8
  EXPECT_EQ(result[0], 0);
  GainMaps both = {1, 1, 0, 0, 0.8, 2.0, 100, 10, 0.5, 1.1};
  ApplyGainMaps(mean, sigma, dev, 4, 3, 3, both, result);
  EXPECT_EQ(result[5], 19);  // 16 + 0.5 x 7 = 19.5
  EXPECT_EQ(result[6], 2);   // -2 + 4

  // Clamped to 12 bits at both ends.
  int32_t m3[9] = {0, 0, 0, 0, 10, 0, 0, 0, 0}, s3[9] = {0}, d3[9] = {0, 0, 0, 0, -50, 0, 0, 0, 0};
  int16_t r3[9];
  GainMaps off = {0, 0, 0, 0, 1, 1, 0, 0, 1, 1};
  ApplyGainMaps(m3, s3, d3, 3, 3, 3, off, r3);
  EXPECT_EQ(r3[4], 0);
  m3[4] = 4000;
  d3[4] = 200;
  ApplyGainMaps(m3, s3, d3, 3, 3, 3, off, r3);
  EXPECT_EQ(r3[4], 4095);
}

// The filter's arithmetic is double arithmetic in every build: products of tenths
// that are whole numbers in decimal stay whole (the 32-bit build's x87 unit kept
// them a hair below and truncated them one level down), and the 15 % and 85 % counts
// of a 40 x 40 image are 240 and 1360, not 239 and 1359.
TEST(FilterKernels, DecimalResultsTruncateAsInDoubleArithmetic) {
  // pixels, 15 % of them at 100, up to 85 % at 200, the rest at 300.
  for (int32_t count : {40 * 40, 31 * 20, 20 * 15, 60 * 45}) {
    int32_t lo15 = count * 15 / 100, hi85 = count * 85 / 100;
    ASSERT_EQ(0, count * 15 % 100);
    std::vector<int16_t> pixels((size_t)count, 300);
    for (int32_t i = 0; i < hi85; i++) pixels[(size_t)i] = (int16_t)(i < lo15 ? 100 : 200);
    int32_t lo = 0, hi = 0;
    HistogramPoints(pixels.data(), count, &lo, &hi);
    // The running count reaches exactly 15 % at 100 and 85 % at 200: the first
    // levels past them are 200 and 300.
    EXPECT_EQ(200, lo) << count;
    EXPECT_EQ(300, hi) << count;
  }
  // One interior pixel of a 3 x 3 image, deviation v, mean m; the detail map's
  // high side (sigma above the transition) gains the deviation by position / 10.
  struct Case {
    int32_t deviation, position, mean, expected; // expected = v x position / 10 + m
  } cases[] = {{5, 14, 100, 107}, {10, 14, 100, 114}, {20, 17, 100, 134}, {10, 3, 100, 103},
               {-5, 8, 100, 96},  {-10, 16, 100, 84}, {15, 12, 1000, 1018}, {-20, 13, 700, 674}};
  for (const Case& c : cases) {
    int32_t mean[9] = {}, sigma[9] = {}, dev[9] = {};
    mean[4] = c.mean;
    sigma[4] = 50;
    dev[4] = c.deviation;
    int16_t result[9];
    GainMaps high = {1, 0, 1, 1, 0.8, c.position / 10.0, 0, 0, 0.8, 1.1};
    ApplyGainMaps(mean, sigma, dev, 3, 3, 3, high, result);
    EXPECT_EQ(c.expected, result[4]) << c.deviation << " x " << c.position << " / 10 + " << c.mean;
    // The same gain on the low side (sigma 0, at or below the transition).
    sigma[4] = 0;
    GainMaps low = {1, 0, 1, 1, c.position / 10.0, 2.0, 0, 0, 0.8, 1.1};
    ApplyGainMaps(mean, sigma, dev, 3, 3, 3, low, result);
    EXPECT_EQ(c.expected, result[4]) << c.deviation << " x " << c.position << " / 10 + " << c.mean;
  }
}

TEST(FilterKernels, HistogramMatchByHand) {
  // N = 10: the 15 % point is the first level past 1 pixel, the 85 % point past 8.
  int16_t original[10], result[10];
  for (int i = 0; i < 10; i++) original[i] = (int16_t)(10 * i);
  const int16_t r[10] = {100, 100, 200, 200, 300, 300, 400, 400, 500, 500};
  int32_t lo, hi;
  HistogramPoints(original, 10, &lo, &hi);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 80);
  memcpy(result, r, sizeof r);
  MatchHistogram(original, result, 10);
  // (r - 300) x 70 / 400 + 45, truncating toward zero.
  const int16_t expected[10] = {10, 10, 28, 28, 45, 45, 62, 62, 80, 80};
  for (int i = 0; i < 10; i++) EXPECT_EQ(result[i], expected[i]) << i;
  // A flat result (both points equal) is left as it is.
  int16_t flat[10];
  for (int16_t& v : flat) v = 7;
  MatchHistogram(original, flat, 10);
  for (int16_t v : flat) EXPECT_EQ(v, 7);
}

TEST(FilterKernels, MipThresholdCases) {
  // 3 x 3, mask 3: only the centre is interior; high 100, low 50, mean threshold 10.
  struct Case {
    int16_t centre, neighbour, others;
    int16_t expected;
  } cases[] = {
      {120, 0, 0, 120},   // at or above high: kept
      {60, 101, 0, 60},   // a neighbour above high
      {60, 100, 0, 60},   // a neighbour above low; 60 - 100 / 8 = 48 > 10
      {60, 60, 60, 0},    // 60 - 480 / 8 = 0, not above 10
      {60, 50, 50, 0},    // no neighbour above low
      {40, 200, 200, 0},  // below low
  };
  for (const Case& c : cases) {
    int16_t p[9];
    for (int16_t& v : p) v = c.others;
    p[0] = c.neighbour;
    p[4] = c.centre;
    ASSERT_EQ(MipThresholdFilter(p, 3, 3, 3, 100, 50, 10), 1);
    EXPECT_EQ(p[4], c.expected) << c.centre << " " << c.neighbour;
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(p[i], 0);
  }
  // Masks of 0 and 1 and one larger than the image are refused, pixels untouched.
  int16_t p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int mask : {0, 1, -3, 4}) EXPECT_EQ(MipThresholdFilter(p, 3, 3, mask, 100, 50, 10), 0) << mask;
  for (int i = 0; i < 9; i++) EXPECT_EQ(p[i], i + 1);
}

namespace {
int16_t Ramp(int32_t image, int32_t x, int32_t y) { return (int16_t)(40 * x + 7 * y + 100 * image); }
int16_t Bumps(int32_t image, int32_t x, int32_t y) {
  return (int16_t)(500 + 300 * ((x / 3 + y / 2 + image) % 3) + (x * 7 + y * 11) % 13);
}
}  // namespace

TEST(FilterKernels, MipFilterOnTheStudysOwnMatrix) {
  MessageBoxRecorder boxes;
  StudyRecord* study = MakeMemoryStudy(24, 16, 2, 1, Ramp);
  ASSERT_TRUE(study);
  for (int mask : {0, 1}) {
    EXPECT_EQ(ApplyMipFilterThresholds(study, mask, 600, 300, 5), 0);
    EXPECT_EQ(study->images[0].pixels[5 * 24 + 5], Ramp(0, 5, 5));
  }
  ASSERT_EQ(boxes.BoxCount(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].caption.rfind("MIP Filtering", 0), 0u);

  std::vector<int16_t> expected(study->images[1].pixels, study->images[1].pixels + 24 * 16);
  ASSERT_EQ(MipThresholdFilter(expected.data(), 24, 16, 5, 600, 300, 5), 1);
  EXPECT_EQ(ApplyMipFilterThresholds(study, 5, 600, 300, 5), 2);
  for (int i = 0; i < 24 * 16; i++) ASSERT_EQ(study->images[1].pixels[i], expected[i]) << i;
  EXPECT_EQ(study->images[1].pixels[1 * 24 + 10], 0);   // border of 2
  EXPECT_EQ(study->images[1].pixels[8 * 24 + 22], 0);
  EXPECT_EQ(study->images[1].pixels[8 * 24 + 20], Ramp(1, 20, 8));  // above high: kept
  CloseStudy(study);
}

TEST(FilterImage, PrepareFilterMatchRemoveAndCopy) {
  MessageBoxRecorder boxes;
  StudyRecord* study = MakeMemoryStudy(20, 12, 3, 1, Bumps);
  ASSERT_TRUE(study);
  ImageRecord* image = &study->images[0];
  std::vector<int16_t> before(image->pixels, image->pixels + 240);
  SetFilterDefaults(image);
  ASSERT_EQ(PrepareFilter(image), 1);
  EXPECT_EQ(image->filter.FilterPrepared, 1);
  EXPECT_EQ(gLastPreparedImage, image);
  // The statistics are those of the unfiltered pixels at mask 5.
  std::vector<int32_t> mean(240), sigma(240), dev(240);
  LocalStatsRange range;
  ASSERT_EQ(ComputeLocalStats(before.data(), 20, 12, 5, mean.data(), sigma.data(), dev.data(), &range), 1);
  EXPECT_EQ(image->filter.MeanMin, range.meanMin);
  EXPECT_EQ(image->filter.StdMax, range.stdMax);
  image->filter.DetailMapOn = 1;
  image->filter.DetailCentre = (range.stdMin + range.stdMax) / 2;
  image->filter.DetailSpread = (range.stdMin + range.stdMax) / 2;
  ASSERT_EQ(FilterImage(image), 1);
  for (int i = 0; i < 240; i++) ASSERT_EQ(image->pixels[i], before[i]);  // not yet written
  std::vector<int16_t> expected(gFilterWork.result, gFilterWork.result + 240);
  EXPECT_EQ(expected[0], 0);  // border 0 before matching
  MatchHistogram(before.data(), expected.data(), 240);
  ASSERT_EQ(MatchAndStore(image), 1);
  for (int i = 0; i < 240; i++) ASSERT_EQ(image->pixels[i], expected[i]) << i;
  EXPECT_TRUE(image->flags & ImageFiltered);

  // Copy to the other images of the same echo, then again: refused.
  ASSERT_EQ(CopyFilterToStudy(study, image), 1);
  for (int s = 1; s < 3; s++) {
    EXPECT_EQ(study->images[s].filter.FilterPrepared, 1) << s;
    EXPECT_TRUE(study->images[s].flags & ImageFiltered) << s;
    EXPECT_EQ(study->images[s].filter.MaskSize, 5);
  }
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(CopyFilterToStudy(study, image), 0);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption.rfind("Image Previously Filtered", 0), 0u);

  ASSERT_EQ(RemoveFilter(image), 1);
  for (int i = 0; i < 240; i++) ASSERT_EQ(image->pixels[i], before[i]);
  EXPECT_FALSE(image->flags & ImageFiltered);
  EXPECT_EQ(RemoveFilter(image), 0);  // nothing saved any more
  ReleaseStudyFilters(study);
  EXPECT_EQ(RemoveFilter(&study->images[1]), 0);  // after close the saved pixels are gone
  EXPECT_TRUE(study->images[1].flags & ImageFiltered);
  FreeFilterWork();
  CloseStudy(study);
}

TEST(FilterKernels, SobelOnTheInterior) {
  // 4 x 4: 10 x on the top two rows, 20 x below; the outer ring is 0.
  int16_t p[16];
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) p[y * 4 + x] = (int16_t)(y < 2 ? 10 * x : 20 * x);
  int16_t out[16];
  SobelMagnitude(p, 4, 4, out);
  // Magnitudes by hand: (1,1) |100, 40|, (2,1) |100, 80|, (1,2) |140, 40|, (2,2)
  // |140, 80| = 161.25, the largest.
  EXPECT_EQ(out[5], 2735);
  EXPECT_EQ(out[6], 3252);
  EXPECT_EQ(out[9], 3698);
  EXPECT_EQ(out[10], 4095);
  for (int i : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15}) EXPECT_EQ(out[i], 0) << i;
  // A constant image turns black.
  for (int16_t& v : p) v = 1234;
  SobelMagnitude(p, 4, 4, out);
  for (int16_t v : out) EXPECT_EQ(v, 0);
}

namespace {
// Every pixel of a 40 x 40 image a level of its own, 1000 .. 2599, scattered.
// (613 and 1600 have no common factor, so i x 613 runs through every remainder.)
int16_t Scattered(int32_t, int32_t x, int32_t y) { return (int16_t)(1000 + ((y * 40 + x) * 613) % 1600); }

// The 15 % and 85 % points by the counts trunc(0.15 N) and trunc(0.85 N), worked out
// in integers.
void Points(const std::vector<int16_t>& pixels, int32_t* lo, int32_t* hi) {
  int32_t n = (int32_t)pixels.size();
  std::vector<int32_t> h(4096, 0);
  for (int16_t p : pixels) h[p]++;
  int32_t loCount = n * 15 / 100, hiCount = n * 85 / 100, running = 0;
  *lo = *hi = -1;
  for (int32_t level = 0; level < 4096 && *hi < 0; level++) {
    running += h[level];
    if (*lo < 0 && running > loCount) *lo = level;
    if (running > hiCount) *hi = level;
  }
}
}  // namespace

// The panel's Apply and a drag with both maps off on a 40 x 40 image: the result is
// the unfiltered interior with a 0 border, matched to the unfiltered grey levels. The
// hand reference takes the points at 240 and 1360 pixels; the 32-bit build's x87
// unit took them at 239 and 1359 and moved most pixels by a level or two.
TEST(FilterImage, ThePanelsMatchOfA40By40ImageByHand) {
  MessageBoxRecorder boxes;
  StudyRecord* study = MakeMemoryStudy(40, 40, 1, 1, Scattered);
  ASSERT_TRUE(study);
  ImageRecord* image = &study->images[0];
  std::vector<int16_t> before(image->pixels, image->pixels + 1600);
  std::vector<int16_t> sorted = before;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
  SetFilterDefaults(image);
  ASSERT_EQ(PrepareFilter(image), 1);
  ASSERT_EQ(FilterImage(image), 1);
  ASSERT_EQ(MatchAndStore(image), 1);
  // The reference: mask 5 leaves a border of 2; maps off give gain 1.
  std::vector<int16_t> result(1600, 0);
  for (int y = 2; y < 38; y++)
    for (int x = 2; x < 38; x++) result[y * 40 + x] = before[y * 40 + x];
  int32_t lo1, hi1, lo2, hi2;
  Points(before, &lo1, &hi1);
  Points(result, &lo2, &hi2);
  EXPECT_EQ(lo1, 1240);
  EXPECT_EQ(hi1, 2360);
  int wrong = 0;
  for (int i = 0; i < 1600; i++) {
    int64_t v = ((int64_t)result[i] - (lo2 + hi2) / 2) * (hi1 - lo1) / (hi2 - lo2) + (lo1 + hi1) / 2;
    int16_t want = (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
    if (image->pixels[i] != want) wrong++;
  }
  EXPECT_EQ(wrong, 0) << "of 1600 pixels";
  ReleaseStudyFilters(study);
  CloseStudy(study);
}

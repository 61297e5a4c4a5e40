// Seeded region growing: the uniform image, a bright disc that the histogram
// difference finds, out-of-range pixel words, fresh results per run and the
// statistics file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "spine/spine_region.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

const int kSide = 64;

std::vector<int16_t> Disc(int16_t inside, int16_t outside, double radius) {
  std::vector<int16_t> p((size_t)kSide * kSide);
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      double d = std::hypot(x - 32.0, y - 32.0);
      p[(size_t)y * kSide + x] = d <= radius ? inside : outside;
    }
  return p;
}

TEST(SpineRegion, UniformImageHasNoNaturalSize) {
  TempDir dir;
  std::vector<int16_t> flat((size_t)kSide * kSide, 700);
  RegionGrowthResult result;
  std::string path = dir.File("flat.txt");
  EXPECT_EQ(-1, GrowRegionFromSeed(flat.data(), kSide, kSide, 10, 10, path.c_str(), &result));
  EXPECT_EQ(0, result.bestStep);
  EXPECT_EQ(999u, result.steps.size());
  EXPECT_EQ(1000u, result.points.size());
  EXPECT_EQ("", dir.ReadText("flat.txt")); // created, but no line
  for (const RegionStep& s : result.steps) {
    EXPECT_EQ(0, s.histogramDifference);
    EXPECT_TRUE(std::isfinite(s.welch));
  }
}

TEST(SpineRegion, BrightDiscIsFoundWhole) {
  // A disc of about 450 pixels at 2000 in a background of 300.
  std::vector<int16_t> image = Disc(2000, 300, 12);
  int discPixels = 0;
  for (int16_t v : image) discPixels += v == 2000;
  RegionGrowthResult result;
  ASSERT_TRUE(GrowRegion(image.data(), kSide, kSide, 32, 32, &result));
  // The region takes the disc first, every pixel of it before any background.
  for (int i = 0; i < discPixels; i++) {
    const RegionPoint& p = result.points[(size_t)i];
    ASSERT_EQ(2000, image[(size_t)p.row * kSide + p.column]) << i;
  }
  // The histograms differ most once the disc is complete and the border is background.
  EXPECT_NEAR(discPixels, result.bestStep, 2);
  EXPECT_EQ(result.bestStep - 1, result.regionSize);

  std::string text = FormatRegionStatistics(result);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ((size_t)(result.bestStep - 1), lines);
  char first[16];
  snprintf(first, sizeof(first), "%6d ", 0);
  EXPECT_EQ(0u, text.find(first));
}

TEST(SpineRegion, WordsAbove4095CountInTheLastBinAndRunsStartFresh) {
  std::vector<int16_t> image = Disc(32000, 100, 10);
  RegionGrowthResult result;
  ASSERT_TRUE(GrowRegion(image.data(), kSide, kSide, 32, 32, &result));
  size_t first = result.points.size();
  ASSERT_TRUE(GrowRegion(image.data(), kSide, kSide, 30, 30, &result));
  EXPECT_EQ(first, result.points.size());
  EXPECT_EQ(30, result.points[0].column);
  EXPECT_FALSE(GrowRegion(image.data(), kSide, kSide, kSide, 0, &result));
  EXPECT_FALSE(GrowRegion(image.data(), kSide, kSide, -1, 0, &result));
}

TEST(SpineRegion, SobelLeavesRowAndColumnZeroOut) {
  std::vector<int16_t> ramp((size_t)kSide * kSide);
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) ramp[(size_t)y * kSide + x] = (int16_t)(10 * x);
  double gx, gy;
  SobelAt(ramp.data(), kSide, kSide, 5, 5, &gy, &gx);
  EXPECT_EQ(80, gx); // (1 + 2 + 1) x 20
  EXPECT_EQ(0, gy);
  SobelAt(ramp.data(), kSide, kSide, 1, 1, &gy, &gx);
  // Row 0 and column 0 left out: only the rows 1 and 2 of columns 1 and 2 count.
  EXPECT_EQ(2 * 20 + 1 * 20, gx);
}

TEST(SpineRegion, StatisticsFileName) {
  EXPECT_EQ("C:\\Pix\\study7_1234_5_3.txt", RegionStatisticsPath("C:\\Pix\\study7", 1234, 5, 3));
}

} // namespace

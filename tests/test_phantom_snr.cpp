// The cubic phantom's search and read-outs on the synthetic cube, its failure cases,
// and the threshold SNR's scroll limits and statistics.
#include <gtest/gtest.h>

#include <vector>

#include "measure/cubic_phantom.h"
#include "measure/threshold_snr.h"
#include "tools/synthetic_phantoms.h"

namespace {

TEST(CubicPhantom, SyntheticCubeReadsItsConstruction) {
  const int n = 256;
  std::vector<int16_t> px((size_t)n * n);
  PaintSyntheticCube(px.data(), n, CubicPixelsPerMm(n, 25.6), 99);
  PhantomImage image = {px.data(), n, n, CubicPixelsPerMm(n, 25.6)};
  CubicRegions g;
  ASSERT_EQ(1, AnalyseCubicPhantom(&image, 1, &g));
  SyntheticCube k = SyntheticCubeLayout(n, 1.0);
  EXPECT_EQ(k.left, g.box.left);
  EXPECT_EQ(k.right, g.box.right);
  EXPECT_EQ(k.top1, g.box.top);
  EXPECT_EQ(k.bottom2, g.box.bottom);
  // 5 % and 10 % margins: mW = 4, mH = 6.
  EXPECT_EQ((IntRect{52, 74, 204, 112}.left), g.s1.left);
  EXPECT_EQ(74, g.s1.top);
  EXPECT_EQ(204, g.s1.right);
  EXPECT_EQ(112, g.s1.bottom);
  EXPECT_EQ(144, g.s2.top);
  EXPECT_EQ(182, g.s2.bottom);
  EXPECT_EQ(40, g.tl.right);
  EXPECT_EQ(60, g.tl.bottom);
  EXPECT_EQ(34, g.g1.bottom);
  EXPECT_EQ(222, g.g2.top);
  CubicStatistics s;
  ComputeCubicStatistics(&image, &g, &s);
  EXPECT_DOUBLE_EQ(kSyntheticSignal, s.signalMean);
  EXPECT_NEAR(kSyntheticNoiseMean, s.noiseMean, 0.5);
  EXPECT_NEAR(kSyntheticNoiseSd, s.noiseSd, 0.3);
  EXPECT_NEAR(kSyntheticSignal / kSyntheticNoiseMean - 1, s.snr1, 0.1);
  EXPECT_NEAR(kRayleighFactor * kSyntheticSignal / kSyntheticNoiseSd, s.snr2, 2.0);
  EXPECT_NEAR(kSyntheticNoiseMean + kSyntheticGhost, s.ghostMean, 0.7);
  EXPECT_NEAR(100.0 * kSyntheticGhost / (kSyntheticSignal - kSyntheticNoiseMean), s.ghostingPercent, 0.1);
  // Horizontal ghosts: the outer halves of the spaces beside the phantom.
  ASSERT_EQ(1, AnalyseCubicPhantom(&image, 0, &g));
  EXPECT_EQ(8, g.g1.left);
  EXPECT_EQ(8 + (40 - 8 + 1) / 2, g.g1.right);
  EXPECT_EQ(g.s2.bottom, g.g1.bottom);
}

// Rows of bright runs: lengths[r] bright pixels from column 2 (0: a dark row).
std::vector<int16_t> Rows(int w, const std::vector<int>& lengths) {
  std::vector<int16_t> px((size_t)w * lengths.size(), 0);
  for (size_t r = 0; r < lengths.size(); r++)
    for (int c = 2; c < 2 + lengths[r]; c++) px[r * w + c] = 1000;
  return px;
}

TEST(CubicPhantom, RowRunsAndSlabs) {
  // p = 0.1: Lbig = 14, Lsmall = 6.
  const int w = 40;
  auto slabs = [](int first, int second, int longLen) {
    std::vector<int> rows(3, 0);
    rows.insert(rows.end(), (size_t)first, longLen);
    rows.insert(rows.end(), 3, 0);
    rows.insert(rows.end(), (size_t)second, longLen);
    rows.insert(rows.end(), 3, 0);
    return rows;
  };
  struct Case {
    std::vector<int> rows;
    int found;
    const char* what;
  } cases[] = {
      {slabs(12, 12, 15), 1, "two slabs of 15-pixel runs"},
      {slabs(12, 12, 14), 0, "runs of exactly Lbig are not long"},
      {slabs(12, 9, 15), 0, "a second slab of 9 rows never confirms"},
      {std::vector<int>(20, 15), 0, "one slab only"},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> px = Rows(w, c.rows);
    PhantomImage image = {px.data(), w, (int32_t)c.rows.size(), 0.1};
    IntRect box, s1, s2;
    EXPECT_EQ(c.found, FindCubicPhantom(&image, 500, &box, &s1, &s2)) << c.what;
  }
  // A first slab of 9 long rows is dropped; band 1 starts at the next long row.
  std::vector<int> rows = {0};
  rows.insert(rows.end(), 9, 15);
  rows.insert(rows.end(), 2, 0);
  rows.insert(rows.end(), 12, 15);
  rows.insert(rows.end(), 2, 0);
  rows.insert(rows.end(), 12, 15);
  rows.push_back(0);
  std::vector<int16_t> px = Rows(w, rows);
  PhantomImage image = {px.data(), w, (int32_t)rows.size(), 0.1};
  IntRect box, s1, s2;
  ASSERT_EQ(1, FindCubicPhantom(&image, 500, &box, &s1, &s2));
  EXPECT_EQ(1, box.top); // the wide rows still start at the dropped slab
  EXPECT_GE(s1.top, 12);
  // Noise mean below 1: SNR1 reads 0; SM equal to NM: ghosting 0.
  std::vector<int16_t> flat(64 * 64, 0);
  PhantomImage dark = {flat.data(), 64, 64, 1.0};
  CubicRegions g = {};
  g.s1 = {10, 10, 20, 20};
  g.tl = {30, 30, 40, 40};
  CubicStatistics s;
  ComputeCubicStatistics(&dark, &g, &s);
  EXPECT_EQ(0.0, s.snr1);
  EXPECT_EQ(0.0, s.ghostingPercent);
  EXPECT_EQ(0, AnalyseCubicPhantom(&dark, 1, &g));
}

TEST(ThresholdSnr, ScrollLimits) {
  int32_t p[4];
  DefaultThresholdPositions(p);
  EXPECT_EQ(300, p[BarSignalMin]);
  EXPECT_EQ(4095, p[BarSignalMax]);
  EXPECT_EQ(100, p[BarNoiseMax]);
  EXPECT_EQ(0, p[BarNoiseMin]);
  // Line down at the top limit: no move.
  EXPECT_EQ(0, ApplyThresholdScroll(BarSignalMax, ScrollLineDown, 0, p));
  // Page stops at the limit.
  EXPECT_EQ(1, ApplyThresholdScroll(BarNoiseMax, ScrollPageDown, 0, p));
  EXPECT_EQ(150, p[BarNoiseMax]);
  EXPECT_EQ(1, ApplyThresholdScroll(BarNoiseMax, ScrollThumbTrack, 5000, p));
  EXPECT_EQ(299, p[BarNoiseMax]); // Signal Min - 1
  EXPECT_EQ(0, ApplyThresholdScroll(BarNoiseMax, ScrollLineDown, 0, p));
  // Signal Min cannot go below Noise Max, but may reach it.
  EXPECT_EQ(1, ApplyThresholdScroll(BarSignalMin, ScrollThumbPosition, -40, p));
  EXPECT_EQ(299, p[BarSignalMin]);
  EXPECT_EQ(0, ApplyThresholdScroll(BarSignalMin, ScrollPageUp, 0, p));
  EXPECT_EQ(1, ApplyThresholdScroll(BarNoiseMin, ScrollPageDown, 0, p));
  EXPECT_EQ(50, p[BarNoiseMin]);
  EXPECT_EQ(1, ApplyThresholdScroll(BarNoiseMin, ScrollTop, 0, p));
  EXPECT_EQ(0, p[BarNoiseMin]);
  EXPECT_EQ(0, ApplyThresholdScroll(BarNoiseMin, ScrollEnd, 0, p));
  EXPECT_EQ(0, ApplyThresholdScroll(BarNoiseMin, ScrollBottom, 0, p));
}

TEST(ThresholdSnr, Statistics) {
  // 4 signal pixels of 1000, noise 40 and 60 (mean 50, sd 10), grey 200.
  std::vector<int16_t> px = {1000, 1000, 1000, 1000, 40, 60, 40, 60, 200, 200};
  PhantomImage image = {px.data(), 10, 1, 1.0};
  int32_t p[4];
  DefaultThresholdPositions(p);
  ThresholdSnr s;
  ComputeThresholdSnr(&image, p, &s);
  EXPECT_EQ(4, s.signalCount);
  EXPECT_EQ(4, s.noiseCount);
  EXPECT_DOUBLE_EQ(1000, s.signalMean);
  EXPECT_DOUBLE_EQ(50, s.noiseMean);
  EXPECT_DOUBLE_EQ(10, s.noiseSd);
  EXPECT_DOUBLE_EQ(kRayleighFactor * 100, s.snr);
  EXPECT_EQ(0, ClassifyThresholdPixel(200, p));
  // Shared end value: 60 is signal, not counted as noise, yet its deviation enters.
  p[BarNoiseMax] = 60;
  p[BarSignalMin] = 60;
  ComputeThresholdSnr(&image, p, &s);
  EXPECT_EQ(8, s.signalCount); // 1000s, 60s and 200s
  EXPECT_EQ(2, s.noiseCount);
  EXPECT_DOUBLE_EQ(40, s.noiseMean);
  EXPECT_DOUBLE_EQ(sqrt((0 + 400 + 0 + 400) / 2.0), s.noiseSd);
  // No noise pixels: 0 everywhere.
  p[BarNoiseMin] = 0;
  p[BarNoiseMax] = 10;
  p[BarSignalMin] = 300;
  ComputeThresholdSnr(&image, p, &s);
  EXPECT_EQ(0.0, s.noiseMean);
  EXPECT_EQ(0.0, s.noiseSd);
  EXPECT_EQ(0.0, s.snr);
}

} // namespace

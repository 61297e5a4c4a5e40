// The phantom measurements on synthetic phantoms whose values are known by
// construction: detection, SNR and ghosting, diameters, uniformity and the grid;
// the labelling against a brute-force flood fill; the crossing finder at the border.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "measure/phantom_detect.h"
#include "measure/phantom_geometry.h"
#include "tools/synthetic_phantoms.h"

namespace {

struct Phantom {
  std::vector<int16_t> pixels;
  PhantomImage image;
  std::vector<int32_t> mask;
  AcrRegions regions;
  double sizes[4];
  int32_t threshold;
  int32_t found;
};

void Analyse(Phantom* f, int size, double p, int32_t vertical = 1) {
  f->image = {f->pixels.data(), size, size, p};
  f->threshold = FindPhantomThreshold(&f->image);
  f->mask.assign((size_t)size * size, 0);
  ASSERT_EQ(1, KeepLargestRegion(&f->image, f->threshold, f->mask.data()));
  memset(f->sizes, 0, sizeof(f->sizes));
  f->found = MeasurePhantomExtents(&f->image, f->mask.data(), &f->regions.signal, &f->regions.box, f->sizes);
  PlacePhantomBands(&f->image, &f->regions.box, vertical, &f->regions.noise1, &f->regions.noise2,
                    &f->regions.ghost1, &f->regions.ghost2);
}

void MakeDisc(Phantom* f, int size, double p, double diameter, bool grid) {
  f->pixels.resize((size_t)size * size);
  PaintSyntheticDisc(f->pixels.data(), size, p, diameter, grid, 77);
  Analyse(f, size, p);
}

TEST(PhantomDetect, AcrDiscSnrGhostingDiametersUniformity) {
  Phantom f;
  MakeDisc(&f, 256, 1.0, 190, false);
  ASSERT_EQ(1, f.found);
  EXPECT_GT(f.threshold, 160);
  EXPECT_LT(f.threshold, 900);
  // Disc pixels 33..222 both ways.
  EXPECT_EQ(33, f.regions.box.left);
  EXPECT_EQ(33, f.regions.box.top);
  EXPECT_EQ(223, f.regions.box.right);
  EXPECT_EQ(223, f.regions.box.bottom);
  EXPECT_DOUBLE_EQ(190.0, f.sizes[0]);
  EXPECT_DOUBLE_EQ(190.0, f.sizes[2]);
  // A 190 mm phantom: circle of 78.78 mm about the box centre (128, 128).
  EXPECT_EQ(49, f.regions.signal.left);
  EXPECT_EQ(208, f.regions.signal.right);
  // Axial "A/P": noise left and right, ghosts above and below.
  EXPECT_EQ(8, f.regions.noise1.left);
  EXPECT_EQ(25, f.regions.noise1.right);
  EXPECT_EQ(231, f.regions.noise2.left);
  EXPECT_EQ(25, f.regions.ghost1.bottom);
  EXPECT_EQ(231, f.regions.ghost2.top);

  AcrStatistics s;
  ComputeAcrStatistics(&f.image, &f.regions, &s);
  EXPECT_DOUBLE_EQ(kSyntheticSignal, s.signalMean);
  EXPECT_NEAR(kSyntheticNoiseMean, s.noiseMean, 0.5);
  EXPECT_NEAR(kSyntheticNoiseSd, s.noiseSd, 0.3);
  EXPECT_NEAR(kSyntheticNoiseMean + kSyntheticGhost, s.ghostMean, 0.7);
  EXPECT_NEAR(kRayleighFactor * kSyntheticSignal / kSyntheticNoiseSd, s.snr, 2.0);
  EXPECT_NEAR(100.0 * kSyntheticGhost / (kSyntheticSignal - kSyntheticNoiseMean), s.ghostingPercent, 0.1);

  double d[4];
  MeasurePhantomDiameters(&f.image, &f.regions.box, d, f.mask.data());
  EXPECT_NEAR(190.0, d[0], 0.5);
  EXPECT_NEAR(190.0, d[2], 0.5);
  EXPECT_NEAR(190.0, d[1], 1.5);
  EXPECT_NEAR(190.0, d[3], 1.5);

  UniformityResult u;
  ASSERT_EQ(1, MeasureUniformity(&f.image, &f.regions.box, &f.regions.signal, &u));
  EXPECT_DOUBLE_EQ(1100.0, u.maxMean);
  EXPECT_DOUBLE_EQ(900.0, u.minMean);
  EXPECT_NEAR(90.0, u.uniformity, 1e-9);
  // Bright patch left of the centre, dark one right of it.
  EXPECT_LT((u.maxBox.left + u.maxBox.right) / 2, 128);
  EXPECT_GT((u.minBox.left + u.minBox.right) / 2, 128);
}

TEST(PhantomDetect, SmallerPhantomTakesEightyFivePercentBox) {
  Phantom f;
  MakeDisc(&f, 256, 1.0, 160, false);
  ASSERT_EQ(1, f.found);
  IntRect b = f.regions.box, s = f.regions.signal;
  EXPECT_EQ(160, b.right - b.left);
  int32_t m = (int32_t)((159 - 0.85 * 159 + 1) * 0.5);
  EXPECT_EQ(b.left + m, s.left);
  EXPECT_EQ(b.right - 1 - m + 1, s.right);
  double d[4];
  MeasurePhantomDiameters(&f.image, &f.regions.box, d, f.mask.data());
  EXPECT_NEAR(160.0, d[0], 0.5);
  EXPECT_NEAR(160.0, d[2], 0.5);
  // A uniform disc (the patches are 40 mm out, so they still lie in it): the
  // uniformity region is the signal box.
  UniformityResult u;
  ASSERT_EQ(1, MeasureUniformity(&f.image, &f.regions.box, &f.regions.signal, &u));
  EXPECT_EQ(s.left, u.largeBox.left);
}

TEST(PhantomDetect, UndistortedGridReadsZeroAndNinety) {
  Phantom f;
  MakeDisc(&f, 256, 1.0, 190, true);
  ASSERT_EQ(1, f.found);
  EXPECT_EQ(33, f.regions.box.left);
  EXPECT_EQ(223, f.regions.box.right);
  double v = -1, h = -1, skew = -1;
  EXPECT_EQ(1, MeasureGridDistortion(&f.image, &f.regions.box, f.mask.data(), &v, &h, &skew));
  EXPECT_DOUBLE_EQ(0.0, v);
  EXPECT_DOUBLE_EQ(0.0, h);
  EXPECT_DOUBLE_EQ(90.0, skew);

  // One crossing of the horizontal track moved down by 3 pixels: V is its distance
  // from the line through the end points.
  Phantom bent = f;
  int16_t* px = bent.pixels.data();
  int cx = 128 + 2 * 15, cy = 128;
  px[cy * 256 + cx] = 1000;
  for (int k = -2; k <= 2; k++) px[(cy + 3) * 256 + cx + k] = 20, px[(cy + 3 + k) * 256 + cx] = 20;
  bent.image.pixels = bent.pixels.data();
  EXPECT_EQ(1, MeasureGridDistortion(&bent.image, &bent.regions.box, bent.mask.data(), &v, &h, &skew));
  EXPECT_DOUBLE_EQ(3.0, v);

  // Outside 0.85..1.15 pixels per mm nothing is written.
  PhantomImage coarse = f.image;
  coarse.pixelsPerMm = 1.2;
  v = h = skew = -7;
  EXPECT_EQ(0, MeasureGridDistortion(&coarse, &f.regions.box, f.mask.data(), &v, &h, &skew));
  EXPECT_EQ(-7, v);
  // A phantom whose centre lies within 80 mm of an edge: no grid values.
  IntRect nearEdge = {0, 33, 150, 223};
  EXPECT_EQ(0, MeasureGridDistortion(&f.image, &nearEdge, f.mask.data(), &v, &h, &skew));
  EXPECT_EQ(-7, v);
  // The uniform disc has no dark crossings: not valid, values still written.
  Phantom plain;
  MakeDisc(&plain, 256, 1.0, 190, false);
  EXPECT_EQ(0, MeasureGridDistortion(&plain.image, &plain.regions.box, plain.mask.data(), &v, &h, &skew));
  EXPECT_NE(-7, v);
}

TEST(PhantomDetect, GridDistortionIsInMillimetres) {
  // At 0.85 and 1.15 pixels per mm: one crossing of each track moved 3 pixels off
  // its line reads 3 / p mm.
  for (double p : {0.85, 1.0, 1.15}) {
    SCOPED_TRACE(p);
    Phantom f;
    MakeDisc(&f, 256, p, 190, true);
    ASSERT_EQ(1, f.found);
    double v = -1, h = -1, skew = -1;
    ASSERT_EQ(1, MeasureGridDistortion(&f.image, &f.regions.box, f.mask.data(), &v, &h, &skew));
    EXPECT_DOUBLE_EQ(0.0, v);
    EXPECT_DOUBLE_EQ(0.0, h);
    int step = (int)(15 * p + 0.5);
    int16_t* px = f.pixels.data();
    // The horizontal track's crossing 2 moved down, the vertical track's crossing 2
    // moved right.
    int cx = 128 + 2 * step, cy = 128;
    px[cy * 256 + cx] = 1000;
    for (int k = -2; k <= 2; k++) px[(cy + 3) * 256 + cx + k] = 20, px[(cy + 3 + k) * 256 + cx] = 20;
    int vx = 128, vy = 128 + 2 * step;
    px[vy * 256 + vx] = 1000;
    for (int k = -2; k <= 2; k++) px[vy * 256 + vx + 3 + k] = 20, px[(vy + k) * 256 + vx + 3] = 20;
    f.image.pixels = px;
    EXPECT_EQ(1, MeasureGridDistortion(&f.image, &f.regions.box, f.mask.data(), &v, &h, &skew));
    EXPECT_NEAR(3.0 / p, v, 1e-9);
    EXPECT_NEAR(3.0 / p, h, 1e-9);
  }
}

TEST(PhantomDetect, CrossingFinderStaysInsideTheImage) {
  // A dark crossing in each corner; searches about every border point read only
  // inside (the sanitizers would catch a stray read) and find the crossing when
  // its arms fit.
  const int n = 24;
  std::vector<int16_t> px((size_t)n * n, 1000);
  PhantomImage image = {px.data(), n, n, 1.0};
  struct Case {
    int x0, y0, arms;
    int found;
  } cases[] = {{0, 0, 0, 1}, {n - 1, 0, 0, 1}, {0, n - 1, 0, 1}, {n - 1, n - 1, 3, 1},
               {-20, -20, 0, 0}, {n + 10, n / 2, 1, 0}, {n / 2, n + 10, 3, 0}};
  for (const Case& c : cases) {
    int32_t x = -1, y = -1;
    EXPECT_EQ(c.found, FindGridCrossing(&image, c.x0, c.y0, c.arms, &x, &y)) << c.x0 << "," << c.y0;
    if (c.found) {
      EXPECT_GE(x, 0);
      EXPECT_LT(x, n);
      EXPECT_GE(y, 2);
    }
  }
  px[2 * n + 2] = 0;
  int32_t x, y;
  ASSERT_EQ(1, FindGridCrossing(&image, 0, 0, 0, &x, &y));
  EXPECT_EQ(2, x);
  EXPECT_EQ(2, y);
}

// Brute force: 8-connected regions of interior pixels at or above t, found in
// raster order; the first of the largest wins.
std::vector<int32_t> FloodLargest(const std::vector<int16_t>& px, int w, int h, int t) {
  std::vector<int32_t> comp((size_t)w * h, 0);
  std::vector<int> sizes(1, 0);
  auto fg = [&](int x, int y) { return x >= 1 && y >= 1 && x <= w - 2 && y <= h - 2 && px[(size_t)y * w + x] >= t; };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (!fg(x, y) || comp[(size_t)y * w + x]) continue;
      int id = (int)sizes.size(), count = 0;
      sizes.push_back(0);
      std::vector<int> stack = {y * w + x};
      comp[(size_t)y * w + x] = id;
      while (!stack.empty()) {
        int i = stack.back();
        stack.pop_back();
        count++;
        int cx = i % w, cy = i / w;
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++)
            if (fg(cx + dx, cy + dy) && !comp[(size_t)(cy + dy) * w + cx + dx]) {
              comp[(size_t)(cy + dy) * w + cx + dx] = id;
              stack.push_back((cy + dy) * w + cx + dx);
            }
      }
      sizes[(size_t)id] = count;
    }
  int best = 0;
  for (size_t k = 1; k < sizes.size(); k++)
    if (sizes[k] > sizes[(size_t)best]) best = (int)k;
  std::vector<int32_t> mask((size_t)w * h, 0);
  for (size_t i = 0; i < mask.size(); i++) mask[i] = best && comp[i] == best ? 1 : 0;
  return mask;
}

TEST(PhantomDetect, LabellingMatchesFloodFill) {
  SyntheticRng rng = {12345};
  struct Shape {
    int w, h;
    double density;
  } shapes[] = {{7, 5, 0.5}, {40, 30, 0.45}, {64, 64, 0.55}, {33, 17, 0.7}, {50, 50, 0.3}};
  for (const Shape& s : shapes)
    for (int round = 0; round < 20; round++) {
      std::vector<int16_t> px((size_t)s.w * s.h);
      for (auto& v : px) v = (SyntheticGaussian(&rng) + 6) / 12 < s.density ? 1000 : 10;
      PhantomImage image = {px.data(), s.w, s.h, 1.0};
      std::vector<int32_t> mask((size_t)s.w * s.h, 0);
      ASSERT_EQ(1, KeepLargestRegion(&image, 500, mask.data()));
      ASSERT_EQ(FloodLargest(px, s.w, s.h, 500), mask) << s.w << "x" << s.h << " round " << round;
    }
  // Two areas that meet only through an up-right neighbour are one region; a bright
  // rim along the border never joins.
  const int w = 8, h = 6;
  std::vector<int16_t> px((size_t)w * h, 1000);
  for (int y = 1; y < h - 1; y++)
    for (int x = 1; x < w - 1; x++) px[(size_t)y * w + x] = 0;
  px[2 * w + 2] = px[3 * w + 1] = 1000;  // (2,2) and (1,3): up-right link
  px[2 * w + 5] = 1000;                  // a lone pixel, found later
  PhantomImage image = {px.data(), w, h, 1.0};
  std::vector<int32_t> mask((size_t)w * h, 0);
  KeepLargestRegion(&image, 500, mask.data());
  EXPECT_EQ(1, mask[2 * w + 2]);
  EXPECT_EQ(1, mask[3 * w + 1]);
  EXPECT_EQ(0, mask[2 * w + 5]);
  EXPECT_EQ(0, mask[0]);
}

TEST(PhantomDetect, UnmeasurableImages) {
  // Flat image: no level splits it; empty mask; the box is (columns, rows, 0, 0) and
  // every band is empty, never inverted.
  std::vector<int16_t> flat(64 * 64, 700);
  PhantomImage image = {flat.data(), 64, 64, 1.0};
  EXPECT_EQ(4096, FindPhantomThreshold(&image));
  std::vector<int32_t> mask(64 * 64, 0);
  KeepLargestRegion(&image, 4096, mask.data());
  AcrRegions g;
  double sizes[4] = {9, 9, 9, 9};
  EXPECT_EQ(0, MeasurePhantomExtents(&image, mask.data(), &g.signal, &g.box, sizes));
  EXPECT_EQ(64, g.box.left);
  EXPECT_EQ(0, g.box.right);
  for (int vertical = 0; vertical < 2; vertical++) {
    PlacePhantomBands(&image, &g.box, vertical, &g.noise1, &g.noise2, &g.ghost1, &g.ghost2);
    for (const IntRect* r : {&g.noise1, &g.noise2, &g.ghost1, &g.ghost2}) {
      EXPECT_LE(r->left, r->right);
      EXPECT_LE(r->top, r->bottom);
    }
  }
  AcrStatistics s;
  ComputeAcrStatistics(&image, &g, &s);
  EXPECT_EQ(0.0, s.snr);
  EXPECT_EQ(0.0, s.ghostingPercent);
  UniformityResult u;
  EXPECT_EQ(0, MeasureUniformity(&image, &g.box, &g.signal, &u));
  EXPECT_EQ(0.0, u.uniformity);
  double d[4] = {1, 1, 1, 1};
  MeasurePhantomDiameters(&image, &g.box, d, mask.data());
  EXPECT_EQ(0.0, d[0]);

  // Words above 4095 (or negative) have no bin: not measurable.
  std::vector<int16_t> wide(64 * 64, 100);
  wide[5] = 5000;
  PhantomImage big = {wide.data(), 64, 64, 1.0};
  EXPECT_EQ(4096, FindPhantomThreshold(&big));
  wide[5] = -3;
  EXPECT_EQ(4096, FindPhantomThreshold(&big));

  // A zero window width gives a hard step, never a division by zero.
  EXPECT_EQ(0, PhantomTint(99, 100, 0, 256));
  EXPECT_EQ(255, PhantomTint(100, 100, 0, 256));
  EXPECT_EQ(255, PhantomTint(4095, 100, 50, 256));
  EXPECT_EQ(0, PhantomTint(0, 100, 50, 256));
}

TEST(PhantomDetect, GhostDirectionFromPlaneText) {
  struct Case {
    const char* text;
    int vertical;
  } cases[] = {{"AXI A/P", 1}, {"AXI L/R", 0}, {"SAG S/I", 1}, {"SAG A/P", 0}, {"COR S/I", 1},
               {"COR L/R", 0}, {"axi ->", 0},  {"sag /\\", 1}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.vertical, GhostBandsVertical(c.text)) << c.text;
}

} // namespace

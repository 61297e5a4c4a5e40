// The enhancement filter's fast routine against its plain routine: the same pixels,
// byte for byte, on random, phantom and edge images of odd, non-square sizes and
// with several parameter sets; the direction steps on their own on inputs whose
// angles fall on the bins' edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "process/enhance_engine.h"
#include "process/enhance_engine_steps.h"

namespace {

struct Lcg {
  uint32_t seed;
  uint32_t Next() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  }
};

std::vector<int16_t> RandomImage(int w, int h, uint32_t seed, int low, int high) {
  Lcg r{seed};
  std::vector<int16_t> img((size_t)w * h);
  for (auto& v : img) v = (int16_t)(low + (int)(r.Next() % (uint32_t)(high - low + 1)));
  return img;
}

// A disc on zero background with an inner disc, stripes and noise.
std::vector<int16_t> Phantom(int w, int h, uint32_t seed) {
  Lcg r{seed};
  std::vector<int16_t> img((size_t)w * h);
  int cx = w / 2, cy = h / 2, R = (w < h ? w : h) * 2 / 5;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int dx = x - cx, dy = y - cy, r2 = dx * dx + dy * dy;
      int v = 0;
      if (r2 < R * R) v = 1400 + (int)(r.Next() % 121) - 60;
      if (r2 < R * R / 4) v = 2700 + (int)(r.Next() % 201) - 100;
      if (r2 < R * R && ((x / 5 + y / 7) % 4 == 0)) v += 350;
      img[(size_t)y * w + x] = (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
    }
  return img;
}

// Steps, lines at several angles, a 0 / 4095 checkerboard corner and a flat patch.
std::vector<int16_t> Edges(int w, int h) {
  std::vector<int16_t> img((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int v = x < w / 3 ? 300 : 2200;
      if ((2 * x + y) % 11 == 0) v = 3900;
      if ((x + 3 * y) % 17 < 2) v = 50;
      if (x < 6 && y < 6) v = (x + y) % 2 ? 4095 : 0;
      if (x > w - 8 && y > h - 8) v = 1000;
      img[(size_t)y * w + x] = (int16_t)v;
    }
  return img;
}

std::unique_ptr<KernelTable> TableFor(const EnhanceParams& p) {
  std::unique_ptr<KernelTable> t(new KernelTable);
  BuildKernelTable(t.get(), p.AlongSigmaStart, p.AlongSigmaEnd, p.AcrossSigmaStart, p.AcrossSigmaEnd,
                   kKernelStrengths);
  return t;
}

struct LevelScope {
  int32_t saved = gEnhanceKernelLevel;
  ~LevelScope() { gEnhanceKernelLevel = saved; }
};

// The plain routine's pixels and the fast routine's; the count of pixels that differ.
int Differences(const std::vector<int16_t>& img, int w, int h, const char* set, std::string* first) {
  EnhanceParams p;
  DecodeParamSetName(set, &p);
  auto t = TableFor(p);
  LevelScope scope;
  std::vector<int16_t> plain = img, fast = img;
  gEnhanceKernelLevel = 0;
  EXPECT_TRUE(EnhancePixels(plain.data(), w, h, &p, t.get()));
  gEnhanceKernelLevel = 1;
  EXPECT_TRUE(EnhancePixels(fast.data(), w, h, &p, t.get()));
  int n = 0;
  for (size_t i = 0; i < img.size(); i++)
    if (plain[i] != fast[i]) {
      if (n++ == 0 && first)
        *first = "at " + std::to_string(i % w) + "," + std::to_string(i / w) + ": plain " +
                 std::to_string(plain[i]) + " fast " + std::to_string(fast[i]);
    }
  return n;
}

bool HasFastRoutine() {
  uint8_t d;
  int32_t a;
  int16_t p = 0;
  return EstimateDirectionsFast(&p, 1, 1, &d, &a) != 0;
}

TEST(EnhanceFast, SamePixelsAsThePlainRoutine) {
  if (!HasFastRoutine()) GTEST_SKIP() << "no SSE2 routine in this build";
  const int sizes[][2] = {{1, 1}, {1, 7}, {6, 1}, {3, 5}, {9, 4}, {13, 11}, {17, 30}, {37, 23},
                          {64, 17}, {101, 67}, {131, 97}, {256, 255}};
  const char* sets[] = {"QMV_A06", "QMV_A01", "QMV_A08", "QMV_A10", "QMV_1523", "QMV_0509", "QMV_9990"};
  int images = 0;
  for (const auto& s : sizes) {
    int w = s[0], h = s[1];
    std::vector<std::vector<int16_t>> cases = {RandomImage(w, h, 7u + w, 0, 4095),
                                               RandomImage(w, h, 11u + h, 1000, 1160), Phantom(w, h, 3u + w * h),
                                               Edges(w, h), std::vector<int16_t>((size_t)w * h, 777)};
    for (size_t c = 0; c < cases.size(); c++)
      for (const char* set : sets) {
        if (w * h > 20000 && set != sets[0] && set != sets[4]) continue; // the large ones with two sets
        std::string first;
        EXPECT_EQ(Differences(cases[c], w, h, set, &first), 0)
            << w << " x " << h << " case " << c << " " << set << " " << first;
        images++;
      }
  }
  EXPECT_GT(images, 300);
}

TEST(EnhanceFast, OutOfRangePixelsTakeThePlainRoutine) {
  std::vector<int16_t> img = RandomImage(21, 15, 5, -300, 4500);
  std::string first;
  EXPECT_EQ(Differences(img, 21, 15, "QMV_A06", &first), 0) << first;
}

// Small integer anisotropies make equal neighbouring histogram bins often, whose
// angle lies exactly on a bin's edge; the fast refinement must then agree with atan2.
TEST(EnhanceFast, DirectionStepsMatchOnBinEdges) {
  if (!HasFastRoutine()) GTEST_SKIP() << "no SSE2 routine in this build";
  for (int round = 0; round < 6; round++) {
    const int w = 53 + round, h = 41;
    Lcg r{100u + (uint32_t)round};
    std::vector<uint8_t> D((size_t)w * h), plain((size_t)w * h), fast((size_t)w * h);
    std::vector<int32_t> A((size_t)w * h);
    for (size_t i = 0; i < D.size(); i++) {
      D[i] = (uint8_t)(r.Next() % (round < 3 ? 8 : 3) + (round % 2 ? 2 : 0)) % 8;
      A[i] = round == 5 ? (int32_t)(r.Next() % 2000) - 200 : (int32_t)(r.Next() % 3) * (round + 1);
    }
    RefineDirections(D.data(), A.data(), w, h, plain.data());
    RefineDirectionsFast(D.data(), A.data(), w, h, fast.data());
    EXPECT_EQ(memcmp(plain.data(), fast.data(), plain.size()), 0) << round;
  }
  for (int round = 0; round < 4; round++) {
    const int w = 45 + 2 * round, h = 29 - round;
    std::vector<int16_t> img = round == 0 ? Edges(w, h) : RandomImage(w, h, (uint32_t)round, 0, 4095 >> round);
    std::vector<uint8_t> d0((size_t)w * h), d1((size_t)w * h);
    std::vector<int32_t> a0((size_t)w * h), a1((size_t)w * h);
    EstimateDirections(img.data(), w, h, d0.data(), a0.data());
    EstimateDirectionsFast(img.data(), w, h, d1.data(), a1.data());
    EXPECT_EQ(d0, d1) << round;
    EXPECT_EQ(a0, a1) << round;
  }
}

// Sums whose angle lies a hair either side of each bin edge, on both half planes
// and at several lengths: the fast bin is atan2's.
TEST(EnhanceFast, AngleBinsAgreeWithAtan2NearEveryEdge) {
  if (!HasFastRoutine()) GTEST_SKIP() << "no SSE2 routine in this build";
  const double offsets[] = {0.0, 1e-17, 1e-16, 4e-16, 1e-15, 1e-13, 1e-11, 1.5e-10, 1e-9, 3e-9, 1e-7, 1e-4};
  int cases = 0;
  for (int n = 0; n <= 9; n++) {
    double edge = n / 2.5464790875166856 - 0.196349541;
    for (double e : {edge, (2 * n - 1) * 3.14159265358979323846 / 16}) // the edge and the true bisector
      for (double offset : offsets)
        for (double sign : {1.0, -1.0})
          for (double length : {1.0, 37.5, 1000.0, 515970.0})
            for (double half : {1.0, -1.0}) {
              double a = e + sign * offset;
              double sx = half * length * cos(a), sy = half * length * sin(a);
              EXPECT_EQ(RefinedDirectionFast(sy, sx), RefinedDirectionOf(sy, sx))
                  << "edge " << n << " offset " << sign * offset << " length " << length << " half " << half;
              cases++;
            }
  }
  for (double sx : {-3.0, -0.0, 0.0, 2.0})
    for (double sy : {-1e-300, -0.0, 0.0, 1e-300}) EXPECT_EQ(RefinedDirectionFast(sy, sx), RefinedDirectionOf(sy, sx));
  EXPECT_GT(cases, 3000);
}

}  // namespace

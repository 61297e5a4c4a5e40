// The enhancement filter engine: set names, kernels, the direction steps checked by
// hand, and the whole sequence against a plain reading of the rules written out
// below without any of the engine's shortcuts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "process/enhance_engine.h"
#include "store/ini.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

// ---- the reference: every rule applied pixel by pixel, neighbours tested one by one.
const int kLines[8][4][2] = {
    {{1, 0}, {-1, 0}, {2, 0}, {-2, 0}},   {{1, 0}, {-1, 0}, {2, 1}, {-2, -1}},
    {{1, 1}, {-1, -1}, {2, 2}, {-2, -2}}, {{0, 1}, {0, -1}, {1, 2}, {-1, -2}},
    {{0, -1}, {0, 1}, {0, -2}, {0, 2}},   {{0, -1}, {0, 1}, {1, -2}, {-1, 2}},
    {{1, -1}, {-1, 1}, {2, -2}, {-2, 2}}, {{1, 0}, {-1, 0}, {2, -1}, {-2, 1}},
};

// Holds the working image as ints, row by row. Each blend step overwrites I, so what a later stage
// reads depends on its place in the sequence.
struct Ref {
  int W, H;
  std::vector<int> I;
  bool In(int x, int y) const { return x >= 0 && x < W && y >= 0 && y < H; }
  int& At(std::vector<int>& v, int x, int y) const { return v[y * W + x]; }
};

// The engine works at double precision on every thread; so does the reference.
struct DoublePrecision {
#if defined(__i386__) && defined(__GNUC__)
  uint16_t saved;
  // On 32-bit x86 the x87 unit may compute with a 64-bit mantissa, and a value just below an
  // integer could then truncate differently from the engine's. Bits 8 and 9 of the control word
  // select the precision, and 0x200 means 53 bits. The destructor restores the saved word; on
  // other targets the struct is empty.
  DoublePrecision() {
    __asm__ __volatile__("fnstcw %0" : "=m"(saved));
    uint16_t word = (uint16_t)((saved & ~0x300) | 0x200);
    __asm__ __volatile__("fldcw %0" : : "m"(word));
  }
  ~DoublePrecision() { __asm__ __volatile__("fldcw %0" : : "m"(saved)); }
#endif
};

// Directions D, their strengths A and the local deviation sigma are taken from the original
// pixels, so they must be complete before the first blend changes the image. That blend sharpens
// against the 5 x 5 mean M; the directional kernels then read the sharpened image into S, and the
// second blend mixes S back in.
std::vector<int> ReferenceEnhance(const std::vector<int16_t>& pixels, int W, int H, const EnhanceParams& p,
                                  const KernelTable& table) {
  DoublePrecision precision;
  const double pi = 3.14159265358979323846;
  Ref r{W, H, std::vector<int>(pixels.begin(), pixels.end())};
  std::vector<int> D(W * H), A(W * H), R(W * H), sigma(W * H), M(W * H), S(W * H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      int s[8];
      bool cand[8];
      for (int k = 0; k < 8; k++) {
        s[k] = 0;
        cand[k] = false;
        for (auto& o : kLines[k])
          if (r.In(x + o[0], y + o[1])) {
            s[k] += std::abs(r.I[(y + o[1]) * W + x + o[0]] - r.I[y * W + x]);
            // A line counts only if at least one of its pixels is inside the image. In an image
            // one pixel wide, direction 0 has none, and its sum of 0 would otherwise win without a
            // comparison.
            cand[k] = true;
          }
        s[k] = 7 * s[k] / 2;
      }
      int best = -1;
      // The strict comparison keeps the lowest direction on a tie, so a flat area gets 0.
      for (int k = 0; k < 8; k++)
        if (cand[k] && (best < 0 || s[k] < s[best])) best = k;
      if (best < 0) best = 0; // a 1 x 1 image has no line at all
      D[y * W + x] = best;
      // Strength is the change across the chosen line minus the change along it. It can be
      // negative at the borders of tiny images, where the crossing line has no pixel inside and
      // its sum stays 0.
      A[y * W + x] = s[(best + 4) % 8] - s[best];
    }
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      int h[8] = {};
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
          if (r.In(x + dx, y + dy)) h[D[(y + dy) * W + x + dx]] += A[(y + dy) * W + x + dx];
      // Votes are summed over three neighbouring directions, wrapping from 7 to 0. Because of >=,
      // the last triple wins a tie; if all the sums are negative, 7 remains.
      int j = 7, most = 0;
      for (int t = 0; t < 8; t++) {
        int T = h[t] + h[(t + 1) % 8] + h[(t + 2) % 8];
        if (T >= most) most = T, j = t;
      }
      double sx = 0, sy = 0;
      for (int m = 0; m < 3; m++) {
        int k = (j + m) % 8;
        // Triples that wrap use negative angles for the part before 0. With equal votes for 7 and
        // 1, the angles -22.5 and 22.5 degrees average to 0; taken as 157.5 and 22.5 they would
        // give 90, direction 4.
        double angle = (j >= 6 && k >= j ? k - 8 : k) * pi / 8;
        sx += h[k] * cos(angle);
        sy += h[k] * sin(angle);
      }
      double a = atan2(sy, sx);
      if (a < 0) a += pi;
      // Adds half a step (pi / 16) and multiplies by 8 / pi, which rounds to the nearest
      // direction. An angle of 3.1 gives 8.39, so 8, and the modulo turns it into 0, since a line
      // at 180 degrees is the line at 0.
      R[y * W + x] = (int)((a + 0.196349541) * 2.5464790875166856) % 8;
    }
  int half = p.VarianceWindow / 2, smin = 1 << 30, smax = -1;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      int sum = 0, sq = 0, n = 0;
      for (int dy = -half; dy <= half; dy++)
        for (int dx = -half; dx <= half; dx++)
          if (r.In(x + dx, y + dy)) {
            int v = r.I[(y + dy) * W + x + dx];
            sum += v, sq += v * v, n++;
          }
      // Both divisions are integer divisions and the result depends on it: the values 1 and 2 give
      // 5 / 2 - 1 * 1 = 1, not 0.25. With 12-bit pixels and a 9 x 9 window, sq reaches about
      // 1.36e9, which still fits an int.
      int s = (int)sqrt((double)(sq / n - (sum / n) * (sum / n)));
      sigma[y * W + x] = s;
      smin = std::min(smin, s);
      smax = std::max(smax, s);
    }
  int lo = (int)((smax - smin) * p.LowFraction + smin);
  // The upper limit is measured from lo, not from smin: lo = 20, smax = 420 and a fraction of 0.07
  // give 400 * 0.07 + 20 = 48.
  int hi = (int)((smax - lo) * p.HighFraction + lo);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      int sum = 0, n = 0;
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++)
          if (r.In(x + dx, y + dy)) sum += r.I[(y + dy) * W + x + dx], n++;
      double m = (double)sum / n;
      M[y * W + x] = m <= 0.5 ? 0 : m > 4095 ? 4095 : (int)m;
    }
  // The gain runs along a half cosine from F at or below lo to E at or above hi. A gain of 0 gives
  // the base B, 1 keeps the pixel and more than 1 pushes it away from the base: pixel 1100, base
  // 1000 and gain 1.3 give 1130. Without a spread between lo and hi the division is skipped and F
  // is used.
  auto blend = [&](const std::vector<int>& B, double E, double F) {
    for (int i = 0; i < W * H; i++) {
      double g = F;
      if (hi > lo) {
        int d = std::min(std::max(sigma[i], lo), hi);
        g = (E + F + cos(pi * (d - lo) / (hi - lo)) * (F - E)) / 2;
      }
      double v = B[i] + g * (r.I[i] - B[i]);
      r.I[i] = v < 0 ? 0 : v > 4095 ? 4095 : (int)v;
    }
  };
  blend(M, p.SharpenGainEdge, p.SharpenGainFlat);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      int s = sigma[y * W + x];
      // The strength follows the same half cosine over the 40 table entries. A quarter of the way
      // from lo to hi gives 40 * (1 - 0.707) / 2 = 5.86, so entry 5; at hi and above it is the
      // last entry.
      int entry = s >= hi ? 39 : (int)(40 * (1 - cos(pi * (std::max(s, lo) - lo) / (hi - lo))) / 2);
      const KernelEntry& e = table.entries[entry];
      int dp = R[y * W + x];
      double sum = 0, wsum = 0;
      for (int dy = -e.Size / 2; dy <= e.Size / 2; dy++)
        for (int dx = -e.Size / 2; dx <= e.Size / 2; dx++) {
          if (!r.In(x + dx, y + dy)) continue;
          int o = (int)(std::abs(dp - R[(y + dy) * W + x + dx]) + 0.5);
          // Directions are circular, so 7 and 1 differ by 2, not 6. The largest difference is
          // therefore 4, and a MaxDirDiff of 4 or 5 excludes nothing.
          if (o > 4) o = 8 - o;
          if (o > e.MaxDirDiff) continue;
          // Kernels are stored as 11 x 11 with the centre at (5, 5) whatever their Size, so the
          // offset and the stride do not change with the entry.
          double w = e.kernels[dp][(dy + 5) * 11 + dx + 5];
          sum += w * r.I[(y + dy) * W + x + dx];
          wsum += w;
        }
      // Dividing by the weights actually used makes up for neighbours outside the image or with
      // another direction. The centre has weight 1 and no direction difference, so wsum is at
      // least 1. The result goes to S because later pixels still need the unfiltered neighbours.
      double v = sum / wsum;
      S[y * W + x] = v <= 0.5 ? 0 : v > 4095 ? 4095 : (int)v;
    }
  blend(S, p.BlendGainEdge, p.BlendGainFlat);
  return r.I;
}

// A 23 x 19 fixture: a bright disc with a diagonal edge across it, a vertical step,
// a thin line and deterministic noise.
std::vector<int16_t> EdgesAndNoise(int W, int H) {
  std::vector<int16_t> v(W * H);
  uint32_t seed = 12345;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      seed = seed * 1103515245u + 12345u;
      int noise = (int)((seed >> 16) % 121) - 60;
      // The order of the tests matters: the right-hand step replaces the disc and the diagonal,
      // and the line at row 3 replaces all of them. With noise of -60 to 60 the values stay
      // between 240 and 3960.
      int base = 300;
      if ((x - 11) * (x - 11) + (y - 9) * (y - 9) < 40) base = 2000;
      if (x + y > 24) base += 700;
      if (x >= 19) base = 3500;
      if (y == 3) base = 3900;
      int value = base + noise;
      v[y * W + x] = (int16_t)(value < 0 ? 0 : value > 4095 ? 4095 : value);
    }
  return v;
}

// Uses the same 40 strengths as ReferenceEnhance, which indexes entries 0 to 39; a table with
// fewer would be read past its end.
std::unique_ptr<KernelTable> TableFor(const EnhanceParams& p) {
  std::unique_ptr<KernelTable> t(new KernelTable);
  BuildKernelTable(t.get(), p.AlongSigmaStart, p.AlongSigmaEnd, p.AcrossSigmaStart, p.AcrossSigmaEnd, 40);
  return t;
}

}  // namespace

TEST(EnhanceEngine, SetNamesDecodeToTheirValues) {
  MessageBoxRecorder boxes;
  EnhanceParams p;
  DecodeParamSetName("QMV_A02", &p);
  EXPECT_STREQ(p.SetName, "QMV_A02");
  EXPECT_EQ(p.VarianceWindow, 9);
  EXPECT_EQ(p.HighFraction, 0.12);
  EXPECT_EQ(p.AlongSigmaStart, 5.0);
  EXPECT_EQ(p.AcrossSigmaStart, 4.0);
  EXPECT_EQ(p.SharpenGainEdge, 1.3);
  EXPECT_EQ(p.BlendGainFlat, 0.5);
  EXPECT_EQ(p.AlongSigmaEnd, 2.0);
  EXPECT_EQ(p.AcrossSigmaEnd, 0.0);
  EXPECT_EQ(p.SharpenGainFlat, 1.0);

  // A numeric name carries its values: digits 05 give a HighFraction of 0.05, the 4 takes 4/9 off
  // both blend gains (1 and 0.8), and the last digit sets the across sigma, from 5 at 0 down to 0
  // at 9.
  DecodeParamSetName("QMV_0540", &p);
  EXPECT_STREQ(p.SetName, "QMV_0540");
  EXPECT_DOUBLE_EQ(p.HighFraction, 0.05);
  EXPECT_DOUBLE_EQ(p.BlendGainEdge, 5.0 / 9);
  EXPECT_DOUBLE_EQ(p.BlendGainFlat, 0.8 - 4.0 / 9);
  EXPECT_DOUBLE_EQ(p.AcrossSigmaStart, 5.0);
  EXPECT_EQ(p.AlongSigmaStart, 5.0);
  EXPECT_EQ(p.SharpenGainEdge, 1.3);
  DecodeParamSetName("QMV_9900", &p);
  EXPECT_DOUBLE_EQ(p.HighFraction, 0.99);
  DecodeParamSetName("QMV_0089xyz", &p); // characters after the seventh are kept, not read
  EXPECT_STREQ(p.SetName, "QMV_0089xyz");
  // The digit 8 would give 0.8 - 8/9, which is below zero, so the gain is held at 0.
  EXPECT_EQ(p.BlendGainFlat, 0.0);
  EXPECT_NEAR(p.AcrossSigmaStart, 0.0, 1e-12);
  EXPECT_EQ(boxes.BoxCount(), 0u);

  for (const char* bad : {"QMV_12a4", "ABC", "qmv_A06", "QMV_12", ""}) {
    // Cleared for each name, so the count of one below belongs to this name alone.
    boxes.Clear();
    DecodeParamSetName(bad, &p);
    EXPECT_STREQ(p.SetName, "QMV_A06") << bad;
    EXPECT_EQ(p.HighFraction, 0.07) << bad;
    ASSERT_EQ(boxes.BoxCount(), 1u) << bad;
    EXPECT_NE(boxes.Boxes()[0].text.find("The QMV.ini file has been corrupted."), std::string::npos);
  }
  EXPECT_TRUE(IsEnhanceSetName("QMV_A10"));
  EXPECT_TRUE(IsEnhanceSetName("QMV_0000"));
  // The name test is stricter than the decoder: a trailing character is refused here, while
  // DecodeParamSetName accepts QMV_0089xyz above.
  EXPECT_FALSE(IsEnhanceSetName("QMV_00001"));
  EXPECT_FALSE(IsEnhanceSetName("QMV_A11"));
  EXPECT_FALSE(IsEnhanceSetName("..\\x"));
  EXPECT_FALSE(IsEnhanceSetName(nullptr));
}

TEST(EnhanceEngine, SetNamesComeFromTheProgramIni) {
  TempDir dir;
  char saved[260];
  // The path is a global shared with other tests. The checks up to the restore at the end are all
  // EXPECT, so a failed one does not return early and leave the path pointing into the deleted
  // directory.
  snprintf(saved, sizeof(saved), "%s", gProgramIniPath);
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s",
           dir.WriteText("Zrt.ini", "[Enhance]\nParam1=QMV_A03\nParam6=QMV_1234567890123456789\n").c_str());
  MessageBoxRecorder boxes;
  char name[20];
  // The index counts from 0, so 0 reads Param1 and 5 reads Param6. Index 2 asks for the absent
  // Param3 and gets QMV_A06 together with a message box.
  ReadParamSetName(0, name);
  EXPECT_STREQ(name, "QMV_A03");
  ReadParamSetName(5, name);
  EXPECT_STREQ(name, "QMV_123456789012345"); // 19 characters at most
  EXPECT_EQ(boxes.BoxCount(), 0u);
  ReadParamSetName(2, name);
  EXPECT_STREQ(name, "QMV_A06");
  EXPECT_EQ(boxes.BoxCount(), 1u);
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", saved);
}

TEST(EnhanceEngine, KernelSizesAndShapesFollowTheStrength) {
  EnhanceParams p;
  DecodeParamSetName("QMV_A06", &p);
  auto t = TableFor(p);
  for (int s = 1; s <= 40; s++) {
    const KernelEntry& e = t->entries[s - 1];
    int size = s <= 6 ? 11 : s <= 20 ? 9 : s <= 33 ? 7 : 5;
    int diff = s <= 6 ? 5 : s <= 20 ? 4 : s <= 33 ? 3 : 2;
    EXPECT_EQ(e.Size, size) << s;
    EXPECT_EQ(e.MaxDirDiff, diff) << s;
    for (int k = 0; k < 8; k++) EXPECT_EQ(e.kernels[k][5 * 11 + 5], 1.0);
  }
  // Direction 0 at strength 1: base weights, sigma along 5 - 3/40, across 2 - 2/40.
  double sa = 5.0 - 3.0 / 40, sx = 2.0 - 2.0 / 40;
  const double* k0 = t->entries[0].kernels[0];
  // The cell is two rows down and three columns right. Direction 0 runs along the row, so 3
  // squared goes with the along sigma and 2 squared with the across sigma.
  EXPECT_DOUBLE_EQ(k0[(5 + 2) * 11 + 5 + 3], exp(-(9 / (2 * sa * sa) + 4 / (2 * sx * sx))));
  // Ring 1 of direction 2 is turned by one cell: (0, 1) moves to (1, 1).
  const double* k2 = t->entries[0].kernels[2];
  // A direction step is 22.5 degrees and the eight cells of ring 1 are 45 degrees apart, so two
  // steps move a weight by one cell.
  EXPECT_DOUBLE_EQ(k2[6 * 11 + 6], k0[5 * 11 + 6]);
  // Direction 4 (turned by a quarter) has the along weights down the column.
  const double* k4 = t->entries[0].kernels[4];
  for (int R = 1; R <= 5; R++) EXPECT_DOUBLE_EQ(k4[(5 + R) * 11 + 5], k0[5 * 11 + 5 + R]) << R;
  // Strength 40 has no across spread: only the line of the kernel weighs.
  const double* k40 = t->entries[39].kernels[0];
  for (int r = -2; r <= 2; r++)
    for (int c = -2; c <= 2; c++)
      if (r != 0) {
        EXPECT_LT(k40[(r + 5) * 11 + c + 5], 1e-100) << r << " " << c;
      }
  // Two cells along the line with sigma 2 weigh exp(-4 / 8), about 0.61.
  EXPECT_GT(k40[5 * 11 + 7], 0.5);
}

TEST(EnhanceEngine, DirectionsOfAVerticalEdge) {
  // Columns 0-2 are 0, 3-5 are 100: the direction of least change is vertical (4).
  const int W = 6, H = 6;
  std::vector<int16_t> img(W * H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) img[y * W + x] = x < 3 ? 0 : 100;
  std::vector<uint8_t> D(W * H), R(W * H);
  std::vector<int32_t> A(W * H);
  EstimateDirections(img.data(), W, H, D.data(), A.data());
  EXPECT_EQ(D[2 * W + 2], 4);
  EXPECT_EQ(A[2 * W + 2], 700); // direction 0 crosses the step twice: 7 x 200 / 2
  EXPECT_EQ(D[2 * W + 0], 0);   // far from the step every line is flat: the lowest k
  EXPECT_EQ(A[2 * W + 0], 0);
  RefineDirections(D.data(), A.data(), W, H, R.data());
  // Around this pixel the votes are 1750 for direction 3, from column 1 and the upper pixel of
  // column 3, and 3500 for direction 4. Their average lies near 82.5 degrees, which rounds to 4.
  EXPECT_EQ(R[2 * W + 2], 4);
  EXPECT_EQ(R[2 * W + 3], 4);
  // A constant image: every triple ties at 0, the last wins, the angle 0 gives 0.
  std::vector<int16_t> flat(W * H, 700);
  EstimateDirections(flat.data(), W, H, D.data(), A.data());
  RefineDirections(D.data(), A.data(), W, H, R.data());
  for (int i = 0; i < W * H; i++) EXPECT_EQ(R[i], 0);
}

TEST(EnhanceEngine, GoldenFixtureMatchesTheRulesForThreeSets) {
  const int W = 23, H = 19;
  for (const char* name : {"QMV_A06", "QMV_A01", "QMV_1523"}) {
    EnhanceParams p;
    DecodeParamSetName(name, &p);
    auto t = TableFor(p);
    std::vector<int16_t> img = EdgesAndNoise(W, H);
    // Computed first, because EnhancePixels works in place and would leave the reference a
    // filtered image to start from.
    std::vector<int> expected = ReferenceEnhance(img, W, H, p, *t);
    std::vector<int16_t> before = img;
    ASSERT_TRUE(EnhancePixels(img.data(), W, H, &p, t.get()));
    int changed = 0, mismatches = 0;
    for (int i = 0; i < W * H; i++) {
      if (img[i] != expected[i]) mismatches++;
      if (img[i] != before[i]) changed++;
    }
    EXPECT_EQ(mismatches, 0) << name;
    EXPECT_GT(changed, W * H / 2) << name; // it filters
  }
  // On noise beside a step, far from the step the noise falls and the step stays.
  const int N = 28;
  std::vector<int16_t> img(N * N);
  uint32_t seed = 99;
  for (int i = 0; i < N * N; i++) {
    seed = seed * 1103515245u + 12345u;
    img[i] = (int16_t)((i % N >= 18 ? 3000 : 400) + (int)((seed >> 16) % 121) - 60);
  }
  std::vector<int16_t> before = img;
  EnhanceParams p;
  DecodeParamSetName("QMV_A06", &p);
  auto t = TableFor(p);
  ASSERT_TRUE(EnhancePixels(img.data(), N, N, &p, t.get()));
  double noiseBefore = 0, noiseAfter = 0;
  // The window stays clear of the step at column 18. The comparison reads up to column 8, the
  // kernel reaches at most 5 further and the mean 2 more, so no pixel beyond column 15 contributes
  // to these values.
  for (int y = 8; y < 20; y++)
    for (int x = 2; x < 8; x++) {
      noiseBefore += std::abs(before[y * N + x] - before[y * N + x + 1]);
      noiseAfter += std::abs(img[y * N + x] - img[y * N + x + 1]);
    }
  EXPECT_LT(noiseAfter, noiseBefore * 0.8);
  // Columns 16 and 19 lie on either side of the step. They differ by at least 2480 before
  // filtering, and every row must keep more than 2000 of that.
  for (int y = 0; y < N; y++) EXPECT_GT(img[y * N + 19] - img[y * N + 16], 2000) << y;
}

TEST(EnhanceEngine, FlatImagesSmallImagesAndBadInput) {
  EnhanceParams p;
  DecodeParamSetName("QMV_A06", &p);
  auto t = TableFor(p);
  std::vector<int16_t> flat(16 * 16, 1234);
  ASSERT_TRUE(EnhancePixels(flat.data(), 16, 16, &p, t.get()));
  // Sum / weight sum may fall a hair below the value before truncation.
  for (int16_t v : flat) EXPECT_NEAR(v, 1234, 1);
  // Tiny images use only their in-image neighbours.
  for (int w : {1, 2, 3}) {
    // These sizes reach the cases a large image does not: directions without any pixel inside, a 1
    // x 1 image with no line at all, and windows cut off on every side.
    for (int h : {1, 2, 5}) {
      std::vector<int16_t> img = EdgesAndNoise(w, h);
      std::vector<int> expected = ReferenceEnhance(img, w, h, p, *t);
      ASSERT_TRUE(EnhancePixels(img.data(), w, h, &p, t.get()));
      for (int i = 0; i < w * h; i++) EXPECT_EQ(img[i], expected[i]) << w << "x" << h;
    }
  }
  // Out-of-range words neither overflow nor leave the 12-bit range.
  std::vector<int16_t> wild(12 * 12);
  // The width is even, so the alternation makes vertical stripes whose columns differ by 65535.
  // Only the output range is checked: ReferenceEnhance sums squares in an int, and a few values
  // near 2^30 would overflow it.
  for (size_t i = 0; i < wild.size(); i++) wild[i] = (int16_t)(i % 2 ? 32767 : -32768);
  ASSERT_TRUE(EnhancePixels(wild.data(), 12, 12, &p, t.get()));
  for (int16_t v : wild) EXPECT_TRUE(v >= 0 && v <= 4095);
  // An empty size or a null buffer is reported by the return value.
  EXPECT_FALSE(EnhancePixels(flat.data(), 0, 16, &p, t.get()));
  EXPECT_FALSE(EnhancePixels(nullptr, 16, 16, &p, t.get()));
}

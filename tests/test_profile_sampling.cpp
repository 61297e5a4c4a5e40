// The profile screen's numbers: a thick rotated band over a known ramp, the
// derivatives, the pointer mapping of length and thickness drags at every quarter
// turn, and the statistics file's text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "measure/profile_sampling.h"

namespace {

const double kPi = std::acos(-1.0);

struct Ramp {
  std::vector<int16_t> pixels;
  ProfileImage image;
};

// A 64 x 64 image whose pixel is 10 x column + 1000 (or 10 x row when rows is set),
// shown whole in a 128-pixel quadrant at 1 pixel per mm.
Ramp MakeRamp(bool alongRows) {
  Ramp r;
  r.pixels.resize(64 * 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) r.pixels[y * 64 + x] = (int16_t)(1000 + 10 * (alongRows ? y : x));
  r.image = {nullptr, 64, 64, 0, 0, 64, 64, 1.0, 128};
  r.image.pixels = r.pixels.data();
  return r;
}

// A band centred on image point (32, 32): its ends in quadrant pixels (2 per image pixel).
ProfileBand BandAt(double angle, double lengthCm, double thicknessMm) {
  ProfileBand band = {thicknessMm, lengthCm, 0, 0, 0, 0, angle};
  double half = lengthCm * 10 * 2 / 2;  // screen pixels
  band.x1 = (int32_t)std::lround(64 - half * std::cos(angle));
  band.y1 = (int32_t)std::lround(64 - half * std::sin(angle));
  band.x2 = (int32_t)std::lround(64 + half * std::cos(angle));
  band.y2 = (int32_t)std::lround(64 + half * std::sin(angle));
  return band;
}

struct SampleCase {
  double angleDeg;
  double thicknessMm;
  double slopePerSample;  // of the column ramp
};

TEST(ProfileSampling, RotatedThickBandOverARamp) {
  // Along 0 degrees the column ramp rises 10 per sample; along 90 degrees it is
  // flat (the samples cross the columns); along 45 degrees it rises 10 cos 45.
  const SampleCase cases[] = {{0, 1, 10}, {0, 5, 10}, {90, 1, 0}, {90, 5, 0}, {45, 1, 10 * std::cos(kPi / 4)},
                              {45, 5, 10 * std::cos(kPi / 4)}};
  Ramp ramp = MakeRamp(false);
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.angleDeg);
    SCOPED_TRACE(c.thicknessMm);
    int32_t room = ProfileRoom(64);
    std::vector<double> v(room, -1), d1(room, -1), d2(room, -1);
    ProfileBand band = BandAt(c.angleDeg * kPi / 180, 2.1, c.thicknessMm);
    int32_t n = SampleProfileBand(ramp.image, band, v.data(), d1.data(), d2.data(), room);
    ASSERT_EQ(21, n);
    // Row i lies at ta = i - 10 from the centre (32, 32) along the line.
    double a = c.angleDeg * kPi / 180;
    for (int i = 0; i < n; i++) {
      double x = 32 + (i - 10) * std::cos(a);
      double expected = 1000 + 10 * x;
      EXPECT_NEAR(expected, v[i], c.angleDeg == 45 ? 4.0 : 1e-9) << i;
    }
    // A straight ramp: its slope at every sample, ends included, and no curvature
    // (off the pixel grid the interpolation bends it a little).
    double tolerance = c.angleDeg == 45 ? 2.0 : 1e-9;
    for (int i = 0; i < n; i++) {
      EXPECT_NEAR(c.slopePerSample, d1[i], tolerance) << i;
      EXPECT_NEAR(0, d2[i], tolerance) << i;
    }
    EXPECT_NEAR(c.slopePerSample, (v[n - 1] - v[0]) / (n - 1), 0.2);
  }
}

TEST(ProfileSampling, HandComputedPointsAndTheMatrixBorder) {
  Ramp ramp = MakeRamp(false);
  // On a pixel: the pixel itself.
  EXPECT_EQ(1000 + 10 * 7, SampleProfilePoint(ramp.image, 7, 3));
  // Half way between columns 7 and 8 (fx = 0.5, fy = 0): neighbours at columns 7, 8, 9
  // and rows 3, 4, 2 with weights 1 / (|dx| + |dy|).
  {
    double cols[3] = {7, 8, 9}, sum = 0, w = 0;
    for (double c : cols)
      for (int r = 2; r <= 4; r++) {
        double d = std::fabs(7.5 - c) + std::fabs(3 - r);
        sum += (1000 + 10 * c) / d;
        w += 1 / d;
      }
    EXPECT_EQ((int)(sum / w + 0.5), SampleProfilePoint(ramp.image, 7.5, 3));
  }
  // At the last column only the neighbours inside the matrix take part.
  {
    double cols[2] = {63, 62}, sum = 0, w = 0;
    for (double c : cols)
      for (int r = 2; r <= 4; r++) {
        double d = std::fabs(63.25 - c) + std::fabs(3 - r);
        sum += (1000 + 10 * c) / d;
        w += 1 / d;
      }
    EXPECT_EQ((int)(sum / w + 0.5), SampleProfilePoint(ramp.image, 63.25, 3));
  }
  // Outside the visible rectangle: 0.
  ProfileImage part = ramp.image;
  part.vx = 10;
  part.vw = 20;
  EXPECT_EQ(0, SampleProfilePoint(part, 9.5, 3));
  EXPECT_EQ(0, SampleProfilePoint(part, 30, 3));
}

TEST(ProfileSampling, BandsOutsideTheViewAndDegenerateSizes) {
  Ramp ramp = MakeRamp(true);
  int32_t room = ProfileRoom(64);
  std::vector<double> v(room, -1), d1(room, -1), d2(room, -1);
  // A thickness of 0 still samples one row across; it never divides by zero.
  ProfileBand band = BandAt(0, 1.1, 0);
  ASSERT_EQ(11, SampleProfileBand(ramp.image, band, v.data(), d1.data(), d2.data(), room));
  EXPECT_DOUBLE_EQ(1000 + 320, v[0]);
  // A length of 0: no samples; the arrays keep what they held.
  v.assign(room, -1);
  band = BandAt(0, 0, 3);
  EXPECT_EQ(0, SampleProfileBand(ramp.image, band, v.data(), d1.data(), d2.data(), room));
  EXPECT_EQ(-1, v[0]);
  // Three samples: values, and flat derivatives written all the same.
  d1.assign(room, -1);
  d2.assign(room, -1);
  band = BandAt(kPi / 2, 0.3, 1);
  ASSERT_EQ(3, SampleProfileBand(ramp.image, band, v.data(), d1.data(), d2.data(), room));
  for (int i = 0; i < 3; i++) {
    EXPECT_DOUBLE_EQ(1000 + 10 * (31 + i), v[i]);
    EXPECT_EQ(0, d1[i]);
    EXPECT_EQ(0, d2[i]);
  }
  // Half of a thick band off the visible part: those samples count as 0 in the mean.
  ProfileImage part = ramp.image;
  part.vh = 32;
  ProfileBand off = {4, 0.5, 60, 64, 68, 64, 0};  // centre at image (32, 32), the bottom edge of the view
  ASSERT_EQ(5, SampleProfileBand(part, off, v.data(), d1.data(), d2.data(), room));
  // Across rows 30.5 .. 33.5: the two below 32 are outside.
  double inside = (1000 + 10 * 30.5) + (1000 + 10 * 31.5);
  EXPECT_NEAR(inside / 4, v[2], 3);
}

TEST(ProfileSampling, PointerMappingRoundTripsAtEveryQuarterTurn) {
  const int32_t W = 1000, H = 700;
  struct Case {
    double angle;
    double value;
  };
  // Values whose pointer positions fall on, just short of and just past exact
  // multiples of the area's side.
  const double values[] = {0.03, 1.5, 9.99, 10.0, 9.98, 19.98, 6.99, 13.98, 25.0};
  for (int turn = 0; turn < 4; turn++) {
    double a = turn * kPi / 2;
    for (double value : values) {
      SCOPED_TRACE(turn);
      SCOPED_TRACE(value);
      ProfileWrapCounts wraps = {99, 99};
      int32_t x = -1, y = -1;
      ProfileValueToPointer(value, a, W, H, &wraps, &x, &y);
      EXPECT_GE(x, 0);
      EXPECT_LT(x, W - 1);
      EXPECT_GE(y, 0);
      EXPECT_LT(y, H - 1);
      double u, v;
      ProfileUnwrapPointer(wraps, x, y, W, H, &u, &v);
      EXPECT_NEAR(value, ProfileLengthFromPointer(u, v, a), 0.006);
      // The thickness runs a quarter turn on.
      ProfileValueToPointer(value, a + kPi / 2, W, H, &wraps, &x, &y);
      ProfileUnwrapPointer(wraps, x, y, W, H, &u, &v);
      EXPECT_NEAR(value, ProfileThicknessFromPointer(u, v, a), 0.006);
    }
  }
  // An exact negative multiple keeps its count: -999 px is one wrap down at x 0.
  ProfileWrapCounts wraps;
  int32_t x, y;
  ProfileValueToPointer(9.99, 0, W, H, &wraps, &x, &y);
  EXPECT_EQ(-1, wraps.x);
  EXPECT_EQ(0, x);
  ProfileValueToPointer(9.98, 0, W, H, &wraps, &x, &y);
  EXPECT_EQ(-1, wraps.x);
  EXPECT_EQ(1, x);
}

TEST(ProfileSampling, StatisticsText) {
  const double values[] = {1.25, 2, 4095};
  char text[512];
  size_t n = FormatProfileStats(text, sizeof(text), "Dec 27 05:00:00 2026", "PAT-1", 12, 3, 0, values, 3);
  EXPECT_EQ(std::string("Measured Dec 27 05:00:00 2026:  PatientID=PAT-1, Study=12, Scan=3\r\n\r\n"
                        "Cursor Number 0\r\n1.2\r\n2.0\r\n4095.0\r\n"),
            std::string(text));
  EXPECT_EQ(strlen(text), n);
  // A small buffer keeps whole lines only.
  char small[90];
  FormatProfileStats(small, sizeof(small), "Dec 27 05:00:00 2026", "PAT-1", 12, 3, 0, values, 3);
  EXPECT_EQ(std::string("Measured Dec 27 05:00:00 2026:  PatientID=PAT-1, Study=12, Scan=3\r\n\r\n"
                        "Cursor Number 0\r\n"),
            std::string(small));
}

}  // namespace

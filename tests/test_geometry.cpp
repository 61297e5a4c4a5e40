// Rounding, clamps, vectors, lines, handles, percentile windowing and the plane
// routines: the exact signs, ties and tolerances the painters, the study writer and
// the scouting screen share.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "store/geometry.h"
#include "store/line_geometry.h"
#include "store/numeric.h"
#include "store/percentile_window.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

namespace {

const double kPi = 3.14159265358979323846;

double Rad(double degrees) { return degrees * kPi / 180; }
double Deg(double radians) { return radians * 180 / kPi; }

TEST(Numeric, RoundToIntTable) {
  struct Case {
    double x;
    int expected;
  } cases[] = {
      {2.5, 3},          {-2.5, -3},         {-0.4, 0},         {0.4, 0},
      {0.5, 1},          {-0.5, -1},         {1.49, 1},         {-1.51, -2},
      {0.0, 0},          {-0.0, 0},          {2147483646.6, INT_MAX},
      {1e12, INT_MAX},   {-1e12, INT_MIN},   {-2147483647.6, INT_MIN},
      {INFINITY, INT_MAX}, {-INFINITY, INT_MIN}, {NAN, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(k.expected, RoundToInt(k.x)) << k.x;
}

TEST(Numeric, Clamps) {
  EXPECT_EQ(255, ClampInt(0, 300, 255));
  EXPECT_EQ(0, ClampInt(0, -1, 255));
  EXPECT_EQ(7, ClampInt(0, 7, 255));
  EXPECT_EQ(1.0, ClampDouble(1.0, 0.5, 2.0));
  EXPECT_EQ(2.0, ClampDouble(1.0, 2.5, 2.0));
  EXPECT_EQ(1.5, ClampDouble(1.0, 1.5, 2.0));
  // A value that compares with nothing takes the minimum.
  EXPECT_EQ(1.0, ClampDouble(1.0, NAN, 2.0));
  EXPECT_EQ(1, SignOf(0));
  EXPECT_EQ(1, SignOf(5));
  EXPECT_EQ(-1, SignOf(-5));
}

TEST(Numeric, Vectors) {
  double out[3];
  EXPECT_EQ(out, Vec3Cross(out, 1, 0, 0, 0, 1, 0));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(0, out[1]);
  EXPECT_EQ(1, out[2]);
  Vec3Cross(out, 0, 1, 0, 1, 0, 0);
  EXPECT_EQ(-1, out[2]);
  EXPECT_EQ(32, Dot3(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(5, Vec3Length(3, 4, 0));
  double a[3] = {1, 2, 3}, b[3] = {10, 20, 30};
  Vec3Add(a, a, b); // in place
  EXPECT_EQ(11, a[0]);
  EXPECT_EQ(33, a[2]);
  Vec3Scale(out, 1, 2, 3, 0.5);
  EXPECT_EQ(1.5, out[2]);
  Vec3ScaleByInt(out, 1, 2, 3, -2);
  EXPECT_EQ(-4, out[1]);
  Vec3Negate(out, 1, -2, 0);
  EXPECT_EQ(-1, out[0]);
  EXPECT_EQ(2, out[1]);
  double v[3] = {0, 3, 4};
  Vec3Normalize(v);
  EXPECT_DOUBLE_EQ(0.6, v[1]);
  EXPECT_DOUBLE_EQ(0.8, v[2]);
  double zero[3] = {0, 0, 0};
  Vec3Normalize(zero); // stays zero, no NaN
  EXPECT_EQ(0, zero[0]);
  EXPECT_EQ(0, zero[2]);
  double c[3] = {1.0000001, -1.2, 0.3};
  Vec3ClampUnit(c);
  EXPECT_EQ(1.0, c[0]);
  EXPECT_EQ(-1.0, c[1]);
  EXPECT_EQ(0.3, c[2]);
}

TEST(Lines, LineAngle) {
  double t = 0;
  LineAngle(3, 10, 3, -4, &t);
  EXPECT_EQ(1.5707963267948966, t);
  LineAngle(3, -4, 3, 10, &t);
  EXPECT_EQ(1.5707963267948966, t); // whichever point is above
  LineAngle(0, 0, 10, 10, &t);
  EXPECT_DOUBLE_EQ(kPi / 4, t);
  LineAngle(0, 0, 10, -10, &t);
  EXPECT_DOUBLE_EQ(-kPi / 4, t);
  LineAngle(0, 5, 10, 5, &t);
  EXPECT_EQ(0, t);
}

TEST(Lines, IntersectLinesTable) {
  struct Case {
    int p[8];
    bool crosses;
    int x, y;
  } cases[] = {
      {{5, 0, 5, 10, 0, 0, 10, 10}, true, 5, 5},    // x = 5 and y = x
      {{0, 0, 10, 10, 5, -3, 5, 8}, true, 5, 5},    // the same, the vertical one second
      {{2, 0, 2, 9, 7, 1, 7, 4}, false, 0, 0},      // two vertical lines
      {{0, 0, 10, 10, 0, 5, 10, 15}, false, 0, 0},  // parallel
      {{0, 0, 4, 2, 0, 2, 4, 0}, true, 2, 1},
      {{0, 0, 10, 0, 0, -5, 5, 5}, true, 3, 0},     // x = 2.5 rounds away from zero
      {{0, 0, -10, 0, 0, 5, -5, -5}, true, -3, 0},  // x = -2.5
  };
  for (const Case& k : cases) {
    IntPoint at = {-99, -99};
    EXPECT_EQ(k.crosses, IntersectLines(k.p[0], k.p[1], k.p[2], k.p[3], k.p[4], k.p[5], k.p[6], k.p[7], &at));
    if (k.crosses) {
      EXPECT_EQ(k.x, at.x);
      EXPECT_EQ(k.y, at.y);
    } else {
      EXPECT_EQ(-99, at.x); // untouched
    }
  }
}

TEST(Lines, MidPointDistanceAndPerpendiculars) {
  IntPoint m;
  MidPoint(0, 0, 3, 3, &m);
  EXPECT_EQ(2, m.x); // 1.5
  EXPECT_EQ(2, m.y);
  MidPoint(0, 0, -3, -5, &m);
  EXPECT_EQ(-2, m.x); // -1.5
  EXPECT_EQ(-3, m.y); // -2.5
  double d;
  PointDistance(1, 1, 4, 5, &d);
  EXPECT_EQ(5, d);

  IntPoint a, b, c, e;
  PerpendicularEnds(0, 0, 10, 0, 4, &a, &b, &c, &e);
  EXPECT_EQ(0, a.x);
  EXPECT_EQ(2, a.y);
  EXPECT_EQ(0, b.x);
  EXPECT_EQ(-2, b.y);
  EXPECT_EQ(10, c.x);
  EXPECT_EQ(-2, c.y);
  EXPECT_EQ(10, e.x);
  EXPECT_EQ(2, e.y);
  PerpendicularEnds(0, 0, 0, 10, 4, &a, &b, &c, &e);
  EXPECT_EQ(-2, a.x);
  EXPECT_EQ(0, a.y);
  EXPECT_EQ(2, b.x);
  EXPECT_EQ(2, c.x);
  EXPECT_EQ(10, c.y);
  EXPECT_EQ(-2, e.x);
  EXPECT_EQ(10, e.y);
}

TEST(Handles, PointRegionAndCentring) {
  IntRect r = CreatePointRegion(100, 50);
  EXPECT_EQ(91, r.left);
  EXPECT_EQ(41, r.top);
  EXPECT_EQ(109, r.right);
  EXPECT_EQ(59, r.bottom);
  EXPECT_TRUE(RegionContainsPoint(&r, 91, 41));
  EXPECT_TRUE(RegionContainsPoint(&r, 108, 58));
  EXPECT_FALSE(RegionContainsPoint(&r, 109, 50)); // right edge outside
  EXPECT_FALSE(RegionContainsPoint(nullptr, 100, 50));

  // The box centre is cut((left + right + 1) / 2): for an 18-pixel square it is the
  // point the square was made around.
  EXPECT_EQ(1, CenterRegionAt(&r, 10, 20));
  EXPECT_EQ(1, r.left);
  EXPECT_EQ(11, r.top);
  EXPECT_EQ(19, r.right);
  EXPECT_EQ(29, r.bottom);
  // An odd-sized box: (0 + 21 + 1) / 2 = 11.
  IntRect odd = {0, 0, 21, 21};
  EXPECT_EQ(1, CenterRegionAt(&odd, 11, 11));
  EXPECT_EQ(0, odd.left);
  // Negative coordinates cut toward zero: (-20 + 0 + 1) / 2 = -9.5 gives -9.
  IntRect neg = {-20, -20, 0, 0};
  EXPECT_EQ(1, CenterRegionAt(&neg, -9, -9));
  EXPECT_EQ(-20, neg.left);
  EXPECT_EQ(0, neg.right);

  IntRect empty = {5, 5, 5, 9};
  EXPECT_EQ(0, CenterRegionAt(&empty, 0, 0));
  EXPECT_EQ(5, empty.left);
  EXPECT_EQ(0, CenterRegionAt(nullptr, 0, 0));
}

// An active study of two 10 x 10 images: the first holds 0..99 once each, the
// second 100 pixels of value 7 (its image chunk claims a larger matrix than the
// study's buffers hold).
class PercentileWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&study_, 0, sizeof(study_));
    memset(images_, 0, sizeof(images_));
    memset(chunks_, 0, sizeof(chunks_));
    study_.images = images_;
    study_.imageCount = 2;
    study_.columns = 10;
    study_.rows = 10;
    study_.pixelsPerImage = 100;
    pixels_[0].resize(100);
    pixels_[1].resize(100);
    for (int i = 0; i < 100; i++) {
      pixels_[0][i] = (int16_t)(i | 0x3000); // bits above 12 are not counted
      pixels_[1][i] = 7;
    }
    chunks_[0].columns = 10;
    chunks_[0].rows = 10;
    chunks_[1].columns = 1000;
    chunks_[1].rows = 1000;
    for (int k = 0; k < 2; k++) {
      images_[k].pixels = pixels_[k].data();
      images_[k].imageChunk = &chunks_[k];
      images_[k].imageIndex = k;
      images_[k].study = &study_;
    }
    saved_ = gActiveStudy;
    gActiveStudy = &study_;
    FreeWindowHistograms();
  }
  void TearDown() override {
    FreeWindowHistograms();
    gActiveStudy = saved_;
  }
  StudyRecord study_;
  ImageRecord images_[2];
  ImageChunk chunks_[2];
  std::vector<int16_t> pixels_[2];
  StudyRecord* saved_ = nullptr;
};

TEST_F(PercentileWindow, SpanAndPositionTable) {
  struct Case {
    int x, y;
    int level, width;
  } cases[] = {
      {50, 100, 49, 99}, // the whole range: 0 .. 99
      {50, 0, 50, 0},    // top: one pixel row of span, 50 .. 50
      {50, -20, 50, 0},  // above the top likewise
      {100, 50, 87, 24}, // right edge: upper fraction capped at 1, 75 .. 99
      {0, 50, 24, 49},   // left edge: lower fraction raised to 0, 0 .. 49
      {200, 1, 49, 100}, // beyond the right edge: no low value (-1) .. 99
  };
  for (const Case& k : cases) {
    images_[0].windowLevel = images_[0].windowWidth = -5;
    EXPECT_EQ(1, SetPercentileWindow(&images_[0], k.x, k.y, 100, 100));
    EXPECT_EQ(k.level, images_[0].windowLevel) << k.x << "," << k.y;
    EXPECT_EQ(k.width, images_[0].windowWidth) << k.x << "," << k.y;
  }
}

TEST_F(PercentileWindow, EachImageItsOwnHistogramBuiltOnce) {
  // The second image's chunk claims 1000 x 1000 pixels; only its 100 are counted.
  EXPECT_EQ(1, SetPercentileWindow(&images_[1], 50, 100, 100, 100));
  EXPECT_EQ(7, images_[1].windowLevel);
  EXPECT_EQ(0, images_[1].windowWidth);
  ASSERT_NE(nullptr, gWindowHistograms);
  EXPECT_EQ(100, gWindowHistograms[4096 + 7]);
  // The histograms stand until the drag ends.
  for (int i = 0; i < 100; i++) pixels_[0][i] = 4000;
  EXPECT_EQ(1, SetPercentileWindow(&images_[0], 50, 100, 100, 100));
  EXPECT_EQ(49, images_[0].windowLevel);
  FreeWindowHistograms();
  EXPECT_EQ(nullptr, gWindowHistograms);
  EXPECT_EQ(1, SetPercentileWindow(&images_[0], 50, 100, 100, 100));
  EXPECT_EQ(4000, images_[0].windowLevel);
  EXPECT_EQ(0, images_[0].windowWidth);
}

TEST_F(PercentileWindow, RefusesWhatItCannotWindow) {
  ImageRecord stray = images_[0];
  stray.imageIndex = 2; // beyond the study
  EXPECT_EQ(0, SetPercentileWindow(&stray, 50, 50, 100, 100));
  StudyRecord other;
  memset(&other, 0, sizeof(other));
  stray = images_[0];
  stray.study = &other;
  EXPECT_EQ(0, SetPercentileWindow(&stray, 50, 50, 100, 100));
  EXPECT_EQ(0, SetPercentileWindow(&images_[0], 50, 50, 0, 100));
  EXPECT_EQ(0, SetPercentileWindow(nullptr, 50, 50, 100, 100));
  gActiveStudy = nullptr;
  EXPECT_EQ(0, SetPercentileWindow(&images_[0], 50, 50, 100, 100));
}

void ExpectVector(const double* expected, const double* v, const char* what) {
  for (int k = 0; k < 3; k++) EXPECT_NEAR(expected[k], v[k], 1e-12) << what << "[" << k << "]";
}

TEST(PlaneGeometry, AllZeroIsAxial) {
  double p[3], q[3], r[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(p, q, r, 0, 0, 0, &cls, &cI, &cL, &cA);
  const double ep[3] = {1, 0, 0}, eq[3] = {0, 1, 0}, er[3] = {0, 0, 1};
  ExpectVector(ep, p, "P");
  ExpectVector(eq, q, "Q");
  ExpectVector(er, r, "R");
  EXPECT_EQ(PlaneAxial, cls);
  EXPECT_EQ(1, cI);
  EXPECT_EQ(2, cL);
  EXPECT_EQ(3, cA);
  ClassifyPlaneByAxes(p, q, r, &cls, &cI, &cL, &cA);
  EXPECT_EQ(PlaneAxial, cls);
  EXPECT_EQ(1, cI);
  EXPECT_EQ(2, cL);
  EXPECT_EQ(3, cA);
  EXPECT_EQ(3, FlipCodeFromAxisCodes(cls, cI, cL, cA));
  int one = -1, two = -1;
  EXPECT_EQ(1, CheckImageOriCode(1, 0, 0, 0, "PAT1", &one, &two));
  EXPECT_EQ(3, one);
  EXPECT_EQ(3, two);
  char label[16];
  FormatPlaneLabel(0, 0, 0, label, sizeof(label));
  EXPECT_STREQ("AXI A/P", label);
}

TEST(PlaneGeometry, NinetyIsSagittal) {
  double p[3], q[3], r[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(p, q, r, 90, 0, 0, &cls, &cI, &cL, &cA);
  const double ep[3] = {0, 1, 0}, eq[3] = {-1, 0, 0}, er[3] = {0, 0, 1};
  ExpectVector(ep, p, "P");
  ExpectVector(eq, q, "Q");
  ExpectVector(er, r, "R");
  EXPECT_EQ(PlaneSagittal, cls);
  EXPECT_EQ(-2, cI);
  EXPECT_EQ(1, cL);
  EXPECT_EQ(3, cA);
  char label[16];
  FormatPlaneLabel(90, 0, 0, label, sizeof(label));
  EXPECT_STREQ("SAG A/P", label);
}

TEST(PlaneGeometry, ClassTiesAndDominance) {
  // |P0| = |P2|: not axial by more than 1e-12, so coronal.
  const double h = sqrt(0.5);
  double p[3] = {h, 0, h}, q[3] = {0, 1, 0}, r[3] = {-h, 0, h};
  int cls, cI, cL, cA;
  ClassifyPlaneOrientation(p, q, r, &cls, &cI, &cL, &cA);
  EXPECT_EQ(PlaneCoronal, cls);
  EXPECT_EQ(1, cA);
  EXPECT_EQ(2, cL);
  EXPECT_EQ(-3, cI); // R's component on I is negative
  // A lead of 1e-13 does not count.
  double p2[3] = {0.6 + 1e-13, 0, 0.6};
  ClassifyPlaneOrientation(p2, q, r, &cls, &cI, &cL, &cA);
  EXPECT_EQ(PlaneCoronal, cls);
  double p3[3] = {0.6 + 1e-9, 0, 0.6};
  ClassifyPlaneOrientation(p3, q, r, &cls, &cI, &cL, &cA);
  EXPECT_EQ(PlaneAxial, cls);
}

TEST(PlaneGeometry, FlipCodeTable) {
  struct Case {
    int cls, cI, cL, cA, flip;
  } cases[] = {
      {2, 1, 2, 3, 4 | 2 | 1},   {2, -1, 2, -3, 4},   {2, 2, 1, 3, 4 | 2 | 1}, // sagittal, A = R
      {2, -2, 1, -2, 2 | 1},     {2, 2, 1, 2, 0},                              // sagittal otherwise
      {1, 1, 3, 2, 4 | 1},       {1, -1, -3, 2, 4 | 2},                        // coronal, L = R
      {1, -3, 2, 1, 2 | 1},      {1, 3, -2, 1, 0},     {1, -3, -2, 1, 2},      // coronal otherwise
      {1, 3, 2, -1, 1},
      {0, 1, 3, 2, 4},           {0, 1, -3, -2, 4 | 2 | 1},                    // axial, L = R
      {0, 1, 2, 3, 2 | 1},       {0, 1, -2, -3, 0},                            // axial otherwise
      {7, 1, 2, 3, 2 | 1},                                                     // any other class: axial
  };
  for (const Case& k : cases)
    EXPECT_EQ(k.flip, FlipCodeFromAxisCodes(k.cls, k.cI, k.cL, k.cA))
        << k.cls << " " << k.cI << " " << k.cL << " " << k.cA;
}

TEST(PlaneGeometry, CheckImageOriCodeSkipsAndAgreesOnAxisPlanes) {
  int one = -7, two = -7;
  EXPECT_EQ(1, CheckImageOriCode(0, 10, 20, 30, "PAT", &one, &two));
  EXPECT_EQ(-7, one); // nothing computed
  EXPECT_EQ(1, CheckImageOriCode(1, 10, 20, 30, "ID0042", &one, &two));
  EXPECT_EQ(1, CheckImageOriCode(1, 10, 20, 30, "id", &one, &two));
  EXPECT_EQ(-7, one);
  EXPECT_EQ(-7, two);
  // Only "ID" and "id": "Id" is checked.
  EXPECT_EQ(1, CheckImageOriCode(1, 0, 0, 0, "Id", &one, &two));
  EXPECT_EQ(3, one);
  // Every plane of axis angles derives the same flip code both ways.
  for (int a = 0; a < 360; a += 90)
    for (int b = 0; b < 360; b += 90)
      for (int c = 0; c < 360; c += 90) {
        one = two = -7;
        EXPECT_EQ(1, CheckImageOriCode(1, a, b, c, nullptr, &one, &two)) << a << " " << b << " " << c;
        EXPECT_EQ(one, two);
      }
}

TEST(PlaneGeometry, CheckImageOriCodeCatchesDisagreement) {
  // Oblique planes on which the derivations part. At 0, 50, 50 the plane is
  // coronal; the first derivation gives axis I to Q (by elimination), the second to
  // P, whose component there is the largest.
  struct Case {
    double a, b, c;
    int one, two;
  } cases[] = {{0, 50, 50, 4, 5}, {0, 130, 35, 1, 3}, {0, 50, 140, 2, 0}};
  for (const Case& k : cases) {
    int one = -7, two = -7;
    EXPECT_EQ(0, CheckImageOriCode(1, k.a, k.b, k.c, "PAT", &one, &two));
    EXPECT_EQ(k.one, one);
    EXPECT_EQ(k.two, two);
  }
}

TEST(PlaneGeometry, FlipPlaneVectorsBits) {
  const double row[3] = {1, 2, 3}, col[3] = {4, 5, 6};
  struct Case {
    int flip;
    double row[3], col[3];
  } cases[] = {
      {0, {1, 2, 3}, {4, 5, 6}},     {1, {-1, -2, -3}, {4, 5, 6}},
      {2, {1, 2, 3}, {-4, -5, -6}},  {3, {-1, -2, -3}, {-4, -5, -6}},
      {4, {4, 5, 6}, {1, 2, 3}},     {5, {4, 5, 6}, {-1, -2, -3}}, // negate the row, then swap
      {6, {-4, -5, -6}, {1, 2, 3}},  {7, {-4, -5, -6}, {-1, -2, -3}},
  };
  for (const Case& k : cases) {
    double u[3], v[3];
    FlipPlaneVectors(row, col, k.flip, u, v);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(k.row[i], u[i]) << "flip " << k.flip;
      EXPECT_EQ(k.col[i], v[i]) << "flip " << k.flip;
    }
  }
  // In place.
  double u[3] = {1, 2, 3}, v[3] = {4, 5, 6};
  FlipPlaneVectors(u, v, 5, u, v);
  EXPECT_EQ(4, u[0]);
  EXPECT_EQ(-1, v[0]);
}

// The plane of angles (radians) as its three vectors.
void PlaneOf(double a, double b, double c, double* p, double* q, double* r) {
  RotationMatrixFromAngles(p, q, r, Deg(a), Deg(b), Deg(c));
}

// Same plane: each vector the same or turned over.
void ExpectSamePlane(const double* angles, const double* expected) {
  double p[3], q[3], r[3], ep[3], eq[3], er[3];
  PlaneOf(angles[0], angles[1], angles[2], p, q, r);
  PlaneOf(expected[0], expected[1], expected[2], ep, eq, er);
  EXPECT_NEAR(1, fabs(Dot3(p[0], p[1], p[2], ep[0], ep[1], ep[2])), 1e-9);
  EXPECT_NEAR(1, fabs(Dot3(q[0], q[1], q[2], eq[0], eq[1], eq[2])), 1e-9);
  EXPECT_NEAR(1, fabs(Dot3(r[0], r[1], r[2], er[0], er[1], er[2])), 1e-9);
}

TEST(PlaneGeometry, NormalizePlaneAnglesCases) {
  struct Case {
    double in[3], out[3];
  } cases[] = {
      {{-10, 20, 0}, {170, 160, 0}},
      {{180, 0, 0}, {0, 0, 0}},       // 0,180,0 then 0,0,180 then 0,0,0
      {{0, 270, 0}, {0, 270, 0}},     // above 180 is not bad
      {{10, 20, 30}, {10, 20, 30}},
      {{-0.4, 0, 0}, {-0.4, 0, 0}},   // rounds to 0
      {{0, 0, 180}, {0, 0, 0}},
      {{0, -30, 0}, {0, 150, 0}},     // B: B + pi, C = pi - C, then C at 180 goes to 0
      // A and B bad together: A + pi, B = -B, C = pi - C, then C at 180 goes to 0.
      {{-10, -90, 0}, {170, 90, 0}},
  };
  for (const Case& k : cases) {
    double a = Rad(k.in[0]), b = Rad(k.in[1]), c = Rad(k.in[2]);
    NormalizePlaneAngles(&a, &b, &c);
    EXPECT_NEAR(k.out[0], Deg(a), 1e-9) << k.in[0] << " " << k.in[1] << " " << k.in[2];
    EXPECT_NEAR(k.out[1], Deg(b), 1e-9) << k.in[0] << " " << k.in[1] << " " << k.in[2];
    EXPECT_NEAR(k.out[2], Deg(c), 1e-9) << k.in[0] << " " << k.in[1] << " " << k.in[2];
    double got[3] = {a, b, c}, was[3] = {Rad(k.in[0]), Rad(k.in[1]), Rad(k.in[2])};
    ExpectSamePlane(got, was);
  }
  // Turning A over alone (A + pi, B = pi - B) would give 170, 270, 0 for
  // -10, -90, 0: the same plane as the result above.
  double got[3] = {Rad(170), Rad(90), 0}, named[3] = {Rad(170), Rad(270), 0};
  ExpectSamePlane(got, named);
}

TEST(PlaneGeometry, NormalizePlaneAnglesSweepKeepsThePlane) {
  for (int a = -400; a <= 400; a += 25)
    for (int b = -400; b <= 400; b += 25)
      for (int c = -400; c <= 400; c += 25) {
        double x = Rad(a), y = Rad(b), z = Rad(c);
        NormalizePlaneAngles(&x, &y, &z);
        double angles[3] = {x, y, z};
        for (int k = 0; k < 3; k++) {
          int d = RoundToInt(Deg(angles[k]));
          ASSERT_TRUE(d >= 0 && d != 180) << a << " " << b << " " << c;
        }
        double was[3] = {Rad(a), Rad(b), Rad(c)};
        ExpectSamePlane(angles, was);
      }
  // Far outside: the passes are limited, the call returns.
  double x = -1e12, y = NAN, z = 1e300;
  NormalizePlaneAngles(&x, &y, &z);
}

TEST(PlaneGeometry, AnglesFromPlaneVectorsInvertsTheRotation) {
  struct Case {
    double a, b, c;
  } cases[] = {{30, 20, 10}, {-60, 45, 80}, {120, -30, 170}, {0, 0, 0}, {10, 89, 5}};
  for (const Case& k : cases) {
    double p[3], q[3], r[3];
    RotationMatrixFromAngles(p, q, r, k.a, k.b, k.c);
    double a, b, c;
    AnglesFromPlaneVectors(p, q, r, &a, &b, &c);
    EXPECT_NEAR(k.a, Deg(a), 1e-7);
    EXPECT_NEAR(k.b, Deg(b), 1e-7);
    EXPECT_NEAR(k.c, Deg(c), 1e-7);
  }
  // Normal along A: the in-plane turn goes into A, C is 0.
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, 30, 90, 0);
  double a, b, c;
  AnglesFromPlaneVectors(p, q, r, &a, &b, &c);
  EXPECT_NEAR(30, Deg(a), 1e-7);
  EXPECT_NEAR(90, Deg(b), 1e-7);
  EXPECT_EQ(0, c);
  // Components a hair beyond 1 are clamped, not fed to asin.
  double p2[3] = {0, 0, -1.0000000001}, q2[3] = {0, 1, 0}, r2[3] = {1, 0, 0};
  AnglesFromPlaneVectors(p2, q2, r2, &a, &b, &c);
  EXPECT_FALSE(std::isnan(a) || std::isnan(b) || std::isnan(c));
  EXPECT_EQ(-1.0000000001, p2[2]); // the caller's vectors stay as they were
}

TEST(PlaneGeometry, NearAxisAngles) {
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, 0, 90, 0); // coronal: P = (0, 0, -1), R = (1, 0, 0)
  double a = -1, b = -1, c = -1;
  EXPECT_EQ(1, GetNearAxisAngles(p, q, r, &a, &b, &c));
  EXPECT_NEAR(90, Deg(a), 1e-9);
  EXPECT_NEAR(90, Deg(b), 1e-9);
  EXPECT_NEAR(90, Deg(c), 1e-9); // -90 turned by a half turn
  double got[3] = {a, b, c}, was[3] = {0, Rad(90), 0};
  ExpectSamePlane(got, was);
  // R closer to L: A = 0.
  RotationMatrixFromAngles(p, q, r, 0, 90, 60);
  EXPECT_EQ(1, GetNearAxisAngles(p, q, r, &a, &b, &c));
  EXPECT_EQ(0, a);
  EXPECT_NEAR(90, Deg(b), 1e-9);
  // Within 0.95 degree of axis A, and just beyond.
  RotationMatrixFromAngles(p, q, r, 0, 89.1, 0);
  EXPECT_EQ(1, GetNearAxisAngles(p, q, r, &a, &b, &c));
  RotationMatrixFromAngles(p, q, r, 0, 89, 0);
  a = -5;
  EXPECT_EQ(0, GetNearAxisAngles(p, q, r, &a, &b, &c));
  EXPECT_EQ(-5, a);
}

TEST(PlaneGeometry, TransformByAxisCodes) {
  const double v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0}, v3[3] = {0, 0, 1};
  const double point[3] = {1, 2, 3}; // Superior, Anterior, Left
  double out[3];
  TransformByAxisCodes(out, v1, v2, v3, point, 1, 2, 3);
  EXPECT_EQ(-1, out[0]);
  EXPECT_EQ(3, out[1]);
  EXPECT_EQ(2, out[2]);
  TransformByAxisCodes(out, v1, v2, v3, point, -3, 1, -2);
  EXPECT_EQ(3, out[0]);  // V1 named by the L code: +Left
  EXPECT_EQ(-2, out[1]); // V2 the remaining: -Anterior
  EXPECT_EQ(1, out[2]);  // V3 named by the I code -3: +Superior
}

TEST(PlaneGeometry, DisplayVectorsTable) {
  struct Case {
    double a, b, c;
    double h[3], v[3];
  } cases[] = {
      {0, 0, 0, {1, 0, 0}, {0, 1, 0}},    // axial: row to the left, column to posterior
      {0, 90, 0, {1, 0, 0}, {0, 0, -1}},  // coronal
      {90, 0, 0, {0, 1, 0}, {0, 0, -1}},  // sagittal
  };
  for (const Case& k : cases) {
    double h[3] = {9, 9, 9}, v[3] = {9, 9, 9};
    GetPlaneDisplayVectors(k.a, k.b, k.c, h, v);
    ExpectVector(k.h, h, "horizontal");
    ExpectVector(k.v, v, "vertical");
  }
}

}  // namespace

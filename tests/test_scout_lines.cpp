// Scout lines: where a slice's plane cuts a scout, by the exact search on scouts of
// axis planes and by projection on oblique ones; and the angles of prescribed planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "store/geometry.h"
#include "store/scout_lines.h"
#include "store/si_chunks.h"

namespace {

const double kPi = 3.14159265358979323846;

double Deg(double radians) { return radians * 180 / kPi; }

// A chunk of the given angles, field of view (cm) and centre (Left, Anterior,
// Superior in mm); 256 rows at 1 pixel per mm.
ImageChunk Chunk(int a, int b, int c, float fov, float left, float anterior, float superior) {
  ImageChunk k;
  memset(&k, 0, sizeof(k));
  k.planeAngle1 = (int16_t)a;
  k.planeAngle2 = (int16_t)b;
  k.planeAngle3 = (int16_t)c;
  k.fovCm = fov;
  k.sliceCentre1 = left;
  k.sliceCentre2 = anterior;
  k.sliceCentre3 = superior;
  k.pixelsPerMm = 1.0f;
  k.rows = 256;
  k.columns = 256;
  return k;
}

TEST(ScoutLines, ParallelPlanesGiveNoLine) {
  ImageChunk scout = Chunk(0, 0, 0, 25.6f, 0, 0, 0);
  ImageChunk slice = Chunk(0, 0, 90, 20, 0, 0, 0); // the third angle is not compared
  EXPECT_TRUE(SamePlaneAngles(&scout, &slice));
  IntPoint e1 = {7, 7}, e2 = {7, 7};
  EXPECT_EQ(0, ComputeScoutLine(&scout, &slice, 256, &e1, &e2));
  ImageChunk tilted = Chunk(20, 30, 0, 25.6f, 0, 0, 0);
  ImageChunk same = Chunk(20, 30, 45, 20, 5, 5, 5);
  EXPECT_EQ(0, ComputeScoutLine(&tilted, &same, 256, &e1, &e2));
}

TEST(ScoutLines, OrthogonalPlaneTest) {
  struct Case {
    int a, b, c;
    bool orthogonal;
  } cases[] = {{0, 0, 0, true},    {0, 90, -180, true}, {270, 0, 90, true},
               {-90, 0, 0, true},  {0, 20, 0, false},   {0, 0, 45, false}};
  for (const Case& k : cases) {
    ImageChunk c = Chunk(k.a, k.b, k.c, 25, 0, 0, 0);
    EXPECT_EQ(k.orthogonal, IsOrthogonalPlane(&c)) << k.a << " " << k.b << " " << k.c;
  }
}

// Scouts of axis planes, 32 cm on a 320-pixel display (1 pixel per mm, centre at
// 160), slices of 20 cm: lines 200 pixels long, their ends exactly on the edges of
// the slice's field of view.
TEST(ScoutLines, OrthogonalScoutTable) {
  struct Case {
    const char* what;
    ImageChunk scout, slice;
    int result;
    IntPoint e1, e2;
  } cases[] = {
      {"sagittal slice on axial scout, through the centre", Chunk(0, 0, 0, 32, 0, 0, 0),
       Chunk(90, 0, 0, 20, 0, 0, 0), 1, {160, 60}, {160, 260}},
      {"sagittal slice 30 mm left", Chunk(0, 0, 0, 32, 0, 0, 0), Chunk(90, 0, 0, 20, 30, 0, 0), 1, {190, 60},
       {190, 260}},
      {"coronal slice 20 mm anterior: horizontal, end 1 on the right", Chunk(0, 0, 0, 32, 0, 0, 0),
       Chunk(0, 90, 0, 20, 0, 20, 0), 1, {260, 140}, {60, 140}},
      {"coronal slice far above the axial scout", Chunk(0, 0, 0, 32, 0, 0, 0), Chunk(0, 90, 0, 20, 0, 0, 500), 0,
       {0, 0}, {0, 0}},
      {"axial slice 10 mm up on sagittal scout", Chunk(90, 0, 0, 32, 0, 0, 0), Chunk(0, 0, 0, 20, 0, 0, 10), 1,
       {260, 150}, {60, 150}},
      {"sagittal slice 40 mm right on coronal scout", Chunk(0, 90, 0, 32, 0, 0, 0),
       Chunk(90, 0, 0, 20, -40, 0, 0), 1, {120, 60}, {120, 260}},
      {"scout centre off the origin", Chunk(0, 0, 0, 32, 10, 0, 0), Chunk(90, 0, 0, 20, 0, 0, 0), 1, {150, 60},
       {150, 260}},
  };
  for (const Case& k : cases) {
    IntPoint e1 = {-7, -7}, e2 = {-7, -7};
    EXPECT_EQ(k.result, ComputeScoutLine(&k.scout, &k.slice, 320, &e1, &e2)) << k.what;
    EXPECT_EQ(k.e1.x, e1.x) << k.what;
    EXPECT_EQ(k.e1.y, e1.y) << k.what;
    EXPECT_EQ(k.e2.x, e2.x) << k.what;
    EXPECT_EQ(k.e2.y, e2.y) << k.what;
    EXPECT_GE(e1.x, e2.x) << k.what;
  }
}

TEST(ScoutLines, OrthogonalScoutDisplaySizeScales) {
  ImageChunk scout = Chunk(0, 0, 0, 32, 0, 0, 0);
  ImageChunk slice = Chunk(90, 0, 0, 20, 0, 0, 0);
  IntPoint e1, e2;
  ASSERT_EQ(1, ComputeScoutLine(&scout, &slice, 640, &e1, &e2));
  EXPECT_EQ(320, e1.x);
  EXPECT_EQ(120, e1.y);
  EXPECT_EQ(520, e2.y);
}

TEST(ScoutLines, OrthogonalScoutRefusesBadGeometry) {
  const double centre[3] = {0, 0, 0};
  IntPoint e1 = {5, 5}, e2 = {5, 5};
  // No display geometry for an unknown class; a scout field of view of zero or a
  // NaN, or a display of nothing, gives no walk.
  EXPECT_EQ(0, ComputeOrthogonalScoutLine(3, centre, 25.6, 20, 90, 0, 0, centre, 256, &e1, &e2));
  EXPECT_EQ(0, e1.x);
  EXPECT_EQ(0, e2.y);
  EXPECT_EQ(0, ComputeOrthogonalScoutLine(PlaneAxial, centre, 0, 20, 90, 0, 0, centre, 256, &e1, &e2));
  EXPECT_EQ(0, ComputeOrthogonalScoutLine(PlaneAxial, centre, NAN, 20, 90, 0, 0, centre, 256, &e1, &e2));
  EXPECT_EQ(0, ComputeOrthogonalScoutLine(PlaneAxial, centre, 25.6, INFINITY, 90, 0, 0, centre, 256, &e1,
                                          &e2));
  EXPECT_EQ(0, ComputeOrthogonalScoutLine(PlaneAxial, centre, 25.6, 20, 90, 0, 0, centre, 0, &e1, &e2));
  // A tiny scout field of view with a huge slice one: the walk is bounded.
  EXPECT_EQ(1, ComputeOrthogonalScoutLine(PlaneAxial, centre, 1e-30, 1e30, 90, 0, 0, centre, 256, &e1,
                                          &e2));
}

// An oblique scout: the projection of the slice centre and direction, never clipped.
TEST(ScoutLines, ObliqueScoutTable) {
  struct Case {
    const char* what;
    ImageChunk scout, slice;
    int display;
    IntPoint e1, e2;
  } cases[] = {
      // Tilted by 20 degrees: a sagittal slice stays vertical, 200 mm = 400 pixels.
      {"sagittal slice through the centre", Chunk(0, 20, 0, 25.6f, 0, 0, 0), Chunk(90, 0, 0, 20, 0, 0, 0), 512,
       {256, 56}, {256, 456}},
      {"sagittal slice far to the left, past the image", Chunk(0, 20, 0, 25.6f, 0, 0, 0),
       Chunk(90, 0, 0, 20, 500, 0, 0), 512, {1256, 56}, {1256, 456}},
      {"coronal slice on the tilted scout: horizontal", Chunk(0, 20, 0, 25.6f, 0, 0, 0),
       Chunk(0, 90, 0, 20, 0, 0, 0), 256, {228, 128}, {28, 128}},
  };
  for (const Case& k : cases) {
    IntPoint e1 = {-7, -7}, e2 = {-7, -7};
    ASSERT_EQ(1, ComputeScoutLine(&k.scout, &k.slice, k.display, &e1, &e2)) << k.what;
    EXPECT_EQ(k.e1.x, e1.x) << k.what;
    EXPECT_EQ(k.e1.y, e1.y) << k.what;
    EXPECT_EQ(k.e2.x, e2.x) << k.what;
    EXPECT_EQ(k.e2.y, e2.y) << k.what;
  }
  // The line is always the slice's full field of view long.
  for (int b = 0; b < 180; b += 15) {
    ImageChunk slice = Chunk(30, b, 0, 20, 5, -7, 3);
    ImageChunk scout = Chunk(10, 20, 0, 25.6f, 0, 0, 0);
    if (SamePlaneAngles(&scout, &slice)) continue;
    IntPoint e1, e2;
    ASSERT_EQ(1, ComputeScoutLine(&scout, &slice, 256, &e1, &e2));
    EXPECT_NEAR(200, hypot(e1.x - e2.x, e1.y - e2.y), 1.5) << b;
  }
  // A scout with no rows gives no line rather than a division by zero.
  ImageChunk scout = Chunk(0, 20, 0, 25.6f, 0, 0, 0);
  scout.rows = 0;
  ImageChunk slice = Chunk(90, 0, 0, 20, 0, 0, 0);
  IntPoint e1, e2;
  EXPECT_EQ(0, ComputeScoutLine(&scout, &slice, 256, &e1, &e2));
}

TEST(ScoutLines, SliceGeometryOnAxialScout) {
  double p[3], q[3], r[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(p, q, r, 0, 0, 0, &cls, &cI, &cL, &cA);
  const double scoutCentre[3] = {0, 0, 0};
  const double sliceCentre[3] = {12, 34, 56}; // left, anterior, superior
  int32_t angle = 0;
  double h = 0, v = 0;
  ASSERT_TRUE(SliceGeometryFromAngles(q, r, cls, cI, cL, cA, 90, 0, 0, scoutCentre, sliceCentre, &angle, &h, &v));
  EXPECT_EQ(90, angle);   // sagittal: vertical line
  EXPECT_DOUBLE_EQ(12, h); // to the right by the left offset
  EXPECT_DOUBLE_EQ(34, v); // up by the anterior offset
  ASSERT_TRUE(SliceGeometryFromAngles(q, r, cls, cI, cL, cA, 0, 90, 0, scoutCentre, sliceCentre, &angle, &h, &v));
  EXPECT_EQ(0, angle); // coronal: horizontal
  angle = -1;
  EXPECT_FALSE(SliceGeometryFromAngles(q, r, 5, cI, cL, cA, 90, 0, 0, scoutCentre, sliceCentre, &angle, &h, &v));
  EXPECT_EQ(-1, angle);
}

// Prescribed planes from the axial frame with codes 1, 2, 3.
TEST(PrescribedPlanes, ComputePlaneFromPointsTable) {
  const double v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0}, v3[3] = {0, 0, 1};
  struct Case {
    int type;
    double a, b, c;
    int codeB, codeC, codeD;
    double angles[3]; // degrees
  } cases[] = {
      {2, 0, 0, 0, 1, 2, 3, {0, 0, 0}},
      {2, 0, 30, 0, 1, 2, 3, {0, 30, 0}},    // tilted about L
      {1, 90, 0, 0, 1, 2, 3, {90, 0, 0}},    // turned to sagittal
      {0, 0, 0, 0, 1, 2, 3, {90, 0, 0}},     // type 0 starts sagittal
      {2, 0, 90, 0, 1, 2, 3, {90, 90, 90}},  // normal along A: the near-axis angles
      {2, 0, 0, 0, -1, 2, 3, {0, 0, 0}},     // normal turned over: 180, 0, 0 normalised
  };
  for (const Case& k : cases) {
    double a = -1, b = -1, c = -1;
    ASSERT_EQ(1, ComputePlaneFromPoints(v1, v2, v3, k.type, k.a, k.b, k.c, &a, &b, &c, k.codeB, k.codeC, k.codeD));
    EXPECT_NEAR(k.angles[0], Deg(a), 1e-9) << k.type << " " << k.a << " " << k.b << " " << k.c;
    EXPECT_NEAR(k.angles[1], Deg(b), 1e-9) << k.type << " " << k.a << " " << k.b << " " << k.c;
    EXPECT_NEAR(k.angles[2], Deg(c), 1e-9) << k.type << " " << k.a << " " << k.b << " " << k.c;
  }
  double a = -1, b = -1, c = -1;
  EXPECT_EQ(0, ComputePlaneFromPoints(v1, v2, v3, 3, 0, 0, 0, &a, &b, &c, 1, 2, 3));
  EXPECT_EQ(-1, a);
}

}  // namespace

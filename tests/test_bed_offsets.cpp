// The centering cursor's bed geometry and checks: offsets for a fixture geometry
// against hand-computed values, the position check's thresholds and bypass, the
// travel-limit outline and the texts written for the console.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "measure/bed_offsets.h"

namespace {

const double kPi = std::acos(-1.0);

TEST(BedOffsets, LevelBedAndTiltedBedAgainstHandValues) {
  double slab, rail;
  // Level bed, rotation reading -90 (offset 90): head-first supine gives rail -S, slab -A.
  ComputeBedOffsets(12.5, -7, 3, 0, BedRotationOffset(1000, -90), 0, &slab, &rail);
  EXPECT_NEAR(-12.5, rail, 1e-9);
  EXPECT_NEAR(7, slab, 1e-9);
  // Feet-first prone: P = S, Q = A.
  ComputeBedOffsets(12.5, -7, 3, 0, 90, 3, &slab, &rail);
  EXPECT_NEAR(12.5, rail, 1e-9);
  EXPECT_NEAR(-7, slab, 1e-9);
  // Decubitus left uses L for the second axis: HFDL (1, -3) gives Q = L.
  ComputeBedOffsets(12.5, -7, 3, 0, 90, 4, &slab, &rail);
  EXPECT_NEAR(-12.5, rail, 1e-9);
  EXPECT_NEAR(3, slab, 1e-9);

  // Bed at 30 degrees, offset 90, HFS point S 10, A 20: P = -10, Q = -20;
  // th = 30, ph = 90, de = -60 degrees.
  double th = 30 * kPi / 180, ph = kPi / 2, de = th - ph;
  double a1 = -10 / cos(th), v = -20 + a1 * sin(th);
  ComputeBedOffsets(10, 20, 0, 30, 90, 0, &slab, &rail);
  EXPECT_NEAR(a1 - v * cos(ph) / sin(de), rail, 1e-9);
  EXPECT_NEAR(-v * cos(th) / sin(de), slab, 1e-9);
  EXPECT_NEAR(-10 / cos(th), rail, 1e-9);  // cos ph = 0
  EXPECT_NEAR(-(-20 + a1 * sin(th)) * cos(th) / sin(de), slab, 1e-9);

  // Bed at 60 degrees, offset 0: the other branch.
  th = 60 * kPi / 180;
  double b1 = -20 / sin(th), w1 = -10 + b1 * cos(th);
  ComputeBedOffsets(10, 20, 0, 60, 0, 0, &slab, &rail);
  EXPECT_NEAR(-(b1 + w1 * sin(0.0) / sin(th)), rail, 1e-9);
  EXPECT_NEAR(-w1 * sin(th) / sin(th), slab, 1e-9);

  // Bed angle equal to the offset: de is held at 0.01 rad, no division by zero.
  ComputeBedOffsets(10, 20, 0, 0, 0, 0, &slab, &rail);
  EXPECT_TRUE(std::isfinite(slab) && std::isfinite(rail));
}

TEST(BedOffsets, AxisCodes) {
  const int32_t expected[8][2] = {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}, {1, -3}, {1, 3}, {-1, -3}, {-1, 3}};
  for (int o = 0; o < 8; o++) {
    int32_t c1, c2;
    EXPECT_TRUE(BedAxisCodes(o, &c1, &c2));
    EXPECT_EQ(expected[o][0], c1);
    EXPECT_EQ(expected[o][1], c2);
  }
  int32_t c1, c2;
  EXPECT_FALSE(BedAxisCodes(8, &c1, &c2));
  EXPECT_FALSE(BedAxisCodes(-1, &c1, &c2));
}

BedCheckInput Matching() {
  BedCheckInput in = {};
  in.bedCode = 1000;
  in.currentId = "PAT-7";
  in.studyId = "pat-7";  // case does not matter
  in.currentStudy = in.studyNumber = 42;
  in.currentRail = in.scanRail = 100;
  in.currentSlab = in.scanSlab = 50;
  in.currentRotation = 90;
  in.scanRotation = -90;  // offset 90; displayed rotation = 0 - 90 ... = -90 - ... see below
  in.limits = {-100, 100, 200, -200};
  return in;
}

TEST(BedOffsets, PositionCheckThresholds) {
  BedCheckResult r;
  BedCheckInput in = Matching();
  // Displayed rotation = bed code - trunc(offset) - 1000 = -90.
  in.currentRotation = -90;
  CheckBedPosition(in, &r);
  EXPECT_EQ(1, r.allowed);
  EXPECT_EQ(0, r.changed);

  struct Case {
    const char* what;
    void (*change)(BedCheckInput*);
    int allowed;
    const char* line;
  } cases[] = {
      {"rail 5.0 away", [](BedCheckInput* i) { i->currentRail += 5.0; }, 1, nullptr},
      {"rail 5.1 away", [](BedCheckInput* i) { i->currentRail += 5.1; }, 0, "The bed position has changed."},
      {"slab 5.1 away", [](BedCheckInput* i) { i->currentSlab -= 5.1; }, 0, "Current Slab Pos = 44.9"},
      {"rotation 3 away", [](BedCheckInput* i) { i->currentRotation += 3; }, 1, nullptr},
      {"rotation 4 away", [](BedCheckInput* i) { i->currentRotation -= 4; }, 0, "Current Bed Rotation = -94"},
      {"other patient", [](BedCheckInput* i) { i->currentId = "PAT-8"; }, 0,
       "The Patient ID and/or Study # has changed."},
      {"other study", [](BedCheckInput* i) { i->currentStudy = 43; }, 0, "Current Study Number = 43"},
      {"bed 95 degrees", [](BedCheckInput* i) { i->bedCode = 1095; }, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BedCheckInput changed = in;
    c.change(&changed);
    CheckBedPosition(changed, &r);
    EXPECT_EQ(c.allowed, r.allowed);
    if (c.line) {
      EXPECT_EQ(1, r.changed);
      EXPECT_NE(nullptr, strstr(r.message, c.line)) << r.message;
    }
  }
  // The 95-degree bed is refused without any box.
  BedCheckInput tilted = in;
  tilted.bedCode = 1095;
  CheckBedPosition(tilted, &r);
  EXPECT_EQ(0, r.changed);
  EXPECT_EQ(0, r.noLimits);

  // With the bypass a changed patient is reported and still allowed.
  BedCheckInput bypassed = in;
  bypassed.bypass = 1;
  bypassed.currentId = "PAT-8";
  CheckBedPosition(bypassed, &r);
  EXPECT_EQ(1, r.allowed);
  EXPECT_EQ(1, r.changed);

  // No limits: refused, the limits box; allowed with the bypass.
  BedCheckInput noLimits = in;
  noLimits.limits = {0, 0.0005, 0, 0};
  CheckBedPosition(noLimits, &r);
  EXPECT_EQ(0, r.allowed);
  EXPECT_EQ(1, r.noLimits);
  noLimits.bypass = 1;
  CheckBedPosition(noLimits, &r);
  EXPECT_EQ(1, r.allowed);
}

TEST(BedOffsets, ReachabilityAndOutline) {
  BedLimits limits = {-10, 10, 20, -20};
  EXPECT_TRUE(BedOffsetsReachable(15, 0, 5, 0, limits));   // slab travel 10
  EXPECT_FALSE(BedOffsetsReachable(15.5, 0, 5, 0, limits));
  EXPECT_TRUE(BedOffsetsReachable(0, -25, 0, 5, limits));  // rail travel -20
  EXPECT_FALSE(BedOffsetsReachable(0, -26, 0, 5, limits));

  // A 6 x 6 grid with a 3 x 3 reachable block at rows and columns 1..3: its ring
  // of eight cells is the outline, the middle one not.
  uint8_t grid[36] = {};
  for (int r = 1; r <= 3; r++)
    for (int c = 1; c <= 3; c++) grid[r * 6 + c] = 1;
  int32_t points[64];
  ASSERT_EQ(8, BedLimitOutline(grid, 6, 6, points, 32));
  EXPECT_EQ(1, points[0]);
  EXPECT_EQ(1, points[1]);
  for (int i = 0; i < 8; i++) EXPECT_FALSE(points[2 * i] == 2 && points[2 * i + 1] == 2);
  EXPECT_EQ(8, BedLimitOutline(grid, 6, 6, points, 2));  // counts past the room, stores only two

  // A grid of 7 columns and 4 rows, reachable from column 3 on: the outline is
  // column 3 of rows 1 and 2, in row order (a square reading of it would find
  // other cells, or read past its end).
  const int32_t w = 7, h = 4;
  uint8_t wide[w * h] = {};
  for (int r = 0; r < h; r++)
    for (int c = 3; c < w; c++) wide[r * w + c] = 1;
  ASSERT_EQ(2, BedLimitOutline(wide, w, h, points, 32));
  EXPECT_EQ(3, points[0]);
  EXPECT_EQ(1, points[1]);
  EXPECT_EQ(3, points[2]);
  EXPECT_EQ(2, points[3]);
  // The same outline, stood on its side: 4 columns and 7 rows, reachable from row 3.
  uint8_t tall[w * h] = {};
  for (int r = 3; r < w; r++)
    for (int c = 0; c < h; c++) tall[r * h + c] = 1;
  ASSERT_EQ(2, BedLimitOutline(tall, h, w, points, 32));
  EXPECT_EQ(1, points[0]);
  EXPECT_EQ(3, points[1]);
  EXPECT_EQ(2, points[2]);
  EXPECT_EQ(3, points[3]);
}

TEST(BedOffsets, ConsoleTexts) {
  char stamp[64];
  FormatBedTimeStamp(stamp, sizeof(stamp), 2026, 3, 7, 4, 5, 9);
  EXPECT_EQ(std::string("2026-3-7 04:05:09"), stamp);
  char clean[16];
  CleanIniValue(clean, sizeof(clean), "AB\r\n[X]\x01=1");
  EXPECT_EQ(std::string("AB[X]=1"), clean);
  CleanIniValue(clean, 4, "ABCDEFG");
  EXPECT_EQ(std::string("ABC"), clean);
}

}  // namespace

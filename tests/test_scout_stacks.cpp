// The prescription model: where lines go when a stack grows and shrinks, the limits
// every edit meets, duplicates, three-plane and radial sets, the slice centres of a
// stack on an axial scout, and the readback table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "planning/scout_stacks.h"
#include "tests/support/scout_fixtures.h"

namespace {

const double kPi = 3.141592653589793;

std::vector<int> LineYs(const ScoutStack* s) {
  std::vector<int> ys;
  for (int i = 0; i < s->LinesInStack; i++) ys.push_back(s->lines[i].Start.y);
  return ys;
}

}  // namespace

TEST(ScoutStacks, LinesGrowAndShrinkOnBothSidesOfTheMiddle) {
  ScoutModelFixture f;
  ScoutStack* s = BuildInitialStack(4, &f.frame);
  ASSERT_TRUE(s);
  // Horizontal lines 5 mm (5 px) apart about the centre, line 0 lowest.
  EXPECT_EQ(LineYs(s), (std::vector<int>{138, 133, 128, 123}));
  EXPECT_EQ(s->lines[0].Start.x, 78);
  EXPECT_EQ(s->lines[0].End.x, 178);

  // 4 lines: the new one goes after line 3.
  ASSERT_EQ(ChangeSliceCount(1, &f.frame), 1);
  EXPECT_EQ(LineYs(gActiveStack), (std::vector<int>{138, 133, 128, 123, 118}));
  // 5 lines: the new one goes before line 0.
  ASSERT_EQ(ChangeSliceCount(1, &f.frame), 1);
  EXPECT_EQ(LineYs(gActiveStack), (std::vector<int>{143, 138, 133, 128, 123, 118}));
  // 6 lines (even): removing drops line 0; 5 (odd): removing drops the last.
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  EXPECT_EQ(LineYs(gActiveStack), (std::vector<int>{138, 133, 128, 123, 118}));
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  EXPECT_EQ(LineYs(gActiveStack), (std::vector<int>{138, 133, 128, 123}));
  // Only +1 and -1 act.
  EXPECT_EQ(ChangeSliceCount(2, &f.frame), 0);
  EXPECT_EQ(gActiveStack->LinesInStack, 4);
  // The ring keeps its one record.
  EXPECT_EQ(gFirstStack, gActiveStack);
  EXPECT_EQ(gActiveStack->next, gActiveStack);
}

TEST(ScoutStacks, CentresOnAnAxialScout) {
  ScoutModelFixture f;
  ScoutStack* s = BuildInitialStack(3, &f.frame);
  ASSERT_TRUE(s);
  // y down on an axial image is posterior, x to the right the patient's left.
  EXPECT_FLOAT_EQ(s->lines[0].Ant, -5.0f);
  EXPECT_FLOAT_EQ(s->lines[1].Ant, 0.0f);
  EXPECT_FLOAT_EQ(s->lines[2].Ant, 5.0f);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(s->lines[i].Sup, 0.0f, 1e-5);
    EXPECT_NEAR(s->lines[i].Left, 0.0f, 1e-5);
  }
  // The slices' normal lies in the scout's plane, across the lines (along A).
  EXPECT_NEAR(std::fabs(s->RefVX[2]), 1.0, 1e-9);
  EXPECT_EQ(std::abs(s->nSouthAxisID), 1);
}

TEST(ScoutStacks, EditsMeetTheLimits) {
  ScoutModelFixture f(20);
  ASSERT_TRUE(BuildInitialStack(10, &f.frame));
  ASSERT_EQ(DuplicateStack(gActiveStack), 1);
  EXPECT_EQ(CountStacks(), 2);
  EXPECT_EQ(CountPrescribedSlices(), 20);
  // At the limit: no line more, no copy.
  EXPECT_EQ(ChangeSliceCount(1, &f.frame), 0);
  EXPECT_EQ(DuplicateStack(gActiveStack), 0);
  EXPECT_EQ(CountStacks(), 2);
  // One line less: a copy of the middle one line of a 10-line stack.
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  ScoutStack* full = gFirstStack;
  ASSERT_EQ(DuplicateStack(full), 1);
  EXPECT_EQ(gActiveStack->LinesInStack, 1);
  EXPECT_EQ(gActiveStack->lines[0].Start.y, full->lines[5].Start.y);
  EXPECT_EQ(CountPrescribedSlices(), 20);

  // Three-plane mode needs room for three more slices.
  gCursorType = CursorThreePlane;
  gActiveStack = gFirstStack;
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  EXPECT_EQ(CountPrescribedSlices(), 18);
  EXPECT_EQ(ChangeSliceCount(1, &f.frame), 0);
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  EXPECT_EQ(ChangeSliceCount(1, &f.frame), 1);

  // A scout-plane prescription counts as one slice, in totalImages too.
  gCursorType = CursorScoutPlane;
  EXPECT_EQ(CountPrescribedSlices(), 1);
  EXPECT_EQ(gScoutLimits.totalImages, 1);

  // A series of several slabs keeps two lines in a stack.
  gCursorType = CursorParallel;
  DeleteOtherStacks();
  gSlabState.slabCount = 2;
  gSlabState.mustStep = -10;
  while (gActiveStack->LinesInStack > 2) ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  EXPECT_EQ(ChangeSliceCount(-1, &f.frame), 0);
  EXPECT_DOUBLE_EQ(gSlabState.mustCoverage, 20);

  // The only stack is neither unlinked nor freed.
  ScoutStack* only = gActiveStack;
  EXPECT_EQ(RemoveStack(only), only);
  EXPECT_EQ(gFirstStack, only);
}

TEST(ScoutStacks, ConsoleLimitsAreHeldToTheTable) {
  struct Case {
    int16_t sent, kept;
  } cases[] = {{1000, 256}, {256, 256}, {0, 256}, {-3, 256}, {40, 40}};
  for (const Case& c : cases) {
    ScoutLimits limits;
    memset(&limits, 0, sizeof(limits));
    limits.maxSlices = c.sent;
    LoadScoutLimits(&limits);
    EXPECT_EQ(gScoutLimits.maxSlices, c.kept) << c.sent;
    EXPECT_EQ(gSavedScoutLimits.maxSlices, c.kept);
  }
  // A 3-D series stops at 256 lines in a stack.
  ScoutModelFixture f(256);
  gSlabState.threeD = 1;
  gSlabState.slabThick = gSlabState.maxSlabThick = 100;
  ASSERT_TRUE(BuildInitialStack(256, &f.frame));
  EXPECT_EQ(ChangeSliceCount(1, &f.frame), 0);
  EXPECT_EQ(gActiveStack->LinesInStack, 256);
}

// The console's defaults outside its own bounds, or not numbers at all, are held
// to the bounds before the first stack takes them: they go back in the readback.
TEST(ScoutStacks, TheFirstStackIsHeldToTheBounds) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    float fov, thick, interval;       // as sent
    float wantFov, wantThick, wantInterval;
  } cases[] = {
      {20, 5, 6, 20, 5, 6},           // inside: as sent
      {100, 50, 0.5f, 50, 20, 1},     // FoV above 50, thickness above 20, interval below 1
      {2, 0.5f, 80, 5, 1, 30},        // each below or above the other bound
      {nan, 5, 6, 25.6f, 5, 6},       // a FoV that is not a number: the scout's, 25.6 cm
      {nan, nan, nan, 25.6f, 3, 3},   // thickness the scout's 3 mm, interval gapFactor x 3
      {inf, -inf, nan, 25.6f, 3, 3},  // infinities are no finite numbers either
  };
  for (const Case& c : cases) {
    ScoutModelFixture f;
    f.scout.sliceThickness = 3;
    ScoutLimits limits = gScoutLimits;
    limits.fov = c.fov, limits.minFov = 5, limits.maxFov = 50;
    limits.thick = c.thick, limits.minThick = 1, limits.maxThick = 20;
    limits.interval = c.interval, limits.minInterval = 1, limits.maxInterval = 30;
    limits.gapFactor = 1;
    LoadScoutLimits(&limits);
    ScoutStack* s = BuildInitialStack(3, &f.frame);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->Fov, c.wantFov) << c.fov;
    EXPECT_FLOAT_EQ(s->Thick, c.wantThick) << c.thick;
    EXPECT_FLOAT_EQ(s->Interval, c.wantInterval) << c.interval;
    // The working defaults follow, so later stacks and edits start from them.
    EXPECT_FLOAT_EQ(gScoutLimits.fov, c.wantFov);
    EXPECT_FLOAT_EQ(gScoutLimits.thick, c.wantThick);
    // The readback carries finite values only, the slices one interval apart.
    FillReadbackTable(&f.scout);
    ASSERT_EQ(gReadbackTable.count, 3);
    for (int i = 0; i < 3; i++) {
      const ReadbackSlice& r = gReadbackTable.slices[i];
      for (float v : {r.Thick, r.Fov, r.Left, r.Ant, r.Sup}) EXPECT_TRUE(std::isfinite(v)) << i;
    }
    EXPECT_NEAR(gReadbackTable.slices[2].Ant - gReadbackTable.slices[0].Ant, 2 * c.wantInterval, 0.01);
  }
  // Bounds that make no range hold nothing, but a value that is no number still
  // becomes a finite one.
  ScoutModelFixture f;
  ScoutLimits limits = gScoutLimits;
  limits.fov = nan, limits.minFov = nan, limits.maxFov = 50;
  limits.thick = 7, limits.minThick = 20, limits.maxThick = 1;
  LoadScoutLimits(&limits);
  ScoutStack* s = BuildInitialStack(1, &f.frame);
  ASSERT_TRUE(s);
  EXPECT_FLOAT_EQ(s->Fov, 25.6f);
  EXPECT_FLOAT_EQ(s->Thick, 7);
}

TEST(ScoutStacks, ThreePlaneAndRadialSets) {
  ScoutModelFixture f(40);
  ASSERT_TRUE(BuildInitialStack(5, &f.frame));
  BuildThreePlaneStacks(&f.frame);
  ASSERT_EQ(CountStacks(), 3);
  ScoutStack* first = gFirstStack;
  EXPECT_EQ(gActiveStack, first);
  for (ScoutStack* s = first; ; s = s->next) {
    EXPECT_EQ(s->LinesInStack, 1);
    if (s->next == first) break;
  }
  // The second stack runs across the first through the same centre.
  ScoutStack* second = first->next;
  EXPECT_NEAR(second->RefAngle, first->RefAngle + kPi / 2, 1e-9);
  EXPECT_EQ((second->lines[0].Start.x + second->lines[0].End.x) / 2,
            (first->lines[0].Start.x + first->lines[0].End.x) / 2);
  // The third lies in the scout's plane.
  ScoutStack* third = second->next;
  EXPECT_EQ(third->Theta, f.scout.planeAngle1);
  EXPECT_EQ(third->Phi, f.scout.planeAngle2);

  // Radial: step 0 and 4 lines give 20 degrees and 4 single-line stacks about the
  // first direction.
  FreeStackList();
  gCursorType = CursorParallel;
  ASSERT_TRUE(BuildInitialStack(4, &f.frame));
  gSlabState.radialStep = 0;
  BuildRadialStacks(1, &f.frame);
  EXPECT_EQ(gCursorType, CursorRadial);
  EXPECT_DOUBLE_EQ(gSlabState.radialStep, 20);
  ASSERT_EQ(CountStacks(), 4);
  EXPECT_EQ(gActiveStack, gFirstStack);
  double angles[4];
  ScoutStack* s = gFirstStack;
  for (int i = 0; i < 4; i++, s = s->next) {
    EXPECT_EQ(s->LinesInStack, 1);
    angles[i] = s->RefAngle;
  }
  EXPECT_NEAR(angles[0], 30 * kPi / 180, 1e-9);
  EXPECT_NEAR(angles[3], -30 * kPi / 180, 1e-9);
  // At a step of 60 the count stops at 3.
  gSlabState.radialStep = 60;
  gSlabState.radialCount = 2;
  ChangeSliceCount(1, &f.frame);
  ChangeSliceCount(1, &f.frame);
  EXPECT_EQ(gSlabState.radialCount, 3);
}

// The second stack of a three-plane set takes the first's field of view and lies
// across the first's middle line, whatever its own field of view was and however
// the set was panned.
TEST(ScoutStacks, ThreePlaneSecondFollowsTheFirst) {
  for (double pan : {0.0, 7.0}) {
    ScoutModelFixture f(40);
    ASSERT_TRUE(BuildInitialStack(1, &f.frame));
    BuildThreePlaneStacks(&f.frame);
    ASSERT_EQ(CountStacks(), 3);
    ScoutStack* first = gFirstStack;
    ScoutStack* second = first->next;
    second->Fov = 20;  // first: 10 cm, 100 pixels at one pixel per mm
    AlignThreePlaneStacks(pan, pan, &f.frame);
    const StackLine& a = first->lines[0];
    const StackLine& b = second->lines[0];
    EXPECT_FLOAT_EQ(second->Fov, first->Fov) << pan;
    EXPECT_NEAR(std::hypot(b.End.x - b.Start.x, b.End.y - b.Start.y), 100, 1.5) << pan;
    EXPECT_NEAR((b.Start.x + b.End.x) / 2.0, (a.Start.x + a.End.x) / 2.0, 1) << pan;
    EXPECT_NEAR((b.Start.y + b.End.y) / 2.0, (a.Start.y + a.End.y) / 2.0, 1) << pan;
    // At right angles: the first lies across the frame, the second down it.
    EXPECT_EQ(a.Start.y, a.End.y);
    EXPECT_NEAR(b.Start.x, b.End.x, 1);
  }
}

TEST(ScoutStacks, ReadbackTableFromTheRing) {
  ScoutModelFixture f;
  ASSERT_TRUE(BuildInitialStack(3, &f.frame));
  ASSERT_EQ(DuplicateStack(gActiveStack), 1);
  gActiveStack->Thick = 2.5f;
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  FillReadbackTable(&f.scout);
  EXPECT_EQ(gReadbackTable.count, 4);
  EXPECT_EQ(gReadbackTable.scoutSlice, 7);
  EXPECT_EQ(gReadbackTable.slices[2].stackIndex, 0);
  EXPECT_EQ(gReadbackTable.slices[3].stackIndex, 1);
  EXPECT_FLOAT_EQ(gReadbackTable.slices[3].Thick, 2.5f);
  EXPECT_FLOAT_EQ(gReadbackTable.slices[4].Thick, 0.0f);
  gCursorType = CursorPresat;
  FillReadbackTable(nullptr);
  EXPECT_EQ(gReadbackTable.count, -4);
}

// Stack handles on the single frame: where they sit, which one claims the pointer,
// the hover change that asks for a repaint, handles pulled onto the frame edge, the
// slice-band cursor and the outlines.
#include <gtest/gtest.h>

#include "planning/stack_handles.h"
#include "tests/support/scout_fixtures.h"

namespace {

HandleContext Context() {
  HandleContext c = {};
  c.thicknessToggle = 1;
  return c;
}

}  // namespace

TEST(StackHandles, PlacementAndHover) {
  ScoutModelFixture f;
  gScoutLimits.maxFov = 40;
  gScoutLimits.maxThick = 10;
  gScoutLimits.maxInterval = 20;
  ScoutStack* s = BuildInitialStack(3, &f.frame);
  ASSERT_TRUE(s);
  HandleContext c = Context();
  // Lines from x 78 to 178 at y 133, 128, 123; line 0 is the first slice.
  UpdateStackHandles(s, &f.frame, IntPoint{-1, -1}, &c);
  EXPECT_EQ(s->handles[HandleMove].x, 128);
  EXPECT_EQ(s->handles[HandleMove].y, 128);
  EXPECT_EQ(s->handles[HandleRotate].x, 178);
  EXPECT_EQ(s->handles[HandleFov].x, 78);
  EXPECT_NEAR(s->handles[HandleInterval].x, 138, 1); // 60 % of the way, cut
  EXPECT_EQ(s->handles[HandleInterval].y, 133);
  // The add handle takes the quarter away from the interval handle.
  EXPECT_EQ(s->handles[HandleAddStack].x, 103);
  for (int k : {0, 1, 3, 4, 5, 6, 9, 10}) EXPECT_EQ(s->handles[k].visible, 1) << k;
  for (int k : {2, 7, 8, 11, 12, 13, 14, 15}) EXPECT_EQ(s->handles[k].visible, 0) << k;
  EXPECT_TRUE(NoHandleUnderPointer());
  // A new stack starts with previous idle 1: the first pass sees no change while
  // every handle stays idle.
  EXPECT_FALSE(HandleHoverChanged());

  // Within reach of handles 0 and 3: the lower number claims the pointer.
  UpdateStackHandles(s, &f.frame, IntPoint{115, 128}, &c);
  EXPECT_EQ(s->handles[HandleMove].idle, 0);
  EXPECT_EQ(s->handles[HandleAddStack].idle, 1);
  EXPECT_FALSE(NoHandleUnderPointer());
  EXPECT_TRUE(HandleHoverChanged());
  EXPECT_FALSE(HandleHoverChanged());

  // On a slice band: the band cursor.
  gSliceBandCursor = 0;
  UpdateStackHandles(s, &f.frame, IntPoint{158, 134}, &c);
  EXPECT_EQ(s->handles[HandleFirstSliceBand].idle, 0);
  EXPECT_EQ(gSliceBandCursor, 1);
  // Over handle 3 and the band together: the handle has it, the band stays idle.
  UpdateStackHandles(s, &f.frame, IntPoint{92, 133}, &c);
  EXPECT_EQ(s->handles[HandleAddStack].idle, 0);
  EXPECT_EQ(s->handles[HandleFov].idle, 1);
  EXPECT_EQ(s->handles[HandleFirstSliceBand].idle, 1);

  // A frame shown face on hides the handles that turn, widen or thicken.
  c.frameParallel = 1;
  UpdateStackHandles(s, &f.frame, IntPoint{-1, -1}, &c);
  for (int k : {1, 4, 5, 6, 9, 10}) EXPECT_EQ(s->handles[k].visible, 0) << k;
  EXPECT_EQ(s->handles[HandleMove].visible, 1);
}

TEST(StackHandles, EdgesCursorsAndShapes) {
  // A line running out of the frame to the right: the rotate handle sits on the edge.
  StackLine line = {};
  line.Start = IntPoint{-40, 100};
  line.End = IntPoint{300, 100};
  IntRect visible = {1, 1, 255, 255};
  IntPoint out{-5, -5};
  ASSERT_EQ(ClampHandleToFrame(&line, visible, line.End, &out), 1);
  EXPECT_EQ(out.x, 255);
  EXPECT_EQ(out.y, 100);
  ASSERT_EQ(ClampHandleToFrame(&line, visible, line.Start, &out), 1);
  EXPECT_EQ(out.x, 1);
  IntPoint kept{7, 7};
  EXPECT_EQ(ClampHandleToFrame(&line, visible, IntPoint{1000, 1000}, &kept), 1);
  // Parallel to the edges it would have to cross: left as it was.
  StackLine vertical = {};
  vertical.Start = IntPoint{300, 0};
  vertical.End = IntPoint{300, 50};
  kept = IntPoint{7, 7};
  EXPECT_EQ(ClampHandleToFrame(&vertical, visible, vertical.End, &kept), 0);
  EXPECT_EQ(kept.x, 7);

  struct Case {
    int angle, shape;
  } cases[] = {{0, BandCursorNS},    {24, BandCursorNWSE}, {67, BandCursorNWSE}, {68, BandCursorNS},
               {90, BandCursorWE},   {112, BandCursorNS},  {113, BandCursorNESW}, {157, BandCursorNESW},
               {158, BandCursorNS}};
  for (const Case& c : cases) EXPECT_EQ(SliceBandCursorShape(c.angle), c.shape) << c.angle;

  int32_t count = 0;
  EXPECT_TRUE(HandleShape(HandleAddStack, &count));
  EXPECT_EQ(count, 12);
  EXPECT_TRUE(HandleShape(HandleRadialStep, &count));
  EXPECT_EQ(count, 9);
  EXPECT_FALSE(HandleShape(HandleMove, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HandleDragState(HandleSlabOversampling), 15);
  EXPECT_EQ(HandleDragState(HandleAddStack), -1);
}

// The arithmetic under the scouting mouse: zoom from the pointer's height and back,
// the visible part at a zoom, the hidden pointer of the field-of-view and interval
// drags with its wrap at the screen edges, the radial drag on degenerate points,
// slice-band hit tests and a slice-count drag that meets the limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "planning/scout_zoom.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "tests/support/scout_fixtures.h"

namespace {

const double kPi = 3.141592653589793;

struct DragFixture : ScoutModelFixture {
  explicit DragFixture(int16_t maxSlices = 20) : ScoutModelFixture(maxSlices) {
    memset(&gScoutDrag, 0, sizeof(gScoutDrag));
    memset(gScoutFrameRects, 0, sizeof(gScoutFrameRects));
    memset(gScoutFrameViews, 0, sizeof(gScoutFrameViews));
    gStackValueHook = nullptr;
    gScoutLimits.minFov = 2;
    gScoutLimits.maxFov = 40;
    gScoutLimits.minInterval = 1;
    gScoutLimits.maxInterval = 50;
    gScoutLimits.minThick = 1;
    gScoutLimits.maxThick = 20;
    gScoutLimits.gapFactor = 1.0f;
  }
};

}  // namespace

TEST(ScoutZoom, PointerHeightGivesTheZoomAndBack) {
  // Top of the image area the maximum, bottom the minimum, between them linear.
  EXPECT_DOUBLE_EQ(ZoomAtHeight(0, 1000, 0.5, 4.0), 4.0);
  EXPECT_DOUBLE_EQ(ZoomAtHeight(1000, 1000, 0.5, 4.0), 0.5);
  EXPECT_DOUBLE_EQ(ZoomAtHeight(500, 1000, 0.5, 4.0), 2.25);
  // Beyond the area the bounds hold; an area without height gives the minimum.
  EXPECT_DOUBLE_EQ(ZoomAtHeight(-50, 1000, 0.5, 4.0), 4.0);
  EXPECT_DOUBLE_EQ(ZoomAtHeight(1200, 1000, 1.0, 4.0), 1.0);
  EXPECT_DOUBLE_EQ(ZoomAtHeight(10, 0, 1.0, 4.0), 1.0);
  for (double z : {0.5, 1.0, 2.25, 4.0}) EXPECT_NEAR(ZoomAtHeight(HeightOfZoom(z, 1000, 0.5, 4.0), 1000, 0.5, 4.0), z, 0.004);
  // Equal bounds do not divide.
  EXPECT_EQ(HeightOfZoom(2.0, 800, 1.0, 1.0), 800);
}

TEST(ScoutZoom, VisibleWidthAndOrigin) {
  struct Case {
    int32_t width;
    double zoom;
    int32_t visible;
  } cases[] = {{256, 4.0, 64}, {256, 3.0, 84}, {256, 1.0, 256}, {64, 1000.0, 2}, {256, 0.0, 256}, {256, -1.0, 256}};
  for (const Case& c : cases) EXPECT_EQ(VisibleWidthAtZoom(c.width, c.zoom), c.visible) << c.zoom;
  // The pan point at the area's centre shows the middle; at its edges the far ends.
  EXPECT_EQ(VisibleOrigin(256, 64, 640, 1280), 96);
  EXPECT_EQ(VisibleOrigin(256, 64, 0, 1280), 192);
  EXPECT_EQ(VisibleOrigin(256, 64, 1280, 1280), 0);
  EXPECT_EQ(VisibleOrigin(256, 256, 100, 1280), 0);
  EXPECT_EQ(VisibleOrigin(256, 64, 100, 0), 0);
}

TEST(ScoutZoom, HiddenPointerGivesTheValueBack) {
  DragFixture f;
  ScoutStack* s = BuildInitialStack(3, &f.frame);
  ASSERT_TRUE(s);
  struct Case {
    double angle, fov;
  } cases[] = {{0, 10}, {0, 35}, {kPi / 2, 20}, {2.0, 7.5}, {4.0, 39}, {5.5, 3}};
  for (const Case& c : cases) {
    s->RefAngle = c.angle;
    int32_t x = -1, y = -1;
    PlaceVirtualPointer(5, c.fov, c.angle, 1280, 1000, &x, &y, &gScoutDrag.fovWrapX, &gScoutDrag.fovWrapY);
    gScoutDrag.areaWidth = 1280;
    gScoutDrag.areaHeight = 1000;
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 1279);
    EXPECT_GE(y, 0);
    EXPECT_LT(y, 999);
    DragFov(s, x, y);
    EXPECT_NEAR(s->Fov, c.fov, 0.015) << c.angle;
    EXPECT_EQ(gScoutDrag.clamped, 0);
  }
  // The interval's pointer runs across the lines.
  s->RefAngle = 1.0;
  int32_t x = 0, y = 0;
  PlaceVirtualPointer(4, 12, 1.0, 1280, 1000, &x, &y, &gScoutDrag.intervalWrapX, &gScoutDrag.intervalWrapY);
  DragInterval(s, x, y);
  EXPECT_NEAR(s->Interval, 12, 0.015);
}

TEST(ScoutZoom, PointerWrapsAtTheEdgesOnce) {
  int32_t count = 0, warped = 0, to = -1;
  // Inside: nothing.
  EXPECT_EQ(WrapPointerAxis(500, 1280, 0, 1279, &count, &warped, &to), 0);
  // The right edge: one more wrap, the pointer to the left edge.
  EXPECT_EQ(WrapPointerAxis(1279, 1280, 0, 1279, &count, &warped, &to), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(to, 0);
  // The move the jump itself makes is let pass.
  EXPECT_EQ(WrapPointerAxis(0, 1280, 0, 1279, &count, &warped, &to), 0);
  EXPECT_EQ(count, 1);
  // Then the left edge wraps back.
  EXPECT_EQ(WrapPointerAxis(0, 1280, 0, 1279, &count, &warped, &to), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(to, 1279);
  // Vertically the jumps land one pixel inside.
  count = warped = 0;
  EXPECT_EQ(WrapPointerAxis(-3, 1000, 1, 998, &count, &warped, &to), 1);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(to, 998);

  // Past the edge the value keeps growing: a field-of-view drag to the left.
  DragFixture f;
  ScoutStack* s = BuildInitialStack(1, &f.frame);
  s->RefAngle = 0;
  gScoutDrag.areaWidth = 1280;
  gScoutDrag.areaHeight = 1000;
  gScoutDrag.fovWrapX = -1;  // the pointer for 10 cm sits at x = 279
  DragFov(s, 279, 0);
  EXPECT_NEAR(s->Fov, 10, 1e-4);
  DragFov(s, 0, 0);
  float atEdge = s->Fov;
  gScoutDrag.fovWrapX = -2;  // wrapped: on from the right edge
  DragFov(s, 1279 - 100, 0);
  EXPECT_GT(s->Fov, atEdge);
  EXPECT_NEAR(s->Fov, atEdge + 1.0, 1e-3);
}

TEST(ScoutZoom, RadialDragOnDegeneratePoints) {
  DragFixture f;
  gSlabState.radialCount = 3;
  ScoutStack* s = BuildInitialStack(1, &f.frame);
  ASSERT_TRUE(s);
  // A first line of no length: every distance to its end or middle is 0.
  s->lines[0].Start = s->lines[0].End = IntPoint{100, 100};
  const IntPoint points[] = {{100, 100}, {100, 150}, {40, 100}};
  for (IntPoint p : points) {
    gSlabState.radialStep = -5;
    DragRadialStep(p.x, p.y);
    EXPECT_TRUE(std::isfinite(gSlabState.radialStep));
    EXPECT_DOUBLE_EQ(gSlabState.radialStep, 1.0);
  }
  // Rounding that would put the cosine a hair past 1 is held: collinear points.
  s->lines[0].Start = IntPoint{0, 0};
  s->lines[0].End = IntPoint{3, 3};
  DragRadialStep(7, 7);
  EXPECT_TRUE(std::isfinite(gSlabState.radialStep));
}

TEST(ScoutZoom, SliceBandsAndACountDragAtTheLimit) {
  DragFixture f(5);
  ScoutStack* s = BuildInitialStack(3, &f.frame);
  ASSERT_TRUE(s);
  s->Thick = 4;
  for (int k = 0; k < kStackHandles; k++) s->handles[k].visible = 1;
  const StackLine& last = s->lines[2];
  IntPoint onLast = {(last.Start.x + last.End.x) / 2, last.Start.y + 1};
  EXPECT_EQ(HandleContainsPoint(s, HandleLastSliceBand, &f.frame, onLast), 1);
  EXPECT_EQ(HandleContainsPoint(s, HandleFirstSliceBand, &f.frame, onLast), 0);
  EXPECT_EQ(HandleContainsPoint(s, HandleLastSliceBand, &f.frame, IntPoint{onLast.x, onLast.y + 20}), 0);
  // Round handles take the pointer within 18 pixels; hidden ones never.
  s->handles[HandleMove].x = 128;
  s->handles[HandleMove].y = 128;
  EXPECT_EQ(HandleContainsPoint(s, HandleMove, &f.frame, IntPoint{140, 140}), 1);
  EXPECT_EQ(HandleContainsPoint(s, HandleMove, &f.frame, IntPoint{141, 142}), 0);
  s->handles[HandleMove].visible = 0;
  EXPECT_EQ(HandleContainsPoint(s, HandleMove, &f.frame, IntPoint{128, 128}), 0);

  // Dragging the band far out asks for many slices: the count stops at the limit.
  gScoutDrag.state = 10;
  DragSliceCount(128, 250, 1);
  ASSERT_TRUE(gActiveStack);  // a count change makes the stack anew
  EXPECT_EQ(gActiveStack->LinesInStack, 5);
  DragSliceCount(128, 128, 1);  // back on the middle line: one slice
  EXPECT_EQ(gActiveStack->LinesInStack, 1);
  // A frame without a field of view does not divide: nothing changes.
  f.scout.fovCm = 0;
  gScoutFrames[0].image = &f.scout;
  DragSliceCount(128, 250, 1);
  EXPECT_EQ(gActiveStack->LinesInStack, 1);
}

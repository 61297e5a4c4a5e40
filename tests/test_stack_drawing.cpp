// Stack drawing through a recording canvas: the middle slice drawn last in cyan over
// red, coverage outlines, the radial gap, wrap regions by the phase-to-readout
// ratio, the perpendicular line, and on the three frames the face-on box that
// replaces the lines of a parallel frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "planning/scout_config.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "store/geometry.h"
#include "tests/support/scout_fixtures.h"

namespace {

struct Op {
  char kind; // 's' segment, 'p' polygon, 'f' fill, 't' text
  int32_t pen, brush;
  std::vector<IntPoint> points;
};

struct Recorder {
  int32_t pen = -1;
  std::vector<Op> ops;
};

void SelectPen(void* c, int32_t pen) { ((Recorder*)c)->pen = pen; }
void Segment(void* c, IntPoint a, IntPoint b) {
  Recorder* r = (Recorder*)c;
  r->ops.push_back(Op{'s', r->pen, -1, {a, b}});
}
void Polygon(void* c, const IntPoint* p, int32_t n) {
  Recorder* r = (Recorder*)c;
  r->ops.push_back(Op{'p', r->pen, -1, std::vector<IntPoint>(p, p + n)});
}
void Fill(void* c, const IntPoint* p, int32_t n, int32_t brush) {
  Recorder* r = (Recorder*)c;
  r->ops.push_back(Op{'f', r->pen, brush, std::vector<IntPoint>(p, p + n)});
}
void Text(void* c, const char*, FrameRect, uint32_t, int32_t) { ((Recorder*)c)->ops.push_back(Op{'t', -1, -1, {}}); }
void FrameShape(void* c, const IntPoint* p, int32_t n, int32_t brush) {
  Recorder* r = (Recorder*)c;
  r->ops.push_back(Op{'r', -1, brush, std::vector<IntPoint>(p, p + n)});
}
void FrameCircle(void* c, IntPoint centre, int32_t radius, int32_t brush) {
  Recorder* r = (Recorder*)c;
  r->ops.push_back(Op{'c', -1, brush, {centre, IntPoint{radius, radius}}});
}

struct DrawFixture : ScoutModelFixture {
  Recorder rec;
  ScoutCanvas canvas;
  DrawFixture() {
    canvas = ScoutCanvas{&rec, SelectPen, Segment, Polygon, Fill, Text, nullptr, FrameShape, FrameCircle};
    gScoutCanvas = &canvas;
    memset(&gScoutDisplay, 0, sizeof(gScoutDisplay));
    gScoutDisplay.allStacks = 1;
    gScoutDisplay.selectedPresat = -1;
    gScoutDisplay.pointer = IntPoint{-1, -1};
    memset(gScoutFrameRects, 0, sizeof(gScoutFrameRects));
    memset(gScoutFrameViews, 0, sizeof(gScoutFrameViews));
    memset(&gScoutDrag, 0, sizeof(gScoutDrag));
    gScoutExam.prFovRatio = 1.0;
    gScoutZoom.zoom = 1.0;
    gScoutLimits.maxFov = 40;
  }
  ~DrawFixture() { gScoutCanvas = nullptr; }
  std::vector<Op> Segments(char kind = 's') const {
    std::vector<Op> out;
    for (const Op& o : rec.ops)
      if (o.kind == kind) out.push_back(o);
    return out;
  }
};

bool Same(IntPoint a, IntPoint b) { return a.x == b.x && a.y == b.y; }

}  // namespace

TEST(StackDrawing, SliceLinesMiddleLastAndStyles) {
  DrawFixture f;
  ScoutStack* s = BuildInitialStack(3, &f.frame); // x 78 .. 178 at y 133, 128, 123
  ASSERT_TRUE(s);
  PaintStack(s);
  std::vector<Op> seg = f.Segments();
  ASSERT_EQ(seg.size(), 3u);
  // Index order with the middle and the last exchanged: 0, 2, then the middle.
  EXPECT_EQ(seg[0].points[0].y, 133);
  EXPECT_EQ(seg[1].points[0].y, 123);
  EXPECT_EQ(seg[2].points[0].y, 128);
  EXPECT_EQ(seg[0].pen, PenRedThin);
  EXPECT_EQ(seg[2].pen, PenCyanThin);
  EXPECT_EQ(seg[2].points[0].x, 78);
  EXPECT_EQ(seg[2].points[1].x, 178);

  // Bold after a stack was added.
  f.rec.ops.clear();
  gScoutDisplay.bold = 1;
  PaintStack(s);
  EXPECT_EQ(f.Segments().back().pen, PenCyanThick);
  gScoutDisplay.bold = 0;

  // Thickness: each slice a closed band 5 px wide.
  f.rec.ops.clear();
  gScoutDisplay.thickness = 1;
  PaintStack(s);
  std::vector<Op> bands = f.Segments('p');
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(abs(bands[2].points[0].y - bands[2].points[1].y), 5);
  gScoutDisplay.thickness = 0;

  // Coverage: the outlines are drawn once, at the middle slice, in red; the middle
  // line comes last in cyan over them.
  f.rec.ops.clear();
  gScoutDisplay.coverage = 1;
  PaintStack(s);
  seg = f.Segments();
  ASSERT_GE(seg.size(), 7u); // 3 x 2 sides, 2 caps, the middle line
  for (size_t i = 0; i + 1 < seg.size(); i++) EXPECT_EQ(seg[i].pen, PenRedThin) << i;
  EXPECT_EQ(seg.back().pen, PenCyanThin);
  EXPECT_EQ(seg.back().points[0].y, 128);
  // One slice: one closed band.
  ScoutStack* one = BuildInitialStack(1, &f.frame);
  f.rec.ops.clear();
  PaintStack(one);
  EXPECT_EQ(f.Segments('p').size(), 1u);
  gScoutDisplay.coverage = 0;

  // Radial: a gap of 8 % of the line at its centre.
  gCursorType = CursorRadial;
  f.rec.ops.clear();
  PaintSliceLine(0, one, 0, IntPoint{0, 10}, IntPoint{100, 10});
  seg = f.Segments();
  ASSERT_EQ(seg.size(), 2u);
  EXPECT_TRUE(Same(seg[0].points[0], IntPoint{46, 10}));
  EXPECT_TRUE(Same(seg[0].points[1], IntPoint{0, 10}));
  EXPECT_TRUE(Same(seg[1].points[0], IntPoint{54, 10}));
  EXPECT_TRUE(Same(seg[1].points[1], IntPoint{100, 10}));
  gCursorType = CursorParallel;

  // The perpendicular line: 2048 px across the middle slice.
  f.rec.ops.clear();
  PaintPerpendicularLine(IntPoint{78, 128}, IntPoint{178, 128});
  seg = f.Segments();
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_EQ(seg[0].pen, PenDarkCyanDotted);
  EXPECT_TRUE(Same(seg[0].points[0], IntPoint{128, 128 + 1024}));
  EXPECT_TRUE(Same(seg[0].points[1], IntPoint{128, 128 - 1024}));
}

TEST(StackDrawing, WrapRegionsByTheRatio) {
  DrawFixture f;
  ScoutStack* s = BuildInitialStack(1, &f.frame);
  ASSERT_TRUE(s);
  gScoutDisplay.actualWrap = 1;
  gScoutDisplay.potentialWrap = 1;
  struct Case {
    double ratio;
    int32_t w1x, w2x;
  } cases[] = {{1.0, 0, 100}, {2.0, -100, 200}, {0.5, 25, 75}};
  for (const Case& c : cases) {
    gScoutExam.prFovRatio = c.ratio;
    f.rec.ops.clear();
    PaintWrapRegions(0, s, IntPoint{0, 50}, IntPoint{100, 50});
    std::vector<Op> fills = f.Segments('f');
    ASSERT_EQ(fills.size(), 2u) << c.ratio;
    // Each region starts at its W point (the first two corners lie across it) and
    // runs out past the frame's edge.
    EXPECT_EQ((fills[0].points[0].x + fills[0].points[1].x) / 2, c.w1x) << c.ratio;
    EXPECT_EQ((fills[1].points[0].x + fills[1].points[1].x) / 2, c.w2x) << c.ratio;
    EXPECT_LT(fills[0].points[2].x, 0);
    EXPECT_GT(fills[1].points[2].x, 256);
  }
  // Potential wrap only, and the wrap is not an actual one here: yellow hatch.
  gScoutDisplay.actualWrap = 0;
  f.rec.ops.clear();
  PaintWrapRegions(0, s, IntPoint{0, 50}, IntPoint{100, 50});
  ASSERT_EQ(f.Segments('f').size(), 2u);
  EXPECT_EQ(f.Segments('f')[0].brush, BrushYellowHatch);
  // Neither: nothing.
  gScoutDisplay.potentialWrap = 0;
  f.rec.ops.clear();
  PaintWrapRegions(0, s, IntPoint{0, 50}, IntPoint{100, 50});
  EXPECT_TRUE(f.rec.ops.empty());
}

TEST(StackDrawing, ThreeFramesLinesAndTheFaceOnBox) {
  DrawFixture f;
  ImageChunk axial = f.scout, sagittal = f.scout, coronal = f.scout;
  sagittal.planeAngle1 = 90;
  coronal.planeAngle2 = 90;
  gMultiFrame = 1;
  gScoutDisplay.thirdFrame = 1;
  gScoutFrames[1] = ScoutFrame{256, 256, &axial, 0};
  gScoutFrames[2] = ScoutFrame{256, 256, &sagittal, 1};
  gScoutFrames[3] = ScoutFrame{256, 256, &coronal, 2};
  gScoutFrameRects[1] = FrameRect{0, 0, 256, 256};
  gScoutFrameRects[2] = FrameRect{256, 0, 512, 256};
  gScoutFrameRects[3] = FrameRect{0, 256, 256, 512};
  // An axial stack of three slices 10 mm apart along I, 10 cm wide.
  ScoutStack* s = AllocateStack(3);
  AppendStack(s);
  gActiveStack = s;
  s->Fov = 10;
  s->Thick = 5;
  s->Interval = 10;
  RotationMatrixFromAngles(s->RefVX, s->RefVY, s->RefVZ, 0, 0, 0);
  // Its axis codes against frame 1, as the prescription model makes them.
  double h[3], v[3];
  FrameScreenAxes(&axial, h, v);
  ComputeStackAxisCodes(h, v, s);
  PaintStacks();
  // Frame 1 shows the slices face on: the box of the middle slice, no lines there,
  // and its line on frame 1 becomes the box's horizontal middle.
  EXPECT_EQ(gScoutDisplay.frameParallel[0], 1);
  EXPECT_EQ(gScoutDisplay.frameParallel[1], 0);
  std::vector<Op> boxes = f.Segments('p');
  ASSERT_GE(boxes.size(), 2u);
  const StackLine& m = s->lines[1];
  EXPECT_NEAR(m.Start.x, 78, 1);
  EXPECT_NEAR(m.End.x, 178, 1);
  EXPECT_NEAR(m.Start.y, 128, 1);
  // Frame 2 (sagittal) shows three horizontal lines 10 px apart; frame 3 none.
  std::vector<Op> seg = f.Segments();
  int onFrame2 = 0, onFrame3 = 0;
  for (const Op& o : seg) {
    // The handles' X crosses are not slice lines.
    int dx = abs(o.points[0].x - o.points[1].x), dy = abs(o.points[0].y - o.points[1].y);
    if (dx == dy && dx > 0 && dx <= 14) continue;
    if (o.points[0].x >= 256 || o.points[1].x >= 256) onFrame2++;
    if (o.points[0].y >= 256 && o.points[1].y >= 256) onFrame3++;
  }
  EXPECT_EQ(onFrame2, 3);
  EXPECT_EQ(onFrame3, 0);
  EXPECT_EQ(abs(s->lines[0].Start2.y - s->lines[1].Start2.y), 10);
  // The slice centres were spread from the middle one along the south axis.
  EXPECT_NEAR(fabs(s->lines[0].Sup - s->lines[2].Sup), 20, 1e-4);
  // Frame 3's box puts handle 13 at its centre.
  EXPECT_NEAR(s->handles[13].x, 128, 1);
  // The move handles sit on the middle lines of frames 1 and 2; no rotation handle
  // on the face-on frame 1, one at the first slice's end on frame 2.
  EXPECT_EQ(s->handles[HandleMove].visible, 1);
  EXPECT_NEAR(s->handles[HandleMove].x, 128, 1);
  EXPECT_EQ(s->handles[HandleRotate].visible, 0);
  EXPECT_EQ(s->handles[HandleMoveFrame2].visible, 1);
  EXPECT_GE(s->handles[HandleMoveFrame2].x, 256);
  EXPECT_EQ(s->handles[HandleRotateFrame2].visible, 1);
  // The turn handle sits where the first slice's line on frame 2 ends.
  const StackLine& l0 = s->lines[0];
  EXPECT_TRUE(abs(s->handles[HandleRotateFrame2].x - l0.End2.x) <= 1 ||
              abs(s->handles[HandleRotateFrame2].x - l0.Start2.x) <= 1)
      << s->handles[HandleRotateFrame2].x << " " << l0.Start2.x << " " << l0.End2.x;
  EXPECT_NEAR(s->handles[HandleRotateFrame2].y, l0.Start2.y, 1);
}

// Each handle in its own shape: X crosses and the plus shadowed black under a 1 px
// pen, circles and shapes framed in the brush, the slice-count bands nothing; the
// hover colours and the smaller cross of another stack.
TEST(StackDrawing, HandleShapes) {
  DrawFixture f;
  ScoutStack* s = BuildInitialStack(3, &f.frame);
  ASSERT_TRUE(s);
  gScoutLimits.minSlices = 1;
  gScoutLimits.maxSlices = 20;
  for (int k = 0; k < kStackHandles; k++) SetHandleState(s, k, 1, 0);
  const int shown[] = {HandleMove, HandleRotate, HandleAddStack, HandleFov, HandleInterval,
                       HandleFirstSliceBand, HandleLastSliceBand};
  for (int k : shown) {
    s->handles[k].x = 100 + 3 * k;
    s->handles[k].y = 50 + 5 * k;
    SetHandleState(s, k, 1, 1);
  }
  PaintStackHandles(s);
  // Handle 0: two diagonals of half-size 7, black 3 px first, then cyan.
  std::vector<Op> seg = f.Segments();
  std::vector<Op> cross;
  for (const Op& o : seg)
    if (o.points[0].x + o.points[1].x == 200 && o.points[0].y + o.points[1].y == 100) cross.push_back(o);
  ASSERT_EQ(cross.size(), 4u);
  EXPECT_EQ(cross[0].pen, PenBlackThick);
  EXPECT_EQ(cross[1].pen, PenBlackThick);
  EXPECT_EQ(cross[2].pen, PenCyanThin);
  EXPECT_EQ(cross[3].pen, PenCyanThin);
  EXPECT_EQ(abs(cross[0].points[0].x - cross[0].points[1].x), 14);
  EXPECT_EQ(abs(cross[0].points[0].y - cross[0].points[1].y), 14);
  // Handle 3: the 12 sides of the plus, shadowed then cyan.
  int plus = 0;
  for (const Op& o : seg)
    if (abs(o.points[0].x - 109) <= 9 && abs(o.points[0].y - 65) <= 9 && abs(o.points[1].x - 109) <= 9 &&
        abs(o.points[1].y - 65) <= 9)
      plus++;
  EXPECT_EQ(plus, 24);
  // Handle 1: a circle of radius 10 in the cyan brush.
  std::vector<Op> circles = f.Segments('c');
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].points[0].x, 103);
  EXPECT_EQ(circles[0].points[0].y, 55);
  EXPECT_EQ(circles[0].points[1].x, 10);
  EXPECT_EQ(circles[0].brush, BrushCyan);
  // Handles 5 and 6: their shapes framed; the bands (9, 10) draw nothing.
  std::vector<Op> shapes = f.Segments('r');
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].points.size(), 12u);  // the I of handle 5
  EXPECT_EQ(shapes[1].points.size(), 4u);   // the square of handle 6
  EXPECT_EQ(shapes[1].points[0].x, 118 - 9);
  EXPECT_EQ(shapes[1].points[0].y, 80 - 9);
  EXPECT_TRUE(f.Segments('p').empty());
  EXPECT_TRUE(f.Segments('f').empty());

  // Under the pointer: dark cyan.
  f.rec.ops.clear();
  SetHandleState(s, HandleMove, 0, 1);
  SetHandleState(s, HandleRotate, 0, 1);
  PaintStackHandles(s);
  EXPECT_EQ(f.Segments()[2].pen, PenDarkCyan);
  EXPECT_EQ(f.Segments('c')[0].brush, BrushDarkCyan);
  // Dragging the stack: its cross is left out.
  f.rec.ops.clear();
  gScoutDrag.state = 1;
  PaintStackHandles(s);
  for (const Op& o : f.Segments())
    EXPECT_FALSE(o.points[0].x + o.points[1].x == 200 && o.points[0].y + o.points[1].y == 100);
  gScoutDrag.state = 0;

  // Another stack: a cross of half-size 5 in white, none in three-plane mode.
  ScoutStack* other = DuplicateStack(s) ? gActiveStack : nullptr;
  ASSERT_TRUE(other);
  gActiveStack = other;
  f.rec.ops.clear();
  SetHandleState(s, HandleMove, 1, 1);
  PaintStackHandles(s);
  std::vector<Op> small;
  for (const Op& o : f.Segments())
    if (o.points[0].x + o.points[1].x == 200 && o.points[0].y + o.points[1].y == 100) small.push_back(o);
  ASSERT_EQ(small.size(), 4u);
  EXPECT_EQ(abs(small[0].points[0].x - small[0].points[1].x), 10);
  EXPECT_EQ(small[3].pen, PenWhite);
  gCursorType = CursorThreePlane;
  f.rec.ops.clear();
  PaintStackHandles(s);
  for (const Op& o : f.Segments())
    EXPECT_FALSE(o.points[0].x + o.points[1].x == 200 && o.points[0].y + o.points[1].y == 100);
  gCursorType = CursorParallel;
}

// Stack geometry updates: slab steps that stop at the limits, the single-frame
// field-of-view, interval, thickness, rotation and radial-step drags with their
// clamps, typed angles found on the circle table, and the three-frame moves, turns
// and centring in patient millimetres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "planning/scout_config.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "store/geometry.h"
#include "store/study_record.h"
#include "tests/support/scout_fixtures.h"

namespace {

const double kPi = 3.141592653589793;

struct EditFixture : ScoutModelFixture {
  explicit EditFixture(int16_t maxSlices = 20) : ScoutModelFixture(maxSlices) {
    memset(&gScoutDrag, 0, sizeof(gScoutDrag));
    memset(gScoutFrameRects, 0, sizeof(gScoutFrameRects));
    memset(gScoutFrameViews, 0, sizeof(gScoutFrameViews));
    gStackValueHook = nullptr;
    gScoutLimits.minFov = 2;
    gScoutLimits.maxFov = 40;
    gScoutLimits.minThick = 1;
    gScoutLimits.maxThick = 20;
    gScoutLimits.minInterval = 1;
    gScoutLimits.maxInterval = 50;
    gScoutLimits.gapFactor = 1.0f;
  }
  ~EditFixture() { gStackValueHook = nullptr; }
};

std::vector<std::pair<int, std::string>> gHanded;
void RecordValue(int32_t control, const char* text) { gHanded.push_back({control, text}); }

double LineLength(const StackLine& l) { return hypot(l.End.x - l.Start.x, l.End.y - l.Start.y); }

}  // namespace

TEST(StackEdit, SlabStepsStopAtTheLimits) {
  EditFixture f(256);
  gSlabState.threeD = 1;
  gSlabState.slicesPerSlab = 8;
  ASSERT_TRUE(BuildInitialStack(16, &f.frame));
  StepSliceCount(-1, &f.frame); // 8 would fall below two slabs
  EXPECT_EQ(gActiveStack->LinesInStack, 16);
  StepSliceCount(1, &f.frame);
  EXPECT_EQ(gActiveStack->LinesInStack, 24);
  StepSliceCount(-1, &f.frame);
  EXPECT_EQ(gActiveStack->LinesInStack, 16);

  ASSERT_TRUE(BuildInitialStack(250, &f.frame));
  StepSliceCount(1, &f.frame); // 258 > 256
  EXPECT_EQ(gActiveStack->LinesInStack, 250);

  // A 2-D exam of at most 20 slices: the step is cut short where the count is
  // refused, and the loop ends there.
  EditFixture g(20);
  gSlabState.slicesPerSlab = 8;
  ASSERT_TRUE(BuildInitialStack(18, &g.frame));
  StepSliceCount(1, &g.frame);
  EXPECT_EQ(gActiveStack->LinesInStack, 20);
}

TEST(StackEdit, SingleFrameFovIntervalAndThicknessDrags) {
  EditFixture f;
  ScoutStack* s = BuildInitialStack(3, &f.frame);
  ASSERT_TRUE(s);
  // Angle 0: the field of view grows as the pointer goes left (x 0.01 cm a pixel).
  DragFov(s, -100, 0);
  EXPECT_FLOAT_EQ(s->Fov, 2); // 1 cm is below the minimum
  EXPECT_EQ(gScoutDrag.clamped, 1);
  DragFov(s, -1500, 0);
  EXPECT_FLOAT_EQ(s->Fov, 15);
  EXPECT_EQ(gScoutDrag.clamped, 0);
  EXPECT_NEAR(LineLength(s->lines[1]), 150, 1);
  EXPECT_EQ((s->lines[1].Start.x + s->lines[1].End.x) / 2, 128); // the midpoint kept
  // The hidden pointer's wraps add whole image-area widths.
  gScoutDrag.areaWidth = 201;
  gScoutDrag.fovWrapX = -1;
  DragFov(s, -300, 0);
  EXPECT_FLOAT_EQ(s->Fov, 5);
  gScoutDrag.fovWrapX = 0;

  // 2-D: the interval cannot fall below thickness x gap factor.
  gScoutLimits.gapFactor = 1.5f;
  s->Thick = 5;
  DragInterval(s, 0, 100);
  EXPECT_FLOAT_EQ(s->Interval, 7.5f);
  EXPECT_EQ(gScoutDrag.clamped, 1);
  DragInterval(s, 0, 1000);
  EXPECT_FLOAT_EQ(s->Interval, 10);
  EXPECT_EQ(s->lines[0].Start.y - s->lines[1].Start.y, 10);
  EXPECT_EQ(s->lines[1].Start.y - s->lines[2].Start.y, 10);

  // Thickness: at most interval / gap factor with more than one slice; the value
  // goes to control 18 for the panel to apply.
  s->handles[HandleMove].x = 128;
  s->handles[HandleMove].y = 128;
  s->handles[HandleThickness].x = 128;
  s->handles[HandleThickness].y = 131;
  EXPECT_NEAR(NormalOffsetChange(128, 131, 128, 160), 29, 1e-9);
  EXPECT_NEAR(NormalOffsetChange(128, 131, 300, 131), 0, 1e-9); // along the line
  gHanded.clear();
  gStackValueHook = RecordValue;
  DragThickness(s, 128, 160);
  ASSERT_EQ(gHanded.size(), 1u);
  EXPECT_EQ(gHanded[0].first, 18);
  EXPECT_EQ(gHanded[0].second, "6.6667"); // 10 / 1.5
  gStackValueHook = nullptr;
  DragThickness(s, 128, 131);
  EXPECT_FLOAT_EQ(s->Thick, 5);

  // A frame without scale moves nothing and divides by nothing.
  f.scout.columns = 0;
  gScoutFrames[0].image = &f.scout;
  EXPECT_EQ(NormalOffsetChange(128, 131, 128, 160), 0);
}

TEST(StackEdit, SingleFrameRotationAndRadialStep) {
  EditFixture f;
  ScoutStack* s = BuildInitialStack(1, &f.frame);
  ASSERT_TRUE(s);
  // One slice: the line turns to point at the pointer about its midpoint.
  RotateStackToPoint(s, 128, 228, 0);
  EXPECT_NEAR(s->RefAngle, kPi / 2, 1e-12);
  EXPECT_EQ(s->lines[0].Start.x, 128);
  EXPECT_EQ(s->lines[0].Start.y, 78);
  EXPECT_EQ(s->lines[0].End.y, 178);
  // The pointer on the midpoint: angle 0, no NaN.
  RotateStackToPoint(s, 128, 128, 0);
  EXPECT_EQ(s->RefAngle, 0);
  EXPECT_EQ(s->lines[0].End.x, 178);

  // Three slices 5 apart: the handle sits on the first slice, one interval across,
  // so the angle is corrected by asin(5 / r).
  ScoutStack* t = BuildInitialStack(3, &f.frame);
  RotateStackToPoint(t, 228, 128, 0);
  EXPECT_NEAR(t->RefAngle, 2 * kPi - asin(5.0 / 100), 1e-12);
  // The first slice's line then runs through the pointer.
  const StackLine& first = t->lines[0];
  double cross = (double)(first.End.x - first.Start.x) * (128 - first.Start.y) -
                 (double)(first.End.y - first.Start.y) * (228 - first.Start.x);
  EXPECT_NEAR(cross / LineLength(first), 0, 1.0);
  // The rotation handle: the first slice's east end.
  int32_t x = 0, y = 0;
  RotateHandleCorner(t, &x, &y);
  EXPECT_NEAR(x, first.End.x, 1);
  EXPECT_NEAR(y, first.End.y, 1);

  // Radial step: on the first slice's end the angle is 0 and the step the minimum;
  // at right angles over two gaps 45 degrees; capped at 180 / count.
  gSlabState.radialCount = 3;
  t = BuildInitialStack(1, &f.frame);
  const StackLine l = t->lines[0]; // 78 .. 178 at y 128
  DragRadialStep(l.End.x, l.End.y);
  EXPECT_DOUBLE_EQ(gSlabState.radialStep, 1.0);
  DragRadialStep(128, 28);
  EXPECT_NEAR(gSlabState.radialStep, 45, 1e-9);
  gSlabState.radialCount = 4;
  DragRadialStep(l.Start.x, l.Start.y); // 180 degrees over three gaps, capped at 45
  EXPECT_NEAR(gSlabState.radialStep, 45, 1e-9);
  DragRadialStep(128, 128); // on the midpoint: no angle
  EXPECT_DOUBLE_EQ(gSlabState.radialStep, 1.0);
}

namespace {

// Three frames: an axial scout in frame 1 (256 portal pixels over 25.6 cm), a
// sagittal one in frame 2 and a coronal one in frame 3, and a coronal stack of
// three slices 10 mm apart centred at the isocentre.
struct MultiFrameFixture : EditFixture {
  ImageChunk axial, sagittal, coronal;
  ScoutStack* stack;
  MultiFrameFixture() {
    axial = scout;
    sagittal = scout;
    sagittal.planeAngle1 = 90;
    coronal = scout;
    coronal.planeAngle2 = 90;
    gMultiFrame = 1;
    gScoutFrames[1] = ScoutFrame{256, 256, &axial, 0};
    gScoutFrames[2] = ScoutFrame{256, 256, &sagittal, 1};
    gScoutFrames[3] = ScoutFrame{256, 256, &coronal, 2};
    for (int i = 1; i <= 3; i++) gScoutFrameRects[i] = FrameRect{0, 0, 256, 256};
    stack = AllocateStack(3);
    AppendStack(stack);
    gActiveStack = stack;
    stack->Fov = 10;
    stack->Thick = 5;
    stack->Interval = 10;
    RotationMatrixFromAngles(stack->RefVX, stack->RefVY, stack->RefVZ, 0, 90, 0);
    double h[3], v[3];
    FrameScreenAxes(&axial, h, v);
    ComputeStackAxisCodes(h, v, stack);
    double S[3];
    const double* south = SelectAxis(stack->nSouthAxisID, stack);
    for (int i = 0; i < 3; i++) S[i] = south[i] * SignOf(stack->nSouthAxisID);
    for (int i = 0; i < 3; i++) {
      double k = (1 - i) * 10.0;
      stack->lines[i].Sup = (float)-(k * S[0]);
      stack->lines[i].Left = (float)(k * S[1]);
      stack->lines[i].Ant = (float)(k * S[2]);
    }
  }
};

double NormalDot(const ScoutStack* s, const double* v) {
  return s->RefVX[0] * v[0] + s->RefVX[1] * v[1] + s->RefVX[2] * v[2];
}

}  // namespace

TEST(StackEdit, MultiFrameMoveTurnAndFov) {
  MultiFrameFixture f;
  ScoutStack* s = f.stack;
  // The stack's normal lies along A; on the axial frame its east axis runs along L.
  EXPECT_NEAR(fabs(s->RefVX[2]), 1, 1e-12);
  EXPECT_EQ(abs(s->nOrthAxisID) == 2 || abs(s->nOrthAxisID) == 3, true);

  // Moving: 10 frame pixels right of handle 0 are 10 mm toward the patient's left.
  s->handles[0].x = 128;
  s->handles[0].y = 128;
  gScoutDrag.state = 1;
  float left0 = s->lines[0].Left, sup0 = s->lines[0].Sup;
  MoveStack(s, 138, 128);
  EXPECT_NEAR(s->lines[0].Left - left0, 10, 1e-4);
  EXPECT_NEAR(s->lines[0].Sup - sup0, 0, 1e-4);
  // In a state of no move handle nothing happens.
  gScoutDrag.state = 3;
  MoveStack(s, 200, 200);
  EXPECT_NEAR(s->lines[0].Left - left0, 10, 1e-4);
  gScoutDrag.state = 1;
  s->handles[0].x = 138;
  MoveStack(s, 128, 128);
  EXPECT_NEAR(s->lines[0].Left, left0, 1e-4);

  // The field of view: the west end follows the pointer on frame 1.
  double E[3];
  const double* east = SelectAxis(s->nEastAxisID, s);
  for (int i = 0; i < 3; i++) E[i] = east[i] * SignOf(s->nEastAxisID);
  EXPECT_NEAR(fabs(E[1]), 1, 1e-12);
  int32_t westX = RoundToInt(128 - 60 * E[1]); // 60 mm west of the centre
  DragFov(s, westX, 128);
  EXPECT_NEAR(s->Fov, 11, 1e-5);
  DragFov(s, 128 + RoundToInt(500 * E[1]), 128); // far east: the minimum
  EXPECT_FLOAT_EQ(s->Fov, 2);
  s->Fov = 10;

  // Turning toward a point keeps the normal across I and puts the handle on the
  // first slice's east end under the pointer's direction.
  RotateStackToPoint(s, 228, 28, 0);
  double I[3] = {1, 0, 0};
  EXPECT_NEAR(NormalDot(s, I), 0, 1e-9);
  double C[3] = {-s->lines[1].Sup, s->lines[1].Left, s->lines[1].Ant};
  double H[3] = {-s->lines[0].Sup, s->lines[0].Left, s->lines[0].Ant};
  const double* e2 = SelectAxis(s->nEastAxisID, s);
  for (int i = 0; i < 3; i++) H[i] += 5 * s->Fov * e2[i] * SignOf(s->nEastAxisID) - 0 * C[i];
  // Handle in frame pixels: right along L, down along -A.
  double hx = 128 + H[1], hy = 128 - H[2];
  EXPECT_NEAR(atan2(hy - 128, hx - 128), atan2(-100.0, 100.0), 1e-6);
  // The whole-degree angles name the turned plane.
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, s->Theta, s->Phi, s->Psi);
  EXPECT_NEAR(fabs(NormalDot(s, p)), 1, 1e-3);
  // The slices stay 10 mm apart along the new south axis.
  double d[3] = {-(s->lines[0].Sup - s->lines[1].Sup), s->lines[0].Left - s->lines[1].Left,
                 s->lines[0].Ant - s->lines[1].Ant};
  EXPECT_NEAR(sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 10, 1e-4);
  EXPECT_NEAR(fabs(NormalDot(s, d)), 10, 1e-4);

  // Interval: the first slice's handle follows the pointer along the south axis.
  RotationMatrixFromAngles(s->RefVX, s->RefVY, s->RefVZ, 0, 90, 0);
  double h[3], v[3];
  FrameScreenAxes(&f.axial, h, v);
  ComputeStackAxisCodes(h, v, s);
  const double* south = SelectAxis(s->nSouthAxisID, s);
  double S[3];
  for (int i = 0; i < 3; i++) S[i] = south[i] * SignOf(s->nSouthAxisID);
  for (int i = 0; i < 3; i++) s->lines[i] = StackLine{};
  DragInterval(s, 128, RoundToInt(128 - 20 * S[2]));
  EXPECT_NEAR(s->Interval, 20, 1e-4);
  EXPECT_NEAR(s->lines[0].Ant, 20 * S[2], 1e-4);
  EXPECT_NEAR(s->lines[2].Ant, -20 * S[2], 1e-4);
}

TEST(StackEdit, TypedAnglesOnTheThreeFrames) {
  MultiFrameFixture f;
  ScoutStack* s = f.stack;
  s->handles[0].x = 128;
  s->handles[0].y = 128;
  s->handles[1].x = 178;
  s->handles[1].y = 118;
  struct Case {
    double typed, lineDegrees;
  } cases[] = {{30, 30}, {0, 0}, {180, 0}, {90, 90}, {270, 90}, {-30, 150}, {405, 45}};
  double normals[8][3];
  int n = 0;
  for (const Case& c : cases) {
    SetStackAngle(s, 0, c.typed);
    FrameRect rect = {0, 0, 256, 256};
    IntPoint a, b;
    double angle = -1;
    ComputeSliceLine(s, 1, &f.axial, rect, &angle, &a, &b);
    // The line's angle comes from its whole-pixel ends.
    EXPECT_NEAR(angle * 180 / kPi, c.lineDegrees, 1.0) << c.typed;
    memcpy(normals[n++], s->RefVX, sizeof(double) * 3);
  }
  // 0 and 180 give the same line with opposite normals; 90 and 270 likewise.
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(normals[1][i], -normals[2][i], 1e-3) << i;
    EXPECT_NEAR(normals[3][i], -normals[4][i], 1e-3) << i;
  }
}

TEST(StackEdit, CentringOnTheReferenceImage) {
  MultiFrameFixture f;
  ScoutStack* other = AllocateStack(2);
  AppendStack(other);
  other->Interval = 4;
  RotationMatrixFromAngles(other->RefVX, other->RefVY, other->RefVZ, 0, 0, 0);
  gActiveStack = f.stack;
  ImageRecord records[2];
  memset(records, 0, sizeof(records));
  ImageChunk chunks[2] = {f.axial, f.axial};
  chunks[1].sliceCentre1 = 12;  // Left
  chunks[1].sliceCentre2 = -7;  // Anterior
  chunks[1].sliceCentre3 = 33;  // Superior
  records[0].imageChunk = &chunks[0];
  records[1].imageChunk = &chunks[1];
  StudyRecord study;
  memset(&study, 0, sizeof(study));
  study.images = records;
  study.imageCount = 2;
  gScoutStudy = &study;
  gCurrentRefImage = 1;
  CenterStacksOnReference();
  for (ScoutStack* s : {f.stack, other}) {
    const StackLine& m = s->lines[s->LinesInStack / 2];
    EXPECT_NEAR(m.Left, 12, 1e-5);
    EXPECT_NEAR(m.Ant, -7, 1e-5);
    EXPECT_NEAR(m.Sup, 33, 1e-5);
  }
  // The other stack's slices spread along its axis that the active stack's south
  // identifier names: here its normal, along I.
  EXPECT_NEAR(fabs(other->lines[0].Sup - other->lines[1].Sup), 4, 1e-5);
  EXPECT_NEAR(other->lines[0].Ant, other->lines[1].Ant, 1e-5);
  // An index outside the study changes nothing.
  gMultiFrame = 0;
  gActiveStack->RefImgNum = 0;
  CenterStackOnImage(5);
  EXPECT_EQ(gActiveStack->RefImgNum, 0);
  gScoutStudy = nullptr;
}

// The scouting screen's mouse on the real main window: the new-stack sequence from
// the add-stack handle and another stack picked up by its move handle, the hidden
// pointer of the field-of-view drag wrapping at the screen edge and held at the
// limit, the thickness and slice-band drags, windowing with its copy to the other
// images, zoom and pan, the right button and the scroll routing by mode.
#include <cmath>
#include <vector>

#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_stacks.h"
#include "planning/scout_zoom.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "planning/scouting.h"
#include "tests/support/main_window_fixture_win32.h"
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"

namespace {

class ScoutMouseTest : public MainWindowTest {
 protected:
  void OpenOn(std::initializer_list<int> images) {
    savedSlabs_ = gSlabState;
    for (int i = 0; i < study_->imageCount; i++) {
      study_->images[i].imageChunk->fovCm = 6.4f;
      study_->images[i].imageChunk->sliceThickness = 5.0f;
    }
    for (int i : images) study_->images[i].flags |= ImageSelected;
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    OperatingMode = ModeFrameSelection;
    gMouseMode = ModeFrameSelection;
    Command(CmdScout);
    ASSERT_TRUE(ScoutScreenUp());
    PaintScoutPortal();  // places the handles
  }
  void Press(int x, int y) { SendMessageA(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
  void Move(int x, int y) { SendMessageA(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
  void Release(int x, int y) { SendMessageA(window_, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
  void PressHandle(const ScoutStack* s, int h) {
    ASSERT_EQ(s->handles[h].visible, 1) << "handle " << h;
    Press(s->handles[h].x, s->handles[h].y);
  }
  const StackLine& Middle() { return gActiveStack->lines[gActiveStack->LinesInStack / 2]; }
  void TearDown() override {
    if (ScoutScreenUp()) EndScouting();
    gSlabState = savedSlabs_;
    gMaxPresats = 0;
    MainWindowTest::TearDown();
  }
  MessageBoxRecorder boxes_;
  SlabState savedSlabs_ = {};
};

}  // namespace

TEST_F(ScoutMouseTest, AddStackHandleThenPlaceTurnAndPickTheOtherUp) {
  OpenOn({3});
  ScoutStack* first = gActiveStack;
  const StackHandle& add = first->handles[HandleAddStack];
  ASSERT_EQ(add.visible, 1);
  // The add-stack handle hands a new stack to the pointer: it is picked up at once,
  // follows the pointer, and the release places it.
  Press(add.x, add.y);
  EXPECT_EQ(CountStacks(), 2);
  EXPECT_EQ(gScoutDrag.state, 1);
  EXPECT_EQ(gScoutDrag.newStack, 1);
  ScoutStack* added = gActiveStack;
  ASSERT_NE(added, first);
  POINT c = CursorInClient();
  EXPECT_NEAR(c.x, added->handles[HandleMove].x, 1);
  EXPECT_NEAR(c.y, added->handles[HandleMove].y, 1);
  Move(200, 150);
  Release(200, 150);
  EXPECT_EQ(gScoutDrag.state, 0);
  EXPECT_EQ(gScoutDrag.newStack, 2);
  IntPoint mid = {(Middle().Start.x + Middle().End.x) / 2, (Middle().Start.y + Middle().End.y) / 2};
  EXPECT_NEAR(mid.x, 200, 1);
  EXPECT_NEAR(mid.y, 150, 1);
  // The release puts the pointer on its rotation handle.
  c = CursorInClient();
  EXPECT_NEAR(c.x, added->handles[HandleRotate].x, 1);
  EXPECT_NEAR(c.y, added->handles[HandleRotate].y, 1);
  // The turn that follows ends on the add-stack handle, and the sequence is over.
  PressHandle(added, HandleRotate);
  EXPECT_EQ(gScoutDrag.state, 2);
  EXPECT_EQ(gScoutDrag.newStack, 3);
  Move(mid.x, mid.y + 150);
  Release(mid.x, mid.y + 150);
  EXPECT_EQ(gScoutDrag.newStack, 0);
  EXPECT_NEAR(Middle().Start.x, Middle().End.x, 2);  // turned upright
  c = CursorInClient();
  EXPECT_NEAR(c.x, added->handles[HandleAddStack].x, 1);
  EXPECT_NEAR(c.y, added->handles[HandleAddStack].y, 1);

  // The first stack's move handle picks it up again.
  PaintScoutPortal();
  ASSERT_EQ(first->handles[HandleMove].visible, 1);
  int32_t fx = first->handles[HandleMove].x, fy = first->handles[HandleMove].y;
  Press(fx, fy);
  EXPECT_EQ(gActiveStack, first);
  EXPECT_EQ(gScoutDrag.state, 1);
  Move(fx - 30, fy + 40);
  Release(fx - 30, fy + 40);
  EXPECT_NEAR((Middle().Start.x + Middle().End.x) / 2, fx - 30, 1);
  EXPECT_NEAR((Middle().Start.y + Middle().End.y) / 2, fy + 40, 1);
}

TEST_F(ScoutMouseTest, FieldOfViewDragWrapsAtTheEdgeAndHoldsAtTheLimit) {
  OpenOn({4});
  ScoutStack* s = gActiveStack;
  float fov = s->Fov;
  PressHandle(s, HandleFov);
  ASSERT_EQ(gScoutDrag.state, 5);
  char caption[32] = "";
  GetMenuStringA(GetMenu(window_), CmdModeIndicator, caption, sizeof(caption), MF_BYCOMMAND);
  EXPECT_STREQ(caption, "FoV");
  // The pointer is hidden where its projection gives the field of view back.
  POINT at = CursorInClient();
  int32_t vx = 0, vy = 0, wx = 0, wy = 0;
  PlaceVirtualPointer(5, fov, s->RefAngle, gImageAreaRight, gImageAreaBottom, &vx, &vy, &wx, &wy);
  EXPECT_EQ(at.x, vx);
  EXPECT_EQ(at.y, vy);
  // The lines run left to right: 10 pixels to the left widen by 0.1 cm.
  Move(vx - 10, vy);
  EXPECT_NEAR(gActiveStack->Fov, fov + 0.1, 1e-3);
  // At the left edge the pointer goes to the right edge and the value grows on.
  Move(0, vy);
  float atEdge = gActiveStack->Fov;
  EXPECT_EQ(CursorInClient().x, gImageAreaRight - 1);
  Move(gImageAreaRight - 1, vy);  // the jump's own move
  Move(gImageAreaRight - 51, vy);
  EXPECT_NEAR(gActiveStack->Fov, atEdge + 0.5, 0.02);
  // On to the limit: there the pointer is held on the limit's place.
  for (int i = 0; i < 6 && !gScoutDrag.clamped; i++) {
    Move(0, vy);
    Move(gImageAreaRight - 1, vy);
    Move(gImageAreaRight / 2, vy);
  }
  EXPECT_EQ(gScoutDrag.clamped, 1);
  EXPECT_FLOAT_EQ(gActiveStack->Fov, gScoutLimits.maxFov);
  PlaceVirtualPointer(5, gScoutLimits.maxFov, s->RefAngle, gImageAreaRight, gImageAreaBottom, &vx, &vy, &wx, &wy);
  at = CursorInClient();
  EXPECT_EQ(at.x, vx);
  EXPECT_EQ(at.y, vy);
  Release(at.x, at.y);
  EXPECT_EQ(gScoutDrag.state, 0);
  EXPECT_EQ(gScoutDrag.clamped, 0);
  GetMenuStringA(GetMenu(window_), CmdModeIndicator, caption, sizeof(caption), MF_BYCOMMAND);
  EXPECT_STREQ(caption, "");
  // The middle line is as long as the field of view.
  const StackLine& m = Middle();
  double k = (double)ScoutPortalSide() / 64;  // frame pixels per mm
  EXPECT_NEAR(hypot(m.End.x - m.Start.x, m.End.y - m.Start.y), gScoutLimits.maxFov * 10 * k, 2);
}

TEST_F(ScoutMouseTest, ThicknessAndSliceBandDrags) {
  OpenOn({5});
  Command(26);  // Thickness on: its handle is offered
  Command(3);
  Command(3);
  ASSERT_EQ(gActiveStack->LinesInStack, 3);
  PaintScoutPortal();
  ScoutStack* s = gActiveStack;
  float thick = s->Thick;
  const StackHandle& t = s->handles[HandleThickness];
  int32_t tx = t.x, ty = t.y;
  PressHandle(s, HandleThickness);
  ASSERT_EQ(gScoutDrag.state, 3);
  // Three slices: 3 mm nearer the middle line thin each slice by 1 mm. The handle
  // is on the outer edge of the last slice, which lies above the middle line.
  double k = (double)ScoutPortalSide() / 64;
  int32_t dy = RoundToInt(3 * k);
  Move(tx, ty + dy);
  EXPECT_NEAR(gActiveStack->Thick, thick - 1, 0.1);
  // Away from it the slices cannot grow past the interval (gap factor 1).
  Move(tx, ty - 4 * dy);
  EXPECT_LE(gActiveStack->Thick, gActiveStack->Interval / gScoutLimits.gapFactor + 1e-4);
  Move(tx, ty + dy);
  Release(tx, ty + dy);
  EXPECT_NEAR(gActiveStack->Thick, thick - 1, 0.1);
  EXPECT_EQ(gScoutDrag.state, 0);

  // The last slice's band: dragging it out to 8 intervals from the middle line
  // gives 16 slices.
  PaintScoutPortal();
  s = gActiveStack;
  ASSERT_EQ(s->handles[HandleLastSliceBand].visible, 1);
  const StackLine& last = s->lines[s->LinesInStack - 1];
  int32_t bx = (last.Start.x + last.End.x) / 2, by = last.Start.y;
  Press(bx, by);
  ASSERT_EQ(gScoutDrag.state, 10);
  int32_t my = Middle().Start.y;
  Move(bx, my + RoundToInt(8 * s->Interval * k));
  EXPECT_EQ(gActiveStack->LinesInStack, 16);
  Release(bx, my + RoundToInt(8 * gActiveStack->Interval * k));
  EXPECT_EQ(gScoutDrag.state, 0);
}

TEST_F(ScoutMouseTest, WindowDragCopiesToTheStudy) {
  OpenOn({2});
  // A press on the frame away from the handles and the zoom corner windows it.
  Press(20, 20);
  ASSERT_EQ(gScoutDrag.state, 17);
  Move(gImageAreaLeft, gImageAreaLeft);
  EXPECT_EQ(study_->images[2].windowLevel, 0);
  EXPECT_EQ(study_->images[2].windowWidth, 0);
  Move(gImageAreaLeft - 10, 3);
  EXPECT_EQ(study_->images[2].windowLevel, 0);
  Move(2000, 2000);
  EXPECT_EQ(study_->images[2].windowLevel, 4095);
  EXPECT_EQ(study_->images[2].windowWidth, 4095);
  Move(gImageAreaLeft + 300, gImageAreaLeft + 150);
  int32_t level = study_->images[2].windowLevel, width = study_->images[2].windowWidth;
  EXPECT_EQ(level, (int32_t)(300 * gScreenScaleX));
  EXPECT_EQ(width, (int32_t)(150 * gScreenScaleY));
  // Every image of the study takes the window.
  for (int i = 0; i < study_->imageCount; i++) {
    EXPECT_EQ(study_->images[i].windowLevel, level) << i;
    EXPECT_EQ(study_->images[i].windowWidth, width) << i;
  }
  Release(gImageAreaLeft + 300, gImageAreaLeft + 150);
  EXPECT_EQ(gScoutDrag.state, 0);
  POINT c = CursorInClient();
  EXPECT_EQ(c.x, 20);  // back on the press
  EXPECT_EQ(c.y, 20);
}

TEST_F(ScoutMouseTest, ZoomAtTheTopAndBottomThenPan) {
  OpenOn({6});
  int32_t side = ScoutPortalSide();
  Press(side - 5, side - 5);  // the zoom corner
  ASSERT_EQ(gScoutDrag.state, 18);
  Move(side - 5, 0);
  EXPECT_DOUBLE_EQ(gScoutZoom.zoom, gScoutZoom.upperBound);
  const ScoutImageView* v = ScoutViewOf(study_, ViewOfImage(gScoutFrames[0].image));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->visibleWidth, 16);  // 64 / 4
  // A zoom below 1 re-centres the view.
  SetPanPoint(100, 100);
  Move(side - 5, gImageAreaBottom);
  EXPECT_DOUBLE_EQ(gScoutZoom.zoom, gScoutZoom.lowerBound);
  EXPECT_LT(gScoutZoom.zoom, 1.0);
  EXPECT_NEAR(v->panX, gImageAreaRight / 2, 1);
  EXPECT_NEAR(v->panY, gImageAreaBottom / 2, 1);
  // Halfway: the stacks are drawn through the zoomed view.
  Move(side - 5, gImageAreaBottom / 4);
  ASSERT_GT(gScoutZoom.zoom, 1.0);
  // The release of a zoom above 1 begins the pan, without a button.
  Release(side - 5, gImageAreaBottom / 4);
  EXPECT_EQ(gScoutDrag.state, 19);
  SendMessageA(window_, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
  EXPECT_EQ(v->panX, 300);
  EXPECT_EQ(v->panY, 200);
  EXPECT_NE(gScoutFrameViews[0].offsetX, 0);
  // Centred again, the move handle takes the pointer where it is drawn, and a drag
  // of the zoomed picture moves the stack by the picture's pixels.
  SetPanPoint(gImageAreaRight / 2, gImageAreaBottom / 2);
  PaintScoutPortal();
  const StackHandle& h = gActiveStack->handles[HandleMove];
  UseFrameView(0);
  double scale = gFrameView.scale;
  ASSERT_GT(scale, 1.0);
  int32_t hx = h.x, hy = h.y, fx = h.x;
  FrameToView(&hx, &hy);
  ASSERT_GT(hx, 0);
  ASSERT_LT(hx, side);
  // A left press while panning zooms again from the height of the zoom.
  Press(300, 200);
  EXPECT_EQ(gScoutDrag.state, 18);
  POINT c = CursorInClient();
  EXPECT_EQ(c.y, HeightOfZoom(gScoutZoom.zoom, gImageAreaBottom, gScoutZoom.lowerBound, gScoutZoom.upperBound));
  Release(c.x, c.y);
  EXPECT_EQ(gScoutDrag.state, 19);
  // A right press ends the pan.
  SendMessageA(window_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(300, 200));
  EXPECT_EQ(gScoutDrag.state, 0);
  Press(hx, hy);
  ASSERT_EQ(gScoutDrag.state, 1);
  Move(hx + 60, hy);
  Release(hx + 60, hy);
  EXPECT_NEAR(gActiveStack->handles[HandleMove].x - fx, 60 / scale, 1.5);
}

TEST_F(ScoutMouseTest, RightButtonAndScrollRouting) {
  OpenOn({7});
  ScoutStack* s = gActiveStack;
  // The right button on the single frame puts the stack on the frame's image.
  Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, 8);
  SendMessageA(window_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(40, 40));
  EXPECT_EQ(s->RefImgNum, 8);
  EXPECT_EQ(gCurrentRefImage, 8);
  // The panel's bars answer only in the scouting mode.
  float fov = gActiveStack->Fov;
  OperatingMode = ModeIdle;
  SendMessageA(window_, WM_VSCROLL, SB_LINEUP, (LPARAM)ScoutControl(42));
  EXPECT_FLOAT_EQ(gActiveStack->Fov, fov);
  OperatingMode = ModeScouting;
  SendMessageA(window_, WM_VSCROLL, SB_LINEUP, (LPARAM)ScoutControl(42));
  EXPECT_NEAR(gActiveStack->Fov, fov + 0.1, 1e-4);
}

TEST_F(ScoutMouseTest, FrameTwoHandlesOnTwoFrames) {
  OpenOn({2, 7});
  ASSERT_EQ(gMultiFrame, 1);
  ScoutStack* s = gActiveStack;
  // Both frames show the same view: frame 2 has its move handle but no turn handle.
  EXPECT_EQ(s->handles[HandleMoveFrame2].visible, 1);
  EXPECT_EQ(s->handles[HandleRotateFrame2].visible, 0);
  int32_t hx = s->handles[HandleMoveFrame2].x, hy = s->handles[HandleMoveFrame2].y;
  EXPECT_GE(hx, ScoutPortalSide() / 2);
  Press(hx, hy);
  ASSERT_EQ(gScoutDrag.state, 6);
  EXPECT_EQ(gCurrentRefImage, 7);  // the frame pressed gives the reference image
  // The stacks went onto its centre, and the pointer with the handle.
  POINT c = CursorInClient();
  EXPECT_NEAR(c.x, s->handles[HandleMoveFrame2].x, 1);
  EXPECT_NEAR(c.y, s->handles[HandleMoveFrame2].y, 1);
  hx = s->handles[HandleMoveFrame2].x;
  hy = s->handles[HandleMoveFrame2].y;
  float left = Middle().Left;
  Move(hx + 20, hy);
  Release(hx + 20, hy);
  EXPECT_NEAR(Middle().Left - left, 20 * 64.0 / (ScoutPortalSide() / 2), 0.5);
  // Frame 1's turn handle at the first slice's east end, inside the frame.
  PaintScoutPortal();
  const StackHandle& r = gActiveStack->handles[HandleRotate];
  ASSERT_EQ(r.visible, 1);
  EXPECT_LT(r.x, ScoutPortalSide() / 2);
  EXPECT_GE(r.x, 0);
}

TEST_F(ScoutMouseTest, IntervalRadialStepAndSlabDrags) {
  OpenOn({3});
  Command(3);
  ASSERT_EQ(gActiveStack->LinesInStack, 2);
  PaintScoutPortal();
  ScoutStack* s = gActiveStack;
  float interval = s->Interval;
  double k = (double)ScoutPortalSide() / 64;
  // The interval's hidden pointer runs across the lines: 20 pixels down, 0.2 mm more.
  PressHandle(s, HandleInterval);
  ASSERT_EQ(gScoutDrag.state, 4);
  POINT at = CursorInClient();
  Move(at.x, at.y + 20);
  EXPECT_NEAR(gActiveStack->Interval, interval + 0.2, 1e-3);
  Release(at.x, at.y + 20);
  const StackLine& a = gActiveStack->lines[0];
  const StackLine& b = gActiveStack->lines[1];
  EXPECT_NEAR(abs(a.Start.y - b.Start.y), gActiveStack->Interval * k, 1);

  // Radial: the step handle of the stack after the active one opens the fan.
  Command(3);
  Command(69);
  ASSERT_EQ(gCursorType, CursorRadial);
  ASSERT_EQ(gSlabState.radialCount, 3);
  PaintScoutPortal();
  ScoutStack* next = gActiveStack->next;
  ASSERT_NE(next, gActiveStack);
  ASSERT_EQ(next->handles[HandleRadialStep].visible, 1);
  Press(next->handles[HandleRadialStep].x, next->handles[HandleRadialStep].y);
  ASSERT_EQ(gScoutDrag.state, 16);
  // The pointer 60 degrees round from the first line's end: 30 degrees a step.
  const StackLine& l = gActiveStack->lines[0];
  double mx = (l.Start.x + l.End.x) / 2.0, my = (l.Start.y + l.End.y) / 2.0;
  double a0 = atan2(l.End.y - my, l.End.x - mx), r = 150, turn = 60 * 3.141592653589793 / 180;
  int px = RoundToInt(mx + r * cos(a0 + turn)), py = RoundToInt(my + r * sin(a0 + turn));
  Move(px, py);
  EXPECT_NEAR(gSlabState.radialStep, 30, 1.0);
  EXPECT_EQ(CountStacks(), 3);
  Release(px, py);
  EXPECT_EQ(gScoutDrag.state, 0);
}

TEST_F(ScoutMouseTest, SlabThicknessDragInAThreeDExam) {
  OpenOn({4});
  gSlabState.threeD = 1;
  gSlabState.slabCount = 1;
  gSlabState.slicesPerSlab = 1;
  gSlabState.slabThick = 20;
  gSlabState.slabOver = 1.25;
  gSlabState.minSlabThick = 5;
  gSlabState.maxSlabThick = 60;
  gSlabState.minSlabOver = 1;
  gSlabState.maxSlabOver = 2;
  PaintScoutPortal();
  ScoutStack* s = gActiveStack;
  ASSERT_EQ(s->handles[HandleSlabThickness].visible, 1);
  ASSERT_EQ(s->handles[HandleSlabOversampling].visible, 1);
  int32_t hx = s->handles[HandleSlabThickness].x, hy = s->handles[HandleSlabThickness].y;
  const StackLine& m = Middle();
  int32_t side = hy < m.Start.y ? -1 : 1;  // away from the middle line
  double k = (double)ScoutPortalSide() / 64;
  Press(hx, hy);
  ASSERT_EQ(gScoutDrag.state, 14);
  // 2 mm further out: the slab, grown on both sides, is 4 mm thicker.
  Move(hx, hy + side * RoundToInt(2 * k));
  EXPECT_NEAR(gSlabState.slabThick, 24, 0.2);
  Release(hx, hy + side * RoundToInt(2 * k));
  EXPECT_EQ(gScoutDrag.state, 0);
}

TEST_F(ScoutMouseTest, TurnOnFrameTwoAndMoveOnFrameThree) {
  // One axial, one sagittal and one coronal image, ordered into the frames by view.
  study_->images[7].imageChunk->planeAngle1 = 90;
  study_->images[9].imageChunk->planeAngle2 = 90;
  OpenOn({2, 7, 9});
  ASSERT_EQ(gMultiFrame, 1);
  ASSERT_EQ(gScoutDisplay.thirdFrame, 1);
  ScoutStack* s = gActiveStack;
  int32_t half = ScoutPortalSide() / 2;
  const StackHandle& turn = s->handles[HandleRotateFrame2];
  ASSERT_EQ(turn.visible, 1) << "parallel " << gScoutDisplay.frameParallel[1];
  EXPECT_GE(turn.x, half);
  EXPECT_LT(turn.y, half);
  int16_t angles[3] = {s->Theta, s->Phi, s->Psi};
  double normal[3] = {s->RefVX[0], s->RefVX[1], s->RefVX[2]};
  // Turning on frame 2 turns the stack about its orth axis: the normal changes.
  int32_t tx = turn.x, ty = turn.y;
  Press(tx, ty);
  ASSERT_EQ(gScoutDrag.state, 7);
  int32_t cx = s->handles[HandleMoveFrame2].x, cy = s->handles[HandleMoveFrame2].y;
  Move(cx + 60, cy + 60);
  Release(cx + 60, cy + 60);
  double moved = fabs(gActiveStack->RefVX[0] - normal[0]) + fabs(gActiveStack->RefVX[1] - normal[1]) +
                 fabs(gActiveStack->RefVX[2] - normal[2]);
  EXPECT_GT(moved, 0.1);
  EXPECT_TRUE(gActiveStack->Theta != angles[0] || gActiveStack->Phi != angles[1] || gActiveStack->Psi != angles[2]);
  // The turn follows the pointer: the handle now lies toward it from the centre.
  PaintScoutPortal();
  const StackHandle& c2 = gActiveStack->handles[HandleMoveFrame2];
  const StackHandle& t2 = gActiveStack->handles[HandleRotateFrame2];
  ASSERT_EQ(t2.visible, 1);
  double want = atan2(cy + 60.0 - c2.y, cx + 60.0 - c2.x), got = atan2((double)t2.y - c2.y, (double)t2.x - c2.x);
  EXPECT_NEAR(remainder(got - want, 2 * 3.141592653589793), 0, 0.2) << got << " " << want;
  // The centre handle of frame 3 moves the stack in that frame's plane.
  PaintScoutPortal();
  const StackHandle& h3 = gActiveStack->handles[HandleMoveFrame3];
  ASSERT_EQ(h3.visible, 1);
  int32_t x3 = h3.x, y3 = h3.y;
  ASSERT_GE(y3, half);
  StackLine before = Middle();
  Press(x3, y3);
  ASSERT_EQ(gScoutDrag.state, 8);
  Move(x3, y3 + 20);
  Release(x3, y3 + 20);
  // The frames are ordered by view, so which view frame 3 shows depends on the
  // planned exam; the stack moves 20 pixels of 64 mm over the half side in the patient.
  double dS = Middle().Sup - before.Sup, dA = Middle().Ant - before.Ant, dL = Middle().Left - before.Left;
  EXPECT_NEAR(sqrt(dS * dS + dA * dA + dL * dL), 20 * 64.0 / half, 0.5) << dS << " " << dA << " " << dL;
}

TEST_F(ScoutMouseTest, CursorShapesFollowThePointer) {
  OpenOn({5});
  Command(3);
  Command(3);
  PaintScoutPortal();
  ScoutStack* s = gActiveStack;
  auto hover = [&](int x, int y) { SendMessageA(window_, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); };
  // Over the centre handle: the cross, and the handle takes the hover colour.
  hover(s->handles[HandleMove].x, s->handles[HandleMove].y);
  EXPECT_EQ(gActiveStack->handles[HandleMove].idle, 0);
  EXPECT_EQ(GetCursor(), gCrossCursor ? gCrossCursor : LoadCursorA(nullptr, IDC_CROSS));
  // Over a slice band of horizontal lines: the up-down arrow.
  const StackLine& last = s->lines[s->LinesInStack - 1];
  hover((last.Start.x + last.End.x) / 2 + 60, last.Start.y);
  EXPECT_EQ(gSliceBandCursor, 1);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZENS));
  // Away from the stack: the arrow; in the frame's zoom corner the zoom cursor.
  int32_t side = ScoutPortalSide();
  hover(20, 20);
  EXPECT_EQ(gSliceBandCursor, 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  hover(side - 5, side - 5);
  EXPECT_EQ(GetCursor(), gZoomCursor);
}

TEST_F(ScoutMouseTest, TheFrameIsDrawnAtTheZoom) {
  OpenOn({6});
  int32_t side = ScoutPortalSide();
  // Twenty points along a row away from the stack, at zoom 1 and at zoom 4.
  auto row = [&]() {
    PaintScoutPortal();
    std::vector<COLORREF> v;
    HDC dc = GetDC(window_);
    for (int i = 0; i < 20; i++) v.push_back(GetPixel(dc, side / 8 + i * side / 40, side / 8));
    ReleaseDC(window_, dc);
    return v;
  };
  std::vector<COLORREF> before = row();
  Press(side - 5, side - 5);
  Move(side - 5, 0);
  Release(side - 5, 0);
  ASSERT_DOUBLE_EQ(gScoutZoom.zoom, gScoutZoom.upperBound);
  std::vector<COLORREF> zoomed = row();
  EXPECT_NE(before, zoomed);
  // Four times as large: neighbouring samples a quarter as far apart in the image
  // repeat more often.
  int repeats = 0, repeatsBefore = 0;
  for (int i = 1; i < 20; i++) {
    repeats += zoomed[i] == zoomed[i - 1];
    repeatsBefore += before[i] == before[i - 1];
  }
  EXPECT_GT(repeats, repeatsBefore);
  SendMessageA(window_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
  EXPECT_EQ(gScoutDrag.state, 0);
}

TEST_F(ScoutMouseTest, PresatModeShowsItsPanel) {
  OpenOn({4});
  gMaxPresats = 2;
  EnableScoutControl(30, true);
  Command(30);
  ASSERT_EQ(gCursorType, CursorPresat);
  // The band's angle and thickness stay editable; what means nothing for a band is off.
  for (int id : {60, 17, 18}) EXPECT_TRUE(ScoutControl(id) && IsWindowEnabled(ScoutControl(id))) << id;
  for (int id : {19, 20, 48, 26, 53, 3, 6, 30, 34, 50, 51, 52})
    if (ScoutControl(id)) EXPECT_FALSE(IsWindowEnabled(ScoutControl(id))) << id;
  char text[64] = "";
  GetWindowTextA(ScoutControl(29), text, sizeof(text));
  EXPECT_STREQ(text, "Active Presat");
  GetWindowTextA(ScoutControl(2), text, sizeof(text));
  EXPECT_STREQ(text, "Presat");
  EXPECT_EQ(gScoutDisplay.thickness, 1);
  EXPECT_EQ(gScoutDisplay.perpendicular, 0);
  EXPECT_EQ(gScoutDisplay.actualWrap, 0);
  EXPECT_EQ(gScoutDisplay.potentialWrap, 0);
  EXPECT_EQ(PerpendicularBeforePresat(), 1);
}

// Add Stack from the button (or the popup) puts the pointer on the new stack's move
// handle as the zoomed frame shows it; the next press there picks it up.
TEST_F(ScoutMouseTest, AddStackButtonPutsThePointerOnTheNewStack) {
  OpenOn({3});
  ScoutStack* first = gActiveStack;
  // Away from the centre, which the zoom keeps in place.
  int32_t side = ScoutPortalSide();
  PressHandle(first, HandleMove);
  Move(side / 3, side / 3);
  Release(side / 3, side / 3);
  ApplyScoutZoom(2.0);
  PaintScoutPortal();
  Command(2);
  ASSERT_EQ(CountStacks(), 2);
  ScoutStack* added = gActiveStack;
  ASSERT_NE(added, first);
  EXPECT_EQ(gScoutDrag.state, 0);
  EXPECT_EQ(gScoutDrag.newStack, 0);
  EXPECT_EQ(gScoutDisplay.bold, 1);
  const StackHandle& h = added->handles[HandleMove];
  ASSERT_EQ(h.visible, 1);
  int32_t x = h.x, y = h.y;
  UseFrameView(0);
  FrameToView(&x, &y);
  EXPECT_NE(x, h.x);  // the zoom moves it on the screen
  POINT c = CursorInClient();
  EXPECT_NEAR(c.x, x, 1);
  EXPECT_NEAR(c.y, y, 1);
  Press(x, y);
  EXPECT_EQ(gScoutDrag.state, 1);
  EXPECT_EQ(gActiveStack, added);
  Move(x + 20, y + 10);
  Release(x + 20, y + 10);
  EXPECT_EQ(gScoutDrag.state, 0);
  EXPECT_EQ(gScoutDisplay.bold, 0);
}

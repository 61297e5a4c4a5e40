// The scout portal on the real main window, checked in pixels: the green line where
// a coronal frame's plane crosses an axial frame, the cyan border of the frame to
// scroll, the yellow reference marker and position line of the single frame, which
// turn white on another image, a zoomed-out image centred in its frame, Reverse
// Window inverting the picture but not what is drawn on it, the active stack's
// handles and the purple presat bands.
#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_stacks.h"
#include "planning/scout_geometry.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "planning/scouting.h"
#include "tests/support/main_window_fixture_win32.h"
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"

namespace {

class ScoutPortalTest : public MainWindowTest {
 protected:
  void OpenOn(std::initializer_list<int> images) {
    // 64 pixels at one per mm over 6.4 cm, 5 mm slices.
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
  }
  // Pixels of the colour in the rectangle [x0, x1) x [y0, y1).
  int Count(int x0, int y0, int x1, int y1, COLORREF colour) {
    HDC dc = GetDC(window_);
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += GetPixel(dc, x, y) == colour ? 1 : 0;
    ReleaseDC(window_, dc);
    return n;
  }
  void TearDown() override {
    if (ScoutScreenUp()) EndScouting();
    MainWindowTest::TearDown();
  }
  MessageBoxRecorder boxes_;
};

const COLORREF kGreen = RGB(0, 160, 0), kCyan = RGB(0, 255, 255), kYellow = RGB(255, 255, 0);

}  // namespace

TEST_F(ScoutPortalTest, IntersectionLineAndTheBorderOfTheFrameToScroll) {
  // Image 7 is coronal, 24 mm anterior of the axial image 2's centre.
  study_->images[7].imageChunk->planeAngle2 = 90;
  study_->images[7].imageChunk->sliceCentre2 = 24;
  OpenOn({2, 7});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gMultiFrame, 1);
  // A small stack keeps the frames' edges and the line's row free of its drawing.
  gActiveStack->Fov = 3.2f;
  PaintScoutPortal();
  int32_t half = ScoutPortalSide() / 2;
  int axial = gScoutFrames[1].imageIndex == 2 ? 1 : 2;
  ASSERT_EQ(gScoutFrames[axial].imageIndex, 2);
  int left = axial == 1 ? 0 : half;
  // 24 mm anterior of the centre on a 64 mm frame: a quarter of the way from the
  // top less an eighth.
  int row = RoundToInt((32 - 24) * half / 64.0);
  int onLine = Count(left + 5, row, left + half - 5, row + 1, kGreen);
  EXPECT_GT(onLine, (half - 10) * 3 / 4);
  EXPECT_EQ(Count(left + 5, row + 6, left + half - 5, row + 7, kGreen), 0);
  // "Intersection Lines (green)" off: gone.
  Command(58);
  EXPECT_EQ(gScoutDisplay.intersectionLines, 0);
  PaintScoutPortal();
  EXPECT_EQ(Count(left + 5, row, left + half - 5, row + 1, kGreen), 0);

  // The frame to scroll has the cyan border: frame 1 at the start, frame 2 after.
  EXPECT_EQ(gFrameToScroll, 0);
  EXPECT_GT(Count(5, 0, half - 5, 1, kCyan), half * 3 / 4);
  EXPECT_GT(Count(0, 5, 1, half - 5, kCyan), half * 3 / 4);
  // No border: at most the few pixels where the active stack's lines meet the edge.
  EXPECT_LT(Count(half + 5, 0, 2 * half - 5, 1, kCyan), 8);
  gFrameToScroll = 1;
  PaintScoutPortal();
  EXPECT_LT(Count(5, 0, half - 5, 1, kCyan), 8);
  EXPECT_GT(Count(half + 5, 0, 2 * half - 5, 1, kCyan), half * 3 / 4);
  EXPECT_GT(Count(2 * half - 1, 5, 2 * half, half - 5, kCyan), half * 3 / 4);
}

TEST_F(ScoutPortalTest, TheReferenceImageIsMarkedInYellowOthersGetTheHint) {
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gActiveStack->RefImgNum, 3);
  PaintScoutPortal();
  int32_t side = ScoutPortalSide();
  // The marker and the position line above the bottom edge, inside the yellow
  // border.
  int marked = Count(6, side - 34, side / 2, side - 5, kYellow);
  EXPECT_GT(marked, 30);
  // The next image is not the stack's reference: white texts, no border.
  Command(CmdNextPage);
  ASSERT_EQ(gScoutFrames[0].imageIndex, 4);
  PaintScoutPortal();
  EXPECT_EQ(Count(6, side - 34, side / 2, side - 5, kYellow), 0);
  EXPECT_EQ(Count(0, side / 2, 3, side / 2 + 20, kYellow), 0);
  // Back on the reference: yellow again.
  Command(CmdPreviousPage);
  PaintScoutPortal();
  EXPECT_EQ(Count(6, side - 34, side / 2, side - 5, kYellow), marked);
}

TEST_F(ScoutPortalTest, ZoomedOutImagesAreCentredAndReverseWindowInvertsOnlyTheImage) {
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  int32_t side = ScoutPortalSide();
  auto lit = [&](int x0, int y0, int x1, int y1) {
    HDC dc = GetDC(window_);
    int n = 0;
    for (int y = y0; y < y1; y += 2)
      for (int x = x0; x < x1; x += 2) n += GetPixel(dc, x, y) != RGB(0, 0, 0);
    ReleaseDC(window_, dc);
    return n;
  };
  // At zoom 1 the image fills the frame; zoomed out to a half it sits in the middle
  // with black around it.
  PaintScoutPortal();
  int outerBefore = lit(side / 16, side / 8, side / 4 - 4, side / 4);
  EXPECT_GT(outerBefore, 0);
  double zoom = gScoutZoom.zoom;
  gScoutZoom.zoom = 0.5;
  PaintScoutPortal();
  EXPECT_EQ(lit(side / 16, side / 8, side / 4 - 4, side / 4), 0);
  EXPECT_GT(lit(side / 4 + 4, side / 4 + 4, side / 2 - 20, side / 2 - 20), 0);
  // The stack shrinks with it: its middle line, across the whole frame at zoom 1,
  // now stops at the picture's edge.
  const StackLine& m = gActiveStack->lines[gActiveStack->LinesInStack / 2];
  ASSERT_EQ(m.Start.y, m.End.y);
  int row = side / 2 + (m.Start.y - side / 2) / 2;
  EXPECT_EQ(Count(side / 16, row, side / 4 - 4, row + 1, kCyan), 0);
  EXPECT_GT(Count(side / 4 + 30, row, side / 2 - 30, row + 1, kCyan), side / 8);
  gScoutZoom.zoom = zoom;
  PaintScoutPortal();
  EXPECT_GT(Count(side / 16, m.Start.y, side / 4 - 4, m.Start.y + 1, kCyan), side / 8);

  // Reverse Window: the picture inverted, the yellow reference marker not.
  PaintScoutPortal();
  HDC dc = GetDC(window_);
  COLORREF plain = GetPixel(dc, side / 4 + 1, side / 8 + 1);
  ReleaseDC(window_, dc);
  int marked = Count(6, side - 34, side / 2, side - 5, kYellow);
  ASSERT_GT(marked, 0);
  Command(62);
  ASSERT_EQ(gScoutDisplay.reverseWindow, 1);
  PaintScoutPortal();
  dc = GetDC(window_);
  COLORREF inverted = GetPixel(dc, side / 4 + 1, side / 8 + 1);
  ReleaseDC(window_, dc);
  EXPECT_EQ(GetRValue(inverted), 255 - GetRValue(plain));
  EXPECT_EQ(Count(6, side - 34, side / 2, side - 5, kYellow), marked);
  Command(62);
}

TEST_F(ScoutPortalTest, HandlesAndPresatBandsInPixels) {
  OpenOn({5});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gMultiFrame, 0);
  PaintScoutPortal();
  // The active stack's handles in their shapes: the move handle an X cross, cyan on
  // its diagonals with the black shadow beside them; the field-of-view handle a
  // square framed in cyan, open inside.
  const StackHandle& move = gActiveStack->handles[HandleMove];
  ASSERT_EQ(move.visible, 1);
  int onDiagonal = 0;
  for (int k = 2; k <= 6; k++) {
    onDiagonal += Count(move.x + k, move.y + k, move.x + k + 1, move.y + k + 1, kCyan);
    onDiagonal += Count(move.x - k, move.y + k, move.x - k + 1, move.y + k + 1, kCyan);
  }
  EXPECT_EQ(onDiagonal, 10);
  EXPECT_EQ(Count(move.x + 3, move.y + 2, move.x + 4, move.y + 3, RGB(0, 0, 0)), 1);
  const StackHandle& fov = gActiveStack->handles[HandleFov];
  ASSERT_EQ(fov.visible, 1);
  int32_t fx = fov.x, fy = fov.y;
  EXPECT_GE(Count(fx, fy - 9, fx + 9, fy - 8, kCyan), 8);
  EXPECT_GE(Count(fx + 8, fy - 7, fx + 9, fy - 2, kCyan), 4);  // a region stops short of its right edge
  EXPECT_EQ(Count(fx + 2, fy - 6, fx + 7, fy - 2, kCyan), 0);

  // One presat band whose faces cross the frame at rows 100 and 140: purple lines
  // drawn ten times as long, numbered 1.
  int32_t side = ScoutPortalSide();
  gPresatFacesA = (PresatBand*)calloc(1, sizeof(PresatBand));
  gPresatFacesB = (PresatBand*)calloc(1, sizeof(PresatBand));
  ASSERT_TRUE(gPresatFacesA && gPresatFacesB);
  int32_t a[4] = {side / 2 - 60, 100, side / 2 + 60, 100}, b[4] = {side / 2 - 60, 140, side / 2 + 60, 140};
  memcpy(gPresatFacesA->line, a, sizeof(a));
  memcpy(gPresatFacesB->line, b, sizeof(b));
  gPresatFileCount = 1;
  PaintScoutPortal();
  const COLORREF purple = RGB(160, 0, 160);
  // Dashed (no presat limit): most of each row, well beyond the face's own length.
  EXPECT_GT(Count(10, 140, side - 10, 141, purple), (side - 20) / 3);
  EXPECT_GT(Count(10, 100, side / 2 - 100, 101, purple), 10);
  EXPECT_EQ(Count(10, 120, side - 10, 121, purple), 0);
  // Presats off: gone.
  Command(34);
  ASSERT_EQ(gScoutDisplay.presats, 0);
  PaintScoutPortal();
  EXPECT_EQ(Count(10, 140, side - 10, 141, purple), 0);
}

// The field-of-view read-out stands at its handle as the zoomed and panned frame
// shows it, not at the handle's place in the frame's own pixels.
TEST_F(ScoutPortalTest, DragReadoutFollowsTheZoomAndPan) {
  OpenOn({5});
  ASSERT_TRUE(ScoutScreenUp());
  int32_t side = ScoutPortalSide();
  ApplyScoutZoom(2.0);
  SetPanPoint(side / 3, side / 3);
  PaintScoutPortal();
  const StackHandle& fov = gActiveStack->handles[HandleFov];
  ASSERT_EQ(fov.visible, 1);
  int32_t x = fov.x, y = fov.y;
  UseFrameView(0);
  FrameToView(&x, &y);
  ASSERT_GT(abs(x - fov.x) + abs(y - fov.y), 60);  // far apart at this zoom and pan
  const COLORREF white = RGB(255, 255, 255);
  auto textAt = [&](int32_t px, int32_t py) {
    int32_t left = px < 3 ? 3 : px;
    int32_t bottom = py > side - 3 ? side - 3 : py;
    return Count(left, bottom - 12, left + 60, bottom, white);
  };
  int before = textAt(x, y);
  gScoutDrag.state = 5;
  PaintScoutPortal();
  int during = textAt(x, y);
  int raw = textAt(fov.x, fov.y);
  gScoutDrag.state = 0;
  PaintScoutPortal();
  EXPECT_GT(during, before + 20);
  EXPECT_LE(raw, textAt(fov.x, fov.y) + 2);
}

// The scouting screen on the real main window: opened from marked images, its
// controls, the stacks painted on the scout portal (checked in pixels), the slice
// count and toggles changed through the controls, a handle dragged, and the ways out.
#include "planning/presat_bands.h"
#include "planning/scout_stacks.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "planning/scouting.h"
#include "link/net_server.h"
#include "store/geometry.h"
#include "planning/scout_panel_win32.h"
#include "tests/support/main_window_fixture_win32.h"
#include "planning/scouting_screen_win32.h"

namespace {

class ScoutingScreenTest : public MainWindowTest {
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
  COLORREF PixelAt(int x, int y) {
    HDC dc = GetDC(window_);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window_, dc);
    return c;
  }
  // Pixels of the colour along the row within [x0, x1).
  int CountOnRow(int y, int x0, int x1, COLORREF colour) {
    HDC dc = GetDC(window_);
    int n = 0;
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

}  // namespace

TEST_F(ScoutingScreenTest, OpensOnOneMarkedImageAndPaintsTheStack) {
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  EXPECT_EQ(OperatingMode, ModeScouting);
  EXPECT_EQ(gMultiFrame, 0);
  // Single frame: the frame-choice boxes are not made, the angle labels read
  // "Angle" and "Step".
  EXPECT_EQ(ScoutControl(37), nullptr);
  EXPECT_EQ(ScoutControl(40), nullptr);
  ASSERT_NE(ScoutControl(21), nullptr);
  char text[64] = "";
  GetWindowTextA(ScoutControl(21), text, sizeof(text));
  EXPECT_STREQ(text, "Angle");
  GetWindowTextA(ScoutControl(32), text, sizeof(text));
  EXPECT_STREQ(text, "Step");
  ASSERT_NE(ScoutControl(0), nullptr);
  ASSERT_NE(gActiveStack, nullptr);
  EXPECT_EQ(gActiveStack->RefImgNum, 3);

  // The middle slice is drawn in cyan across the portal's middle row.
  PaintScoutPortal();
  const StackLine& m = gActiveStack->lines[gActiveStack->LinesInStack / 2];
  ASSERT_EQ(m.Start.y, m.End.y);
  ASSERT_GT(m.End.x - m.Start.x, 200);
  int32_t side = ScoutPortalSide();
  ASSERT_GT(side, 100);
  int x0 = m.Start.x + 30, x1 = m.Start.x + (m.End.x - m.Start.x) / 3;
  EXPECT_GT(CountOnRow(m.Start.y, x0, x1, RGB(0, 255, 255)), (x1 - x0) * 3 / 4);
  // Off the line the scout image shows: no cyan 30 rows away, clear of the handles.
  EXPECT_EQ(CountOnRow(m.Start.y + 30, x0, x1, RGB(0, 255, 255)), 0);

  // Add Slice: a red slice line appears one interval away.
  int32_t before = gActiveStack->LinesInStack;
  Command(3);
  EXPECT_EQ(gActiveStack->LinesInStack, before + 1);
  int red = 0;
  for (int i = 0; i < gActiveStack->LinesInStack; i++) {
    const StackLine& l = gActiveStack->lines[i];
    if (i == gActiveStack->LinesInStack / 2 || l.Start.y != l.End.y) continue;
    red += CountOnRow(l.Start.y, l.Start.x + 30, l.Start.x + (l.End.x - l.Start.x) / 3, RGB(255, 0, 0)) > 10;
  }
  EXPECT_EQ(red, gActiveStack->LinesInStack - 1);

  // Thickness on: the middle slice becomes a band, cyan on its two edges.
  Command(26);
  EXPECT_EQ(gScoutDisplay.thickness, 1);
  EXPECT_EQ(SendMessageA(ScoutControl(26), BM_GETCHECK, 0, 0), BST_CHECKED);
  Command(53);  // Coverage clears Thickness
  EXPECT_EQ(gScoutDisplay.thickness, 0);
  EXPECT_EQ(gScoutDisplay.coverage, 1);
}

TEST_F(ScoutingScreenTest, TypedValuesAndAHandleDrag) {
  OpenOn({2});
  ASSERT_TRUE(ScoutScreenUp());
  ScoutStack* s = gActiveStack;
  ASSERT_NE(s, nullptr);
  // A field of view typed beyond the largest stays at the largest.
  SetWindowTextA(ScoutControl(19), "1000");
  Command(MAKEWPARAM(19, 0x200));
  EXPECT_FLOAT_EQ(gActiveStack->Fov, gScoutLimits.maxFov);
  char text[32] = "";
  GetWindowTextA(ScoutControl(19), text, sizeof(text));
  EXPECT_NEAR(atof(text), gScoutLimits.maxFov, 0.006);
  // Typed angle on the single frame: the lines turn.
  SetWindowTextA(ScoutControl(17), "90");
  Command(MAKEWPARAM(17, 0x200));
  const StackLine& m = gActiveStack->lines[gActiveStack->LinesInStack / 2];
  EXPECT_NEAR(m.Start.x, m.End.x, 1);

  // Drag the move handle 20 pixels right and down.
  PaintScoutPortal();  // places the handles
  const StackHandle& h = gActiveStack->handles[HandleMove];
  ASSERT_EQ(h.visible, 1);
  int32_t hx = h.x, hy = h.y;
  IntPoint mid0 = {(m.Start.x + m.End.x) / 2, (m.Start.y + m.End.y) / 2};
  SendMessageA(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hx, hy));
  EXPECT_EQ(gScoutDrag.state, 1);
  SendMessageA(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(hx + 20, hy + 20));
  SendMessageA(window_, WM_LBUTTONUP, 0, MAKELPARAM(hx + 20, hy + 20));
  EXPECT_EQ(gScoutDrag.state, 0);
  const StackLine& m2 = gActiveStack->lines[gActiveStack->LinesInStack / 2];
  EXPECT_NEAR((m2.Start.x + m2.End.x) / 2 - mid0.x, 20, 1);
  EXPECT_NEAR((m2.Start.y + m2.End.y) / 2 - mid0.y, 20, 1);

  // Turn it back by the rotation handle: the pointer to the right of the middle
  // makes the lines horizontal again (one slice: no offset to correct).
  PaintScoutPortal();
  const StackHandle& r = gActiveStack->handles[HandleRotate];
  ASSERT_EQ(r.visible, 1);
  IntPoint c = {(m2.Start.x + m2.End.x) / 2, (m2.Start.y + m2.End.y) / 2};
  SendMessageA(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.x, r.y));
  EXPECT_EQ(gScoutDrag.state, 2);
  SendMessageA(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x + 150, c.y));
  SendMessageA(window_, WM_LBUTTONUP, 0, MAKELPARAM(c.x + 150, c.y));
  const StackLine& m3 = gActiveStack->lines[gActiveStack->LinesInStack / 2];
  if (gActiveStack->LinesInStack == 1) {
    EXPECT_NEAR(m3.Start.y, m3.End.y, 1);
  }
  EXPECT_GT(abs(m3.End.x - m3.Start.x), 100);
}

TEST_F(ScoutingScreenTest, TheWheelPagesTheFrameAndTheStacksStay) {
  OpenOn({5});
  ASSERT_TRUE(ScoutScreenUp());
  Command(3);
  int32_t lines = gActiveStack->LinesInStack;
  StackLine middle = gActiveStack->lines[lines / 2];
  Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, 6);
  Command(CmdPreviousPage);
  Command(CmdPreviousPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, 4);
  EXPECT_EQ(gActiveStack->LinesInStack, lines);
  EXPECT_EQ(gActiveStack->lines[lines / 2].Start.y, middle.Start.y);
  // Past the last image: the frame keeps its image.
  for (int i = 0; i < 20; i++) Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, study_->imageCount - 1);
  EXPECT_TRUE(ScoutScreenUp());
}

TEST_F(ScoutingScreenTest, CancelAsksThenEndsOkSendsTheReadback) {
  OpenOn({1});
  ASSERT_TRUE(ScoutScreenUp());
  // Cancel, answered No: the screen stays.
  boxes_.Answer(IDNO);
  Command(1);
  EXPECT_TRUE(ScoutScreenUp());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption.find("Cancel Scouting"), 0u);
  // Yes: the screen goes, its controls with it, and the program is Idle.
  HWND ok = ScoutControl(0);
  boxes_.Answer(IDYES);
  Command(1);
  EXPECT_FALSE(ScoutScreenUp());
  EXPECT_FALSE(IsWindow(ok));
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(gFirstStack, nullptr);
  // Leaving twice releases nothing twice.
  EndScouting();

  // Open again and accept: the readback table holds the prescription.
  for (int i = 0; i < study_->imageCount; i++) study_->images[i].flags &= ~ImageSelected;
  OpenOn({4});
  ASSERT_TRUE(ScoutScreenUp());
  Command(3);
  int32_t lines = gActiveStack->LinesInStack;
  Command(0);
  EXPECT_FALSE(ScoutScreenUp());
  EXPECT_EQ(gReadbackTable.count, lines);
  EXPECT_EQ(OperatingMode, ModeIdle);
}

// The console's request recorded the study and the screen format of before it;
// leaving scouting goes back to both, once.
TEST_F(ScoutingScreenTest, LeavingReturnsToTheFormatOfBeforeTheRequest) {
  ASSERT_EQ(gScreenFormat, 3);
  gScoutReturnSlot = study_->slotIndex;
  gScoutReturnFormat = 1;  // 2 up
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  Command(4116);
  EXPECT_FALSE(ScoutScreenUp());
  EXPECT_EQ(gScreenFormat, 1);
  EXPECT_EQ(gActiveStudy, study_);
  // The 2-up portals show the study again.
  const ImageRecord* shown = gPortalTable[gFormatTable[1].firstPortal].image;
  EXPECT_TRUE(shown >= study_->images && shown < study_->images + study_->imageCount);
  EXPECT_EQ(gScoutReturnFormat, -1);
  // A later session of the user's own leaves the format as it finds it.
  Command(CmdFormat6Up);
  ASSERT_EQ(gScreenFormat, 3);
  for (int i = 0; i < study_->imageCount; i++) study_->images[i].flags &= ~ImageSelected;
  OpenOn({4});
  ASSERT_TRUE(ScoutScreenUp());
  Command(4116);
  EXPECT_EQ(gScreenFormat, 3);
  EXPECT_EQ(gActiveStudy, study_);
}

// On one frame the third stack of a three-plane set lies in the scout's own plane;
// OK does not warn of slices parallel to the scout there (that warning is for
// several frames), and the three stacks go.
TEST_F(ScoutingScreenTest, SingleFrameThreePlaneOkDoesNotWarn) {
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  Command(36);
  ASSERT_EQ(gCursorType, CursorThreePlane);
  ASSERT_EQ(CountStacks(), 3);
  Command(0);
  EXPECT_FALSE(ScoutScreenUp());
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  EXPECT_EQ(gReadbackTable.count, 3);
}

// On two frames a stack parallel to the frame the readback names still asks.
TEST_F(ScoutingScreenTest, TwoFramesWarnOfAStackParallelToTheChosenScout) {
  OpenOn({2, 7});
  ASSERT_TRUE(ScoutScreenUp());
  // The stack's slices made parallel to the (axial) frame 2 image.
  gActiveStack->Theta = gActiveStack->Phi = gActiveStack->Psi = 0;
  RotationMatrixFromAngles(gActiveStack->RefVX, gActiveStack->RefVY, gActiveStack->RefVZ, 0, 0, 0);
  Command(38);
  boxes_.Answer(IDNO);
  Command(0);
  EXPECT_TRUE(ScoutScreenUp());
  ASSERT_EQ(boxes_.BoxCount(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption.find("Exit scouting"), 0u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("parallel to some or all of the planned slices"), std::string::npos);
  EXPECT_NE(boxes_.Boxes()[0].text.find("Are you sure you want to scan this way?"), std::string::npos);
}

// The three mode buttons in bold Arial of 20 pixels (width 10), each wide and high
// enough for its text in it beside its radio circle.
TEST_F(ScoutingScreenTest, ModeButtonsInBoldArial) {
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  for (int id : {35, 36, 69}) {
    HWND button = ScoutControl(id);
    ASSERT_NE(button, nullptr) << id;
    HFONT font = (HFONT)SendMessageA(button, WM_GETFONT, 0, 0);
    ASSERT_NE(font, nullptr) << id;
    LOGFONTA lf;
    ASSERT_EQ(GetObjectA(font, sizeof(lf), &lf), (int)sizeof(lf)) << id;
    EXPECT_EQ(lf.lfHeight, -20) << id;
    EXPECT_EQ(lf.lfWidth, 10) << id;
    EXPECT_EQ(lf.lfWeight, 700) << id;
    EXPECT_STREQ(lf.lfFaceName, "Arial") << id;
    char text[64] = "";
    GetWindowTextA(button, text, sizeof(text));
    HDC dc = GetDC(button);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size;
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
    SelectObject(dc, old);
    ReleaseDC(button, dc);
    RECT r;
    GetClientRect(button, &r);
    EXPECT_GE(r.right - GetSystemMetrics(SM_CXMENUCHECK), size.cx) << text;
    EXPECT_GE(r.bottom, size.cy) << text;
  }
}

TEST_F(ScoutingScreenTest, SpinnersAndPresatMode) {
  OpenOn({6});
  ASSERT_TRUE(ScoutScreenUp());
  float fov = gActiveStack->Fov;
  // The FoV spinner: a line-up click adds 0.1 cm through the edit.
  SendMessageA(window_, WM_VSCROLL, SB_LINEUP, (LPARAM)ScoutControl(42));
  EXPECT_NEAR(gActiveStack->Fov, fov + 0.1, 1e-4);
  SendMessageA(window_, WM_VSCROLL, SB_LINEDOWN, (LPARAM)ScoutControl(42));
  SendMessageA(window_, WM_VSCROLL, SB_LINEDOWN, (LPARAM)ScoutControl(42));
  EXPECT_NEAR(gActiveStack->Fov, fov - 0.1, 1e-4);
  // Other scroll codes do nothing.
  SendMessageA(window_, WM_VSCROLL, SB_THUMBTRACK, (LPARAM)ScoutControl(42));
  EXPECT_NEAR(gActiveStack->Fov, fov - 0.1, 1e-4);

  // A study that allows no presat bands: the button is off and refuses.
  EXPECT_FALSE(IsWindowEnabled(ScoutControl(30)));
  Command(30);
  EXPECT_NE(gCursorType, CursorPresat);
  // With bands allowed: presat mode, one band, Add Stack adds another.
  gMaxPresats = 2;
  Command(30);
  EXPECT_EQ(gCursorType, CursorPresat);
  EXPECT_EQ(CountStacks(), 1);
  Command(2);
  EXPECT_EQ(CountStacks(), 2);
  Command(2);
  EXPECT_EQ(CountStacks(), 2);  // at the limit
  PaintScoutPortal();
  // The magenta border of presat mode.
  EXPECT_EQ(PixelAt(1, ScoutPortalSide() / 2), RGB(255, 0, 255));
}

TEST_F(ScoutingScreenTest, TwoMarkedImagesOpenTwoFrames) {
  OpenOn({2, 7});
  ASSERT_TRUE(ScoutScreenUp());
  EXPECT_EQ(gMultiFrame, 1);
  EXPECT_EQ(gScoutFrames[1].imageIndex, 2);
  EXPECT_EQ(gScoutFrames[2].imageIndex, 7);
  EXPECT_EQ(gScoutFrames[3].image, nullptr);
  // The frame choices are there, "3rd" disabled; the single-frame modes are not.
  ASSERT_NE(ScoutControl(39), nullptr);
  EXPECT_FALSE(IsWindowEnabled(ScoutControl(39)));
  EXPECT_EQ(ScoutControl(36), nullptr);
  char text[32] = "";
  GetWindowTextA(ScoutControl(21), text, sizeof(text));
  EXPECT_STREQ(text, "1st Angle");
  PaintScoutPortal();
  // The move handle on frame 1 drags the stack in patient millimetres: right on an
  // axial frame is toward the patient's left.
  const StackHandle& h = gActiveStack->handles[HandleMove];
  ASSERT_EQ(h.visible, 1);
  int32_t hx = h.x, hy = h.y;
  EXPECT_EQ(gCurrentRefImage, -1);
  SendMessageA(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hx, hy));
  EXPECT_EQ(gScoutDrag.state, 1);
  // The first handle taken fixes the reference image: frame 1's.
  EXPECT_EQ(gCurrentRefImage, 2);
  float left = gActiveStack->lines[gActiveStack->LinesInStack / 2].Left;
  SendMessageA(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(hx + 40, hy));
  SendMessageA(window_, WM_LBUTTONUP, 0, MAKELPARAM(hx + 40, hy));
  double mmPerPixel = 64.0 / (ScoutPortalSide() / 2);
  EXPECT_NEAR(gActiveStack->lines[gActiveStack->LinesInStack / 2].Left - left, 40 * mmPerPixel, 0.5);
  Command(39);
  Command(38);
  EXPECT_EQ(gFrameToFile, 1);
  EXPECT_EQ(SendMessageA(ScoutControl(37), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(ScoutControl(38), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(ScoutingScreenTest, FourMarkedImagesOnlyAsk) {
  OpenOn({0, 1, 2, 3});
  EXPECT_FALSE(ScoutScreenUp());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption.find("Scout image selection"), 0u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("There are 4 images selected."), std::string::npos);
  // The three lines, one after the other; an exclamation, system-modal.
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Select one, two, or three images.\nThere are 4 images selected.\n"
            "You may need to scroll the mouse wheel to see them.\n");
  EXPECT_EQ(boxes_.Boxes()[0].type & 0xF0u, (unsigned)QMB_ICONEXCLAMATION);
  EXPECT_TRUE(boxes_.Boxes()[0].type & QMB_SYSTEMMODAL);
  // None marked: the first line alone, the same kind of box.
  for (int i = 0; i < study_->imageCount; i++) study_->images[i].flags &= ~ImageSelected;
  boxes_.Clear();
  OpenOn({});
  EXPECT_FALSE(ScoutScreenUp());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Select one, two, or three images.\n");
  EXPECT_TRUE(boxes_.Boxes()[0].type & QMB_SYSTEMMODAL);
}

namespace {
std::vector<std::pair<std::string, std::string>> gLogged;
void RecordLog(const char* tag, const char* text) { gLogged.emplace_back(tag, text); }
bool Logged(const char* tag, const char* text) {
  for (const auto& l : gLogged)
    if (l.first == tag && l.second == text) return true;
  return false;
}
}  // namespace

// Presat mode's panel renames and greys the popup and logs itself; the right button
// logs the frame to scroll and the reference image.
TEST_F(ScoutingScreenTest, PresatPopupAndTheLogLines) {
  OpenOn({6});
  ASSERT_TRUE(ScoutScreenUp());
  gLogged.clear();
  gScoutLogObserver = RecordLog;
  gMaxPresats = 2;
  Command(30);
  ASSERT_EQ(gCursorType, CursorPresat);
  EXPECT_TRUE(Logged("Controls    ", "Presat"));
  HMENU popup = ScoutPopupMenu();
  ASSERT_TRUE(popup != nullptr);
  char text[64] = "";
  GetMenuStringA(popup, 2, text, sizeof(text), MF_BYCOMMAND);
  EXPECT_STREQ(text, "Add Presat");
  GetMenuStringA(popup, 12, text, sizeof(text), MF_BYCOMMAND);
  EXPECT_STREQ(text, "Select Prior Presat");
  for (UINT item : {3u, 6u, 5u, 100u, 101u, 11u, 12u})
    EXPECT_TRUE(GetMenuState(popup, item, MF_BYCOMMAND) & MF_GRAYED) << item;
  EXPECT_FALSE(GetMenuState(popup, 2, MF_BYCOMMAND) & MF_GRAYED);

  SendMessageA(window_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
  char expected[64];
  snprintf(expected, sizeof(expected), "ScrollFrame=0, RefImg=%d", (int)gCurrentRefImage);
  EXPECT_TRUE(Logged("RBtnDwn     ", expected));
  // Leaving logs the exit with an empty tag after it.
  EndScouting();
  EXPECT_TRUE(Logged("Readback    ", "Exiting ----------------------------------------"));
  EXPECT_TRUE(Logged("", ""));
  gScoutLogObserver = nullptr;
  gMaxPresats = 0;
}

// Giving up a console request from frame selection (the mode item) stops the
// request's reminder timer, which belongs to the host link.
TEST_F(ScoutingScreenTest, GivingUpAConsoleRequestStopsItsReminder) {
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  UINT_PTR timer = SetTimer(window_, kReminderTimerId, 600000, nullptr);
  ASSERT_NE(timer, 0u);
  gAutoTimerId = timer;
  gScoutSessionActive = 1;
  OperatingMode = ModeFrameSelection;
  gMouseMode = ModeFrameSelection;
  Command(CmdModeIndicator);
  EXPECT_EQ(gAutoTimerId, 0u);
  EXPECT_EQ(gScoutSessionActive, 0);
  EXPECT_FALSE(KillTimer(window_, timer));  // already stopped
  EXPECT_EQ(OperatingMode, ModeIdle);
}

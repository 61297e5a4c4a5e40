// The scouting panel on the real main window: typed values and spinners with their
// rules, the enabling of the stack buttons, the duplicate-stack and OK questions
// answered through the box responder, the popup items, the prescription file OK
// writes, and the frames of console series ordered by view.
#include <cmath>
#include <string>

#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/scouting.h"
#include "planning/stack_drawing.h"
#include "planning/stack_handles.h"
#include "process/batch_exam.h"
#include "tests/support/main_window_fixture_win32.h"
#include "planning/scouting_screen_win32.h"
#include "planning/scout_panel_win32.h"

namespace {

int16_t Flat(int32_t image, int32_t x, int32_t y) { return (int16_t)(100 + image + x % 7); }

void SetView(ImageChunk* c, int view) {
  static const int16_t steps[] = {0, 90};
  for (int16_t a : steps)
    for (int16_t b : steps)
      for (int16_t d : steps)
        if (ViewOfAngles(a, b, d) == view) {
          c->planeAngle1 = a;
          c->planeAngle2 = b;
          c->planeAngle3 = d;
          return;
        }
  ADD_FAILURE() << "no angles of view " << view;
}

class ScoutPanelTest : public MainWindowTest {
 protected:
  void Prepare(StudyRecord* s) {
    // 64 pixels at one per mm over 6.4 cm, 5 mm slices.
    for (int i = 0; i < s->imageCount; i++) {
      s->images[i].imageChunk->fovCm = 6.4f;
      s->images[i].imageChunk->sliceThickness = 5.0f;
    }
  }
  void OpenOn(std::initializer_list<int> images) {
    Prepare(study_);
    for (int i : images) study_->images[i].flags |= ImageSelected;
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    OperatingMode = ModeFrameSelection;
    gMouseMode = ModeFrameSelection;
    Command(CmdScout);
  }
  void Type(int id, const char* text) {
    SetWindowTextA(ScoutControl(id), text);
    Command(MAKEWPARAM(id, 0x200));
  }
  double EditValue(int id) {
    char text[64] = "";
    GetWindowTextA(ScoutControl(id), text, sizeof(text));
    return atof(text);
  }
  void Spin(int bar, WPARAM code) { SendMessageA(window_, WM_VSCROLL, code, (LPARAM)ScoutControl(bar)); }
  bool Enabled(int id) { return ScoutControl(id) && IsWindowEnabled(ScoutControl(id)); }
  bool ItemEnabled(UINT item) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STATE;
    GetMenuItemInfoA(ScoutPopupMenu(), item, FALSE, &info);
    return !(info.fState & MFS_GRAYED);
  }
  std::string ItemText(UINT item) {
    char text[80] = "";
    GetMenuStringA(ScoutPopupMenu(), item, text, sizeof(text), MF_BYCOMMAND);
    return text;
  }
  void TearDown() override {
    if (ScoutScreenUp()) EndScouting();
    for (StudyRecord*& s : gScoutSeries) s = nullptr;
    MainWindowTest::TearDown();
  }
  MessageBoxRecorder boxes_;
};

// The panel's layout: every control inside the window and off the scout portal
// (the two below it excepted), no two controls on top of each other but within
// their group boxes, each group box around its controls, the buttons sized from the
// FixedSys extent of "Cancel".
void CheckLayout(HWND window, int32_t side) {
  RECT client;
  GetClientRect(window, &client);
  RECT rects[kScoutControls];
  bool shown[kScoutControls] = {};
  for (int id = 0; id < kScoutControls; id++) {
    HWND h = ScoutControl(id);
    if (!h) continue;
    shown[id] = true;
    GetWindowRect(h, &rects[id]);
    MapWindowPoints(HWND_DESKTOP, window, (POINT*)&rects[id], 2);
    const RECT& r = rects[id];
    EXPECT_GE(r.left, 0) << id;
    EXPECT_LE(r.right, client.right) << id;
    EXPECT_LE(r.bottom, client.bottom) << id;
    if (id == 25 || id == 27)
      EXPECT_GE(r.top, side) << id;
    else
      EXPECT_GE(r.left, side) << id;
  }
  auto group = [](int id) { return id == 9 || id == 16 || id == 29 || id == 40; };
  for (int a = 0; a < kScoutControls; a++)
    for (int b = a + 1; b < kScoutControls; b++) {
      if (!shown[a] || !shown[b] || group(a) || group(b)) continue;
      RECT both;
      EXPECT_FALSE(IntersectRect(&both, &rects[a], &rects[b])) << a << " and " << b;
    }
  const struct {
    int box;
    std::initializer_list<int> ids;
  } groups[] = {{29, {60, 17, 19, 18}}, {9, {26, 62, 55}}, {16, {13, 15}}, {40, {37, 39}}};
  for (const auto& g : groups) {
    if (!shown[g.box]) continue;
    for (int id : g.ids) {
      if (!shown[id]) continue;
      RECT both;
      IntersectRect(&both, &rects[g.box], &rects[id]);
      EXPECT_TRUE(EqualRect(&both, &rects[id])) << id << " outside " << g.box;
    }
  }
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  SIZE ext = {};
  GetTextExtentPoint32A(dc, "Cancel", 6, &ext);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  EXPECT_EQ(rects[1].right - rects[1].left, (int)lround(1.3 * ext.cx));
  EXPECT_EQ(rects[1].bottom - rects[1].top, (int)lround(1.9 * ext.cy));
  EXPECT_EQ(rects[25].right - rects[25].left, side + 1);
}

}  // namespace

TEST_F(ScoutPanelTest, TypedValuesFollowTheirRules) {
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  ScoutStack* s = gActiveStack;
  ASSERT_NE(s, nullptr);
  ASSERT_FLOAT_EQ(gScoutLimits.minThick, 1.25f);
  ASSERT_FLOAT_EQ(gScoutLimits.maxThick, 20.0f);
  ASSERT_FLOAT_EQ(gScoutLimits.gapFactor, 1.0f);
  // Thickness 7 with an interval of 5: the interval is raised to 7.
  Type(18, "7");
  EXPECT_FLOAT_EQ(gActiveStack->Thick, 7);
  EXPECT_FLOAT_EQ(gActiveStack->Interval, 7);
  // Interval 3 with thickness 7: the thickness drops to 3.
  Type(20, "3");
  EXPECT_FLOAT_EQ(gActiveStack->Interval, 3);
  EXPECT_FLOAT_EQ(gActiveStack->Thick, 3);
  // A gap of 2 on thickness 5 applies an interval of 7.00, and the label shows it.
  Type(18, "5");
  Type(48, "2");
  EXPECT_FLOAT_EQ(gActiveStack->Interval, 7);
  EXPECT_NEAR(EditValue(20), 7.0, 1e-6);
  char label[32] = "";
  GetWindowTextA(ScoutControl(47), label, sizeof(label));
  EXPECT_STREQ(label, "Gap 40%");
  // A thickness that is no number keeps the value.
  Type(18, "abc");
  EXPECT_FLOAT_EQ(gActiveStack->Thick, 5);

  // The RFoV spinner steps by 0.025 below 1.0 and by 0.05 from it.
  struct Case {
    const char* start;
    WPARAM code;
    double after;
  } cases[] = {{"0.95", SB_LINEUP, 0.975}, {"0.95", SB_LINEDOWN, 0.925}, {"1.0", SB_LINEUP, 1.05}};
  for (const Case& c : cases) {
    SetWindowTextA(ScoutControl(45), c.start);
    Spin(46, c.code);
    EXPECT_NEAR(gScoutExam.prFovRatio, c.after, 1e-6) << c.start;
  }
  // Zoom: the edit in the zoom bounds.
  Type(55, "2");
  EXPECT_NEAR(gScoutZoom.zoom, 2.0, 1e-9);
  Type(55, "99");
  EXPECT_NEAR(gScoutZoom.zoom, gScoutZoom.upperBound, 1e-9);
  Spin(56, SB_LINEDOWN);
  EXPECT_NEAR(gScoutZoom.zoom, gScoutZoom.upperBound - 0.05, 1e-9);
  // Rotate-by 45: the single frame's rotate-by spinner turns the first angle by it.
  Type(60, "45");
  EXPECT_EQ(gScoutPanel.rotateBy, 45);
  Type(17, "0");
  Spin(61, SB_LINEUP);
  EXPECT_NEAR(EditValue(17), 45, 0.5);
  Type(60, "1000");
  EXPECT_EQ(gScoutPanel.rotateBy, 180);
  // Tab from the zoom edit (the last) comes round to the rotate-by edit.
  SetFocus(ScoutControl(55));
  SendMessageA(ScoutControl(55), WM_CHAR, VK_TAB, 0);
  EXPECT_EQ(GetFocus(), ScoutControl(60));
}

TEST_F(ScoutPanelTest, StackButtonsAndTheDuplicateQuestion) {
  OpenOn({4});
  ASSERT_TRUE(ScoutScreenUp());
  // One stack: no Delete Stack, no Next or Prior; Add Stack and Add Slice offered.
  EXPECT_TRUE(Enabled(2));
  EXPECT_TRUE(Enabled(3));
  EXPECT_FALSE(Enabled(5));
  EXPECT_FALSE(Enabled(11));
  EXPECT_FALSE(Enabled(6));  // one line
  EXPECT_FALSE(ItemEnabled(100));
  EXPECT_TRUE(ItemEnabled(101));
  EXPECT_EQ(ItemText(2), "Add Stack");
  Command(2);
  EXPECT_EQ(CountStacks(), 2);
  EXPECT_TRUE(boxes_.Boxes().empty());
  // While the instructions show, the panel counts one stack; taking a handle ends
  // them.
  EXPECT_FALSE(Enabled(5));
  PaintScoutPortal();
  const StackHandle& h = gActiveStack->handles[HandleMove];
  ASSERT_EQ(h.visible, 1);
  int32_t hx = h.x, hy = h.y;
  SendMessageA(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hx, hy));
  SendMessageA(window_, WM_LBUTTONUP, 0, MAKELPARAM(hx, hy));
  Command(8);
  Command(8);  // All Stacks off and on again: the listing is shown anew
  EXPECT_TRUE(Enabled(5));
  EXPECT_TRUE(Enabled(11));
  // The new stack equals its prior one: the question, and No adds nothing.
  boxes_.Answer(IDNO);
  Command(2);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Use duplicate stacks?");
  EXPECT_EQ(boxes_.Boxes()[0].caption.find("Add Stack"), 0u);
  EXPECT_EQ(CountStacks(), 2);
  boxes_.Answer(IDYES);
  Command(2);
  EXPECT_EQ(CountStacks(), 3);
  Command(5);
  EXPECT_EQ(CountStacks(), 2);

  // Three slices per stack, then one; at a total limit the steps end.
  Command(101);
  EXPECT_EQ(gActiveStack->LinesInStack, 3);
  EXPECT_FALSE(ItemEnabled(101));
  EXPECT_TRUE(Enabled(6));
  Command(100);
  EXPECT_EQ(gActiveStack->LinesInStack, 1);
  gScoutLimits.maxSlices = 3;
  Command(101);
  EXPECT_EQ(gActiveStack->LinesInStack, 2);  // the third line was refused
  EXPECT_FALSE(Enabled(3));                  // the total is at the limit
  EXPECT_TRUE(ScoutScreenUp());
}

TEST_F(ScoutPanelTest, ModeButtonsAndTheirPanels) {
  OpenOn({5});
  ASSERT_TRUE(ScoutScreenUp());
  // Radial: the fan, the stack buttons off; a second press changes nothing.
  Command(69);
  EXPECT_EQ(gCursorType, CursorRadial);
  EXPECT_EQ(SendMessageA(ScoutControl(69), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(Enabled(2));
  EXPECT_FALSE(Enabled(20));
  EXPECT_FALSE(Enabled(53));
  EXPECT_TRUE(Enabled(33));
  EXPECT_EQ(gScoutDisplay.perpendicular, 0);
  int32_t stacks = CountStacks();
  int32_t radial = gSlabState.radialCount;
  Command(69);
  EXPECT_EQ(CountStacks(), stacks);
  EXPECT_EQ(gSlabState.radialCount, radial);
  // Use Scout Plane: the slice and stack controls off, 3-Plane offered.
  Command(35);
  EXPECT_EQ(gCursorType, CursorScoutPlane);
  EXPECT_FALSE(Enabled(3));
  EXPECT_FALSE(Enabled(17));
  EXPECT_TRUE(Enabled(36));
  EXPECT_FALSE(ItemEnabled(2));
  // Reset asks; Yes restarts with one parallel stack and the panel reset.
  boxes_.Answer(IDYES);
  Command(28);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption.find("Reset Scouting"), 0u);
  EXPECT_EQ(gCursorType, CursorParallel);
  EXPECT_EQ(CountStacks(), 1);
  EXPECT_TRUE(Enabled(3));
  EXPECT_EQ(gScoutDisplay.perpendicular, 1);
  // Presat mode renames the popup's stack items.
  gMaxPresats = 2;
  Command(30);
  EXPECT_EQ(gCursorType, CursorPresat);
  EXPECT_EQ(ItemText(2), "Add Presat");
  EXPECT_EQ(ItemText(12), "Select Prior Presat");
  EXPECT_FALSE(ItemEnabled(3));
}

// Three planes on one (axial) frame: the third stack lies in the frame's plane by
// design, and OK does not warn of it (that warning is for several frames, where a
// scout is chosen); the prescription file holds the three stacks and the frame.
TEST_F(ScoutPanelTest, OkOnThreePlanesOfOneFrameWritesThePrescription) {
  std::string rx = dir_.Path() + "\\rx.ini";
  WritePrivateProfileStringA("Scouting", "PrescriptionFile", rx.c_str(), gProgramIniPath);
  OpenOn({6});
  ASSERT_TRUE(ScoutScreenUp());
  Command(36);
  ASSERT_EQ(gCursorType, CursorThreePlane);
  ASSERT_EQ(CountStacks(), 3);
  Command(0);
  EXPECT_EQ(boxes_.Boxes().size(), 0u);
  EXPECT_FALSE(ScoutScreenUp());
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(GetPrivateProfileIntA("General", "nStacks", -1, rx.c_str()), 3);
  EXPECT_EQ(GetPrivateProfileIntA("General", "ImageIndex0", -1, rx.c_str()), 6);
  EXPECT_EQ(GetPrivateProfileIntA("General", "CursorType", -1, rx.c_str()), CursorThreePlane);
  EXPECT_EQ(GetPrivateProfileIntA("General", "nSeries", -1, rx.c_str()), 1);
  char type[16] = "";
  GetPrivateProfileStringA("General", "ReadbackType", "", type, sizeof(type), rx.c_str());
  EXPECT_STREQ(type, "OK");
}

TEST_F(ScoutPanelTest, ConsoleSeriesTakeTheirFramesByView) {
  StudyRecord* series[3];
  for (int k = 0; k < 3; k++) {
    series[k] = MakeMemoryStudy(64, 64, 4, 1, Flat);
    ASSERT_NE(series[k], nullptr);
    Prepare(series[k]);
    for (int i = 0; i < 4; i++) SetView(series[k]->images[i].imageChunk, k);  // axial, coronal, sagittal
    gScoutSeries[k] = series[k];
  }
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  Command(CmdActivateScouting);
  ASSERT_TRUE(ScoutScreenUp());
  EXPECT_EQ(gMultiFrame, 1);
  // An axial exam is planned (no exam file): sagittal, coronal, then the axial series.
  EXPECT_EQ(gScoutSeries[0], series[2]);
  EXPECT_EQ(gScoutSeries[1], series[1]);
  EXPECT_EQ(gScoutSeries[2], series[0]);
  EXPECT_EQ(gScoutFrames[1].image, series[2]->images[2].imageChunk);
  EXPECT_EQ(gScoutFrames[2].image, series[1]->images[2].imageChunk);
  EXPECT_EQ(gScoutFrames[3].image, series[0]->images[2].imageChunk);
  // With series the zoom is not offered; the listing says how to scout them.
  EXPECT_FALSE(Enabled(55));
  char line[120] = "";
  SendMessageA(ScoutControl(25), LB_GETTEXT, 0, (LPARAM)line);
  EXPECT_STREQ(line, " Instructions for Multi-Series Scouting:");
  // The frame named in the readback, one check box at a time.
  Command(39);
  EXPECT_EQ(gFrameToFile, 2);
  boxes_.Answer(IDYES);
  Command(1);
  EXPECT_FALSE(ScoutScreenUp());
  for (StudyRecord* s : gScoutSeries) EXPECT_EQ(s, nullptr);
}

TEST_F(ScoutPanelTest, ThreeDimensionalExamHasSlabControls) {
  study_->scanChunk->acquiredPartitions = 2;
  study_->scanChunk->slices = 4;
  study_->scanChunk->slabThickness = 40;
  study_->scanChunk->reconPartitions = 8;
  OpenOn({2});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gSlabState.threeD, 1);
  // No stack buttons, no Select row, no inactive colours, no 3-Plane or Radial.
  for (int id : {2, 5, 10, 11, 12, 13, 16, 36, 69}) EXPECT_EQ(ScoutControl(id), nullptr) << id;
  for (int id : {3, 6, 35, 63, 64, 65, 66, 67, 68}) EXPECT_NE(ScoutControl(id), nullptr) << id;
  EXPECT_FALSE(Enabled(26));  // Thickness and Coverage are for 2-D exams
  EXPECT_FALSE(ItemEnabled(3));
  // Slab thickness typed and stepped, held to its bounds.
  Type(64, "100");
  EXPECT_DOUBLE_EQ(gSlabState.slabThick, 100);
  Spin(65, SB_LINEUP);
  EXPECT_DOUBLE_EQ(gSlabState.slabThick, 101);
  Type(64, "100000");
  EXPECT_DOUBLE_EQ(gSlabState.slabThick, gSlabState.maxSlabThick);
  Type(64, "40");
  // The oversampling spinner adds one oversampled slice.
  int32_t over = gSlabState.oversampledSlices;
  Spin(68, SB_LINEUP);
  EXPECT_EQ(gSlabState.oversampledSlices, over + 1);
  EXPECT_NEAR(EditValue(67), gSlabState.slabOver, 0.001);
}

TEST_F(ScoutPanelTest, TogglesOfTheExamKindSurviveTheNextScouting) {
  OpenOn({1});
  ASSERT_TRUE(ScoutScreenUp());
  // An earlier session (presat mode sets Thickness) may have left either value.
  int32_t before = gScoutDisplay.thickness;
  Command(26);
  EXPECT_EQ(gScoutDisplay.thickness, !before);
  boxes_.Answer(IDYES);
  Command(1);
  ASSERT_FALSE(ScoutScreenUp());
  OpenOn({1});
  ASSERT_TRUE(ScoutScreenUp());
  EXPECT_EQ(gScoutDisplay.thickness, !before);
  EXPECT_EQ(SendMessageA(ScoutControl(26), BM_GETCHECK, 0, 0), before ? BST_UNCHECKED : BST_CHECKED);
  Command(26);  // leave it as it was
  boxes_.Answer(IDYES);
  Command(1);
}

TEST_F(ScoutPanelTest, RadialStepAndBrightBalance) {
  OpenOn({7});
  ASSERT_TRUE(ScoutScreenUp());
  Command(69);
  ASSERT_EQ(gCursorType, CursorRadial);
  // The step typed is brought into 0 .. 180.
  Type(33, "200");
  EXPECT_DOUBLE_EQ(gSlabState.radialStep, 20);
  Type(33, "-170");
  EXPECT_DOUBLE_EQ(gSlabState.radialStep, 10);
  Type(33, "150");  // a fan of two spans at most 180 degrees
  EXPECT_DOUBLE_EQ(gSlabState.radialStep, 90);
  // Bright Balance balances the study without its exam-file check and puts the
  // run mode back.
  Command(70);
  EXPECT_EQ(strncmp(study_->scanChunk->derivation, "Bright", 6), 0);
  EXPECT_EQ(gExamRunMode, 1);
  EXPECT_TRUE(ScoutScreenUp());
}

TEST_F(ScoutPanelTest, MultiFrameAnglesTurnByHalfTurns) {
  Prepare(study_);
  SetView(study_->images[7].imageChunk, 1);  // frame 2 coronal
  OpenOn({2, 7});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gMultiFrame, 1);
  // The first angle is taken modulo 180 and shown so.
  Type(17, "30");
  EXPECT_NEAR(EditValue(17), 30, 0.5);
  Type(17, "200");
  EXPECT_NEAR(EditValue(17), 20, 0.5);
  // The rotate-by spinner of the three frames puts an angle off the quarter turns
  // back to 0, and then turns by quarter turns.
  Spin(61, SB_LINEUP);
  EXPECT_NEAR(EditValue(17), 0, 0.5);
  Spin(61, SB_LINEUP);
  EXPECT_NEAR(EditValue(17), 90, 0.5);
  EXPECT_TRUE(ScoutScreenUp());
}

TEST_F(ScoutPanelTest, LayoutFromTheTextExtent) {
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  CheckLayout(window_, ScoutPortalSide());
  EndScouting();
  study_->images[3].flags &= ~ImageSelected;
  OpenOn({2, 7});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gMultiFrame, 1);
  CheckLayout(window_, ScoutPortalSide());
  EndScouting();
  study_->images[2].flags &= ~ImageSelected;
  study_->images[7].flags &= ~ImageSelected;
  study_->scanChunk->acquiredPartitions = 2;
  study_->scanChunk->slices = 4;
  study_->scanChunk->slabThickness = 40;
  study_->scanChunk->reconPartitions = 8;
  OpenOn({2});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gSlabState.threeD, 1);
  CheckLayout(window_, ScoutPortalSide());
}

// The panel's background is grey inside the group boxes too, whatever was on the
// screen before.
TEST_F(ScoutPanelTest, GroupBoxesShowThePanelGrey) {
  OpenOn({3});
  ASSERT_TRUE(ScoutScreenUp());
  HDC dc = GetDCEx(window_, nullptr, DCX_CACHE);
  RECT all;
  GetClientRect(window_, &all);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(window_, dc);
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  for (int box : {29, 9, 16}) {
    HWND h = ScoutControl(box);
    ASSERT_TRUE(h) << box;
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(HWND_DESKTOP, window_, (POINT*)&r, 2);
    dc = GetDC(window_);
    COLORREF inside = GetPixel(dc, r.left + 4, (r.top + r.bottom) / 2);
    ReleaseDC(window_, dc);
    EXPECT_NE(inside, RGB(255, 0, 0)) << box;
  }
}

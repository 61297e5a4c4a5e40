// The intensity profile screen on the real main window: entering it on an image,
// its controls, dragging the profile line, paging through 200 images without
// leaking, the statistics file, and leaving it by Close, by the leave-mode command
// and by the program's exit; an image shown stretched is refused with a box.
#include "tests/support/main_window_fixture_win32.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "measure/profile_list.h"
#include "measure/profile_screen.h"

namespace {

class ProfileScreenTest : public MainWindowTest {
 protected:
  void Enter() {
    SelectPortal(1);
    Command(CmdIntensityProfile);
    ASSERT_EQ(ModeProfile, OperatingMode);
  }
  HWND Control(int id) { return GetDlgItem(window_, id); }
  void Press(int id) { Command(MAKEWPARAM(id, BN_CLICKED), (LPARAM)Control(id)); }
  void Mouse(UINT msg, int32_t x, int32_t y) {
    SendMessageA(window_, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
  }
  void TearDown() override {
    if (OperatingMode == ModeProfile) LeaveProfileScreen();
    MainWindowTest::TearDown();
  }
};

TEST_F(ProfileScreenTest, EntersOnTheImageAndLeavesByClose) {
  std::string folder = dir_.Path();
  WritePrivateProfileStringA("MenuSettings", "ProfileDir", folder.c_str(), gProgramIniPath);
  Enter();
  EXPECT_EQ(1, IsQmvLocked());
  EXPECT_EQ(Shown(1), gProfile.image);
  ASSERT_TRUE(Control(0) != nullptr);
  char text[32] = "";
  GetWindowTextA(Control(0), text, sizeof(text));
  EXPECT_STREQ("Close", text);
  // The "Controls" colour row is never made.
  for (int id = 29; id <= 32; id++) EXPECT_TRUE(Control(id) == nullptr) << id;
  EXPECT_TRUE(Control(39) != nullptr);
  EXPECT_EQ(BST_CHECKED, SendMessageA(Control(26), BM_GETCHECK, 0, 0));
  // The first profile is sampled and its statistics written.
  ASSERT_NE(nullptr, gProfile.active);
  EXPECT_GT(gProfile.active->sampleCount, 0);
  std::ifstream file(folder + "\\ProfileIntensity.txt", std::ios::binary);
  ASSERT_TRUE(file.good());
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_NE(std::string::npos, content.str().find("\r\n\r\nCursor Number 0\r\n"));
  // The quadrants are painted: the image quadrant is not all black.
  HDC dc = GetDC(window_);
  int lit = 0;
  for (int i = 1; i < 20; i++) lit += (GetPixel(dc, i * gProfile.side / 20, gProfile.side / 3) & 0xFFFFFF) != 0;
  ReleaseDC(window_, dc);
  EXPECT_GT(lit, 0);

  // Ctrl+Left and Ctrl+Right (the screen's accelerators) and the right button do nothing.
  Command(MAKEWPARAM(CmdProfileNext, 1));
  SendMessageA(window_, WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(ModeProfile, OperatingMode);

  Press(0);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, IsQmvLocked());
  EXPECT_TRUE(Control(0) == nullptr);
  EXPECT_EQ(0, ProfileScreenObjectCount());
  EXPECT_EQ(0, gProfileRecordCount);
}

TEST_F(ProfileScreenTest, AnImageShownStretchedIsRefusedWithABox) {
  // The screen samples its bands with one scale for both axes: a non-square image
  // shown over the square portal is not taken, and nothing is written.
  std::string folder = dir_.Path();
  WritePrivateProfileStringA("MenuSettings", "ProfileDir", folder.c_str(), gProgramIniPath);
  RemakeStudy(80, 48);
  MessageBoxRecorder boxes;
  SelectPortal(1);
  Command(CmdIntensityProfile);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, IsQmvLocked());
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ(0u, boxes.Boxes()[0].caption.find("Function Not Available"));
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("80 x 48")) << boxes.Boxes()[0].text;
  EXPECT_EQ(0, ProfileScreenObjectCount());
  std::ifstream file(folder + "\\ProfileIntensity.txt", std::ios::binary);
  EXPECT_FALSE(file.good());
  // The same image shown square (a square part of it) is taken.
  ImageRecord* image = Shown(1);
  image->sourceWidth = image->sourceHeight = 48;
  image->zoom = ComputeDisplayScale(image, PortalSide(first_ + 1));
  Command(CmdIntensityProfile);
  EXPECT_EQ(ModeProfile, OperatingMode);
  EXPECT_EQ(1u, boxes.BoxCount());
}

TEST_F(ProfileScreenTest, TheMouseMovesAndRotatesTheLineAndEditsTakeValues) {
  Enter();
  ProfileRecord* r = gProfile.active;
  PlaceProfileHandles();
  int32_t cx = (r->x1 + r->x2) / 2, cy = (r->y1 + r->y2) / 2;
  // Drag the centre handle 40 pixels up and left.
  Mouse(WM_LBUTTONDOWN, cx, cy);
  EXPECT_EQ(ProfileDragMove, gProfile.drag);
  Mouse(WM_MOUSEMOVE, cx - 40, cy - 40);
  Mouse(WM_LBUTTONUP, cx - 40, cy - 40);
  EXPECT_EQ(ProfileDragNone, gProfile.drag);
  EXPECT_NEAR(cx - 40, gProfile.cx, 1);
  EXPECT_NEAR(cy - 40, gProfile.cy, 1);
  // Rotate: the second end follows the pointer straight down from the centre.
  PlaceProfileHandles();
  int32_t hx = (r->rotationHandle.left + r->rotationHandle.right) / 2;
  int32_t hy = (r->rotationHandle.top + r->rotationHandle.bottom) / 2;
  Mouse(WM_LBUTTONDOWN, hx, hy);
  EXPECT_EQ(ProfileDragRotate, gProfile.drag);
  Mouse(WM_MOUSEMOVE, (int32_t)gProfile.cx, (int32_t)gProfile.cy + 100);
  Mouse(WM_LBUTTONUP, (int32_t)gProfile.cx, (int32_t)gProfile.cy + 100);
  EXPECT_NEAR(std::acos(-1.0) / 2, r->angle, 0.01);
  char text[32] = "";
  GetWindowTextA(Control(35), text, sizeof(text));
  EXPECT_NEAR(270, atof(text), 0.01);
  // The thickness edit takes a value when it loses the focus, limited to the range.
  SetWindowTextA(Control(39), "100000");
  Command(MAKEWPARAM(39, EN_KILLFOCUS), (LPARAM)Control(39));
  EXPECT_DOUBLE_EQ(gProfile.thickMax, r->thickness);
  // Cursors: two pairs, then no more.
  Press(10);
  Press(10);
  EXPECT_EQ(1, r->cursors[3].present);
  Press(13);
  EXPECT_EQ(0, r->cursors[3].present);
  EXPECT_EQ(1, r->cursors[0].present);
  // Profiles: add one (its placement ends at the next release), then delete it.
  Press(9);
  EXPECT_EQ(ProfileDragPlaced, gProfile.drag);
  Mouse(WM_LBUTTONUP, 5, 5);
  EXPECT_EQ(2, ProfileCount());
  Press(12);
  EXPECT_EQ(1, ProfileCount());
}

TEST_F(ProfileScreenTest, PagingTwoHundredImagesLeaksNothing) {
  Enter();
  typedef DWORD(WINAPI * GuiResources)(HANDLE, DWORD);
  GuiResources count = (GuiResources)GetProcAddress(GetModuleHandleA("user32.dll"), "GetGuiResources");
  for (int i = 0; i < 5; i++) Press(2);
  int32_t records = gProfileRecordCount;
  DWORD gdi = count ? count(GetCurrentProcess(), 0) : 0;
  for (int i = 0; i < 200; i++) {
    Press(i % 3 == 0 ? 1 : 2);
    ASSERT_EQ(records, gProfileRecordCount) << i;
  }
  EXPECT_EQ(1, ProfileCount());
  if (count && gdi > 0) {
    EXPECT_LE(count(GetCurrentProcess(), 0), gdi + 5);
  }
  // Paging wraps: the image before the first is the last.
  while (gProfile.imageIndex != 0) Press(2);
  Press(1);
  EXPECT_EQ(study_->imageCount - 1, gProfile.imageIndex);
}

TEST_F(ProfileScreenTest, TheLeaveModeCommandLeavesTheScreen) {
  Enter();
  Command(CmdExitMode);
  EXPECT_NE(ModeProfile, OperatingMode);
  EXPECT_EQ(0, ProfileScreenObjectCount());
}

TEST_F(ProfileScreenTest, ExitFromTheScreenRunsTheExitCleanUp) {
  Enter();
  Command(CmdExit);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, ProfileScreenObjectCount());
  EXPECT_EQ(0, gProfileRecordCount);
  EXPECT_FALSE(StudyOpen());  // the exit's own clean-up ran
  EXPECT_TRUE(TakeQuitMessage());
}

}  // namespace

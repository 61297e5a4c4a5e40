// The mouse input of a real main window: the program's menus and window procedure,
// a study mapped onto the 6-up portals, and mouse messages sent to the window. The
// window's procedure here records every command it is sent and hands everything
// else to the program's MainWndProc. The commands themselves are not run: the
// window and zoom commands only set the mode they enter, the page commands move
// the page (or refuse), and each test enters its mode as the command would and
// checks what the mouse does in it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "measure/cursors.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "state/resource_ids.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/percentile_window.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/study_fixtures.h"

namespace {

struct SentCommand {
  int command;
  LPARAM lp;
};

std::vector<SentCommand> sCommands;
std::vector<LPARAM> sLeftPresses;
int sRightPresses = 0;
// How the recorder answers the page commands: 0 moves the page as the dispatcher
// does, 1 refuses every step (the page stays).
int sPagingAnswer = 0;
// Set: every command goes on to the program's dispatcher after it was recorded.
bool sDispatch = false;

void AnswerPageCommand(int command) {
  if (sPagingAnswer == 1) return;
  ScreenFormat& format = gFormatTable[gScreenFormat];
  if (command == CmdNextPage && format.page + 1 < format.pageCount) format.page++;
  if (command == CmdPreviousPage && format.page > 0) format.page--;
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      return 0;  // nor is the console server it starts
    case WM_DESTROY:
      return 0;  // the program's Exit is not for a test window
    case WM_COMMAND: {
      int command = LOWORD(wp) & 0x7FFF;
      sCommands.push_back({command, lp});
      if (sDispatch) break;
      if (command == CmdNextPage || command == CmdPreviousPage) AnswerPageCommand(command);
      if (command == CmdImageClick) OperatingMode = ModeWindowStudy;
      if (command == CmdCornerClick) OperatingMode = ModeZoomStudy;
      if (command == CmdWindowImage) OperatingMode = ModeWindowImage;
      if (command == CmdZoomImage) OperatingMode = ModeZoomImage;
      return 0;
    }
    case WM_LBUTTONDOWN:
      sLeftPresses.push_back(lp);
      break;
    case WM_RBUTTONDOWN:
      sRightPresses++;
      break;
  }
  return MainWndProc(hwnd, msg, wp, lp);
}

std::vector<int> Commands() {
  std::vector<int> out;
  for (const SentCommand& c : sCommands) out.push_back(c.command);
  return out;
}

struct PopupShown {
  HMENU menu;
  int32_t x, y;
};
std::vector<PopupShown> sPopups;

void RecordPopup(HMENU menu, int32_t x, int32_t y, HWND owner) { sPopups.push_back({menu, x, y}); }

int16_t Pixel(int32_t image, int32_t x, int32_t y) { return (int16_t)((image * 97 + x * 13 + y * 29) % 4096); }

std::string MenuText(HMENU menu, UINT id) {
  char text[256] = "";
  if (GetMenuStringA(menu, id, text, sizeof(text), MF_BYCOMMAND) <= 0) text[0] = 0;
  return text;
}

class MouseInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = QmvResourceModule();
    ASSERT_TRUE(module_ != nullptr) << "qmv.exe of this build not found";
    gInstance = module_;
    gProgramIniPath[0] = 0;
    CreateMenuLock();
    gMenuBarFirstRefresh = 1;
    gImagePopupFirstRefresh = 1;
    OperatingMode = ModeIdle;
    gMouseMode = ModeIdle;
    gRelativeWindow = 0;
    gScoutSessionActive = 0;
    gWindowFilter = -1;
    gLastFrameSelection = CmdSelectAll;
    gStackMode = 0;
    gDisplayByEcho = 0;
    gScreenFormat = 3;
    gRenderFormat = 3;
    gSubMode = 0;
    sCommands.clear();
    sLeftPresses.clear();
    sRightPresses = 0;
    sPagingAnswer = 0;
    sDispatch = false;
    sPopups.clear();
    gPopupMenuTracker = RecordPopup;

    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc = {};
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = RecordingProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.lpszClassName = "QmvMouseInputTest";
      RegisterClassA(&wc);
      registered = true;
    }
    bar_ = LoadMenuA(module_, ResMenuMain);
    ASSERT_TRUE(bar_ != nullptr);
    popupMenu_ = LoadMenuA(module_, ResMenuImagePopup);
    ASSERT_TRUE(popupMenu_ != nullptr);
    gImagePopup = GetSubMenu(popupMenu_, 0);
    // The window keeps to its fixed rectangle; not shown, so that no real pointer
    // reaches it while the test sends its own.
    gMainWindowRect = {0, 0, 1280, 1024};
    window_ = CreateWindowExA(0, "QmvMouseInputTest", "QMV", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 1280,
                              1024, nullptr, bar_, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(window_ != nullptr);
    gMainWindow = window_;
    gMenuBar = bar_;
    LoadStartupPopups();
    gWindowCursor = LoadCursorA(module_, MAKEINTRESOURCEA(IDC_WINDOW_MODE));
    gZoomCursor = LoadCursorA(module_, MAKEINTRESOURCEA(IDC_ZOOM_MODE));
    gMeasureCursor = LoadCursorA(module_, MAKEINTRESOURCEA(IDC_MEASURE_CROSS));
    gScoutPageCursor = LoadCursorA(module_, MAKEINTRESOURCEA(IDC_SCOUT_PAGING));
    gMoveCursor = LoadCursorA(nullptr, IDC_SIZEALL);
    gCrossCursor = LoadCursorA(nullptr, IDC_CROSS);
    RefreshMenuBar();
    RECT client;
    GetClientRect(window_, &client);
    SetImageArea(client.right, client.bottom);

    InitStudyTable();
    // 13 images of two echoes: 6-up pages 0..2.
    study_ = MakeMemoryStudy(64, 64, 13, 2, Pixel);
    ASSERT_TRUE(study_ != nullptr);
    gActiveStudy = SetCurrentStudy(study_->slotIndex);
    ASSERT_EQ(study_, gActiveStudy);
    for (int f = 0; f < kScreenFormats; f++) gFormatTable[f].page = 0;
    gFormatTable[gScreenFormat].pageCount = 3;
    gActivePortal = -1;
    MapImagesToPortals(study_);
    first_ = gFormatTable[gScreenFormat].firstPortal;
    ASSERT_EQ(7, first_);
    ASSERT_EQ(&study_->images[0], gPortalTable[first_].image);
  }

  void TearDown() override {
    ReleaseCursorClip();
    ShowCursorFully();
    UnlockOpMode();
    gPopupMenuTracker = nullptr;
    OperatingMode = ModeIdle;
    gMouseMode = ModeIdle;
    ClearPortalImages();
    gActivePortal = -1;
    if (study_) {
      study_->images[0].scoutChunk = nullptr;
      CloseStudy(study_);
    }
    gActiveStudy = nullptr;
    gMainWindow = nullptr;
    gMenuBar = nullptr;
    gImagePopup = nullptr;
    if (window_) DestroyWindow(window_);
    if (popupMenu_) DestroyMenu(popupMenu_);
    DeleteMenuLock();
  }

  POINT Centre(int32_t portal) {
    const PortalRecord& p = gPortalTable[portal];
    return {(p.left + p.right) / 2, (p.top + p.bottom) / 2};
  }
  void Send(UINT msg, WPARAM keys, int32_t x, int32_t y) { SendMessageA(window_, msg, keys, MAKELPARAM(x, y)); }
  void Move(WPARAM keys, int32_t x, int32_t y) { Send(WM_MOUSEMOVE, keys, x, y); }
  void Wheel(int delta) { SendMessageA(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)delta), 0); }
  ImageRecord* Shown(int32_t offset) { return gPortalTable[first_ + offset].image; }
  std::string ModeCaption() { return MenuText(bar_, CmdModeIndicator); }
  POINT CursorInClient() {
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(window_, &point);
    return point;
  }
  // The state the window commands leave: what the mouse then continues.
  void EnterStudyWindow(int32_t portal, int32_t filter) {
    gActivePortal = portal;
    gWindowFilter = filter;
    LockOpMode();
    OperatingMode = ModeWindowStudy;
    if (gMouseMode != ModeWindowImage && gMouseMode != ModeZoomImage && gMouseMode != ModeFrameSelection)
      gMouseMode = ModeWindowStudy;
  }
  void EnterZoom(int32_t portal, int32_t mode) {
    gActivePortal = portal;
    ImageRecord* image = PortalImage(portal);
    gZoomAnchorX = image->sourceX;
    gZoomAnchorY = image->sourceY;
    gZoomAnchorWidth = image->sourceWidth;
    gZoomAnchorHeight = image->sourceHeight;
    gPanArmed = 0;
    if (mode == ModeZoomStudy) LockOpMode();
    OperatingMode = mode;
    if (mode == ModeZoomImage) gMouseMode = ModeZoomImage;
  }

  HMODULE module_ = nullptr;
  HMENU bar_ = nullptr;
  HMENU popupMenu_ = nullptr;
  HWND window_ = nullptr;
  StudyRecord* study_ = nullptr;
  int32_t first_ = 0;
  MessageBoxRecorder boxes_;
};

int32_t LevelAt(int32_t x) { return (int32_t)ClampDouble(0, (x - 25) * gScreenScaleX, 4095); }
int32_t WidthAt(int32_t y) { return (int32_t)ClampDouble(0, (y - 25) * gScreenScaleY, 4095); }

TEST_F(MouseInputTest, PressInImageWindowsItAndPressInCornerZooms) {
  POINT c = Centre(first_ + 1);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, c.x, c.y);
  EXPECT_EQ(first_ + 1, gActivePortal);
  EXPECT_EQ(study_, gActiveStudy);
  EXPECT_EQ(std::vector<int>({CmdImageClick}), Commands());

  // The lower-right fifth: the corner command, then a zero press that anchors the zoom.
  OperatingMode = ModeIdle;
  sCommands.clear();
  sLeftPresses.clear();
  const PortalRecord& p = gPortalTable[first_ + 2];
  Send(WM_LBUTTONDOWN, MK_LBUTTON, p.right - 2, p.bottom - 2);
  EXPECT_EQ(first_ + 2, gActivePortal);
  EXPECT_EQ(std::vector<int>({CmdCornerClick}), Commands());
  ASSERT_EQ(2u, sLeftPresses.size());
  EXPECT_EQ(0, sLeftPresses[1]);
  ImageRecord* image = Shown(2);
  EXPECT_EQ(image->sourceX, gZoomAnchorX);
  EXPECT_EQ(image->sourceY, gZoomAnchorY);

  // Outside every portal nothing happens, and the active portal stays.
  OperatingMode = ModeIdle;
  sCommands.clear();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 2, gImageAreaBottom - 2);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(first_ + 2, gActivePortal);
  EXPECT_EQ(0u, boxes_.BoxCount());
}

// The whole road through the program's dispatcher: a press windows the study, a
// press in the corner zooms it, Ctrl+P pages by the pointer's height.
TEST_F(MouseInputTest, ThroughTheDispatcher) {
  sDispatch = true;
  POINT c = Centre(first_ + 1);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, c.x, c.y);
  ASSERT_EQ(ModeWindowStudy, OperatingMode);
  EXPECT_EQ(1, IsOpModeLocked());
  EXPECT_EQ("Window Study", ModeCaption());
  Move(MK_LBUTTON, 25 + 500, 25 + 300);
  Send(WM_LBUTTONUP, 0, 25 + 500, 25 + 300);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, IsOpModeLocked());
  EXPECT_EQ("Idle", ModeCaption());
  // The filter is the pressed image's echo: every image of echo 2 took the window.
  for (int32_t i = 1; i < study_->imageCount; i += 2) EXPECT_EQ(LevelAt(25 + 500), study_->images[i].windowLevel) << i;

  const PortalRecord& p = gPortalTable[first_ + 2];
  Send(WM_LBUTTONDOWN, MK_LBUTTON, p.right - 3, p.bottom - 3);
  ASSERT_EQ(ModeZoomStudy, OperatingMode);
  EXPECT_EQ("Zoom Study", ModeCaption());
  Move(MK_LBUTTON, 400, gImageAreaBottom / 2);
  int32_t side = Shown(2)->sourceWidth;
  EXPECT_LT(side, 64);
  for (int32_t i = 0; i < study_->imageCount; i++) EXPECT_EQ(side, study_->images[i].sourceWidth) << i;
  Send(WM_LBUTTONUP, 0, 400, gImageAreaBottom / 2);
  EXPECT_EQ(ModeZoomStudy, OperatingMode);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, 400, 400);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, IsOpModeLocked());
  EXPECT_EQ("Idle", ModeCaption());
  EXPECT_EQ(side, Shown(2)->sourceWidth);

  SendMessageA(window_, WM_COMMAND, CmdMousePaging, 0);
  ASSERT_EQ(ModeMousePaging, OperatingMode);
  Move(0, 300, 2);
  EXPECT_EQ(2, gFormatTable[gScreenFormat].page);
  Move(0, 300, gImageAreaBottom - 1);
  EXPECT_EQ(0, gFormatTable[gScreenFormat].page);
  SendMessageA(window_, WM_COMMAND, CmdMousePaging, 0);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(MouseInputTest, StudyWindowDragFollowsThePointerThenTheStudyTakesIt) {
  EnterStudyWindow(first_ + 1, -1);
  int32_t x = 25 + 300, y = 25 + 200;
  Move(MK_LBUTTON, x, y);
  for (int i = 1; i < 6; i++) {
    EXPECT_EQ(LevelAt(x), Shown(i)->windowLevel) << "portal " << i;
    EXPECT_EQ(WidthAt(y), Shown(i)->windowWidth) << "portal " << i;
  }
  int32_t offPageLevel = study_->images[9].windowLevel;
  EXPECT_NE(LevelAt(x), offPageLevel);  // the rest follows at the release

  // A move with no button and no key does not window.
  Move(0, 600, 600);
  EXPECT_EQ(LevelAt(x), Shown(1)->windowLevel);

  Send(WM_LBUTTONUP, 0, x, y);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(ModeIdle, gMouseMode);
  EXPECT_EQ(0, IsOpModeLocked());
  for (int32_t i = 0; i < study_->imageCount; i++) {
    EXPECT_EQ(LevelAt(x), study_->images[i].windowLevel) << i;
    EXPECT_EQ(WidthAt(y), study_->images[i].windowWidth) << i;
  }
  EXPECT_EQ("Idle", ModeCaption());
  // The pointer rests on the portal's centre.
  const PortalRecord& p = gPortalTable[first_ + 1];
  POINT at = CursorInClient();
  EXPECT_EQ(RoundToInt((p.left + p.right) * 0.5), at.x);
  EXPECT_EQ(RoundToInt((p.top + p.bottom) * 0.5), at.y);
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(MouseInputTest, StudyWindowKeepsToTheEchoItBeganOn) {
  // Images 0, 2, 4 .. are echo 1; 1, 3, 5 .. echo 2.
  std::vector<int32_t> before;
  for (int32_t i = 0; i < study_->imageCount; i++) before.push_back(study_->images[i].windowLevel);
  EnterStudyWindow(first_, 1);
  Move(MK_LBUTTON, 25 + 900, 25 + 100);
  Send(WM_LBUTTONUP, 0, 25 + 900, 25 + 100);
  for (int32_t i = 0; i < study_->imageCount; i++) {
    if (i % 2 == 0)
      EXPECT_EQ(LevelAt(25 + 900), study_->images[i].windowLevel) << i;
    else
      EXPECT_EQ(before[i], study_->images[i].windowLevel) << i;
  }
}

TEST_F(MouseInputTest, RelativeStudyWindowGivesEachImageItsOwnAndFreesTheHistograms) {
  gRelativeWindow = 1;
  EnterStudyWindow(first_, -1);
  Move(MK_LBUTTON, 640, 300);
  EXPECT_TRUE(gWindowHistograms != nullptr);
  Send(WM_LBUTTONUP, 0, 640, 300);
  EXPECT_TRUE(gWindowHistograms == nullptr);
  EXPECT_EQ(ModeIdle, OperatingMode);
  // Every image gets a window from its own pixels: not all the same.
  bool differ = false;
  for (int32_t i = 1; i < study_->imageCount; i++)
    if (study_->images[i].windowLevel != study_->images[0].windowLevel) differ = true;
  EXPECT_TRUE(differ);
  for (int32_t i = 0; i < study_->imageCount; i++) EXPECT_GT(study_->images[i].windowWidth, 0) << i;
  gRelativeWindow = 0;
}

TEST_F(MouseInputTest, StudyWindowEndReturnsToTheChosenMouseMode) {
  struct {
    int32_t mouseMode;
    std::vector<int> commands;
    int rightClicks;
    LPARAM lastParam;
  } cases[] = {
      {ModeWindowImage, {CmdWindowImage}, 1, 0},
      {ModeZoomImage, {CmdZoomImage}, 1, 0},
      {ModeFrameSelection, {CmdSelectNone}, 0, 1},
  };
  for (auto& c : cases) {
    sCommands.clear();
    sRightPresses = 0;
    gLastFrameSelection = CmdSelectNone;
    gMouseMode = c.mouseMode;
    EnterStudyWindow(first_, -1);
    Send(WM_LBUTTONUP, 0, 300, 300);
    EXPECT_EQ(c.commands, Commands()) << c.mouseMode;
    EXPECT_EQ(c.rightClicks, sRightPresses) << c.mouseMode;
    ASSERT_FALSE(sCommands.empty()) << c.mouseMode;
    EXPECT_EQ(c.lastParam, sCommands.front().lp) << c.mouseMode;
    EXPECT_EQ(0, IsOpModeLocked()) << c.mouseMode;
  }
}

TEST_F(MouseInputTest, WindowImageFromThePointerIncludingTheEdges) {
  gActivePortal = first_ + 3;
  OperatingMode = ModeWindowImage;
  gMouseMode = ModeWindowImage;
  int32_t right = 25 + (gImageAreaRight - 50);
  int32_t bottom = 25 + (gImageAreaBottom - 50);
  struct {
    int32_t x, y, level, width;
  } cases[] = {
      {25, 25, 0, 0},
      {10, 5, 0, 0},
      {right, bottom, 4095, 4095},
      {right + 5, bottom + 5, 4095, 4095},
      {25 + (gImageAreaRight - 50) / 2, 25, LevelAt(25 + (gImageAreaRight - 50) / 2), 0},
  };
  for (auto& c : cases) {
    Move(0, c.x, c.y);
    EXPECT_EQ(c.level, Shown(3)->windowLevel) << c.x;
    EXPECT_EQ(c.width, Shown(3)->windowWidth) << c.y;
  }
  int32_t other = Shown(2)->windowLevel;
  Move(0, 700, 700);
  EXPECT_EQ(other, Shown(2)->windowLevel);  // only the active image

  // The right button ends it with the pointer on the portal's centre.
  Send(WM_RBUTTONDOWN, MK_RBUTTON, 700, 700);
  EXPECT_EQ(ModeIdle, OperatingMode);
  const PortalRecord& p = gPortalTable[first_ + 3];
  POINT at = CursorInClient();
  EXPECT_EQ((int32_t)((p.left + p.right + 1) * 0.5), at.x);
  EXPECT_EQ((int32_t)((p.top + p.bottom + 1) * 0.5), at.y);
}

TEST_F(MouseInputTest, ZoomImageDragThenPan) {
  EnterZoom(first_, ModeZoomImage);
  ImageRecord* image = Shown(0);
  ASSERT_EQ(64, image->sourceWidth);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 500, 500);
  // The press continues from the current zoom: the pointer at the whole image's height.
  POINT at = CursorInClient();
  EXPECT_EQ(RoundToInt(gImageAreaRight * 0.5), at.x);
  EXPECT_NEAR(gImageAreaBottom, at.y, 1);  // the screen may end a row earlier

  // Half way down: half the image, about the anchor's centre.
  int32_t half = gImageAreaBottom / 2;
  Move(MK_LBUTTON, 500, half);
  int32_t side = RoundToInt(64.0 * half / gImageAreaBottom) & ~1;
  EXPECT_EQ(side, image->sourceWidth);
  EXPECT_EQ(side, image->sourceHeight);
  EXPECT_EQ(RoundToInt((64 - side) * 0.5), image->sourceX);
  EXPECT_EQ(RoundToInt((64 - side) * 0.5), image->sourceY);

  // The release sets the pan up from the current view: moving to where it put the
  // pointer (once the pan is armed) keeps the view.
  Send(WM_LBUTTONUP, 0, 500, half);
  EXPECT_EQ(ModeZoomImage, OperatingMode);
  EXPECT_EQ(side, gZoomAnchorWidth);
  POINT rest = CursorInClient();
  int32_t x0 = image->sourceX, y0 = image->sourceY;
  Move(0, rest.x, rest.y);
  Move(0, rest.x, rest.y);
  EXPECT_NEAR(x0, image->sourceX, 1);
  EXPECT_NEAR(y0, image->sourceY, 1);
  EXPECT_EQ(side, image->sourceWidth);

  // The right button ends the zoom and keeps the view.
  Send(WM_RBUTTONDOWN, MK_RBUTTON, rest.x, rest.y);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(side, image->sourceWidth);
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(MouseInputTest, ZoomStudyZoomsEveryImageAndEndsOnTheBottomRow) {
  EnterZoom(first_ + 1, ModeZoomStudy);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 400, 400);
  Move(MK_LBUTTON, 400, gImageAreaBottom / 4);
  int32_t side = Shown(1)->sourceWidth;
  EXPECT_LT(side, 64);
  for (int32_t i = 0; i < study_->imageCount; i++) EXPECT_EQ(side, study_->images[i].sourceWidth) << i;

  sRightPresses = 0;
  Send(WM_LBUTTONUP, 0, 400, gImageAreaBottom - 1);
  EXPECT_EQ(1, sRightPresses);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, IsOpModeLocked());
  EXPECT_EQ("Idle", ModeCaption());
}

TEST_F(MouseInputTest, RightClickSelectsTheImageAndRestartsTheMouseMode) {
  POINT c = Centre(first_ + 4);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, c.x, c.y);
  EXPECT_EQ(first_ + 4, gActivePortal);
  EXPECT_EQ(4, study_->topImage);
  EXPECT_TRUE(Commands().empty());

  gMouseMode = ModeWindowImage;
  c = Centre(first_ + 2);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, c.x, c.y);
  EXPECT_EQ(first_ + 2, gActivePortal);
  EXPECT_EQ(std::vector<int>({CmdWindowImage}), Commands());
  sCommands.clear();
  OperatingMode = ModeIdle;
  gMouseMode = ModeZoomImage;
  Send(WM_RBUTTONDOWN, MK_RBUTTON, c.x, c.y);
  EXPECT_EQ(std::vector<int>({CmdZoomImage}), Commands());
}

TEST_F(MouseInputTest, FrameSelectionTogglesAndShiftExtends) {
  OperatingMode = ModeFrameSelection;
  gMouseMode = ModeFrameSelection;
  POINT c = Centre(first_ + 1);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, c.x, c.y);
  EXPECT_TRUE(Shown(1)->flags & ImageSelected);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, c.x, c.y);
  EXPECT_FALSE(Shown(1)->flags & ImageSelected);

  // Image 5 (echo 2) selected, then Shift on image 1 (echo 2): 1 and 3 follow, the
  // echo-1 images between them do not.
  study_->images[5].flags |= ImageSelected;
  Send(WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, c.x, c.y);
  std::string selected;
  for (int32_t i = 0; i < 7; i++) selected += (study_->images[i].flags & ImageSelected) ? 's' : '.';
  EXPECT_EQ(".s.s.s.", selected);
  EXPECT_EQ(ModeFrameSelection, OperatingMode);

  // A left press windows the image, and the mouse mode remembers frame selection
  // for the release.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, c.x, c.y);
  EXPECT_EQ(ModeWindowStudy, OperatingMode);
  EXPECT_EQ(ModeFrameSelection, gMouseMode);
  EXPECT_EQ(std::vector<int>({CmdImageClick}), Commands());
  sCommands.clear();
  gLastFrameSelection = CmdSelectAll;
  Send(WM_LBUTTONUP, 0, c.x, c.y);
  ASSERT_EQ(std::vector<int>({CmdSelectAll}), Commands());
  EXPECT_EQ(1, sCommands[0].lp);
}

TEST_F(MouseInputTest, ClicksLeaveTheScanInformationPageAndUnusedMode) {
  OperatingMode = ModeScanInfo;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 100, 100);
  EXPECT_EQ(ModeIdle, OperatingMode);
  OperatingMode = ModeScanInfo;
  Send(WM_RBUTTONDOWN, MK_RBUTTON, 100, 100);
  EXPECT_EQ(ModeIdle, OperatingMode);
  OperatingMode = ModeUnused43;
  Send(WM_RBUTTONDOWN, MK_RBUTTON, 100, 100);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(MouseInputTest, UnknownModesAreOnlyTraced) {
  OperatingMode = 99;
  POINT c = Centre(first_);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, c.x, c.y);
  Send(WM_LBUTTONUP, 0, c.x, c.y);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, c.x, c.y);
  Move(MK_LBUTTON, c.x, c.y);
  EXPECT_EQ(99, OperatingMode);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(MouseInputTest, WheelPagesOncePerNotch) {
  Wheel(-120);
  EXPECT_EQ(std::vector<int>({CmdNextPage}), Commands());
  sCommands.clear();
  Wheel(-60);
  EXPECT_TRUE(Commands().empty());
  Wheel(-60);
  EXPECT_EQ(std::vector<int>({CmdNextPage}), Commands());
  sCommands.clear();
  Wheel(-60);
  Wheel(60);
  EXPECT_TRUE(Commands().empty());
  Wheel(60);
  EXPECT_EQ(std::vector<int>({CmdPreviousPage}), Commands());
  sCommands.clear();
  OperatingMode = ModeWorkerRunning;
  Wheel(-240);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(MouseInputTest, MousePagingInTilesReachesTheTargetAndStopsWhenRefused) {
  OperatingMode = ModeMousePaging;
  // The top of the window is the last page.
  Move(0, 300, 2);
  EXPECT_EQ(2, gFormatTable[gScreenFormat].page);
  EXPECT_EQ(std::vector<int>({CmdNextPage, CmdNextPage}), Commands());
  sCommands.clear();
  Move(0, 300, gImageAreaBottom - 1);
  EXPECT_EQ(0, gFormatTable[gScreenFormat].page);
  EXPECT_EQ(std::vector<int>({CmdPreviousPage, CmdPreviousPage}), Commands());

  // Every step refused (the server is busy): one try per move, not an endless loop.
  sCommands.clear();
  sPagingAnswer = 1;
  Move(0, 300, 2);
  EXPECT_EQ(0, gFormatTable[gScreenFormat].page);
  EXPECT_EQ(std::vector<int>({CmdNextPage}), Commands());
}

TEST_F(MouseInputTest, MousePagingInStackStepsOncePerMove) {
  gStackMode = 1;
  OperatingMode = ModeMousePaging;
  study_->topImage = 0;
  Move(0, 300, 2);
  EXPECT_EQ(std::vector<int>({CmdNextPage}), Commands());
  sCommands.clear();
  study_->topImage = 12;
  Move(0, 300, 2);  // already at the last image
  EXPECT_TRUE(Commands().empty());
  gStackMode = 0;
}

TEST_F(MouseInputTest, MiddleButtonSelectsAndShowsTheImagePopup) {
  gMouseMode = ModeWindowImage;
  POINT c = Centre(first_ + 5);
  Send(WM_MBUTTONDOWN, MK_MBUTTON, c.x, c.y);
  EXPECT_EQ(ModeIdle, gMouseMode);
  EXPECT_EQ(first_ + 5, gActivePortal);
  ASSERT_EQ(1u, sPopups.size());
  EXPECT_EQ((HMENU)gImagePopup, sPopups[0].menu);
  POINT screen = c;
  ClientToScreen(window_, &screen);
  EXPECT_EQ(screen.x, sPopups[0].x);
  EXPECT_EQ(screen.y, sPopups[0].y);

  // An enhancement preview study shows its own popup.
  sPopups.clear();
  study_->kind = StudyEnhancePreview;
  Send(WM_MBUTTONDOWN, MK_MBUTTON, c.x, c.y);
  study_->kind = StudyInMemory;
  ASSERT_EQ(1u, sPopups.size());
  EXPECT_EQ((HMENU)gPreviewPopup, sPopups[0].menu);

  // In other modes the middle button does nothing.
  sPopups.clear();
  OperatingMode = ModeWindowStudy;
  Send(WM_MBUTTONDOWN, MK_MBUTTON, c.x, c.y);
  EXPECT_TRUE(sPopups.empty());
  OperatingMode = ModeIdle;
}

TEST_F(MouseInputTest, DrawnRoiOfZeroAreaIsReportedAndStays) {
  ImageRecord* image = Shown(0);
  gActivePortal = first_;
  image->activeRoi = RoiRect1;
  RectRoi& roi = image->rectRois[0];
  roi.left = roi.right = 20;
  roi.top = 10;
  roi.bottom = 30;
  OperatingMode = ModeDrawRectRoi;
  LockOpMode();
  Send(WM_LBUTTONUP, 0, 300, 300);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, IsOpModeLocked());
  EXPECT_EQ(2, gSubMode);
  EXPECT_EQ(RoiNone, image->activeRoi);
  EXPECT_TRUE(roi.present);
  std::vector<RecordedBox> shown = boxes_.Boxes();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Create ROI error.  ", shown[0].caption);  // as the box shows it
  EXPECT_EQ("The ROI has zero area.  Please try again.  Hold the left button down while moving the mouse.",
            shown[0].text);
}

TEST_F(MouseInputTest, DragsEndOnTheReleaseWithThePointerBack) {
  for (int32_t mode = ModeCursorPointDrag; mode <= ModeArrowDragLast; mode++) {
    gActivePortal = first_;
    OperatingMode = mode;
    LockOpMode();
    HideCursorFully();
    Send(WM_LBUTTONUP, 0, 300, 300);
    EXPECT_EQ(ModeIdle, OperatingMode) << mode;
    EXPECT_EQ(0, IsOpModeLocked()) << mode;
    // Shown again: the display count is back at 0 or above.
    int count = ShowCursor(TRUE);
    ShowCursor(FALSE);
    EXPECT_GE(count, 1) << mode;
  }
}

}  // namespace

// A real main window for command tests: the program's class procedure and menus, a
// memory study of 13 images (two echoes) mapped onto the 6-up portals, and
// WM_COMMAND sent to the window. Test suites derive from MainWindowTest.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>
#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "link/net_server.h"
#include "net/transfer_state.h"
#include "measure/cursors.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "shell/commands_win32.h"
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
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

inline int16_t Pixel(int32_t image, int32_t x, int32_t y) { return (int16_t)((image * 97 + x * 13 + y * 29) % 4096); }

// True when a quit message waits in this thread's queue; it is taken out.
inline bool TakeQuitMessage() {
  MSG msg;
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return quit;
}

// The study sizes of the tests that map screen points to image points: a square
// study, a wide one and a tall one with odd sides; named "<columns>x<rows>".
struct StudySize {
  int32_t columns, rows;
};
const StudySize kMappingSizes[] = {{64, 64}, {80, 48}, {45, 71}};
inline std::string StudySizeName(const ::testing::TestParamInfo<StudySize>& info) {
  return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
}
inline void PrintTo(const StudySize& size, std::ostream* out) { *out << size.columns << "x" << size.rows; }

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = QmvResourceModule();
    ASSERT_TRUE(module_ != nullptr) << "qmv.exe of this build not found";
    gInstance = module_;
    // The console server of the window listens on a port of the system's choice.
    std::string ini = dir_.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n");
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
    CreateMenuLock();
    gMenuBarFirstRefresh = 1;
    gImagePopupFirstRefresh = 1;
    OperatingMode = ModeIdle;
    gMouseMode = ModeIdle;
    gRelativeWindow = 0;
    gScoutSessionActive = 0;
    gStudyTransferBusy = 0;
    gWindowFilter = -1;
    gLastFrameSelection = CmdSelectAll;
    gStackMode = 0;
    gDisplayByEcho = 0;
    gScreenFormat = 3;
    gRenderFormat = 3;
    gSubMode = 0;

    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc = {};
      wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
      wc.lpfnWndProc = MainWndProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
      wc.lpszClassName = "QmvMainWindowTest";
      RegisterClassA(&wc);
      registered = true;
    }
    bar_ = LoadMenuA(module_, ResMenuMain);
    ASSERT_TRUE(bar_ != nullptr);
    popupMenu_ = LoadMenuA(module_, ResMenuImagePopup);
    ASSERT_TRUE(popupMenu_ != nullptr);
    gImagePopup = GetSubMenu(popupMenu_, 0);
    // The window procedure holds the window at this rectangle.
    gMainWindowRect = {0, 0, 1280, 1024};
    window_ = CreateWindowExA(0, "QmvMainWindowTest", "QMV", WS_CLIPCHILDREN | WS_SYSMENU | WS_CAPTION, 0, 0, 1280,
                              1024, nullptr, bar_, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(window_ != nullptr);
    gMainWindow = window_;
    gMenuBar = bar_;
    LoadStartupPopups();
    gWindowCursor = LoadCursorA(module_, MAKEINTRESOURCEA(IDC_WINDOW_MODE));
    gZoomCursor = LoadCursorA(module_, MAKEINTRESOURCEA(IDC_ZOOM_MODE));
    gMoveCursor = LoadCursorA(nullptr, IDC_SIZEALL);
    RefreshMenuBar();
    RECT client;
    GetClientRect(window_, &client);
    SetImageArea(client.right, client.bottom);

    InitStudyTable();
    study_ = MakeMemoryStudy(64, 64, 13, 2, Pixel);
    ASSERT_TRUE(study_ != nullptr);
    gActiveStudy = SetCurrentStudy(study_->slotIndex);
    ASSERT_EQ(study_, gActiveStudy);
    for (int f = 0; f < kScreenFormats; f++) gFormatTable[f].page = 0;
    gFormatTable[gScreenFormat].pageCount = 3;
    gActivePortal = -1;
    MapImagesToPortals(study_);
    first_ = gFormatTable[gScreenFormat].firstPortal;
    ASSERT_EQ(&study_->images[0], gPortalTable[first_].image);
  }

  void TearDown() override {
    gStudyTransferBusy = 0;
    ReleaseCursorClip();
    ShowCursorFully();
    UnlockOpMode();
    UnlockQmv();
    OperatingMode = ModeIdle;
    gMouseMode = ModeIdle;
    gScoutSessionActive = 0;
    ClearPortalImages();
    CloseAllStudies();
    for (StudyRecord*& s : gOpenStudies) s = nullptr;
    gImagePopup = nullptr;
    // Destroying the window runs Exit; its quit message is not for the test.
    if (window_) DestroyWindow(window_);
    CloseNetServer();
    TakeQuitMessage();
    gMainWindow = nullptr;
    gMenuBar = nullptr;
    if (popupMenu_) DestroyMenu(popupMenu_);
    DeleteMenuLock();
    gProgramIniPath[0] = 0;
  }

  // The fixture's study made again at another size (a non-square one, say), mapped
  // on the same portals.
  void RemakeStudy(int32_t columns, int32_t rows) {
    ClearPortalImages();
    CloseAllStudies();
    for (StudyRecord*& s : gOpenStudies) s = nullptr;
    study_ = MakeMemoryStudy(columns, rows, 13, 2, Pixel);
    ASSERT_TRUE(study_ != nullptr);
    gActiveStudy = SetCurrentStudy(study_->slotIndex);
    ASSERT_EQ(study_, gActiveStudy);
    gActivePortal = -1;
    MapImagesToPortals(study_);
    ASSERT_EQ(&study_->images[0], gPortalTable[first_].image);
  }

  void Command(WPARAM wp, LPARAM lp = 0) { SendMessageA(window_, WM_COMMAND, wp, lp); }
  void SelectPortal(int32_t offset) { gActivePortal = first_ + offset; }
  ImageRecord* Shown(int32_t offset) { return gPortalTable[first_ + offset].image; }
  bool StudyOpen() const { return study_->kind != StudyFree; }
  POINT CursorInClient() {
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(window_, &point);
    return point;
  }
  int SelectedCount(const StudyRecord* study) {
    int n = 0;
    for (int32_t i = 0; i < study->imageCount; i++) n += (study->images[i].flags & ImageSelected) ? 1 : 0;
    return n;
  }

  TempDir dir_;
  HMODULE module_ = nullptr;
  HMENU bar_ = nullptr;
  HMENU popupMenu_ = nullptr;
  HWND window_ = nullptr;
  StudyRecord* study_ = nullptr;
  int32_t first_ = 0;
};

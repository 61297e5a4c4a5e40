// The image area is the main window's client area as it is once the menu bar is
// final: on the real program's window (a study shown 1 up fills the client height to
// its last row) and on a window of this process started as the program starts it
// (the area and the portal layout follow the client when the bar changes its rows).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/portals.h"
#include "display/screen_formats.h"
#include "link/net_server.h"
#include "state/command_ids.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "shell/startup_settings.h"
#include "store/ini.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

bool IsBlack(COLORREF c) { return GetRValue(c) < 8 && GetGValue(c) < 8 && GetBValue(c) < 8; }

// Of the pixels of client row y from x0 to x1 (exclusive), how many are not black.
int LitPixels(HWND hwnd, int y, int x0, int x1) {
  HDC dc = GetDC(hwnd);
  int lit = 0;
  for (int x = x0; x < x1; x++)
    if (!IsBlack(GetPixel(dc, x, y))) lit++;
  ReleaseDC(hwnd, dc);
  return lit;
}

// Pixels that no window then shows black: every word between 1500 and 2600.
std::vector<int16_t> BrightPixels(size_t images) {
  std::vector<int16_t> pixels(images * 256 * 256);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (int16_t)(1500 + (i * 37) % 1100);
  return pixels;
}

// The real program, 1 up, without overlays: the study's frame is as high as the
// client area, so the client's last row shows the image like its middle row does.
TEST(ImageArea, StudyShownOneUpFillsTheClientHeightOfTheRealWindow) {
  TempDir dir;
  SiStudy study;
  MakeSiStudy(&study, 2, 1, false);
  std::string base = dir.File("7.1");
  ASSERT_TRUE(WriteStudyPair(base, study, BrightPixels(2)));
  QmvProcess program(dir.Path(),
                     "[Display]\r\nxStart=0\r\nyStart=0\r\nxScreen=1280\r\nyScreen=1024\r\nLabeling=0\r\n"
                     "[Initializations]\r\nScreenFormat=1UP\r\n[Startup]\r\nKeyTips=0\r\n"
                     "[communications]\r\nSERV_TCP_PORT=0\r\n");
  ASSERT_TRUE(program.Start("\"" + base + ".si\""));
  HWND hwnd = program.MainWindow();
  ASSERT_NE(hwnd, nullptr);
  // Above the other tests' windows, so that its pixels are its own.
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RECT client;
  GetClientRect(hwnd, &client);
  int width = client.right, height = client.bottom;
  ASSERT_GT(height, 900);
  ASSERT_LT(height, width);
  // 1 up: a square frame of the client height, centred.
  int x0 = (width - height) / 2, x1 = x0 + height;
  int middle = 0;
  for (int i = 0; i < 200 && middle == 0; i++) {
    Sleep(50);
    GetClientRect(hwnd, &client);
    middle = LitPixels(hwnd, height / 2, x0 + 20, x1 - 20);
  }
  ASSERT_GT(middle, (x1 - x0 - 40) / 2) << "the study is not shown";
  // The window may still settle its menu bar: the measure is taken once it has.
  Sleep(500);
  GetClientRect(hwnd, &client);
  ASSERT_EQ(client.bottom, height) << "the client height changed after the study was shown";
  for (int row : {height - 1, height - 10, height - 18}) {
    // Read again after raising the window, should another window have passed over it.
    int lit = 0;
    for (int i = 0; i < 10 && lit <= (x1 - x0 - 40) / 2; i++) {
      if (i) {
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Sleep(250);
      }
      lit = LitPixels(hwnd, row, x0 + 20, x1 - 20);
    }
    EXPECT_GT(lit, (x1 - x0 - 40) / 2) << "client row " << row << " of " << height << " is not image";
  }
  // Nothing outside the frame.
  EXPECT_EQ(LitPixels(hwnd, height / 2, 0, x0 - 2), 0);
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitExit(), 0);
}

LRESULT CALLBACK QuietWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }

// A window of the program's class procedure and menu bar, started as the program
// starts it: the area is measured after the bar is pruned, and follows the client
// when the bar changes its rows later.
TEST(ImageArea, AreaFollowsTheMenuBarInProcess) {
  HMODULE module = QmvResourceModule();
  ASSERT_NE(module, nullptr);
  TempDir dir;
  std::string ini = dir.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n");
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
  gInstance = module;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  wc.lpszClassName = "QmvImageAreaTest";
  RegisterClassA(&wc);
  HMENU bar = LoadMenuA(module, ResMenuMain);
  ASSERT_NE(bar, nullptr);
  gMenuBarFirstRefresh = 1;
  gMainWindowRect = {0, 0, 1280, 1024};
  HWND hwnd = CreateWindowExA(0, "QmvImageAreaTest", "QMV", WS_CLIPCHILDREN | WS_SYSMENU | WS_CAPTION, 0, 0, 1280,
                              1024, nullptr, bar, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  gMainWindow = hwnd;
  gMenuBar = GetMenu(hwnd);
  RECT before;
  GetClientRect(hwnd, &before);
  ReadStartupSettings();
  PumpMessages();
  RECT client;
  GetClientRect(hwnd, &client);
  // The unpruned bar is taller than the pruned one here, which is what the start
  // measured wrongly.
  EXPECT_GT(client.bottom, before.bottom);
  EXPECT_EQ(gImageAreaRight, client.right);
  EXPECT_EQ(gImageAreaBottom, client.bottom);
  EXPECT_DOUBLE_EQ(gScreenScaleY, 4096.0 / (client.bottom - 2 * 25));
  EXPECT_EQ(gFormatTable[0].side, client.bottom);
  EXPECT_EQ(gPortalTable[gFormatTable[0].firstPortal].bottom, client.bottom);

  // A long mode caption wraps the bar to another row: the area follows, and follows
  // back when the caption is short again.
  int started = client.bottom;
  MessageBoxRecorder boxes;
  std::string longText(150, 'W');
  SetModeIndicator(longText.c_str());
  PumpMessages();
  GetClientRect(hwnd, &client);
  ASSERT_LT(client.bottom, started) << "the long caption did not wrap the bar";
  EXPECT_EQ(gImageAreaBottom, client.bottom);
  EXPECT_EQ(gFormatTable[0].side, client.bottom);
  SetModeIndicator(nullptr);
  PumpMessages();
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.bottom, started);
  EXPECT_EQ(gImageAreaBottom, started);
  EXPECT_EQ(gFormatTable[0].side, started);

  CloseAllStudies();
  CloseNetServer();
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)QuietWindowProc);
  DestroyWindow(hwnd);
  gMainWindow = nullptr;
  gMenuBar = nullptr;
  gProgramIniPath[0] = 0;
  PumpMessages();
}

}  // namespace

// The real program's start under Wine: its fixed window rectangle and title, the
// pruned menu bar, the single instance, the batch hand-off and the open request.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/qmv_process_win32.h"
#include "tests/support/temp_dir.h"

namespace {

const char kIni[] =
    "[Display]\r\nxStart=10\r\nyStart=20\r\nxScreen=1000\r\nyScreen=700\r\n"
    "[Startup]\r\nKeyTips=0\r\n";



TEST(ProgramStart, WindowMenusSingleInstanceAndClose) {
  TempDir dir;
  QmvProcess first(dir.Path(), kIni);
  ASSERT_TRUE(first.Start());
  HWND hwnd = first.MainWindow();
  ASSERT_NE(hwnd, nullptr);

  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 1000);
  EXPECT_EQ(r.bottom - r.top, 700);
  std::string title = WindowText(hwnd);
  EXPECT_EQ(title.find("ZRT"), 0u) << title;
  EXPECT_NE(title.find("Version 9.2"), std::string::npos);
  EXPECT_NE(title.find("                            For viewing only, not for diagnosis."), std::string::npos);
  LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);

  // Menus belong to their process under Wine, so the bar's pruning is checked in
  // process (test_menu_state_win32); here only that the window has its bar.
  EXPECT_NE(GetMenu(hwnd), nullptr);

  // A move by other means is undone at once.
  SetWindowPos(hwnd, nullptr, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);

  // An open request longer than 255 characters is refused; the title keeps its text.
  std::string longPath(300, 'A');
  EXPECT_FALSE(SendMessageA(hwnd, WM_SETTEXT, 0, (LPARAM)longPath.c_str()));
  EXPECT_EQ(WindowText(hwnd), title);
  EXPECT_TRUE(SendMessageA(hwnd, WM_SETTEXT, 0, (LPARAM)"C:\\DATA\\7.1"));
  EXPECT_EQ(WindowText(hwnd), title);

  // A second start says so and ends with 0; the first one goes on.
  QmvProcess second(dir.Path(), kIni);
  ASSERT_TRUE(second.Start());
  HWND box = second.FindTitled("Terminating this instance.  ");
  ASSERT_NE(box, nullptr);
  HWND label = FindWindowExA(box, nullptr, "Static", "Another instance of this application is already active.");
  if (!label) label = GetDlgItem(box, 0xFFFF);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(WindowText(label), "Another instance of this application is already active.");
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(second.WaitExit(), 0);
  EXPECT_TRUE(IsWindow(hwnd));

  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.WaitExit(), 0);
}

TEST(ProgramStart, BatchCommandLineEndsWithoutAWindow) {
  TempDir dir;
  std::string job = dir.WriteText("job.ini", "[ImageProcessing]\r\nImageEnhancement=0\r\nBrightBalance=0\r\n");
  QmvProcess batch(dir.Path(), kIni);
  ASSERT_TRUE(batch.Start("ImageProcessing=" + job));
  EXPECT_EQ(batch.WaitExit(), 1);
}

}  // namespace

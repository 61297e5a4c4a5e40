// The platform's save dialog with the program's template and hook: the bitmap
// attributes filled from the ini and written back as typed on OK, hidden for other
// files; a cancel ends it.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <string>

#include "store/file_dialog.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

struct Script {
  std::string resolutionSeen;
  std::string printSizeSeen;
  bool bitmapGroupVisible = false;
  bool found = false;
  bool accept = true;
  std::string name;
};
Script gScript;

struct Search {
  int id;
  HWND found;
};

BOOL CALLBACK MatchControl(HWND child, LPARAM lp) {
  Search* s = (Search*)lp;
  if (GetDlgCtrlID(child) == s->id) {
    s->found = child;
    return FALSE;
  }
  return TRUE;
}

HWND FindControl(HWND top, int id) {
  Search search = {id, nullptr};
  EnumChildWindows(top, MatchControl, (LPARAM)&search);
  return search.found;
}

BOOL CALLBACK Drive(HWND window, LPARAM) {
  char name[16] = "";
  GetClassNameA(window, name, sizeof(name));
  if (strcmp(name, "#32770") != 0 || gScript.found) return TRUE;
  HWND resolution = FindControl(window, 1379);
  HWND group = FindControl(window, 1378);
  if (!resolution || !group) return TRUE;
  gScript.found = true;
  char text[64] = "";
  GetWindowTextA(resolution, text, sizeof(text));
  gScript.resolutionSeen = text;
  GetWindowTextA(FindControl(window, 1380), text, sizeof(text));
  gScript.printSizeSeen = text;
  gScript.bitmapGroupVisible = IsWindowVisible(group) != 0;
  if (!gScript.accept) {
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  SetWindowTextA(resolution, "150");
  SendMessageA(window, CDM_SETCONTROLTEXT, 1148, (LPARAM)gScript.name.c_str());
  SendMessageA(window, CDM_SETCONTROLTEXT, 1152, (LPARAM)gScript.name.c_str());
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}
void CALLBACK DriveTimer(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), Drive, 0); }

class FileDialogTest : public MainWindowTest {};

TEST_F(FileDialogTest, BitmapAttributesAreShownAndKept) {
  dir_.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n[MenuSettings]\r\nBmpPrintInches=2.5\r\n");
  gScript = Script();
  gScript.name = "picture.bmp";
  FileNameRequest request = {1, "Bitmap Files (*.bmp)\0*.bmp\0", "bmp", dir_.Path().c_str(), nullptr, 1};
  char path[260] = "";
  UINT_PTR timer = SetTimer(nullptr, 0, 100, DriveTimer);
  bool chosen = PlatformFileNameDialog(request, path, sizeof(path));
  KillTimer(nullptr, timer);
  ASSERT_TRUE(gScript.found);
  EXPECT_EQ("300", gScript.resolutionSeen);
  EXPECT_EQ("2.500000", gScript.printSizeSeen);
  EXPECT_TRUE(gScript.bitmapGroupVisible);
  ASSERT_TRUE(chosen);
  EXPECT_NE(std::string::npos, std::string(path).find("picture.bmp"));
  char value[64] = "";
  ReadIniString(gProgramIniPath, "MenuSettings", "BmpDpi", "", 0, value);
  EXPECT_STREQ("150", value);
}

TEST_F(FileDialogTest, OtherFilesHideTheGroupAndCancelEnds) {
  gScript = Script();
  gScript.accept = false;
  FileNameRequest request = {1, "Stack Files (*.stk)\0*.stk\0", "stk", dir_.Path().c_str(), nullptr, 0};
  char path[260] = "";
  UINT_PTR timer = SetTimer(nullptr, 0, 100, DriveTimer);
  bool chosen = PlatformFileNameDialog(request, path, sizeof(path));
  KillTimer(nullptr, timer);
  ASSERT_TRUE(gScript.found);
  EXPECT_FALSE(gScript.bitmapGroupVisible);
  EXPECT_FALSE(chosen);
  char value[64] = "";
  ReadIniString(gProgramIniPath, "MenuSettings", "BmpDpi", "", 0, value);
  EXPECT_STREQ("", value);
}

}  // namespace

// The platform's dialogs with the program's template and hook: the bitmap
// attributes filled from the ini and written back as typed on OK, hidden for other
// files; a cancel ends it; File > Open Study carries it too.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/study_open_win32.h"
#include "store/file_dialog.h"
#include "store/system_services.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

// Operates real Windows file dialogs from the test's own thread. Each dialog call blocks in a
// message loop, and a 100 ms timer started beforehand fires inside that loop; its callback
// searches the thread's windows for the dialog by control id, notes what it shows, types into it
// and posts OK or Cancel. The globals gScript and gOpen carry instructions to the callbacks and
// observations back, so they are reset before each dialog. If the expected controls never appear,
// nothing here closes the dialog and the call does not return.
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

// EnumChildWindows also visits children of children, which GetDlgItem does not; the template's
// controls sit in a child dialog of the file dialog. Returns null when no control has the id.
HWND FindControl(HWND top, int id) {
  Search search = {id, nullptr};
  EnumChildWindows(top, MatchControl, (LPARAM)&search);
  return search.found;
}

// Acts only once: found is set when both controls exist, and later ticks pass by. Until then a
// dialog still being built is tried again on the next tick.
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
  // Which of the two ids holds the file name depends on the dialog's style, so both are set.
  SendMessageA(window, CDM_SETCONTROLTEXT, 1148, (LPARAM)gScript.name.c_str());
  SendMessageA(window, CDM_SETCONTROLTEXT, 1152, (LPARAM)gScript.name.c_str());
  // Posted, not sent, so that this callback returns before the dialog handles the command and
  // closes.
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}
void CALLBACK DriveTimer(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), Drive, 0); }

class FileDialogTest : public MainWindowTest {};

TEST_F(FileDialogTest, BitmapAttributesAreShownAndKept) {
  // BmpDpi is left out, so the resolution shows the default of 300, while 2.5 appears with six
  // decimals.
  dir_.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n[MenuSettings]\r\nBmpPrintInches=2.5\r\n");
  gScript = Script();
  gScript.name = "picture.bmp";
  // The filter is a list of label and pattern, each ended by a zero byte; the literal's own
  // terminator adds the second zero that closes the list.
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
  // The empty value shows that cancelling stored no resolution.
  ReadIniString(gProgramIniPath, "MenuSettings", "BmpDpi", "", 0, value);
  EXPECT_STREQ("", value);
}

// File > Open Study: the real open dialog carries the template (look-in buttons, no
// bitmap group); Pix Folder shows it again in the Pix folder, where a name typed in
// is opened.
struct OpenScript {
  int phase = 0;  // 0 first showing, 1 after the quick folder, 2 done
  bool lookInShown = false, bitmapGroupVisible = true, pixEnabled = false;
  std::string folderAfterQuick;
  std::string typedName;
};
OpenScript gOpen;

// Handles one phase per tick and returns FALSE to end the enumeration once a dialog was dealt
// with.
BOOL CALLBACK DriveOpen(HWND window, LPARAM) {
  char name[16] = "";
  GetClassNameA(window, name, sizeof(name));
  if (strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  HWND pix = FindControl(window, 1372);
  if (!pix) return TRUE;
  if (gOpen.phase == 0) {
    gOpen.lookInShown = IsWindowVisible(pix) && FindControl(window, 1373) && FindControl(window, 1374);
    gOpen.bitmapGroupVisible = IsWindowVisible(FindControl(window, 1378)) != 0;
    gOpen.pixEnabled = IsWindowEnabled(pix) != 0;
    gOpen.phase = 1;
    // The notification goes to the button's parent, the template's child dialog, packed as a real
    // click would send it.
    PostMessageA(GetParent(pix), WM_COMMAND, MAKEWPARAM(1372, BN_CLICKED), (LPARAM)pix);
  } else if (gOpen.phase == 1) {
    char folder[MAX_PATH] = "";
    SendMessageA(window, CDM_GETFOLDERPATH, sizeof(folder), (LPARAM)folder);
    gOpen.folderAfterQuick = folder;
    gOpen.phase = 2;
    SendMessageA(window, CDM_SETCONTROLTEXT, 1148, (LPARAM)gOpen.typedName.c_str());
    SendMessageA(window, CDM_SETCONTROLTEXT, 1152, (LPARAM)gOpen.typedName.c_str());
    PostMessageA(window, WM_COMMAND, IDOK, 0);
  }
  return FALSE;
}
void CALLBACK DriveOpenTimer(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), DriveOpen, 0); }

// The maker ini's Pix folder pointed at a folder of the test, put back afterwards.
class PixFolderSetting {
 public:
  explicit PixFolderSetting(const std::string& home) {
    GetPrivateProfileStringA("FilePaths", "HomePath", "", home_, sizeof(home_), "Quarvel.ini");
    GetPrivateProfileStringA("FilePaths", "PixFiles", "", pix_, sizeof(pix_), "Quarvel.ini");
    WritePrivateProfileStringA("FilePaths", "HomePath", (home + "\\").c_str(), "Quarvel.ini");
    WritePrivateProfileStringA("FilePaths", "PixFiles", "pix\\", "Quarvel.ini");
  }
  ~PixFolderSetting() {
    // A null value deletes the key, so one that was absent or empty before is removed again.
    WritePrivateProfileStringA("FilePaths", "HomePath", home_[0] ? home_ : nullptr, "Quarvel.ini");
    WritePrivateProfileStringA("FilePaths", "PixFiles", pix_[0] ? pix_ : nullptr, "Quarvel.ini");
  }

 private:
  char home_[MAX_PATH] = "", pix_[MAX_PATH] = "";
};

TEST_F(FileDialogTest, OpenStudyDialogHasTheQuickFoldersAndReopensThere) {
  ASSERT_TRUE(CreateDirectoryA(dir_.File("pix").c_str(), nullptr));
  PixFolderSetting setting(dir_.Path());
  char pixFolder[600] = "";
  ASSERT_EQ(GetPixFolder(pixFolder, sizeof(pixFolder)), 1);

  SiStudy study;
  MakeSiStudy(&study, 2, 1, false);
  std::string base = dir_.File("typed");
  ASSERT_TRUE(WriteStudyPair(base, study, PatternPixels((size_t)2 * 256 * 256)));
  gOpen = OpenScript();
  // A full path, because the study lies in the test folder and not in the Pix folder shown by
  // then.
  gOpen.typedName = base + ".si";
  UINT_PTR timer = SetTimer(nullptr, 0, 100, DriveOpenTimer);
  Command(CmdOpenStudy);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(gOpen.lookInShown);
  EXPECT_FALSE(gOpen.bitmapGroupVisible);
  EXPECT_TRUE(gOpen.pixEnabled);
  ASSERT_EQ(gOpen.phase, 2);
  std::string expected = pixFolder;
  while (!expected.empty() && expected.back() == '\\') expected.pop_back();
  EXPECT_EQ(_stricmp(gOpen.folderAfterQuick.c_str(), expected.c_str()), 0) << gOpen.folderAfterQuick;
  ASSERT_NE(gActiveStudy, nullptr);
  EXPECT_NE(gActiveStudy, study_);
  EXPECT_EQ(_stricmp(gActiveStudy->studyPath, base.c_str()), 0) << gActiveStudy->studyPath;
}

}  // namespace

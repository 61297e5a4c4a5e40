// The study file browser from the program's resources on the real main window: the
// rows of a folder of sample studies, the summary, the sort by a column, entering a
// folder, the selection returned; and File > Open Study through it when
// [MenuSettings] SiBrowser is set.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/study_browser.h"
#include "store/study_browser_win32.h"
#include "tests/support/main_window_fixture_win32.h"
#include "shell/startup_settings.h"
#include "tests/support/si_fixtures.h"

namespace {

// Drives the browser dialog by the messages a user's actions would cause and reads the result back
// from its controls. Open makes the sample folder current, hands over the result buffer and
// creates the dialog without a modal loop, so the test keeps control between steps; Close undoes
// this. Notify and SelectOnly stand for clicks in the list, Cell and Field read what is shown. The
// last test instead runs the real open command, whose modal browser is answered from a timer.
const int kWords = 256 * 256;

class StudyBrowserTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The current folder belongs to the whole process and Open changes it, so it is saved for
    // TearDown.
    GetCurrentDirectoryA(sizeof(savedFolder_), savedFolder_);
    folder_ = dir_.File("pix");
    CreateDirectoryA(folder_.c_str(), nullptr);
    CreateDirectoryA((folder_ + "\\sub").c_str(), nullptr);
    // By name 1.10 comes before 1.9, by scan number after it, so the two sort orders can be told
    // apart.
    WritePair(folder_ + "\\1.10", "HEAD COIL", 10);
    WritePair(folder_ + "\\1.9", "BODY", 9);
    WritePair(folder_ + "\\sub\\2.1", "HEAD COIL", 1);
    dir_.WriteText("pix\\junk.si", "no study");
  }
  void TearDown() override {
    // Windows cannot remove a folder that is a process's current one, so the old folder is
    // restored before the fixture is taken down.
    SetCurrentDirectoryA(savedFolder_);
    MainWindowTest::TearDown();
  }
  void WritePair(const std::string& base, const char* coil, int scan) {
    SiStudy s;
    MakeSiStudy(&s, 2, 1, true);
    memset(s.scan.receiverCoil, 0, sizeof(s.scan.receiverCoil));
    memcpy(s.scan.receiverCoil, coil, strlen(coil));
    s.scan.scanNumber = (int16_t)scan;
    memset(s.scan.softwareRelease, 0, sizeof(s.scan.softwareRelease));
    memcpy(s.scan.softwareRelease, "V7.1", 4);
    // Two slices and the scout make three images of pixels.
    ASSERT_TRUE(WriteStudyPair(base, s, PatternPixels((size_t)3 * kWords)));
  }
  HWND Open(int showNames) {
    SetCurrentDirectoryA(folder_.c_str());
    // The buffer and title are handed over before the dialog is created, since its procedure
    // receives no parameter of its own.
    BeginStudyBrowser(buffer_, sizeof(buffer_), showNames, "Choose");
    HWND d = CreateDialogParamA(module_, MAKEINTRESOURCEA(IDD_STUDY_BROWSER), window_, StudyBrowserDlgProc, 0);
    EXPECT_TRUE(d != nullptr);
    list_ = GetDlgItem(d, 1007);
    return d;
  }
  void Close(HWND d) {
    // The dialog goes first, then the browser state it works with.
    DestroyWindow(d);
    EndStudyBrowser();
  }
  std::string Cell(int row, int column) {
    char text[200] = "";
    ListView_GetItemText(list_, row, column, text, sizeof(text));
    return text;
  }
  std::string Field(HWND d, int id) {
    char text[200] = "";
    GetDlgItemTextA(d, id, text, sizeof(text));
    return text;
  }
  // The notification is sent, not posted, so the dialog has dealt with it when this returns. Row
  // -1 fits a column click, where no row is involved; a double click acts on the row SelectOnly
  // has marked.
  void Notify(HWND d, UINT code, int column = 0) {
    NMLISTVIEW n = {};
    n.hdr.hwndFrom = list_;
    n.hdr.idFrom = 1007;
    n.hdr.code = code;
    n.iItem = -1;
    n.iSubItem = column;
    SendMessageA(d, WM_NOTIFY, 1007, (LPARAM)&n);
  }
  void SelectOnly(int row) {
    // Index -1 addresses all rows. Clearing them first matters because the list allows several
    // selected rows.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list_, row, LVIS_SELECTED, LVIS_SELECTED);
  }
  char buffer_[1024];
  char savedFolder_[MAX_PATH];
  std::string folder_;
  HWND list_ = nullptr;
};

TEST_F(StudyBrowserTest, ListsTheFolderWithItsSummary) {
  HWND d = Open(1);
  ASSERT_TRUE(d != nullptr);
  // "..", the sub-folder, the two studies (the unreadable file is left out).
  ASSERT_EQ(4, ListView_GetItemCount(list_));
  EXPECT_EQ("..", Cell(0, 0));
  EXPECT_EQ("sub", Cell(1, 0));
  EXPECT_EQ("1.10.si", Cell(2, 0));
  EXPECT_EQ("1.9.si", Cell(3, 0));
  EXPECT_EQ("Mustermann^Erika^^Dr.", Cell(2, 5));
  EXPECT_EQ("12/26/2026 13:05", Cell(2, 3));
  char title[300];
  GetWindowTextA(d, title, sizeof(title));
  EXPECT_EQ("Choose - " + folder_, std::string(title));
  // Same patient, different coils.
  EXPECT_EQ("Mustermann^Erika^^Dr.", Field(d, 1014));
  EXPECT_EQ("QMV-000123", Field(d, 1015));
  EXPECT_EQ("", Field(d, 1025));
  EXPECT_EQ("HEAD", Field(d, 1021));

  // By scan number 9 comes before 10; reversed, ".." stays on top.
  Notify(d, LVN_COLUMNCLICK, 10);
  EXPECT_EQ("1.9.si", Cell(2, 0));
  // A second click on the same column reverses the order.
  Notify(d, LVN_COLUMNCLICK, 10);
  EXPECT_EQ("..", Cell(0, 0));
  EXPECT_EQ("1.10.si", Cell(2, 0));

  // Display All returns both studies in the open dialog's form.
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(1013, BN_CLICKED), 0);
  // The zeros need the constructor with a length; a plain literal would end at the first one and
  // they would be lost from the expected text.
  std::string expected = folder_ + std::string("\0", 1) + "1.10.si" + std::string("\0", 1) + "1.9.si" +
                         std::string("\0\0", 2);
  EXPECT_EQ(expected, std::string(buffer_, expected.size()));
  Close(d);
}

// The list lies below every summary field, at the opening and after a resize.
TEST_F(StudyBrowserTest, TheListCoversNoSummaryField) {
  HWND d = Open(1);
  ASSERT_TRUE(d != nullptr);
  for (int round = 0; round < 2; round++) {
    if (round == 1) {
      RECT r;
      GetWindowRect(d, &r);
      // The second round makes the dialog a quarter narrower and 40 pixels higher, so the layout
      // has to be worked out again.
      SetWindowPos(d, nullptr, 0, 0, (r.right - r.left) * 3 / 4, (r.bottom - r.top) + 40, SWP_NOMOVE | SWP_NOZORDER);
    }
    RECT list;
    GetWindowRect(list_, &list);
    for (int id : {1014, 1015, 1021, 1022, 1025}) {
      RECT field, overlap;
      GetWindowRect(GetDlgItem(d, id), &field);
      EXPECT_FALSE(IntersectRect(&overlap, &field, &list)) << "field " << id << " round " << round;
      EXPECT_GE(list.top, field.bottom) << "field " << id << " round " << round;
    }
    // Moving the list below the fields must not squeeze it to nothing.
    EXPECT_GT(list.bottom - list.top, 20) << round;
  }
  Close(d);
}

TEST_F(StudyBrowserTest, NamesHiddenAndFolderEnteredByDoubleClick) {
  HWND d = Open(0);
  ASSERT_TRUE(d != nullptr);
  EXPECT_EQ("", Cell(2, 5));
  EXPECT_EQ("", Field(d, 1014));
  EXPECT_EQ("QMV-000123", Field(d, 1015));
  // Row 1 is the sub-folder, after the parent entry. Entering it leaves two rows, ".." and 2.1.si.
  SelectOnly(1);
  Notify(d, NM_DBLCLK);
  ASSERT_EQ(2, ListView_GetItemCount(list_));
  EXPECT_EQ("2.1.si", Cell(1, 0));
  // A double click on a study chooses it.
  SelectOnly(1);
  Notify(d, NM_DBLCLK);
  EXPECT_STREQ((folder_ + "\\sub\\2.1.si").c_str(), buffer_);
  Close(d);
}

// The open command's browser: its first study row is chosen as soon as it shows.
BOOL CALLBACK ChooseInBrowser(HWND window, LPARAM) {
  char name[16] = "";
  GetClassNameA(window, name, sizeof(name));
  // This is the window class of Windows dialogs. Other windows of the thread are passed over, and
  // TRUE keeps the enumeration going.
  if (strcmp(name, "#32770") != 0) return TRUE;
  HWND list = GetDlgItem(window, 1007);
  // The list is complete with four rows: "..", sub, 1.10.si and 1.9.si. Until then the next timer
  // tick tries again. Row 3 is therefore 1.9.si.
  if (!list || ListView_GetItemCount(list) < 4) return TRUE;
  ListView_SetItemState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
  // Posted, so the dialog is not closed inside the enumeration that is still visiting it.
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(1008, BN_CLICKED), 0);
  return TRUE;
}
void CALLBACK ChooseTimer(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), ChooseInBrowser, 0); }

TEST_F(StudyBrowserTest, OpenStudyThroughTheBrowser) {
  dir_.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n[MenuSettings]\r\nSiBrowser=1\r\n");
  snprintf(gProgramFolder, sizeof(gProgramFolder), "%s\\", folder_.c_str());
  MessageBoxRecorder boxes;
  // Command does not return while the modal browser is open. The dialog's own message loop
  // delivers this timer, which has no window and calls ChooseTimer directly.
  UINT_PTR timer = SetTimer(nullptr, 0, 50, ChooseTimer);
  Command(CmdOpenStudy);
  KillTimer(nullptr, timer);
  gProgramFolder[0] = 0;
  EXPECT_EQ(0u, boxes.BoxCount());
  ASSERT_TRUE(gActiveStudy != nullptr);
  EXPECT_EQ(folder_ + "\\1.9", std::string(gActiveStudy->studyPath));
}

}  // namespace

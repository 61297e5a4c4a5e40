// The study and display commands on a real main window (the program's menus and
// MainWndProc): opening studies through the open dialog (answered in place of the
// modal dialog), the open-study limit and the closing of the oldest study only once
// files are chosen, moving between studies, paging, closing, grey levels, the
// clipboard, the information boxes, the scout's own series, the busy wait and the
// refusals while a worker runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
#include "net/transfer_state.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "shell/startup_settings.h"
#include "shell/study_commands_win32.h"
#include "shell/study_paging_win32.h"
#include "store/ini.h"
#include "display/render.h"
#include "shell/study_open.h"
#include "shell/study_open_win32.h"
#include "store/study_table.h"
#include "shell/commands_win32.h"
#include "tests/support/kpl_exam_fixture.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Sends study and display commands to a real window and checks the study table, portals, recorded
// boxes and settings file afterwards. A test writes study pairs into its temporary folder, fills
// gDialog with the answer the open dialog shall give, and calls Run, which invokes the command
// handler and then pumps the queue. Much of the state is global, so SetUp sets it and TearDown
// releases it in a fixed order. The derived fixture further down opens studies with chosen pixels
// and sends its commands through the window procedure.
const int kPixelsPerImage = 256 * 256;

// What the open dialog is asked and answers.
struct DialogScript {
  // False makes the dialog report a cancel.
  bool choose = false;
  bool quitMeanwhile = false;  // Exit ran while the dialog was open
  // The raw bytes for the dialog's file buffer, zeros included, so a string type that ends at a
  // zero would not do.
  std::vector<char> answer;
  WORD fileOffset = 0;
  int calls = 0;
  DWORD flags = 0;
  std::string title, initialFolder;
  std::vector<std::string> filters;
  HWND owner = nullptr;
};
// Global because the replacement must have the system function's signature, which leaves no place
// for the test object.
DialogScript gDialog;

BOOL WINAPI AnswerOpenDialog(OPENFILENAMEA* dialog) {
  gDialog.calls++;
  gDialog.flags = dialog->Flags;
  gDialog.owner = dialog->hwndOwner;
  gDialog.title = dialog->lpstrTitle ? dialog->lpstrTitle : "";
  gDialog.initialFolder = dialog->lpstrInitialDir ? dialog->lpstrInitialDir : "";
  gDialog.filters.clear();
  // The filter is a run of zero-terminated texts closed by an empty one. Each step skips a text
  // and its zero, and the loop ends on the empty text.
  for (const char* f = dialog->lpstrFilter; f && *f; f += strlen(f) + 1) gDialog.filters.push_back(f);
  if (gDialog.quitMeanwhile) PostQuitMessage(0);
  // An answer larger than the caller's buffer is reported as a cancel and nothing is written.
  if (!gDialog.choose || gDialog.answer.size() > dialog->nMaxFile) return FALSE;
  memcpy(dialog->lpstrFile, gDialog.answer.data(), gDialog.answer.size());
  dialog->nFileOffset = gDialog.fileOffset;
  return TRUE;
}

// A caption as the box shows it: two blanks appended.
std::string Shown(const char* caption) { return std::string(caption) + "  "; }

// Takes over from the program's procedure just before the window is destroyed, so that WM_DESTROY
// gets the default handling.
LRESULT CALLBACK QuietWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }

class StudyCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HMODULE module = QmvResourceModule();
    ASSERT_TRUE(module != nullptr) << "qmv.exe of this build not found";
    gInstance = module;
    // Several studies can be open with this value: tests below hold three at once. Those about
    // closing the oldest one set 2 themselves.
    ini_ = dir_.WriteText("Zrt.ini", "[Display]\r\nMaxOpenStudies=1\r\n");
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini_.c_str());
    snprintf(gProgramFolder, sizeof(gProgramFolder), "%s\\", dir_.Path().c_str());

    // A window class can be registered once per process under a name, while SetUp runs for each
    // test.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = MainWndProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
      wc.lpszClassName = "QmvStudyCommandsTest";
      RegisterClassA(&wc);
      registered = true;
    }
    HMENU bar = LoadMenuA(module, ResMenuMain);
    ASSERT_TRUE(bar != nullptr);
    gMenuBarFirstRefresh = 1;
    // The program's own procedure receives messages during creation already, so the instance,
    // settings path and menu flag are set before this call.
    window_ = CreateWindowExA(0, "QmvStudyCommandsTest", "QMV study commands test",
                              WS_CLIPCHILDREN | WS_SYSMENU | WS_CAPTION, 0, 0, 1280, 1024, nullptr, bar,
                              GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(window_ != nullptr);
    gMainWindow = window_;
    gMenuBar = GetMenu(window_);
    GetWindowRect(window_, &gMainWindowRect);
    // Reads the settings file, so the path must already be in gProgramIniPath.
    ReadStartupSettings();
    OperatingMode = ModeIdle;
    gMouseMode = ModeIdle;
    gScreenFormat = gRenderFormat = 3;  // 6 up
    gOpenSeveral = 0;
    gDisplayByEcho = 0;
    gStudyTransferBusy = 0;
    // Drops the answer and call count of the previous test before the replacement dialog is
    // installed.
    gDialog = DialogScript();
    gOpenFileDialog = AnswerOpenDialog;
  }

  void TearDown() override {
    // The hook is global; the system dialog is put back so that no later code reaches this test's
    // script.
    gOpenFileDialog = GetOpenFileNameA;
    // The portals let go of their images before the closing frees the records they point at. The
    // lock is then released until no hold is left, since a test may end in stack mode.
    ClearPortalImages();
    CloseAllStudies();
    while (IsQmvLocked()) UnlockQmv();
    gStackMode = 0;
    OperatingMode = ModeIdle;
    gStudyTransferBusy = 0;
    if (window_) {
      // The program's own procedure would end the program on WM_DESTROY.
      SetWindowLongPtrA(window_, GWLP_WNDPROC, (LONG_PTR)QuietWindowProc);
      DestroyWindow(window_);
    }
    gMainWindow = nullptr;
    gMenuBar = nullptr;
    // Takes out messages the test left behind, so they do not reach the next test's window.
    PumpMessages();
  }

  // A study file pair of slices x 1 echo (plus a 256 x 256 scout) in the test's
  // folder; the pixel words follow PatternPixels.
  std::string WriteStudy(const std::string& name, int slices, bool scout = false) {
    SiStudy study;
    MakeSiStudy(&study, slices, 1, scout);
    std::string base = dir_.File(name);
    // The scout counts as one more image, so 4 slices with a scout need pixels for 5.
    std::vector<int16_t> pixels = PatternPixels((size_t)(slices + (scout ? 1 : 0)) * kPixelsPerImage);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to return
    // the path.
    EXPECT_TRUE(WriteStudyPair(base, study, pixels));
    return base;
  }

  // The dialog answers with the folder and these names.
  void ChooseNames(const std::vector<std::string>& names) {
    gDialog.choose = true;
    // Builds the multiple selection form: folder, zero, each name with its zero, and a closing
    // zero. The offset points at the first name, so for a folder of 10 characters it is 11.
    gDialog.answer.assign(dir_.Path().begin(), dir_.Path().end());
    gDialog.answer.push_back(0);
    gDialog.fileOffset = (WORD)gDialog.answer.size();
    for (const std::string& n : names) {
      gDialog.answer.insert(gDialog.answer.end(), n.begin(), n.end());
      gDialog.answer.push_back(0);
    }
    gDialog.answer.push_back(0);
  }
  // The dialog answers with one full path.
  void ChoosePath(const std::string& path) {
    gDialog.choose = true;
    gDialog.answer.assign(path.begin(), path.end());
    gDialog.answer.push_back(0);
    gDialog.answer.push_back(0);
    // For one full path the offset points behind the last backslash, at the file name.
    gDialog.fileOffset = (WORD)(path.find_last_of('\\') + 1);
  }
  void Cancel() { gDialog.choose = false; }

  void Run(int command, LPARAM lp = 0) {
    // The handler must report the command as its own, even when it refuses it. Messages it posted
    // are handled before the test looks at the result.
    EXPECT_TRUE(HandleStudyCommand(window_, command, (WPARAM)command, lp)) << command;
    PumpMessages();
  }

  std::vector<std::string> OpenPaths() {
    std::vector<std::string> paths;
    // Stops at the first empty entry, so a gap in the list would show as missing paths. The order
    // is that of the open list, not of the study table.
    for (int i = 0; i < kDiskStudySlots && gOpenStudies[i]; i++) paths.push_back(gOpenStudies[i]->studyPath);
    return paths;
  }

  int TakenSlots() {
    int n = 0;
    // Counts all slots of the table, including those of studies made in memory, so a slot left
    // taken after a failed or refused opening is found.
    for (int i = 0; i < kStudySlots; i++)
      if (gStudyTable[i].kind != StudyFree) n++;
    return n;
  }

  // No portal of the formats shows an image of a slot that is free now.
  void ExpectNoPortalOnFreedStudy() {
    for (int k = 0; k < kFormatPortals; k++) {
      const PortalRecord& p = gPortalTable[k];
      // Empty portals and those showing the blank image belong to no study and are passed over.
      if (!p.image || p.image == gBlankImage) continue;
      ASSERT_NE(nullptr, p.image->study) << "portal " << k;
      EXPECT_NE(StudyFree, p.image->study->kind) << "portal " << k << " shows a closed study";
    }
  }

  std::string IniText(const char* section, const char* key) {
    char text[1024] = "";
    // Reads the file itself, so it shows what the program wrote. A missing key gives an empty
    // text.
    GetPrivateProfileStringA(section, key, "", text, sizeof(text), ini_.c_str());
    return text;
  }

  TempDir dir_;
  std::string ini_;
  HWND window_ = nullptr;
  // Collects boxes for the whole test. Counts add up over several commands unless the test calls
  // Clear.
  MessageBoxRecorder boxes_;
};

TEST_F(StudyCommandsTest, OpensEveryChosenStudyInNameOrder) {
  WriteStudy("7.10", 3);
  WriteStudy("7.2", 8);
  WriteStudy("notes", 2);
  // The names are given in another order than the one expected. Plain text order would put 7.10
  // before 7.2; the program compares the numbers, and notes comes first.
  ChooseNames({"7.10.si", "7.2.si", "notes.si"});
  Run(CmdOpenStudy);

  EXPECT_EQ(1, gDialog.calls);
  EXPECT_EQ(window_, gDialog.owner);
  EXPECT_EQ("Select image series files", gDialog.title);
  EXPECT_EQ(dir_.Path() + "\\", gDialog.initialFolder);
  EXPECT_EQ((std::vector<std::string>{"Study Files (*.si)", "*.si"}), gDialog.filters);
  EXPECT_TRUE(gDialog.flags & OFN_ALLOWMULTISELECT);
  EXPECT_TRUE(gDialog.flags & OFN_EXPLORER);
  EXPECT_TRUE(gDialog.flags & OFN_FILEMUSTEXIST);
  EXPECT_TRUE(gDialog.flags & OFN_HIDEREADONLY);

  std::string d = dir_.Path() + "\\";
  EXPECT_EQ((std::vector<std::string>{d + "notes", d + "7.2", d + "7.10"}), OpenPaths());
  ASSERT_NE(nullptr, gActiveStudy);
  // The study opened last becomes the active one.
  EXPECT_EQ(d + "7.10", gActiveStudy->studyPath);
  EXPECT_EQ(gActiveStudy->slotIndex, gCurrentStudySlot);
  EXPECT_STREQ("7.10", gActiveStudy->fileTitle);
  EXPECT_EQ(3, TakenSlots());
  // The remembered folder is stored without a closing backslash.
  EXPECT_EQ(dir_.Path(), IniText("FileSystem", "OpenFilePath"));
  EXPECT_EQ(0u, boxes_.BoxCount());
  // The active study is on screen, with its page counts and no active portal.
  EXPECT_EQ(-1, gActivePortal);
  EXPECT_EQ(1, gFormatTable[3].pageCount);
  EXPECT_EQ(gActiveStudy, gPortalTable[gFormatTable[3].firstPortal].study);
  EXPECT_EQ(&gActiveStudy->images[0], gPortalTable[gFormatTable[3].firstPortal].image);
}

TEST_F(StudyCommandsTest, SeveralStudiesOpenedAtStartAreStacked) {
  WriteStudy("a", 2);
  WriteStudy("b", 3);
  WriteStudy("c", 4);
  // Set when the start found several folders. The opening uses it once and clears it, so the next
  // one tiles as usual.
  gOpenSeveral = 1;
  ChooseNames({"a.si", "b.si", "c.si"});
  Run(CmdOpenStudy);
  EXPECT_EQ(0, gOpenSeveral);
  EXPECT_EQ(1, gStackMode);
  EXPECT_TRUE(IsQmvLocked());
  ASSERT_EQ(2, gScreenFormat);  // 4 up holds three
  const ScreenFormat& f = gFormatTable[2];
  ASSERT_EQ(3u, OpenPaths().size());
  EXPECT_EQ(gOpenStudies[2], gActiveStudy);
  // The third study is active, so the third portal of the format is too.
  EXPECT_EQ(f.firstPortal + 2, gActivePortal);
  for (int i = 0; i < 3; i++) EXPECT_EQ(gOpenStudies[i], gPortalTable[f.firstPortal + i].study) << i;
  // The fourth portal has no study and shows the blank image.
  EXPECT_EQ(gBlankImage, gPortalTable[f.firstPortal + 3].image);
}

TEST_F(StudyCommandsTest, NothingIsLoadedWhenTheProgramEndedDuringTheDialog) {
  WriteStudy("late", 2);
  ChooseNames({"late.si"});
  gDialog.quitMeanwhile = true;
  // Called directly because Run pumps the queue, which could take the quit message looked for
  // below.
  EXPECT_TRUE(HandleStudyCommand(window_, CmdOpenStudy, CmdOpenStudy, 0));
  EXPECT_EQ(0, TakenSlots());
  MSG msg;
  // Finding the message also removes it, so it cannot end a message loop of a later test.
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(StudyCommandsTest, AllFilesSettingOffersAllFiles) {
  // Written after SetUp has read the start settings, so the filter depends on the file as it is
  // when the command runs.
  dir_.WriteText("Zrt.ini", "[MenuSettings]\r\nAllFiles=1\r\n");
  Cancel();
  Run(CmdOpenStudy);
  EXPECT_EQ((std::vector<std::string>{"Study Files (*.si)", "*.si", "All Files (*.*)", "*.*"}), gDialog.filters);
}

TEST_F(StudyCommandsTest, SingleChosenPathLosesItsSiEnding) {
  std::string base = WriteStudy("single", 4, true);
  // The ending is in capitals while the file's is not, so it must be removed without regard to
  // case.
  ChoosePath(base + ".SI");
  Run(CmdOpenStudy);
  ASSERT_NE(nullptr, gActiveStudy);
  EXPECT_EQ(base, gActiveStudy->studyPath);
  EXPECT_STREQ("single", gActiveStudy->fileTitle);
  EXPECT_EQ(5, gActiveStudy->imageCount);
  EXPECT_EQ(dir_.Path(), IniText("FileSystem", "OpenFilePath"));
  // 4 images besides the scout, 5 per page in 6 up; in 1 up the scout is page 0.
  EXPECT_EQ(1, gFormatTable[3].pageCount);
  // In 1 up each of the 5 images is a page of its own.
  EXPECT_EQ(5, gFormatTable[0].pageCount);
}

TEST_F(StudyCommandsTest, MissingPixelFileStopsTheSelection) {
  WriteStudy("1.1", 2);
  std::string broken = WriteStudy("2.1", 2);
  WriteStudy("3.1", 2);
  ASSERT_EQ(0, remove(broken.c_str()));
  // In name order 1.1 comes first and is opened, 2.1 fails, and 3.1 is then not tried.
  ChooseNames({"3.1.si", "2.1.si", "1.1.si"});
  Run(CmdOpenStudy);

  std::vector<RecordedBox> shown = boxes_.Boxes();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(Shown("Error in OpenStaticStudy"), shown[0].caption);
  EXPECT_EQ("Cannot open study " + broken, shown[0].text);
  EXPECT_EQ((std::vector<std::string>{dir_.Path() + "\\1.1"}), OpenPaths());
  // The failed load must give its slot back.
  EXPECT_EQ(1, TakenSlots());
  ASSERT_NE(nullptr, gActiveStudy);
  EXPECT_EQ(gOpenStudies[0], gActiveStudy);
  // A selection that did not finish does not become the folder to remember.
  EXPECT_EQ("", IniText("FileSystem", "OpenFilePath"));
}

TEST_F(StudyCommandsTest, CancelOpensNothingAndKeepsTheDisplay) {
  WriteStudy("a", 2);
  ChooseNames({"a.si"});
  Run(CmdOpenStudy);
  StudyRecord* a = gActiveStudy;
  ASSERT_NE(nullptr, a);
  Cancel();
  Run(CmdOpenStudy);
  // The count covers both runs: the dialog was shown the second time, and its cancel left the
  // study and its portals alone.
  EXPECT_EQ(2, gDialog.calls);
  EXPECT_EQ(a, gActiveStudy);
  EXPECT_EQ(1, TakenSlots());
  EXPECT_EQ(0u, boxes_.BoxCount());
  EXPECT_EQ(a, gPortalTable[gFormatTable[3].firstPortal].study);
}

TEST_F(StudyCommandsTest, OldestStudyIsClosedOnlyOnceFilesAreChosen) {
  // Two is now the limit, and the first selection fills it exactly.
  SetMaxOpenStudies(2);
  WriteStudy("a", 2);
  WriteStudy("b", 2);
  WriteStudy("c", 2);
  ChooseNames({"a.si", "b.si"});
  Run(CmdOpenStudy);
  ASSERT_EQ(2u, OpenPaths().size());

  // At the limit: a cancelled dialog closes nothing.
  Cancel();
  Run(CmdOpenStudy);
  std::string d = dir_.Path() + "\\";
  EXPECT_EQ((std::vector<std::string>{d + "a", d + "b"}), OpenPaths());
  EXPECT_EQ(2, TakenSlots());

  // A chosen study whose pixel file cannot be read closes nothing either.
  std::string missing = WriteStudy("m", 2);
  ASSERT_EQ(0, remove(missing.c_str()));
  ChooseNames({"m.si"});
  Run(CmdOpenStudy);
  EXPECT_EQ((std::vector<std::string>{d + "a", d + "b"}), OpenPaths());
  ASSERT_EQ(1u, boxes_.BoxCount());
  // The box for the unreadable study has been checked; the count at the end is then about the last
  // opening.
  boxes_.Clear();

  // Choosing a file closes the oldest and opens it.
  ChooseNames({"c.si"});
  Run(CmdOpenStudy);
  // The oldest entry, a, has gone and b has moved up, so the list stays in order of opening.
  EXPECT_EQ((std::vector<std::string>{d + "b", d + "c"}), OpenPaths());
  EXPECT_EQ(2, TakenSlots());
  ASSERT_NE(nullptr, gActiveStudy);
  EXPECT_EQ(d + "c", gActiveStudy->studyPath);
  ExpectNoPortalOnFreedStudy();
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(StudyCommandsTest, LimitOfTwentyIsRefusedBeforeTheDialog) {
  WriteStudy("one", 1);
  // One file pair can be loaded repeatedly. The loader is called directly, which fills all slots
  // without the dialog or the closing of old studies.
  for (int i = 0; i < kDiskStudySlots; i++) ASSERT_NE(nullptr, LoadStudyFromPath(dir_.File("one"))) << i;
  gActiveStudy = SetCurrentStudy(kDiskStudySlots - 1);
  ChooseNames({"one.si"});
  Run(CmdOpenStudy);
  // The refusal comes before the dialog, so the user does not choose files for nothing.
  EXPECT_EQ(0, gDialog.calls);
  std::vector<RecordedBox> shown = boxes_.Boxes();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(Shown("Open Study Limit"), shown[0].caption);
  EXPECT_NE(std::string::npos, shown[0].text.find("Only 20 studies can be open at a time."));
  EXPECT_EQ(kDiskStudySlots, TakenSlots());
  EXPECT_EQ(&gStudyTable[kDiskStudySlots - 1], gActiveStudy);
}

TEST_F(StudyCommandsTest, OpenByPathAndRefusedPathArguments) {
  std::string base = WriteStudy("bypath", 3);
  static char path[kStudyPathSize];
  // The path travels as a pointer in the message parameter, so it must still be valid while the
  // command runs.
  snprintf(path, sizeof(path), "%s", base.c_str());
  Run(CmdOpenStudyPath, (LPARAM)path);
  ASSERT_NE(nullptr, gActiveStudy);
  EXPECT_EQ(base, gActiveStudy->studyPath);
  EXPECT_EQ(dir_.Path(), IniText("FileSystem", "OpenFilePath"));
  EXPECT_EQ(0, gDialog.calls);

  // A pointer that is not ours, or none, opens nothing (and never the dialog).
  StudyRecord* before = gActiveStudy;
  Run(CmdOpenStudyPath, 0);
  Run(CmdOpenStudyPath, (LPARAM)0x10);
  // Reserved but not committed: the address belongs to the process, yet reading from it would
  // fault. A test for null alone would let it through.
  void* reserved = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
  Run(CmdOpenStudyPath, (LPARAM)reserved);
  VirtualFree(reserved, 0, MEM_RELEASE);
  // A text that runs to the end of its memory without a terminator.
  char* page = (char*)VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  memset(page, 'x', 4096);
  // The text starts 96 bytes before the end of the allocation and has no zero in them, so the
  // reader must stop at the end of the memory and refuse the path.
  Run(CmdOpenStudyPath, (LPARAM)(page + 4000));
  VirtualFree(page, 0, MEM_RELEASE);
  EXPECT_EQ(0, gDialog.calls);
  EXPECT_EQ(before, gActiveStudy);
  // Just the first, valid path took a slot.
  EXPECT_EQ(1, TakenSlots());
}

TEST_F(StudyCommandsTest, NextAndPreviousStudyWrapAround) {
  WriteStudy("a", 2);
  WriteStudy("b", 2);
  WriteStudy("c", 2);
  ChooseNames({"a.si", "b.si", "c.si"});
  Run(CmdOpenStudy);
  StudyRecord* a = gOpenStudies[0];
  StudyRecord* b = gOpenStudies[1];
  StudyRecord* c = gOpenStudies[2];
  ASSERT_EQ(c, gActiveStudy);
  const struct {
    int command;
    StudyRecord* expected;
  } steps[] = {{CmdPreviousStudy, b}, {CmdPreviousStudy, a}, {CmdPrevStudyItem, c}, {CmdNextStudyItem, a},
               {CmdNextStudyItem, b}};
  for (const auto& step : steps) {
    Run(step.command);
    EXPECT_EQ(step.expected, gActiveStudy) << step.command;
    EXPECT_EQ(step.expected->slotIndex, gCurrentStudySlot);
    // Changing the study drops the active portal, which belonged to the study shown before.
    EXPECT_EQ(-1, gActivePortal);
    EXPECT_EQ(step.expected, gPortalTable[gFormatTable[3].firstPortal].study);
  }
}

TEST_F(StudyCommandsTest, TilePagesMoveAndFlashAtTheEnds) {
  WriteStudy("eight", 8);
  ChooseNames({"eight.si"});
  Run(CmdOpenStudy);
  StudyRecord* s = gActiveStudy;
  ASSERT_NE(nullptr, s);
  const ScreenFormat& f = gFormatTable[3];
  // Eight images at six a page make two pages; the second holds images 6 and 7.
  ASSERT_EQ(2, f.pageCount);
  // The counter runs on over the tests, so flashes are checked as differences from this value.
  long flashes = gMainWindowFlashes;

  Run(CmdPreviousPage);
  EXPECT_EQ(0, f.page);
  // Already on the first page: the page stays and the window flashes to say so.
  EXPECT_EQ(flashes + 1, gMainWindowFlashes);
  Run(CmdNextPage);
  EXPECT_EQ(1, f.page);
  EXPECT_EQ(&s->images[6], gPortalTable[f.firstPortal].image);
  EXPECT_EQ(&s->images[7], gPortalTable[f.firstPortal + 1].image);
  EXPECT_EQ(gBlankImage, gPortalTable[f.firstPortal + 2].image);
  Run(CmdNextPage);
  EXPECT_EQ(1, f.page);
  EXPECT_EQ(flashes + 2, gMainWindowFlashes);

  // During a study window drag the page does not move.
  OperatingMode = ModeWindowStudy;
  Run(CmdPreviousPage);
  EXPECT_EQ(1, f.page);
  // The refusal is signalled in the same way as reaching an end.
  EXPECT_EQ(flashes + 3, gMainWindowFlashes);
  OperatingMode = ModeIdle;
  Run(CmdPreviousPage);
  EXPECT_EQ(0, f.page);
  EXPECT_EQ(&s->images[0], gPortalTable[f.firstPortal].image);
}

TEST_F(StudyCommandsTest, StackModePagesEveryStudyThatCan) {
  WriteStudy("a", 3);
  WriteStudy("b", 5);
  ChooseNames({"a.si", "b.si"});
  Run(CmdOpenStudy);
  StudyRecord* a = gOpenStudies[0];
  StudyRecord* b = gOpenStudies[1];
  Run(CmdTileStack);
  ASSERT_EQ(1, gStackMode);
  EXPECT_TRUE(IsQmvLocked());
  a->topImage = 2;  // at its last image
  // Study b has 5 images, so at image 2 it can still move while a, with 3, cannot.
  b->topImage = 2;
  // In this mode each study moves if it can: a stays at 2 and b goes to 3.
  gScrollMode = ScrollAll;
  Run(CmdNextPage);
  EXPECT_EQ(2, a->topImage);
  EXPECT_EQ(3, b->topImage);
  // Linked studies keep their distance, so one study at its end holds back the other too, and the
  // window flashes.
  gScrollMode = ScrollLinked;
  long flashes = gMainWindowFlashes;
  Run(CmdNextPage);
  EXPECT_EQ(3, b->topImage);
  EXPECT_EQ(flashes + 1, gMainWindowFlashes);
  // The stack shows each study at its top image.
  EXPECT_EQ(&a->images[2], gPortalTable[gFormatTable[3].firstPortal].image);
  EXPECT_EQ(&b->images[3], gPortalTable[gFormatTable[3].firstPortal + 1].image);
  Run(CmdTileStack);
  // The same command leaves stack mode again and releases the lock it took.
  EXPECT_EQ(0, gStackMode);
  EXPECT_FALSE(IsQmvLocked());
}

TEST_F(StudyCommandsTest, ScrollModeAndCrossReference) {
  Run(CmdScrollMode);  // tile mode: nothing
  EXPECT_EQ(ScrollAll, gScrollMode);
  // Set directly, because no study is needed to step through the scroll modes. The order is all,
  // linked, one.
  gStackMode = 1;
  Run(CmdScrollMode);
  EXPECT_EQ(ScrollLinked, gScrollMode);
  Run(CmdScrollModeKey);
  EXPECT_EQ(ScrollOne, gScrollMode);
  gStackMode = 0;

  Run(CmdCrossReference);
  EXPECT_EQ(1, gCrossReference);
  // The scroll mode was already this one; switching the lines off below gives ScrollAll, not the
  // mode from before.
  EXPECT_EQ(ScrollOne, gScrollMode);
  std::vector<RecordedBox> shown = boxes_.Boxes();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(Shown("Cross Reference Lines"), shown[0].caption);
  EXPECT_EQ(0u, shown[0].text.find("A cross reference line will not indicate"));
  Run(CmdCrossReference);
  EXPECT_EQ(0, gCrossReference);
  EXPECT_EQ(ScrollAll, gScrollMode);
  Run(CmdCrossReference);
  EXPECT_EQ(1, gCrossReference);
  // The second switching on shows no further box, so the count stays at one.
  EXPECT_EQ(1u, boxes_.BoxCount());
}

TEST_F(StudyCommandsTest, CloseActiveThenCloseAll) {
  WriteStudy("a", 2);
  WriteStudy("b", 2);
  WriteStudy("c", 2);
  ChooseNames({"a.si", "b.si", "c.si"});
  Run(CmdOpenStudy);
  StudyRecord* a = gOpenStudies[0];
  StudyRecord* c = gOpenStudies[2];
  // Makes the middle study active, so the closing leaves one on either side.
  gActiveStudy = SetCurrentStudy(gOpenStudies[1]->slotIndex);
  Run(CmdCloseActiveStudy);
  std::string d = dir_.Path() + "\\";
  EXPECT_EQ((std::vector<std::string>{d + "a", d + "c"}), OpenPaths());
  // After b the display falls back to a, not to the last study c.
  EXPECT_EQ(a, gActiveStudy);
  ExpectNoPortalOnFreedStudy();

  // A mode that lets the close through still leaves no closed study active.
  OperatingMode = ModeWindowImage;
  Run(CmdClose);
  OperatingMode = ModeIdle;
  EXPECT_EQ(c, gActiveStudy);
  EXPECT_EQ((std::vector<std::string>{d + "c"}), OpenPaths());
  ExpectNoPortalOnFreedStudy();

  Run(CmdCloseAllStudies);
  EXPECT_EQ(nullptr, gActiveStudy);
  EXPECT_EQ(-1, gCurrentStudySlot);
  EXPECT_EQ(0, TakenSlots());
  EXPECT_TRUE(OpenPaths().empty());
  // With no study left the portals hold no image at all, not even the blank one.
  for (int k = 0; k < kFormatPortals; k++) EXPECT_EQ(nullptr, gPortalTable[k].image) << k;
  Run(CmdCloseActiveStudy);  // nothing open: nothing to do
  EXPECT_EQ(nullptr, gActiveStudy);
}

TEST_F(StudyCommandsTest, GrayLevelsRerenderTheImages) {
  WriteStudy("grey", 2);
  ChooseNames({"grey.si"});
  Run(CmdOpenStudy);
  ASSERT_NE(nullptr, gActiveStudy);
  ImageRecord* image = &gActiveStudy->images[0];
  // Painted from its DIB, the image may have no device bitmap: one as a stretch
  // makes it.
  EnsureImageDeviceBitmap(image, "test");
  ASSERT_TRUE(image->deviceBitmap != nullptr);
  // Rows of a DIB are padded to 4 bytes; a width of 256 needs no padding at one byte a pixel.
  size_t bytes = (size_t)DibRowBytes(256) * 256;
  // Copied, because the rendering writes into the same buffer and the old bytes are needed for the
  // comparison.
  std::vector<uint8_t> normal(image->dibBits, image->dibBits + bytes);
  std::set<uint8_t> normalLevels(normal.begin(), normal.end());
  // The pattern must use more than 64 levels, or the step down to 64 would prove nothing.
  ASSERT_GT(normalLevels.size(), 64u);

  Run(CmdGrayLevels64);  // also what another program posts: no menu shows it
  EXPECT_EQ(64, gGrayLevels);
  std::vector<uint8_t> coarse(image->dibBits, image->dibBits + bytes);
  std::set<uint8_t> coarseLevels(coarse.begin(), coarse.end());
  EXPECT_LE(coarseLevels.size(), 64u);
  // The lower bound rules out an image rendered nearly flat, which would pass the upper bound.
  EXPECT_GT(coarseLevels.size(), 8u);
  EXPECT_NE(normal, coarse);

  // The device bitmap shows the new rendering too: grey i for index i.
  HDC dc = GetDC(window_);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 256;
  // A positive height asks for the rows from the bottom up, so index i means the same pixel in
  // shown and in the DIB bytes.
  info.bmiHeader.biHeight = 256;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> shown(256 * 256);
  ASSERT_EQ(256, GetDIBits(dc, (HBITMAP)image->deviceBitmap, 0, 256, shown.data(), &info, DIB_RGB_COLORS));
  ReleaseDC(window_, dc);
  // Checks every 997th pixel, 66 of the 65536. In a grey pixel the colour bytes are equal, so the
  // lowest one is enough.
  for (size_t i = 0; i < shown.size(); i += 997)
    EXPECT_EQ(coarse[i], shown[i] & 0xFF) << "pixel " << i;

  Run(CmdGrayLevels256);
  EXPECT_EQ(256, gGrayLevels);
  // Returning to 256 levels must give the first bytes back exactly, so the rendering starts from
  // the pixel words and not from the coarse picture.
  EXPECT_EQ(normal, std::vector<uint8_t>(image->dibBits, image->dibBits + bytes));
}

TEST_F(StudyCommandsTest, ClipboardHoldsTheActiveImage) {
  WriteStudy("clip", 2);
  ChooseNames({"clip.si"});
  Run(CmdOpenStudy);
  ASSERT_NE(nullptr, gActiveStudy);
  // Opening a study leaves no active portal, so the copy needs one set here.
  gActivePortal = gFormatTable[3].firstPortal;
  Run(CmdCopyToClipboard);
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard owns this bitmap. It is examined while the clipboard is open and not deleted.
  HBITMAP bitmap = (HBITMAP)GetClipboardData(CF_BITMAP);
  BITMAP described = {};
  bool have = bitmap && GetObjectA(bitmap, sizeof(described), &described) == sizeof(described);
  bool palette = IsClipboardFormatAvailable(CF_PALETTE) != 0;
  // Closed before the assertions, since a failing one would leave the test with the clipboard
  // still open and blocked for others.
  CloseClipboard();
  ASSERT_TRUE(have);
  EXPECT_EQ(256, described.bmWidth);
  EXPECT_EQ(256, described.bmHeight);
  EXPECT_TRUE(palette);
  EXPECT_EQ(0u, boxes_.BoxCount());

  // Without an active portal the clipboard is only emptied.
  gActivePortal = -1;
  Run(CmdCopyToClipboard);
  ASSERT_TRUE(OpenClipboard(nullptr));
  bool empty = !IsClipboardFormatAvailable(CF_BITMAP);
  CloseClipboard();
  EXPECT_TRUE(empty);
}

TEST_F(StudyCommandsTest, InformationBoxes) {
  Run(CmdSystemInformation);
  std::vector<RecordedBox> shown = boxes_.Boxes();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(Shown("System Information"), shown[0].caption);
  EXPECT_EQ(0u, shown[0].text.find("ZRT\x99 version 9.2\nBuild Date "));
  char size[64];
  // The size shown is that of the main window's rectangle, so the expected text is worked out from
  // it.
  snprintf(size, sizeof(size), "\n\nScreen size %d x %d\n\n", (int)(gMainWindowRect.right - gMainWindowRect.left),
           (int)(gMainWindowRect.bottom - gMainWindowRect.top));
  EXPECT_NE(std::string::npos, shown[0].text.find(size));
  EXPECT_NE(std::string::npos, shown[0].text.find("Windows version "));
  EXPECT_TRUE(shown[0].type & QMB_SYSTEMMODAL);
  EXPECT_TRUE(shown[0].type & QMB_ICONINFORMATION);

  Run(CmdStudyInformation);  // no study: nothing
  EXPECT_EQ(1u, boxes_.BoxCount());
  WriteStudy("info", 3, true);
  ChooseNames({"info.si"});
  Run(CmdOpenStudy);
  Run(CmdStudyInformation);
  shown = boxes_.Boxes();
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(Shown("Study Information"), shown[1].caption);
  // Three slices and the scout are counted as four images.
  EXPECT_EQ(0u, shown[1].text.find("Number of Images 4\nImage Size 256x256\nStudy has a Scout\n Scout Size 256x256\n"));
  EXPECT_NE(std::string::npos, shown[1].text.find("\nDOB              03/14/1961\nPatient Sex    F\n"));
}

TEST_F(StudyCommandsTest, BrightPixelCleanupWorksOnSlotOne) {
  WriteStudy("a", 1);
  WriteStudy("b", 2);
  ChooseNames({"a.si", "b.si"});
  Run(CmdOpenStudy);
  // Slot 1 is the second slot and holds b. The command works on this slot whichever study is
  // active.
  ASSERT_EQ(StudyFromFile, gStudyTable[1].kind);
  StudyRecord* b = &gStudyTable[1];
  Run(CmdBrightPixelCleanup);
  EXPECT_EQ(b, gActiveStudy);
  // In each image, rows 115 to 139 and columns 190 to 255 must hold no value above 300. A pixel
  // lies at row times 256 plus column.
  for (int32_t i = 0; i < b->imageCount; i++)
    for (int r = 115; r <= 139; r++)
      for (int c = 190; c <= 255; c++) ASSERT_LE(b->images[i].pixels[r * 256 + c], 300) << i << " " << r << " " << c;
  // Outside the patch the pattern stays.
  EXPECT_EQ(PatternPixels(kPixelsPerImage)[10], b->images[0].pixels[10]);

  // An empty slot 1 leaves the active study alone.
  Run(CmdCloseActiveStudy);
  StudyRecord* active = gActiveStudy;
  ASSERT_NE(nullptr, active);
  Run(CmdBrightPixelCleanup);
  EXPECT_EQ(active, gActiveStudy);
}

TEST_F(StudyCommandsTest, ScoutStepsThroughItsOwnSeries) {
  // The series the scout was taken from, beside the study: 40120.1, 3 slices.
  SiStudy series;
  MakeSiStudy(&series, 3, 1, false);
  // The file name is made of the study and scan number, 40120.1, which is how the scout's series
  // is found.
  series.scan.studyNumber = 40120;
  series.scan.scanNumber = 1;
  snprintf(series.scan.pulseSequence, sizeof(series.scan.pulseSequence), "SCOUT");
  std::vector<int16_t> seriesPixels((size_t)3 * kPixelsPerImage);
  // The whole division comes first, so each slice is filled with one value: 100, 1100 and 2100. A
  // pixel then tells which slice is shown.
  for (size_t i = 0; i < seriesPixels.size(); i++) seriesPixels[i] = (int16_t)(100 + i / kPixelsPerImage * 1000);
  ASSERT_TRUE(WriteStudyPair(dir_.File("40120.1"), series, seriesPixels));
  WriteStudy("withscout", 2, true);
  ChooseNames({"withscout.si"});
  Run(CmdOpenStudy);
  StudyRecord* s = gActiveStudy;
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, s->scoutChunk);

  // The cursor decides what the page commands act on: while this one is showing they step the
  // scout. A system cursor serves as its mark.
  gScoutPageCursor = LoadCursorA(nullptr, IDC_HAND);
  SetCursor(gScoutPageCursor);
  ASSERT_EQ(gScoutPageCursor, GetCursor());
  Run(CmdNextPage);
  EXPECT_EQ(2, s->scoutChunk->image.sliceNumber);
  // The next slice's pixels replace the scout in place, checked at the first and last pixel, while
  // the study's own page does not move.
  EXPECT_EQ(1100, s->images[0].pixels[0]);
  EXPECT_EQ(1100, s->images[0].pixels[kPixelsPerImage - 1]);
  EXPECT_EQ(0, gFormatTable[3].page);
  Run(CmdNextPage);
  EXPECT_EQ(3, s->scoutChunk->image.sliceNumber);
  EXPECT_EQ(2100, s->images[0].pixels[0]);
  Run(CmdNextPage);  // the series' last image: nothing changes
  EXPECT_EQ(3, s->scoutChunk->image.sliceNumber);
  Run(CmdPreviousPage);
  EXPECT_EQ(2, s->scoutChunk->image.sliceNumber);
  EXPECT_EQ(1100, s->images[0].pixels[0]);
  EXPECT_EQ(0u, boxes_.BoxCount());

  // Another cursor pages the study itself.
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  long flashes = gMainWindowFlashes;
  Run(CmdNextPage);
  // The study fits on one page, so paging it flashes the window and the scout's slice stays.
  EXPECT_EQ(flashes + 1, gMainWindowFlashes);
  EXPECT_EQ(2, s->scoutChunk->image.sliceNumber);
  // Without this a later test could take a matching cursor for the scout's.
  gScoutPageCursor = nullptr;
}

TEST_F(StudyCommandsTest, WorkerModeRefusesClosingCommands) {
  const int closing[] = {CmdOpenStudy, CmdOpenStudyPath, CmdOpenStackedStudies, CmdCloseActiveStudy,
                         CmdClose,     CmdCloseAllStudies, CmdExitMode, CmdBrightPixelCleanup};
  // Commands that would free a study a worker may be using are refused; the harmless list below
  // must stay available.
  for (int command : closing) EXPECT_TRUE(CommandClosesOrReplacesStudies(command)) << command;
  const int harmless[] = {CmdNextPage, CmdPreviousStudy, CmdNextStudyItem, CmdSelectAll, CmdExit,
                          CmdGrayLevels64, CmdCopyToClipboard, CmdTileStack};
  for (int command : harmless) EXPECT_FALSE(CommandClosesOrReplacesStudies(command)) << command;

  WriteStudy("busy", 2);
  ChooseNames({"busy.si"});
  Run(CmdOpenStudy);
  StudyRecord* s = gActiveStudy;
  ASSERT_NE(nullptr, s);
  // Set after the opening, which the same mode would have refused.
  OperatingMode = ModeWorkerRunning;
  Run(CmdCloseActiveStudy);
  Run(CmdCloseAllStudies);
  Run(CmdOpenStudy);
  OperatingMode = ModeIdle;
  EXPECT_EQ(s, gActiveStudy);
  EXPECT_EQ(StudyFromFile, s->kind);
  // The dialog was not asked again, so the open command was stopped before it.
  EXPECT_EQ(1, gDialog.calls);
}

TEST_F(StudyCommandsTest, BusyWaitHandlesSentMessagesOnly) {
  EXPECT_TRUE(WaitUntilNotBusy(0));
  gStudyTransferBusy = 1;
  // With a wait of 0 the function looks once and returns at once.
  EXPECT_FALSE(WaitUntilNotBusy(0));

  // A thread that needs this thread (a sent message) before the transfer can end.
  PostMessageA(window_, WM_USER + 7, 0, 0);
  HWND window = window_;
  bool idle;
  // A sent message returns when this thread has handled it, and the busy flag is cleared after
  // that. A wait that did not let sent messages in would block until its time ran out.
  struct Ender {
    static DWORD WINAPI Run(void* param) {
      SendMessageA((HWND)param, WM_NULL, 0, 0);
      gStudyTransferBusy = 0;
      return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, 0, Ender::Run, window, 0, nullptr);
  ASSERT_TRUE(thread != nullptr);
  // The minute is an upper limit; the wait ends as soon as the flag is cleared.
  idle = WaitUntilNotBusy(60000);
  // The posted message is still waiting: nothing posted ran during the wait.
  MSG msg;
  bool posted = PeekMessageA(&msg, window_, WM_USER + 7, WM_USER + 7, PM_REMOVE) != 0;
  // Whatever happened, the thread must be let go before the test ends.
  while (WaitForSingleObject(thread, 10) == WAIT_TIMEOUT) PumpMessages();
  CloseHandle(thread);
  // The results are checked after the thread has ended, so a failure cannot leave it running.
  EXPECT_TRUE(idle);
  EXPECT_TRUE(posted);
}

TEST_F(StudyCommandsTest, OpenRequestCloseAllWaitsForTheTransfer) {
  WriteStudy("kept", 2);
  ChooseNames({"kept.si"});
  Run(CmdOpenStudy);
  ASSERT_EQ(1, TakenSlots());
  gStudyTransferBusy = 1;
  // A busy transfer makes the call return false with the study still open, so the caller can try
  // again later.
  EXPECT_FALSE(CloseAllStudiesWhenIdle(0));
  EXPECT_EQ(1, TakenSlots());
  gStudyTransferBusy = 0;
  EXPECT_TRUE(CloseAllStudiesWhenIdle(0));
  EXPECT_EQ(0, TakenSlots());
  EXPECT_EQ(nullptr, gActiveStudy);
  EXPECT_FALSE(IsQmvLocked());
  for (int k = 0; k < kFormatPortals; k++) EXPECT_EQ(nullptr, gPortalTable[k].image) << k;
}

}  // namespace

namespace {

// Pixel words of count images: the fixture's pattern moved by offset, within 12 bits.
std::vector<int16_t> OffsetPixels(int images, int offset) {
  std::vector<int16_t> pixels = PatternPixels((size_t)images * kPixelsPerImage);
  // A pixel of 4000 moved by 1000 becomes 5000, which wraps to 904. Different offsets make
  // otherwise equal studies distinguishable.
  for (int16_t& p : pixels) p = (int16_t)((p + offset) % 4096);
  return pixels;
}

// The bytes of one stored comparison field (up to its terminating zero).
std::string StoredField(const ImageRecord& image, int offset) {
  const char* at = image.storedComparisonText + offset;
  // Reads at most 20 bytes, so a field without a terminator does not run on through the record.
  return std::string(at, strnlen(at, 20));
}

bool SawNotAvailableBox(MessageBoxRecorder& boxes) {
  for (const RecordedBox& b : boxes.Boxes())
    if (b.text.find("not available") != std::string::npos) return true;
  return false;
}

}  // namespace

class DerivedStudyCommandsTest : public StudyCommandsTest {
 protected:
  // A study file pair of slices images (no scout) with the given pixels; opened as
  // the open request does it. The study, or null.
  StudyRecord* OpenWith(const std::string& name, int slices, const std::vector<int16_t>& pixels) {
    SiStudy study;
    MakeSiStudy(&study, slices, 1, false);
    std::string base = dir_.File(name);
    EXPECT_TRUE(WriteStudyPair(base, study, pixels));
    // The pointer stays valid because Run finishes the command before base goes out of scope.
    Run(CmdOpenStudyPath, (LPARAM)base.c_str());
    // A refused opening leaves the earlier study active; comparing the path keeps it from being
    // taken for the new one.
    return gActiveStudy && base == gActiveStudy->studyPath ? gActiveStudy : nullptr;
  }
  void Send(WPARAM command) {
    // Goes through the window procedure, so the command's routing is tested as well, which Run
    // passes by.
    SendMessageA(window_, WM_COMMAND, command, 0);
    PumpMessages();
  }
  // Looked up at each call, as the first portal depends on the screen format in use.
  const PortalRecord& FirstPortal() { return gPortalTable[gFormatTable[gScreenFormat].firstPortal]; }
};

// 106: the active study and the one before it, image by image in turn, as a new
// in-memory study that is shown at once.
TEST_F(DerivedStudyCommandsTest, InterleaveAlternatesTheActiveAndThePreviousStudy) {
  std::vector<int16_t> pa = OffsetPixels(3, 0), pb = OffsetPixels(3, 1000);
  StudyRecord* a = OpenWith("7.1", 3, pa);
  StudyRecord* b = OpenWith("7.2", 3, pb);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b, gActiveStudy);
  Send(CmdInterleave);
  StudyRecord* m = gActiveStudy;
  ASSERT_NE(nullptr, m);
  ASSERT_NE(a, m);
  ASSERT_NE(b, m);
  EXPECT_EQ(StudyInMemory, m->kind);
  EXPECT_EQ(m->slotIndex, gCurrentStudySlot);
  ASSERT_EQ(6, m->imageCount);
  for (int i = 0; i < 6; i++) {
    // The active study b gives the even images and a the odd ones: image 3 is image 1 of a. The
    // size is doubled because a pixel word has two bytes.
    const std::vector<int16_t>& from = i % 2 == 0 ? pb : pa;
    EXPECT_EQ(0, memcmp(m->images[i].pixels, from.data() + (size_t)(i / 2) * kPixelsPerImage, kPixelsPerImage * 2))
        << "image " << i;
  }
  EXPECT_EQ(&m->images[0], FirstPortal().image);
  EXPECT_EQ(m, FirstPortal().study);
  // The two sources stay open beside the new study.
  EXPECT_EQ(3, TakenSlots());
  EXPECT_FALSE(SawNotAvailableBox(boxes_));
}

TEST_F(DerivedStudyCommandsTest, InterleaveOfUnequalStudiesChangesNothing) {
  StudyRecord* a = OpenWith("7.1", 3, OffsetPixels(3, 0));
  // Four images against three cannot be paired, so no study is made and no slot is taken.
  StudyRecord* b = OpenWith("7.2", 4, OffsetPixels(4, 7));
  ASSERT_TRUE(a && b);
  Send(CmdInterleave);
  EXPECT_EQ(b, gActiveStudy);
  EXPECT_EQ(b->slotIndex, gCurrentStudySlot);
  EXPECT_EQ(2, TakenSlots());
  EXPECT_EQ(b, FirstPortal().study);
}

// 4125: an in-memory copy of the active study, made active.
TEST_F(DerivedStudyCommandsTest, StudyCopyIsShownAsANewStudy) {
  std::vector<int16_t> pa = OffsetPixels(3, 300);
  StudyRecord* a = OpenWith("7.1", 3, pa);
  ASSERT_NE(nullptr, a);
  // Window values no study would have by itself, so finding them in the copy shows that they were
  // carried over.
  a->images[1].windowLevel = 777;
  a->images[1].windowWidth = 555;
  Send(CmdCopyStudyForCine);
  StudyRecord* copy = gActiveStudy;
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(a, copy);
  EXPECT_EQ(StudyInMemory, copy->kind);
  EXPECT_EQ(copy->slotIndex, gCurrentStudySlot);
  ASSERT_EQ(3, copy->imageCount);
  // One comparison covers all three images, which relies on the copy's pixels lying in one block.
  EXPECT_EQ(0, memcmp(copy->images[0].pixels, pa.data(), (size_t)3 * kPixelsPerImage * 2));
  EXPECT_EQ(777, copy->images[1].windowLevel);
  EXPECT_EQ(555, copy->images[1].windowWidth);
  EXPECT_EQ(StudyFromFile, a->kind);
  EXPECT_EQ(copy, FirstPortal().study);
  EXPECT_EQ(2, TakenSlots());
}

// With the open-study limit reached, taking the copy's slot closes the oldest study;
// when that is the study to copy, nothing is copied from the closed study and the
// display moves on to a study that is open.
TEST_F(DerivedStudyCommandsTest, StudyCopyNeverReadsAStudyTheLimitClosed) {
  gMaxOpenStudies = 2;
  StudyRecord* a = OpenWith("7.1", 2, OffsetPixels(2, 0));
  StudyRecord* b = OpenWith("7.2", 2, OffsetPixels(2, 9));
  ASSERT_TRUE(a && b);
  // Makes a active again. It is also the oldest, so it is the study the limit would close to make
  // room for its copy.
  Send(StudyMenuCommand(0));
  ASSERT_EQ(a, gActiveStudy);
  Send(CmdCopyStudyForCine);
  ASSERT_NE(nullptr, gActiveStudy);
  EXPECT_NE(StudyFree, gActiveStudy->kind);
  ExpectNoPortalOnFreedStudy();
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind == StudyInMemory) {
      // No copy at all is acceptable here, but one that exists must have its images.
      EXPECT_EQ(2, gStudyTable[i].imageCount);
      EXPECT_NE(nullptr, gStudyTable[i].images);
    }
  gMaxOpenStudies = 1;
}

// The exam menu (9472 and up) compares the active study with the protocol its item
// names and keeps it as the study's exam; 4346 compares every open study with its
// own exam in stack mode.
TEST_F(DerivedStudyCommandsTest, ExamMenuAndStackExamCompareCompareWithTheProtocol) {
  std::string home = dir_.Path() + "\\";
  CreateDirectoryA((home + "exams").c_str(), nullptr);
  CreateDirectoryA((home + "va").c_str(), nullptr);
  std::string maker = dir_.WriteText("Quarvel.ini", "[FilePaths]\r\nHomePath=" + home +
                                                        "\r\nQuarvelExamFiles=exams\\\r\nPulseSequenceFiles=va\\\r\n");
  dir_.WriteText("va\\se2d.va", "[Private]\r\nFse=0\r\n");
  std::string exam = KplExamText();
  size_t at = exam.find("SliceThickness[0]=5");
  ASSERT_NE(std::string::npos, at);
  // The protocol's slice thickness is changed from 5 to 7, so the (7.0) found below must have come
  // from this file.
  exam.replace(at, strlen("SliceThickness[0]=5"), "SliceThickness[0]=7");
  dir_.WriteText("exams\\T2AX.exam", exam);
  // The global keeps a pointer into this string, so it is set back at the end, before the string
  // goes.
  gExamMenuMakerIni = maker.c_str();
  ASSERT_NE(nullptr, gImagePopup);
  // The item's text names the protocol: T2AX leads to T2AX.exam in the exam folder.
  AppendMenuA((HMENU)gImagePopup, MF_STRING, 9472, "T2AX");

  StudyRecord* a = OpenWith("7.1", 2, OffsetPixels(2, 0));
  ASSERT_NE(nullptr, a);
  Send(9472);
  EXPECT_EQ(9472, a->examCommand);
  for (int i = 0; i < a->imageCount; i++) {
    EXPECT_EQ(" (T2AX)", StoredField(a->images[i], 440)) << i;
    EXPECT_EQ(" (7.0)", StoredField(a->images[i], 100)) << i;
  }
  EXPECT_FALSE(SawNotAvailableBox(boxes_));

  StudyRecord* b = OpenWith("7.2", 2, OffsetPixels(2, 5));
  ASSERT_NE(nullptr, b);
  Send(9472);
  EXPECT_EQ(9472, b->examCommand);
  // Clears the stored results, so any text found later was written by the stack comparison and not
  // by the menu commands before it.
  for (StudyRecord* s : {a, b})
    for (int i = 0; i < s->imageCount; i++) memset(s->images[i].storedComparisonText, 0, kComparisonTextSize);
  Send(CmdStackExamCompare);  // tile mode: refused
  ASSERT_EQ(1u, boxes_.BoxCount());
  EXPECT_EQ("Display must be in stack mode.", boxes_.Boxes()[0].text);
  // The refusal in tile mode must leave the cleared fields empty.
  EXPECT_EQ("", StoredField(a->images[0], 440));
  gStackMode = 1;
  Send(CmdStackExamCompare);
  // Both studies are filled by one command, each from the examCommand it kept, although just one
  // of them is active.
  for (StudyRecord* s : {a, b})
    for (int i = 0; i < s->imageCount; i++) EXPECT_EQ(" (T2AX)", StoredField(s->images[i], 440)) << i;
  EXPECT_FALSE(SawNotAvailableBox(boxes_));
  gStackMode = 0;
  // The item was added to the program's own menu and is taken out again by its command number.
  DeleteMenu((HMENU)gImagePopup, 9472, MF_BYCOMMAND);
  gExamMenuMakerIni = gMakerIniName;
}

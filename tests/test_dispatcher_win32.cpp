// The command dispatcher on a real main window: the program's class procedure and
// menus, a study mapped onto the 6-up portals, and WM_COMMAND sent to the window.
// The busy gate, the mode gates, the mode commands, the study menu, the commands
// that need the program ini's permission, and Exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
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
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/main_window_fixture_win32.h"
#include "tests/support/temp_dir.h"

namespace {

class DispatcherTest : public MainWindowTest {};

TEST_F(DispatcherTest, BusyGateDropsAllButItsSixCommands) {
  MessageBoxRecorder boxes;
  SelectPortal(1);
  gStudyTransferBusy = 1;
  Command(CmdWindowImage);
  EXPECT_EQ(OperatingMode, ModeIdle);
  Command(CmdMousePaging);
  EXPECT_EQ(OperatingMode, ModeIdle);
  Command(CmdExit);
  EXPECT_FALSE(TakeQuitMessage());
  EXPECT_TRUE(StudyOpen());
  Command(CmdInfo);
  EXPECT_EQ(OperatingMode, ModeIdle);
  // Select All still works while a study arrives.
  Command(CmdSelectAll);
  EXPECT_EQ(OperatingMode, ModeFrameSelection);
  EXPECT_EQ(SelectedCount(study_), study_->imageCount);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  // 4167 passes the busy gate, but frame selection does not let it through; the
  // mode item, which leaves frame selection, waits for the transfer's end.
  Command(CmdExitMode);
  EXPECT_EQ(OperatingMode, ModeFrameSelection);
  Command(CmdModeIndicator);
  EXPECT_EQ(OperatingMode, ModeFrameSelection);
  gStudyTransferBusy = 0;
  Command(CmdModeIndicator);
  EXPECT_EQ(OperatingMode, ModeIdle);
  // 4167 closes every study, but not while one is being received.
  gStudyTransferBusy = 1;
  Command(CmdExitMode);
  EXPECT_TRUE(StudyOpen());
  gStudyTransferBusy = 0;
  Command(CmdExitMode);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_FALSE(StudyOpen());
  EXPECT_EQ(gActiveStudy, nullptr);
}

// From the moment the server accepts a connection, before its header is read, the
// commands that close studies are dropped when the user or another program sends
// them; those the server thread sends itself pass.
TEST_F(DispatcherTest, CloseCommandsWaitForTheServerFromItsAccept) {
  MessageBoxRecorder boxes;
  ServerBusy = 1;
  for (int command : {CmdCloseActiveStudy, CmdCloseAllStudies, CmdExitMode}) {
    Command(command);
    EXPECT_TRUE(StudyOpen()) << command;
  }
  // The server thread's own close.
  bool done = false;
  std::thread server([&] {
    gServerSendingCommand = 1;
    SendMessageA(window_, WM_COMMAND, CmdCloseActiveStudy, 0);
    gServerSendingCommand = 0;
    done = true;
  });
  for (int i = 0; i < 500 && !done; i++) {
    TakeQuitMessage();
    Sleep(5);
  }
  server.join();
  ServerBusy = 0;
  EXPECT_FALSE(StudyOpen());
}

// The exit-time release deletes the regions of the 45 portals of the six formats;
// the scroll and key rows of the window reach their handlers without effect here.
TEST_F(DispatcherTest, ExitReleaseDeletesEveryPortalRegion) {
  SendMessageA(window_, WM_HSCROLL, SB_LINEDOWN, 0);
  SendMessageA(window_, WM_VSCROLL, SB_LINEUP, 0);
  SendMessageA(window_, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(OperatingMode, ModeIdle);
  int regions = 0;
  for (int f = 0; f < kScreenFormats; f++)
    for (int32_t i = 0; i < gFormatTable[f].portalCount; i++) regions += gPortalTable[gFormatTable[f].firstPortal + i].region != nullptr;
  EXPECT_EQ(regions, 45);
  FreeAppResources();
  for (int32_t p = 0; p < 45; p++) EXPECT_EQ(gPortalTable[p].region, nullptr) << p;
  // What the fixture and later tests need again.
  LoadStartupPopups();
  RECT client;
  GetClientRect(window_, &client);
  SetImageArea(client.right, client.bottom);
}

TEST_F(DispatcherTest, WindowImageModeTakesOnlyCloseAndLeave) {
  MessageBoxRecorder boxes;
  SelectPortal(2);
  Shown(2)->windowLevel = 1800;
  Shown(2)->windowWidth = 700;
  Command(CmdWindowImage);
  ASSERT_EQ(OperatingMode, ModeWindowImage);
  EXPECT_EQ(gMouseMode, ModeWindowImage);
  // The pointer shows the image's window: level across, width down.
  ImageRecord* image = Shown(2);
  POINT at = CursorInClient();
  EXPECT_EQ(at.x, RoundToInt(25 + image->windowLevel / gScreenScaleX));
  EXPECT_EQ(at.y, RoundToInt(25 + image->windowWidth / gScreenScaleY));

  Command(CmdSelectAll);
  EXPECT_EQ(OperatingMode, ModeWindowImage);
  EXPECT_EQ(SelectedCount(study_), 0);
  Command(CmdExit);
  EXPECT_FALSE(TakeQuitMessage());
  Command(CmdExitMode);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_FALSE(StudyOpen());
  // The portals no longer point into the closed study.
  EXPECT_EQ(gPortalTable[first_].image, nullptr);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(DispatcherTest, WindowImageOnAnEllipseRoiWindowsThatRoi) {
  SelectPortal(1);
  ImageRecord* image = Shown(1);
  image->circRois[0] = CircRoi{10, 10, 30, 30, 1, 1000, 400, {}};
  image->activeRoi = RoiEllipse1;
  Command(CmdWindowImage);
  EXPECT_EQ(OperatingMode, ModeWindowEllipseRoi);
  EXPECT_EQ(gSubMode, 2);
  POINT at = CursorInClient();
  EXPECT_EQ(at.x, RoundToInt(25 + 1000 / gScreenScaleX));
  EXPECT_EQ(at.y, RoundToInt(25 + 400 / gScreenScaleY));
}

TEST_F(DispatcherTest, WindowImageWithoutSelectionIsRefused) {
  MessageBoxRecorder boxes;
  gActivePortal = -1;
  Command(CmdWindowImage);
  EXPECT_EQ(OperatingMode, ModeIdle);
  gActiveStudy = nullptr;
  Command(CmdZoomImage);
  EXPECT_EQ(OperatingMode, ModeIdle);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Unable to complete  ");
  EXPECT_EQ(shown[0].text, "Please select (right click) an image");
  EXPECT_EQ(shown[1].text, "Please display a study and select (right click) an image");
}

TEST_F(DispatcherTest, FrameSelectionGateAndSelection) {
  MessageBoxRecorder boxes;
  SelectPortal(0);
  Command(CmdSelectAll);
  ASSERT_EQ(OperatingMode, ModeFrameSelection);
  EXPECT_EQ(gMouseMode, ModeFrameSelection);
  EXPECT_EQ(gActivePortal, -1);
  EXPECT_EQ(gLastFrameSelection, CmdSelectAll);
  EXPECT_EQ(gQmvLocked, 1);
  EXPECT_EQ(SelectedCount(study_), study_->imageCount);

  // Window Image does nothing here.
  SelectPortal(1);
  Command(CmdWindowImage);
  EXPECT_EQ(OperatingMode, ModeFrameSelection);

  // With lParam 1 a selection runs only after the opposite one.
  Command(CmdSelectNone, 1);
  EXPECT_EQ(SelectedCount(study_), 0);
  EXPECT_EQ(gLastFrameSelection, CmdSelectNone);
  study_->images[3].flags |= ImageSelected;
  Command(CmdSelectNone, 1);
  EXPECT_EQ(SelectedCount(study_), 1);
  Command(CmdSelectNone);
  EXPECT_EQ(SelectedCount(study_), 0);

  // The mode item leaves frame selection: selections cleared, lock released.
  Command(CmdSelectAll);
  Command(CmdModeIndicator);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(gMouseMode, ModeIdle);
  EXPECT_EQ(SelectedCount(study_), 0);
  EXPECT_EQ(gQmvLocked, 0);
  EXPECT_TRUE(StudyOpen());
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

// An open request from another program in frame selection leaves it, closes the
// studies and opens the requested one.
TEST_F(DispatcherTest, OpenRequestDuringFrameSelectionOpensTheStudy) {
  MessageBoxRecorder boxes;
  TempDir files;
  SiStudy study;
  MakeSiStudy(&study, 3, 1, false);
  std::string base = files.File("7.1");
  ASSERT_TRUE(WriteStudyPair(base, study, PatternPixels(3 * 256 * 256)));
  Command(CmdSelectAll);
  ASSERT_EQ(OperatingMode, ModeFrameSelection);
  EXPECT_TRUE(SendMessageA(window_, WM_SETTEXT, 0, (LPARAM)base.c_str()));
  TakeQuitMessage();
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(gQmvLocked, 0);
  EXPECT_FALSE(StudyOpen());
  ASSERT_NE(gActiveStudy, nullptr);
  EXPECT_EQ(std::string(gActiveStudy->studyPath), base);
  EXPECT_EQ(gActiveStudy->imageCount, 3);
}

// Close All leaves no stale study menu: no "<<", ">>" or "Study n/m", and a list of
// no studies.
TEST_F(DispatcherTest, CloseAllRebuildsTheStudyMenu) {
  MessageBoxRecorder boxes;
  TempDir files;
  SiStudy study;
  MakeSiStudy(&study, 2, 1, false);
  for (const char* name : {"1.1", "2.1"}) {
    ASSERT_TRUE(WriteStudyPair(files.File(name), study, PatternPixels(2 * 256 * 256)));
    ASSERT_NE(LoadStudyFromPath(files.File(name)), nullptr);
  }
  UpdateStudyMenu(gActiveStudy);
  HMENU bar = (HMENU)gMenuBar;
  auto itemText = [&](UINT id) {
    char text[128] = "";
    GetMenuStringA(bar, id, text, sizeof(text), MF_BYCOMMAND);
    return std::string(text);
  };
  auto studyItem = [&]() {
    char text[128] = "";
    for (int i = 0; i < GetMenuItemCount(bar); i++) {
      GetMenuStringA(bar, (UINT)i, text, sizeof(text), MF_BYPOSITION);
      if (strncmp(text, "Study ", 6) == 0) return std::string(text);
    }
    return std::string();
  };
  EXPECT_EQ(itemText(CmdPrevStudyItem), "    <<");
  EXPECT_EQ(studyItem(), "Study 2/2");
  Command(CmdCloseAllStudies);
  EXPECT_EQ(itemText(CmdPrevStudyItem), "");
  EXPECT_EQ(itemText(CmdNextStudyItem), "");
  EXPECT_EQ(studyItem(), "");
}

TEST_F(DispatcherTest, SelectAllInAllStudiesAsksFirst) {
  StudyRecord* other = MakeMemoryStudy(64, 64, 4, 1, Pixel);
  ASSERT_TRUE(other != nullptr);
  MessageBoxRecorder boxes;
  boxes.Answer(QID_NO);
  Command(CmdSelectAllStudies);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(SelectedCount(study_), 0);
  boxes.Answer(QID_YES);
  Command(CmdSelectAllStudies);
  EXPECT_EQ(OperatingMode, ModeFrameSelection);
  EXPECT_EQ(SelectedCount(study_), study_->imageCount);
  EXPECT_EQ(SelectedCount(other), other->imageCount);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "All Open Studies Frame Selection  ");
  EXPECT_EQ(shown[0].text,
            "This operation will select all frames in all open studies.\nAre you sure you want to proceed?");
  Command(CmdSelectNoneStudies);
  EXPECT_EQ(SelectedCount(other), 0);
  EXPECT_EQ(SelectedCount(study_), 0);
}

TEST_F(DispatcherTest, ScanInformationPageIsLeftByTheNextCommand) {
  Command(CmdInfo);
  ASSERT_EQ(OperatingMode, ModeScanInfo);
  // The next command only closes the page.
  Command(CmdSelectAll);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(SelectedCount(study_), 0);
  EXPECT_EQ(gLastFrameSelection, CmdSelectAll);
  EXPECT_TRUE(StudyOpen());
}

TEST_F(DispatcherTest, MousePagingTogglesWithCtrlP) {
  Command(CmdMousePaging);
  ASSERT_EQ(OperatingMode, ModeMousePaging);
  EXPECT_EQ(gMouseMode, ModeMousePaging);
  CURSORINFO info = {};
  info.cbSize = sizeof(info);
  // The pointer sits on the page's place: page 0 of 3 near the bottom.
  POINT at = CursorInClient();
  EXPECT_EQ(at.x, (int32_t)(gImageAreaRight * 0.5 + 0.5));
  EXPECT_EQ(at.y, (int32_t)(gImageAreaBottom * (1 - 0.5 / 3) + 0.5));
  Command(CmdMousePaging);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(gMouseMode, ModeIdle);
  // Any other command passes in mouse paging.
  Command(CmdMousePaging);
  Command(CmdSelectAll);
  EXPECT_EQ(OperatingMode, ModeFrameSelection);
}

TEST_F(DispatcherTest, RoiCommandsPlaceOrDelete) {
  MessageBoxRecorder boxes;
  SelectPortal(1);
  ImageRecord* image = Shown(1);
  Command(CmdRoiEllipse1);
  EXPECT_EQ(OperatingMode, ModePlaceEllipseRoi);
  EXPECT_EQ(image->activeRoi, RoiEllipse1);
  EXPECT_EQ(OpModeLocked, 1);
  // Only 4167 and 4098 pass while it is placed.
  Command(CmdSelectAll);
  EXPECT_EQ(OperatingMode, ModePlaceEllipseRoi);
  OperatingMode = ModeIdle;
  UnlockOpMode();

  image->rectRois[1] = RectRoi{};
  image->rectRois[1].left = 5;
  image->rectRois[1].top = 5;
  image->rectRois[1].right = 20;
  image->rectRois[1].bottom = 20;
  image->rectRois[1].present = 1;
  Command(CmdRoiRectangle2);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(image->rectRois[1].present, 0);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(DispatcherTest, StudyMenuMakesThatStudyActive) {
  StudyRecord* second = MakeMemoryStudy(64, 64, 4, 1, Pixel);
  ASSERT_TRUE(second != nullptr);
  gOpenStudies[0] = study_;
  gOpenStudies[1] = second;
  SelectPortal(1);
  Command(MAKEWPARAM(CmdStudyMenu, 2));
  EXPECT_EQ(gActiveStudy, second);
  EXPECT_EQ(gActivePortal, -1);
  EXPECT_EQ(gPortalTable[first_].study, second);
  Command(MAKEWPARAM(CmdStudyMenu, 0));
  EXPECT_EQ(gActiveStudy, second);
  Command(MAKEWPARAM(CmdStudyMenu, 3));  // no third open study
  EXPECT_EQ(gActiveStudy, second);
  Command(MAKEWPARAM(CmdStudyMenu, 21));
  EXPECT_EQ(gActiveStudy, second);
  Command(MAKEWPARAM(CmdStudyMenu, 1));
  EXPECT_EQ(gActiveStudy, study_);
}

TEST_F(DispatcherTest, ExamMenuNumberIsKeptOnTheStudy) {
  MessageBoxRecorder boxes;
  Command(CmdExamMenuFirst + 5);
  EXPECT_EQ(study_->examCommand, CmdExamMenuFirst + 5);
  // In frame selection the exam menu is dropped.
  Command(CmdSelectAll);
  Command(CmdExamMenuFirst + 6);
  EXPECT_EQ(study_->examCommand, CmdExamMenuFirst + 5);
}

TEST_F(DispatcherTest, RemoteCommandsNeedTheirSetting) {
  MessageBoxRecorder boxes;
  Command(CmdDicomStoreFirst + 2);
  Command(CmdShutdownSystem);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  dir_.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n[MenuSettings]\r\nAllowRemoteDicomStore=1\r\n");
  Command(CmdDicomStoreFirst + 2);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  // Permitted, it runs: with no store program set it says so.
  EXPECT_NE(shown[0].text.find("FitPathName"), std::string::npos);
}

TEST_F(DispatcherTest, ScoutingModeHandsCommandsToTheScoutingScreen) {
  OperatingMode = ModeScouting;
  // No scouting screen: its handler gives the mode up and the command goes nowhere.
  Command(CmdSelectAll);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(SelectedCount(study_), 0);
  OperatingMode = ModeScouting;
  Command(CmdExitMode);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_FALSE(StudyOpen());
}

TEST_F(DispatcherTest, ExitEndsThePendingScoutingRequestThenTheProgram) {
  gScoutSessionActive = 1;
  Command(CmdExit);
  EXPECT_EQ(gScoutSessionActive, 0);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_TRUE(TakeQuitMessage());
  EXPECT_FALSE(StudyOpen());
  EXPECT_EQ(gActiveStudy, nullptr);
  EXPECT_EQ(gPortalTable[first_].image, nullptr);
  EXPECT_EQ(gScoutPopup, nullptr);  // the start-up popups were released
  CreateMenuLock();                 // for the tear-down
}

DWORD WINAPI SleepForever(void*) {
  Sleep(INFINITE);
  return 0;
}

TEST_F(DispatcherTest, WorkerModeKeepsItsStudyUntilExitEndsTheWorker) {
  HANDLE worker = CreateThread(nullptr, 0, SleepForever, nullptr, 0, nullptr);
  ASSERT_TRUE(worker != nullptr);
  HANDLE watch = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), worker, GetCurrentProcess(), &watch, SYNCHRONIZE, FALSE, 0));
  gWorkerThread = worker;
  OperatingMode = ModeWorkerRunning;
  // Every command passes, but none frees the study under the worker.
  Command(CmdExitMode);
  EXPECT_TRUE(StudyOpen());
  Command(CmdSelectAll);
  EXPECT_EQ(OperatingMode, ModeFrameSelection);
  OperatingMode = ModeWorkerRunning;
  Command(CmdExit);
  EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);  // ended before the studies went
  EXPECT_EQ(gWorkerThread, nullptr);
  EXPECT_FALSE(StudyOpen());
  EXPECT_TRUE(TakeQuitMessage());
  CloseHandle(watch);
  CreateMenuLock();
}

TEST_F(DispatcherTest, ExitAliasEndsTheProgram) {
  Command(CmdExitAlias);
  EXPECT_TRUE(TakeQuitMessage());
  EXPECT_FALSE(StudyOpen());
  CreateMenuLock();
}

}  // namespace

namespace {

TEST_F(DispatcherTest, FormatCommandsChangeTheFormatAndKeepIt) {
  const struct {
    int command, format;
    const char* name;
  } cases[] = {{CmdFormat1Up, 0, "1UP"},  {CmdFormat2Up, 1, "2UP"},   {CmdFormat4Up, 2, "4UP"},
               {CmdFormat6Up, 3, "6UP"},  {CmdFormat12Up, 4, "12UP"}, {CmdFormat20Up, 5, "20UP"}};
  for (auto& c : cases) {
    Command(c.command);
    EXPECT_EQ(gScreenFormat, c.format) << c.name;
    char saved[300] = "";
    ReadIniString(gProgramIniPath, "Initializations", "ScreenFormat", "", 0, saved);
    EXPECT_STREQ(saved, c.name);
    EXPECT_EQ(gPortalTable[gFormatTable[c.format].firstPortal].study, study_) << c.name;
  }
}

TEST_F(DispatcherTest, WindowCommandsOnTheActiveImage) {
  MessageBoxRecorder boxes;
  SelectPortal(0);
  ImageRecord* image = gPortalTable[first_].image;
  ASSERT_NE(image, nullptr);
  Command(CmdWindowBlack);
  EXPECT_EQ(image->windowLevel, 4095);
  EXPECT_EQ(image->windowWidth, 0);
  Command(CmdWindowWhite);
  EXPECT_EQ(image->windowLevel, 0);
  Command(CmdReverseWindow);
  EXPECT_NE(image->invert, 0);
  Command(CmdReverseWindow);
  EXPECT_EQ(image->invert, 0);

  // Copy Window: the images of the same echo number take the active one's window.
  image->windowLevel = 1234;
  image->windowWidth = 567;
  Command(CmdCopyWindow, 0);
  int sameEcho = 0, otherEcho = 0;
  for (int i = 0; i < study_->imageCount; i++) {
    ImageRecord& other = study_->images[i];
    if (&other == image || !other.imageChunk) continue;
    if (other.imageChunk->echoNumber == image->imageChunk->echoNumber) {
      EXPECT_EQ(other.windowLevel, 1234) << i;
      sameEcho++;
    } else if (other.windowLevel != 1234) {
      otherEcho++;
    }
  }
  EXPECT_GT(sameEcho, 0);
  EXPECT_GT(otherEcho, 0);

  // The stack copies need stack mode.
  Command(CmdCopyZoomStack);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Display must be in stack mode.");
  EXPECT_EQ(boxes.Boxes()[0].caption, "Command Ignored  ");
}

}  // namespace

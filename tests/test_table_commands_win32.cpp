// The commands of the command table on a real main window: the program's class
// procedure and menus, a study mapped onto the 6-up portals, and WM_COMMAND sent to
// the window. Every command runs without a crash or a real box; those whose part is
// not in this version say so and leave the study as it was; the wired ones do what
// their row says.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "display/cine_player.h"
#include "process/enhancement.h"
#include "film/print_output_win32.h"

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "link/net_server.h"
#include "net/transfer_state.h"
#include "measure/arrow_edit.h"
#include "measure/cursors.h"
#include "measure/snr_dialogs.h"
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
#include "store/file_dialog.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/dialog_closer_win32.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/main_window_fixture_win32.h"
#include "tests/support/temp_dir.h"

namespace {

class TableCommandTest : public MainWindowTest {};


// Everything of a study a command could change.
std::vector<int64_t> Snapshot(const StudyRecord* study) {
  std::vector<int64_t> s = {study->kind, study->imageCount};
  for (int32_t i = 0; i < study->imageCount; i++) {
    const ImageRecord& m = study->images[i];
    int64_t sum = 0;
    if (m.pixels)
      for (int32_t p = 0; p < study->pixelsPerImage; p++) sum = sum * 31 + m.pixels[p];
    s.insert(s.end(), {sum, m.windowLevel, m.windowWidth, m.invert, m.grid, m.flags, m.rectCursor.present,
                       m.sourceX, m.sourceY, m.sourceWidth, m.sourceHeight, m.activeRoi});
    for (const ArrowRecord& a : m.arrows) s.push_back(a.length);
    for (const CursorSlot& c : m.cursors) s.push_back(c.present);
    for (const RectRoi& r : m.rectRois) s.push_back(r.present);
    for (const CircRoi& r : m.circRois) s.push_back(r.present);
    for (const ArbitRoi& r : m.arbitRois) s.push_back(r.present);
  }
  return s;
}

bool SawNotAvailable(MessageBoxRecorder& boxes) {
  for (const RecordedBox& b : boxes.Boxes())
    if (b.text.find("is not available in this version.") != std::string::npos) return true;
  return false;
}

bool SawStackModeBox(MessageBoxRecorder& boxes) {
  for (const RecordedBox& b : boxes.Boxes())
    if (b.text == "Display must be in stack mode.") return true;
  return false;
}

enum Expect {
  NotBuilt,   // the "not available" box; the study unchanged
  StackOnly,  // in tile mode the stack-mode box; the study unchanged
  Quiet,      // no "not available" box; the study unchanged
  Changes,    // a wired command that changes the study (its own test checks how)
};

struct Case {
  int command;
  Expect expect;
};

const Case kCases[] = {
    // File
    {CmdOpenStackedStudies, Quiet}, {CmdPrintFormat, Quiet}, {CmdPrintAllDisplayed, Quiet},
    {CmdPrint, Quiet}, {CmdPrintDicomCamera, Quiet},
    // Display
    {CmdClearRefresh, Changes}, {CmdClearRefreshStack, StackOnly}, {CmdBlankScreen, Quiet},
    {CmdRotateClockwise, Quiet}, {CmdRotateCounterClockwise, Quiet}, {CmdFlipTopBottom, Quiet},
    {CmdFlipSideToSide, Quiet}, {CmdMovieInterpolate, Quiet}, {CmdMoviePixelReplicate, Quiet},
    {CmdPlayStudyMovie, Quiet}, {CmdMovieFirstTwoInterpolate, Quiet}, {CmdMovieFirstTwoReplicate, Quiet},
    {CmdBySlice, Quiet}, {CmdByEcho, Quiet},
    // ROI
    {CmdAutoCirclePhantomImage, Changes}, {CmdAutoCirclePhantomStudy, Changes}, {CmdCopyRois, Quiet},
    {CmdCopyRoisWindowBlack, Changes}, {CmdRecallRectangle1, Changes}, {CmdRecallRectangle2, Changes},
    {CmdRecallEllipse1, Changes}, {CmdRecallEllipse2, Changes},
    // Arrows and grid
    {CmdAddArrow, Quiet}, {CmdDeleteArrow, Quiet}, {CmdDeleteAllArrows, Quiet}, {CmdEditArrowLabel, Quiet},
    {CmdCopyArrows, Quiet}, {CmdGridCreate, Changes}, {CmdGridDelete, Changes}, {CmdGridCreateAll, Changes},
    {CmdGridDeleteAll, Changes}, {CmdGridShowAll, Quiet}, {CmdGridHideAll, Quiet}, {CmdGraphicsSetup, Quiet},
    // Operations
    {CmdFilm, Quiet}, {CmdFilmSetup, Quiet}, {CmdImageEnhancement, Quiet}, {CmdBrightBalance, Changes},
    {CmdLowPassFilter, Changes}, {CmdMip, Quiet}, {CmdConvertTrackerFile, Quiet},
    // Measurements
    {CmdDistance, Changes}, {CmdRectangleCursor, Changes}, {CmdCopyCursors, Changes}, {CmdDeleteCursors, Changes},
    {CmdTwoLineAngle, Changes}, {CmdSnrAcrPhantoms, Quiet},
    {CmdSnrAnatomy, Quiet}, {CmdSnrCubicPhantom, Quiet}, {CmdJoinStudies, Quiet},
    {CmdSpineMeasurements, Quiet},

    // Create
    {CmdSaveToDatabase, Quiet}, {CmdSaveStudyLocally, Quiet}, {CmdSaveImageBitmap, Quiet},
    {CmdReformat1, Quiet}, {CmdReformat2, Quiet}, {CmdReverseSliceOrder, Quiet},
    {CmdCompositeStudy, Quiet}, {CmdSaveStackedStudies, StackOnly},
    // Popups
    {CmdRemoveFromMip, Changes}, {CmdEnhanceStudy, Quiet},
    // Without a menu item
    {CmdLabelingOn, Quiet}, {CmdLabelingOff, Quiet}, {CmdApplyMipFilter, Changes}, {CmdClearAndRepaint, Quiet},
    {CmdDumpStudyPixels, Changes}, {CmdMipFilterDialog, Quiet}, {CmdUnsharpDialog, Quiet},
    {CmdCopyFilterToStudy, Quiet}, {CmdRemoveFilter, Quiet},
    {CmdQuickMip, Quiet}, {CmdNormalizeImages, Changes}, {CmdRerenderImage, Quiet},

    {CmdVesselTrace, Changes}, {4243, Quiet}, {4244, Quiet}, {4245, Quiet}, {4246, Quiet},
    {4247, Quiet}, {4248, Quiet}, {4249, Quiet}, {4250, Quiet}, {4251, Quiet}, {4252, Quiet},
    {4263, Quiet}, {4264, Quiet}, {4265, Quiet}, {4266, Quiet}, {4267, Quiet}, {4268, Quiet},
    {4269, Quiet}, {4270, Quiet}, {4271, Quiet}, {4272, Quiet}, {CmdScoutThumbOn, Quiet},
    {CmdStackModeCheck, StackOnly}, {CmdPatientName, Quiet}, {CmdStartupAnimation, Quiet},
    {CmdStackExamCompare, Quiet}, {CmdProjections, Quiet},
};

// The Annotate Arrow dialog of a new arrow, cancelled: the arrow goes again.
int CancelArrowDialog(ImageRecord*, int32_t, char*, int32_t) { return 0; }

bool CancelFileDialog(const FileNameRequest&, char*, size_t) { return false; }

// Movies end at their first frame.
void StopMovie(int32_t) { PostMessageA((HWND)gMainWindow, WM_RBUTTONDOWN, 0, 0); }

// Dialogs of the thread are cancelled as soon as they show; their titles are kept.
std::vector<std::string> gCancelledDialogs;
BOOL CALLBACK CancelDialog(HWND window, LPARAM) {
  char name[16] = "";
  GetClassNameA(window, name, sizeof(name));
  if (strcmp(name, "#32770") == 0) {
    char title[128] = "";
    GetWindowTextA(window, title, sizeof(title));
    gCancelledDialogs.push_back(title);
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  }
  return TRUE;
}
void CALLBACK CancelDialogs(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), CancelDialog, 0); }

// The SNR dialogs closed at once.
int CloseSnrDialog(int) { return 1; }

TEST_F(TableCommandTest, EveryCommandRunsAndThoseNotBuiltSaySo) {
  gAnnotateArrowResponder = CancelArrowDialog;
  gSnrDialogResponder = CloseSnrDialog;
  // The file dialogs of the save and stack commands are cancelled, and so are the
  // program's own dialogs; movies stop at once.
  gFileNameDialog = CancelFileDialog;
  gCineFrameHook = StopMovie;
  // The dialogs come from the program's own resources, as in the program.
  gEnhanceDialogModule = module_;
  UINT_PTR timer = SetTimer(nullptr, 0, 50, CancelDialogs);
  for (const Case& c : kCases) {
    MessageBoxRecorder boxes;
    // The print and film dialogs are cancelled as they open.
    DialogCloser dialogs;
    // Each command starts from an active portal of the active study.
    gActiveStudy = SetCurrentStudy(study_->slotIndex);
    MapImagesToPortals(study_);
    SelectPortal(1);
    OperatingMode = ModeIdle;
    std::vector<int64_t> before = Snapshot(study_);
    gCancelledDialogs.clear();

    Command(c.command);
    if (c.command == CmdImageEnhancement) {
      // The program's dialog 110 opened (and was cancelled).
      EXPECT_NE(std::find(gCancelledDialogs.begin(), gCancelledDialogs.end(), "Image Enhancement"),
                gCancelledDialogs.end());
    }

    ASSERT_TRUE(StudyOpen()) << c.command;
    EXPECT_EQ(OperatingMode, ModeIdle) << c.command;
    EXPECT_EQ(IsQmvLocked(), 0) << c.command;
    EXPECT_EQ(gStackMode, 0) << c.command;
    EXPECT_TRUE(boxes.Exits().empty()) << c.command;
    for (int i = kDiskStudySlots; i < kStudySlots; i++)
      if (&gStudyTable[i] != study_) {
        EXPECT_EQ(gStudyTable[i].kind, StudyFree) << c.command << " slot " << i;
      }
    switch (c.expect) {
      case NotBuilt:
        EXPECT_TRUE(SawNotAvailable(boxes)) << c.command;
        EXPECT_EQ(Snapshot(study_), before) << c.command;
        break;
      case StackOnly:
        EXPECT_TRUE(SawStackModeBox(boxes)) << c.command;
        EXPECT_EQ(Snapshot(study_), before) << c.command;
        break;
      case Quiet:
        EXPECT_FALSE(SawNotAvailable(boxes)) << c.command;
        EXPECT_EQ(Snapshot(study_), before) << c.command;
        break;
      case Changes:
        EXPECT_FALSE(SawNotAvailable(boxes)) << c.command;
        break;
    }
  }
  gAnnotateArrowResponder = nullptr;
  gSnrDialogResponder = nullptr;
  KillTimer(nullptr, timer);
  gEnhanceDialogModule = nullptr;
  gCineFrameHook = nullptr;
  gFileNameDialog = nullptr;
}

// The ROI commands and the region click enter modes whose editors are not in this
// version: each of them has its way back to Idle with the mode lock released, by a
// right or a middle click, and by the commands that close or end.
TEST_F(TableCommandTest, EveryModeACommandEntersLeadsBackToIdleUnlocked) {
  const int commands[] = {CmdRoiRectangle1, CmdRoiRectangle2, CmdRoiEllipse1, CmdRoiEllipse2,
                          CmdRoiArbitrary,  CmdRegionClick};
  enum Way { RightClick, MiddleClick, ExitModeCommand, CloseActive, CloseAll };
  const Way ways[] = {RightClick, MiddleClick, ExitModeCommand, CloseActive, CloseAll};
  for (Way way : ways) {
    for (int command : commands) {
      SCOPED_TRACE(testing::Message() << "command " << command << " way " << (int)way);
      MessageBoxRecorder boxes;
      if (!StudyOpen()) {
        study_ = MakeMemoryStudy(64, 64, 13, 2, Pixel);
        ASSERT_NE(study_, nullptr);
        first_ = gFormatTable[gScreenFormat].firstPortal;
      }
      gActiveStudy = SetCurrentStudy(study_->slotIndex);
      MapImagesToPortals(study_);
      SelectPortal(1);
      OperatingMode = ModeIdle;
      Command(command);
      EXPECT_NE(OperatingMode, ModeIdle);
      int32_t x = gPortalTable[first_].left + 5, y = gPortalTable[first_].top + 5;
      switch (way) {
        case RightClick:
          SendMessageA(window_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
          SendMessageA(window_, WM_RBUTTONUP, 0, MAKELPARAM(x, y));
          break;
        case MiddleClick:
          SendMessageA(window_, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(x, y));
          SendMessageA(window_, WM_MBUTTONUP, 0, MAKELPARAM(x, y));
          break;
        case ExitModeCommand:
          Command(CmdExitMode);
          break;
        case CloseActive:
          Command(CmdCloseActiveStudy);
          break;
        case CloseAll:
          Command(CmdCloseAllStudies);
          break;
      }
      EXPECT_EQ(OperatingMode, ModeIdle);
      EXPECT_EQ(IsOpModeLocked(), 0);
      EXPECT_EQ(IsQmvLocked(), 0);
      if (way == CloseActive || way == CloseAll) {
        EXPECT_FALSE(StudyOpen());
      }
    }
  }
}

// The commands that change the shown image in place make the portal's interpolated
// copy again, so an interpolated portal never falls back to the raw bitmap.
TEST_F(TableCommandTest, InPlaceChangesRebuildTheInterpolatedCopy) {
  int32_t saved = gInterpolation;
  gInterpolation = 1;
  for (int command : {CmdWindowBlack, CmdWindowWhite, CmdReverseWindow, CmdLowPassFilter, CmdRerenderImage}) {
    MessageBoxRecorder boxes;
    gActiveStudy = SetCurrentStudy(study_->slotIndex);
    MapImagesToPortals(study_);
    SelectPortal(1);
    ImageRecord* image = Shown(1);
    ASSERT_TRUE(PortalWantsDisplayCopy(image, first_ + 1)) << command;
    ASSERT_NE(gPortalTable[first_ + 1].displayCopy, nullptr) << command;
    Command(command);
    ImageRecord* copy = gPortalTable[first_ + 1].displayCopy;
    ASSERT_NE(copy, nullptr) << command;
    EXPECT_NE(copy, gBlankImage) << command;
    if (command == CmdWindowBlack) {
      // The copy shows the new window: every pixel black.
      const uint8_t* bits = copy->dibBits;
      int32_t rowBytes = (copy->dibHeader->header.width + 3) & ~3;
      EXPECT_EQ(bits[(copy->dibHeader->header.height / 2) * rowBytes + copy->dibHeader->header.width / 2], 0);
    }
  }
  gInterpolation = saved;
}

TEST_F(TableCommandTest, BySliceAndByEchoKeepTheOrderInTheIni) {
  const struct {
    int command, byEcho;
    const char* saved;
  } cases[] = {{CmdByEcho, 1, "1"}, {CmdBySlice, 0, "0"}, {CmdByEcho, 1, "1"}};
  for (auto& c : cases) {
    Command(c.command);
    EXPECT_EQ(gDisplayByEcho, c.byEcho) << c.command;
    char saved[300] = "";
    ReadIniString(gProgramIniPath, "Display", "DisplayByEchoFlag", "", 0, saved);
    EXPECT_STREQ(saved, c.saved) << c.command;
    EXPECT_EQ(gPortalTable[first_].study, study_) << c.command;
  }
}

TEST_F(TableCommandTest, ClearAndRefreshResetsTheWindowAndThePage) {
  int32_t level = study_->images[1].windowLevel, width = study_->images[1].windowWidth;
  SelectPortal(1);
  Shown(1)->windowLevel = level + 321;
  Shown(1)->windowWidth = width + 17;
  gFormatTable[gScreenFormat].page = 1;
  Command(CmdClearRefresh);
  EXPECT_EQ(gActivePortal, -1);
  EXPECT_EQ(gFormatTable[gScreenFormat].page, 0);
  EXPECT_EQ(study_->images[1].windowLevel, level);
  EXPECT_EQ(study_->images[1].windowWidth, width);
}

TEST_F(TableCommandTest, BlankScreenClearsTheImageArea) {
  // Pixels can be read back only from a shown window.
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  UpdateWindow(window_);
  RepaintStudyPortals(study_);
  Command(CmdBlankScreen);
  const PortalRecord& portal = gPortalTable[first_];
  HDC dc = GetDC(window_);
  COLORREF centre = GetPixel(dc, (portal.left + portal.right) / 2, (portal.top + portal.bottom) / 2);
  ReleaseDC(window_, dc);
  EXPECT_EQ(centre, RGB(0, 0, 0));
  // The portals keep their images; only the screen is blank.
  EXPECT_EQ(Shown(0), &study_->images[0]);
}

TEST_F(TableCommandTest, GridCommandsSetTheGridFlags) {
  MessageBoxRecorder boxes;
  SelectPortal(2);
  ImageRecord* image = Shown(2);
  gGridShow = 0;
  Command(CmdGridCreate);
  EXPECT_EQ(image->grid, 1);
  EXPECT_EQ(gGridShow, 1);
  Command(CmdGridDelete);
  EXPECT_EQ(image->grid, 0);
  Command(CmdGridCreateAll);
  for (int32_t i = 0; i < study_->imageCount; i++)
    EXPECT_EQ(study_->images[i].grid, study_->images[i].scoutChunk ? 0 : 1) << i;
  Command(CmdGridHideAll);
  EXPECT_EQ(gGridShow, 0);
  Command(CmdGridShowAll);
  EXPECT_EQ(gGridShow, 1);
  Command(CmdGridDeleteAll);
  for (int32_t i = 0; i < study_->imageCount; i++) EXPECT_EQ(study_->images[i].grid, 0) << i;
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(TableCommandTest, GridCreateNeedsASelectedImage) {
  MessageBoxRecorder boxes;
  gActivePortal = -1;
  Command(CmdGridCreate);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Please select (right click) an image");
  for (int32_t i = 0; i < study_->imageCount; i++) EXPECT_EQ(study_->images[i].grid, 0) << i;
}

// Nearly every command is built now: the box is shown through its routine.
TEST_F(TableCommandTest, NotAvailableBoxIsCaptionedQmv) {
  MessageBoxRecorder boxes;
  ShowNotAvailable("MIP");
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "MIP is not available in this version.");
  EXPECT_EQ(boxes.Boxes()[0].caption.substr(0, 3), "QMV");
  EXPECT_EQ(boxes.Boxes()[0].type & 0xF0u, (unsigned)QMB_ICONEXCLAMATION);
}

TEST_F(TableCommandTest, CopyRoisAndWindowBlackBlackensEveryImage) {
  MessageBoxRecorder boxes;
  SelectPortal(0);
  Command(CmdCopyRoisWindowBlack);
  for (int32_t i = 0; i < study_->imageCount; i++) {
    EXPECT_EQ(study_->images[i].windowLevel, 4095) << i;
    EXPECT_EQ(study_->images[i].windowWidth, 0) << i;
  }
}

TEST_F(TableCommandTest, LabelingAndPatientName) {
  Command(CmdLabelingOff);
  EXPECT_EQ(gLabeling, 0);
  Command(CmdLabelingOn);
  EXPECT_EQ(gLabeling, 1);
  gScoutThumb = 0;
  gLabeling = 0;
  Command(CmdScoutThumbOn);
  EXPECT_EQ(gScoutThumb, 1);
  EXPECT_EQ(gLabeling, 1);
  // No menu holds its item: it reads as checked and hides the name.
  gPatientNameShown = 1;
  Command(CmdPatientName);
  EXPECT_EQ(gPatientNameShown, 0);
}

// What the print dialog of 4055 saw of the program while it was up.
struct PrintAllSeen {
  int calls = 0;
  int32_t mode = 0, mouseMode = 0;
  std::vector<int32_t> selected;
  bool modeItemPicture = false;  // the mode item shows frame selection's picture
};

bool ModeItemIsPicture() {
  MENUITEMINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE;
  if (!GetMenuItemInfoA((HMENU)gMenuBar, CmdModeIndicator, FALSE, &info)) return false;
  return (info.fType & MFT_BITMAP) != 0;
}
PrintAllSeen gPrintAllSeen;
StudyRecord* gPrintAllStudy = nullptr;
BOOL WINAPI SeePrintAllDialog(PRINTDLGA*) {
  gPrintAllSeen.calls++;
  gPrintAllSeen.mode = OperatingMode;
  gPrintAllSeen.mouseMode = gMouseMode;
  for (int32_t i = 0; i < gPrintAllStudy->imageCount; i++)
    if (gPrintAllStudy->images[i].flags & ImageSelected) gPrintAllSeen.selected.push_back(i);
  gPrintAllSeen.modeItemPicture = ModeItemIsPicture();
  return FALSE;  // cancelled: nothing printed
}

// 4055 prints the shown frames as a frame selection: while the print dialog is up
// the program is in frame selection with its menus, the frames of the page are the
// selected ones; afterwards it is Idle again, with its own menus and no selection.
TEST_F(TableCommandTest, PrintAllDisplayedPassesThroughFrameSelection) {
  MessageBoxRecorder boxes;
  gOpenStudies[0] = study_;
  gPrintAllStudy = study_;
  gPrintAllSeen = PrintAllSeen();
  auto saved = gRunPrintDialog;
  gRunPrintDialog = SeePrintAllDialog;
  gFormatTable[gScreenFormat].page = 1;  // the second page: images 6 to 11
  MapImagesToPortals(study_);
  SelectPortal(2);
  Command(CmdPrintAllDisplayed);
  gRunPrintDialog = saved;
  ASSERT_EQ(gPrintAllSeen.calls, 1);
  EXPECT_EQ(gPrintAllSeen.mode, ModeFrameSelection);
  EXPECT_EQ(gPrintAllSeen.mouseMode, ModeFrameSelection);
  EXPECT_EQ(gPrintAllSeen.selected, (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(gPrintAllSeen.modeItemPicture);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(gMouseMode, ModeIdle);
  EXPECT_EQ(SelectedCount(study_), 0);
  EXPECT_EQ(gActivePortal, -1);
  EXPECT_FALSE(GetMenuState((HMENU)gMenuBar, CmdInfo, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState((HMENU)gMenuBar, CmdHelp, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(ModeItemIsPicture());
  EXPECT_EQ(IsQmvLocked(), 0);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  gOpenStudies[0] = nullptr;
}

}  // namespace

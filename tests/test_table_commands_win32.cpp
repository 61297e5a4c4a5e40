// The commands of the command table on a real main window: the program's class
// procedure and menus, a study mapped onto the 6-up portals, and WM_COMMAND sent to
// the window. Every command runs without a crash or a real box; those whose part is
// not in this version say so and leave the study as it was; the wired ones do what
// their row says.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "link/net_server.h"
#include "link/transfer_state.h"
#include "measure/arrow_edit.h"
#include "measure/cursors.h"
#include "measure/snr_dialogs.h"
#include "shell/command_gate.h"
#include "shell/command_ids.h"
#include "shell/commands_win32.h"
#include "shell/display_state.h"
#include "shell/main_window.h"
#include "shell/main_window_win32.h"
#include "shell/menu_state_win32.h"
#include "shell/mouse_input_win32.h"
#include "shell/operating_mode.h"
#include "shell/program_lock_win32.h"
#include "shell/resource_ids.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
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
    {CmdOpenStackedStudies, NotBuilt}, {CmdPrintFormat, NotBuilt}, {CmdPrintAllDisplayed, NotBuilt},
    {CmdPrint, NotBuilt}, {CmdPrintDicomCamera, NotBuilt},
    // Display
    {CmdClearRefresh, Changes}, {CmdClearRefreshStack, StackOnly}, {CmdBlankScreen, Quiet},
    {CmdRotateClockwise, NotBuilt}, {CmdRotateCounterClockwise, NotBuilt}, {CmdFlipTopBottom, NotBuilt},
    {CmdFlipSideToSide, NotBuilt}, {CmdMovieInterpolate, NotBuilt}, {CmdMoviePixelReplicate, NotBuilt},
    {CmdPlayStudyMovie, NotBuilt}, {CmdMovieFirstTwoInterpolate, NotBuilt}, {CmdMovieFirstTwoReplicate, NotBuilt},
    {CmdBySlice, Quiet}, {CmdByEcho, Quiet},
    // ROI
    {CmdAutoCirclePhantomImage, Changes}, {CmdAutoCirclePhantomStudy, Changes}, {CmdCopyRois, Quiet},
    {CmdCopyRoisWindowBlack, Changes}, {CmdRecallRectangle1, Changes}, {CmdRecallRectangle2, Changes},
    {CmdRecallEllipse1, Changes}, {CmdRecallEllipse2, Changes},
    // Arrows and grid
    {CmdAddArrow, Quiet}, {CmdDeleteArrow, Quiet}, {CmdDeleteAllArrows, Quiet}, {CmdEditArrowLabel, Quiet},
    {CmdCopyArrows, Quiet}, {CmdGridCreate, Changes}, {CmdGridDelete, Changes}, {CmdGridCreateAll, Changes},
    {CmdGridDeleteAll, Changes}, {CmdGridShowAll, Quiet}, {CmdGridHideAll, Quiet}, {CmdGraphicsSetup, NotBuilt},
    // Operations
    {CmdFilm, NotBuilt}, {CmdFilmSetup, NotBuilt}, {CmdImageEnhancement, NotBuilt}, {CmdBrightBalance, NotBuilt},
    {CmdLowPassFilter, Changes}, {CmdMip, NotBuilt}, {CmdConvertTrackerFile, Quiet},
    // Measurements
    {CmdDistance, Changes}, {CmdRectangleCursor, Changes}, {CmdCopyCursors, Changes}, {CmdDeleteCursors, Changes},
    {CmdTwoLineAngle, Changes}, {CmdIntensityProfile, NotBuilt}, {CmdSnrAcrPhantoms, Quiet},
    {CmdSnrAnatomy, Quiet}, {CmdSnrCubicPhantom, Quiet}, {CmdJoinStudies, NotBuilt},
    {CmdSpineMeasurements, NotBuilt},
    // Create
    {CmdSaveToDatabase, NotBuilt}, {CmdSaveStudyLocally, NotBuilt}, {CmdSaveImageBitmap, NotBuilt},
    {CmdReformat1, NotBuilt}, {CmdReformat2, NotBuilt}, {CmdReverseSliceOrder, NotBuilt},
    {CmdCompositeStudy, NotBuilt}, {CmdSaveStackedStudies, StackOnly},
    // Popups
    {CmdRemoveFromMip, Changes}, {CmdEnhanceStudy, NotBuilt},
    // Without a menu item
    {CmdLabelingOn, Quiet}, {CmdLabelingOff, Quiet}, {CmdApplyMipFilter, NotBuilt}, {CmdClearAndRepaint, Quiet},
    {CmdDumpStudyPixels, NotBuilt}, {CmdMipFilterDialog, NotBuilt}, {CmdUnsharpDialog, NotBuilt},
    {CmdCopyFilterToStudy, NotBuilt}, {CmdRemoveFilter, NotBuilt}, {CmdFilterPanel, NotBuilt},
    {CmdQuickMip, NotBuilt}, {CmdNormalizeImages, NotBuilt}, {CmdRerenderImage, Quiet},
    {CmdVesselTrace, NotBuilt}, {4243, NotBuilt}, {4244, NotBuilt}, {4245, NotBuilt}, {4246, NotBuilt},
    {4247, NotBuilt}, {4248, NotBuilt}, {4249, NotBuilt}, {4250, NotBuilt}, {4251, NotBuilt}, {4252, NotBuilt},
    {4263, NotBuilt}, {4264, NotBuilt}, {4265, NotBuilt}, {4266, NotBuilt}, {4267, NotBuilt}, {4268, NotBuilt},
    {4269, NotBuilt}, {4270, NotBuilt}, {4271, NotBuilt}, {4272, NotBuilt}, {CmdScoutThumbOn, Quiet},
    {CmdStackModeCheck, StackOnly}, {CmdPatientName, Quiet}, {CmdStartupAnimation, Quiet},
    {CmdStackExamCompare, Quiet}, {CmdProjections, NotBuilt},
};

// The Annotate Arrow dialog of a new arrow, cancelled: the arrow goes again.
int CancelArrowDialog(ImageRecord*, int32_t, char*, int32_t) { return 0; }

// The SNR dialogs closed at once.
int CloseSnrDialog(int) { return 1; }

TEST_F(TableCommandTest, EveryCommandRunsAndThoseNotBuiltSaySo) {
  gAnnotateArrowResponder = CancelArrowDialog;
  gSnrDialogResponder = CloseSnrDialog;
  for (const Case& c : kCases) {
    MessageBoxRecorder boxes;
    // Each command starts from an active portal of the active study.
    gActiveStudy = SetCurrentStudy(study_->slotIndex);
    MapImagesToPortals(study_);
    SelectPortal(1);
    OperatingMode = ModeIdle;
    std::vector<int64_t> before = Snapshot(study_);

    Command(c.command);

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

TEST_F(TableCommandTest, NotAvailableBoxIsCaptionedQmv) {
  MessageBoxRecorder boxes;
  SelectPortal(0);
  Command(CmdRotateClockwise);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Rotating images is not available in this version.");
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

}  // namespace

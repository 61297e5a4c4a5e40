// The dispatcher's rules: the busy and mode gates as a table, frame selection's
// list, the study-menu and exam-menu numbers, the image commands' precondition and
// the commands that need the program ini's permission.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "state/operating_mode.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Tests which commands are let through, and with what preparation, in layers. The gate tests pass
// busy flag, mode and command as plain arguments, first as a table of chosen cases and then over
// whole number ranges. The menu tests follow a command number or item text to the study, path or
// compare name it stands for. The image and permission tests depend on global state, so their
// fixtures set up the study and portal tables or the ini path before a check reads them, and undo
// that in TearDown.
struct GateCase {
  int busy;
  int32_t mode;
  int32_t command;
  CommandGateVerdict verdict;
};

// Used only in failure messages. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a new verdict; a value outside the enum comes out as "?".
const char* VerdictName(CommandGateVerdict v) {
  switch (v) {
    case GateDrop: return "drop";
    case GatePass: return "pass";
    case GateLeavePaging: return "leave paging";
    case GateLeaveInfoPage: return "leave info page";
    case GateToScouting: return "scouting";
    case GateToProfile: return "profile";
    case GateToFilterPanel: return "filter panel";
  }
  return "?";
}

// A row reads busy, mode, command, verdict. A command that passes the busy list is still judged by
// its mode: with busy 1, CmdSelectAll passes when idle but gives GateToScouting on the scouting
// screen. The bare modes 0, 76 and -1 check that a value without a name here gets the strict
// treatment of Window Image, not a free pass.
const GateCase kGateCases[] = {
    // While a study arrives only six commands pass.
    {1, ModeIdle, CmdOpenStudy, GateDrop},
    {1, ModeIdle, CmdSelectAll, GatePass},
    {1, ModeIdle, CmdSelectNone, GatePass},
    {1, ModeIdle, CmdActivateScouting, GatePass},
    {1, ModeIdle, CmdExitMode, GatePass},
    {1, ModeIdle, CmdShowReceivedStudy, GatePass},
    {1, ModeIdle, CmdOpenKpl, GatePass},
    {1, ModeIdle, CmdExit, GateDrop},
    {1, ModeIdle, CmdCloseActiveStudy, GateDrop},
    {1, ModeIdle, CmdSelectAllStudies, GateDrop},
    {1, ModeIdle, CmdWindowImage, GateDrop},
    {1, ModeWindowStudy, CmdPrint, GateDrop},
    // The busy gate comes first: the scan information page stays for a dropped command.
    {1, ModeScanInfo, CmdOpenStudy, GateDrop},
    {1, ModeScanInfo, CmdSelectAll, GateLeaveInfoPage},
    {1, ModeScouting, CmdOpenStudy, GateDrop},
    {1, ModeScouting, CmdSelectAll, GateToScouting},
    // Idle, Window Study and a running worker let everything through.
    {0, ModeIdle, CmdOpenStudy, GatePass},
    {0, ModeIdle, CmdExit, GatePass},
    {0, ModeIdle, CmdExamMenuFirst, GatePass},
    {0, ModeWindowStudy, CmdOpenStudy, GatePass},
    {0, ModeWindowStudy, CmdWindowImage, GatePass},
    {0, ModeWorkerRunning, CmdPrint, GatePass},
    {0, ModeWorkerRunning, CmdExit, GatePass},
    // Mouse paging: Ctrl+P leaves it first; everything passes.
    {0, ModeMousePaging, CmdMousePaging, GateLeavePaging},
    {0, ModeMousePaging, CmdNextPage, GatePass},
    {0, ModeMousePaging, CmdOpenStudy, GatePass},
    // The scouting screen takes every command but 4167, Exit included.
    {0, ModeScouting, CmdExitMode, GatePass},
    {0, ModeScouting, CmdExit, GateToScouting},
    {0, ModeScouting, CmdSelectAll, GateToScouting},
    {0, ModeScouting, 100, GateToScouting},
    // Frame selection.
    {0, ModeFrameSelection, CmdPrint, GatePass},
    {0, ModeFrameSelection, CmdWindowImage, GateDrop},
    {0, ModeFrameSelection, CmdCloseActiveStudy, GatePass},
    {0, ModeFrameSelection, CmdExitMode, GateDrop},
    {0, ModeFrameSelection, CmdExit, GateDrop},
    {0, ModeFrameSelection, CmdStudyMenu, GatePass},
    {0, ModeFrameSelection, CmdRotateClockwise, GatePass},
    {0, ModeFrameSelection, CmdNextStudyItem, GatePass},
    {0, ModeFrameSelection, CmdStartupAnimation, GateDrop},
    {0, ModeFrameSelection, CmdShowReceivedStudy, GateDrop},
    {0, ModeFrameSelection, CmdOpenKpl, GatePass},
    {0, ModeFrameSelection, CmdExamMenuFirst, GateDrop},
    // The scan information page: any command leaves it and is dropped.
    {0, ModeScanInfo, CmdOpenStudy, GateLeaveInfoPage},
    {0, ModeScanInfo, CmdExitMode, GateLeaveInfoPage},
    {0, ModeScanInfo, CmdInfo, GateLeaveInfoPage},
    {0, ModeProfile, CmdExit, GateToProfile},
    {0, ModeProfile, CmdProfileNext, GateToProfile},
    {0, ModeFilterPanel, CmdOpenStudy, GateToFilterPanel},
    // Window Image and every other mode: only 4098 and 4167.
    {0, ModeWindowImage, CmdCloseActiveStudy, GatePass},
    {0, ModeWindowImage, CmdExitMode, GatePass},
    {0, ModeWindowImage, CmdSelectAll, GateDrop},
    {0, ModeWindowImage, CmdExit, GateDrop},
    {0, ModeZoomImage, CmdZoomImage, GateDrop},
    {0, ModeZoomStudy, CmdOpenStudy, GateDrop},
    {0, ModeUnused43, CmdExitMode, GatePass},
    {0, ModeUnused48, CmdOpenStudy, GateDrop},
    {0, ModeCursorPointDrag, CmdPrint, GateDrop},
    {0, ModePlaceRectRoi, CmdCloseActiveStudy, GatePass},
    {0, ModeCenteringDrag, CmdOpenStudy, GateDrop},
    {0, 0, CmdOpenStudy, GateDrop},
    {0, 0, CmdExitMode, GatePass},
    {0, 76, CmdCloseActiveStudy, GatePass},
    {0, -1, CmdOpenStudy, GateDrop},
};

TEST(CommandGate, Table) {
  // EXPECT rather than ASSERT, so one run reports every row that disagrees.
  for (const GateCase& c : kGateCases) {
    CommandGateVerdict v = CheckCommandGate(c.busy, c.mode, c.command);
    EXPECT_EQ(v, c.verdict) << "busy " << c.busy << ", mode " << c.mode << ", command " << c.command << ": got "
                            << VerdictName(v) << ", want " << VerdictName(c.verdict);
  }
}

// The list of frame selection, read number by number over the whole command range.
TEST(CommandGate, FrameSelectionListIsExact) {
  // Plain numbers instead of the Cmd constants, so the list does not move along when a constant is
  // renumbered. A command added to frame selection has to be added here too.
  const int32_t listed[] = {4008, 4009, 4059, 4098, 4099, 4100, 4101, 4104, 4105, 4106, 4107, 4108,
                            4122, 4123, 4127, 4128, 4166, 4169, 4176, 4186, 4187, 4201, 4278, 4292,
                            4308, 4309, 4312, 4320, 4323, 4335, 4337, 4338, 4339, 4340, 4341, 4342,
                            4351, 4352, 4355, 4356, 4359};
  std::set<int32_t> pass(std::begin(listed), std::end(listed));
  // The range runs past 9472, the first exam menu number, so the exam commands below 10000 are
  // also proved to be dropped.
  for (int32_t command = 0; command < 10000; command++) {
    bool want = pass.count(command) != 0;
    EXPECT_EQ(PassesFrameSelection(command), want) << command;
    // The list function and the gate must agree on each number. Busy is 0 here because the busy
    // gate would otherwise drop most of the listed commands before the mode is looked at.
    EXPECT_EQ(CheckCommandGate(0, ModeFrameSelection, command), want ? GatePass : GateDrop) << command;
  }
}

// Only the console's own 4167, and only in frame selection, ends it; the same
// number from anyone else is still dropped there.
TEST(CommandGate, TheConsolesLeaveModeEndsFrameSelection) {
  // 50 modes, 400 commands and both origins make 40000 combinations, and at most one may be true.
  // The separate function is needed because 4167 is not on the frame selection list, so the gate
  // alone answers GateDrop for it.
  for (int32_t mode = 30; mode < 80; mode++)
    for (int32_t command = 4000; command < 4400; command++)
      for (int fromServer = 0; fromServer < 2; fromServer++) {
        bool want = fromServer && mode == ModeFrameSelection && command == 4167;
        EXPECT_EQ(ConsoleEndsFrameSelection(mode, command, fromServer), want) << mode << " " << command;
      }
}

// This list is independent of the frame selection list: 4008, 4009 and 4323 are on both, while
// 4120, 4167 and 4322 pass only here.
TEST(CommandGate, BusyListIsExact) {
  const std::set<int32_t> pass = {4008, 4009, 4120, 4167, 4322, 4323};
  for (int32_t command = 0; command < 10000; command++)
    EXPECT_EQ(PassesBusyGate(command), pass.count(command) != 0) << command;
}

// ---- Study menu ----

class StudyMenuTest : public ::testing::Test {
 protected:
  // The test stores pointers in gOpenStudies without opening anything. The reset at both ends
  // keeps them from reaching other tests, and the cases for items 4 and 20 rely on those entries
  // being null.
  void SetUp() override { InitStudyTable(); }
  void TearDown() override { InitStudyTable(); }
};

// Builds the wParam of a WM_COMMAND: the command number in the low word, the item number in the
// high word. MenuWord(3, 4320) is 0x000310E0. For an accelerator Windows puts 1 in the high word,
// which looks just like item 1.
uint32_t MenuWord(uint32_t high, uint32_t low) { return (high << 16) | low; }

// The expected results fit a bit test on the low word, not an equality: all bits of 4320 (0x10E0)
// must be set. 4343 is 0x10F7 and has them, 4279 is 0x10B7 and lacks 0x40, 4096 is 0x1000 and
// lacks three. The high word then counts from 1, so item 3 is gOpenStudies[2].
TEST_F(StudyMenuTest, ItemNumbersPickOpenStudies) {
  // Only addresses are compared, so the records need no content.
  for (int i = 0; i < 3; i++) gOpenStudies[i] = &gStudyTable[i];
  struct Case {
    uint32_t wParam;
    int32_t index;
    StudyRecord* study;
  } cases[] = {
      {MenuWord(0, 4320), 0, nullptr},             // the item of the bar itself
      {MenuWord(1, 4320), 1, &gStudyTable[0]},
      {MenuWord(3, 4320), 3, &gStudyTable[2]},
      {MenuWord(4, 4320), 4, nullptr},             // that study was closed
      {MenuWord(20, 4320), 20, nullptr},
      {MenuWord(21, 4320), 0, nullptr},            // beyond the 20 open studies
      {MenuWord(0xFFFF, 4320), 0, nullptr},
      {MenuWord(1, 4343), 1, &gStudyTable[0]},     // Ctrl+Alt+Shift+A: an accelerator
      {MenuWord(0, 4343), 0, nullptr},
      {MenuWord(1, 4096), 0, nullptr},             // F8: the bits are not all there
      {MenuWord(1, 4279), 0, nullptr},             // Ctrl+C: 0x10B7
      {MenuWord(2, 4321), 2, &gStudyTable[1]},
      {MenuWord(2, 0x90E0), 2, &gStudyTable[1]},   // the high bit of the low word is not masked here
  };
  for (const Case& c : cases) {
    // The index and the study are checked apart because they can differ in kind: item 4 is a valid
    // number whose entry is empty, so the index stays 4 while the study is null. An item beyond 20
    // loses its index as well.
    EXPECT_EQ(StudyMenuIndex(c.wParam), c.index) << std::hex << c.wParam;
    EXPECT_EQ(StudyMenuStudy(c.wParam), c.study) << std::hex << c.wParam;
  }
}

// ---- Exam menu ----

TEST(ExamMenu, Numbers) {
  // Both sides of the lower edge, then a high number that still belongs to the range.
  EXPECT_FALSE(IsExamMenuCommand(9471));
  EXPECT_TRUE(IsExamMenuCommand(9472));
  EXPECT_TRUE(IsExamMenuCommand(0x7FFF));
  EXPECT_FALSE(IsExamMenuCommand(CmdStartupAnimation));
}

// The path is the four parts joined as they are, with no separator added, so both directories must
// already end in a backslash.
TEST(ExamMenu, ExamFilePath) {
  char out[600];
  EXPECT_TRUE(BuildExamMenuPath("C:\\Quarvel\\", "exam\\", "Brain T1", out, sizeof(out)));
  EXPECT_STREQ(out, "C:\\Quarvel\\exam\\Brain T1.exam");
  // A directory given as the text "0" is refused in either position. The buffer still holds the
  // path from the call above, so the empty result proves that a refusal clears it.
  EXPECT_FALSE(BuildExamMenuPath("0", "exam\\", "Brain T1", out, sizeof(out)));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(BuildExamMenuPath("C:\\Quarvel\\", "0", "Brain T1", out, sizeof(out)));
  // The item text counts with at most 200 characters.
  std::string longItem(300, 'x');
  // 4 characters of directories, 200 of the item and 5 of the extension make 209, well inside the
  // 600 of the buffer, so the cut comes from the item limit and not from the space.
  ASSERT_TRUE(BuildExamMenuPath("H\\", "E\\", longItem.c_str(), out, sizeof(out)));
  EXPECT_EQ(std::string(out), "H\\E\\" + std::string(200, 'x') + ".exam");
  // Too long for the buffer: refused, not cut into another name.
  char small[16];
  // The whole path has 11 + 5 + 8 + 5 = 29 characters and needs 30 bytes with its terminator,
  // against 16 here.
  EXPECT_FALSE(BuildExamMenuPath("C:\\Quarvel\\", "exam\\", "Brain T1", small, sizeof(small)));
  EXPECT_STREQ(small, "");
}

// The part of the study's exam name after the last backslash is compared with the item, and a
// match gives null. An added ".exam" or an empty last part is no match. EXPECT_EQ on char pointers
// compares addresses, so otherwise the result must be the item pointer itself, not a copy.
TEST(ExamMenu, CompareNameIsDroppedForTheStudysOwnExam) {
  const char* item = "Brain T1";
  EXPECT_EQ(ExamMenuCompareName("C:\\exams\\Brain T1", 65, item), nullptr);
  EXPECT_EQ(ExamMenuCompareName("Brain T1", 65, item), nullptr);
  EXPECT_EQ(ExamMenuCompareName("C:\\exams\\Brain T1.exam", 65, item), item);
  EXPECT_EQ(ExamMenuCompareName("C:\\exams\\brain t1", 65, item), item); // exact, case counts
  EXPECT_EQ(ExamMenuCompareName("", 65, item), item);
  EXPECT_EQ(ExamMenuCompareName("C:\\exams\\", 65, item), item);
  // A full field without its terminator is read within the field only.
  char field[8];
  // Exactly 8 bytes are copied, which leaves out the terminator of the literal. The 6 characters
  // after the backslash must match without a read past the field.
  memcpy(field, "a\\Brain ", 8);
  EXPECT_EQ(ExamMenuCompareName(field, sizeof(field), "Brain "), nullptr);
}

// ---- The image commands' precondition ----

int16_t Flat(int32_t, int32_t, int32_t) { return 100; }

// Gives each test a study of three images and one of a single image, with no active portal (-1),
// zeroed portals and screen format 3, the 6-up. The single image matters because it can be chosen
// without a click.
class SelectedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    memset(gPortalTable, 0, sizeof(gPortalTable));
    gActivePortal = -1;
    gScreenFormat = 3;
    study = MakeMemoryStudy(8, 8, 3, 1, Flat);
    single = MakeMemoryStudy(8, 8, 1, 1, Flat);
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use both
    // pointers unchecked.
    ASSERT_TRUE(study && single);
    memset(&blank, 0, sizeof(blank));
  }
  void TearDown() override {
    // Closing the studies leaves the image pointers in the portals and gActiveStudy pointing at
    // closed records, so these are cleared as well.
    CloseAllStudies();
    memset(gPortalTable, 0, sizeof(gPortalTable));
    gActivePortal = -1;
    gActiveStudy = nullptr;
  }
  StudyRecord* study = nullptr;
  StudyRecord* single = nullptr;
  // Stands for the image of an empty portal. Its address is handed to CheckSelectedImage as the
  // blank record to compare with.
  ImageRecord blank;
};

// The rows fix the order of the checks. A missing study wins over everything, even when nothing is
// needed. A blank image is reported as not selected before its null chunk could make it a
// temporary series. With no portal active, the first one is used if the format is 1-up or the
// study has one image.
TEST_F(SelectedImageTest, Cases) {
  ImageRecord* shown = &study->images[1];
  ImageRecord temporary = study->images[2];
  // The record is a copy, so clearing its chunk pointer leaves the study's own image intact.
  temporary.imageChunk = nullptr;
  struct Case {
    const char* name;
    StudyRecord* study;
    int32_t portal;
    const ImageRecord* image;
    int32_t format;
    // The caller's two needs: a chunk behind the image, and a selected image. The study commands
    // ask for the first without the second.
    int chunk, selected;
    SelectedImageCheck want;
  } cases[] = {
      {"no study", nullptr, 7, shown, 3, 0, 1, ImageCheckNoStudy},
      {"no study, nothing needed", nullptr, -1, nullptr, 3, 0, 0, ImageCheckNoStudy},
      {"image shown", study, 7, shown, 3, 0, 1, ImageCheckProceed},
      {"image shown, chunk needed", study, 7, shown, 3, 1, 1, ImageCheckProceed},
      {"temporary series, chunk needed", study, 7, &temporary, 3, 1, 1, ImageCheckTemporary},
      {"temporary series, chunk not needed", study, 7, &temporary, 3, 0, 1, ImageCheckProceed},
      {"temporary series, study command", study, 7, &temporary, 3, 1, 0, ImageCheckTemporary},
      {"blank portal", study, 7, &blank, 3, 0, 1, ImageCheckNotSelected},
      {"blank portal, chunk needed", study, 7, &blank, 3, 1, 1, ImageCheckNotSelected},
      {"portal never mapped", study, 7, nullptr, 3, 0, 1, ImageCheckNotSelected},
      {"none selected, 6 up", study, -1, nullptr, 3, 0, 1, ImageCheckNotSelected},
      {"none selected, 1 up", study, -1, nullptr, 0, 0, 1, ImageCheckProceedFirstPortal},
      {"none selected, one image", single, -1, nullptr, 3, 1, 1, ImageCheckProceedFirstPortal},
      {"study with a scan chunk", study, -1, nullptr, 3, 1, 0, ImageCheckProceed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSelectedImage(c.study, c.portal, c.image, &blank, c.format, c.chunk, c.selected), c.want)
        << c.name;
  }
  // A study without a scan chunk is a temporary series for the study commands.
  ScanChunk* scan = study->scanChunk;
  study->scanChunk = nullptr;
  EXPECT_EQ(CheckSelectedImage(study, -1, nullptr, &blank, 3, 1, 0), ImageCheckTemporary);
  // Put back so that the study is whole again when TearDown closes it. The check above is an
  // EXPECT, so this line is reached even if it fails.
  study->scanChunk = scan;
}

// RequireSelectedImage takes the study, portal and format from the globals, so each step changes
// only those. The first call has no study, the second has a study but a portal without an image,
// and each must add its own box.
TEST_F(SelectedImageTest, RefusalsShowTheirBox) {
  MessageBoxRecorder boxes;
  gActiveStudy = nullptr;
  EXPECT_EQ(RequireSelectedImage(0, 1), 0);
  gActiveStudy = study;
  gActivePortal = gFormatTable[3].firstPortal;
  gPortalTable[gActivePortal].image = nullptr;
  EXPECT_EQ(RequireSelectedImage(0, 1), 0);
  std::vector<RecordedBox> shown = boxes.Boxes();
  // Fatal, because the lines below index both boxes.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Unable to complete  ");
  EXPECT_EQ(shown[0].text, "Please display a study and select (right click) an image");
  EXPECT_EQ(shown[1].text, "Please select (right click) an image");
  EXPECT_NE(shown[0].type & QMB_SYSTEMMODAL, 0u);
  EXPECT_NE(shown[0].type & QMB_ICONWARNING, 0u);

  gPortalTable[gActivePortal].image = &study->images[0];
  EXPECT_EQ(RequireSelectedImage(1, 1), 1);
  // Still 2: the successful call must not show a box.
  EXPECT_EQ(boxes.BoxCount(), 2u);
}

// Covers both ways to do without a selection: the 1-up format with a study of three images, then
// format 4 with the single-image study. The call also has to set gActivePortal, since the command
// that follows works on that portal.
TEST_F(SelectedImageTest, OneUpMakesTheFirstPortalActive) {
  MessageBoxRecorder boxes;
  gActiveStudy = study;
  gActivePortal = -1;
  gScreenFormat = 0;
  EXPECT_EQ(RequireSelectedImage(0, 1), 1);
  EXPECT_EQ(gActivePortal, (int32_t)gFormatTable[0].firstPortal);
  // Cleared again, or the second call would find the portal chosen by the first.
  gActivePortal = -1;
  gScreenFormat = 4;
  gActiveStudy = single;
  EXPECT_EQ(RequireSelectedImage(0, 1), 1);
  EXPECT_EQ(gActivePortal, (int32_t)gFormatTable[4].firstPortal);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

// ---- Commands that need the program ini's permission ----

class PermissionTest : public ::testing::Test {
 protected:
  // The ini path is a global shared with other tests, and UseIni points it into a temporary
  // directory, so the old path is kept here for TearDown.
  void SetUp() override { snprintf(saved, sizeof(saved), "%s", gProgramIniPath); }
  void TearDown() override { snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", saved); }
  // Each call writes the same file name again, so the new text replaces the old and the path stays
  // the same.
  void UseIni(const std::string& text) {
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", dir.WriteText("Zrt.ini", text).c_str());
  }
  char saved[260];
  TempDir dir;
};

// The numbers just outside the DICOM store range have no key, which pins both ends of it. A
// command without a key is permitted whatever the ini says.
TEST_F(PermissionTest, ShutdownAndDicomStoreNeedTheirKeys) {
  EXPECT_STREQ(CommandPermissionKey(CmdShutdownSystem), "AllowRemoteShutdown");
  EXPECT_STREQ(CommandPermissionKey(CmdDicomStoreFirst), "AllowRemoteDicomStore");
  EXPECT_STREQ(CommandPermissionKey(CmdDicomStoreLast), "AllowRemoteDicomStore");
  EXPECT_EQ(CommandPermissionKey(CmdDicomStoreLast + 1), nullptr);
  EXPECT_EQ(CommandPermissionKey(CmdDicomStoreFirst - 1), nullptr);
  EXPECT_EQ(CommandPermissionKey(CmdExit), nullptr);

  // An ini without the keys refuses: permission has to be given explicitly.
  UseIni("[MenuSettings]\r\nSMDir=1\r\n");
  EXPECT_FALSE(IsCommandPermitted(CmdShutdownSystem));
  EXPECT_FALSE(IsCommandPermitted(CmdDicomStoreFirst + 3));
  EXPECT_TRUE(IsCommandPermitted(CmdExit));
  EXPECT_TRUE(IsCommandPermitted(CmdOpenStudy));

  // One key on and the other off shows that neither permission carries over to the other.
  UseIni("[MenuSettings]\r\nAllowRemoteShutdown=1\r\nAllowRemoteDicomStore=0\r\n");
  EXPECT_TRUE(IsCommandPermitted(CmdShutdownSystem));
  EXPECT_FALSE(IsCommandPermitted(CmdDicomStoreFirst));

  UseIni("[MenuSettings]\r\nAllowRemoteShutdown=yes\r\nAllowRemoteDicomStore=1\r\n");
  EXPECT_FALSE(IsCommandPermitted(CmdShutdownSystem)); // not a number
  EXPECT_TRUE(IsCommandPermitted(CmdDicomStoreLast));

  gProgramIniPath[0] = 0; // no program ini: refused
  EXPECT_FALSE(IsCommandPermitted(CmdShutdownSystem));
  EXPECT_TRUE(IsCommandPermitted(CmdHelp));
}

}  // namespace

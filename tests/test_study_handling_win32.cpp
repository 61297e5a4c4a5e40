// Study handling on the real main window: a sample study flipped and rotated by its
// commands, saved as a new pair through the save command and reopened identically;
// the shown studies saved as a stack and reopened; a frame selection made into a
// study; the database save against the host stand-in taking the new scan number.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "net/net_io.h"
#include "link/net_server.h"
#include "link/received_study.h"
#include "net/transfer_state.h"
#include "state/command_ids.h"
#include "shell/commands_win32.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"
#include "shell/output_commands_win32.h"
#include "state/program_lock_win32.h"
#include "state/resource_ids.h"
#include "store/file_dialog.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "shell/study_open_win32.h"
#include "store/study_save.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/main_window_fixture_win32.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Pixels in one image. Each is a 16-bit word, so byte counts below use kWords * 2.
const int kWords = 256 * 256;
// The dialog hook is a plain function and can't capture anything, so the path passes through this
// global. Set it before each command that asks for a file name.
std::string gAnswer;

// Takes the place of the file dialog: ignores the request, copies gAnswer into the caller's
// buffer, cut to its size, and reports that the user confirmed.
bool AnswerDialog(const FileNameRequest&, char* path, size_t size) {
  snprintf(path, size, "%s", gAnswer.c_str());
  return true;
}

// Sends the temporary files and the file dialog's answers to the test's own folder, so that the
// real commands can run without a user.
class StudyHandlingTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir_.File("qmvtemp").c_str());
    snprintf(gTempLocalSiPath, sizeof(gTempLocalSiPath), "%s", dir_.File("TempLocalStudy.si").c_str());
    gFileNameDialog = AnswerDialog;
  }
  void TearDown() override {
    // Removed before the window is torn down, so that no later test gets an answer meant for this
    // one.
    gFileNameDialog = nullptr;
    SetTempStudyFolder(savedTemp_);
    MainWindowTest::TearDown();
  }

  // A sample study (scout, slices x 1 echo, release V7.1) opened as the user would.
  StudyRecord* OpenSample(const std::string& name, int slices) {
    // The last argument adds a scout, which takes image 0. The slices therefore start at image 1,
    // and the pixel file holds slices + 1 images.
    SiStudy s;
    MakeSiStudy(&s, slices, 1, true);
    // The field is cleared first because the copy below brings only four characters and no
    // terminating zero.
    memset(s.scan.softwareRelease, 0, sizeof(s.scan.softwareRelease));
    memcpy(s.scan.softwareRelease, "V7.1", 4);
    std::string base = dir_.File(name);
    if (!WriteStudyPair(base, s, PatternPixels((size_t)(slices + 1) * kWords))) return nullptr;
    if (!OpenStaticStudy(base.c_str())) return nullptr;
    // ShowImage searches the portal table, so the images must be in portals before a test picks
    // one.
    MapImagesToPortals(gActiveStudy);
    return gActiveStudy;
  }
  // The portal that shows image index of the study.
  void ShowImage(const StudyRecord* study, int32_t index) {
    // Matches the address of the image record, so the image must belong to this very study; an
    // equal image of a reopened copy is not found. The portal becomes the active one, on which the
    // next command acts.
    for (int p = 0; p < kPortals; p++)
      if (gPortalTable[p].image == &study->images[index]) {
        gActivePortal = p;
        return;
      }
    // FAIL leaves only this helper. The calling test is marked failed but goes on with the portal
    // that was active before.
    FAIL() << "image " << index << " is not shown";
  }
  char savedTemp_[260];
};

TEST_F(StudyHandlingTest, FlippedStudySavedAndReopenedIdentically) {
  StudyRecord* s = OpenSample("sample", 3);
  ASSERT_NE(nullptr, s);
  MessageBoxRecorder boxes;
  ShowImage(s, 1);
  Command(CmdRotateClockwise);
  ShowImage(s, 2);
  Command(CmdFlipSideToSide);
  Command(CmdRotateCounterClockwise);
  // The first box is read only when there is one, since indexing an empty list would be invalid.
  EXPECT_EQ(0u, boxes.BoxCount()) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  EXPECT_EQ(6, (int)s->images[1].imageChunk->flipFlags);
  // A side flip followed by a counterclockwise turn gives 4, while the single clockwise turn above
  // gives 6: successive commands combine into one value per image.
  EXPECT_EQ(4, (int)s->images[2].imageChunk->flipFlags);
  EXPECT_EQ(0, IsQmvLocked());

  // The saved name joins the answer without its extension and the study's own name: copy.si and
  // sample give copy_sample.
  gAnswer = dir_.File("copy.si");
  ShowImage(s, 1);
  Command(CmdSaveStudyLocally);
  EXPECT_EQ(0u, boxes.BoxCount()) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  std::string saved = dir_.File("copy_sample");
  ASSERT_EQ(1, OpenStaticStudy(saved.c_str()));
  StudyRecord* t = gActiveStudy;
  // The copy must be a separate record, or the loop below would compare the study with itself.
  ASSERT_NE(s, t);
  ASSERT_EQ(s->imageCount, t->imageCount);
  for (int32_t i = 0; i < s->imageCount; i++) {
    EXPECT_EQ(0, memcmp(s->images[i].pixels, t->images[i].pixels, kWords * 2)) << i;
    EXPECT_EQ(s->images[i].windowLevel, t->images[i].windowLevel) << i;
  }
  // The pixels came back as they were shown and the flag still says 6, so the orientation is kept
  // in the file and not applied a second time on opening.
  EXPECT_EQ(6, (int)t->images[1].imageChunk->flipFlags);
}

TEST_F(StudyHandlingTest, StackSavedAndReopened) {
  StudyRecord* a = OpenSample("a", 2);
  StudyRecord* b = OpenSample("b", 3);
  ASSERT_TRUE(a && b);
  // Copied because opening the stack replaces the open studies, after which b may not be read any
  // more.
  std::vector<int16_t> firstOfB(b->images[1].pixels, b->images[1].pixels + kWords);
  Command(CmdTileStack);
  ASSERT_EQ(1, gStackMode);
  ShowImage(gActiveStudy, gActiveStudy->topImage);
  MessageBoxRecorder boxes;
  std::string stk = dir_.File("group.stk");
  // One answer serves both commands: the save writes this file and the open reads it back.
  gAnswer = stk;
  Command(CmdSaveStackedStudies);
  EXPECT_EQ(0u, boxes.BoxCount()) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  std::string text = dir_.ReadText("group.stk");
  // Position 0 means the file starts with exactly this text, blank lines and spacing included;
  // text found further down fails as well.
  EXPECT_EQ(0u, text.find("[StackedStudyInfo]\n\nNStudies= 2\n\n"));

  Command(CmdOpenStackedStudies);
  EXPECT_EQ(0u, boxes.BoxCount()) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  // The members are saved in a folder named after the stack file without .stk, each with its place
  // in the stack added: b comes second and becomes b_1.
  std::string folder = dir_.File("group") + "\\";
  ASSERT_TRUE(gOpenStudies[0] && gOpenStudies[1]);
  EXPECT_EQ(nullptr, gOpenStudies[2]);
  EXPECT_EQ(folder + "a_0", std::string(gOpenStudies[0]->studyPath));
  EXPECT_EQ(folder + "b_1", std::string(gOpenStudies[1]->studyPath));
  EXPECT_EQ(0, memcmp(firstOfB.data(), gOpenStudies[1]->images[1].pixels, kWords * 2));
  EXPECT_EQ(1, gStackMode);
}

TEST_F(StudyHandlingTest, FrameSelectionBecomesAStudy) {
  StudyRecord* s = OpenSample("five", 5);
  ASSERT_NE(nullptr, s);
  for (int i : {2, 3, 4}) s->images[i].flags |= ImageSelected;
  OperatingMode = ModeFrameSelection;
  MessageBoxRecorder boxes;
  ASSERT_TRUE(AdjustStudyDimensions(1));
  OperatingMode = ModeIdle;
  StudyRecord* made = gActiveStudy;
  ASSERT_NE(s, made);
  ASSERT_EQ(4, made->imageCount); // the scout and three slices
  for (int k = 1; k <= 3; k++) {
    EXPECT_EQ(k, (int)made->images[k].imageChunk->sliceNumber);
    // The selection began at image 2, so new image k is old image k + 1. The scout, though not
    // selected, is carried over as image 0.
    EXPECT_EQ(0, memcmp(s->images[k + 1].pixels, made->images[k].pixels, kWords * 2)) << k;
  }
}

TEST_F(StudyHandlingTest, DatabaseSaveTakesTheNewScanNumber) {
  StudyRecord* s = OpenSample("sent", 2);
  ASSERT_NE(nullptr, s);
  HostStandIn host;
  ASSERT_NE(0, host.Port());
  std::string ini = "[Communications]\r\nSERV_TCP_PORT=0\r\nHostAddress=127.0.0.1\r\nUnixServerPort=" +
                    std::to_string(host.Port()) + "\r\nTimeOut=3000\r\n";
  dir_.WriteText("Zrt.ini", ini);
  ASSERT_EQ(1, InitApp());
  ReadServerAddress();
  StandInScript script;
  // The transfer is a fixed 66072 bytes, the whole .si file and three images (the scout and two
  // slices) of 131072 bytes each.
  script.expectBytes = 66072 + (int)ReadFileBytes(dir_.File("sent.si")).size() + 3 * kWords * 2;
  script.reply.assign(264, 0);
  // The path is 12 characters long and starts at byte 4; the zeros already in the reply end the
  // string.
  memcpy(&script.reply[4], "/si/77/S4321", 12);
  host.Serve({script});
  MessageBoxRecorder boxes;
  ShowImage(s, 1);
  Command(CmdSaveToDatabase);
  host.Finish();
  // The new number is taken from the end of the replied path: S4321 gives 4321.
  EXPECT_EQ(4321, (int)s->scanChunk->scanNumber);
  EXPECT_EQ(StudyReceived, s->kind);
  EXPECT_EQ(1, s->flags & 1);
  char expected[260];
  ASSERT_TRUE(BuildReceivedPath("/si/77/S4321", expected, sizeof(expected)));
  // The open record itself changes: it becomes a received study under the local path that belongs
  // to the host's path.
  EXPECT_STREQ(expected, s->studyPath);
  EXPECT_EQ(0, IsQmvLocked());
  EXPECT_FALSE(TakeQuitMessage());
}

}  // namespace

namespace {

class HandlerRefusalTest : public MainWindowTest {};

// The text must match in full but the caption only at its start, because recorded captions can end
// in extra spaces, as "Film Command Functionality  " does.
bool SawText(MessageBoxRecorder& boxes, const std::string& text, const std::string& caption) {
  for (const RecordedBox& b : boxes.Boxes())
    if (b.text == text && b.caption.compare(0, caption.size(), caption) == 0) return true;
  return false;
}

TEST_F(HandlerRefusalTest, RefusalsChangeNothing) {
  study_->softwareVersion = 7.1;
  struct Case {
    const char* name;
    int command;
    // The state set up before the command: stack mode, frame selection mode and the exam
    // comparison, each 0 or 1.
    int stack, frameSelection, checkExam;
    const char* text;
    const char* caption;
  } cases[] = {
      {"print stacked", CmdPrint, 1, 0, 0, "You must be in Frame Selection mode\nwhen studies are stacked.", "Cannot Print"},
      {"dicom stacked", CmdPrintDicomCamera, 1, 0, 0, "You must be in Frame Selection mode\nwhen studies are stacked.",
       "Cannot Print to DICOM Camera"},
      {"print all, compare on", CmdPrintAllDisplayed, 0, 0, 1,
       "Uncheck 'Compare to Quarvel Protocol' in the Graphics Setup dialog box.", "Cannot print images."},
      {"join one study", CmdJoinStudies, 0, 0, 0, "Cannot proceed, exactly 2 studies must be open.", "Join Studies error"},
      {"projections", CmdProjections, 0, 0, 0, "Cannot proceed, exactly 2 images must be selected.",
       "Corvex Projection error"},
      {"flip nothing selected", CmdFlipTopBottom, 0, 1, 0, "You must select a frame in frame selection mode.",
       "Flip Image Error."},
      {"exam compare", CmdStackExamCompare, 0, 0, 0, "Exam not selected.", "Command Ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxRecorder boxes;
    // Study and portal are chosen anew for each case, so that one command can't change what the
    // next one acts on.
    gActiveStudy = SetCurrentStudy(study_->slotIndex);
    SelectPortal(1);
    gStackMode = c.stack;
    gCheckQuarvelExam = c.checkExam;
    int32_t mode = c.frameSelection ? ModeFrameSelection : ModeIdle;
    OperatingMode = mode;
    int16_t flags = study_->images[1].imageChunk->flipFlags;
    Command(c.command);
    EXPECT_TRUE(SawText(boxes, c.text, c.caption)) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "no box");
    // A "not available" box fails the case even if the expected refusal was shown too.
    for (const RecordedBox& b : boxes.Boxes()) EXPECT_EQ(std::string::npos, b.text.find("not available"));
    EXPECT_EQ(mode, OperatingMode);
    EXPECT_EQ(flags, study_->images[1].imageChunk->flipFlags);
    // The cases share one window. Stack mode left on, for example, could make a later command
    // refuse for the wrong reason.
    gStackMode = 0;
    gCheckQuarvelExam = 0;
    OperatingMode = ModeIdle;
  }
}

TEST_F(HandlerRefusalTest, ReformatListsEveryReasonInOneBox) {
  // Two reasons hold at once: a release before 7.0 and an image shown flipped. Both must appear in
  // a single box, the flip first.
  study_->softwareVersion = 6.0;
  study_->images[3].displayedPlane[0] = 1.0; // shown flipped
  MessageBoxRecorder boxes;
  Command(CmdReformat1);
  ASSERT_EQ(1u, boxes.BoxCount());
  const std::string text = boxes.Boxes()[0].text;
  EXPECT_NE(std::string::npos, text.find("Cannot reformat flipped images.\n"));
  EXPECT_NE(std::string::npos, text.find("Cannot reformat old images (prior to Software Release 7.0).\n"));
  // Compares real positions, since the two checks above have shown that both texts are there.
  EXPECT_LT(text.find("flipped"), text.find("old images"));
}

TEST_F(HandlerRefusalTest, FilmInFrameSelectionAsksFirst) {
  MessageBoxRecorder boxes;
  // Given in advance because the box is answered while Command is still running.
  boxes.Answer(QID_CANCEL);
  OperatingMode = ModeFrameSelection;
  Command(CmdFilm);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Film Command Functionality  ", boxes.Boxes()[0].caption);
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("film all images in the displayed study."));
  // After Cancel the user is still in frame selection mode.
  EXPECT_EQ(ModeFrameSelection, OperatingMode);
  OperatingMode = ModeIdle;
}

}  // namespace

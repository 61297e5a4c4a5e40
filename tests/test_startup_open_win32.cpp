// The start-up open on the real main window: the single sub-folder of the program
// folder opened at start (its study files tiled in stack mode, or its stacked study
// with the start-up movie), the open dialog for several sub-folders or too many
// studies, and the boxes of a study whose pixel file is missing.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/startup_open.h"
#include "shell/startup_settings.h"
#include "store/stacked_studies.h"
#include "shell/study_open.h"
#include "tests/support/main_window_fixture_win32.h"
#include "tests/support/si_fixtures.h"

namespace {

// Calls OnOpenZRT against a temporary program folder and checks what it leaves behind. Each test
// fills that folder with sub-folders and study pairs, makes the call, then reads the open study
// list, the active study and portal, and the commands posted to the window. The open dialog and
// the movie are requested by posted commands, so a test can see the request without running it.
// The globals outlive a test, which is why SetUp resets them and TearDown puts the program folder
// back.
const int kWords = 256 * 256;

// The commands waiting in the queue for the window; they are taken out.
std::vector<int> PostedCommands(HWND window) {
  std::vector<int> commands;
  MSG msg;
  while (PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) commands.push_back(LOWORD(msg.wParam));
  return commands;
}

class StartupOpenTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Portals point at image records that go with their study, so they are emptied before the
    // studies are closed.
    ClearPortalImages();
    CloseAllStudies();
    for (StudyRecord*& s : gOpenStudies) s = nullptr;
    gActiveStudy = nullptr;
    gActivePortal = -1;
    gStackMode = 0;
    gScreenFormat = 0;
    snprintf(savedFolder_, sizeof(savedFolder_), "%s", gProgramFolder);
    program_ = dir_.File("program");
    CreateDirectoryA(program_.c_str(), nullptr);
    // The global folder ends in a backslash, while program_ is kept without one for joining names.
    snprintf(gProgramFolder, sizeof(gProgramFolder), "%s\\", program_.c_str());
  }
  void TearDown() override {
    snprintf(gProgramFolder, sizeof(gProgramFolder), "%s", savedFolder_);
    gOpenSeveral = 0;
    MainWindowTest::TearDown();
  }
  std::string Folder(const std::string& name) {
    std::string path = program_ + "\\" + name;
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
  }
  // The scout adds one image, so 2 slices need 3 images of pixels. The release field is zeroed
  // first because the four copied bytes bring no terminator. A failed ASSERT leaves this helper,
  // not the calling test.
  void WritePair(const std::string& base, int slices) {
    SiStudy s;
    MakeSiStudy(&s, slices, 1, true);
    memset(s.scan.softwareRelease, 0, sizeof(s.scan.softwareRelease));
    memcpy(s.scan.softwareRelease, "V7.1", 4);
    ASSERT_TRUE(WriteStudyPair(base, s, PatternPixels((size_t)(slices + 1) * kWords)));
  }
  int OpenCount() {
    int n = 0;
    for (StudyRecord* s : gOpenStudies) n += s ? 1 : 0;
    return n;
  }
  std::string program_;
  char savedFolder_[260];
};

TEST_F(StartupOpenTest, ThreeStudiesOpenTiledInStackMode) {
  std::string d = Folder("Studies");
  WritePair(d + "\\1.1", 2);
  WritePair(d + "\\1.2", 2);
  WritePair(d + "\\1.3", 3);
  MessageBoxRecorder boxes;
  OnOpenZRT(window_);
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_EQ(3, OpenCount());
  EXPECT_EQ(1, gStackMode);
  EXPECT_EQ(2, gScreenFormat);  // 4 up
  ASSERT_TRUE(gOpenStudies[0] != nullptr);
  EXPECT_EQ(gOpenStudies[0], gActiveStudy);
  EXPECT_EQ(gFormatTable[gScreenFormat].firstPortal, gActivePortal);
  // Slot 0 holds 1.1, so the studies were opened in name order with the first one active.
  EXPECT_EQ(d + "\\1.1", std::string(gOpenStudies[0]->studyPath));
  EXPECT_EQ(0, gOpenSeveral);
  EXPECT_TRUE(PostedCommands(window_).empty());
}

TEST_F(StartupOpenTest, OneStudyOpensWithoutAnActivePortal) {
  std::string d = Folder("One");
  WritePair(d + "\\7.1", 2);
  OnOpenZRT(window_);
  EXPECT_EQ(1, OpenCount());
  EXPECT_EQ(0, gStackMode);
  // A single study is shown in tile mode and no portal is selected, unlike the stacked case above.
  EXPECT_EQ(-1, gActivePortal);
  ASSERT_TRUE(gActiveStudy != nullptr);
  EXPECT_EQ(StudyFromFile, gActiveStudy->kind);
}

TEST_F(StartupOpenTest, SeveralFoldersOrNoneOpenNothing) {
  // The program folder is still empty here: nothing opens and no dialog is requested either.
  OnOpenZRT(window_);
  EXPECT_EQ(0, OpenCount());
  EXPECT_TRUE(PostedCommands(window_).empty());
  WritePair(Folder("A") + "\\1.1", 2);
  Folder("B");
  OnOpenZRT(window_);
  EXPECT_EQ(0, OpenCount());
  // Two sub-folders leave the choice to the user, even though B holds no study. The command is
  // posted and gOpenSeveral stays set for the dialog's later run.
  EXPECT_EQ(std::vector<int>{CmdOpenStudy}, PostedCommands(window_));
  EXPECT_EQ(1, gOpenSeveral);
}

TEST_F(StartupOpenTest, MoreThanTwentyStudiesOpenTheDialogInTheFolder) {
  std::string d = Folder("Many");
  // 21 studies are one more than the 20 that can be open, so none is loaded.
  for (int i = 1; i <= 21; i++) WritePair(d + "\\1." + std::to_string(i), 1);
  OnOpenZRT(window_);
  EXPECT_EQ(0, OpenCount());
  EXPECT_EQ(std::vector<int>{CmdOpenStudy}, PostedCommands(window_));
  // The program folder itself now names the sub-folder, with its closing backslash.
  EXPECT_EQ(program_ + "\\Many\\", std::string(gProgramFolder));
}

TEST_F(StartupOpenTest, MissingPixelFileIsToldThenStopsTheOpening) {
  std::string d = Folder("Broken");
  WritePair(d + "\\1.1", 2);
  WritePair(d + "\\1.2", 2);
  WritePair(d + "\\1.3", 2);
  DeleteFileA((d + "\\1.2").c_str());
  MessageBoxRecorder boxes;
  OnOpenZRT(window_);
  std::vector<RecordedBox> shown = boxes.Boxes();
  // The count's box, the loader's own, then the opening's.
  ASSERT_EQ(3u, shown.size());
  EXPECT_EQ("Cannot open study " + d + "\\1.2.", shown[0].text);
  EXPECT_EQ(0u, shown[0].caption.find("Error in OnOpenZRT"));
  // The box in between comes from the loader; its text is not compared here.
  EXPECT_EQ("SetStudyParams - can not open study 1.2.si.", shown[2].text);
  // The first study stays open; the failed one left no slot taken.
  EXPECT_EQ(1, OpenCount());
  // The open list and the study table are separate, so a slot taken by the failed load would not
  // show in OpenCount.
  int taken = 0;
  for (int i = 0; i < kDiskStudySlots; i++) taken += gStudyTable[i].kind != StudyFree ? 1 : 0;
  EXPECT_EQ(1, taken);
}

TEST_F(StartupOpenTest, StackedStudyOpensAndStartsTheSideBySideMovie) {
  std::string d = Folder("Stack");
  WritePair(d + "\\1.1", 2);
  WritePair(d + "\\1.2", 2);
  std::string text = BuildStackText({d + "\\1.1", d + "\\1.2"}, {1, 1});
  FILE* f = fopen((d + "\\saved.stk").c_str(), "wb");
  ASSERT_TRUE(f != nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  // PlayCine=2 with InterpCine=0 must give the command for the first two studies with pixel
  // replication.
  dir_.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n[Startup]\r\nPlayCine=2\r\nInterpCine=0\r\n");
  MessageBoxRecorder boxes;
  OnOpenZRT(window_);
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_EQ(2, OpenCount());
  EXPECT_EQ(std::vector<int>{CmdMovieFirstTwoReplicate}, PostedCommands(window_));

  // The arguments are the PlayCine and InterpCine values. A first argument of 0 starts no movie,
  // whatever the second one says.
  EXPECT_EQ(CmdMovieInterpolate, StartupCineCommand(1, 1));
  EXPECT_EQ(CmdMoviePixelReplicate, StartupCineCommand(1, 0));
  EXPECT_EQ(CmdMovieFirstTwoInterpolate, StartupCineCommand(2, 1));
  EXPECT_EQ(0, StartupCineCommand(0, 1));
}

}  // namespace

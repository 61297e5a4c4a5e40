// Automatic enhancement of studies as they arrive from a console stand-in over the
// loopback: every image but the scout filtered exactly once, for odd and even image
// counts, and the study marked with its set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_io.h"
#include "link/net_server.h"
#include "link/received_study.h"
#include "link/server_ui.h"
#include "net/transfer_state.h"
#include "planning/scouting.h"
#include "state/operating_mode.h"
#include "process/enhance_engine.h"
#include "process/enhance_state.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

// Grants the server's UiTryLock request and answers 0 to all others, so a transfer can run
// although StartNetServer is given a null first argument.
int AnswerUi(int request, uint32_t, const char*, const char*) { return request == UiTryLock ? 1 : 0; }

// Returns the first slot in table order that holds a received study, or null. The pointer leads
// into gStudyTable itself, so the test looks it up afresh for each case.
StudyRecord* Received() {
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind == StudyReceived) return &gStudyTable[i];
  return nullptr;
}

class ReceivedEnhancement : public ::testing::Test {
 protected:
  void SetUp() override {
    SockStartup();
    // These paths are process-wide globals, so they are saved here and put back in TearDown for
    // whatever test runs next.
    snprintf(savedIni_, sizeof(savedIni_), "%s", gProgramIniPath);
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    std::string ini =
        "[communications]\r\nConsoleAddresses=127.0.0.1\r\nTimeOut=1500\r\n"
        "[Enhance]\r\nParamSetNum=2\r\nParam3=QMV_1523\r\n";
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", dir_.WriteText("Zrt.ini", ini).c_str());
    SetTempStudyFolder(dir_.File("temp").c_str());
    InitStudyTable();
    SetMaxOpenStudies(1);
    gScoutSessionActive = 0;
    gServerUiStandIn = AnswerUi;
    gAutoEnhance = 1;
    ASSERT_TRUE(StartNetServer(nullptr, 0));
    // The listening socket may appear only after StartNetServer has returned, so poll for up to 5
    // s (500 times 10 ms) before reading the port from it.
    for (int i = 0; i < 500 && gServerSocket == kNoSocket; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(gServerSocket, kNoSocket);
    port_ = SockLocalPort(gServerSocket);
    // The test builds its own kernels from the set named in the ini, so expected pixels are
    // computed separately from the server's.
    DecodeParamSetName("QMV_1523", &params_);
    table_.reset(new KernelTable);
    BuildKernelTable(table_.get(), params_.AlongSigmaStart, params_.AlongSigmaEnd, params_.AcrossSigmaStart,
                     params_.AcrossSigmaEnd, 40);
  }
  void TearDown() override {
    // The server stops first, so no transfer is still using the study table when it is emptied.
    // The sweep runs before the saved temporary folder is restored.
    CloseNetServer();
    CloseAllStudies();
    SweepReceivedFiles();
    gServerUiStandIn = nullptr;
    gAutoEnhance = 0;
    SetTempStudyFolder(savedTemp_);
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni_);
  }

  TempDir dir_;
  MessageBoxRecorder boxes_;
  int port_ = 0;
  char savedIni_[260], savedTemp_[260];
  EnhanceParams params_;
  std::unique_ptr<KernelTable> table_;
};

}  // namespace

TEST_F(ReceivedEnhancement, EveryImageIsFilteredOnceAsItArrives) {
  struct {
    int slices, echoes;
    // Without their scouts these give 5, 6, 3 and 4 images, so odd and even counts both occur with
    // and without a scout.
    bool scout;
  } cases[] = {{5, 1, false}, {3, 2, false}, {3, 1, true}, {2, 2, true}};
  int n = 0;
  for (auto& c : cases) {
    TempDir fixture;
    ConsoleStudy study = MakeConsoleStudy(fixture.Path(), c.slices, c.echoes, 40, 40, c.scout);
    ASSERT_GT(study.images, 0);
    ConsoleSession session;
    session.send = StudyTransferBytes('S', "/usr/si/55/" + std::to_string(++n) + ".1", study);
    ConsoleOutcome out = ConsoleStandIn(port_).Run(session);
    EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
    // The reply can arrive while the server is still working, so wait up to 2.5 s before reading
    // the table.
    for (int i = 0; i < 500 && ServerBusy; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    StudyRecord* s = Received();
    ASSERT_NE(s, nullptr);
    // A scout's 65536 words come first in the sent data, then 1600 per 40 x 40 image: with a
    // scout, image 2 starts at word 65536 + 1600 = 67136.
    int scoutWords = c.scout ? 256 * 256 : 0;
    int32_t first = c.scout ? 1 : 0;
    ASSERT_EQ(s->imageCount, c.slices * c.echoes + first);
    if (c.scout) EXPECT_EQ(memcmp(s->images[0].pixels, study.words.data(), (size_t)scoutWords * 2), 0);
    for (int32_t i = first; i < s->imageCount; i++) {
      std::vector<int16_t> expected(study.words.begin() + scoutWords + (i - first) * 1600,
                                    study.words.begin() + scoutWords + (i - first + 1) * 1600);
      // One pass over the words as sent gives the expected result, so an image left raw or
      // filtered twice shows up in the comparison.
      ASSERT_TRUE(EnhancePixels(expected.data(), 40, 40, &params_, table_.get()));
      EXPECT_EQ(memcmp(s->images[i].pixels, expected.data(), expected.size() * 2), 0)
          << c.slices << "x" << c.echoes << " scout " << c.scout << " image " << i;
    }
    EXPECT_EQ(strncmp(s->scanChunk->filterName, "QMV_1523", 20), 0);
    EXPECT_STREQ(s->enhancementSet, "QMV_1523");
    EXPECT_EQ(gEnhanceState, 2);
    // Emptying the table keeps Received() from finding this study in the next case.
    CloseAllStudies();
    SweepReceivedFiles();
  }
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

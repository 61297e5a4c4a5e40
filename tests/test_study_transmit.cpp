// The study transmit to the database against the host stand-in: what goes on the
// wire (block, prepared ".si", acquired pixels), the move to the returned name with
// its scan number, a refused store (plain and reversed), a hostile returned path,
// a missing ".si" file, and the reversal of slices.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "process/flip_rotate.h"
#include "display/orientation_check.h"
#include "net/host_request.h"
#include "net/net_io.h"
#include "link/received_study.h"
#include "link/study_transmit.h"
#include "store/image_flips.h"
#include "store/ini.h"
#include "store/si_file.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const int kWords = 256 * 256;
const int kBlock = 66072;
int gQuits = 0, gCloses = 0;
std::string gReopened;

void CountQuit() { gQuits++; }
void CountClose() { gCloses++; }
void NoteReopen(const char* path) { gReopened = path; }

int32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (int32_t)((uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3]);
}

std::vector<uint8_t> Reply(uint8_t status, const char* path) {
  std::vector<uint8_t> r(264, 0);
  r[1] = status;
  memcpy(&r[4], path, strlen(path));
  return r;
}

class TransmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir_.File("qmvtemp").c_str());
    ASSERT_EQ(1, InitApp());
    gQuits = gCloses = 0;
    gReopened.clear();
    gTransmitQuitProgram = CountQuit;
    gTransmitCloseActiveStudy = CountClose;
    gTransmitReopenStudy = NoteReopen;
    SiStudy si;
    MakeSiStudy(&si, 3, 2, true);
    memset(si.scan.softwareRelease, 0, sizeof(si.scan.softwareRelease));
    memcpy(si.scan.softwareRelease, "V7.1", 4);
    base_ = dir_.File("abc");
    pixels_ = PatternPixels((size_t)7 * kWords);
    ASSERT_TRUE(WriteStudyPair(base_, si, pixels_));
    study_ = LoadStudyFromPath(base_);
    ASSERT_NE(nullptr, study_);
    CheckStudyOriCodes(0, study_);
    ApplyOpenedStudyOrientation(study_);
    ASSERT_EQ(1, FlipImageAndFlags(&study_->images[2], FlipRotateClockwise));
    snprintf(study_->enhancementSet, sizeof(study_->enhancementSet), "QMV_3");
  }
  void TearDown() override {
    CloseAllStudies();
    gTransmitting = 0;
    gTransmitQuitProgram = nullptr;
    gTransmitCloseActiveStudy = nullptr;
    gTransmitReopenStudy = nullptr;
    SetTempStudyFolder(savedTemp_);
    gProgramIniPath[0] = 0;
  }

  void UseHost(int port) {
    std::string ini = "[Communications]\nHostAddress=127.0.0.1\nUnixServerPort=" + std::to_string(port) +
                      "\nTimeOut=3000\n";
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", dir_.WriteText("Zrt.ini", ini).c_str());
    ReadServerAddress();
  }

  int Request() { return kBlock + (int)ReadFileBytes(base_ + ".si").size() + 7 * kWords * 2; }

  // The host stand-in takes one whole request and answers with the status and name.
  void ServeOneStore(HostStandIn* host, uint8_t status, const char* stored) {
    UseHost(host->Port());
    StandInScript script;
    script.expectBytes = Request();
    script.reply = Reply(status, stored);
    host->Serve({script});
  }

  TempDir dir_;
  std::string base_;
  std::vector<int16_t> pixels_;
  StudyRecord* study_ = nullptr;
  char savedTemp_[260];
};

TEST_F(TransmitTest, StoredStudyMovesToTheReturnedName) {
  HostStandIn host;
  ASSERT_NE(0, host.Port());
  UseHost(host.Port());
  StandInScript script;
  script.expectBytes = Request();
  script.reply = Reply(0, "/si/123/S4321");
  host.Serve({script});
  // Another study is active: the sent texts are the study's own.
  StudyRecord* other = MakeMemoryStudy(16, 16, 1, 1, nullptr);
  ASSERT_NE(nullptr, other);
  gActiveStudy = other;
  MessageBoxRecorder boxes;
  ASSERT_EQ(1, TransmitStudy(study_));
  EXPECT_EQ(0u, boxes.BoxCount());
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(1u, seen.size());
  const std::vector<uint8_t>& wire = seen[0].received;
  ASSERT_EQ((size_t)Request(), wire.size());
  EXPECT_EQ('M', wire[4]);
  char hostPath[260];
  ASSERT_TRUE(ToUnixPath(base_.c_str(), hostPath, sizeof(hostPath)));
  EXPECT_STREQ(hostPath, (const char*)&wire[8]);
  EXPECT_STREQ(hostPath, (const char*)&wire[272]);
  int32_t siBytes = Be32(wire, 532);
  EXPECT_EQ(7 * kWords * 2, Be32(wire, 268));
  // The prepared ".si" carries the display-values marker and the study's own set.
  Bytes si(wire.begin() + kBlock, wire.begin() + kBlock + siBytes);
  std::string siText(si.begin(), si.end());
  EXPECT_NE(std::string::npos, siText.find("fpval"));
  EXPECT_NE(std::string::npos, siText.find("QMV_3"));
  // The pixels are the acquired ones, big-endian: the original pixel file.
  Bytes sentPixels(wire.begin() + kBlock + siBytes, wire.end());
  EXPECT_EQ(ReadFileBytes(base_), sentPixels);

  char expected[260];
  ASSERT_TRUE(BuildReceivedPath("/si/123/S4321", expected, sizeof(expected)));
  EXPECT_STREQ(expected, study_->studyPath);
  EXPECT_EQ(StudyReceived, study_->kind);
  EXPECT_EQ(4321, (int)study_->scanChunk->scanNumber);
  ScanChunk* scan = nullptr;
  ASSERT_EQ(1, LoadSiChunks((std::string(expected) + ".si").c_str(), nullptr, &scan, nullptr, nullptr));
  EXPECT_EQ(4321, (int)scan->scanNumber);
  FreeSiChunks(nullptr, &scan, nullptr, nullptr);
  EXPECT_EQ(0, gQuits);
  // The study's own files were not temporary: they stay.
  EXPECT_FALSE(ReadFileBytes(base_).empty());
}

// Leaves the stack below the caller full of a byte no field should hold.
__attribute__((noinline)) void DirtyTheStack() {
  volatile uint8_t junk[64 * 1024];
  for (size_t i = 0; i < sizeof(junk); i++) junk[i] = 0xA5;
}

__attribute__((noinline)) int TransmitOnADirtyStack(StudyRecord* study) {
  DirtyTheStack();
  return TransmitStudy(study);
}

// The request block is zero where nothing is stated: the two path fields hold the
// path, its terminator and zeros, never what the stack held before.
TEST_F(TransmitTest, PathFieldsAreZeroPastThePath) {
  HostStandIn host;
  ServeOneStore(&host, 0, "/si/123/S4321");
  MessageBoxRecorder boxes;
  ASSERT_EQ(1, TransmitOnADirtyStack(study_));
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(1u, seen.size());
  const std::vector<uint8_t>& wire = seen[0].received;
  ASSERT_GE(wire.size(), (size_t)kBlock);
  char hostPath[260];
  ASSERT_TRUE(ToUnixPath(base_.c_str(), hostPath, sizeof(hostPath)));
  size_t length = strlen(hostPath);
  for (size_t field : {(size_t)8, (size_t)272}) {
    EXPECT_EQ(0, memcmp(&wire[field], hostPath, length)) << field;
    for (size_t i = length; i < 260; i++) ASSERT_EQ(0, wire[field + i]) << field << " + " << i;
  }
  // And everywhere else the block states nothing.
  for (size_t i = 0; i < (size_t)kBlock; i++) {
    bool stated = i == 4 || (i >= 8 && i < 268 + 4) || (i >= 272 && i < 536);
    if (!stated) ASSERT_EQ(0, wire[i]) << i;
  }
}

TEST_F(TransmitTest, RefusedStoreIsNeverTakenAsStored) {
  struct Case {
    int reversed;
    const char* reply;
    uint8_t status;
    int quits, closes;
  } cases[] = {
      // A refused store is shown and the program goes on, with the study as it was.
      {0, "/si/123/S4321", 3, 0, 0},
      {1, "/si/123/S4321", 3, 0, 1},
      {0, "/si/../../x/S1", 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    gQuits = gCloses = 0;
    HostStandIn host;
    UseHost(host.Port());
    StandInScript script;
    script.expectBytes = Request();
    script.reply = Reply(c.status, c.reply);
    host.Serve({script});
    MessageBoxRecorder boxes;
    gTransmitting = c.reversed;
    EXPECT_EQ(0, TransmitStudy(study_));
    gTransmitting = 0;
    host.Finish();
    EXPECT_EQ(c.quits, gQuits);
    EXPECT_EQ(c.closes, gCloses);
    EXPECT_EQ(base_, std::string(study_->studyPath));
    EXPECT_EQ(StudyFromFile, study_->kind);
    EXPECT_GE(boxes.BoxCount(), 1u);
  }
}

// The host may answer a second save with the name it gave the first: the study then
// already lies at that name, and its own files are the target.
TEST_F(TransmitTest, SavingTwiceToTheSameStoredNameKeepsTheStudy) {
  char expected[260];
  ASSERT_TRUE(BuildReceivedPath("/si/123/S4321", expected, sizeof(expected)));
  std::string moved = expected;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    HostStandIn host;
    ServeOneStore(&host, 0, "/si/123/S4321");
    MessageBoxRecorder boxes;
    ASSERT_EQ(1, TransmitStudy(study_));
    std::vector<StandInConnection> seen = host.Finish();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ((size_t)Request(), seen[0].received.size());
    EXPECT_EQ(0u, boxes.BoxCount());
    EXPECT_EQ(0, gQuits);
    // Still open, at the stored name, with its pixels in memory.
    ASSERT_EQ(StudyReceived, study_->kind);
    ASSERT_NE(nullptr, study_->images);
    EXPECT_EQ(moved, std::string(study_->studyPath));
    EXPECT_EQ(0, memcmp(study_->images[1].pixels, &pixels_[kWords], kWords * 2));
    // Its files are there and its ".si" names the stored scan.
    FILE* pixelFile = fopen(moved.c_str(), "rb");
    EXPECT_NE(nullptr, pixelFile);
    if (pixelFile) fclose(pixelFile);
    ScanChunk* scan = nullptr;
    ASSERT_EQ(1, LoadSiChunks((moved + ".si").c_str(), nullptr, &scan, nullptr, nullptr));
    EXPECT_EQ(4321, (int)scan->scanNumber);
    FreeSiChunks(nullptr, &scan, nullptr, nullptr);
    ASSERT_NE(nullptr, study_->siFile);
    ASSERT_NE(nullptr, study_->pixelFile);
  }
}

TEST_F(TransmitTest, MissingSiFileSendsNothing) {
  HostStandIn host;
  UseHost(host.Port());
  StandInScript script;
  script.expectBytes = 1;
  host.Serve({script});
  Bytes si = ReadFileBytes(base_ + ".si");
  // Windows deletes no file that is still open.
  if (study_->siFile) fclose(study_->siFile);
  study_->siFile = nullptr;
  ASSERT_EQ(0, std::remove((base_ + ".si").c_str()));
  MessageBoxRecorder boxes;
  EXPECT_EQ(0, TransmitStudy(study_));
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ(base_ + ".si file problem", boxes.Boxes()[0].text);
  for (const StandInConnection& c : seen) EXPECT_TRUE(c.received.empty());
  EXPECT_EQ(0, gQuits);
  WriteFileBytes(base_ + ".si", si);
}

// Reversed save of 3 slices with 2 echoes: chunks and pixels go out as 3, 2, 1,
// numbered 1, 2, 3; the study is reopened from the returned name.
TEST_F(TransmitTest, ReversedSaveSendsSlicesBackwards) {
  HostStandIn host;
  UseHost(host.Port());
  StandInScript script;
  script.expectBytes = Request();
  script.reply = Reply(0, "/si/123/S77");
  host.Serve({script});
  MessageBoxRecorder boxes;
  gTransmitting = 1;
  ASSERT_EQ(1, TransmitStudy(study_));
  gTransmitting = 0;
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(1u, seen.size());
  const std::vector<uint8_t>& wire = seen[0].received;
  int32_t siBytes = Be32(wire, 532);
  std::string sentSi = dir_.File("sent.si");
  ASSERT_TRUE(WriteFileBytes(sentSi, Bytes(wire.begin() + kBlock, wire.begin() + kBlock + siBytes)));
  ImageChunk* images = nullptr;
  ScanChunk* scan = nullptr;
  ASSERT_EQ(1, LoadSiChunks(sentSi.c_str(), nullptr, &scan, nullptr, &images));
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(k / 2 + 1, (int)images[k].sliceNumber) << k;
    // The chunk now at slice i came from slice 3 - i: the fixture numbers its own
    // chunks in a carried byte.
    EXPECT_EQ((2 - k / 2) * 2 + k % 2, (int)images[k].carried223[0]) << k;
  }
  FreeSiChunks(nullptr, &scan, nullptr, &images);
  const uint8_t* sent = &wire[kBlock + siBytes];
  Bytes original = ReadFileBytes(base_);
  size_t image = (size_t)kWords * 2;
  EXPECT_EQ(0, memcmp(sent, original.data(), image)); // the scout stays first
  for (int k = 0; k < 6; k++) {
    int from = (2 - k / 2) * 2 + k % 2;
    EXPECT_EQ(0, memcmp(sent + image * (1 + k), original.data() + image * (1 + from), image)) << k;
  }
  EXPECT_EQ(1, gCloses);
  EXPECT_EQ("\\si\\123\\S77", gReopened);
}

}  // namespace

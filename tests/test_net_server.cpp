// The console transfer server against a console stand-in on the loopback: the lock
// decision, the header, every command and its reply, studies received into the
// study table, bad input of every kind, and load. The user-interface side is a
// recorder that answers the lock questions.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include "net/host_records.h"
#include "net/net_io.h"
#include "link/net_server.h"
#include "link/received_study.h"
#include "link/server_ui.h"
#include "net/transfer_state.h"
#include "planning/scouting.h"
#include "state/command_ids.h"
#include "state/operating_mode.h"
#include "display/display_settings.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "store/errors.h"
#include "store/exam_file.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// ---- The user-interface side: every request recorded, the lock answered. -------

struct UiRequest {
  int request;
  uint32_t value;
  std::string text;
  int watchedExists;  // whether gWatchedPath existed at the request; -1 without one
};

std::mutex gUiLock;
std::vector<UiRequest> gUiRequests;
int gTryLockAnswer = 1;
int gOpModeLocked = 0;
std::string gWatchedPath;

int RecordUi(int request, uint32_t value, const char* text, const char* caption) {
  std::lock_guard<std::mutex> hold(gUiLock);
  int watched = -1;
  if (!gWatchedPath.empty()) {
    std::error_code ec;
    watched = fs::exists(gWatchedPath, ec) ? 1 : 0;
  }
  gUiRequests.push_back({request, value, text ? text : "", watched});
  if (request == UiTryLock) return gTryLockAnswer;
  if (request == UiOpModeLocked) return gOpModeLocked;
  return 0;
}

// The server finishes a connection after its reply (the trace, the close, for 'I'
// and 'A' the lock): what the tests look at next waits for that.
void WaitIdle() {
  // Up to 10 s: a loaded machine may take a while to see a peer's close.
  for (int i = 0; i < 2000 && ServerBusy; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<UiRequest> TakeUi() {
  WaitIdle();
  std::lock_guard<std::mutex> hold(gUiLock);
  std::vector<UiRequest> taken;
  taken.swap(gUiRequests);
  return taken;
}

int CountUi(const std::vector<UiRequest>& log, int request, uint32_t value = 0xFFFFFFFF) {
  int n = 0;
  for (const UiRequest& r : log)
    if (r.request == request && (value == 0xFFFFFFFF || r.value == value)) n++;
  return n;
}

// The last text the mode item was given.
std::string LastModeText(const std::vector<UiRequest>& log) {
  std::string last;
  for (const UiRequest& r : log)
    if (r.request == UiModeText && !r.text.empty()) last = r.text;
  return last;
}

// Every served connection leaves the lock exactly once: released or handed on.
int LockEnds(const std::vector<UiRequest>& log) {
  return CountUi(log, UiReleaseLock) + CountUi(log, UiPassLock) + CountUi(log, UiClearHostLock);
}

// Files and folders below a folder.
int EntriesBelow(const std::string& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return 0;
  int n = 0;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) n++;
  return n;
}

// Paths compared with either slash.
bool SameStudyPath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
    if (x != y) return false;
  }
  return true;
}

StudyRecord* FindKind(int kind) {
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind == kind) return &gStudyTable[i];
  return nullptr;
}

int OpenStudies() {
  int n = 0;
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) n++;
  return n;
}

class NetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SockStartup();
    snprintf(savedIni_, sizeof(savedIni_), "%s", gProgramIniPath);
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    WriteIni("127.0.0.1");
    temp_ = dir_.File("temp");
    SetTempStudyFolder(temp_.c_str());
    InitStudyTable();
    SetMaxOpenStudies(1);
    gScoutSessionActive = 0;
    gTryLockAnswer = 1;
    gOpModeLocked = 0;
    gServerUiStandIn = RecordUi;
    TakeUi();
    ASSERT_TRUE(StartNetServer(nullptr, 0));
    for (int i = 0; i < 500 && gServerSocket == kNoSocket; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(gServerSocket, kNoSocket);
    port_ = SockLocalPort(gServerSocket);
    ASSERT_GT(port_, 0);
    study_ = MakeConsoleStudy(dir_.Path(), 3, 2, 64, 64, false);
    ASSERT_EQ(study_.images, 6);
  }

  void TearDown() override {
    CloseNetServer();
    CloseAllStudies();
    SweepReceivedFiles();
    gServerUiStandIn = nullptr;
    gScoutSessionActive = 0;
    SetTempStudyFolder(savedTemp_);
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni_);
  }

  void WriteIni(const std::string& consoles) {
    // One section: "communications" and "Communications" are the same one.
    std::string ini = "[communications]\r\nConsoleAddresses=" + consoles + "\r\nTimeOut=1500\r\n";
    std::string path = dir_.WriteText("Zrt.ini", ini);
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", path.c_str());
  }

  // The server may still work on the connection after its reply (the exam
  // comparison); the tests touch the study table only once it is done.
  ConsoleOutcome Send(const Bytes& bytes, int replyBytes = 4) {
    ConsoleSession session;
    session.send = bytes;
    session.replyBytes = replyBytes;
    ConsoleOutcome out = console().Run(session);
    for (int i = 0; i < 2000 && ServerBusy; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return out;
  }

  ConsoleStandIn& console() {
    if (!console_) console_.reset(new ConsoleStandIn(port_));
    return *console_;
  }

  // A good transfer is served and leaves its study, and only its files.
  void ExpectServesNext(const char* after) {
    ConsoleOutcome good = Send(StudyTransferBytes('S', "/usr/si/88/9.1", study_));
    EXPECT_EQ(good.reply, AckBytes(0, 0, 2)) << "after " << after;
    EXPECT_NE(FindKind(StudyReceived), nullptr) << "after " << after;
    EXPECT_EQ(OpenStudies(), 1) << "after " << after;
    CloseAllStudies();
    SweepReceivedFiles();
    EXPECT_EQ(EntriesBelow(temp_), 0) << "after " << after;
  }

  TempDir dir_;
  std::string temp_;
  MessageBoxRecorder boxes_;
  ConsoleStudy study_;
  int port_ = 0;
  std::unique_ptr<ConsoleStandIn> console_;
  char savedIni_[260];
  char savedTemp_[260];
};

TEST_F(NetServerTest, ReceivesAStudyIntoTheTable) {
  ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/si/1234/7.1", study_));
  ASSERT_TRUE(out.connected);
  EXPECT_EQ(out.sent, (int)(616 + study_.si.size() + study_.pixels.size()));
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));

  StudyRecord* s = FindKind(StudyReceived);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s, gActiveStudy);
  EXPECT_LT(s->slotIndex, kDiskStudySlots);
  EXPECT_EQ(s->imageCount, 6);
  EXPECT_EQ(s->columns, 64);
  EXPECT_EQ(s->rows, 64);
  EXPECT_EQ(s->flags & 1, 1);
  EXPECT_STREQ(s->enhancementSet, "Smooth 1");
  EXPECT_EQ(s->pixelFileSize, (int32_t)study_.pixels.size());
  std::string expected = temp_ + "/si/1234/7.1";
  EXPECT_TRUE(SameStudyPath(s->studyPath, expected)) << s->studyPath;
  EXPECT_TRUE(fs::exists(expected + ".si"));
  EXPECT_EQ(fs::file_size(expected + ".si"), study_.si.size());
  EXPECT_EQ(gOpenStudies[0], s);
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(0, memcmp(s->images[i].pixels, &study_.words[(size_t)i * 64 * 64], 64 * 64 * 2)) << i;
  EXPECT_GT(s->images[5].windowWidth, 0);

  std::vector<UiRequest> ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiTryLock), 1);
  EXPECT_EQ(CountUi(ui, UiGrayMenus), 1);
  EXPECT_EQ(CountUi(ui, UiSendCommand, CmdCloseActiveStudy), 1);  // MaxOpenStudies 1
  EXPECT_EQ(CountUi(ui, UiReleaseLock), 1);
  EXPECT_EQ(LockEnds(ui), 1);
  EXPECT_GE(CountUi(ui, UiEnableMenus), 1);
  EXPECT_EQ(LastModeText(ui), "Image 6 of 6");
  EXPECT_EQ(gStudyTransferBusy, 0);

  // A second copy of the same study replaces the first; the files are made anew.
  out = Send(StudyTransferBytes('S', "/usr/si/1234/7.1", study_));
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  EXPECT_EQ(OpenStudies(), 1);
  EXPECT_EQ(fs::file_size(expected + ".si"), study_.si.size());

  // Closing the study deletes its files; the sweep takes the folders it made.
  CloseAllStudies();
  EXPECT_FALSE(fs::exists(expected + ".si"));
  SweepReceivedFiles();
  EXPECT_EQ(EntriesBelow(temp_), 0);
}

// What closed receipts left goes under the lock once the console has its reply:
// still there while the next study arrives, gone before that lock is released.
TEST_F(NetServerTest, LeftFilesGoAfterTheReplyBeforeTheLockEnds) {
  ASSERT_EQ(Send(StudyTransferBytes('S', "/usr/old/5/1.1", study_)).reply, AckBytes(0, 0, 2));
  // The close deletes the files and their own folder; the level above stays for
  // the sweep.
  CloseAllStudies();
  std::string left = temp_ + "/old";
  ASSERT_TRUE(fs::exists(left));
  ASSERT_FALSE(fs::exists(left + "/5"));
  TakeUi();
  {
    std::lock_guard<std::mutex> hold(gUiLock);
    gWatchedPath = left;
  }
  EXPECT_EQ(Send(StudyTransferBytes('S', "/usr/si/6/1.1", study_)).reply, AckBytes(0, 0, 2));
  std::vector<UiRequest> ui = TakeUi();
  {
    std::lock_guard<std::mutex> hold(gUiLock);
    gWatchedPath.clear();
  }
  int atClose = -1, atRelease = -1;
  for (const UiRequest& r : ui) {
    if (r.request == UiSendCommand && r.value == CmdCloseActiveStudy) atClose = r.watchedExists;
    if (r.request == UiReleaseLock) atRelease = r.watchedExists;
  }
  EXPECT_EQ(atClose, 1) << "deleted before the study arrived";
  EXPECT_EQ(atRelease, 0) << "not deleted while the server held the lock";
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(temp_ + "/si/6/1.1.si"));
  EXPECT_EQ(LockEnds(ui), 1);
}

TEST_F(NetServerTest, AnOpenStudyUsingTheFileIsClosedFirst) {
  SetMaxOpenStudies(3);
  EXPECT_EQ(Send(StudyTransferBytes('S', "/usr/si/5/1.1", study_)).reply, AckBytes(0, 0, 2));
  EXPECT_EQ(Send(StudyTransferBytes('S', "/usr/si/5/2.1", study_)).reply, AckBytes(0, 0, 2));
  EXPECT_EQ(OpenStudies(), 2);
  // The first one again: its old copy is closed before its file is made anew.
  EXPECT_EQ(Send(StudyTransferBytes('S', "/usr/si/5/1.1", study_)).reply, AckBytes(0, 0, 2));
  EXPECT_EQ(OpenStudies(), 2);
  int withName = 0;
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree && SameStudyPath(gStudyTable[i].studyPath, temp_ + "/si/5/1.1")) withName++;
  EXPECT_EQ(withName, 1);
}

TEST_F(NetServerTest, ManyImagesAreRenderedBesideTheReads) {
  ConsoleStudy many = MakeConsoleStudy(dir_.Path(), 24, 2, 32, 32, false);
  ASSERT_EQ(many.images, 48);
  ConsoleStudy odd = MakeConsoleStudy(dir_.Path(), 37, 1, 24, 17, false);
  // The rendered images of each study as the server thread alone makes them.
  auto dibs = [](const StudyRecord* s) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < s->imageCount; i++) {
      const ImageRecord& image = s->images[i];
      out.emplace_back(image.dibBits, image.dibBits + s->rows * ((s->columns + 3) / 4 * 4));
    }
    return out;
  };
  int32_t savedThreads = gReceiveRenderThreads;
  gReceiveRenderThreads = 0;
  ASSERT_EQ(Send(StudyTransferBytes('S', "/usr/si/60/1.1", many)).reply, AckBytes(0, 0, 2));
  std::vector<std::vector<uint8_t>> plainMany = dibs(FindKind(StudyReceived));
  ASSERT_EQ(Send(StudyTransferBytes('S', "/usr/si/61/1.1", odd)).reply, AckBytes(0, 0, 2));
  std::vector<std::vector<uint8_t>> plainOdd = dibs(FindKind(StudyReceived));
  gReceiveRenderThreads = savedThreads;
  TakeUi();
  // With the workers, receipt after receipt (the same workers serve each), of both
  // sizes: the same images.
  for (int round = 0; round < 4; round++) {
    const ConsoleStudy& study = round % 2 ? odd : many;
    EXPECT_EQ(Send(StudyTransferBytes('S', "/usr/si/62/1.1", study)).reply, AckBytes(0, 0, 2)) << round;
    StudyRecord* s = FindKind(StudyReceived);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->imageCount, study.images);
    for (int i = 0; i < s->imageCount; i++) {
      const ImageRecord& image = s->images[i];
      size_t words = (size_t)s->columns * s->rows;
      EXPECT_EQ(0, memcmp(image.pixels, &study.words[(size_t)i * words], words * 2)) << round << " " << i;
      EXPECT_EQ(image.dibHeader->header.width, s->columns) << i;
      EXPECT_GT(image.windowWidth, 0) << i;
      EXPECT_EQ(image.palette, s->images[0].palette) << i;
    }
    EXPECT_TRUE(dibs(s) == (round % 2 ? plainOdd : plainMany)) << round;
    EXPECT_EQ(LastModeText(TakeUi()), "Image " + std::to_string(study.images) + " of " + std::to_string(study.images));
  }
}

TEST_F(NetServerTest, ScoutImageComesFirst) {
  ConsoleStudy withScout = MakeConsoleStudy(dir_.Path(), 2, 1, 64, 64, true);
  ASSERT_EQ(withScout.images, 3);
  ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/si/55/2.1", withScout));
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  StudyRecord* s = FindKind(StudyReceived);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->imageCount, 3);
  ASSERT_NE(s->scoutChunk, nullptr);
  size_t scoutWords = (size_t)s->scoutPixels;
  EXPECT_EQ(0, memcmp(s->images[0].pixels, withScout.words.data(), scoutWords * 2));
  EXPECT_EQ(0, memcmp(s->images[1].pixels, &withScout.words[scoutWords], 64 * 64 * 2));
}

TEST_F(NetServerTest, AnyOtherLetterIsServedLikeAStudy) {
  ConsoleOutcome out = Send(StudyTransferBytes('Z', "/usr/si/77/1.1", study_));
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  EXPECT_NE(FindKind(StudyReceived), nullptr);
}

TEST_F(NetServerTest, RefusedWhileTheInterfaceHoldsTheLock) {
  gTryLockAnswer = 0;
  ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/si/1/1.1", study_));
  // Read whole and dropped, so the console is never left blocking.
  EXPECT_EQ(out.sent, (int)(616 + study_.si.size() + study_.pixels.size()));
  EXPECT_EQ(out.reply, AckBytes(0, 2, 1));
  EXPECT_EQ(OpenStudies(), 0);
  EXPECT_EQ(EntriesBelow(temp_), 0);
  std::vector<UiRequest> ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiGrayMenus), 0);
  EXPECT_EQ(LockEnds(ui), 0);

  // A 'B' gets its command whether served or not.
  ConsoleHeader leave;
  leave.command = 'B';
  EXPECT_EQ(Send(BuildConsoleHeader(leave)).reply, AckBytes(0, 0, 2));
  EXPECT_EQ(CountUi(TakeUi(), UiSendCommand, CmdExitMode), 1);

  // Refused 'I': the user's studies are left alone, the screen is asked for.
  ConsoleHeader kpl;
  kpl.command = 'I';
  EXPECT_EQ(Send(BuildConsoleHeader(kpl), 7).reply, AckNakBytes(false));
  ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiSendCommand, CmdOpenKpl), 1);
  EXPECT_EQ(LockEnds(ui), 0);

  gTryLockAnswer = 1;
  ExpectServesNext("a refusal");
}

TEST_F(NetServerTest, RefusedWhileAnInteractiveModeRuns) {
  gOpModeLocked = 1;
  EXPECT_EQ(Send(StudyTransferBytes('S', "/usr/si/1/1.1", study_)).reply, AckBytes(0, 2, 1));
  std::vector<UiRequest> ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiTryLock), 0);
  EXPECT_EQ(OpenStudies(), 0);
  gOpModeLocked = 0;
  ExpectServesNext("an interactive mode");
}

TEST_F(NetServerTest, LeaveModeCommand) {
  ConsoleHeader leave;
  leave.command = 'B';
  EXPECT_EQ(Send(BuildConsoleHeader(leave)).reply, AckBytes(0, 0, 2));
  std::vector<UiRequest> ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiSendCommand, CmdExitMode), 1);
  EXPECT_EQ(CountUi(ui, UiReleaseLock), 1);
  EXPECT_EQ(LockEnds(ui), 1);
}

TEST_F(NetServerTest, InterventionalRequestsWithoutTheScreen) {
  ConsoleHeader kpl;
  kpl.command = 'I';
  ConsoleOutcome out = Send(BuildConsoleHeader(kpl), 7);
  EXPECT_EQ(out.reply, AckNakBytes(false));
  std::vector<UiRequest> ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiSendCommand, CmdOpenKpl), 1);
  // The screen never opened: the hold is released, not left to nobody.
  EXPECT_EQ(CountUi(ui, UiReleaseLock), 1);
  EXPECT_EQ(LockEnds(ui), 1);

  ConsoleHeader plane;
  plane.command = 'A';
  plane.fileCount = 0;
  EXPECT_EQ(Send(BuildConsoleHeader(plane), 7).reply, AckNakBytes(false));
  ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiReleaseLock), 1);
  EXPECT_EQ(LockEnds(ui), 1);

  std::vector<RecordedBox> shown = boxes_.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "No response from ZMC to I command.");
  EXPECT_EQ(shown[0].caption, "Comm Problem.  ");
  EXPECT_EQ(shown[1].text, "No response from ZMC to A command.");
}

TEST_F(NetServerTest, ConsoleLimitsAreKeptForTheScoutingScreen) {
  ConsoleHeader h;
  h.command = 'S';
  h.fileCount = 0;  // refused after the header; the limits are kept all the same
  Bytes limits(70, 0);
  PutBe16(&limits, 0, 11);          // word 0
  PutBeFloat(&limits, 6, 2.5f);     // value 0
  limits[42] = 0x12;                // word 3 as it arrived
  limits[43] = 0x34;
  PutBe16(&limits, 60, -7);         // word 4
  PutBeFloat(&limits, 66, -1.25f);  // value 10
  memcpy(h.limits, limits.data(), 70);
  EXPECT_EQ(Send(BuildConsoleHeader(h)).reply, AckBytes(1, 2, 0));
  EXPECT_EQ(gConsoleScoutLimits.words[0], 11);
  EXPECT_FLOAT_EQ(gConsoleScoutLimits.values[0], 2.5f);
  EXPECT_EQ(gConsoleScoutLimits.asArrived[0], 0x12);
  EXPECT_EQ(gConsoleScoutLimits.asArrived[1], 0x34);
  EXPECT_EQ(gConsoleScoutLimits.words4[0], -7);
  EXPECT_FLOAT_EQ(gConsoleScoutLimits.value10, -1.25f);
}

// Bad input of every kind: each gets the failure reply, leaves nothing behind, and
// the next transfer is served.
TEST_F(NetServerTest, BadInputIsRefusedAndTheServerGoesOn) {
  Bytes good = StudyTransferBytes('S', "/usr/si/12/3.1", study_);
  size_t pixelsAt = 616 + study_.si.size();

  auto header = [&](const std::string& name1, const std::string& name2) {
    ConsoleHeader h;
    h.name1 = name1;
    h.name2 = name2;
    h.size1 = (int32_t)study_.pixels.size();
    h.size2 = (int32_t)study_.si.size();
    return BuildConsoleHeader(h);
  };
  auto transfer = [&](const Bytes& head, const Bytes& si, const Bytes& pixels) {
    Bytes b = head;
    b.insert(b.end(), si.begin(), si.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  };

  struct Case {
    std::string what;
    ConsoleSession session;
    Bytes reply;  // empty: the stand-in closed first and reads none
  };
  std::vector<Case> cases;
  enum { Whole, HalfClose, Close };
  auto add = [&](const std::string& what, const Bytes& send, Bytes reply, int end = Whole, int limit = -1) {
    Case c;
    c.what = what;
    c.session.send = send;
    c.session.sendLimit = limit;
    c.session.halfClose = end == HalfClose;
    c.session.closeAfterSend = end == Close;
    c.session.replyBytes = 4;
    c.reply = reply;
    cases.push_back(c);
  };

  add("short header", good, AckBytes(1, 2, 0), HalfClose, 100);
  Bytes garbled(616, 0xA5);
  garbled[0] = 'S';
  add("garbled header", garbled, AckBytes(1, 2, 0));
  for (const char* name : {"/usr/../../../escape", "/usr/si/../../escape", "/usr/si/./x", "C:/Windows/x",
                           "/usr/si/a\\..\\..\\x", "/usr/si//x", "/usr/si/NUL", "/usr/si/com1.txt/x",
                           "/usr/si/x.", "/usr/si/x /y", "/usr/si/a*b"}) {
    add(name, transfer(header(name, std::string(name) + ".si"), study_.si, study_.pixels), AckBytes(1, 2, 0));
  }
  add("over-long name", header(std::string(260, 'a'), "/usr/si/x.si"), AckBytes(1, 2, 0));
  std::string longFolder = "/usr/" + std::string(240, 'b');
  add("over-long path", transfer(header(longFolder + "/x", longFolder + "/x.si"), study_.si, study_.pixels),
      AckBytes(1, 2, 0));
  std::string deep = "/u/";
  for (int i = 0; i < 51; i++) deep += "d/";
  add("more than 50 levels", transfer(header(deep + "x", deep + "x.si"), study_.si, study_.pixels),
      AckBytes(1, 2, 0));
  add("other .si name", transfer(header("/usr/si/12/3.1", "/usr/si/12/4.1.si"), study_.si, study_.pixels),
      AckBytes(1, 2, 0));
  add("pixels cut short", good, AckBytes(1, 2, 0), HalfClose, (int)(pixelsAt + study_.pixels.size() / 2));
  add("the .si file cut short", good, AckBytes(1, 2, 0), HalfClose, (int)(616 + study_.si.size() / 2));
  add("closed inside the .si file", good, Bytes(), Close, (int)(616 + study_.si.size() / 2));
  add("closed inside the pixels", good, Bytes(), Close, (int)(pixelsAt + 3 * 64 * 64 * 2 + 5));
  {
    Bytes junk(study_.si.size(), 0x5A);
    add("garbled .si file", transfer(header("/usr/si/12/3.1", "/usr/si/12/3.1.si"), junk, study_.pixels),
        AckBytes(1, 2, 0));
  }
  {
    ConsoleHeader h;
    h.name1 = "/usr/si/12/3.1";
    h.name2 = "/usr/si/12/3.1.si";
    h.size1 = -5;
    h.size2 = (int32_t)study_.si.size();
    add("negative size", BuildConsoleHeader(h), AckBytes(1, 2, 0));
  }

  bool toldChunk = false;
  for (Case& c : cases) {
    ConsoleOutcome out = console().Run(c.session);
    ASSERT_TRUE(out.connected) << c.what;
    if (!c.reply.empty()) {
      EXPECT_EQ(out.reply, c.reply) << c.what;
    }
    std::vector<UiRequest> ui = TakeUi();
    for (const UiRequest& r : ui)
      if (r.request == UiShowBoxLater && r.text == "GetIndChunk failed in GetStudy.") toldChunk = true;
    EXPECT_EQ(OpenStudies(), 0) << c.what;
    EXPECT_EQ(EntriesBelow(temp_), 0) << c.what;
    EXPECT_FALSE(fs::exists(dir_.File("escape"))) << c.what;
    EXPECT_EQ(LockEnds(ui), 1) << c.what;
    ExpectServesNext(c.what.c_str());
    TakeUi();
  }

  // The garbled file got the loader's own box, after the reply and from the user
  // interface's side: the server thread itself never waits on a box.
  EXPECT_TRUE(toldChunk);
  for (const RecordedBox& b : boxes_.Boxes()) EXPECT_EQ(b.caption.find("GetIndChunk"), std::string::npos);
}

TEST_F(NetServerTest, CutPixelsEndAtOnceAndTellTheUser) {
  ConsoleSession session;
  session.send = StudyTransferBytes('S', "/usr/si/12/3.1", study_);
  session.sendLimit = (int)(616 + study_.si.size() + 64 * 64 * 2 + 10);  // one image and a bit
  session.halfClose = true;
  ConsoleOutcome out = console().Run(session);
  EXPECT_EQ(out.reply, AckBytes(1, 2, 0));
  std::vector<UiRequest> ui = TakeUi();
  // The receipt ended at the first image that did not arrive: no later image was
  // waited for.
  EXPECT_NE(LastModeText(ui), "Image 6 of 6");
  ASSERT_EQ(CountUi(ui, UiShowBoxLater), 1);
  for (const UiRequest& r : ui) {
    if (r.request == UiShowBoxLater) {
      EXPECT_EQ(r.text, "Image 2 of 6 did not arrive from the console.\nThe study has been closed.");
    }
  }
  EXPECT_EQ(OpenStudies(), 0);
  EXPECT_EQ(EntriesBelow(temp_), 0);
}

TEST_F(NetServerTest, SilentPeerTimesOut) {
  ConsoleSession silent;
  silent.replyBytes = 4;
  silent.timeoutMs = 10000;
  ConsoleOutcome out = console().Run(silent);
  EXPECT_EQ(out.reply, AckBytes(1, 2, 0));
  ExpectServesNext("a silent peer");
}

TEST_F(NetServerTest, PeerOutsideTheConsoleAddressesIsClosedUnread) {
  WriteIni("10.9.8.7, 192.168.77.1");
  ReadConsoleAddresses();
  ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/si/1/1.1", study_));
  EXPECT_TRUE(out.reply.empty());
  EXPECT_TRUE(out.serverClosed);
  std::vector<UiRequest> ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiTryLock), 0);
  EXPECT_EQ(OpenStudies(), 0);
  WriteIni("127.0.0.1");
  ReadConsoleAddresses();
  ExpectServesNext("a refused peer");
}

TEST_F(NetServerTest, ScoutSlices) {
  ConsoleStudy slices = MakeConsoleStudy(dir_.Path(), 4, 1, 64, 64, false);
  // Slices 2 to 3: two images, the user picks them.
  ConsoleOutcome out = Send(StudyTransferBytes('E', "/usr/si/40/5.1", slices, 2, 3));
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  StudyRecord* s = FindKind(StudyConsoleScout);
  ASSERT_NE(s, nullptr);
  EXPECT_GE(s->slotIndex, kDiskStudySlots);
  EXPECT_EQ(s->imageCount, 4);
  EXPECT_EQ(s->scoutSlicesFlag, 1);
  EXPECT_EQ(s->firstSlice, 2);
  EXPECT_EQ(s->lastSlice, 3);
  EXPECT_EQ(gScoutSessionActive, 1);
  EXPECT_STREQ(gScoutImagePath, "/usr/si/40/5.1");
  std::vector<UiRequest> ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiSendCommand, CmdSelectAll), 1);
  EXPECT_EQ(CountUi(ui, UiClearHostLock), 1);
  EXPECT_EQ(CountUi(ui, UiStartReminder), 1);
  EXPECT_EQ(LockEnds(ui), 1);
  // Kind 6 keeps its files when closed; the sweep takes them.
  CloseAllStudies();
  SweepReceivedFiles();
  EXPECT_EQ(EntriesBelow(temp_), 0);
  gScoutSessionActive = 0;

  // One slice: the scouting screen opens at once, the hold passes to it.
  out = Send(StudyTransferBytes('E', "/usr/si/40/5.1", slices, 4, 4));
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiPostCommand, CmdActivateScouting), 1);
  EXPECT_EQ(CountUi(ui, UiPassLock), 1);
  EXPECT_EQ(LockEnds(ui), 1);
  CloseAllStudies();
  gScoutSessionActive = 0;

  // Slices that hold no image.
  out = Send(StudyTransferBytes('E', "/usr/si/40/5.1", slices, 5, 9));
  EXPECT_EQ(out.reply, AckBytes(3, 2, 0));
  EXPECT_EQ(OpenStudies(), 0);
  out = Send(StudyTransferBytes('E', "/usr/si/40/5.1", slices, 3, 1));
  EXPECT_EQ(out.reply, AckBytes(3, 2, 0));
  TakeUi();

  // More than 20 images in the range: twenty of them, on the page of the middle
  // slice, and the user picks.
  ConsoleStudy forty = MakeConsoleStudy(dir_.Path(), 40, 1, 16, 16, false);
  out = Send(StudyTransferBytes('E', "/usr/si/40/6.1", forty, 1, 40));
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  s = FindKind(StudyConsoleScout);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->firstSlice, 1);
  EXPECT_EQ(s->lastSlice, 20);
  ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiSendCommand, CmdSelectNone), 1);
  CloseAllStudies();
  gScoutSessionActive = 0;
  SweepReceivedFiles();
  EXPECT_EQ(EntriesBelow(temp_), 0);
  ExpectServesNext("empty scout slices");
}

TEST_F(NetServerTest, ScoutListWithoutExamFileFails) {
  gExamFilePath[0] = 0;
  ConsoleHeader list;
  list.command = 'M';
  list.fileCount = 1;
  list.name1 = "/usr/si/40/ref.1";
  list.size1 = 3000;
  Bytes b = BuildConsoleHeader(list);
  b.resize(b.size() + 3000, 7);
  ConsoleOutcome out = Send(b);
  EXPECT_EQ(out.sent, (int)b.size());
  EXPECT_EQ(out.reply, AckBytes(1, 2, 0));
  std::vector<UiRequest> ui = TakeUi();
  EXPECT_EQ(CountUi(ui, UiReleaseLock), 1);
  EXPECT_EQ(CountUi(ui, UiPostCommand, CmdActivateScouting), 0);
  for (StudyRecord* series : gScoutSeries) EXPECT_EQ(series, nullptr);
}

// A console 'M' opens the series its exam file lists beside the file that name 1
// names (names with a point beside it, others after its base name), with their
// pixels; not the copies that receipts left in the temporary folder, whose pixel
// files are empty. A series that cannot be opened whole fails the 'M'.
// A local path as a console names it: "/"-separated, without a drive.
std::string ConsoleForm(const std::string& path) {
  std::string name = path.size() > 1 && path[1] == ':' ? path.substr(2) : path;
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

TEST_F(NetServerTest, ScoutListOpensTheSeriesOfTheExamFile) {
  // A name without a drive is on the current folder's drive.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  std::string folder = dir_.File("console") + "/si/40";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(temp_ + "/si/40");
  SiStudy series;
  MakeSiStudy(&series, 2, 1, false);
  for (ImageChunk& image : series.images) {
    image.columns = 96;
    image.rows = 80;
  }
  const size_t per = 96 * 80;
  std::vector<int16_t> pixels[3] = {PatternPixels(2 * per), PatternPixels(2 * per), PatternPixels(2 * per)};
  for (int i = 0; i < 3; i++)
    for (int16_t& p : pixels[i]) p = (int16_t)((p + 311 * i) & 0x0FFF);
  const char* names[3] = {"7.1", "ref.2", "7.3"};
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(WriteStudyPair(folder + "/" + names[i], series, pixels[i]));
    // What an 'S' of the same name left below the temporary folder: no pixels.
    ASSERT_TRUE(WriteStudyPair(temp_ + "/si/40/" + names[i], series, std::vector<int16_t>()));
  }
  ASSERT_TRUE(WriteStudyPair(folder + "/7.4", series, std::vector<int16_t>(per + 5, 9)));
  struct Case {
    const char* list;
    int opened;     // series opened, 0 when the 'M' fails
    const char* name1;  // below folder's parent; null: ref.1 beside the series
  } cases[] = {
      {"[ScoutList]\r\nSeries0=7.1\r\nSeries1=2\r\nSeries2=7.3\r\n", 3, nullptr},
      {"[ScoutList]\r\nSeries0=7.1\r\nSeries1=2\r\n", 2, nullptr},
      {"[ScoutList]\r\nSeries0=7.1\r\n", 0, nullptr},
      {"[ScoutList]\r\nSeries0=7.1\r\nSeries1=..\\..\\7.1\r\n", 0, nullptr},
      // A series whose pixel file holds less than its images.
      {"[ScoutList]\r\nSeries0=7.1\r\nSeries1=7.4\r\n", 0, nullptr},
      {"[ScoutList]\r\nSeries0=7.1\r\nSeries1=7.3\r\n", 0, "/../40/ref.1"},
      {"[ScoutList]\r\nSeries0=7.1\r\nSeries1=7.3\r\n", 0, "/./ref.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string exam = dir_.WriteText("exam.ini", c.list);
    snprintf(gExamFilePath, sizeof(gExamFilePath), "%s", exam.c_str());
    ConsoleHeader list;
    list.command = 'M';
    list.fileCount = 1;
    list.name1 = ConsoleForm(c.name1 ? folder + c.name1 : folder + "/ref.1");
    list.size1 = 0;
    ConsoleOutcome out = Send(BuildConsoleHeader(list));
    EXPECT_EQ(out.reply, c.opened ? AckBytes(0, 0, 2) : AckBytes(1, 2, 0));
    std::vector<UiRequest> ui = TakeUi();
    EXPECT_EQ(CountUi(ui, UiPostCommand, CmdActivateScouting), c.opened ? 1 : 0);
    for (int i = 0; i < 3; i++) {
      StudyRecord* s = gScoutSeries[i];
      EXPECT_EQ(i < c.opened, s != nullptr) << i;
      if (!s) continue;
      EXPECT_EQ(StudyConsoleScout, s->kind);
      ASSERT_EQ(2, s->imageCount);
      EXPECT_TRUE(SameStudyPath(s->studyPath, ConsoleForm(folder + "/" + names[i]))) << s->studyPath;
      for (int k = 0; k < 2; k++)
        EXPECT_EQ(0, memcmp(s->images[k].pixels, &pixels[i][k * per], per * 2)) << i << " " << k;
    }
    EXPECT_EQ(OpenStudies(), c.opened);
    CloseAllStudies();
    for (StudyRecord*& series : gScoutSeries) series = nullptr;
    // The console's files are its own: closing the series leaves them.
    EXPECT_TRUE(std::filesystem::exists(folder + "/7.1.si"));
    EXPECT_EQ(std::filesystem::file_size(folder + "/7.1"), 2 * per * 2);
  }
  gExamFilePath[0] = 0;
  std::filesystem::current_path(before);
}

// A study the console sends again, alone in its folder, with room for two studies:
// closing the old copy removes its folder, and the new copy is still written and shown.
TEST_F(NetServerTest, ResentStudyAloneInItsFolderIsShownAgain) {
  SetMaxOpenStudies(2);
  for (int round = 0; round < 3; round++) {
    ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/si/55/1.1", study_));
    EXPECT_EQ(out.reply, AckBytes(0, 0, 2)) << round;
    StudyRecord* shown = FindKind(StudyReceived);
    ASSERT_NE(shown, nullptr) << round;
    EXPECT_EQ(shown->imageCount, study_.images);
    EXPECT_EQ(OpenStudies(), 1) << round;
    EXPECT_TRUE(std::filesystem::exists(temp_ + "/si/55/1.1.si")) << round;
  }
}

// An existing folder level that is a link is never followed.
TEST_F(NetServerTest, FolderLevelThatIsALinkIsRefused) {
  std::string outside = dir_.File("outside");
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(temp_);
  std::error_code made;
  std::filesystem::create_directory_symlink(outside, temp_ + "/evil", made);
  if (made) GTEST_SKIP() << "this system makes no folder links";
  ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/evil/1.1", study_));
  EXPECT_EQ(out.reply, AckBytes(1, 2, 0));
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  std::filesystem::remove(temp_ + "/evil");
  ExpectServesNext("a linked folder");
}

// Size 1 is recorded, not trusted: the images the ".si" sizes are read, whatever
// size 1 says, and the server never waits for announced bytes that do not come.
TEST_F(NetServerTest, SizeOneIsRecordedNotTrusted) {
  for (int extra : {1000, 65536, -1}) {
    ConsoleHeader h;
    h.name1 = "/usr/si/12/3.1";
    h.name2 = "/usr/si/12/3.1.si";
    h.size1 = (int32_t)study_.pixels.size() + extra;
    h.size2 = (int32_t)study_.si.size();
    Bytes b = BuildConsoleHeader(h);
    b.insert(b.end(), study_.si.begin(), study_.si.end());
    b.insert(b.end(), study_.pixels.begin(), study_.pixels.end());
    auto start = std::chrono::steady_clock::now();
    ConsoleOutcome out = Send(b);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(out.reply, AckBytes(0, 0, 2)) << extra;
    EXPECT_LT(took.count(), 1400) << extra; // below the receive time-out of 1500 ms
    StudyRecord* s = FindKind(StudyReceived);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->imageCount, study_.images);
    EXPECT_EQ(s->pixelFileSize, h.size1);
  }
}

// Header, ".si" and the first `send` pixel bytes, with size 1 as given.
Bytes TransferWithSizeOne(const std::string& name, const ConsoleStudy& study, int32_t size1, size_t send) {
  ConsoleHeader h;
  h.name1 = name;
  h.name2 = name + ".si";
  h.size1 = size1;
  h.size2 = (int32_t)study.si.size();
  Bytes b = BuildConsoleHeader(h);
  b.insert(b.end(), study.si.begin(), study.si.end());
  b.insert(b.end(), study.pixels.begin(), study.pixels.begin() + (ptrdiff_t)send);
  return b;
}

// The ".si" counts the images and sizes them; size 1 is only recorded. A console
// that fills size 1 otherwise than our writer still has its whole study read, and
// reads its reply (never a reset from unread bytes).
TEST_F(NetServerTest, SizeOneFilledOtherwiseStillGetsTheWholeStudy) {
  struct Case {
    int images, columns, rows;
    int32_t size1;
  } cases[] = {
      {12, 128, 128, 1},
      {40, 256, 256, 1},
      {7, 96, 80, 3},       // not square, odd count
      {5, 64, 48, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.images);
    ConsoleStudy study = MakeConsoleStudy(dir_.Path(), c.images, 1, c.columns, c.rows, false);
    ASSERT_EQ(study.images, c.images);
    ConsoleOutcome out = Send(TransferWithSizeOne("/usr/si/21/1.1", study, c.size1, study.pixels.size()));
    EXPECT_EQ(out.sent, (int)(616 + study.si.size() + study.pixels.size()));
    EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
    EXPECT_LT(out.elapsedMs, 1500);  // the receive time-out
    StudyRecord* s = FindKind(StudyReceived);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->imageCount, c.images);
    EXPECT_EQ(s->pixelFileSize, c.size1);
    size_t per = (size_t)c.columns * c.rows;
    for (int i = 0; i < c.images; i++) {
      EXPECT_EQ(0, memcmp(s->images[i].pixels, &study.words[i * per], per * 2)) << i;
      EXPECT_EQ(s->images[i].dibHeader->header.width, c.columns) << i;
    }
    EXPECT_EQ(LastModeText(TakeUi()), "Image " + std::to_string(c.images) + " of " + std::to_string(c.images));
  }
}

// A console that sends what size 1 announced, and less than the ".si" sizes: the
// study is kept with the missing pixels black and the failure reply comes at once,
// whether the console then waits for it or closes its sending side. The user is
// told after the reply.
TEST_F(NetServerTest, AStreamEndingAtItsAnnouncedSizeKeepsTheStudyBlack) {
  ConsoleStudy study = MakeConsoleStudy(dir_.Path(), 12, 1, 128, 128, false);
  ConsoleStudy wide = MakeConsoleStudy(dir_.Path(), 6, 1, 96, 64, false);
  const size_t per = 128 * 128;
  struct Case {
    const char* what;
    const ConsoleStudy* study;
    int32_t size1;
    bool halfClose;
  } cases[] = {
      {"waits for its reply", &study, 100000, false},
      {"closes its side", &study, 100000, true},
      {"size 1 an image's worth", &study, (int32_t)(per * 2), false},
      // The ".si" claims larger images than those of size 1 (the bytes of 6 of 64 x 64).
      {"not square, images larger than the bytes", &wide, 6 * 64 * 64 * 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConsoleStudy& st = *c.study;
    size_t words = st.words.size() / st.images;
    ConsoleSession session;
    session.send = TransferWithSizeOne("/usr/si/22/1.1", st, c.size1, (size_t)c.size1);
    session.halfClose = c.halfClose;
    ConsoleOutcome out = console().Run(session);
    EXPECT_EQ(out.reply, AckBytes(1, 2, 0));
    EXPECT_LT(out.elapsedMs, 1500);
    std::vector<UiRequest> ui = TakeUi();
    StudyRecord* s = FindKind(StudyReceived);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, gActiveStudy);
    ASSERT_EQ(s->imageCount, st.images);
    size_t sentWords = (size_t)c.size1 / 2;
    for (int i = 0; i < st.images; i++) {
      const int16_t* got = s->images[i].pixels;
      for (size_t k = 0; k < words; k++) {
        size_t at = (size_t)i * words + k;
        int16_t want = at < sentWords ? st.words[at] : 0;
        if (got[k] != want) {
          ADD_FAILURE() << "image " << i << " pixel " << k << ": " << got[k] << " for " << want;
          break;
        }
      }
      EXPECT_NE(s->images[i].dibHeader->header.width, 0) << i;
    }
    ASSERT_EQ(CountUi(ui, UiShowBoxLater), 1);
    for (const UiRequest& r : ui)
      if (r.request == UiShowBoxLater) EXPECT_NE(r.text.find("black"), std::string::npos) << r.text;
    EXPECT_EQ(LockEnds(ui), 1);
    CloseAllStudies();
  }
  ExpectServesNext("a stream that ended at its announced size");
}

// A receipt whose connection breaks is closed; a study that was open beside it is
// shown again as the active one, not a black screen with no study active.
TEST_F(NetServerTest, ABrokenReceiptShowsTheStudyThatStaysOpen) {
  SetMaxOpenStudies(3);
  gScreenFormat = 3;
  ASSERT_EQ(Send(StudyTransferBytes('S', "/usr/si/23/1.1", study_)).reply, AckBytes(0, 0, 2));
  StudyRecord* kept = FindKind(StudyReceived);
  ASSERT_NE(kept, nullptr);
  TakeUi();
  ConsoleStudy other = MakeConsoleStudy(dir_.Path(), 4, 1, 96, 64, false);
  for (bool halfClose : {true, false}) {
    SCOPED_TRACE(halfClose);
    ConsoleSession cut;
    cut.send = StudyTransferBytes('S', "/usr/si/23/2.1", other);
    cut.sendLimit = (int)(616 + other.si.size() + other.pixels.size() / 2);
    cut.halfClose = halfClose;
    cut.closeAfterSend = !halfClose;
    ConsoleOutcome out = console().Run(cut);
    if (halfClose) EXPECT_EQ(out.reply, AckBytes(1, 2, 0));
    TakeUi();
    EXPECT_EQ(OpenStudies(), 1);
    EXPECT_EQ(gActiveStudy, kept);
    EXPECT_EQ(GetCurrentStudy(), kept);
    const PortalRecord& first = gPortalTable[gFormatTable[gScreenFormat].firstPortal];
    EXPECT_EQ(first.study, kept);
    EXPECT_EQ(first.image, &kept->images[0]);
  }
}

// A box that waits for a person until the console has its reply (or 2.5 s).
std::atomic<bool> gReplyArrived{false};
std::atomic<int> gBoxesOnTheServerThread{0};
int PersonAnswersLate(const MessageBoxCall&) {
  gBoxesOnTheServerThread++;
  for (int i = 0; i < 250 && !gReplyArrived; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return QID_OK;
}

// What a receipt must show the user (the orientation warning, the exam protocol's
// refusal or its missing keys) holds neither the reply nor the next connection: the
// console has its reply within the time-out, and after it one box says it all.
TEST_F(NetServerTest, BoxesOfAReceiptComeAfterTheReplyAsOne) {
  // The maker's ini is opened by its bare name: natively from the current folder,
  // which the test gives its own; on Windows from the system's folder, whose exam
  // folder then gets files of names of this run's own.
  std::filesystem::path before = std::filesystem::current_path();
#ifdef _WIN32
  std::string exams = "C:\\Quarvel\\Exams\\";
  std::filesystem::create_directories(exams);
  std::string prefix = "NetServerTest" + std::to_string((unsigned long)GetCurrentProcessId());
  // The exam folder's keys as the settings give them, whatever a test before left;
  // put back as they were at the end.
  struct MakerKey {
    const char* key;
    const char* value;
    bool had;
    char saved[260];
  } makerKeys[] = {{"HomePath", "C:\\Quarvel\\", false, ""}, {"QuarvelExamFiles", "Exams\\", false, ""}};
  for (MakerKey& k : makerKeys) {
    k.had = GetPrivateProfileStringA("FilePaths", k.key, "", k.saved, sizeof(k.saved), gMakerIniName) > 0;
    WritePrivateProfileStringA("FilePaths", k.key, k.value, gMakerIniName);
  }
#else
  std::string exams = dir_.Path() + "/exams/";
  std::filesystem::create_directories(exams);
  dir_.WriteText("Quarvel.ini", "[FilePaths]\r\nHomePath=" + dir_.Path() + "/\r\nQuarvelExamFiles=exams/\r\n");
  std::filesystem::current_path(dir_.Path());
  std::string prefix = "";
#endif
  auto writeExam = [&](const std::string& name, const std::string& text) {
    FILE* f = fopen((exams + prefix + name + ".exam").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  };
  writeExam("OnlyThick", "[ExamGeometry]\r\nSliceThickness[0]=5\r\n");
  writeExam("NoThick", "[ExamGeometry]\r\nFOView[0]=25\r\n");
  int32_t savedCheck = gCheckOriCodes;
  gCheckOriCodes = 1;
  struct Case {
    const char* exam;
    const char* text;  // the protocol's part of the box
  } cases[] = {
      {"OnlyThick", "VaPath"},
      {"NoThick", "Selected exam file or parameter not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exam);
    static std::string exam;
    exam = std::string("C:\\protocols\\") + prefix + c.exam;
    ConsoleStudy old = MakeChangedConsoleStudy(dir_.Path(), 3, 64, 48, [](SiStudy* st) {
      memset(st->scan.softwareRelease, 0, sizeof(st->scan.softwareRelease));
      memcpy(st->scan.softwareRelease, "V3.5", 4);
      memset(st->scan.protocolPath, 0, sizeof(st->scan.protocolPath));
      memcpy(st->scan.protocolPath, exam.data(), exam.size());
      for (ImageChunk& image : st->images) {
        image.planeAngle1 = -90;
        image.planeAngle2 = -90;
        image.planeAngle3 = -45;
      }
    });
    gReplyArrived = false;
    gBoxesOnTheServerThread = 0;
    MessageBoxResponder recorder = gMessageBoxResponder;
    gMessageBoxResponder = PersonAnswersLate;
    ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/si/24/1.1", old));
    gReplyArrived = true;
    std::vector<UiRequest> ui = TakeUi();
    gMessageBoxResponder = recorder;
    EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
    EXPECT_LT(out.elapsedMs, 1500);  // the receive time-out
    EXPECT_EQ(gBoxesOnTheServerThread, 0);
    ASSERT_EQ(CountUi(ui, UiShowBoxLater), 1);
    for (const UiRequest& r : ui) {
      if (r.request != UiShowBoxLater) continue;
      EXPECT_NE(r.text.find("non-standard orientation"), std::string::npos) << r.text;
      EXPECT_NE(r.text.find(c.text), std::string::npos) << r.text;
    }
    // The study is compared all the same: its images carry the protocol's texts.
    StudyRecord* s = FindKind(StudyReceived);
    ASSERT_NE(s, nullptr);
    if (strcmp(c.exam, "OnlyThick") == 0) {
      bool written = false;
      for (char ch : s->images[0].storedComparisonText) written = written || ch != 0;
      EXPECT_TRUE(written);
    }
    // And the next connection is served at once.
    ExpectServesNext(c.exam);
    TakeUi();
  }
  gCheckOriCodes = savedCheck;
  std::filesystem::current_path(before);
  for (const Case& c : cases) std::remove((exams + prefix + c.exam + ".exam").c_str());
#ifdef _WIN32
  for (const MakerKey& k : makerKeys)
    WritePrivateProfileStringA("FilePaths", k.key, k.had ? k.saved : nullptr, gMakerIniName);
#endif
}

// A peer that sends one byte just inside every receive time-out gets the failure
// reply when the transfer's deadline passes, in the header or after it.
TEST_F(NetServerTest, TrickleEndsAtTheTransferDeadline) {
  Bytes study = StudyTransferBytes('S', "/usr/si/12/3.1", study_);
  for (int atOnce : {0, 616 + 100}) {
    ConsoleSession trickle;
    trickle.send = study;
    trickle.trickleMs = 1000;  // the receive time-out is 1500 ms
    trickle.trickleAfter = atOnce;
    trickle.timeoutMs = 30000;
    ConsoleOutcome out = console().Run(trickle);
    EXPECT_EQ(out.reply, AckBytes(1, 2, 0)) << atOnce;
    EXPECT_LT(out.elapsedMs, 15000) << atOnce;
    std::vector<UiRequest> ui = TakeUi();
    EXPECT_EQ(LockEnds(ui), 1) << atOnce;
    EXPECT_EQ(OpenStudies(), 0) << atOnce;
  }
  ExpectServesNext("a trickle");
}

// The window's end in the middle of a receipt: the server's thread is ended before
// any study is freed (under AddressSanitizer a write into a freed study block fails).
TEST_F(NetServerTest, EndDuringAReceiptEndsTheThreadBeforeTheStudies) {
  ConsoleStudy big = MakeConsoleStudy(dir_.Path(), 20, 1, 256, 256, false);
  std::future<ConsoleOutcome> out = std::async(std::launch::async, [&] {
    ConsoleSession session;
    session.send = StudyTransferBytes('S', "/usr/si/5/1.1", big);
    session.trickleAfter = (int)(616 + big.si.size() + big.pixels.size() / 2);
    session.trickleMs = 20;  // the rest of the pixels a byte at a time
    session.timeoutMs = 20000;
    return ConsoleStandIn(port_).Run(session);
  });
  StudyRecord* arriving = nullptr;
  for (int i = 0; i < 500 && !arriving; i++) {
    arriving = ServerBusy ? FindKind(StudyReceived) : nullptr;
    if (!arriving) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(arriving, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(CloseNetServerThenStudies());
  EXPECT_EQ(OpenStudies(), 0);
  for (const StudyRecord& s : gStudyTable) EXPECT_EQ(s.kind, StudyFree);
  ConsoleOutcome got = out.get();
  EXPECT_TRUE(got.connected);
  EXPECT_LT(got.elapsedMs, 15000);
}

TEST_F(NetServerTest, TwoHundredTransfersInARow) {
  ConsoleStudy tiny = MakeConsoleStudy(dir_.Path(), 2, 1, 32, 32, false);
  Bytes bytes = StudyTransferBytes('S', "/usr/si/9/1.1", tiny);
  for (int i = 0; i < 200; i++) {
    ConsoleOutcome out = Send(bytes);
    ASSERT_EQ(out.reply, AckBytes(0, 0, 2)) << i;
    ASSERT_EQ(OpenStudies(), 1) << i;
  }
  EXPECT_EQ(LockEnds(TakeUi()), 200);
  CloseAllStudies();
  SweepReceivedFiles();
  EXPECT_EQ(EntriesBelow(temp_), 0);
  EXPECT_EQ(ReceivedFileCount(), 0);
}

TEST_F(NetServerTest, FiftyConnectionsAtOnce) {
  ConsoleStudy tiny = MakeConsoleStudy(dir_.Path(), 2, 1, 32, 32, false);
  std::vector<ConsoleSession> sessions(50);
  for (int i = 0; i < 50; i++) {
    sessions[i].send = StudyTransferBytes('S', "/usr/si/9/" + std::to_string(i) + ".1", tiny);
    sessions[i].timeoutMs = 30000;
  }
  std::vector<ConsoleOutcome> outs = console().RunAtOnce(sessions);
  ASSERT_EQ(outs.size(), 50u);
  for (int i = 0; i < 50; i++) EXPECT_EQ(outs[i].reply, AckBytes(0, 0, 2)) << i;
  EXPECT_EQ(LockEnds(TakeUi()), 50);
  EXPECT_EQ(OpenStudies(), 1);
  CloseAllStudies();
  SweepReceivedFiles();
  EXPECT_EQ(EntriesBelow(temp_), 0);
}

// ---- Parts without a connection ------------------------------------------------------

#ifndef _WIN32
// Natively every read of the server's socket is also held to at most 7 bytes.
int RecvUpToSeven(NetSocket s, void* buffer, int length) {
  static int turn = 0;
  int cap = turn++ % 7 + 1;
  return (int)recv((int)s, buffer, (size_t)(length < cap ? length : cap), 0);
}
#endif

// A console whose bytes arrive in pieces of 1 to 7 bytes on the real sockets: the
// server's read loops put the header, the ".si" and every pixel together.
TEST_F(NetServerTest, BytesInPiecesOfOneToSevenMakeTheWholeStudy) {
  ConsoleStudy small = MakeConsoleStudy(dir_.Path(), 3, 1, 12, 10, false);
  ASSERT_EQ(small.images, 3);
#ifndef _WIN32
  gSockRecvStandIn = RecvUpToSeven;
#endif
  ConsoleSession session;
  session.send = StudyTransferBytes('S', "/usr/si/77/3.1", small);
  session.piecesUpTo = 7;
  session.timeoutMs = 40000;
  ConsoleOutcome out = console().Run(session);
#ifndef _WIN32
  gSockRecvStandIn = nullptr;
#endif
  ASSERT_TRUE(out.connected);
  EXPECT_EQ(out.sent, (int)session.send.size());
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  StudyRecord* s = FindKind(StudyReceived);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->imageCount, 3);
  EXPECT_EQ(s->columns, 12);
  EXPECT_EQ(s->rows, 10);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(0, memcmp(s->images[i].pixels, &small.words[(size_t)i * 12 * 10], 12 * 10 * 2)) << i;
  std::string si = temp_ + "/si/77/3.1.si";
  EXPECT_EQ(fs::file_size(si), small.si.size());
}

TEST(ConsoleAddresses, Parse) {
  uint32_t out[4];
  uint32_t loop = 0, other = 0;
  SockParseAddress("127.0.0.1", &loop);
  SockParseAddress("10.0.0.2", &other);
  EXPECT_EQ(ParseConsoleAddresses("127.0.0.1", out, 4), 1);
  EXPECT_EQ(out[0], loop);
  EXPECT_EQ(ParseConsoleAddresses(" 10.0.0.2 ,127.0.0.1", out, 4), 2);
  EXPECT_EQ(out[0], other);
  EXPECT_EQ(out[1], loop);
  EXPECT_EQ(ParseConsoleAddresses("", out, 4), 0);
  EXPECT_EQ(ParseConsoleAddresses("1, 1.2.3, host, 255.255.255.255, 300.1.1.1", out, 4), 0);
  EXPECT_EQ(ParseConsoleAddresses("1.1.1.1,2.2.2.2,3.3.3.3,4.4.4.4,5.5.5.5", out, 4), 4);
}

class ReceivedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snprintf(saved_, sizeof(saved_), "%s", gTempStudyFolder);
    SetTempStudyFolder("C:\\QMV_TEMP_@#$%&");
  }
  void TearDown() override { SetTempStudyFolder(saved_); }
  char saved_[260];
};

TEST_F(ReceivedPathTest, ConsoleNamesBecomeLocalPaths) {
  struct Row {
    const char* name;
    const char* path;  // null: refused
  } rows[] = {
      {"/usr/si/123/abc.si", "C:\\QMV_TEMP_@#$%&\\si\\123\\abc.si"},
      {"/usr/si/123/abc", "C:\\QMV_TEMP_@#$%&\\si\\123\\abc"},
      {"/si/1234.si", "C:\\QMV_TEMP_@#$%&\\si\\1234.si"},
      {"xx1234", "C:\\QMV_TEMP_@#$%&\\si\\1234"},
      {"/usr/a/b/c/d", "C:\\QMV_TEMP_@#$%&\\a\\b\\c\\d"},
      {"/usr/si/..", nullptr},
      {"/usr/../x", nullptr},
      {"/usr/si/../../x", nullptr},
      {"/usr/./x", nullptr},
      {"/usr/si//x", nullptr},
      {"/usr/si/", nullptr},
      {"C:/x/y", nullptr},
      {"/usr/D:/y", nullptr},
      {"/usr/a\\b", nullptr},
      {"/usr/si/con", nullptr},
      {"/usr/si/LPT1.txt", nullptr},
      {"/usr/si/COM\xB9", nullptr},
      {"/usr/si/com\xB2.si", nullptr},
      {"/usr/LPT\xB3/x", nullptr},
      {"/usr/si/COM\xB4", "C:\\QMV_TEMP_@#$%&\\si\\COM\xB4"},
      {"/usr/aux/x", nullptr},
      {"/usr/si/x.", nullptr},
      {"/usr/si/x ", nullptr},
      {"/usr/si/a?b", nullptr},
      {"/usr/si/a\x01", nullptr},
      {"/u", nullptr},
      {"", nullptr},
  };
  for (const Row& r : rows) {
    char out[260] = "x";
    bool ok = BuildReceivedPath(r.name, out, sizeof(out));
    if (r.path) {
      EXPECT_TRUE(ok) << r.name;
      EXPECT_STREQ(out, r.path) << r.name;
    } else {
      EXPECT_FALSE(ok) << r.name;
      EXPECT_STREQ(out, "") << r.name;
    }
  }
  EXPECT_FALSE(BuildReceivedPath(nullptr, nullptr, 0));
}

TEST_F(ReceivedPathTest, LimitsOfLengthAndLevels) {
  char out[260];
  // The longest path that fits: 259 characters.
  std::string folder = "C:\\QMV_TEMP_@#$%&\\a\\";
  std::string file(259 - folder.size(), 'f');
  EXPECT_TRUE(BuildReceivedPath(("/usr/a/" + file).c_str(), out, sizeof(out)));
  EXPECT_EQ(strlen(out), 259u);
  EXPECT_FALSE(BuildReceivedPath(("/usr/a/" + file + "g").c_str(), out, sizeof(out)));
  // A smaller buffer is never overrun.
  char small[24];
  EXPECT_FALSE(BuildReceivedPath("/usr/si/123/abc.si", small, sizeof(small)));
  std::string levels = "/u/";
  for (int i = 0; i < 50; i++) levels += "d/";
  EXPECT_TRUE(BuildReceivedPath((levels + "x").c_str(), out, sizeof(out)));
  EXPECT_FALSE(BuildReceivedPath((levels + "d/x").c_str(), out, sizeof(out)));
}

TEST(ScoutSliceRange, RangesAndPages) {
  ScanChunk scan;
  memset(&scan, 0, sizeof(scan));
  StudyRecord study;
  memset(&study, 0, sizeof(study));
  study.scanChunk = &scan;
  struct Row {
    int perSlice, s1, s2, first, last, page, s1After, s2After;
  } rows[] = {
      {2, 5, 8, 8, 15, 0, 5, 8},
      {1, 1, 40, 0, 19, 1, 1, 20},
      {1, 1, 20, 0, 19, 0, 1, 20},
      {1, 3, 3, 2, 2, 0, 3, 3},
      {3, 1, 7, 0, 19, 0, 1, 20},
      {1, 41, 100, 0, 19, 3, 1, 20},
  };
  for (const Row& r : rows) {
    scan.imagesPerSlice = (int16_t)r.perSlice;
    study.firstSlice = r.s1;
    study.lastSlice = r.s2;
    int32_t first = -1, last = -1;
    int32_t page = ScoutSliceRange(&study, &first, &last);
    EXPECT_EQ(first, r.first) << r.s1 << ".." << r.s2;
    EXPECT_EQ(last, r.last) << r.s1 << ".." << r.s2;
    EXPECT_EQ(page, r.page) << r.s1 << ".." << r.s2;
    EXPECT_EQ(study.firstSlice, r.s1After);
    EXPECT_EQ(study.lastSlice, r.s2After);
  }
}

}  // namespace

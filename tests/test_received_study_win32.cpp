// Studies sent to the real program by a console stand-in on the loopback: a small
// study, bad input of every kind, the boxes the program shows for them, and load.
// After each case the program still answers, serves the next transfer and keeps no
// temporary file but those of the study it shows.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "net/net_io.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The program's own temporary folder inside the test's Wine prefix.
const char kTempFolder[] = "C:\\QMV_TEMP_@#$%&";

void RemoveTempFolder() {
  std::error_code ec;
  fs::remove_all(kTempFolder, ec);
}

// Regular files below the temporary folder, as paths relative to it.
std::vector<std::string> TempFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::exists(kTempFolder, ec)) return files;
  for (fs::recursive_directory_iterator it(kTempFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), kTempFolder, ec).generic_string());
  return files;
}

int TempEntries() {
  std::error_code ec;
  if (!fs::exists(kTempFolder, ec)) return 0;
  int n = 0;
  for (fs::recursive_directory_iterator it(kTempFolder, ec), end; !ec && it != end; it.increment(ec)) n++;
  return n;
}

// A loopback port nothing listens on now.
int FreePort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}

class ReceivedStudyProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SockStartup());
    RemoveTempFolder();
    port_ = FreePort();
    ASSERT_GT(port_, 0);
    std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port_) +
                      "\r\nConsoleAddresses=127.0.0.1\r\nTimeOut=2000\r\n";
    qmv_.reset(new QmvProcess(programDir_.Path(), ini));
    ASSERT_TRUE(qmv_->Start());
    hwnd_ = qmv_->MainWindow();
    ASSERT_NE(hwnd_, nullptr);
    console_.reset(new ConsoleStandIn(port_));
    ASSERT_TRUE(console_->WaitUntilListening(15000));
    study_ = MakeConsoleStudy(fixtureDir_.Path(), 3, 2, 64, 64, false);
    ASSERT_EQ(study_.images, 6);
  }

  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) {
      PostMessageA(hwnd_, WM_CLOSE, 0, 0);
      EXPECT_EQ(qmv_->WaitExit(20000), 0);
      // Every study closed at the end: nothing of the transfers is left.
      EXPECT_EQ(TempEntries(), 0);
    }
    qmv_.reset();
    RemoveTempFolder();
  }

  // The program's window still handles messages.
  bool Answers() {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(hwnd_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
  }

  ConsoleOutcome Send(const Bytes& bytes, int replyBytes = 4) {
    ConsoleSession session;
    session.send = bytes;
    session.replyBytes = replyBytes;
    return console_->Run(session);
  }

  // Answers the program's box with that caption (two blanks appended) when it comes.
  bool AnswerBox(const std::string& caption, DWORD timeoutMs = 15000) {
    HWND box = qmv_->FindTitled(caption + "  ", timeoutMs);
    if (!box) return false;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 200 && IsWindow(box); i++) Sleep(25);
    return true;
  }

  // The good transfer after a case: served, and the only files kept are its own.
  void ExpectServesNext(const std::string& after) {
    EXPECT_TRUE(Answers()) << after;
    ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/si/88/9.1", study_));
    EXPECT_EQ(out.reply, AckBytes(0, 0, 2)) << after;
    std::vector<std::string> files = TempFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"si/88/9.1", "si/88/9.1.si"})) << after;
  }

  TempDir programDir_;
  TempDir fixtureDir_;
  std::unique_ptr<QmvProcess> qmv_;
  std::unique_ptr<ConsoleStandIn> console_;
  HWND hwnd_ = nullptr;
  int port_ = 0;
  ConsoleStudy study_;
};

TEST_F(ReceivedStudyProgram, SmallStudyIsShownAndTheProgramAnswers) {
  ConsoleOutcome out = Send(StudyTransferBytes('S', "/usr/si/1234/7.1", study_));
  ASSERT_TRUE(out.connected);
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  EXPECT_TRUE(Answers());
  std::vector<std::string> files = TempFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"si/1234/7.1", "si/1234/7.1.si"}));
  ExpectServesNext("a study");
  // Files of the replaced study are gone with it.
  EXPECT_FALSE(fs::exists(std::string(kTempFolder) + "\\si\\1234\\7.1.si"));
}

TEST_F(ReceivedStudyProgram, BadInputIsRefusedAndTheNextTransferServed) {
  Bytes good = StudyTransferBytes('S', "/usr/si/12/3.1", study_);
  size_t pixelsAt = 616 + study_.si.size();
  auto header = [&](const std::string& name1, const std::string& name2, int32_t size1) {
    ConsoleHeader h;
    h.name1 = name1;
    h.name2 = name2;
    h.size1 = size1;
    h.size2 = (int32_t)study_.si.size();
    return BuildConsoleHeader(h);
  };
  auto transfer = [&](const Bytes& head, const Bytes& pixels) {
    Bytes b = head;
    b.insert(b.end(), study_.si.begin(), study_.si.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  };

  struct Case {
    std::string what;
    ConsoleSession session;
    Bytes reply;          // empty: not read
    const char* box;      // a box the program shows for it, answered here
  };
  std::vector<Case> cases;
  enum { Whole, HalfClose, Close };
  auto add = [&](const std::string& what, const Bytes& send, Bytes reply, int end = Whole, int limit = -1,
                 const char* box = nullptr) {
    Case c;
    c.what = what;
    c.session.send = send;
    c.session.sendLimit = limit;
    c.session.halfClose = end == HalfClose;
    c.session.closeAfterSend = end == Close;
    c.reply = reply;
    c.box = box;
    cases.push_back(c);
  };

  int32_t pixels = (int32_t)study_.pixels.size();
  add("short header", good, AckBytes(1, 2, 0), HalfClose, 100);
  Bytes garbled(616, 0xC3);
  garbled[0] = 'S';
  add("garbled header", garbled, AckBytes(1, 2, 0));
  ConsoleHeader unknown;
  unknown.command = 'Q';
  unknown.fileCount = 0;
  add("unknown command without files", BuildConsoleHeader(unknown), AckBytes(1, 2, 0));
  for (const char* name : {"/usr/../../../windows/x", "/usr/si/../../x", "C:/windows/x", "/usr/si/a\\..\\..\\x",
                           "/usr/si/NUL", "/usr/si/x."}) {
    add(name, transfer(header(name, std::string(name) + ".si", pixels), study_.pixels), AckBytes(1, 2, 0));
  }
  add("over-long name", header(std::string(260, 'n'), "/usr/si/x.si", pixels), AckBytes(1, 2, 0));
  std::string longFolder = "/usr/" + std::string(240, 'l');
  add("over-long path", transfer(header(longFolder + "/x", longFolder + "/x.si", pixels), study_.pixels),
      AckBytes(1, 2, 0));
  {
    Bytes more = study_.pixels;
    more.resize(more.size() + 4096, 0);
    // Size 1 is recorded, not trusted: the images the ".si" sizes are read, and the
    // program never waits for announced bytes that do not come.
    add("pixel size larger than the images",
        transfer(header("/usr/si/12/3.1", "/usr/si/12/3.1.si", pixels + 4096), more), AckBytes(0, 0, 2));
    add("size 1 above what the console sends",
        transfer(header("/usr/si/12/3.1", "/usr/si/12/3.1.si", pixels + 65536), study_.pixels), AckBytes(0, 0, 2));
    add("size 1 a byte short of the images",
        transfer(header("/usr/si/12/3.1", "/usr/si/12/3.1.si", pixels - 1), study_.pixels), AckBytes(0, 0, 2));
  }
  add("claimed pixels larger than what is sent", good, AckBytes(1, 2, 0), HalfClose,
      (int)(pixelsAt + pixels / 3), "Study Transfer Error");
  add("closed in the middle of the transfer", good, Bytes(), Close, (int)(pixelsAt + pixels / 2),
      "Study Transfer Error");
  add("closed inside the .si file", good, Bytes(), Close, (int)(616 + study_.si.size() / 2));
  {
    Bytes junk = good;
    for (size_t i = 616; i < pixelsAt; i++) junk[i] = 0x3C;
    add("garbled .si file", junk, AckBytes(1, 2, 0), Whole, -1, "GetIndChunk error");
  }

  for (Case& c : cases) {
    std::future<ConsoleOutcome> out =
        std::async(std::launch::async, [&] { return ConsoleStandIn(port_).Run(c.session); });
    if (c.box) {
      EXPECT_TRUE(AnswerBox(c.box)) << c.what;
    }
    ConsoleOutcome got = out.get();
    EXPECT_TRUE(got.connected) << c.what;
    if (!c.reply.empty()) {
      EXPECT_EQ(got.reply, c.reply) << c.what;
    }
    EXPECT_FALSE(fs::exists("C:\\windows\\x")) << c.what;
    ExpectServesNext(c.what);
  }

  // A peer that connects and sends nothing gets the failure after the time-out.
  ConsoleSession silent;
  silent.timeoutMs = 15000;
  EXPECT_EQ(console_->Run(silent).reply, AckBytes(1, 2, 0));
  ExpectServesNext("a silent peer");

  // A study under any other letter is served like 'S'.
  EXPECT_EQ(Send(StudyTransferBytes('Z', "/usr/si/88/9.1", study_)).reply, AckBytes(0, 0, 2));
  ExpectServesNext("an unknown letter");
}

// The visible "Study Transfer Error" boxes of one process.
struct BoxCount {
  DWORD process;
  int boxes;
};

BOOL CALLBACK CountTransferErrorBoxes(HWND hwnd, LPARAM lp) {
  BoxCount* c = (BoxCount*)lp;
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  char title[64] = "";
  GetWindowTextA(hwnd, title, sizeof(title));
  if (process == c->process && IsWindowVisible(hwnd) && strcmp(title, "Study Transfer Error  ") == 0) c->boxes++;
  return TRUE;
}

// Failed receipts in a row while nobody answers: one "Study Transfer Error" box at a
// time, never nested ones, and the console is still served meanwhile.
TEST_F(ReceivedStudyProgram, FailedReceiptsShowOneBoxAtATime) {
  Bytes good = StudyTransferBytes('S', "/usr/si/12/3.1", study_);
  size_t pixelsAt = 616 + study_.si.size();
  for (int i = 0; i < 3; i++) {
    ConsoleSession cut;
    cut.send = good;
    cut.sendLimit = (int)(pixelsAt + study_.pixels.size() / 2);
    cut.halfClose = true;
    EXPECT_EQ(console_->Run(cut).reply, AckBytes(1, 2, 0)) << i;
  }
  ASSERT_TRUE(qmv_->FindTitled("Study Transfer Error  ") != nullptr);
  Sleep(300);
  BoxCount count = {qmv_->Id(), 0};
  EnumWindows(CountTransferErrorBoxes, (LPARAM)&count);
  EXPECT_EQ(count.boxes, 1);
  EXPECT_TRUE(AnswerBox("Study Transfer Error"));
  ExpectServesNext("failed receipts");
}

// The window closed while a study arrives: the transfer is ended before any study is
// freed, the program ends with 0 and leaves nothing of the transfer behind.
TEST_F(ReceivedStudyProgram, ClosingTheWindowMidTransferEndsTheTransferFirst) {
  ConsoleStudy big = MakeConsoleStudy(fixtureDir_.Path(), 20, 1, 256, 256, false);
  Bytes bytes = StudyTransferBytes('S', "/usr/si/5/1.1", big);
  for (UINT message : {(UINT)WM_CLOSE, (UINT)WM_ENDSESSION}) {
    if (message == WM_ENDSESSION) {
      // A second program for the second road.
      qmv_.reset(new QmvProcess(programDir_.Path(), ""));
      std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port_) +
                        "\r\nConsoleAddresses=127.0.0.1\r\nTimeOut=2000\r\n";
      qmv_.reset(new QmvProcess(programDir_.Path(), ini));
      ASSERT_TRUE(qmv_->Start());
      hwnd_ = qmv_->MainWindow();
      ASSERT_NE(hwnd_, nullptr);
      ASSERT_TRUE(console_->WaitUntilListening(15000));
    }
    std::future<ConsoleOutcome> out = std::async(std::launch::async, [&] {
      ConsoleSession session;
      session.send = bytes;
      // Half the pixels, then the console waits: the server is inside its reads.
      session.sendLimit = (int)(616 + big.si.size() + big.pixels.size() / 2);
      session.timeoutMs = 20000;
      return ConsoleStandIn(port_).Run(session);
    });
    Sleep(1500);
    if (message == WM_CLOSE)
      PostMessageA(hwnd_, WM_CLOSE, 0, 0);
    else
      PostMessageA(hwnd_, WM_ENDSESSION, 1, 0);
    EXPECT_EQ(qmv_->WaitExit(20000), 0) << message;
    ConsoleOutcome got = out.get();
    EXPECT_TRUE(got.connected) << message;
    EXPECT_LT(got.elapsedMs, 15000) << message;
    EXPECT_EQ(TempEntries(), 0) << message;
  }
  hwnd_ = nullptr;
}

// A study whose images fail the orientation check: its warning box comes after the
// reply and holds nothing; while nobody answers it, the console has its reply within
// the time-out and the next transfer is served too.
TEST_F(ReceivedStudyProgram, AWarningBoxHoldsNeitherTheReplyNorTheNextTransfer) {
  ConsoleStudy old = MakeChangedConsoleStudy(fixtureDir_.Path(), 3, 64, 48, [](SiStudy* st) {
    memset(st->scan.softwareRelease, 0, sizeof(st->scan.softwareRelease));
    memcpy(st->scan.softwareRelease, "V3.5", 4);
    for (ImageChunk& image : st->images) {
      image.planeAngle1 = -90;
      image.planeAngle2 = -90;
      image.planeAngle3 = -45;
    }
  });
  ASSERT_EQ(old.images, 3);
  ConsoleSession session;
  session.send = StudyTransferBytes('S', "/usr/si/31/1.1", old);
  session.timeoutMs = 8000;
  ConsoleOutcome out = console_->Run(session);
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  EXPECT_LT(out.elapsedMs, 2000);  // the receive time-out
  HWND box = qmv_->FindTitled("Display Warning!  ", 10000);
  ASSERT_NE(box, nullptr);
  // The box is up and nobody answers it: the console is served all the same.
  session.send = StudyTransferBytes('S', "/usr/si/31/2.1", study_);
  out = console_->Run(session);
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  EXPECT_LT(out.elapsedMs, 2000);
  EXPECT_TRUE(IsWindow(box));
  EXPECT_TRUE(AnswerBox("Display Warning!"));
  ExpectServesNext("a warning box");
}

// A console that fills size 1 with 1 while it streams 40 images of 256 x 256: the
// whole study is read (none of it left unread, which would reset the connection),
// and the console reads its reply.
TEST_F(ReceivedStudyProgram, SizeOneOfOneStillGetsTheWholeStudy) {
  ConsoleStudy big = MakeConsoleStudy(fixtureDir_.Path(), 40, 1, 256, 256, false);
  ConsoleHeader h;
  h.name1 = "/usr/si/32/1.1";
  h.name2 = h.name1 + ".si";
  h.size1 = 1;
  h.size2 = (int32_t)big.si.size();
  Bytes bytes = BuildConsoleHeader(h);
  bytes.insert(bytes.end(), big.si.begin(), big.si.end());
  bytes.insert(bytes.end(), big.pixels.begin(), big.pixels.end());
  ConsoleOutcome out = Send(bytes);
  EXPECT_EQ(out.sent, (int)bytes.size());
  EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
  EXPECT_FALSE(out.serverClosed && out.reply.empty());
  ExpectServesNext("size 1 of 1");
}

TEST_F(ReceivedStudyProgram, InterventionalRequestWithoutTheExamPath) {
  ConsoleHeader kpl;
  kpl.command = 'I';
  std::future<ConsoleOutcome> out = std::async(std::launch::async, [&] {
    ConsoleSession session;
    session.send = BuildConsoleHeader(kpl);
    session.replyBytes = 7;
    return ConsoleStandIn(port_).Run(session);
  });
  // Without the exam path in the maker ini the screen says so and does not open
  // (the server waits for the command it sent), then the server's word on the
  // missing answer.
  EXPECT_TRUE(AnswerBox("Data Error."));
  EXPECT_TRUE(AnswerBox("Comm Problem."));
  EXPECT_EQ(out.get().reply, AckNakBytes(false));
  ExpectServesNext("an 'I' request");
}

TEST_F(ReceivedStudyProgram, LoadInARowAndAtOnce) {
  ConsoleStudy tiny = MakeConsoleStudy(fixtureDir_.Path(), 2, 1, 32, 32, false);
  Bytes bytes = StudyTransferBytes('S', "/usr/si/7/1.1", tiny);
  DWORD start = GetTickCount();
  for (int i = 0; i < 200; i++) {
    ConsoleOutcome out = Send(bytes);
    ASSERT_EQ(out.reply, AckBytes(0, 0, 2)) << i;
  }
  printf("200 transfers in a row: %lu ms\n", (unsigned long)(GetTickCount() - start));
  EXPECT_TRUE(Answers());
  start = GetTickCount();
  std::vector<ConsoleSession> sessions(50);
  for (int i = 0; i < 50; i++) {
    sessions[i].send = StudyTransferBytes('S', "/usr/si/7/" + std::to_string(i) + ".1", tiny);
    sessions[i].timeoutMs = 40000;
  }
  std::vector<ConsoleOutcome> outs = console_->RunAtOnce(sessions);
  ASSERT_EQ(outs.size(), 50u);
  for (int i = 0; i < 50; i++) EXPECT_EQ(outs[i].reply, AckBytes(0, 0, 2)) << i;
  printf("50 connections at once: %lu ms\n", (unsigned long)(GetTickCount() - start));
  EXPECT_TRUE(Answers());
  // Only the last study is open: two files.
  EXPECT_EQ(TempFiles().size(), 2u);
  ExpectServesNext("load");
}

}  // namespace

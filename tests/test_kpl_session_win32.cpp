// A whole interventional session with the console stand-in against the real
// program: 'S' shows the reference study, 'I' opens the screen, 'A' gets the plane
// (checked byte for byte against the plane the test set), a scroll-bar step and a
// shift drag change it, images sent with 'S' are taken, Cancel makes the next 'A'
// a "NAK" that closes the screen and gives the lock back.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "net/host_records.h"
#include "net/net_io.h"
#include "planning/plane_model.h"
#include "store/exam_file.h"
#include "store/geometry.h"
#include "store/numeric.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/kpl_exam_fixture.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/temp_dir.h"

namespace {

const char kCaption[] = "Quarvel Planovar (KPL) System - For Investigational Use Only";

int FreePort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}

// The reply the screen must give for an axial plane centred at (I, L, A) and the
// exam index.
Bytes ExpectedReply(const ExamRecord& read, const double centre[3], bool writeRow, int32_t index) {
  ExamRecord exam = read;
  if (writeRow) {
    PlaneState state;
    memset(&state, 0, sizeof(state));
    RotationMatrixFromAngles(state.plane.normal, state.plane.axis2, state.plane.axis3, 0, 0, 0);
    memcpy(state.plane.centre, centre, sizeof(state.plane.centre));
    WritePlaneToExamRow(&state, &exam);
  }
  Bytes b(kPlaneReplySize);
  memcpy(b.data(), "ACK", 3);
  int32_t count = kPlaneReplyCount;
  memcpy(b.data() + 3, &count, 4);  // little-endian on this machine
  memcpy(b.data() + 7, &exam, sizeof(exam));
  memcpy(b.data() + 7 + sizeof(exam), &index, 4);
  return b;
}

class KplSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SockStartup());
    port_ = FreePort();
    ASSERT_GT(port_, 0);
    examPath_ = dir_.WriteText("kpl.exam", KplExamText());
    for (char& c : examPath_)
      if (c == '/') c = '\\';
    ASSERT_TRUE(WritePrivateProfileStringA("FilePaths", "ScanFile", examPath_.c_str(), "Quarvel.ini"));
    std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port_) +
                      "\r\nConsoleAddresses=127.0.0.1\r\nTimeOut=2000\r\n[Interventional]\r\nControl=Screen\r\n";
    qmv_.reset(new QmvProcess(programDir_.Path(), ini));
    ASSERT_TRUE(qmv_->Start());
    hwnd_ = qmv_->MainWindow();
    ASSERT_NE(hwnd_, nullptr);
    console_.reset(new ConsoleStandIn(port_));
    ASSERT_TRUE(console_->WaitUntilListening(15000));
    // The exam names accession 4321: the study number; the RIS text differs.
    reference_ = MakeConsoleStudy(fixtureDir_.Path(), 1, 1, 64, 64, false, "ACC-0001", 4321);
    image_ = MakeConsoleStudy(fixtureDir_.Path(), 1, 1, 64, 64, false, "ACC-0001", 4321);
    ASSERT_EQ(reference_.images, 1);
    memset(&exam_, 0, sizeof(exam_));
    ReadExamFile(examPath_.c_str(), &exam_);
  }

  void TearDown() override {
    WritePrivateProfileStringA("FilePaths", "ScanFile", nullptr, "Quarvel.ini");
    if (hwnd_ && IsWindow(hwnd_)) {
      PostMessageA(hwnd_, WM_CLOSE, 0, 0);
      qmv_->WaitExit(20000);
    }
    qmv_.reset();
  }

  ConsoleOutcome Request(char letter, int replyBytes) {
    ConsoleHeader h;
    h.command = letter;
    ConsoleSession session;
    session.send = BuildConsoleHeader(h);
    session.replyBytes = replyBytes;
    return console_->Run(session);
  }

  ConsoleOutcome SendStudy(const ConsoleStudy& study, const std::string& name) {
    ConsoleSession session;
    session.send = StudyTransferBytes('S', name, study);
    session.replyBytes = 7;
    return console_->Run(session);
  }

  TempDir dir_, programDir_, fixtureDir_;
  std::string examPath_;
  std::unique_ptr<QmvProcess> qmv_;
  std::unique_ptr<ConsoleStandIn> console_;
  HWND hwnd_ = nullptr;
  int port_ = 0;
  ConsoleStudy reference_, image_;
  ExamRecord exam_;
};

TEST_F(KplSession, ScriptedSession) {
  ASSERT_EQ(exam_.rows[0].left, 10.0f);
  // The reference study, then 'I': the screen opens and the console hears ACK.
  ConsoleOutcome ref = SendStudy(reference_, "/usr/si/4321/1.1");
  ASSERT_TRUE(ref.connected);
  EXPECT_EQ(ref.reply, AckBytes(0, 0, 2));
  ConsoleOutcome open = Request('I', 7);
  EXPECT_EQ(open.reply, AckNakBytes(true));
  HWND screen = qmv_->FindTitled(kCaption, 10000);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(screen, 1214)));   // "Scan A"
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(screen, 1215)));  // the Pause slot stays hidden
  // The two exam buttons inside the dialog's own "Exams" box, the box right of the
  // image square and inside the client area.
  RECT box, client;
  ASSERT_TRUE(GetWindowRect(GetDlgItem(screen, 1207), &box));
  GetClientRect(screen, &client);
  MapWindowPoints(screen, nullptr, (POINT*)&client, 2);
  EXPECT_GE(box.left, client.left + (client.bottom - client.top));
  EXPECT_LE(box.right, client.right);
  for (int id : {1214, 1216}) {
    RECT b;
    ASSERT_TRUE(GetWindowRect(GetDlgItem(screen, id), &b));
    EXPECT_GE(b.left, box.left) << id;
    EXPECT_LE(b.right, box.right) << id;
    EXPECT_GE(b.top, box.top) << id;
    EXPECT_LE(b.bottom, box.bottom) << id;
  }

  // Before any image: row 0 exactly as read.
  double centre[3] = {-30, 10, 20};
  ConsoleOutcome first = Request('A', kPlaneReplySize);
  EXPECT_EQ(first.reply, ExpectedReply(exam_, centre, false, 0));

  // An image arrives; the plane, unchanged, is written into the row from now on.
  EXPECT_EQ(SendStudy(image_, "/usr/si/4321/2.1").reply, AckNakBytes(true));
  EXPECT_EQ(Request('A', kPlaneReplySize).reply, ExpectedReply(exam_, centre, true, 0));

  // One line down on the up-down bar: its edit reads -1, the plane moves 1 mm
  // along axis3 (A) the other way.
  HWND upDown = GetDlgItem(screen, 1195);
  ASSERT_NE(upDown, nullptr);
  SendMessageA(screen, WM_VSCROLL, SB_LINEDOWN, (LPARAM)upDown);
  char text[16] = "";
  GetDlgItemTextA(screen, 1198, text, sizeof(text));
  EXPECT_STREQ(text, "-1");
  centre[2] = 19;
  EXPECT_EQ(Request('A', kPlaneReplySize).reply, ExpectedReply(exam_, centre, true, 0));

  // Pause selects exam slot 1; the next reply carries it.
  SendMessageA(screen, WM_COMMAND, 1208, 0);
  EXPECT_EQ(Request('A', kPlaneReplySize).reply, ExpectedReply(exam_, centre, true, 1));

  // A shift drag (command 4012): the pointer an eighth of the height above the
  // centre gives the up-down value 100, so the plane moves 101 mm from -1.
  SendMessageA(screen, WM_COMMAND, 4012, 0);
  RECT c;
  GetClientRect(screen, &c);
  int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
  int y = cy - (c.bottom - c.top) / 8;
  int t = RoundToInt((cy - y) * 800.0 / (c.bottom - c.top));
  POINT p = {cx, y};
  ClientToScreen(screen, &p);
  SetCursorPos(p.x, p.y);
  SendMessageA(screen, WM_MOUSEMOVE, 0, MAKELPARAM(cx, y));
  SendMessageA(screen, WM_RBUTTONDOWN, 0, 0);
  centre[2] = 19 + (t + 1);
  EXPECT_EQ(Request('A', kPlaneReplySize).reply, ExpectedReply(exam_, centre, true, 1));

  // Another image is taken.
  EXPECT_EQ(SendStudy(image_, "/usr/si/4321/3.1").reply, AckNakBytes(true));

  // 'B' during the session leaves the idle mode as it is: the screen stays and the
  // plane is still the one set.
  EXPECT_TRUE(Request('B', 4).connected);
  EXPECT_TRUE(IsWindow(screen));
  EXPECT_EQ(Request('A', kPlaneReplySize).reply, ExpectedReply(exam_, centre, true, 1));

  // Cancel: the notice shows, the next request is refused and the screen closes.
  PostMessageA(screen, WM_COMMAND, IDCANCEL, 0);
  EXPECT_NE(qmv_->FindTitled("Closing KPL", 10000), nullptr);
  EXPECT_EQ(Request('A', kPlaneReplySize).reply, AckNakBytes(false));
  for (int i = 0; i < 200 && IsWindow(screen); i++) Sleep(25);
  EXPECT_FALSE(IsWindow(screen));
  // The lock is back: a study transfer is served as before the session.
  EXPECT_EQ(SendStudy(reference_, "/usr/si/4321/4.1").reply, AckBytes(0, 0, 2));
}

}  // namespace

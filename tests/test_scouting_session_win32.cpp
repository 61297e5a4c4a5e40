// Console scouting sessions with the real program: the console stand-in sends scout
// slices ('E') with its scan limits, the scouting screen opens on them, the stacks
// are edited through the panel, OK (or the console's way out, 4116) sends the 'C'
// readback and the host stand-in decodes it: the slice count, the scout slice and
// image, the total of images, the checksum, and every slice's thickness, field of
// view and centre in patient millimetres against the scout image's own geometry.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/host_records.h"
#include "net/net_io.h"
#include "store/geometry.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/scout_session_win32.h"
#include "tests/support/temp_dir.h"

namespace {

void Put16(uint8_t* p, int16_t v) {
  p[0] = (uint8_t)((uint16_t)v >> 8);
  p[1] = (uint8_t)v;
}
// The console's limits on the wire: 3 slices (1 .. 20), FoV 20 cm (5 .. 40), thickness
// 5 mm (1 .. 10), interval 6 mm (1 .. 20), 3 images, one per slice, gap factor 1.
void FillLimits(uint8_t* w) {
  memset(w, 0, 70);
  Put16(w + 0, 3);
  Put16(w + 2, 1);
  Put16(w + 4, 20);
  const float values[9] = {20, 5, 40, 5, 1, 10, 6, 1, 20};
  for (int i = 0; i < 9; i++) PutFloat(w + 6 + 4 * i, values[i]);
  Put16(w + 60, 0);
  Put16(w + 62, 3);
  Put16(w + 64, 1);
  PutFloat(w + 66, 1.0f);
}

int16_t Wire16(const uint8_t* p) { return (int16_t)((p[0] << 8) | p[1]); }

// The 'C' block as the host reads it.
struct Readback {
  size_t size = 0;
  char letter = 0;
  std::string name;
  int16_t count = 0, scoutSlice = 0, scoutImage = 0, totalImages = 0;
  int32_t checksum = 0, byteSum = 0;
  std::vector<ReadbackSlice> slices;
  std::vector<uint32_t> floatBits;  // the raw bits of every sent float, in order
};

Readback Decode(const Bytes& got) {
  Readback r;
  r.size = got.size();
  if (got.size() != (size_t)kMsgBlockSize) return r;
  r.letter = (char)got[4];
  r.name = std::string((const char*)&got[8], strnlen((const char*)&got[8], 260));
  r.count = Wire16(&got[536]);
  r.scoutSlice = Wire16(&got[538]);
  r.scoutImage = Wire16(&got[540]);
  r.totalImages = Wire16(&got[7710]);
  r.checksum = GetWire32(&got[7712]);
  r.byteSum = ReadbackByteSum(got.data());
  int n = r.count < 0 ? -r.count : r.count;
  for (int i = 0; i < n && i < 256; i++) {
    ReadbackSlice s;
    GetReadbackSlice(&got[542 + 28 * (size_t)i], &s);
    r.slices.push_back(s);
    for (int k = 0; k < 5; k++) {
      const uint8_t* p = &got[542 + 28 * (size_t)i + 4 * (size_t)k];
      r.floatBits.push_back((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
    }
  }
  return r;
}

// The synthetic console study's image k (0-based): axial, centred at Left 0,
// Anterior 0, Superior -20 + 5 k, slice number k + 1, image number 1.
double SuperiorOf(int k) { return -20.0 + 5.0 * k; }

// One program run with the console and host stand-ins; readbacks are collected
// until Finish.
class ConsoleScouting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SockStartup());
    host_.reset(new HostStandIn());
    ASSERT_NE(host_->Port(), 0);
    int port = FreePort();
    ASSERT_GT(port, 0);
    std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port) +
                      "\r\nConsoleAddresses=127.0.0.1\r\nTimeOut=3000\r\nHostAddress=127.0.0.1\r\nUnixServerPort=" +
                      std::to_string(host_->Port()) + "\r\n";
    qmv_.reset(new QmvProcess(programDir_.Path(), ini));
    ASSERT_TRUE(qmv_->Start());
    main_ = qmv_->MainWindow();
    ASSERT_NE(main_, nullptr);
    console_.reset(new ConsoleStandIn(port));
    ASSERT_TRUE(console_->WaitUntilListening(15000));
  }
  void TearDown() override {
    if (main_ && IsWindow(main_)) {
      PostMessageA(main_, WM_CLOSE, 0, 0);
      EXPECT_EQ(qmv_->WaitExit(20000), 0);
    }
  }
  // The host answers that many readbacks, each with "done".
  void ExpectReadbacks(int n) {
    StandInScript script;
    script.expectBytes = kMsgBlockSize;
    script.reply = {0, 0, 2, 0};
    host_->Serve(std::vector<StandInScript>((size_t)n, script), 90000);
  }
  std::vector<Readback> Finish() {
    std::vector<Readback> out;
    for (const StandInConnection& c : host_->Finish()) out.push_back(Decode(c.received));
    return out;
  }
  // A scout-slice transfer of a study of `images` 64 x 64 axial images whose scout
  // range is first .. last (1-based).
  void SendScoutSlices(int images, int first, int last, const uint8_t* limits) {
    ConsoleStudy study = MakeConsoleStudy(fixtureDir_.Path(), images, 1, 64, 64, false);
    ASSERT_EQ(study.images, images);
    ConsoleHeader h;
    h.command = 'E';
    h.name1 = "/usr/si/40/7.1";
    h.size1 = (int32_t)study.pixels.size();
    h.name2 = h.name1 + ".si";
    h.size2 = (int32_t)study.si.size();
    h.firstScoutSlice = (int16_t)first;
    h.lastScoutSlice = last;
    memcpy(h.limits, limits, 70);
    Bytes bytes = BuildConsoleHeader(h);
    bytes.insert(bytes.end(), study.si.begin(), study.si.end());
    bytes.insert(bytes.end(), study.pixels.begin(), study.pixels.end());
    ConsoleSession session;
    session.send = bytes;
    ASSERT_TRUE(console_->Run(session).connected);
  }
  // The screen's Presat button once the screen is up (null when it did not open).
  HWND WaitForScreen() {
    HWND presat = FindControl(main_, "BUTTON", "Presat", 15000);
    // The controls are made in their order: the last one says they all are there.
    FindControl(main_, "BUTTON", "Bright Balance", 2000);
    return presat;
  }
  void WaitGone(HWND control) {
    for (int i = 0; i < 200 && IsWindow(control); i++) Sleep(50);
    EXPECT_FALSE(IsWindow(control));
  }
  void Command(WPARAM id) { SendMessageA(main_, WM_COMMAND, id, 0); }

  TempDir programDir_, fixtureDir_;
  std::unique_ptr<HostStandIn> host_;
  std::unique_ptr<QmvProcess> qmv_;
  std::unique_ptr<ConsoleStandIn> console_;
  HWND main_ = nullptr;
};

// What every readback must hold whatever was planned: the checksum over its
// bytes, finite floats, and each slice inside the console's bounds.
void ExpectSound(const Readback& r, float minFov, float maxFov, float minThick, float maxThick) {
  EXPECT_EQ(r.checksum, r.byteSum);
  for (uint32_t bits : r.floatBits) {
    float f;
    memcpy(&f, &bits, 4);
    EXPECT_TRUE(std::isfinite(f)) << std::hex << bits;
  }
  for (const ReadbackSlice& s : r.slices) {
    EXPECT_GE(s.Fov, minFov);
    EXPECT_LE(s.Fov, maxFov);
    EXPECT_GE(s.Thick, minThick);
    EXPECT_LE(s.Thick, maxThick);
  }
}

}  // namespace

TEST_F(ConsoleScouting, ConsoleScoutSliceToReadback) {
  uint8_t limits[70];
  FillLimits(limits);
  SendScoutSlices(3, 2, 2, limits);

  // The screen comes up on the one scout slice.
  HWND presat = WaitForScreen();
  ASSERT_NE(presat, nullptr) << "the scouting screen did not open";
  HWND angle = FindControl(main_, "EDIT", nullptr, 1000);
  ASSERT_NE(angle, nullptr);

  // One slice more, and the stack turned to 90 degrees through the first-angle edit.
  Command(3);
  HWND edit17 = GetDlgItem(main_, 17);
  ASSERT_NE(edit17, nullptr);
  SendMessageA(edit17, WM_SETTEXT, 0, (LPARAM) "90");
  Command(MAKEWPARAM(17, 0x200));

  // OK: the readback goes to the host.
  ExpectReadbacks(1);
  PostMessageA(main_, WM_COMMAND, 0, 0);
  std::vector<Readback> seen = Finish();
  ASSERT_EQ(seen.size(), 1u);
  const Readback& r = seen[0];
  ASSERT_EQ(r.size, (size_t)kMsgBlockSize);
  EXPECT_EQ(r.letter, 'C');
  EXPECT_EQ(r.count, 2);  // without an exam file a console study starts with one slice; one added
  EXPECT_EQ(r.name, "/usr/si/40/7.1");
  // The scout image the screen showed: slice 2; its image number 1 (the screen's
  // opening took the console's request over); the total is the console's 3 (never
  // below it).
  EXPECT_EQ(r.scoutSlice, 2);
  EXPECT_EQ(r.scoutImage, 1);
  EXPECT_EQ(r.totalImages, 3);
  ExpectSound(r, 5, 40, 1, 10);
  ASSERT_EQ(r.slices.size(), 2u);
  const ReadbackSlice& first = r.slices[0];
  const ReadbackSlice& second = r.slices[1];
  EXPECT_FLOAT_EQ(first.Thick, 5);
  EXPECT_FLOAT_EQ(first.Fov, 20);
  // Turned upright on the axial scout of slice 2, the slices lie side by side
  // across it, one interval apart in Left, in the scout's plane, the stack's middle
  // slice (the first one built) staying on the scout's centre.
  double d = sqrt(pow(first.Left - second.Left, 2) + pow(first.Ant - second.Ant, 2) + pow(first.Sup - second.Sup, 2));
  EXPECT_NEAR(d, 6, 0.2);
  for (const ReadbackSlice& s : r.slices) {
    EXPECT_NEAR(s.Sup, SuperiorOf(1), 0.1);
    EXPECT_NEAR(s.Ant, 0, 0.2);
  }
  EXPECT_NEAR(fabs(first.Left - second.Left), 6, 0.2);
  EXPECT_NEAR(second.Left, 0, 0.2);
  // The screen is gone.
  WaitGone(presat);
}

// The console's own defaults outside its bounds (or not a number) are held to the
// bounds before they go back: a thickness of 50 against 20, a FoV of 100 against
// 50, an interval of 0.5 against 1; a FoV that is no number becomes the scout's.
TEST_F(ConsoleScouting, TheConsolesDefaultsAreHeldToItsBounds) {
  struct Case {
    float fov, thick, interval;
    float wantFov, wantThick, wantInterval;
  } cases[] = {
      {100, 50, 0.5f, 50, 20, 1},
      {std::nanf(""), 5, 6, 25.6f, 5, 6},  // the scout image's 25.6 cm
  };
  ExpectReadbacks(2);
  for (const Case& c : cases) {
    uint8_t limits[70];
    FillLimits(limits);
    const float values[9] = {c.fov, 5, 50, c.thick, 1, 20, c.interval, 1, 20};
    for (int i = 0; i < 9; i++) PutFloat(limits + 6 + 4 * i, values[i]);
    SendScoutSlices(3, 2, 2, limits);
    HWND presat = WaitForScreen();
    ASSERT_NE(presat, nullptr) << "the scouting screen did not open";
    // Two slices more: three slices about the scout's centre, across the frame.
    Command(3);
    Command(3);
    PostMessageA(main_, WM_COMMAND, 0, 0);
    WaitGone(presat);
  }
  std::vector<Readback> seen = Finish();
  ASSERT_EQ(seen.size(), 2u);
  for (size_t k = 0; k < seen.size(); k++) {
    const Readback& r = seen[k];
    const Case& c = cases[k];
    SCOPED_TRACE(k);
    ASSERT_EQ(r.size, (size_t)kMsgBlockSize);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.scoutSlice, 2);
    ExpectSound(r, 5, 50, 1, 20);
    for (int i = 0; i < 3; i++) {
      const ReadbackSlice& s = r.slices[(size_t)i];
      EXPECT_FLOAT_EQ(s.Fov, c.wantFov);
      EXPECT_FLOAT_EQ(s.Thick, c.wantThick);
      // Horizontal lines on the axial scout: coronal slices one interval apart from
      // posterior to anterior, the middle one on the scout's centre.
      EXPECT_NEAR(s.Ant, (i - 1) * c.wantInterval, 0.1) << i;
      EXPECT_NEAR(s.Sup, SuperiorOf(1), 0.1) << i;
      EXPECT_NEAR(s.Left, 0, 0.1) << i;
    }
  }
}

// The scout slice sent is the image of the frame "Scout Image to File" names, and
// the console's way out sends the slice the frame shows then, not the last one sent.
TEST_F(ConsoleScouting, TheScoutSliceIsTheOneChosenAndShown) {
  ExpectReadbacks(2);
  uint8_t limits[70];
  FillLimits(limits);
  // Three scout slices: all three marked for the user, who takes them with 4335
  // into three frames (all axial: in their order), and checks "3rd".
  SendScoutSlices(3, 1, 3, limits);
  HWND third = nullptr;
  for (int i = 0; i < 100 && !third; i++) {
    Command(4335);
    third = FindWindowExA(main_, nullptr, "BUTTON", "3rd");
    if (!third) Sleep(100);
  }
  ASSERT_NE(third, nullptr) << "the three frames did not open";
  HWND presat = WaitForScreen();
  ASSERT_NE(presat, nullptr);
  Command(39);
  EXPECT_EQ(SendMessageA(third, BM_GETCHECK, 0, 0), BST_CHECKED);
  PostMessageA(main_, WM_COMMAND, 0, 0);
  WaitGone(presat);

  // One scout slice of five: the single frame on slice 3, paged to slice 5, and
  // the console's way out.
  SendScoutSlices(5, 3, 3, limits);
  presat = WaitForScreen();
  ASSERT_NE(presat, nullptr);
  Command(4099);
  Command(4099);
  PostMessageA(main_, WM_COMMAND, 4116, 0);
  WaitGone(presat);

  std::vector<Readback> seen = Finish();
  ASSERT_EQ(seen.size(), 2u);
  const Readback& ok = seen[0];
  ASSERT_EQ(ok.size, (size_t)kMsgBlockSize);
  EXPECT_EQ(ok.count, 1);
  EXPECT_EQ(ok.scoutSlice, 3);
  // The request was taken over by the user: the chosen frame's image number.
  EXPECT_EQ(ok.scoutImage, 1);
  ExpectSound(ok, 5, 40, 1, 10);
  ASSERT_EQ(ok.slices.size(), 1u);
  // The stack was placed on frame 1, slice 1's image.
  EXPECT_NEAR(ok.slices[0].Sup, SuperiorOf(0), 0.1);
  EXPECT_NEAR(ok.slices[0].Ant, 0, 0.1);
  EXPECT_NEAR(ok.slices[0].Left, 0, 0.1);

  const Readback& out = seen[1];
  ASSERT_EQ(out.size, (size_t)kMsgBlockSize);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(out.scoutSlice, 5);
  EXPECT_TRUE(out.slices.empty());
  EXPECT_EQ(out.checksum, out.byteSum);
}

// An exam whose base exam plans a radial step: the session starts in Radial mode
// with a fan of single-slice stacks about the scout's centre, 15 degrees apart; the
// slice lines are white, as the White button shows.
TEST_F(ConsoleScouting, ARadialStepInTheBaseExamStartsTheFan) {
  std::string base = fixtureDir_.WriteText("base.exam", "[ExamMisc]\r\nRadialStep=15\r\n");
  std::string exam = fixtureDir_.WriteText(
      "scout.exam",
      "[Initializations]\r\nResumeScoutingClicked=0\r\nScoutDoubleClick=0\r\nSubScanTime=0.0\r\n"
      "[FilePaths]\r\nBaseExam=" + base + "\r\n"
      "[ExamGeometry]\r\nTheta[0]=0\r\nPhi[0]=0\r\nPsi[0]=0\r\nSliceThickness[0]=5\r\n"
      "[ExamLevels]\r\ninner=1\r\nPRFovRatio=1.0\r\n"
      "[ExamLimits]\r\nchg_p2fft=0\r\nMinSlabThick=1\r\nMaxSlabThick=100\r\n"
      "[ExamMisc]\r\nMustCoverage=0\r\nMustStep=0\r\nInnerThick=10\r\nNSlices=3\r\np3_def_nfft=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("FilePaths", "ScanFile", exam.c_str(), "Quarvel.ini"));
  struct Restore {
    ~Restore() { WritePrivateProfileStringA("FilePaths", "ScanFile", nullptr, "Quarvel.ini"); }
  } restore;
  ExpectReadbacks(1);
  uint8_t limits[70];
  FillLimits(limits);
  SendScoutSlices(3, 2, 2, limits);
  HWND presat = WaitForScreen();
  ASSERT_NE(presat, nullptr) << "the scouting screen did not open";
  HWND radial = FindWindowExA(main_, nullptr, "BUTTON", "Radial");
  ASSERT_NE(radial, nullptr);
  EXPECT_EQ(SendMessageA(radial, BM_GETCHECK, 0, 0), BST_CHECKED);
  HWND white = FindWindowExA(main_, nullptr, "BUTTON", "White");
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(SendMessageA(white, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(FindWindowExA(main_, nullptr, "BUTTON", "Gray"), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  PostMessageA(main_, WM_COMMAND, 0, 0);
  WaitGone(presat);
  std::vector<Readback> seen = Finish();
  ASSERT_EQ(seen.size(), 1u);
  const Readback& r = seen[0];
  ASSERT_EQ(r.size, (size_t)kMsgBlockSize);
  // The exam's three slices became three stacks of one slice each.
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(r.scoutSlice, 2);
  ExpectSound(r, 5, 40, 1, 10);
  double normals[3][3];
  for (int i = 0; i < 3; i++) {
    const ReadbackSlice& sl = r.slices[(size_t)i];
    EXPECT_EQ(sl.stackIndex, i);
    EXPECT_NEAR(sl.Sup, SuperiorOf(1), 0.1) << i;
    EXPECT_NEAR(sl.Ant, 0, 0.1) << i;
    EXPECT_NEAR(sl.Left, 0, 0.1) << i;
    double q[3], w[3];
    RotationMatrixFromAngles(normals[i], q, w, sl.Theta, sl.Phi, sl.Psi);
  }
  // Neighbouring stacks 15 degrees apart, about the axial scout's normal.
  for (int i = 0; i < 2; i++) {
    double dot = 0;
    for (int k = 0; k < 3; k++) dot += normals[i][k] * normals[i + 1][k];
    EXPECT_NEAR(acos(fabs(dot)) * 180 / 3.141592653589793, 15, 1.0) << i;
    EXPECT_NEAR(normals[i][0], 0, 0.02) << i;  // every slice stands on the axial scout
  }
}

namespace {

ConsoleOutcome RunSession(ConsoleStandIn& console, const Bytes& bytes) {
  ConsoleSession session;
  session.send = bytes;
  session.timeoutMs = 10000;
  return console.Run(session);
}

}  // namespace

// The console ends its own scouting request with 'B' while the user has still to
// pick the scout images: frame selection is left (the host gets the empty readback
// of a cancelled request), the studies close, and the next 'S' is served. With the
// host away its box comes up on the screen; the console has its reply all the same.
TEST(ScoutingSession, ConsoleLeaveModeEndsFrameSelection) {
  ASSERT_TRUE(SockStartup());
  for (bool hostAway : {false, true}) {
    SCOPED_TRACE(hostAway);
    TempDir programDir, fixtureDir;
    HostStandIn host;
    RefusedPort refused;
    ASSERT_NE(host.Port(), 0);
    int port = FreePort();
    ASSERT_GT(port, 0);
    int hostPort = hostAway ? refused.Port() : host.Port();
    std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port) +
                      "\r\nConsoleAddresses=127.0.0.1\r\nTimeOut=3000\r\nHostAddress=127.0.0.1\r\nUnixServerPort=" +
                      std::to_string(hostPort) + "\r\n";
    QmvProcess qmv(programDir.Path(), ini);
    ASSERT_TRUE(qmv.Start());
    HWND main = qmv.MainWindow();
    ASSERT_NE(main, nullptr);
    ConsoleStandIn console(port);
    ASSERT_TRUE(console.WaitUntilListening(15000));
    ConsoleStudy study = MakeConsoleStudy(fixtureDir.Path(), 3, 1, 64, 48, false);
    ASSERT_EQ(study.images, 3);
    ConsoleStudy next = MakeConsoleStudy(fixtureDir.Path(), 2, 1, 64, 64, false);

    // Three slices, the scout range all three: the user is to pick the scout images.
    EXPECT_EQ(RunSession(console, StudyTransferBytes('E', "/usr/si/41/7.1", study, 1, 3)).reply, AckBytes(0, 0, 2));
    // Frame selection holds the program: a study is refused meanwhile.
    Bytes other = StudyTransferBytes('S', "/usr/si/41/8.1", next);
    EXPECT_EQ(RunSession(console, other).reply, AckBytes(0, 2, 1));

    StandInScript script;
    script.expectBytes = kMsgBlockSize;
    script.reply = {0, 0, 2, 0};
    if (!hostAway) host.Serve({script});
    ConsoleHeader leave;
    leave.command = 'B';
    ConsoleOutcome left = RunSession(console, BuildConsoleHeader(leave));
    EXPECT_EQ(left.reply, AckBytes(0, 0, 2));
    EXPECT_LT(left.elapsedMs, 3000);  // the receive time-out
    if (hostAway) {
      HWND box = qmv.FindTitled("TransmitScoutValues error.  ", 10000);
      ASSERT_NE(box, nullptr);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      for (int i = 0; i < 200 && IsWindow(box); i++) Sleep(25);
    } else {
      std::vector<StandInConnection> seen = host.Finish();
      ASSERT_EQ(seen.size(), 1u);
      const Bytes& got = seen[0].received;
      ASSERT_EQ(got.size(), (size_t)kMsgBlockSize);
      EXPECT_EQ(got[4], 'C');
      EXPECT_EQ(Wire16(&got[536]), 0);  // the readback of a cancelled request: no slice
    }
    // Frame selection is over: the next study is served.
    EXPECT_EQ(RunSession(console, other).reply, AckBytes(0, 0, 2));
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(qmv.WaitExit(20000), 0);
  }
}

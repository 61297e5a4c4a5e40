// A console scouting session with the real program: the console stand-in sends one
// scout slice ('E') with its scan limits, the scouting screen opens on it, a slice
// is added and the angle typed through the panel, OK sends the 'C' readback and the
// host stand-in decodes the edited stack.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "link/host_records.h"
#include "link/net_io.h"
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

}  // namespace

TEST(ScoutingSession, ConsoleScoutSliceToReadback) {
  ASSERT_TRUE(SockStartup());
  TempDir programDir, fixtureDir;
  HostStandIn host;
  ASSERT_NE(host.Port(), 0);
  int port = FreePort();
  ASSERT_GT(port, 0);
  std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port) +
                    "\r\nConsoleAddresses=127.0.0.1\r\nTimeOut=3000\r\nHostAddress=127.0.0.1\r\nUnixServerPort=" +
                    std::to_string(host.Port()) + "\r\n";
  QmvProcess qmv(programDir.Path(), ini);
  ASSERT_TRUE(qmv.Start());
  HWND main = qmv.MainWindow();
  ASSERT_NE(main, nullptr);
  ConsoleStandIn console(port);
  ASSERT_TRUE(console.WaitUntilListening(15000));

  ConsoleStudy study = MakeConsoleStudy(fixtureDir.Path(), 3, 1, 64, 64, false);
  ASSERT_EQ(study.images, 3);
  ConsoleHeader h;
  h.command = 'E';
  h.name1 = "/usr/si/40/7.1";
  h.size1 = (int32_t)study.pixels.size();
  h.name2 = h.name1 + ".si";
  h.size2 = (int32_t)study.si.size();
  h.firstScoutSlice = 2;
  h.lastScoutSlice = 2;
  FillLimits(h.limits);
  Bytes bytes = BuildConsoleHeader(h);
  bytes.insert(bytes.end(), study.si.begin(), study.si.end());
  bytes.insert(bytes.end(), study.pixels.begin(), study.pixels.end());
  ConsoleSession session;
  session.send = bytes;
  ConsoleOutcome out = console.Run(session);
  ASSERT_TRUE(out.connected);

  // The screen comes up on the one scout slice.
  HWND presat = FindControl(main, "BUTTON", "Presat", 15000);
  ASSERT_NE(presat, nullptr) << "the scouting screen did not open";
  HWND angle = FindControl(main, "EDIT", nullptr, 1000);
  ASSERT_NE(angle, nullptr);

  // One slice more, and the stack turned to 90 degrees through the first-angle edit.
  SendMessageA(main, WM_COMMAND, 3, 0);
  HWND edit17 = GetDlgItem(main, 17);
  ASSERT_NE(edit17, nullptr);
  SendMessageA(edit17, WM_SETTEXT, 0, (LPARAM) "90");
  SendMessageA(main, WM_COMMAND, MAKEWPARAM(17, 0x200), 0);

  // OK: the readback goes to the host.
  StandInScript script;
  script.expectBytes = kMsgBlockSize;
  script.reply = {0, 0, 2, 0};
  host.Serve({script});
  PostMessageA(main, WM_COMMAND, 0, 0);
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u);
  const Bytes& got = seen[0].received;
  ASSERT_EQ(got.size(), (size_t)kMsgBlockSize);
  EXPECT_EQ(got[4], 'C');
  int16_t count = Wire16(&got[536]);
  EXPECT_EQ(count, 2);  // without an exam file a console study starts with one slice; one added
  // The console's values, and neighbouring slices one interval apart.
  ReadbackSlice first, second;
  GetReadbackSlice(&got[542], &first);
  GetReadbackSlice(&got[542 + 28], &second);
  EXPECT_FLOAT_EQ(first.Thick, 5);
  EXPECT_FLOAT_EQ(first.Fov, 20);
  double d = sqrt(pow(first.Left - second.Left, 2) + pow(first.Ant - second.Ant, 2) + pow(first.Sup - second.Sup, 2));
  EXPECT_NEAR(d, 6, 0.2);
  // The screen is gone.
  for (int i = 0; i < 100 && IsWindow(presat); i++) Sleep(50);
  EXPECT_FALSE(IsWindow(presat));

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(qmv.WaitExit(20000), 0);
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

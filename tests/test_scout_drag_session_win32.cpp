// A console scouting session edited with the mouse, on the real program: the console
// stand-in sends one scout slice ('E'), the screen opens on it, the stack is moved
// by its centre handle, turned by its rotation handle and given more slices by
// dragging its slice band, and OK sends the 'C' readback that the host stand-in
// decodes with the edited stack.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "net/host_records.h"
#include "net/net_io.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/scout_session_win32.h"
#include "tests/support/temp_dir.h"

namespace {

int RoundHalf(double v) { return (int)floor(v + 0.5); }

// Each step waits a little so that the pointer moves the program makes itself (onto
// the handle it took) are handled before the next step.
struct Mouse {
  HWND window;
  void Send(UINT message, WPARAM keys, int x, int y) {
    SendMessageA(window, message, keys, MAKELPARAM(x, y));
    Sleep(250);
  }
  void Drag(int x0, int y0, int x1, int y1) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x0, y0);
    Send(WM_MOUSEMOVE, MK_LBUTTON, (x0 + x1) / 2, (y0 + y1) / 2);
    Send(WM_MOUSEMOVE, MK_LBUTTON, x1, y1);
    Send(WM_LBUTTONUP, 0, x1, y1);
  }
};

}  // namespace

TEST(ScoutDragSession, MoveTurnAndSliceBandToReadback) {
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
  FillScoutSessionLimits(h.limits);
  Bytes bytes = BuildConsoleHeader(h);
  bytes.insert(bytes.end(), study.si.begin(), study.si.end());
  bytes.insert(bytes.end(), study.pixels.begin(), study.pixels.end());
  ConsoleSession session;
  session.send = bytes;
  ASSERT_TRUE(console.Run(session).connected);

  HWND presat = FindControl(main, "BUTTON", "Presat", 15000);
  ASSERT_NE(presat, nullptr) << "the scouting screen did not open";
  Sleep(300);

  // The single frame is the square at the top left; the status line below it is as
  // wide as the frame and one pixel more. The one slice lies across the frame's
  // middle, 20 cm long at side / 64 pixels per mm (one pixel per mm on 64
  // columns), so its rotation handle sits where it leaves the frame on the right.
  HWND status = GetDlgItem(main, 27);
  ASSERT_NE(status, nullptr);
  RECT r;
  GetWindowRect(status, &r);
  int side = (int)(r.right - r.left) - 1;
  ASSERT_GT(side, 300);
  double k = side / 64.0;
  int cx = RoundHalf(side / 2.0), cy = cx;
  Mouse mouse{main};

  // Move: the centre handle 10 mm right and 10 mm down.
  int d = (int)lround(10 * k);
  mouse.Drag(cx, cy, cx + d, cy + d);
  cx += d;
  cy += d;
  // Turn: the rotation handle at the frame's right edge, pulled straight below the
  // centre, makes the line run down the frame.
  mouse.Drag(side - 1, cy, cx, cy + 200);
  // Slices: the band of the (only) slice, pressed on the line below the centre and
  // pulled across, asks for three slices at 6 mm: the count drag measures with the
  // frame image's field of view (25.6 cm over the side), 18 mm wide.
  int bandY = cy + 100;
  mouse.Drag(cx, bandY, cx + (int)lround(9 * side / 256.0), bandY);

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
  EXPECT_EQ(GetWire16(&got[536]), 3);
  // The scout slice the frame showed (slice 2, image number 1), the console's total
  // of 3 images, and the checksum over the block's bytes.
  EXPECT_EQ(GetWire16(&got[538]), 2);
  EXPECT_EQ(GetWire16(&got[540]), 1);
  EXPECT_EQ(GetWire16(&got[7710]), 3);
  EXPECT_EQ(GetWire32(&got[7712]), ReadbackByteSum(got.data()));
  ReadbackSlice slices[3];
  for (int i = 0; i < 3; i++) GetReadbackSlice(&got[542 + 28 * i], &slices[i]);
  // The middle slice was moved 10 mm along both in-plane directions of the axial
  // frame, off the image centre (Left 0, Anterior 0): right on an axial image is the
  // patient's left, down is posterior. All of them stay in the scout's plane, at
  // slice 2's Superior -15.
  EXPECT_NEAR(slices[1].Left, 10, 1.0);
  EXPECT_NEAR(slices[1].Ant, -10, 1.0);
  for (const ReadbackSlice& sl : slices) EXPECT_NEAR(sl.Sup, -15, 0.1);
  // Turned upright on the frame, the slices now lie side by side from left to
  // right, one interval apart: their centres differ in Left only.
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(fabs(slices[i + 1].Left - slices[i].Left), 6, 0.3) << i;
    EXPECT_NEAR(slices[i + 1].Ant, slices[i].Ant, 0.3) << i;
    EXPECT_NEAR(slices[i + 1].Sup, slices[i].Sup, 0.3) << i;
  }
  for (const ReadbackSlice& s : slices) {
    EXPECT_FLOAT_EQ(s.Thick, 5);
    EXPECT_FLOAT_EQ(s.Fov, 20);
    // Inside the console's bounds (FoV 5 .. 40, thickness 1 .. 10).
    EXPECT_TRUE(s.Fov >= 5 && s.Fov <= 40 && s.Thick >= 1 && s.Thick <= 10);
  }
  for (int i = 0; i < 100 && IsWindow(presat); i++) Sleep(50);
  EXPECT_FALSE(IsWindow(presat));

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(qmv.WaitExit(20000), 0);
}

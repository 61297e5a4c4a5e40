// The main display after a console scouting session on the real program: the
// screen opens on a scout slice, is left by OK (with or without a drag), and the
// program repaints the study it shows and goes on running (it once faulted in the
// portal painter after the screen closed on 256 x 256 images).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/host_records.h"
#include "link/net_io.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/temp_dir.h"

namespace {

int FreePort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}

void PutFloat(uint8_t* p, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(u >> (24 - 8 * i));
}

void FillLimits(uint8_t* w) {
  memset(w, 0, 70);
  PutWire16(w + 0, 3);
  PutWire16(w + 2, 1);
  PutWire16(w + 4, 20);
  const float values[9] = {20, 5, 40, 5, 1, 10, 6, 1, 20};
  for (int i = 0; i < 9; i++) PutFloat(w + 6 + 4 * i, values[i]);
  PutWire16(w + 62, 3);
  PutWire16(w + 64, 1);
  PutFloat(w + 66, 1.0f);
}

HWND FindControl(HWND main, const char* cls, const char* text, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    HWND h = FindWindowExA(main, nullptr, cls, text);
    if (h) return h;
    Sleep(50);
  }
  return nullptr;
}

struct Mouse {
  HWND window;
  void Send(UINT message, WPARAM keys, int x, int y) {
    SendMessageA(window, message, keys, MAKELPARAM(x, y));
    Sleep(150);
  }
  void Drag(int x0, int y0, int x1, int y1) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x0, y0);
    Send(WM_MOUSEMOVE, MK_LBUTTON, (x0 + x1) / 2, (y0 + y1) / 2);
    Send(WM_MOUSEMOVE, MK_LBUTTON, x1, y1);
    Send(WM_LBUTTONUP, 0, x1, y1);
  }
};

struct Case {
  const char* name;
  int side;        // columns and rows of the console's images
  bool ok;         // OK (the readback to the host), else the screen's exit command
  bool drag;       // a stack drag before leaving
};

void RunSession(const Case& c) {
  SCOPED_TRACE(c.name);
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

  ConsoleStudy study = MakeConsoleStudy(fixtureDir.Path(), 3, 1, c.side, c.side, false);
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
  ASSERT_TRUE(console.Run(session).connected);

  HWND presat = FindControl(main, "BUTTON", "Presat", 15000);
  ASSERT_NE(presat, nullptr) << "the scouting screen did not open";
  Sleep(300);
  HWND status = GetDlgItem(main, 27);
  ASSERT_NE(status, nullptr);
  RECT r;
  GetWindowRect(status, &r);
  int side = (int)(r.right - r.left) - 1;
  if (c.drag) {
    Mouse mouse{main};
    mouse.Drag(side / 2, side / 2, side / 2 + 40, side / 2 + 40);
  }

  if (c.ok) {
    StandInScript script;
    script.expectBytes = kMsgBlockSize;
    script.reply = {0, 0, 2, 0};
    host.Serve({script});
    PostMessageA(main, WM_COMMAND, 0, 0);
    EXPECT_EQ(host.Finish().size(), 1u);
  } else {
    PostMessageA(main, WM_COMMAND, 4116, 0);
  }
  for (int i = 0; i < 100 && IsWindow(presat); i++) Sleep(50);
  EXPECT_FALSE(IsWindow(presat));

  // The main display paints the study again, more than once.
  for (int i = 0; i < 3; i++) {
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
  }
  EXPECT_EQ(qmv.WaitExit(500), -1000) << "qmv ended after the scouting screen closed";
  ASSERT_TRUE(IsWindow(main));
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(qmv.WaitExit(20000), 0);
}

}  // namespace

TEST(ScoutCloseRepaint, TheMainDisplayPaintsAfterTheScreen) {
  const Case cases[] = {
      {"256, OK", 256, true, false},
      {"256, drag and OK", 256, true, true},
      {"64, OK", 64, true, false},
  };
  for (const Case& c : cases) RunSession(c);
}

// The main display after console scouting sessions on the real program: the screen
// opens on a scout slice and is left by OK, whose readback closes the console's
// scout study; the main display repaints without it and the program goes on (its
// portals once kept pointing into the closed study's block and painted it, and with
// 256 x 256 images the program faulted in the portal painter).
#include <windows.h>

#include <gtest/gtest.h>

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

// The pixels are read from the screen and the program moves the pointer itself
// (SetCursorPos) in a drag, so this test takes turns with the other mouse tests.
//
// Pixels of the main window's client area brighter than a dim grey, read from the
// screen: the scout image (a picture) against the cleared, black image area.
int BrightPixels(HWND main) {
  RECT client;
  GetClientRect(main, &client);
  POINT origin = {0, 0};
  ClientToScreen(main, &origin);
  int w = client.right, h = client.bottom;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info;
  memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  int count = -1;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    count = 0;
    const uint32_t* p = (const uint32_t*)bits;
    for (int i = 0; i < w * h; i++) {
      uint32_t v = p[i];
      int r = v >> 16 & 255, g = v >> 8 & 255, b = v & 255;
      if (r == g && g == b && r > 40) count++;
    }
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return count;
}

// One console scouting session on the running program, left by OK.
void ScoutSession(HWND main, int port, HostStandIn& host, const std::string& folder, int side, bool drag) {
  ConsoleStandIn console(port);
  ASSERT_TRUE(console.WaitUntilListening(15000));
  ConsoleStudy study = MakeConsoleStudy(folder, 3, 1, side, side, false);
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
  int shown = BrightPixels(main);
  ASSERT_GT(shown, 1000) << "the screen's pixels could not be read";
  if (drag) {
    HWND status = GetDlgItem(main, 27);
    ASSERT_NE(status, nullptr);
    RECT r;
    GetWindowRect(status, &r);
    int frame = (int)(r.right - r.left) - 1;
    Mouse mouse{main};
    mouse.Drag(frame / 2, frame / 2, frame / 2 + 40, frame / 2 + 40);
  }

  StandInScript script;
  script.expectBytes = kMsgBlockSize;
  script.reply = {0, 0, 2, 0};
  host.Serve({script});
  PostMessageA(main, WM_COMMAND, 0, 0);
  EXPECT_EQ(host.Finish().size(), 1u);
  for (int i = 0; i < 100 && IsWindow(presat); i++) Sleep(50);
  ASSERT_FALSE(IsWindow(presat));

  // The readback closed the scout study: the main display, repainted, shows
  // nothing of it (it repainted the closed study's records from its freed block).
  for (int i = 0; i < 3; i++) {
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
  }
  ASSERT_TRUE(IsWindow(main)) << "qmv ended after the scouting screen closed";
  EXPECT_LT(BrightPixels(main), shown / 100) << "the closed scout study is still painted";
}

struct Case {
  const char* name;
  int sides[2];  // the console images' columns and rows, one session each (0: none)
  bool drag;     // a stack drag before OK
};

void RunSessions(const Case& c) {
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
  for (int side : c.sides) {
    if (side <= 0) continue;
    SCOPED_TRACE(side);
    ScoutSession(main, port, host, fixtureDir.Path(), side, c.drag);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(qmv.WaitExit(200), -1000) << "qmv ended after the scouting screen closed";
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(qmv.WaitExit(20000), 0);
}

}  // namespace

TEST(ScoutCloseRepaint, TheMainDisplayLetsTheClosedScoutStudyGo) {
  const Case cases[] = {
      {"256", {256, 0}, false},
      {"256 with a drag", {256, 0}, true},
      {"64", {64, 0}, false},
  };
  for (const Case& c : cases) RunSessions(c);
}

// The real program with its console port taken by another program: the server's
// failure to listen is said once, and the rest of the program's networking (here
// the expose-film request to the host) still works.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "net/net_io.h"
#include "state/command_ids.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/temp_dir.h"

namespace {

struct Found {
  DWORD process;
  std::string prefix;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTitled(HWND hwnd, LPARAM lp) {
  Found* f = (Found*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == f->process && IsWindowVisible(hwnd) && WindowText(hwnd).rfind(f->prefix, 0) == 0) f->windows.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> TitledWindows(DWORD process, const std::string& prefix) {
  Found f{process, prefix, {}};
  EnumWindows(CollectTitled, (LPARAM)&f);
  return f.windows;
}

TEST(ConsolePortTaken, TheServerSaysSoOnceAndHostRequestsStillWork) {
  SockStartup();
  // Another program holds the console port.
  NetSocket holder = SockCreateStream();
  ASSERT_NE(holder, kNoSocket);
  ASSERT_TRUE(SockBind(holder, SockLoopbackAddress(), 0));
  ASSERT_TRUE(SockListen(holder, 1));
  int taken = SockLocalPort(holder);
  ASSERT_NE(taken, 0);

  HostStandIn host;
  ASSERT_NE(host.Port(), 0);
  TempDir dir;
  std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(taken) +
                    "\r\nConsoleAddresses=127.0.0.1\r\nHostAddress=127.0.0.1\r\nUnixServerPort=" +
                    std::to_string(host.Port()) + "\r\nTimeOut=3000\r\n";
  QmvProcess qmv(dir.Path(), ini);
  ASSERT_TRUE(qmv.Start());
  HWND main = qmv.MainWindow();
  ASSERT_NE(main, nullptr);

  // The server's failure, once.
  std::vector<HWND> told;
  for (int i = 0; i < 200 && told.empty(); i++) {
    told = TitledWindows(qmv.Id(), "Console Server Error");
    if (told.empty()) Sleep(50);
  }
  ASSERT_EQ(told.size(), 1u) << "the failure to listen is told";
  PostMessageA(told[0], WM_COMMAND, IDOK, 0);
  Sleep(1000); // the server thread has long ended
  EXPECT_TRUE(TitledWindows(qmv.Id(), "Console Server Error").empty()) << "told once";

  // Expose film goes to the host as before.
  host.Serve({{66072, {0, 0, 2, 0}, true}});
  PostMessageA(main, WM_COMMAND, CmdExposeFilm, 0);
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u) << "no connection reached the host";
  ASSERT_EQ(seen[0].received.size(), 66072u);
  EXPECT_EQ(seen[0].received[4], 'E');
  EXPECT_TRUE(TitledWindows(qmv.Id(), "ExposeFilm error.").empty()) << "no socket problem";
  for (HWND box : TitledWindows(qmv.Id(), "ExposeFilm error.")) PostMessageA(box, WM_COMMAND, IDOK, 0);

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(qmv.WaitExit(), 0);
  SockClose(holder);
}

}  // namespace

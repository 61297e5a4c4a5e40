// Memory over long runs of the real program: 200 study transfers from the console
// stand-in, then 1000 page steps through a 20-up page of a received study. The
// process's private bytes and its GDI object count are printed before and after
// each run; growth beyond a fixed bound fails (a leak per transfer or per page would
// pass it many times over).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "net/net_io.h"
#include "state/command_ids.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/temp_dir.h"

namespace {

const int kTransfers = 200;
const int kPageSteps = 1000;
const double kBoundMb = 8.0;

int FreePort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}

struct Usage {
  double privateMb = -1;
  long gdiObjects = -1;
};

// kernel32's K32GetProcessMemoryInfo, found at run time so that the test needs no
// extra import library.
struct MemoryCounters {
  DWORD cb, pageFaultCount;
  SIZE_T peakWorkingSet, workingSet, peakPagedPool, pagedPool, peakNonPagedPool, nonPagedPool, pagefile,
      peakPagefile, privateUsage;
};
typedef BOOL(WINAPI* GetMemoryInfo)(HANDLE, MemoryCounters*, DWORD);

Usage UsageOf(HANDLE process) {
  Usage u;
  static GetMemoryInfo get = (GetMemoryInfo)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                                   "K32GetProcessMemoryInfo");
  MemoryCounters m = {};
  m.cb = sizeof(m);
  // Wine leaves the private usage of another process at 0; its commit (page-file
  // usage) and working set are counted, and on Windows the private usage is the
  // commit too.
  if (get && get(process, &m, sizeof(m))) {
    SIZE_T bytes = m.privateUsage ? m.privateUsage : m.pagefile;
    if (!bytes) bytes = m.workingSet;
    u.privateMb = bytes / (1024.0 * 1024.0);
  }
  u.gdiObjects = (long)GetGuiResources(process, 0 /* GR_GDIOBJECTS */);
  return u;
}

TEST(Soak, TransfersAndPagingKeepMemoryBounded) {
  ASSERT_TRUE(SockStartup());
  std::error_code ec;
  std::filesystem::remove_all("C:\\QMV_TEMP_@#$%&", ec);
  TempDir programDir, fixtureDir;
  int port = FreePort();
  ASSERT_GT(port, 0);
  std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port) +
                    "\r\nConsoleAddresses=127.0.0.1\r\n";
  std::unique_ptr<QmvProcess> qmv(new QmvProcess(programDir.Path(), ini));
  ASSERT_TRUE(qmv->Start());
  HWND hwnd = qmv->MainWindow();
  ASSERT_NE(hwnd, nullptr);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, qmv->Id());
  ASSERT_NE(process, nullptr);
  ConsoleStandIn console(port);
  ASSERT_TRUE(console.WaitUntilListening(15000));

  // 100 images of 64 x 64: five pages of twenty.
  ConsoleStudy study = MakeConsoleStudy(fixtureDir.Path(), 100, 1, 64, 64, false);
  ASSERT_EQ(study.images, 100);
  Bytes bytes = StudyTransferBytes('S', "/usr/si/4000/1.1", study);
  auto transfer = [&]() {
    ConsoleSession session;
    session.send = bytes;
    session.timeoutMs = 30000;
    return console.Run(session).reply == AckBytes(0, 0, 2);
  };
  // Warm up: the first transfers fill the program's caches and pools.
  for (int i = 0; i < 10; i++) ASSERT_TRUE(transfer());
  Usage before = UsageOf(process);
  int good = 0;
  for (int i = 0; i < kTransfers; i++) good += transfer() ? 1 : 0;
  Usage afterTransfers = UsageOf(process);
  EXPECT_EQ(good, kTransfers);

  SendMessageA(hwnd, WM_COMMAND, CmdFormat20Up, 0);
  UpdateWindow(hwnd);
  for (int i = 0; i < 20; i++) {
    SendMessageA(hwnd, WM_COMMAND, (i / 4) % 2 == 0 ? CmdNextPage : CmdPreviousPage, 0);
    UpdateWindow(hwnd);
  }
  Usage beforePaging = UsageOf(process);
  for (int i = 0; i < kPageSteps; i++) {
    // Four pages forward and four back through the five pages, each step painted.
    SendMessageA(hwnd, WM_COMMAND, (i / 4) % 2 == 0 ? CmdNextPage : CmdPreviousPage, 0);
    UpdateWindow(hwnd);
  }
  Usage afterPaging = UsageOf(process);

  printf("Soak: %d transfers of a %d-image 64 x 64 study, then %d page steps at 20 up\n", kTransfers, study.images,
         kPageSteps);
  printf("  private bytes (commit): %.1f MB -> %.1f MB after the transfers; %.1f MB -> %.1f MB after paging\n",
         before.privateMb, afterTransfers.privateMb, beforePaging.privateMb, afterPaging.privateMb);
  printf("  GDI objects:   %ld -> %ld after the transfers; %ld -> %ld after paging (0 where the platform does "
         "not count them)\n",
         before.gdiObjects, afterTransfers.gdiObjects, beforePaging.gdiObjects, afterPaging.gdiObjects);
  if (before.privateMb >= 0) {
    EXPECT_LT(afterTransfers.privateMb - before.privateMb, kBoundMb);
    EXPECT_LT(afterPaging.privateMb - beforePaging.privateMb, kBoundMb);
  }
  EXPECT_LE(afterTransfers.gdiObjects - before.gdiObjects, 50);
  EXPECT_LE(afterPaging.gdiObjects - beforePaging.gdiObjects, 50);

  CloseHandle(process);
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  qmv->WaitExit(20000);
  std::filesystem::remove_all("C:\\QMV_TEMP_@#$%&", ec);
}

}  // namespace

// Benchmark, printed and not asserted: a 256-image 256 x 256 study received by the
// real program over the loopback into its displayed study table, next to a plain
// loopback transfer of the same bytes between two threads that read them the same
// way (header, ".si", then image by image) and answer with four bytes.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_io.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/temp_dir.h"

namespace {

// Times a 256-image study sent over the loopback into the running program and compares it with a
// bare socket copy. The byte buffer is built once and goes out through ConsoleStandIn in both
// measurements, so the sending side is the same and only the receiver differs. The raw runs come
// first; then the program is started with an ini that names a free port and gets the same study
// kRuns times. Each side keeps its lowest time. The checks cover setup and reply bytes, and the
// speeds are only printed.
const int kImages = 256;
const int kSide = 256;
const int kRuns = 3;

// Multiplying by 1000.0 first turns the division into floating point, which keeps fractions of a
// millisecond. Only the difference between two calls means anything.
double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return c.QuadPart * 1000.0 / f.QuadPart;
}

// Binding to port 0 lets the system choose an unused port; the socket is closed again so that the
// program can bind that number itself. Returns 0 on failure, which the test's ASSERT_GT catches.
int FreePort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}

bool ReadAll(NetSocket s, uint8_t* to, int count) { return NetRead(s, to, count) == count; }

// The receiving side of the plain transfer: what the server reads, read the same
// way, into memory, then a four-byte answer.
double RawTransferMs(const Bytes& bytes, int siSize) {
  NetSocket listener = SockCreateStream();
  if (listener == kNoSocket) return -1;
  // Set before listening, because an accepted socket takes its buffer sizes from the listener.
  SetSocketBufferSize(listener, kSocketBufferSize, SocketReceiveBuffer);
  SetSocketBufferSize(listener, kSocketBufferSize, SocketSendBuffer);
  if (!SockBind(listener, SockLoopbackAddress(), 0) || !SockListen(listener, 5)) {
    SockClose(listener);
    return -1;
  }
  int port = SockLocalPort(listener);
  // 256 * 256 * 256 * 2 = 33,554,432 bytes, allocated and zeroed before the clock starts so that
  // this cost stays out of the timing.
  std::vector<uint8_t> memory((size_t)kImages * kSide * kSide * 2);
  // Captures locals by reference, so it must be joined before they go out of scope and before the
  // listener is closed.
  std::thread receiver([&] {
    NetSocket c = SockAccept(listener);
    if (c == kNoSocket) return;
    uint8_t header[616];
    std::vector<uint8_t> si((size_t)siSize);
    bool ok = ReadAll(c, header, 616) && ReadAll(c, si.data(), siSize);
    // Image i has its own slot of 131,072 bytes; the first short read clears ok and ends the loop.
    for (int i = 0; ok && i < kImages; i++) ok = ReadAll(c, &memory[(size_t)i * kSide * kSide * 2], kSide * kSide * 2);
    uint8_t ack[4] = {0, 0, 2, 0};
    NetWrite(c, ack, 4);
    SockClose(c);
  });
  ConsoleSession session;
  session.send = bytes;
  session.timeoutMs = 60000;
  double start = NowMs();
  ConsoleOutcome out = ConsoleStandIn(port).Run(session);
  double ms = NowMs() - start;
  receiver.join();
  SockClose(listener);
  // Without a complete four-byte reply the result is -1, which the caller's ms > 0 test drops.
  return out.reply.size() == 4 ? ms : -1;
}

TEST(ReceiveBenchmark, StudyIntoTheTableAgainstPlainLoopback) {
  ASSERT_TRUE(SockStartup());
  std::error_code ec;
  std::filesystem::remove_all("C:\\QMV_TEMP_@#$%&", ec);
  TempDir programDir, fixtureDir;
  ConsoleStudy study = MakeConsoleStudy(fixtureDir.Path(), kImages, 1, kSide, kSide, false);
  ASSERT_EQ(study.images, kImages);
  Bytes bytes = StudyTransferBytes('S', "/usr/si/4000/1.1", study);
  double megabytes = bytes.size() / (1024.0 * 1024.0);

  double raw = 1e30;
  for (int i = 0; i < kRuns; i++) {
    double ms = RawTransferMs(bytes, (int)study.si.size());
    if (ms > 0 && ms < raw) raw = ms;
  }

  int port = FreePort();
  ASSERT_GT(port, 0);
  std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port) +
                    "\r\nConsoleAddresses=127.0.0.1\r\n";
  std::unique_ptr<QmvProcess> qmv(new QmvProcess(programDir.Path(), ini));
  ASSERT_TRUE(qmv->Start());
  HWND hwnd = qmv->MainWindow();
  ASSERT_NE(hwnd, nullptr);
  ConsoleStandIn console(port);
  ASSERT_TRUE(console.WaitUntilListening(15000));
  double received = 1e30;
  for (int i = 0; i < kRuns; i++) {
    ConsoleSession session;
    session.send = bytes;
    session.timeoutMs = 60000;
    double start = NowMs();
    ConsoleOutcome out = console.Run(session);
    double ms = NowMs() - start;
    EXPECT_EQ(out.reply, AckBytes(0, 0, 2));
    // A wrong reply fails the test but the remaining runs still go ahead; its time is left out of
    // the minimum.
    if (out.reply == AckBytes(0, 0, 2) && ms < received) received = ms;
  }
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  qmv->WaitExit(20000);
  std::filesystem::remove_all("C:\\QMV_TEMP_@#$%&", ec);

  printf("Receive benchmark: %d images of %d x %d, %.1f MB on the wire (best of %d)\n", kImages, kSide, kSide,
         megabytes, kRuns);
  printf("  plain loopback transfer, two threads: %8.1f ms  %8.1f MB/s\n", raw, megabytes / (raw / 1000.0));
  printf("  received into the study table:        %8.1f ms  %8.1f MB/s\n", received,
         megabytes / (received / 1000.0));
  // Both sides move the same bytes, so the inverse ratio of the times is the throughput ratio: 100
  // ms plain against 200 ms received prints 0.50.
  printf("  receipt / plain throughput:           %8.2f\n", raw / received);
}

}  // namespace

// Benchmarks of what a user does in the real program under Wine, each beside its
// reference from the same run, with the median and minimum of its repetitions. Not
// tests: they print and assert nothing about time, and run only when QMV_BENCH is set
// (scripts/bench sets it); otherwise each is skipped.
// - Page steps and study-wide window drag steps on a 20-up page of 256 x 256 and of
//   512 x 512 images, timed from the message sent to the program until it has
//   painted; the reference is a plain Win32 program drawing the same page
//   (tests/support/stand_ins/plain_page_stand_in.cpp), timed the same way.
// - Quick MIP (orthogonal views) of 256 slices of 256 x 256 stretched to 273, from
//   the dialog's OK until the program has shown the views; the reference is the
//   NumPy/OpenCV peer (tools/bench_quick_mip_peer.py) on the same volume.
// - Opening a 256-image 256 x 256 study in the running program (the open request of
//   another program), from the request until the first image is on the screen; the
//   reference is a read of the same cached pixel file by as many threads as the
//   program loads with.
// - Receiving 64, 256 and 1024 images of 256 x 256 from the console; the reference
//   is a plain Winsock receiver under the same Wine, fed by the same native sender
//   (tools/bench_console_sender.py).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/net_io.h"
#include "state/command_ids.h"
#include "store/pixel_file.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const char kTempFolder[] = "C:\\QMV_TEMP_@#$%&";

bool Benchmarking() {
  const char* v = getenv("QMV_BENCH");
  return v && v[0] && v[0] != '0';
}

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return c.QuadPart * 1000.0 / f.QuadPart;
}

struct Figures {
  double median = 0, minimum = 0;
  size_t runs = 0;
};

Figures Of(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.median = v[v.size() / 2];
  f.minimum = v[0];
  f.runs = v.size();
  return f;
}

void Print(const char* what, const Figures& f, const char* unit = "ms") {
  printf("  %-58s median %8.2f %s  minimum %8.2f %s  (%zu runs)\n", what, f.median, unit, f.minimum, unit, f.runs);
  fflush(stdout);
}

int FreePort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}

std::string ProgramIni(int port) {
  return "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port) +
         "\r\nConsoleAddresses=127.0.0.1\r\n";
}

// A study pair of count axial slices of side x side, 1 mm apart over a 24 cm field:
// vessels over a noisy background with an empty margin (bench_quick_mip's volume).
std::vector<int16_t> WriteStudy(const std::string& base, int count, int side, int brightCentre = 3000) {
  SiStudy si;
  MakeSiStudy(&si, count, 1, false);
  for (int i = 0; i < count; i++) {
    ImageChunk& c = si.images[(size_t)i];
    c.columns = c.rows = (int16_t)side;
    c.pixelsPerMm = side / 240.0f;
    c.sliceThickness = 1.0f;
    c.sliceCentre3 = (float)i;
  }
  std::vector<int16_t> pixels((size_t)count * side * side);
  for (int s = 0; s < count; s++)
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++) {
        uint32_t i = (uint32_t)(((size_t)s * side + y) * side + x);
        int v = x < side / 8 ? 0 : (int)((i * 2654435761u) >> 24);
        int dy = y - side / 2 - s % 40, dx = x - side / 2;
        if (dx * dx + dy * dy < side * side / 400) v = brightCentre;
        pixels[i] = (int16_t)v;
      }
  EXPECT_TRUE(WriteStudyPair(base, si, pixels));
  return pixels;
}

std::string UnixPath(const std::string& windowsPath) {
  // The prefix's drive letters: C: is drive_c, Z: the root.
  std::string p = windowsPath;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() > 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') return p.substr(2);
  const char* prefix = getenv("WINEPREFIX");
  if (p.size() > 2 && (p[0] == 'C' || p[0] == 'c') && p[1] == ':' && prefix) return std::string(prefix) + "/drive_c" + p.substr(2);
  return p;
}

// Runs a native command line through the shell and waits for it: Wine starts a
// native program without a handle to wait on, so the command leaves a mark when it
// is done.
bool RunNative(const std::string& command, DWORD timeoutMs = 600000) {
  char folder[MAX_PATH] = "";
  GetTempPathA(sizeof(folder), folder);
  char mark[MAX_PATH] = "";
  GetTempFileNameA(folder, "run", 0, mark);
  DeleteFileA(mark);
  std::string line = "Z:\\bin\\sh -c \"" + command + "; echo done > '" + UnixPath(mark) + "'\"";
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    printf("  (cannot run %s: error %lu)\n", line.c_str(), GetLastError());
    return false;
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  DWORD start = GetTickCount();
  while (GetFileAttributesA(mark) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(50);
  }
  Sleep(50);
  DeleteFileA(mark);
  return true;
}

std::string ReadText(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string s;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) s.append(buffer, n);
  fclose(f);
  return s;
}

std::string SourceDir() {
  const char* v = getenv("QMV_SOURCE_DIR");
  return v ? v : "";
}

// Waits for the program's window to answer after its start-up open.
HWND StartedWindow(QmvProcess* qmv) {
  if (!qmv->Start()) return nullptr;
  HWND main = qmv->MainWindow(60000);
  if (!main) return nullptr;
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &answer);
  Sleep(300);
  return main;
}

void Close(QmvProcess* qmv, HWND main) {
  PostMessageA(main, WM_CLOSE, 0, 0);
  if (qmv->WaitExit(30000) == -1000) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, qmv->Id());
    if (h) TerminateProcess(h, 1), CloseHandle(h);
  }
}

// ---- page and drag steps ----

// One step: the message sent and the window updated, then a round trip so that the
// program has handled everything the step queued.
double Step(HWND window, UINT message, WPARAM w, LPARAM l) {
  double start = NowMs();
  SendMessageA(window, message, w, l);
  UpdateWindow(window);
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
  return NowMs() - start;
}

const int kPageImages = 100;  // five pages of twenty
const int kSteps = 40;

struct PageFigures {
  Figures page, drag;
};

PageFigures ProgramPaging(const std::string& folder, int port) {
  PageFigures out;
  QmvProcess qmv(folder, ProgramIni(port));
  HWND main = StartedWindow(&qmv);
  EXPECT_NE(main, nullptr);
  if (!main) return out;
  Step(main, WM_COMMAND, CmdFormat20Up, 0);
  std::vector<double> page, drag;
  for (int i = 0; i < 10 + kSteps; i++) {
    double ms = Step(main, WM_COMMAND, (i / 4) % 2 == 0 ? CmdNextPage : CmdPreviousPage, 0);
    if (i >= 10) page.push_back(ms);
  }
  // The default left drag on an image windows the whole study: pressed on the second
  // portal, moved in steps.
  RECT client;
  GetClientRect(main, &client);
  int x = client.right / 5 + client.right / 10, y = client.bottom / 8;
  SendMessageA(main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  for (int i = 0; i < 10 + kSteps; i++) {
    int t = i % 20 < 10 ? i % 20 : 20 - i % 20;
    double ms = Step(main, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 7 * t, y + 5 * t));
    if (i >= 10) drag.push_back(ms);
  }
  SendMessageA(main, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  ClipCursor(nullptr);
  out.page = Of(page);
  out.drag = Of(drag);
  Close(&qmv, main);
  return out;
}

PageFigures PlainPaging(const std::string& pixelFile, int side) {
  PageFigures out;
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, sizeof(self));
  std::string exe(self);
  exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "plain_page_stand_in.exe";
  std::string line = "\"" + exe + "\" \"" + pixelFile + "\" " + std::to_string(kPageImages) + " " + std::to_string(side);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  EXPECT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << exe;
  if (!pi.hProcess) return out;
  WaitForInputIdle(pi.hProcess, 30000);
  HWND window = nullptr;
  for (int i = 0; i < 300 && !window; i++) {
    window = FindWindowA("PlainPage", nullptr);
    if (!window) Sleep(20);
  }
  EXPECT_NE(window, nullptr);
  if (window) {
    std::vector<double> page, drag;
    for (int i = 0; i < 10 + kSteps; i++) {
      double ms = Step(window, WM_COMMAND, (i / 4) % 2 == 0 ? 1 : 2, 0);
      if (i >= 10) page.push_back(ms);
    }
    for (int i = 0; i < 10 + kSteps; i++) {
      double ms = Step(window, WM_COMMAND, 3, 0);
      if (i >= 10) drag.push_back(ms);
    }
    out.page = Of(page);
    out.drag = Of(drag);
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return out;
}

TEST(ProgramBench, PageAndWindowDragStepsAtTwentyUp) {
  if (!Benchmarking()) GTEST_SKIP() << "a benchmark: scripts/bench runs it";
  ASSERT_TRUE(SockStartup());
  for (int side : {256, 512}) {
    TempDir program;
    std::string folder = program.File("studies");
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string base = folder + "\\page" + std::to_string(side);
    WriteStudy(base, kPageImages, side);
    printf("20-up page of %d images of %d x %d, %d steps:\n", kPageImages, side, side, kSteps);
    PageFigures program_ = ProgramPaging(program.Path(), FreePort());
    PageFigures plain = PlainPaging(base, side);
    Print("page step, the program", program_.page);
    Print("page step, a plain Win32 program drawing the same page", plain.page);
    Print("study-wide window drag step, the program", program_.drag);
    Print("window step (every image re-rendered), the plain program", plain.drag);
  }
}

// ---- Quick MIP ----

TEST(ProgramBench, QuickMipOrthogonalViewsAsRun) {
  if (!Benchmarking()) GTEST_SKIP() << "a benchmark: scripts/bench runs it";
  ASSERT_TRUE(SockStartup());
  const int kRuns = 5;
  TempDir program;
  std::string folder = program.File("studies");
  CreateDirectoryA(folder.c_str(), nullptr);
  WriteStudy(folder + "\\mip", 256, 256);
  std::vector<double> times;
  for (int r = 0; r < kRuns + 1; r++) {
    std::error_code ec;
    std::filesystem::remove_all(kTempFolder, ec);
    QmvProcess qmv(program.Path(), ProgramIni(FreePort()));
    HWND main = StartedWindow(&qmv);
    ASSERT_NE(main, nullptr);
    PostMessageA(main, WM_COMMAND, CmdQuickMip, 0);
    HWND dialog = qmv.FindTitled("Maximum Intensity Projection", 30000);
    ASSERT_NE(dialog, nullptr);
    Sleep(200);
    SendMessageA(GetDlgItem(dialog, 1011), BM_CLICK, 0, 0);
    double start = NowMs();
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 5000 && IsWindow(dialog); i++) Sleep(0);
    // Quick MIP runs on the window's thread, which answers once it has shown the views.
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &answer);
    double ms = NowMs() - start;
    if (r > 0) times.push_back(ms);  // the first run warms the file cache and the program
    Close(&qmv, main);
  }
  std::error_code ec;
  std::filesystem::remove_all(kTempFolder, ec);
  printf("Quick MIP, orthogonal views of 256 slices of 256 x 256 (stretched to 273), OK to shown:\n");
  Print("the program", Of(times));
  std::string out = program.File("peer.txt");
  std::string peer = SourceDir() + "/tools/bench_quick_mip_peer.py";
  if (RunNative("/usr/bin/python3 '" + peer + "' 7 256 256 > '" + UnixPath(out) + "' 2>&1"))
    printf("%s", ReadText(out).c_str());
  else
    printf("  (the NumPy/OpenCV peer did not run)\n");
}

// ---- open ----

// Milliseconds of reading the file into memory by threads, each its share.
double ParallelRead(const std::string& path, int threads, std::vector<uint8_t>* memory) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  CloseHandle(file);
  memory->resize((size_t)size.QuadPart);
  double start = NowMs();
  std::vector<std::thread> crew;
  for (int t = 0; t < threads; t++)
    crew.emplace_back([&, t] {
      HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) return;
      size_t total = memory->size(), from = total * t / threads, to = total * (t + 1) / threads;
      const size_t kSlice = (size_t)1 << 20;
      for (size_t at = from; at < to; at += kSlice) {
        OVERLAPPED o = {};
        o.Offset = (DWORD)at;
        DWORD got = 0;
        ReadFile(h, memory->data() + at, (DWORD)std::min(kSlice, to - at), &got, &o);
      }
      CloseHandle(h);
    });
  for (std::thread& t : crew) t.join();
  return NowMs() - start;
}

// The brightness of the client area's pixel at (x, y) on the screen.
int Brightness(HWND window, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(window, &p);
  HDC screen = GetDC(nullptr);
  COLORREF c = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  return c == CLR_INVALID ? -1 : GetGValue(c);
}

// The green levels of the client area's square 0..side x 0..side, row by row.
std::vector<int> Capture(HWND window, int side) {
  std::vector<int> out((size_t)side * side, -1);
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, side, side, screen, 0, 0, SRCCOPY);
    GdiFlush();
    for (size_t i = 0; i < out.size(); i++) out[i] = (((const uint32_t*)bits)[i] >> 8) & 0xFF;
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return out;
}

// Opens the study and waits until the program answers and has painted.
void OpenAndSettle(HWND main, const std::string& path) {
  SendMessageA(main, WM_SETTEXT, 0, (LPARAM)path.c_str());
  for (int i = 0; i < 20; i++) {
    SendMessageA(main, WM_NULL, 0, 0);
    Sleep(50);
  }
}

TEST(ProgramBench, OpenAStudyInTheRunningProgram) {
  if (!Benchmarking()) GTEST_SKIP() << "a benchmark: scripts/bench runs it";
  ASSERT_TRUE(SockStartup());
  const int kRuns = 8;
  TempDir program, studies;
  std::string folder = program.File("studies");
  CreateDirectoryA(folder.c_str(), nullptr);
  // The program starts on a small study; the two opened in turn differ in the disc
  // of the first image: one bright, one dark.
  WriteStudy(folder + "\\first", 4, 256);
  std::string bright = studies.File("bright"), dark = studies.File("dark");
  WriteStudy(bright, 256, 256, 4095);
  WriteStudy(dark, 256, 256, 0);
  QmvProcess qmv(program.Path(), ProgramIni(FreePort()));
  HWND main = StartedWindow(&qmv);
  ASSERT_NE(main, nullptr);
  Step(main, WM_COMMAND, CmdFormat20Up, 0);
  RECT client;
  GetClientRect(main, &client);
  // Where the disc of the first image is on the screen, and a spot of the ground
  // that is bright in both studies: closing the studies clears the area, which
  // looks like the dark disc, so a study counts as shown only when that spot is
  // bright again.
  int side = std::min(client.right / 5, client.bottom / 4);
  OpenAndSettle(main, bright);
  std::vector<int> lit = Capture(main, side);
  OpenAndSettle(main, dark);
  std::vector<int> unlit = Capture(main, side);
  long sumX = 0, sumY = 0, found = 0;
  int groundX = -1, groundY = -1, best = -1;
  for (int y = 2; y + 2 < side; y++)
    for (int x = 2; x + 2 < side; x++) {
      // The disc: a 5 x 5 square white in one study and black in the other.
      bool disc = true;
      for (int dy = -2; dy <= 2 && disc; dy++)
        for (int dx = -2; dx <= 2 && disc; dx++) {
          size_t i = (size_t)(y + dy) * side + x + dx;
          disc = lit[i] > 240 && unlit[i] >= 0 && unlit[i] < 20;
        }
      if (disc) sumX += x, sumY += y, found++;
      size_t i = (size_t)y * side + x;
      int both = std::min(lit[i], unlit[i]);
      if (both > best) best = both, groundX = x, groundY = y;
    }
  ASSERT_GT(found, 0) << "the disc of the first image was not found on the screen";
  int discX = (int)(sumX / found), discY = (int)(sumY / found);
  ASSERT_GT(best, 200) << "no spot of the ground is bright in both studies";
  std::vector<double> times;
  for (int r = 0; r < kRuns + 2; r++) {
    bool toBright = r % 2 == 0;
    const std::string& path = toBright ? bright : dark;
    double start = NowMs();
    SendMessageA(main, WM_SETTEXT, 0, (LPARAM)path.c_str());
    bool shown = false;
    while (!shown && NowMs() - start < 30000) {
      int b = Brightness(main, discX, discY);
      shown = (toBright ? b > 200 : (b >= 0 && b < 60)) && Brightness(main, groundX, groundY) > 200;
    }
    double ms = NowMs() - start;
    if (r >= 2 && shown) times.push_back(ms);
    Sleep(300);
  }
  Close(&qmv, main);
  std::vector<double> reads;
  std::vector<uint8_t> memory;
  unsigned threads = std::thread::hardware_concurrency();
  if (threads > 8) threads = 8;
  if (threads < 1) threads = 1;
  for (int r = 0; r < kRuns + 1; r++) {
    double ms = ParallelRead(bright, (int)threads, &memory);
    if (r > 0) reads.push_back(ms);
  }
  printf("Open a 256-image 256 x 256 study in the running program (request to first image shown):\n");
  Print("the program", Of(times));
  Print(("read of the same cached pixel file by " + std::to_string(threads) + " threads").c_str(), Of(reads));
}

// ---- receive ----

// A plain Winsock receiver: reads what the server reads, the same way (header,
// ".si", then image by image into memory), and answers with four bytes.
void PlainReceiver(NetSocket listener, int sessions, int siSize, int images, int imageBytes) {
  std::vector<uint8_t> memory((size_t)images * imageBytes);
  for (int s = 0; s < sessions; s++) {
    NetSocket c = SockAccept(listener);
    if (c == kNoSocket) return;
    uint8_t header[616];
    std::vector<uint8_t> si((size_t)siSize);
    bool ok = NetRead(c, header, 616) == 616 && NetRead(c, si.data(), siSize) == siSize;
    for (int i = 0; ok && i < images; i++)
      ok = NetRead(c, &memory[(size_t)i * imageBytes], imageBytes) == imageBytes;
    uint8_t ack[4] = {0, 0, 2, 0};
    NetWrite(c, ack, 4);
    SockClose(c);
  }
}

std::vector<double> SenderTimes(const std::string& text) {
  std::vector<double> v;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    double ms = atof(text.substr(at, end - at).c_str());
    if (ms > 0) v.push_back(ms);
    at = end + 1;
  }
  return v;
}

TEST(ProgramBench, ReceiveFromTheConsole) {
  if (!Benchmarking()) GTEST_SKIP() << "a benchmark: scripts/bench runs it";
  ASSERT_TRUE(SockStartup());
  const int kRuns = 6;
  std::string sender = SourceDir() + "/tools/bench_console_sender.py";
  for (int images : {64, 256, 1024}) {
    TempDir program, fixture;
    ConsoleStudy study = MakeConsoleStudy(fixture.Path(), images, 1, 256, 256, false);
    ASSERT_EQ(study.images, images);
    Bytes bytes = StudyTransferBytes('S', "/usr/si/4000/1.1", study);
    std::string data = fixture.File("transfer.bin");
    ASSERT_TRUE(WriteFileBytes(data, bytes));
    // The plain receiver on a thread of this program.
    NetSocket listener = SockCreateStream();
    ASSERT_NE(listener, kNoSocket);
    SetSocketBufferSize(listener, kSocketBufferSize, SocketReceiveBuffer);
    ASSERT_TRUE(SockBind(listener, SockLoopbackAddress(), 0) && SockListen(listener, 5));
    int plainPort = SockLocalPort(listener);
    std::thread receiver(PlainReceiver, listener, kRuns + 1, (int)study.si.size(), images, 256 * 256 * 2);
    std::string plainOut = fixture.File("plain.txt");
    RunNative("/usr/bin/python3 '" + sender + "' '" + UnixPath(data) + "' " + std::to_string(plainPort) + " " +
              std::to_string(kRuns + 1) + " '" + UnixPath(plainOut) + "'");
    receiver.join();
    SockClose(listener);
    // The program.
    int port = FreePort();
    QmvProcess qmv(program.Path(), ProgramIni(port));
    HWND main = StartedWindow(&qmv);
    ASSERT_NE(main, nullptr);
    ConsoleStandIn console(port);
    ASSERT_TRUE(console.WaitUntilListening(15000));
    {
      // One receipt first, from the stand-in (the program's first takes its memory).
      ConsoleSession session;
      session.send = bytes;
      session.timeoutMs = 60000;
      EXPECT_EQ(console.Run(session).reply, AckBytes(0, 0, 2));
    }
    std::string programOut = fixture.File("program.txt");
    RunNative("/usr/bin/python3 '" + sender + "' '" + UnixPath(data) + "' " + std::to_string(port) + " " +
              std::to_string(kRuns + 1) + " '" + UnixPath(programOut) + "'");
    Close(&qmv, main);
    std::error_code ec;
    std::filesystem::remove_all(kTempFolder, ec);
    std::vector<double> plain = SenderTimes(ReadText(plainOut)), received = SenderTimes(ReadText(programOut));
    if (!plain.empty()) plain.erase(plain.begin());
    if (!received.empty()) received.erase(received.begin());
    printf("Receipt of %d images of 256 x 256 (%.1f MB) from a native sender:\n", images,
           bytes.size() / (1024.0 * 1024.0));
    Print("the program, into its shown study table", Of(received));
    Print("a plain Winsock receiver under the same Wine", Of(plain));
  }
}

}  // namespace

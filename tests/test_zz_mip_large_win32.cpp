// Quick MIP and "MIP..." of every kind (orthogonal views, rotation, tumble, pan) in
// the real program on the large studies it opens: 64 and 256 images of 512 x 512 and
// 1024 images of 256 x 256, their slices stretched across the stack (and, for the
// full MIP, in-plane to twice the matrix); and Quick MIP of thick-slice series whose
// stack stretches to about 900 and 3300 slices. Inside the 32-bit program those once
// ran out of address space ("AllocateStudyMemory allocation failure."): the stretch
// took two transposed copies of the stack beside the stretched volume. Each MIP runs
// in a fresh start of the program on its study; the new study's file in the program's
// temporary folder tells its image count and size, and no box may appear.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/net_io.h"
#include "state/command_ids.h"
#include "store/si_file.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const char kTempFolder[] = "C:\\QMV_TEMP_@#$%&";

int FreePort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}

struct LargeStudy {
  const char* name;
  int images, side;
  float spacingMm, pixelsPerMm;
  bool quickOnly;  // the full MIP's views would hold more than the address space
  bool noPan;      // so would a Quick MIP's enlarged pan images (hundreds of 3278 x 3278)
};

// A head-sized field of view of 24 cm; slices apart as the table says.
const LargeStudy kStudies[] = {
    {"slab512", 64, 512, 1.0f, 512 / 240.0f, false, false},
    {"stack512", 256, 512, 0.2f, 512 / 240.0f, false, false},
    {"stack256", 1024, 256, 0.3f, 256 / 240.0f, false, false},
    {"thick512", 64, 512, 6.6f, 512 / 240.0f, true, false},
    {"thick256", 1024, 256, 3.0f, 256 / 240.0f, true, true},
};

// Vessels: bright tubes crossing the stack over a dim, partly empty background.
void WriteStudy(const std::string& base, const LargeStudy& st) {
  SiStudy si;
  MakeSiStudy(&si, st.images, 1, false);
  for (int i = 0; i < st.images; i++) {
    ImageChunk& c = si.images[(size_t)i];
    c.columns = c.rows = (int16_t)st.side;
    c.pixelsPerMm = st.pixelsPerMm;
    c.sliceThickness = st.spacingMm;
    c.sliceCentre3 = st.spacingMm * (float)i;
  }
  std::vector<int16_t> pixels((size_t)st.images * st.side * st.side);
  uint32_t seed = 12345;
  for (int s = 0; s < st.images; s++)
    for (int y = 0; y < st.side; y++)
      for (int x = 0; x < st.side; x++) {
        seed = seed * 1103515245u + 12345u;
        double cx = st.side * (0.5 + 0.3 * std::sin(s * 0.01)), cy = st.side * 0.45;
        double d = std::hypot(x - cx, y - cy);
        int v = x < st.side / 8 ? 0 : (int)(seed >> 24);
        if (d < st.side / 40.0) v = 3000;
        if (std::abs(x - y) < 3) v = 2000;
        pixels[((size_t)s * st.side + y) * st.side + x] = (int16_t)v;
      }
  ASSERT_TRUE(WriteStudyPair(base, si, pixels));
}

// The slice counts and size the MIP stretches to (the program's own formulas).
void StretchedSizes(const LargeStudy& st, bool quick, int* slices, int* target) {
  double dist = st.spacingMm * (st.images - 1);
  double value = (dist + st.spacingMm) * st.pixelsPerMm * (quick ? 1 : 2);
  int s = (int)std::floor(value + 0.5);
  int fullS = (int)std::floor((dist + st.spacingMm) * st.pixelsPerMm * 2 + 0.5);
  // The target size is the full MIP's, also for a Quick MIP's high resolution.
  int m = 2 * st.side > fullS ? 2 * st.side : fullS;
  if (quick) m = 2 * st.side > s ? 2 * st.side : s;
  *slices = s;
  *target = (m & 1) ? m + 1 : m;
}

struct Box {
  DWORD process;
  HWND main;
  HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM lp) {
  Box* b = (Box*)lp;
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process == b->process && hwnd != b->main && IsWindowVisible(hwnd)) {
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (strcmp(cls, "#32770") == 0) {
      b->found = hwnd;
      return FALSE;
    }
  }
  return TRUE;
}

// A dialog or box of the program other than the MIP dialog; its text and title.
std::string BoxText(HWND box) {
  std::string text = WindowText(box) + ": ";
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[32] = "";
    GetClassNameA(child, cls, sizeof(cls));
    if (strcmp(cls, "Static") == 0) text += WindowText(child) + " ";
  }
  return text;
}

// The MIP study files in the temporary folder: image count and matrix of each.
struct MadeStudy {
  int images, columns;
};
std::vector<MadeStudy> MadeStudies() {
  std::vector<MadeStudy> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kTempFolder, ec)) {
    std::string path = entry.path().string();
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".si") != 0) continue;
    PatientChunk* patient = nullptr;
    ScanChunk* scan = nullptr;
    ScoutChunk* scout = nullptr;
    ImageChunk* images = nullptr;
    if (LoadSiChunks(path.c_str(), &patient, &scan, &scout, &images) == 1 && scan && images)
      out.push_back({scan->slices, images[0].columns});
    FreeSiChunks(&patient, &scan, &scout, &images);
  }
  return out;
}

// The threads of a process (the MIP worker is one more while it runs).
int ThreadCount(DWORD process) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 t;
  t.dwSize = sizeof(t);
  int n = 0;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
    if (t.th32OwnerProcessID == process) n++;
  CloseHandle(snap);
  return n;
}

// Runs one MIP in a fresh program on the study: the dialog answered with the kind's
// button (sending turned off), then waits for the study of count images of columns.
void RunMip(const std::string& programDir, const std::string& ini, int command, int kindButton, int count,
            int columns, double* seconds) {
  std::error_code ec;
  std::filesystem::remove_all(kTempFolder, ec);
  QmvProcess qmv(programDir, ini);
  ASSERT_TRUE(qmv.Start());
  HWND main = qmv.MainWindow(60000);
  ASSERT_NE(main, nullptr);
  // The start-up open has read the study once the window answers and is idle.
  DWORD_PTR answer = 0;
  ASSERT_NE(0, SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &answer));
  Sleep(500);
  PostMessageA(main, WM_COMMAND, command, 0);
  HWND dialog = qmv.FindTitled("Maximum Intensity Projection", 30000);
  ASSERT_NE(dialog, nullptr);
  Sleep(200);
  SendMessageA(GetDlgItem(dialog, kindButton), BM_CLICK, 0, 0);
  if (kindButton != 1011 && IsDlgButtonChecked(dialog, 1045) == BST_CHECKED)
    SendMessageA(GetDlgItem(dialog, 1045), BM_CLICK, 0, 0);
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  int threads = ThreadCount(qmv.Id());
  QueryPerformanceCounter(&t0);
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 300 && IsWindow(dialog); i++) Sleep(20);
  std::string box;
  auto boxShown = [&]() {
    Box b{qmv.Id(), main};
    EnumWindows(FindBox, (LPARAM)&b);
    if (b.found && IsWindow(b.found)) box = BoxText(b.found);
    return !box.empty();
  };
  if (command == CmdQuickMip) {
    // It runs on the window's thread, which answers when it has shown the study (or
    // a box).
    while (!SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer) && !boxShown()) {
    }
  } else {
    // The worker is a thread of its own, which ends when it has shown the study.
    for (int i = 0; i < 200 && ThreadCount(qmv.Id()) <= threads && !boxShown(); i++) Sleep(25);
    for (int i = 0; i < 12000 && ThreadCount(qmv.Id()) > threads && !boxShown(); i++) Sleep(50);
    SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
  }
  boxShown();
  bool made = false;
  for (const MadeStudy& m : MadeStudies())
    if (m.images == count && m.columns == columns) made = true;
  bool alive = WaitForSingleObject(OpenProcess(SYNCHRONIZE, FALSE, qmv.Id()), 0) == WAIT_TIMEOUT;
  QueryPerformanceCounter(&t1);
  *seconds = (double)(t1.QuadPart - t0.QuadPart) / f.QuadPart;
  EXPECT_TRUE(box.empty()) << box;
  EXPECT_TRUE(alive) << "the program ended";
  EXPECT_TRUE(made) << "no study of " << count << " images of " << columns;
  PostMessageA(main, WM_CLOSE, 0, 0);
  if (qmv.WaitExit(60000) == -1000) TerminateProcess(OpenProcess(PROCESS_TERMINATE, FALSE, qmv.Id()), 1);
  std::filesystem::remove_all(kTempFolder, ec);
}

TEST(MipOnLargeStudies, EveryKindOfBothCommandsIsMadeInTheProgram) {
  ASSERT_TRUE(SockStartup());
  struct Kind {
    int button, images, projections;
    const char* name;
  } kinds[] = {{1011, 3, 4, "orthogonal views"}, {1012, 4, 4, "rotation"}, {1013, 4, 4, "tumble"},
               {1014, 0, 16, "pan"}};
  for (const LargeStudy& st : kStudies) {
    TempDir program;
    std::string folder = program.File("studies");
    CreateDirectoryA(folder.c_str(), nullptr);
    WriteStudy(folder + "\\" + st.name, st);
    for (int command : {CmdQuickMip, CmdMip}) {
      bool quick = command == CmdQuickMip;
      if (!quick && st.quickOnly) continue;
      int s = 0, m = 0;
      StretchedSizes(st, quick, &s, &m);
      for (const Kind& k : kinds) {
        if (k.button == 1014 && st.noPan) continue;
        SCOPED_TRACE(testing::Message() << st.images << " x " << st.side << " x " << st.side << " " << st.name << ", "
                                        << (quick ? "Quick MIP " : "MIP... ") << k.name);
        // The dialog starts from [Mip] InitProjections (rounded for rotation and
        // tumble); pan takes that many slices per MIP over the stretched slices.
        std::string ini = "[Startup]\r\nKeyTips=0\r\n[Mip]\r\nInitProjections=" + std::to_string(k.projections) +
                          "\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(FreePort()) +
                          "\r\nConsoleAddresses=127.0.0.1\r\n";
        int images = k.images ? k.images : s / (k.projections / 2) - 1;
        int columns = quick && k.button == 1011 ? st.side : m;
        double seconds = 0;
        RunMip(program.Path(), ini, command, k.button, images, columns, &seconds);
        printf("  %d x %d x %d (%s), %s %s: %d images of %d, %.1f s\n", st.images, st.side, st.side, st.name,
               quick ? "Quick MIP" : "MIP...", k.name, images, columns, seconds);
        fflush(stdout);
      }
    }
  }
}

}  // namespace

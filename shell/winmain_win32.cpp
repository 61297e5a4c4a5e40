// Program entry: settings files, batch hand-off, single instance, the main window
// at its fixed rectangle, menus and accelerators, and the message loop.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "net/net_io.h"
#include "link/net_server.h"
#include "process/batch_exam.h"
#include "display/study_menu.h"
#include "process/region_segment.h"
#include "state/command_ids.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "state/resource_ids.h"
#include "shell/start_rules.h"
#include "shell/startup_open.h"
#include "shell/startup_settings.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/message_box_win32.h"
#include "store/processor_info.h"
#include "store/study_table.h"

// Brings the program up in a fixed order, where later steps use globals that earlier ones fill,
// then pumps messages until WM_QUIT. The settings path comes first, and the batch hand-off and the
// instance check can both end the run before a window exists. Once the window is made, its menu,
// settings, accelerators and cursors are prepared, and ShowKeyTipsAndOpen then opens the program's
// content or asks to quit. Clean-up follows the message loop, so a quit requested during start-up
// passes through it too.
static const char kMainClass[] = "QMV";
static const char kInstanceCounterName[] = "QMV.SingleInstanceCounter";

// The study path of the command line; posted for opening and valid for the whole run.
static char gCommandLineStudy[260];

// The title: product, version, the maker's notice up to the build year, and the
// viewing-only sentence.
static void BuildTitle(char* out, size_t size) {
  const char* date = __DATE__;  // "Nov  3 2021"
  // The last space is searched for because a one-digit day is padded with a second space; "Nov  3
  // 2021" yields "2021".
  const char* year = strrchr(date, ' ');
  year = year ? year + 1 : date;
  snprintf(out, size,
           "ZRT\x99 Version 9.2  Copyright \xA9 1996-%s Quarvel Medical Systems"
           "                            For viewing only, not for diagnosis.",
           year);
}

// One counter shared by every process of the program on the machine; the first start
// raises it from -1 to 0. The mapping lives as long as a process that shares it.
static bool IsFirstInstance() {
  // The handle is not closed here, so the named mapping lasts until the process ends. Nothing
  // lowers the counter; it starts from zero again once no process holds the mapping.
  static HANDLE mapping;
  mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                               kInstanceCounterName);
  // When the counter cannot be made or mapped, the start counts as the first, so such a failure
  // does not block the program.
  if (!mapping) return true;
  // InterlockedIncrement returns the new value: the first process gets 1, and 1 - 1 == 0 is true;
  // the second gets 2 and is refused. Being atomic, it cannot let two simultaneous starts both see
  // the first value.
  volatile LONG* counter = (volatile LONG*)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG));
  if (!counter) return true;
  // A new mapping is zero-filled: zero stands for the initial -1.
  return InterlockedIncrement(counter) - 1 == 0;
}

static void ShowKeyTipsAndOpen(HWND hwnd) {
  int32_t keyTips = 1;
  // The tips are shown unless the setting is 0, since the default is 1.
  ReadIniInt(gProgramIniPath, "Startup", "KeyTips", "1", 0, &keyTips);
  if (!keyTips) {
    OnOpenZRT(hwnd);
    return;
  }
  MessageBeep(MB_ICONEXCLAMATION);
  const char* text =
      "The ZRT\x99 is intended for viewing only, not for diagnosis.\n"
      "\n"
      "KEY TIPS:\n"
      "\n"
      "\x95 Scroll through images by spinning the mouse wheel.\n"
      "\n"
      "\x95 Click on \"=> TILE\" to switch to tile mode (many images from one series).\n"
      "\x95 Click on \"=> STACK\" to switch to stack mode (one image from many series).\n"
      "\n"
      "\x95 Press the left mouse button in an image's lower-right corner to zoom,\n"
      "   release it to pan, and right-click when done.\n"
      "\x95 Press the left mouse button elsewhere to window, and release it when done.\n"
      "\n"
      "\x95 Click on \"Help\" for the Quick-Start User Guide.\n";
  int answer = ShowMessageBox(hwnd, text, "ZRT Image Review Workstation",
                              QMB_SYSTEMMODAL | QMB_ICONWARNING | QMB_OKCANCEL);
  if (answer == QID_CANCEL) {
    // The message loop has not started yet; the quit message waits in the queue and ends the loop
    // with exit code 0.
    PostQuitMessage(0);
    return;
  }
  OnOpenZRT(hwnd);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
  // SearchPathA returns 0 when the file is not found in the system's search order. This has to
  // precede the first settings read below.
  if (!SearchPathA(nullptr, "Zrt.ini", nullptr, sizeof(gProgramIniPath), gProgramIniPath, nullptr))
    gProgramIniPath[0] = 0;

  // Runs before the instance counter is raised, so a batch start that ends here neither counts as
  // an instance nor is refused because of one.
  if (ProcessExam(arguments)) return 1;

  if (!IsFirstInstance()) {
    const char* text = "Another instance of this application is already active.";
    ShowMessageBox(nullptr, text, "Terminating this instance.", QMB_SYSTEMMODAL | QMB_ICONSTOP);
    ReportError("WinMain", text, ReportTrace);
    return 0;
  }

  gInstance = instance;
  // Must come before the analyze folder is chosen, which falls back on gProgramFolder.
  GetExeFolder(GetCommandLineA(), gProgramFolder, sizeof(gProgramFolder));
  // The segmentation's "analyze.txt" goes to [Segmentation] AnalyzeFolder, else beside
  // the program: never to whatever folder a file dialog left current.
  char analyzeFolder[kIniTextSize] = "";
  ReadIniString(gProgramIniPath, "Segmentation", "AnalyzeFolder", "", 0, analyzeFolder);
  snprintf(gAnalyzeFolder, sizeof(gAnalyzeFolder), "%s", analyzeFolder[0] ? analyzeFolder : gProgramFolder);
  gCpuInfo = GetIntelSimdLevel();

  // Win32 passes a null previous instance, so each process registers the class for itself.
  if (!previous) {
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "qmv3icon");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    // The class menu gives the window its menu bar, which GetMenu fetches after creation.
    wc.lpszMenuName = "QMV";
    wc.lpszClassName = kMainClass;
    RegisterClassA(&wc);
  }

  int32_t xStart = -1, yStart = -1;
  int32_t xScreen = GetSystemMetrics(SM_CXSCREEN), yScreen = GetSystemMetrics(SM_CYSCREEN);
  char def[16];
  ReadIniInt(gProgramIniPath, "Display", "xStart", "-1", 0, &xStart);
  ReadIniInt(gProgramIniPath, "Display", "yStart", "-1", 0, &yStart);
  // The measured screen size becomes the default text: without an xScreen entry, a 1920-pixel-wide
  // screen reads back as 1920.
  snprintf(def, sizeof(def), "%d", (int)xScreen);
  ReadIniInt(gProgramIniPath, "Display", "xScreen", def, 0, &xScreen);
  snprintf(def, sizeof(def), "%d", (int)yScreen);
  ReadIniInt(gProgramIniPath, "Display", "yScreen", def, 0, &yScreen);
  MainWindowRect r = ComputeMainWindowRect(xStart, yStart, xScreen, yScreen);
  // Stored as left, top, right and bottom, not as a size: x 100 with width 800 gives right 900.
  gMainWindowRect = {r.x, r.y, r.x + r.width, r.y + r.height};

  char title[256];
  BuildTitle(title, sizeof(title));
  // Without WS_THICKFRAME and WS_MAXIMIZEBOX the user gets no sizing border or maximize button,
  // which keeps the rectangle fixed.
  HWND hwnd = CreateWindowExA(0, kMainClass, title, WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX | WS_CAPTION,
                              r.x, r.y, r.width, r.height, nullptr, nullptr, instance, nullptr);
  if (!hwnd) {
    ReportError("WinMain", "CreateWindowEx failed", ReportTrace | ReportSystemText);
    return 0;
  }
  gMainWindow = hwnd;
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);

  SetMessageBoxCenter(hwnd);
  gMenuBar = GetMenu(hwnd);
  GdiHandle unlocked = LoadMenuBitmap(MenuBitmapUnlocked);
  LoadMenuBitmap(MenuBitmapLocked);
  // With MF_BITMAP the last argument carries the bitmap handle. The menu does not own the bitmap,
  // so it must outlive its use there; FreeMenuBitmaps runs after the loop.
  if (unlocked)
    ModifyMenuA((HMENU)gMenuBar, CmdLockIndicator, MF_BYCOMMAND | MF_BITMAP, CmdLockIndicator,
                (LPCSTR)(HBITMAP)unlocked);
  ShowScoutMenuBitmap(0);
  UpdateStudyMenu(gActiveStudy);
  SetModeIndicator(nullptr);

  ReadStartupSettings();

  gAccelerators = LoadAcceleratorsA(instance, "QMV");
  if (!gAccelerators) ReportError("Win Main: ", "Couldn't load accelerators", ReportTrace);

  // The path is posted, not sent, so it waits for a message loop. The message carries just a
  // pointer, which is why the buffer is static.
  if (arguments && arguments[0]) {
    ReportError("Win Main: ", arguments, ReportTrace);
    if (GetCommandLineStudyPath(arguments, gCommandLineStudy, sizeof(gCommandLineStudy)))
      PostMessageA(hwnd, WM_COMMAND, CmdOpenStudyPath, (LPARAM)gCommandLineStudy);
  }

  LoadStartupPopups();

  int32_t animate = 0;
  ReadIniInt(gProgramIniPath, "Display", "AnimateFlag", "0", 0, &animate);
  if (animate) {
    PlayStartupAnimation();
    // Clearing the flag makes the animation play once per request; the next start reads 0.
    WriteIniString(gProgramIniPath, "Display", "AnimateFlag", "0");
    InvalidateRect(hwnd, nullptr, TRUE);
  }

  gWindowCursor = LoadCursorA(instance, MAKEINTRESOURCEA(IDC_WINDOW_MODE));
  gZoomCursor = LoadCursorA(instance, MAKEINTRESOURCEA(IDC_ZOOM_MODE));
  gMeasureCursor = LoadCursorA(instance, MAKEINTRESOURCEA(IDC_MEASURE_CROSS));
  gScoutPageCursor = LoadCursorA(instance, MAKEINTRESOURCEA(IDC_SCOUT_PAGING));
  gMoveCursor = LoadCursorA(nullptr, IDC_SIZEALL);
  gCrossCursor = LoadCursorA(nullptr, IDC_CROSS);

  ShowKeyTipsAndOpen(hwnd);

  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 on an error; testing for > 0 ends the loop on both.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // A translated key has already been delivered as a command, so dispatching it again would
    // handle it twice.
    if (gAccelerators && TranslateAcceleratorA(hwnd, gAccelerators, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  FreeMenuBitmaps();
  // The console server's listening socket is closed here, which ends its thread;
  // then the socket library.
  CloseNetServer();
  SockCleanup();
  return (int)msg.wParam;
}

// The main window's procedure: window messages to the dispatchers, and the objects
// the window keeps for the whole run.
#include "process/filter_panel.h"
#include "shell/main_window_win32.h"
#include "planning/scouting.h"
#include "shell/mip_commands_win32.h"
#include "shell/paint_dispatch_win32.h"

#include <cstdio>
#include <cstring>

#include "display/cine_player.h"
#include "display/portal_paint_win32.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "measure/profile_screen.h"
#include "link/net_server.h"
#include "net/transfer_state.h"
#include "display/screen_formats.h"
#include "measure/profile_screen.h"
#include "planning/scouting.h"
#include "process/reformat.h"
#include "state/command_ids.h"
#include "shell/commands_win32.h"
#include "state/main_window.h"
#include "shell/measure_mouse_win32.h"
#include "state/menu_state_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "shell/study_commands_win32.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_holds.h"
#include "store/study_table.h"

int32_t gServerPort = 6443;
RECT gMainWindowRect;
char gOpenRequest[256];

bool CopyOpenRequest(const char* text) {
  if (!text) return false;
  size_t n = strnlen(text, sizeof(gOpenRequest));
  if (n >= sizeof(gOpenRequest)) return false;
  memcpy(gOpenRequest, text, n + 1);
  return true;
}

// A console scouting request that is given up no longer needs its reminder.
static void KillScoutRequestTimer() {
  if (!gAutoTimerId) return;
  KillTimer((HWND)gMainWindow, (UINT_PTR)gAutoTimerId);
  gAutoTimerId = 0;
}

static void OnCreate(HWND hwnd) {
  gScreenDC = GetDC(hwnd);
  gGreyBrush = CreateSolidBrush(RGB(128, 128, 128));
  int32_t port = 6443;
  ReadIniInt(gProgramIniPath, "communications", "SERV_TCP_PORT", "6443", 0, &port);
  gServerPort = port;
  // The console transfer server starts here, on gServerPort.
  StartNetServer(hwnd, gServerPort);
  gKillScoutRequestTimerHook = KillScoutRequestTimer;
  InstallKeptClosesHook();
}

// An open request from another program: leave the current mode, close every study
// and open the given path. Refused while a screen, a dialog, a movie or a worker uses
// studies (a dialog's own loop may be the one that got the request).
static LRESULT OnSetText(HWND hwnd, const char* text) {
  if (ModalScreenDepth() > 0 || gMoviePlaying || StudyClosesWait()) {
    ReportError("MainWndProc", "open request refused: a screen, a movie or a worker uses the studies", ReportTrace);
    return FALSE;
  }
  if (!CopyOpenRequest(text)) {
    ReportError("MainWndProc", "open request longer than 255 characters refused", ReportTrace);
    return FALSE;
  }
  // Frame selection keeps its mode through a right click (which selects a frame) and
  // would drop the open that follows: its mode item leaves it. Every other mode ends
  // with the right click.
  if (OperatingMode == ModeFrameSelection) SendMessageA(hwnd, WM_COMMAND, CmdModeIndicator, 0);
  if (OperatingMode != ModeIdle) SendMessageA(hwnd, WM_RBUTTONDOWN, 0, 0);
  // No study is freed under a running transfer, worker or movie.
  if (!CloseAllStudiesWhenIdle(kOpenRequestWaitMs)) return FALSE;
  PostMessageA(hwnd, WM_COMMAND, CmdOpenStudyPath, (LPARAM)gOpenRequest);
  return TRUE;
}

static bool IsFilmImageShownFlipped(StudyRecord* study) {
  if (!study || !study->images) return false;
  for (int i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if ((image->flags & ImageSelected) && image->imageChunk && image->imageChunk->flipFlags != 0) return true;
  }
  return false;
}

// The Create popup is prepared each time it opens.
static void PrepareCreatePopup(HMENU popup) {
  int save = FindMenuItemByCaption(popup, "Save Study to Database");
  if (save >= 0) {
    bool grey = OperatingMode == ModeFrameSelection && IsFilmImageShownFlipped(gActiveStudy);
    EnableMenuItem(popup, save, MF_BYPOSITION | (grey ? MF_GRAYED : MF_ENABLED));
  }
  int reformat = FindMenuItemByCaption(popup, "Reformat Study");
  if (reformat < 0) return;
  bool newer = gActiveStudy && gActiveStudy->softwareVersion >= 7.0;
  EnableMenuItem(popup, reformat, MF_BYPOSITION | (newer ? MF_ENABLED : MF_GRAYED));
  int planes[2];
  if (!newer || !GetReformatOrientations(gActiveStudy, &planes[0], &planes[1])) return;
  HMENU sub = GetSubMenu(popup, reformat);
  const UINT ids[2] = {CmdReformat1, CmdReformat2};
  for (int i = 0; i < 2; i++) {
    const char* name = planes[i] == 0 ? "Axial" : planes[i] == 1 ? "Coronal" : "Sagittal";
    ModifyMenuA(sub, ids[i], MF_BYCOMMAND | MF_STRING, ids[i], name);
  }
}

// ---- The image area ----
//
// The image area is the client area under the menu bar, and the bar changes its
// height when its captions make it wrap to another number of rows. A change is taken
// up at a quiet point, by a message posted to the window; while a screen with a
// layout of its own, a worker, a transfer or a movie has the studies, it waits for
// the next command or paint.

static const UINT kImageAreaMessage = WM_APP + 51;
static bool sImageAreaPosted = false;
static bool sImageAreaStale = false;

static void AskToFollowClientArea(HWND hwnd) {
  if (sImageAreaPosted) return;
  sImageAreaPosted = PostMessageA(hwnd, kImageAreaMessage, 0, 0) != 0;
}

static bool ScreenHasOwnLayout() {
  return OperatingMode == ModeScouting || OperatingMode == ModeProfile || OperatingMode == ModeFilterPanel ||
         OperatingMode == ModeWorkerRunning;
}

static void FollowClientArea(HWND hwnd) {
  RECT client;
  if (!GetClientRect(hwnd, &client)) return;
  int32_t width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0 || (width == gImageAreaRight && height == gImageAreaBottom)) {
    sImageAreaStale = false;
    return;
  }
  if (ScreenHasOwnLayout() || IsStudyWorkBusy()) {
    sImageAreaStale = true;
    return;
  }
  sImageAreaStale = false;
  SetImageArea(width, height);
  if (OperatingMode == ModeScanInfo) {
    InvalidateRect(hwnd, nullptr, TRUE);
    return;
  }
  if (gActiveStudy)
    ClearAndRepaintStudy(gActiveStudy);
  else
    ClearImageArea();
}

static bool IsSpecialScreenMode() {
  return OperatingMode == ModeScouting || OperatingMode == ModeProfile || OperatingMode == ModeFilterPanel;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_DESTROY:
      SendMessageA(hwnd, WM_COMMAND, CmdExit, 0);
      // A mode that refuses Exit must not keep the studies (and the temporary files of
      // received ones) past the window's end. A transfer still running writes into
      // its study: the server is ended first, and while its thread has not finished
      // no study is freed (the process ends with them).
      CloseNetServerThenStudies();
      FreeAppResources();
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
      MoveWindow(hwnd, gMainWindowRect.left, gMainWindowRect.top, gMainWindowRect.right - gMainWindowRect.left,
                 gMainWindowRect.bottom - gMainWindowRect.top, TRUE);
      return 0;
    case WM_SETTEXT:
      return OnSetText(hwnd, (const char*)lp);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      DoPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      if (OperatingMode == ModeFilterPanel) PaintFilterPanel();
      if (sImageAreaStale) AskToFollowClientArea(hwnd);
      return 0;
    }
    case WM_SIZE:
      // Until the start has measured the area, the start measures it.
      if (gImageAreaRight > 0) AskToFollowClientArea(hwnd);
      return 0;
    case kImageAreaMessage:
      sImageAreaPosted = false;
      FollowClientArea(hwnd);
      return 0;
    case kMipStepMessage:
      return HandleMipStepMessage(wp, lp);
    case kKeptClosesMessage:
      RunKeptCloses();
      return 0;
    case WM_QUERYENDSESSION:
      return 1;
    case WM_ENDSESSION:
      if (wp) SendMessageA(hwnd, WM_DESTROY, 0, 0);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wp == HTCAPTION) return 0;  // the window cannot be dragged
      break;
    case WM_COMMAND:
      DoCommand(hwnd, wp, lp);
      if ((LOWORD(wp) & 0x7FFF) == CmdExit && gGreyBrush) {
        DeleteObject(gGreyBrush);
        gGreyBrush = nullptr;
      }
      if (sImageAreaStale) AskToFollowClientArea(hwnd);
      return 0;
    case WM_INITMENUPOPUP: {
      HMENU popup = (HMENU)wp;
      int create = FindMenuItemByCaption((HMENU)gMenuBar, "Create");
      if (create >= 0 && popup == GetSubMenu((HMENU)gMenuBar, create)) PrepareCreatePopup(popup);
      CheckRoiMenuItems(popup);
      CheckCursorMenuItems(popup);
      return 0;
    }
    case WM_TIMER:
      // The console server's reminder to pick the scout images.
      if (HandleServerTimer(hwnd, (uintptr_t)wp)) return 0;
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      if (!IsSpecialScreenMode()) return 0;
      SetBkMode((HDC)wp, OPAQUE);
      SetBkColor((HDC)wp, RGB(128, 128, 128));
      return (LRESULT)gGreyBrush;
    case WM_RBUTTONDBLCLK:
      return 0;
    case WM_KEYDOWN:
      if (OperatingMode == ModeProfile) {
        ProfileKeyDown((uint32_t)wp);
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      DoMouseMove(hwnd, wp, (short)LOWORD(lp), (short)HIWORD(lp));
      return 0;
    case WM_LBUTTONDOWN:
      DoLButtonDown(hwnd, wp, (short)LOWORD(lp), (short)HIWORD(lp));
      return 0;
    case WM_LBUTTONUP:
      DoLButtonUp(hwnd, wp, (short)LOWORD(lp), (short)HIWORD(lp));
      return 0;
    case WM_RBUTTONDOWN:
      RightButtonDown(hwnd, wp, (short)LOWORD(lp), (short)HIWORD(lp));
      return 0;
    case WM_MBUTTONDOWN:
      DoMButtonDown(hwnd, wp, (short)LOWORD(lp), (short)HIWORD(lp));
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (OperatingMode == ModeFilterPanel) {
        FilterPanelScroll((uint32_t)wp, (WindowHandle)lp);
        return 0;
      }
      // The scroll code; the spinners of the special screens' panels are the bars.
      DoScroll(hwnd, LOWORD(wp), (WindowHandle)lp);
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel's position is in screen coordinates, the handler's in the client's.
      {
        POINT point = {(short)LOWORD(lp), (short)HIWORD(lp)};
        ScreenToClient(hwnd, &point);
        DoMouseWheel(hwnd, LOWORD(wp), (short)HIWORD(wp), point.x, point.y);
      }
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// The three menus the start loads; their first popups are what the program shows.
static HMENU gLoadedMenus[3];
static bool gAppResourcesFreed;

void LoadStartupPopups() {
  static const char* const kNames[3] = {"ENHANCEPREVIEWPOPMENU", "ScoutPopMenu", "INTERVENTIONALPOPMENU"};
  HMENU* firsts[3] = {(HMENU*)&gPreviewPopup, &gScoutPopup, &gInterventionalPopup};
  gAppResourcesFreed = false;
  for (int i = 0; i < 3; i++) {
    gLoadedMenus[i] = LoadMenuA((HINSTANCE)gInstance, kNames[i]);
    *firsts[i] = gLoadedMenus[i] ? GetSubMenu(gLoadedMenus[i], 0) : nullptr;
  }
}

void FreeAppResources() {
  // Runs once per start, from Exit or from the window's end, whichever comes first.
  if (gAppResourcesFreed) return;
  gAppResourcesFreed = true;
  // The regions of the portals of every screen format.
  for (int f = 0; f < kScreenFormats; f++) {
    const ScreenFormat& format = gFormatTable[f];
    for (int32_t i = 0; i < format.portalCount; i++) {
      int32_t portal = format.firstPortal + i;
      if (portal < 0 || portal >= kPortals) continue;
      OsDeleteGdiObject(gPortalTable[portal].region);
      gPortalTable[portal].region = nullptr;
    }
  }
  for (HMENU& menu : gLoadedMenus) {
    if (menu) DestroyMenu(menu);
    menu = nullptr;
  }
  gScoutPopup = nullptr;
  gInterventionalPopup = nullptr;
  gPreviewPopup = nullptr;
  if (gScreenDC && gMainWindow) ReleaseDC((HWND)gMainWindow, gScreenDC);
  gScreenDC = nullptr;
  DeleteBlankImage();
  DeleteMenuLock();
  CloseTransferEvents();
}

// The server's user-interface side on Windows: window messages to the main and the
// interventional window, and a message-only window of the user-interface thread
// that runs the server's jobs there.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/net_server.h"
#include "link/server_ui.h"
#include "net/transfer_state.h"
#include "planning/interventional.h"
#include "state/menu_state_win32.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"

ServerUiStandIn gServerUiStandIn = nullptr;

static const char kJobClass[] = "QMV Server Jobs";
enum { kRunJobMessage = WM_APP + 0x51, kShowBoxMessage, kStartReminderMessage, kQueuedJobMessage, kFlushMessage };

static HWND sMainWindow;
static HWND sJobWindow;
static DWORD sUiThread;
// Queued jobs not run yet.
static std::atomic<int> sQueued{0};
// Set from the post of a later box until it is closed.
static std::atomic<bool> sLaterBoxUp{false};

struct LaterBox {
  char text[1024];  // a connection's boxes joined (HeldBoxes)
  char caption[128];
  unsigned type;
};

// Runs the queued jobs that wait, in their order; on the user-interface thread.
static void RunQueuedJobs(HWND hwnd) {
  MSG m;
  while (sQueued > 0 && PeekMessageA(&m, hwnd, kQueuedJobMessage, kQueuedJobMessage, PM_REMOVE)) {
    sQueued--;
    if (m.wParam) ((ServerUiJob)m.wParam)((void*)m.lParam);
  }
}

static LRESULT CALLBACK JobWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kQueuedJobMessage:
      sQueued--;
      if (wp) ((ServerUiJob)wp)((void*)lp);
      return 0;
    case kFlushMessage:
      RunQueuedJobs(hwnd);
      return 0;
    case kRunJobMessage:
      RunQueuedJobs(hwnd);
      if (wp) ((ServerUiJob)wp)((void*)lp);
      return 0;
    case kShowBoxMessage: {
      LaterBox* box = (LaterBox*)lp;
      if (box) {
        ShowMessageBox(sMainWindow, box->text, box->caption, box->type);
        free(box);
      }
      sLaterBoxUp = false;
      return 0;
    }
    case kStartReminderMessage:
      RunQueuedJobs(hwnd);
      if (sMainWindow) {
        if (gAutoTimerId) KillTimer(sMainWindow, (UINT_PTR)gAutoTimerId);
        gAutoTimerId = SetTimer(sMainWindow, kReminderTimerId, kReminderTimerMs, nullptr);
      }
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

bool CreateServerUiWindow(WindowHandle mainWindow) {
  sMainWindow = (HWND)mainWindow;
  sUiThread = GetCurrentThreadId();
  if (sJobWindow) return true;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = JobWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kJobClass;
  RegisterClassA(&wc);  // already registered is fine
  sJobWindow = CreateWindowExA(0, kJobClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (!sJobWindow) ReportError("CreateServerUiWindow", "CreateWindowEx failed", ReportTrace | ReportSystemText);
  return sJobWindow != nullptr;
}

void DestroyServerUiWindow() {
  if (sJobWindow && GetCurrentThreadId() == sUiThread) DestroyWindow(sJobWindow);
  sJobWindow = nullptr;
}

static bool Ask(int request, uint32_t value, const char* text, const char* caption, int* answer) {
  if (!gServerUiStandIn) return false;
  int result = gServerUiStandIn(request, value, text, caption);
  if (answer) *answer = result;
  return true;
}

static bool OnUiThreadAlready() { return !sJobWindow || GetCurrentThreadId() == sUiThread; }

// What was queued reaches the interface before what is sent now.
static void FlushQueuedJobs() {
  if (sQueued > 0 && !OnUiThreadAlready()) SendMessageA(sJobWindow, kFlushMessage, 0, 0);
}

void ServerRunOnUi(ServerUiJob job, void* argument) {
  if (!job) return;
  if (gServerUiStandIn || OnUiThreadAlready()) {
    job(argument);
    return;
  }
  SendMessageA(sJobWindow, kRunJobMessage, (WPARAM)job, (LPARAM)argument);
}

void ServerPostToUi(ServerUiJob job, void* argument) {
  if (!job) return;
  if (gServerUiStandIn || OnUiThreadAlready()) {
    job(argument);
    return;
  }
  sQueued++;
  if (!PostMessageA(sJobWindow, kQueuedJobMessage, (WPARAM)job, (LPARAM)argument)) {
    sQueued--;
    ServerRunOnUi(job, argument);
  }
}

void ServerSendCommand(uint32_t command) {
  if (Ask(UiSendCommand, command, nullptr, nullptr, nullptr)) return;
  FlushQueuedJobs();
  if (!sMainWindow) return;
  gServerSendingCommand = 1;
  SendMessageA(sMainWindow, WM_COMMAND, command, 0);
  gServerSendingCommand = 0;
}

void ServerPostCommand(uint32_t command) {
  if (Ask(UiPostCommand, command, nullptr, nullptr, nullptr)) return;
  FlushQueuedJobs();
  if (sMainWindow) PostMessageA(sMainWindow, WM_COMMAND, command, 0);
}

void ServerSendRightButton() {
  if (Ask(UiSendRightButton, 0, nullptr, nullptr, nullptr)) return;
  FlushQueuedJobs();
  if (sMainWindow) SendMessageA(sMainWindow, WM_RBUTTONDOWN, 0, 0);
}

void ServerSendInterventional(uint32_t message) {
  if (Ask(UiSendInterventional, message, nullptr, nullptr, nullptr)) return;
  FlushQueuedJobs();
  HWND window = (HWND)gInterventionalWindow;
  if (window) SendMessageA(window, message, 0, 0);
}

void ServerCloseInterventional() {
  if (Ask(UiCloseInterventional, 0, nullptr, nullptr, nullptr)) return;
  FlushQueuedJobs();
  HWND window = (HWND)gInterventionalWindow;
  if (!window) return;
  // The refusal has gone out and no study is in transfer: the screen's close of
  // every study is the server's own command, not one to drop while it is busy.
  gServerSendingCommand = 1;
  SendMessageA(window, WM_COMMAND, IDOK, 0);
  gServerSendingCommand = 0;
}

void ServerStartReminder() {
  if (Ask(UiStartReminder, 0, nullptr, nullptr, nullptr)) return;
  if (sJobWindow) SendMessageA(sJobWindow, kStartReminderMessage, 0, 0);
}

// The menu bar is only redrawn, so the server need not wait for it: these are
// queued.
static void GrayJob(void*) { GrayAllMenus(); }
static void EnableJob(void*) { RefreshMenuBar(); }
static void ModeTextJob(void* text) {
  if (text)
    SetModeIndicator((const char*)text);
  else
    ShowMouseModeCaption();
  free(text);
}

void ServerGrayMenus() {
  if (!Ask(UiGrayMenus, 0, nullptr, nullptr, nullptr)) ServerPostToUi(GrayJob, nullptr);
}

void ServerEnableMenus() {
  if (!Ask(UiEnableMenus, 0, nullptr, nullptr, nullptr)) ServerPostToUi(EnableJob, nullptr);
}

void ServerShowModeText(const char* text) {
  if (Ask(UiModeText, 0, text, nullptr, nullptr)) return;
  char* copy = nullptr;
  if (text) {
    size_t n = strlen(text) + 1;
    copy = (char*)malloc(n);
    if (!copy) return;
    memcpy(copy, text, n);
  }
  ServerPostToUi(ModeTextJob, copy);
}

void ServerShowBoxLater(const char* text, const char* caption, unsigned type) {
  if (Ask(UiShowBoxLater, type, text, caption, nullptr)) return;
  // One such box at a time: the boxes would otherwise nest without bound inside
  // each other's message loops while failures keep coming.
  if (sLaterBoxUp.exchange(true)) {
    ReportError("Server", text ? text : "", ReportTrace);
    return;
  }
  LaterBox* box = (LaterBox*)calloc(1, sizeof(LaterBox));
  if (!box) {
    sLaterBoxUp = false;
    return;
  }
  snprintf(box->text, sizeof(box->text), "%s", text ? text : "");
  snprintf(box->caption, sizeof(box->caption), "%s", caption ? caption : "");
  box->type = type;
  if (!sJobWindow || !PostMessageA(sJobWindow, kShowBoxMessage, 0, (LPARAM)box)) {
    free(box);
    sLaterBoxUp = false;
  }
}

bool ServerTryLock() {
  int answer = 0;
  if (Ask(UiTryLock, 0, nullptr, nullptr, &answer)) return answer != 0;
  // A release still queued from the last connection comes first.
  FlushQueuedJobs();
  return TryLockQmv(1);
}

static void ReleaseJob(void*) { UnlockQmvFromHost(); }

// Queued: the release redraws the menu bar, which the reply need not wait for. The
// user-interface thread runs it before any input that follows, and the server's
// next lock attempt waits for it.
void ServerReleaseLock() {
  if (!Ask(UiReleaseLock, 0, nullptr, nullptr, nullptr)) ServerPostToUi(ReleaseJob, nullptr);
}

void ServerPassLock() {
  if (Ask(UiPassLock, 0, nullptr, nullptr, nullptr)) return;
  FlushQueuedJobs();
  PassQmvLockToUi();
}

void ServerClearHostLock() {
  if (Ask(UiClearHostLock, 0, nullptr, nullptr, nullptr)) return;
  FlushQueuedJobs();
  ClearHostLocked();
}

bool ServerOpModeLocked() {
  int answer = 0;
  if (Ask(UiOpModeLocked, 0, nullptr, nullptr, &answer)) return answer != 0;
  FlushQueuedJobs();
  return IsOpModeLocked() != 0;
}

bool ServerQmvLocked() {
  int answer = 0;
  if (Ask(UiQmvLocked, 0, nullptr, nullptr, &answer)) return answer != 0;
  return IsQmvLocked() != 0;
}

bool ServerPeerAddress(NetSocket connection, uint32_t* address) {
  sockaddr_in peer;
  int length = sizeof(peer);
  if (getpeername((SOCKET)connection, (sockaddr*)&peer, &length) != 0 || peer.sin_family != AF_INET) return false;
  *address = peer.sin_addr.s_addr;
  return true;
}

void ServerShutdownSocket(NetSocket s) {
  if (s != kNoSocket) shutdown((SOCKET)s, SD_BOTH);
}

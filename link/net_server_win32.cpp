// The server thread on Windows, and the reminder timer it asks the main window for.
#include <windows.h>

#include "link/net_server.h"
#include "store/errors.h"

static HANDLE sThread;

static DWORD WINAPI ServerThreadRoutine(LPVOID parameter) { return NetServerThread(parameter); }

bool StartServerThread() {
  if (sThread) {
    if (WaitForSingleObject(sThread, 0) == WAIT_TIMEOUT) return false;
    CloseHandle(sThread);
    sThread = nullptr;
  }
  DWORD id = 0;
  sThread = CreateThread(nullptr, 0, ServerThreadRoutine, nullptr, 0, &id);
  if (!sThread) {
    ReportError("StartNetServer", "CreateThread failed", ReportTrace | ReportSystemText);
    return false;
  }
  return true;
}

// The server may be inside a SendMessage to this thread: its messages are handled
// while waiting, or neither side would go on.
bool WaitServerThread(int ms) {
  if (!sThread) return true;
  DWORD start = GetTickCount();
  DWORD limit = ms < 0 ? 0 : (DWORD)ms;
  for (;;) {
    DWORD spent = GetTickCount() - start;
    DWORD left = spent >= limit ? 0 : limit - spent;
    DWORD r = MsgWaitForMultipleObjects(1, &sThread, FALSE, left, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0) break;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(sThread);
  sThread = nullptr;
  return true;
}

bool HandleServerTimer(WindowHandle window, uintptr_t timerId) {
  if (timerId == 0 || timerId != gAutoTimerId) return false;
  KillTimer((HWND)window, (UINT_PTR)timerId);
  gAutoTimerId = 0;
  ShowMessageBox(window, "Select (right click) one, two, or three images.\nThen click 'Scout' in the menu bar above.",
                 "Waiting", QMB_SYSTEMMODAL | QMB_ICONWARNING | QMB_OK);
  return true;
}

/*
 * Polls the top-level windows from a background thread and cancels this process's visible, enabled
 * dialogs until the holder is destroyed.
 */
#include "tests/support/dialog_closer_win32.h"

#include <cstring>

namespace {

BOOL CALLBACK CloseOne(HWND hwnd, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return TRUE;
  char cls[64] = "";
  GetClassNameA(hwnd, cls, sizeof(cls));
  if (strcmp(cls, "#32770") != 0) return TRUE;
  // Posted, not sent, so this thread does not wait for the dialog's thread to handle it.
  PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
  ++*(std::atomic<int>*)lp;
  return TRUE;
}

}  // namespace

DialogCloser::DialogCloser() : thread_([this] { Run(); }) {}

DialogCloser::~DialogCloser() {
  stop_ = true;
  thread_.join();
}

void DialogCloser::Run() {
  while (!stop_) {
    Sleep(20);
    EnumWindows(CloseOne, (LPARAM)&closed_);
  }
}

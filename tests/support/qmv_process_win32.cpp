/*
 * Starts a copy of the built program in a test's folder and lets the test wait for its windows and
 * its end. Start fills info_, and the window searches, WaitExit and the destructor all work on the
 * process held there. Windows are found by polling the top-level windows through FindOne until one
 * matches and is visible.
 */
#include "tests/support/qmv_process_win32.h"

#include <cstdio>
#include <cstring>

static std::string BuiltProgram() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, sizeof(self));
  std::string path(self);
  // From C:\b\tests\t.exe this makes C:\b\tests\..\shell\qmv.exe. Without a slash, npos + 1 wraps
  // to 0 and the path is relative to the current folder.
  size_t slash = path.find_last_of("\\/");
  return path.substr(0, slash + 1) + "..\\shell\\qmv.exe";
}

QmvProcess::QmvProcess(const std::string& folder, const std::string& iniText) : folder_(folder) {
  // FALSE lets the copy replace a qmv.exe already in the folder.
  CopyFileA(BuiltProgram().c_str(), (folder_ + "\\qmv.exe").c_str(), FALSE);
  FILE* f = fopen((folder_ + "\\Zrt.ini").c_str(), "wb");
  if (f) {
    fwrite(iniText.data(), 1, iniText.size(), f);
    fclose(f);
  }
}

QmvProcess::QmvProcess(const std::string& folder) : folder_(folder) {}

QmvProcess::~QmvProcess() {
  // The handle stays null until Start succeeds, so an unstarted object has nothing to close.
  if (info_.hProcess) {
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(info_.hProcess, 99);
      // TerminateProcess returns before the process is gone; the wait gives it up to 5 seconds to
      // end.
      WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
}

bool QmvProcess::Start(const std::string& arguments) {
  // The quotes keep a folder name with spaces in one piece.
  std::string line = "\"" + folder_ + "\\qmv.exe\"";
  if (!arguments.empty()) line += " " + arguments;
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  // The program looks for its settings beside itself and then in the current folder.
  return CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(), &si, &info_) != 0;
}

struct FindRecord {
  DWORD pid;
  const char* cls;
  const char* title;
  HWND found;
};

// TRUE continues the enumeration and FALSE ends it at the first match. A null cls or title matches
// anything.
static BOOL CALLBACK FindOne(HWND hwnd, LPARAM lp) {
  FindRecord* r = (FindRecord*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != r->pid) return TRUE;
  char buffer[1024];
  if (r->cls) {
    GetClassNameA(hwnd, buffer, sizeof(buffer));
    if (strcmp(buffer, r->cls) != 0) return TRUE;
  }
  if (r->title) {
    GetWindowTextA(hwnd, buffer, sizeof(buffer));
    if (strcmp(buffer, r->title) != 0) return TRUE;
  }
  r->found = hwnd;
  return FALSE;
}

static HWND WaitForWindow(DWORD pid, const char* cls, const char* title, DWORD timeoutMs, HANDLE process) {
  DWORD start = GetTickCount();
  for (;;) {
    FindRecord r = {pid, cls, title, nullptr};
    EnumWindows(FindOne, (LPARAM)&r);
    if (r.found && IsWindowVisible(r.found)) return r.found;
    // Checked after the search, so even a time-out of 0 looks once. The unsigned difference stays
    // right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (GetTickCount() - start > timeoutMs) return nullptr;
    if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
    Sleep(20);
  }
}

HWND QmvProcess::MainWindow(DWORD timeoutMs) {
  return WaitForWindow(info_.dwProcessId, "QMV", nullptr, timeoutMs, info_.hProcess);
}

HWND QmvProcess::FindTitled(const std::string& title, DWORD timeoutMs) {
  return WaitForWindow(info_.dwProcessId, nullptr, title.c_str(), timeoutMs, info_.hProcess);
}

long QmvProcess::WaitExit(DWORD timeoutMs) {
  // A process that was never started gives -1000 too.
  if (!info_.hProcess || WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1000;
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return (long)code;
}

std::string WindowText(HWND hwnd) {
  char buffer[1024] = "";
  GetWindowTextA(hwnd, buffer, sizeof(buffer));
  return buffer;
}

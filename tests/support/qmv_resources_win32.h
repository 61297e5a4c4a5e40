// The program's own resources for the window tests: qmv.exe of this build, mapped
// as a data file (the test programs carry no resources of their own), and a plain
// top-level window that holds a menu bar loaded from it.
#pragma once
#include <windows.h>
#include <process.h>

#include <cstdlib>
#include <functional>
#include <string>

// qmv.exe beside the test programs' folder: <build>/shell/qmv.exe.
inline HMODULE QmvResourceModule() {
  static HMODULE module = nullptr;
  if (module) return module;
  char self[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof(self));
  if (n == 0 || n >= sizeof(self)) return nullptr;
  std::string path(self);
  size_t slash = path.find_last_of("\\/");
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  path += "..\\shell\\qmv.exe";
  module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

inline void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Runs fn on a thread of its own and pumps this thread's messages until it ends, so
// that the thread's menu calls on this thread's window are answered.
inline void RunOnOtherThread(std::function<void()> fn) {
  struct Start {
    static unsigned __stdcall Run(void* param) {
      (*(std::function<void()>*)param)();
      return 0;
    }
  };
  HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, Start::Run, &fn, 0, nullptr);
  if (!thread) return;
  for (;;) {
    DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) break;
    PumpMessages();
  }
  CloseHandle(thread);
}

// A hidden top-level window of our own class with the given menu as its bar.
inline HWND CreateMenuTestWindow(HMENU menu) {
  static const char kClass[] = "QmvMenuTestWindow";
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
    registered = true;
  }
  return CreateWindowExA(0, kClass, "QMV menu test", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0,
                         1280, 1024, nullptr, menu, GetModuleHandleA(nullptr), nullptr);
}

// Processor count over every processor group (a machine of more than 64 processors
// has several), and the calling thread's priority.
#include <windows.h>

#include "store/thread_pool.h"

int32_t ThreadPoolProcessorCount() {
  typedef DWORD(WINAPI * ActiveCount)(WORD);
  ActiveCount count =
      (ActiveCount)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetActiveProcessorCount");
  if (count) {
    DWORD n = count(0xffff); // all processor groups
    if (n > 0) return (int32_t)n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors < 1 ? 1 : (int32_t)info.dwNumberOfProcessors;
}

bool SetCurrentThreadPriority(int32_t priority) {
  return SetThreadPriority(GetCurrentThread(), priority) != 0;
}

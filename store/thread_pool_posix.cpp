// The native build's processor count and thread priority (priorities are not used
// there: every thread runs at the default).
#include <thread>

#include "store/thread_pool.h"

int32_t ThreadPoolProcessorCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n < 1 ? 1 : (int32_t)n;
}

bool SetCurrentThreadPriority(int32_t) { return true; }

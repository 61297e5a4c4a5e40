// Native stand-in for the server thread's platform part: a std::thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/net_server.h"

static std::thread sThread;
static std::mutex sLock;
static std::condition_variable sEnded;
static bool sRunning = false;

bool StartServerThread() {
  std::lock_guard<std::mutex> hold(sLock);
  if (sRunning) return false;
  // A finished thread stays joinable until it is joined, and assigning over a joinable std::thread
  // would terminate the program.
  if (sThread.joinable()) sThread.join();
  sRunning = true;
  sThread = std::thread([] {
    NetServerThread(nullptr);
    std::lock_guard<std::mutex> done(sLock);
    sRunning = false;
    sEnded.notify_all();
  });
  return true;
}

bool WaitServerThread(int ms) {
  std::unique_lock<std::mutex> hold(sLock);
  // A negative ms counts as 0; if no thread was ever started, sRunning is false and the wait
  // succeeds at once.
  bool ended = sEnded.wait_for(hold, std::chrono::milliseconds(ms < 0 ? 0 : ms), [] { return !sRunning; });
  if (!sThread.joinable()) return ended;
  if (ended) {
    hold.unlock();
    sThread.join();
    return true;
  }
  // Still stuck: it ends with the process.
  sThread.detach();
  // sRunning stays true until the detached thread returns, so StartServerThread refuses a second
  // one meanwhile.
  return false;
}

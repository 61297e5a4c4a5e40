// Native stand-in for the transfer events: a flag per event under one lock, with a
// condition variable for the waits.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "net/transfer_state.h"

static std::mutex sLock;
// One condition variable serves all the events, so a waiter can wake for another event's change;
// the predicate in WaitTransferEvent sends it back to sleep.
static std::condition_variable sChanged;
static bool sCreated[kTransferEvents];
static bool sSet[kTransferEvents];

static bool Valid(int event) { return event >= 0 && event < kTransferEvents; }

bool CreateTransferEvents() {
  std::lock_guard<std::mutex> hold(sLock);
  for (int i = 0; i < kTransferEvents; i++) {
    // An event that already exists keeps its state, so a repeated call cannot wipe out a signal.
    if (sCreated[i]) continue;
    sCreated[i] = true;
    sSet[i] = false;
  }
  return true;
}

void CloseTransferEvents() {
  std::lock_guard<std::mutex> hold(sLock);
  for (int i = 0; i < kTransferEvents; i++) {
    sCreated[i] = false;
    sSet[i] = false;
  }
  // Wakes the waiters, which then find sCreated false and return false without sitting out their
  // time.
  sChanged.notify_all();
}

void* TransferEventHandle(int event) {
  std::lock_guard<std::mutex> hold(sLock);
  // The address serves to identify the event; reading the flag through it would bypass sLock.
  return Valid(event) && sCreated[event] ? (void*)&sSet[event] : nullptr;
}

void SetTransferEvent(int event) {
  std::lock_guard<std::mutex> hold(sLock);
  if (!Valid(event) || !sCreated[event]) return;
  sSet[event] = true;
  sChanged.notify_all();
}

void ResetTransferEvent(int event) {
  std::lock_guard<std::mutex> hold(sLock);
  if (Valid(event) && sCreated[event]) sSet[event] = false;
}

bool IsTransferEventSet(int event) {
  std::lock_guard<std::mutex> hold(sLock);
  return Valid(event) && sCreated[event] && sSet[event];
}

bool WaitTransferEvent(int event, int ms) {
  std::unique_lock<std::mutex> hold(sLock);
  if (!Valid(event) || !sCreated[event]) return false;
  if (ms < 0) ms = 0;
  // The lock is released during the sleep and held again for the final tests. Those tests tell a
  // set event from a closed one, since the predicate ends the wait for both.
  return sChanged.wait_for(hold, std::chrono::milliseconds(ms),
                           [event] { return !sCreated[event] || sSet[event]; }) &&
         sCreated[event] && sSet[event];
}

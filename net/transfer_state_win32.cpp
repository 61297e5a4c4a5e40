// The transfer events as Win32 manual-reset events.
#include <windows.h>

#include "net/transfer_state.h"

static HANDLE sEvents[kTransferEvents];

// Null for an index out of range as well as for an event not created, so the callers need just one
// test.
static HANDLE EventOf(int event) {
  if (event < 0 || event >= kTransferEvents) return nullptr;
  return sEvents[event];
}

bool CreateTransferEvents() {
  bool ok = true;
  for (int i = 0; i < kTransferEvents; i++) {
    // Handles from an earlier call are kept, so a call after a partial failure makes only the
    // missing events.
    if (sEvents[i]) continue;
    sEvents[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!sEvents[i]) ok = false;
  }
  return ok;
}

void CloseTransferEvents() {
  for (int i = 0; i < kTransferEvents; i++) {
    if (sEvents[i]) CloseHandle(sEvents[i]);
    sEvents[i] = nullptr;
  }
}

void* TransferEventHandle(int event) { return EventOf(event); }

void SetTransferEvent(int event) {
  HANDLE h = EventOf(event);
  if (h) SetEvent(h);
}

void ResetTransferEvent(int event) {
  HANDLE h = EventOf(event);
  if (h) ResetEvent(h);
}

bool IsTransferEventSet(int event) {
  HANDLE h = EventOf(event);
  return h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

bool WaitTransferEvent(int event, int ms) {
  HANDLE h = EventOf(event);
  if (!h) return false;
  // A negative ms counts as 0; cast straight to DWORD, -1 would be INFINITE and the wait might not
  // end.
  return WaitForSingleObject(h, ms < 0 ? 0 : (DWORD)ms) == WAIT_OBJECT_0;
}

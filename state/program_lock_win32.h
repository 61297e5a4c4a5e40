// The program lock that the user interface and the console transfer server share,
// and the menu lock (a critical section) that guards it.
//
// The lock has an owner. The user interface takes it with TryLockQmv (0), LockQmv
// and ForceLockQmv and gives it back with UnlockQmv; the server takes it with
// TryLockQmv (1) and gives it back with UnlockQmvFromHost. A release by one side
// leaves the other side's hold in place, so a long user-interface operation never
// frees a lock the server is receiving under, and the reverse.
//
// Every connection the server takes the lock for ends with one of:
// - UnlockQmvFromHost: the lock is released (failures, 'S', 'B', other letters);
// - PassQmvLockToUi or ClearHostLocked: the connection opened a screen that keeps
//   the lock ('I', 'A', 'E', 'M'); the hold becomes the user interface's, whose
//   UnlockQmv releases it when that screen ends.
#pragma once
#include <cstdint>

// The lock is held (by either side).
extern volatile int32_t gQmvLocked;
// Forced for a scouting request; IsQmvLocked reports 1 while it is set.
extern volatile int32_t gQmvLockForced;
// The server thread took the lock; while set, the portal repaint and the window and
// zoom mouse moves do nothing.
extern volatile int32_t gHostLocked;
// An interactive window, zoom or measurement mode is under way; the server refuses
// studies while it is set. Written by the user interface only.
extern volatile int32_t OpModeLocked;

// The menu lock lives from the start-up settings to the release at exit. The lock
// routines called outside that span run without it: EnterMenuLock then returns
// false, and LeaveMenuLock is given what it returned.
void CreateMenuLock();
void DeleteMenuLock();
bool EnterMenuLock();
void LeaveMenuLock(bool entered);

// Takes the lock when it is free. From the host, with no study open (slots 0-19,
// and the active study not a scout study), it also succeeds while the lock is held:
// the server then proceeds without holding it, and a user-interface hold stays.
bool TryLockQmv(int fromHost);
void LockQmv();
void ForceLockQmv();
// The user interface's release: its own hold, and a hold the server passed to it.
void UnlockQmv();
// The server's release of its own hold.
void UnlockQmvFromHost();
// The server leaves its hold to the user interface (host-lock flag unchanged).
void PassQmvLockToUi();
int IsQmvLocked();

void LockOpMode();
void UnlockOpMode();
int IsOpModeLocked();
int IsHostLocked();
// Clears the host-lock flag; a hold of the server's passes to the user interface.
void ClearHostLocked();

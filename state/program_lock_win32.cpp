// The program lock. The flags are set under the menu lock; the indicator bitmap is
// set there too, but the menu bar is redrawn only after the menu lock is left:
// redrawing sends messages to the user-interface thread, which may itself be
// waiting for the menu lock.
#include <windows.h>

#include "state/program_lock_win32.h"

#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "store/study_table.h"

volatile int32_t gQmvLocked = 0;
volatile int32_t gQmvLockForced = 0;
volatile int32_t gHostLocked = 0;
volatile int32_t OpModeLocked = 0;

// Who holds the lock: either side, or both when the user interface locks while a
// transfer runs. Changed under the menu lock only.
enum { HoldUi = 1, HoldHost = 2 };
static int sHolds = 0;

static CRITICAL_SECTION sMenuLock;
static volatile LONG sMenuLockReady = 0;

void CreateMenuLock() {
  if (sMenuLockReady) return;
  InitializeCriticalSection(&sMenuLock);
  InterlockedExchange(&sMenuLockReady, 1);
}

void DeleteMenuLock() {
  if (!sMenuLockReady) return;
  // Marked gone while held, so a thread that comes later runs without it rather
  // than entering a deleted critical section.
  EnterCriticalSection(&sMenuLock);
  InterlockedExchange(&sMenuLockReady, 0);
  LeaveCriticalSection(&sMenuLock);
  DeleteCriticalSection(&sMenuLock);
}

// Returns whether the lock was entered, for the matching LeaveMenuLock: outside
// the lock's life there is nothing to enter or leave.
bool EnterMenuLock() {
  if (!sMenuLockReady) return false;
  EnterCriticalSection(&sMenuLock);
  return true;
}

void LeaveMenuLock(bool entered) {
  if (entered) LeaveCriticalSection(&sMenuLock);
}

// The flags follow the holds. Called under the menu lock.
static void ApplyHolds() {
  gQmvLocked = sHolds != 0 ? 1 : 0;
  if (!(sHolds & HoldUi)) gQmvLockForced = 0;
  if (sHolds == 0) gHostLocked = 0;
}

static bool ScoutingLockShown() {
  return gScoutSessionActive || OperatingMode == ModeScouting || OperatingMode == ModeFrameSelection;
}

// Called under the menu lock.
static void ShowHeldIndicator() {
  if (gQmvLocked)
    ShowLockIndicator(ScoutingLockShown() ? LockIndicatorScouting : LockIndicatorLocked);
  else
    ShowLockIndicator(LockIndicatorFree);
}

static int CountOpenStudies() {
  int count = 0;
  for (int i = 0; i < kDiskStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) count++;
  StudyRecord* active = gActiveStudy;
  if (active && (active->kind == StudyScoutSlices || active->kind == StudyConsoleScout)) count++;
  return count;
}

bool TryLockQmv(int fromHost) {
  bool entered = EnterMenuLock();
  if (!gQmvLocked) {
    sHolds = fromHost ? HoldHost : HoldUi;
    ApplyHolds();
    if (fromHost) gHostLocked = 1;
    ShowLockIndicator(LockIndicatorLocked);
    LeaveMenuLock(entered);
    RedrawMenuBar();
    return true;
  }
  if (!fromHost) {
    LeaveMenuLock(entered);
    return false;
  }
  if (CountOpenStudies() != 0) {
    LeaveMenuLock(entered);
    return false;
  }
  // No study open: the server may go on. Only a hold of its own is dropped; the
  // user interface keeps whatever it holds.
  LeaveMenuLock(entered);
  UnlockQmvFromHost();
  return true;
}

void LockQmv() {
  bool entered = EnterMenuLock();
  sHolds |= HoldUi;
  ApplyHolds();
  ShowLockIndicator(ScoutingLockShown() ? LockIndicatorScouting : LockIndicatorLocked);
  LeaveMenuLock(entered);
  RedrawMenuBar();
}

void ForceLockQmv() {
  gQmvLockForced = 1;
  LockQmv();
}

// Drops the given hold (and a passed one); the flags and the indicator follow.
static void ReleaseHold(int hold) {
  bool entered = EnterMenuLock();
  sHolds &= ~hold;
  if (hold == HoldHost) gHostLocked = 0;
  ApplyHolds();
  ShowHeldIndicator();
  LeaveMenuLock(entered);
  RedrawMenuBar();
}

void UnlockQmv() {
  // A hold the server passed on is the user interface's now; one it still uses is
  // left alone.
  ReleaseHold(HoldUi);
}

void UnlockQmvFromHost() { ReleaseHold(HoldHost); }

void PassQmvLockToUi() {
  bool entered = EnterMenuLock();
  if (sHolds & HoldHost) sHolds = (sHolds & ~HoldHost) | HoldUi;
  LeaveMenuLock(entered);
}

int IsQmvLocked() { return (gQmvLockForced || gQmvLocked) ? 1 : 0; }

void LockOpMode() {
  OpModeLocked = 1;
  if (!gQmvLocked) ShowLockIndicator(LockIndicatorLocked);
}

void UnlockOpMode() {
  OpModeLocked = 0;
  if (!gQmvLocked) ShowLockIndicator(LockIndicatorFree);
}

int IsOpModeLocked() { return OpModeLocked ? 1 : 0; }

int IsHostLocked() { return gHostLocked ? 1 : 0; }

void ClearHostLocked() {
  bool entered = EnterMenuLock();
  gHostLocked = 0;
  if (sHolds & HoldHost) sHolds = (sHolds & ~HoldHost) | HoldUi;
  LeaveMenuLock(entered);
}

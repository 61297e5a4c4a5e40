// Study holds, kept closes and the modal screens that defer them.
#include "store/study_holds.h"

#include <atomic>
#include <thread>

#include "store/study_table.h"

// While this is null, kept closes run inside the very call that gave back a hold or left a screen,
// so a caller must not count on a study once it has released it.
PendingClosesHook gPendingClosesHook = nullptr;

namespace {

// Counted per slot and per holder; a worker may take and give back its holds on its
// own thread.
std::atomic<int32_t> sHolds[kStudySlots][kStudyHolders];
// A mark belongs to the slot and counts only while the slot's kind is not StudyFree;
// RunPendingStudyCloses drops a mark left on a free slot.
std::atomic<bool> sPending[kStudySlots];

// Nested screens add one each. It cannot fall below zero, since LeaveModalScreen ignores a call
// without a matching entry.
int32_t sModalDepth = 0;
WindowHandle sModalWindow = nullptr;
std::thread::id sModalThread;

// Turns a pointer into its index by its distance from the start of gStudyTable: &gStudyTable[3]
// gives 3. Null or a pointer outside the table gives -1, on which the callers do nothing or report
// "not held".
int SlotOf(const StudyRecord* study) {
  if (!study) return -1;
  ptrdiff_t slot = study - gStudyTable;
  return slot >= 0 && slot < kStudySlots ? (int)slot : -1;
}

void KeptClosesMayRun() {
  if (gPendingClosesHook)
    gPendingClosesHook();
  else
    RunPendingStudyCloses();
}

}  // namespace

void HoldStudy(StudyRecord* study, StudyHolder holder) {
  int slot = SlotOf(study);
  if (slot < 0 || holder < 0 || holder >= kStudyHolders) return;
  sHolds[slot][holder]++;
}

void ReleaseStudy(StudyRecord* study, StudyHolder holder) {
  int slot = SlotOf(study);
  if (slot < 0 || holder < 0 || holder >= kStudyHolders) return;
  // A hold given back twice must not take another holder's.
  int32_t now = sHolds[slot][holder].load();
  // On failure compare_exchange_weak reloads now, so the loop retries with the fresh count. On
  // success now keeps the old value: a count of 2 becomes 1 while now stays 2, so the test below
  // returns only when there was nothing to give back.
  while (now > 0 && !sHolds[slot][holder].compare_exchange_weak(now, now - 1)) {
  }
  if (now <= 0) return;
  // Tried after each successful release, even when other holders remain, because
  // RunPendingStudyCloses passes over studies that are still held.
  if (IsAnyStudyClosePending() && !StudyClosesWait()) KeptClosesMayRun();
}

int32_t StudyHoldCount(const StudyRecord* study, StudyHolder holder) {
  int slot = SlotOf(study);
  if (slot < 0 || holder < 0 || holder >= kStudyHolders) return 0;
  return sHolds[slot][holder].load();
}

bool IsStudyHeld(const StudyRecord* study) {
  int slot = SlotOf(study);
  if (slot < 0) return false;
  for (int h = 0; h < kStudyHolders; h++)
    if (sHolds[slot][h].load() > 0) return true;
  return false;
}

bool IsAnyStudyHeld() {
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree && IsStudyHeld(&gStudyTable[i])) return true;
  return false;
}

const char* StudyHolderText(const StudyRecord* study) {
  // The order must follow StudyHolder, since the holder value is the index. With several holders
  // the lowest value wins: a study held by a worker and by the movie reports the worker.
  static const char* const kTexts[kStudyHolders] = {
      "a MIP or enhancement worker", "an open dialog or screen", "a command that is still running",
      "a console transfer", "a playing movie"};
  int slot = SlotOf(study);
  if (slot < 0) return "";
  for (int h = 0; h < kStudyHolders; h++)
    if (sHolds[slot][h].load() > 0) return kTexts[h];
  return "";
}

void DeferStudyClose(StudyRecord* study) {
  int slot = SlotOf(study);
  if (slot < 0 || study->kind == StudyFree) return;
  // This only sets the mark. The close itself comes from a later ReleaseStudy, LeaveModalScreen or
  // direct call of RunPendingStudyCloses.
  sPending[slot] = true;
  UpdateStudyOpenOrder(study, 0);
}

bool IsStudyClosePending(const StudyRecord* study) {
  int slot = SlotOf(study);
  return slot >= 0 && sPending[slot] && study->kind != StudyFree;
}

bool IsAnyStudyClosePending() {
  for (int i = 0; i < kStudySlots; i++)
    if (IsStudyClosePending(&gStudyTable[i])) return true;
  return false;
}

bool StudyClosesWait() {
  if (sModalDepth > 0) return true;
  // Worker holds are looked for in every slot, free ones included, so one busy worker delays the
  // closes of all studies.
  for (int i = 0; i < kStudySlots; i++)
    if (sHolds[i][HolderWorker].load() > 0) return true;
  return false;
}

void ResetStudyHolds() {
  for (int i = 0; i < kStudySlots; i++) {
    // Scopes still alive keep their pointers; their later release finds a count of zero and
    // changes nothing, unless new holds were taken meanwhile. The modal depth is not touched.
    for (int h = 0; h < kStudyHolders; h++) sHolds[i][h] = 0;
    sPending[i] = false;
  }
}

void ForgetStudyClose(StudyRecord* study) {
  int slot = SlotOf(study);
  if (slot >= 0) sPending[slot] = false;
}

int RunPendingStudyCloses() {
  if (StudyClosesWait()) return 0;
  int closed = 0;
  for (int i = 0; i < kStudySlots; i++) {
    StudyRecord* study = &gStudyTable[i];
    if (!sPending[i]) continue;
    // The slot was freed some other way. Without dropping the mark, the next study to take the
    // slot would be closed unasked.
    if (study->kind == StudyFree) {
      sPending[i] = false;
      continue;
    }
    // The mark stays set, so a later pass closes the study once its last hold is back.
    if (IsStudyHeld(study)) continue;
    // Closing a study may close its hidden parent: the parent's slot is seen again
    // below, or has been cleared already.
    CloseStudy(study);
    closed++;
    if (gActiveStudy == study) {
      gActiveStudy = nullptr;
      gCurrentStudySlot = -1;
    }
  }
  // The current slot can also be one freed without having been gActiveStudy, so it is checked once
  // more after the whole pass.
  if (gCurrentStudySlot >= 0 && gCurrentStudySlot < kStudySlots &&
      gStudyTable[gCurrentStudySlot].kind == StudyFree)
    gCurrentStudySlot = -1;
  return closed;
}

void EnterModalScreen() {
  // Only the outermost screen records its thread; BoxOwner compares against it.
  if (sModalDepth == 0) sModalThread = std::this_thread::get_id();
  sModalDepth++;
}

void LeaveModalScreen() {
  if (sModalDepth <= 0) return;
  sModalDepth--;
  if (IsAnyStudyClosePending() && !StudyClosesWait()) KeptClosesMayRun();
}

int32_t ModalScreenDepth() { return sModalDepth; }

void SetModalScreenWindow(WindowHandle window) {
  if (sModalDepth > 0) sModalWindow = window;
}

WindowHandle ModalScreenWindow() { return sModalDepth > 0 ? sModalWindow : nullptr; }

WindowHandle BoxOwner(WindowHandle requested) {
  // Other threads, and a screen whose window is not set yet, get the window they asked for.
  if (sModalDepth <= 0 || !sModalWindow || std::this_thread::get_id() != sModalThread) return requested;
  if (!requested || requested == gMainWindow) return sModalWindow;
  return requested;
}

// ---- Scopes ----

StudyHold::StudyHold(StudyRecord* study, StudyHolder holder) : study_(study), holder_(holder) {
  HoldStudy(study_, holder_);
}

StudyHold::~StudyHold() { Release(); }

void StudyHold::Release() {
  StudyRecord* study = study_;
  // Cleared before the release, so a second Release, or the destructor after an early one, gives
  // nothing back twice.
  study_ = nullptr;
  ReleaseStudy(study, holder_);
}

void StudyHold::Reset(StudyRecord* study) {
  if (study == study_) return;
  // The new hold is taken first because Release may run kept closes, and the new study could be
  // among those marked.
  HoldStudy(study, holder_);
  Release();
  study_ = study;
}

OpenStudiesHold::OpenStudiesHold(StudyHolder holder) : holder_(holder) {
  for (int i = 0; i < kStudySlots; i++) {
    // Remembered per slot, so the destructor does not give back a hold for a study opened after
    // the scope began.
    held_[i] = gStudyTable[i].kind != StudyFree;
    if (held_[i]) HoldStudy(&gStudyTable[i], holder_);
  }
}

OpenStudiesHold::~OpenStudiesHold() {
  for (int i = 0; i < kStudySlots; i++)
    if (held_[i]) ReleaseStudy(&gStudyTable[i], holder_);
}

ModalScreenScope::ModalScreenScope(StudyRecord* study, StudyRecord* other) : count_(0) {
  // Saved before entering, so that an inner screen's end brings back the outer screen's window.
  previousWindow_ = sModalWindow;
  EnterModalScreen();
  Hold(study);
  Hold(other);
}

ModalScreenScope::~ModalScreenScope() {
  // The studies are given back before the depth falls, so that one pass of the kept
  // closes sees both.
  int count = count_;
  count_ = 0;
  for (int i = 0; i < count; i++) {
    StudyRecord* study = held_[i];
    int slot = SlotOf(study);
    if (slot < 0) continue;
    int32_t now = sHolds[slot][HolderScreen].load();
    while (now > 0 && !sHolds[slot][HolderScreen].compare_exchange_weak(now, now - 1)) {
    }
  }
  sModalWindow = previousWindow_;
  LeaveModalScreen();
  // A study given back by this screen with its close kept, while an outer screen still
  // runs, waits for that screen; with none left LeaveModalScreen has said so already.
}

void ModalScreenScope::Hold(StudyRecord* study) {
  if (!study || SlotOf(study) < 0 || count_ >= kMostStudies) return;
  for (int i = 0; i < count_; i++)
    if (held_[i] == study) return;
  held_[count_++] = study;
  HoldStudy(study, HolderScreen);
}

void ModalScreenScope::SetWindow(WindowHandle window) { sModalWindow = window; }

// Who is using a study. Whoever keeps a study or one of its images across a message
// loop or on another thread holds it; a held study is never freed. A close asked
// while it is held is kept and done once the last holder has given it back. While
// a modal screen runs (a dialog, a special screen, the movie), no close asked from
// outside it runs at all: the shell refuses the commands, the console's closes are
// kept until the last screen ends.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

enum StudyHolder {
  HolderWorker,   // a worker thread reads or writes it
  HolderScreen,   // a modal screen or dialog shows or edits it
  HolderCommand,  // a command in progress: what it reads, or a result it made
  HolderReceipt,  // the console server receives into it
  HolderMovie,    // the cine player plays it
  kStudyHolders
};

// Taking and giving back a hold. Null studies are ignored; a study's holds may be
// taken and given back on any thread.
void HoldStudy(StudyRecord* study, StudyHolder holder);
void ReleaseStudy(StudyRecord* study, StudyHolder holder);
bool IsStudyHeld(const StudyRecord* study);
int32_t StudyHoldCount(const StudyRecord* study, StudyHolder holder);
// True when any study of the table is held.
bool IsAnyStudyHeld();
// Who holds it, for the user's refusal boxes: "a MIP or enhancement worker", "an
// open dialog or screen", "a command that is still running", "a console transfer",
// "a playing movie"; empty when nobody does.
const char* StudyHolderText(const StudyRecord* study);

// Kept closes. A kept study leaves the list of open studies at once (it is no longer
// shown, chosen or counted as the oldest) but keeps its slot until it is closed.
void DeferStudyClose(StudyRecord* study);
bool IsStudyClosePending(const StudyRecord* study);
bool IsAnyStudyClosePending();
// Closes every kept study that nobody holds, unless closes must wait; an active
// study closed this way stops being active. The number closed.
int RunPendingStudyCloses();
// Closes asked from outside wait while a modal screen runs or a worker holds a study
// (a worker may still be building a study of its own in a slot of the table).
bool StudyClosesWait();
// Forgets every hold and kept close (the table is set up again).
void ResetStudyHolds();
// Forgets the kept close of a study being closed now.
void ForgetStudyClose(StudyRecord* study);
// Told when kept closes may run now. The shell posts itself a message so that they
// run from its message loop, where no caller still holds a pointer; without a hook
// they run at once.
typedef void (*PendingClosesHook)();
extern PendingClosesHook gPendingClosesHook;

// Modal screens. Entered and left on the user-interface thread.
void EnterModalScreen();
void LeaveModalScreen();
int32_t ModalScreenDepth();
// The window of the innermost modal screen (set once it exists), or null.
void SetModalScreenWindow(WindowHandle window);
WindowHandle ModalScreenWindow();
// The owner a box or dialog is to have: the window asked for, except that while a
// modal screen runs a box asked for the main window (or for none) on that screen's
// thread belongs to the screen, so that its end never enables the main window under
// the screen.
WindowHandle BoxOwner(WindowHandle requested);

// A hold for the life of a scope, given back on every exit path.
class StudyHold {
 public:
  StudyHold(StudyRecord* study, StudyHolder holder);
  ~StudyHold();
  StudyHold(const StudyHold&) = delete;
  StudyHold& operator=(const StudyHold&) = delete;
  // Gives the hold back early (a builder that closes its own failed result).
  void Release();
  // Holds another study instead (the one given back first).
  void Reset(StudyRecord* study);
  StudyRecord* study() const { return study_; }

 private:
  StudyRecord* study_;
  StudyHolder holder_;
};

// Every study open when the scope began, held for its life: commands that read
// across the open studies (printing and filming a frame selection) and wait for a
// person or a peer on the way.
class OpenStudiesHold {
 public:
  explicit OpenStudiesHold(StudyHolder holder);
  ~OpenStudiesHold();
  OpenStudiesHold(const OpenStudiesHold&) = delete;
  OpenStudiesHold& operator=(const OpenStudiesHold&) = delete;

 private:
  bool held_[kStudySlots];
  StudyHolder holder_;
};

// A modal screen for the life of a scope: the depth raised and the studies it shows
// held by it.
class ModalScreenScope {
 public:
  explicit ModalScreenScope(StudyRecord* study = nullptr, StudyRecord* other = nullptr);
  ~ModalScreenScope();
  ModalScreenScope(const ModalScreenScope&) = delete;
  ModalScreenScope& operator=(const ModalScreenScope&) = delete;
  // Holds one more study for the rest of the screen (nothing when it is held
  // already by this screen, or when the screen holds its most).
  void Hold(StudyRecord* study);
  // The screen's window, once it exists.
  void SetWindow(WindowHandle window);

 private:
  static const int kMostStudies = kStudySlots;
  StudyRecord* held_[kMostStudies];
  int count_;
  WindowHandle previousWindow_;
};

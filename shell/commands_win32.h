// The command dispatcher of the main window, the commands that change the operating
// mode, and the guard frames the command handlers share.
#pragma once
#include <windows.h>

#include <cstdint>

#include "store/study_record.h"

// The thread of a running MIP or image enhancement (mode 50), null when none; Exit
// ends it before the studies are freed.
extern HANDLE gWorkerThread;

// WM_COMMAND of the main window: the busy and mode gates, the exam and study menus,
// then the command's handler. The result is 0; nobody uses it.
int DoCommand(HWND hwnd, WPARAM wp, LPARAM lp);

// Command 4167: back to Idle, every study closed.
void ExitCurrentMode();
// The exam-menu item command of the image popup: the study compared with that exam
// protocol file.
void ExamMenuCommand(StudyRecord* study, int32_t command);
// The maker's ini the exam menu reads its folders from: "Quarvel.ini" (tests point it
// at their own).
extern const char* gExamMenuMakerIni;

// The handlers of this file's mode commands (the command number masked with 0x7FFF);
// true when the command is one of them.
bool HandleModeCommand(HWND hwnd, int32_t command, WPARAM wp, LPARAM lp);

// Frame L, a locked operation: the program lock tried (it may be held by the console
// server, which then keeps it), menus greyed and the wait cursor; the end puts back
// the cursor, releases a lock taken here and refreshes the menus (frame selection's
// menus in mode 45).
struct LockedFrame {
  bool tookLock;
  void* previousCursor;
};
void BeginLockedFrame(LockedFrame* frame);
void EndLockedFrame(const LockedFrame* frame);
// Frame R, a locked rendering: the lock taken, the cursor confined to the image area
// and the wait cursor; the end restores the cursor, unlocks, frees the cursor and
// shows the mouse mode's caption.
void* BeginRenderFrame();
void EndRenderFrame(void* previousCursor);
// Frame W: the wait cursor around the operation.
void* BeginWaitFrame();
void EndWaitFrame(void* previousCursor);

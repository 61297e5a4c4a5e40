// The study and display commands of the main window: opening studies, closing and
// moving between them, paging (a scout's own series included), stack and tile
// display, scrolling and the cross-reference line, grey levels, interpolation,
// automatic enhancement, the bright-pixel clean-up, the clipboard, the information
// boxes, the measurement cursors started from the menu, scouting entry and the keys
// forwarded to the interventional screen.
#pragma once
#include <windows.h>

#include <cstdint>

#include "store/study_record.h"

// Runs the command (the low word of wParam masked with 0x7FFF) when it is one of
// these; true when it was, also when its handler then did nothing. The dispatcher
// calls it after its busy, mode, exam-menu and study-menu steps. Even so, while a
// study arrives or a worker runs (mode 50), the commands that close or replace
// studies are dropped here too.
bool HandleStudyCommand(HWND hwnd, int command, WPARAM wp, LPARAM lp);

// The commands that close studies or put others in their place. While a worker
// thread runs on a study (mode 50) the dispatcher refuses them, as its busy gate
// refuses them during a transfer. Exit is not among them: it ends the worker first.
bool CommandClosesOrReplacesStudies(int command);

// Makes the slot's study current and active: no active portal, the portals cleared,
// its bitmaps refreshed, its pages counted and its page shown. Without a study in
// the slot only the portals are cleared. The active study, or null.
StudyRecord* SwitchToStudy(int32_t slot);

// Whether a study transfer, a worker thread on a study or a console connection is
// under way: no study may be freed then.
bool IsStudyWorkBusy();
// Waits until IsStudyWorkBusy is false, at most timeoutMs. Meanwhile only messages
// that other threads send to this thread are handled (the server thread works
// through SendMessage), never the user's input or posted commands. True when the
// work is over; false on the time-out, and at once when another wait is already
// running on this thread.
bool WaitUntilNotBusy(DWORD timeoutMs);
// The close-all of an open request from another program: waits as above, then
// clears the portals, closes every study under the program lock and clears the
// image area. False, nothing closed, when the work did not end in time, the server
// holds the program lock, a modal screen or a movie runs, or a study is still held
// (store/study_holds.h): the request is then refused.
bool CloseAllStudiesWhenIdle(DWORD timeoutMs);

// Whether a command that closes or replaces studies may run now. While a modal
// screen, a movie or a worker uses studies it is refused whoever sent it; a close of
// a held study (the active one for Close, any for Close All and leaving a mode) is
// refused when the user asked for it and kept for the holder when another thread
// sent it (the console server). fromOutside: sent by another thread or program. A
// refusal is told: a box to the user, the trace otherwise.
bool MayRunClosingCommand(int command, bool fromOutside);

// Kept closes run from the main window's loop: the store's hook posts this message
// to the main window (once until it is handled), whose procedure calls RunKeptCloses.
const UINT kKeptClosesMessage = WM_APP + 60;
void InstallKeptClosesHook();
// Closes the kept studies nobody holds any longer and shows what stays.
void RunKeptCloses();
// How long an open request waits for the work to end.
const DWORD kOpenRequestWaitMs = 10000;

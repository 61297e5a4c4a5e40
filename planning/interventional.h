// The interventional real-time plane screen: what the console transfer server and
// the dispatcher call. The screen sets the transfer events (net/transfer_state.h):
// InterventionalOpenEvent while it is up, ReplyReadyEvent when the reply to a plane
// request is in gReplyText, StudyDoneEvent when it has taken a received study.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os.h"

struct ExamRecord;
struct StudyRecord;

// The screen's dialog; null while it is closed.
extern WindowHandle gInterventionalWindow;
// The reply to a plane request (kPlaneReplySize bytes while the screen is open, else
// null) and the number of its bytes to send. The storage behind it is never freed,
// so a server thread still reading it after a close reads stale bytes, never freed
// memory.
extern uint8_t* gReplyText;
extern int32_t gReplyLength;

// Messages to the screen window.
enum {
  WM_INTERV_QUERY = 1037,
  WM_INTERV_STUDY_RECEIVED = 1038,
  WM_INTERV_JOYSTICK = 1039,
};

// What the screen asks of the main window, set by the shell at start.
enum KplShellRequest {
  KplShellOpening,   // grey the menus
  KplShellKeysKpl,   // the screen's accelerator table
  KplShellKeysMain,  // the main window's table
  KplShellClosed,    // mode 45 back to 37, the lock given back, the menu bar refreshed
};
extern void (*gKplShellHook)(int request);

// 1 when the screen exists in this build.
int InterventionalScreenAvailable();
// [Interventional] ZMCType of the console's scout input file (HomePath, ProgramFiles
// and ScoutInputFile of the maker ini, joined): 2 for a console of the interventional
// type. 0 after a message when a key is missing or the joined path does not fit.
int CheckInterventionalType();
// The same with the maker ini named.
int CheckInterventionalTypeIn(const char* makerIni);
// The maker ini the screen takes its exam path from: gMakerIniName unless a test
// names another file.
extern const char* gKplMakerIni;
// [FilePaths] ScanFile of that maker ini into out (260 bytes); 0 after a message.
int GetExamPath(char* out, size_t outSize);
int GetExamPathIn(const char* makerIni, char* out, size_t outSize);
// The accession number of an ImgPathName: the digits between its last "\" and its
// last "."; 0 when it has no folder, no extension or no number there.
int ExamAccession(const char* imgPathName, long* accession);
// 1 when the exam belongs to the first open study (null: none); else 0 after a box.
int CompareExamInfo(const ExamRecord* exam, const StudyRecord* firstStudy);
// Greys the menus and opens the screen; its window, or null when it did not open
// (the user was told; the open event stays reset).
WindowHandle OpenKplDialog(WindowHandle owner);

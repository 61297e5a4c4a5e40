// Error reporting and the program's message boxes. Every function that fails calls
// ReportError with its own name as the location; every box goes through
// ShowMessageBox, which centres it on the main window by a placement thread.
#pragma once
#include <cstdint>

#include "platform/os.h"

enum ReportErrorFlag {
  ReportTrace = 1,      // the trace call always happens; nothing is logged
  ReportSystemText = 2, // the system text of the last error goes to the trace too
  ReportBox = 4,        // system-modal warning box, caption = location
  ReportExit = 8,       // the process ends at once with exit code 0
};

// Message-box types and answers, with the platform's values, for code that does
// not include the platform's headers.
enum {
  QMB_OK = 0x0,
  QMB_OKCANCEL = 0x1,
  QMB_YESNOCANCEL = 0x3,
  QMB_YESNO = 0x4,
  QMB_ICONSTOP = 0x10,
  QMB_ICONQUESTION = 0x20,
  QMB_ICONEXCLAMATION = 0x30,
  QMB_ICONWARNING = 0x30,
  QMB_ICONINFORMATION = 0x40,
  QMB_SYSTEMMODAL = 0x1000,
  QMB_TASKMODAL = 0x2000,
};
enum { QID_OK = 1, QID_CANCEL = 2, QID_YES = 6, QID_NO = 7 };

// Screen point every box is centred on; -1, -1 until the main window exists.
extern int32_t gMessageBoxCenterX;
extern int32_t gMessageBoxCenterY;

int ReportError(const char* location, const char* text, int flags);
void ErrorTrace(const char* location, const char* text);
int ShowErrorBox(const char* text);
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned type);
int ShowMessageBoxEx(WindowHandle owner, const char* text, const char* caption, unsigned type,
                     unsigned language);
// Shows the box titled caption + "  " and has it placed at x, y (centred on that
// point when centre is nonzero). Each platform file has its own.
int MessageBoxAt(WindowHandle owner, const char* text, const char* caption, unsigned type,
                 unsigned language, int x, int y, int centre);
// The centre boxes take before the main window exists: half the screen width on
// platform versions above 5.0, a quarter on older ones; half the screen height.
void DefaultMessageBoxCenter(int width, int height, double version, int* x, int* y);
void CheckBitmapCreated(GdiHandle bitmap, const char* tag);
// A plain box (no placement thread) when result differs from success and a text is
// given; the system text of the result code is joined when the last error is set.
bool CheckResultCode(int32_t result, int32_t success, const char* caption, const char* text);
// Always shows the box; joins the system text of the thread's last error, if any.
bool ShowFailureBox(const char* caption, const char* text);
// The answer of every part this version does not carry: the box "<what> is not
// available in this version." captioned "QMV" (OK, exclamation icon), owned by the
// main window. The caller then returns its failure value and changes nothing.
void ShowNotAvailable(const char* what);

// The platform's own boxes (message_box_win32.cpp; a stand-in that never blocks in
// the native build): a box placed on x, y by its placement thread, and a plain box.
int ShowPlatformBox(WindowHandle owner, const char* text, const char* caption, unsigned type,
                    unsigned language, int x, int y, int centre);
void ShowPlainPlatformBox(const char* caption, const char* text);

// Boxes a thread holds back instead of showing them: the console server's thread
// keeps every box of a connection for after its reply, and then has one box shown
// where it holds nobody. The texts are joined (each once, as far as they fit); the
// caption and type are those of the first box.
struct HeldBoxes {
  int count;
  char text[1024];
  char caption[64];
  unsigned type;
};
// From now on this thread's boxes go into held (null: they are shown again); the
// holder before. A held box is answered at once: OK, or the answer that does
// nothing (No, Cancel).
HeldBoxes* HoldMessageBoxes(HeldBoxes* held);
void AddHeldBox(HeldBoxes* held, const char* text, const char* caption, unsigned type);

// Test seams. A responder, when installed, answers every box in place of the
// platform (it sees the caption as the box would show it); an exit responder, when
// installed, is told of every process end instead of the process ending.
struct MessageBoxCall {
  WindowHandle owner;
  const char* text;
  const char* caption;
  unsigned type;
  int x, y, centre; // where the box would be placed; 0, 0, 0 for a plain box
  bool placed;      // false for the plain boxes that skip the placement thread
};
typedef int (*MessageBoxResponder)(const MessageBoxCall& call);
typedef void (*ExitResponder)(int code);
extern MessageBoxResponder gMessageBoxResponder;
extern ExitResponder gExitResponder;

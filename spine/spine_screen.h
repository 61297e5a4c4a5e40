// The spine measurement screen: the entry point the command dispatcher calls.
#pragma once
#include <cstdint>

#include "platform/os.h"

// The screen's result, passed to every EndDialog of the screen.
extern intptr_t gSpineDialogResult;
// The module the screen's dialog template is loaded from; null: the program's own.
extern void* gSpineResourceModule;

// Runs the modal spine measurement screen on the image of the active portal, owned
// by the parent window. 1 when the screen ran (the caller then repaints the study and
// recounts its pages), 0 when it could not run; the user has then been told why.
int ShowSpineScreenDlg(WindowHandle parent);
// The same screen, modeless (tests drive it by messages); null when it did not open.
WindowHandle CreateSpineScreen(WindowHandle parent);
// The image of the active portal when the screen can measure it; else null after the
// box that says why.
struct ImageRecord;
ImageRecord* SpineScreenSourceImage(WindowHandle owner);

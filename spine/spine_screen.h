// The spine measurement screen: the entry point the command dispatcher calls.
#pragma once
#include "platform/os.h"

// Runs the modal spine measurement screen on the active study, owned by the parent
// window. 1 when the screen ran (the caller then repaints the study and recounts
// its pages), 0 when it could not run; the user has then been told why.
int ShowSpineScreenDlg(WindowHandle parent);

// Commands "MIP..." (4122), whose projection runs on a worker thread in mode 50, and
// Quick MIP (4201), which runs at once; both after the flipped-image gate.
#pragma once
#include <windows.h>

void RunMipCommand(HWND hwnd);
void RunQuickMip(HWND hwnd);
// The worker's steps that touch windows run on the window's thread: the main window
// procedure hands this message to HandleMipStepMessage.
const UINT kMipStepMessage = WM_APP + 50;
LRESULT HandleMipStepMessage(WPARAM step, LPARAM study);
// The worker thread of the last "MIP..." (null when none ran); tests wait on it.
extern HANDLE gMipThread;

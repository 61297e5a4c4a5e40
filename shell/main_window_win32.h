// The main window's procedure and what the start keeps for it; the objects the start
// creates for the whole run are in state/window_objects_win32.h.
#pragma once
#include <windows.h>

#include <cstdint>

#include "state/window_objects_win32.h"

extern int32_t gServerPort;      // [communications] SERV_TCP_PORT, default 6443
extern RECT gMainWindowRect;     // the fixed rectangle; a move is undone at once
extern char gOpenRequest[256];   // study path of the last WM_SETTEXT open request

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Copies a WM_SETTEXT open request; false (nothing copied) when it does not fit.
bool CopyOpenRequest(const char* text);
// Loads "ENHANCEPREVIEWPOPMENU", "ScoutPopMenu" and "INTERVENTIONALPOPMENU" and keeps
// each one's first popup.
void LoadStartupPopups();
void FreeAppResources();
void ReadStartupSettings();
void PlayStartupAnimation();

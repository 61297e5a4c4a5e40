// The main window's procedure and the objects the start creates for the whole run.
#pragma once
#include <windows.h>

#include <cstdint>

extern HDC gScreenDC;            // taken when the window is created, kept until exit
extern HBRUSH gGreyBrush;        // RGB (128, 128, 128): the special screens' controls
extern HACCEL gAccelerators;     // "QMV", or "PRO" / "KPL" while their screens run
extern HMENU gScoutPopup;        // first popup of "ScoutPopMenu"
extern HMENU gInterventionalPopup;
extern HCURSOR gWindowCursor;    // 147
extern HCURSOR gZoomCursor;      // 148
extern HCURSOR gMeasureCursor;   // 150
extern HCURSOR gScoutPageCursor; // 153
extern HCURSOR gMoveCursor;      // system four-way move
extern HCURSOR gCrossCursor;     // system cross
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

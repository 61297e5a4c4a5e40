// The objects the start creates with the main window and keeps for the whole run,
// which the screens draw and point with. The shell's start makes and frees them.
#pragma once
#include <windows.h>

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

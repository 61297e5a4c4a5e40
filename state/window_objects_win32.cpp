/*
 * Defines the shared handles, which are null until the start assigns them.
 */
#include "state/window_objects_win32.h"

HDC gScreenDC;
HBRUSH gGreyBrush;
HACCEL gAccelerators;
HMENU gScoutPopup;
HMENU gInterventionalPopup;
HCURSOR gWindowCursor, gZoomCursor, gMeasureCursor, gScoutPageCursor, gMoveCursor, gCrossCursor;

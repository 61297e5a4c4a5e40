// What the scouting screen shows others (the shell's wiring and the tests): whether
// it is up, its controls and its portal.
#pragma once
#include <windows.h>

#include <cstdint>

const int kScoutControls = 71;

bool ScoutScreenUp();
// The child control of the id, null when the screen is down or it was not created.
HWND ScoutControl(int32_t id);
// Side of the scout portal (portal 49) in client pixels; 0 when the screen is down.
int32_t ScoutPortalSide();
// Repaints the scout portal at once (the off-screen picture copied to the window).
void PaintScoutPortal();
// The slice totals and the active stack's centre beside the portal.
void PaintScoutInfoPanel();

// The intensity profile screen: four quadrants (the image with its profile lines,
// the intensity curve and its two derivatives) and a control panel. It owns the
// main window's commands, mouse, keys and paint while OperatingMode is the profile
// mode.
#pragma once
#include <cstdint>

#include "store/measure_records.h"

// Takes over the window with the profile of the portal's image. 1 when the screen
// runs (it then owns the command stream until it ends); 0 and nothing changed otherwise.
int EnterProfileScreen(int32_t portal);
// A command while the screen runs. 1 when the command must go on to the program's
// own handler after the screen closed (Exit), else 0.
int ProfileCommand(uint32_t wParam, intptr_t lParam);
// Leaves the screen: back to Idle, the program's keys, everything the screen made freed.
void LeaveProfileScreen();
void ProfileLButtonDown(int32_t x, int32_t y);
void ProfileMouseMove(int32_t x, int32_t y);
int ProfileLButtonUp(int32_t x, int32_t y);
int ProfileRButtonDown();
void ProfileKeyDown(uint32_t key);
// WM_PAINT of the screen; rect null for the whole window.
void PaintProfileScreen(const IntRect* rect);
// The screen's GDI objects alive now (pens, font, contexts, controls), for checks.
int32_t ProfileScreenObjectCount();

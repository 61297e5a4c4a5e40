// The mouse input of the main window: the button, move and wheel handlers, each of
// which switches on the operating mode (the pointer's confinement, place and shape,
// which the commands and screens share with them, are in display/pointer_win32.h).
// Coordinates are client coordinates of the main window unless a routine says
// otherwise.
#pragma once
#include <windows.h>

#include <cstdint>

#include "display/pointer_win32.h"

void DoLButtonDown(HWND hwnd, WPARAM keys, int32_t x, int32_t y);
void DoLButtonUp(HWND hwnd, WPARAM keys, int32_t x, int32_t y);
void RightButtonDown(HWND hwnd, WPARAM keys, int32_t x, int32_t y);
void DoMButtonDown(HWND hwnd, WPARAM keys, int32_t x, int32_t y);
void DoMouseMove(HWND hwnd, WPARAM keys, int32_t x, int32_t y);
// delta is the signed wheel delta of the message (a multiple of 120 per notch).
void DoMouseWheel(HWND hwnd, WPARAM keys, int32_t delta, int32_t x, int32_t y);

// The cursor shape while the pointer moves in Idle and frame selection.
void HoverCursor(int32_t x, int32_t y);
// The move handler of Mouse Paging: the pointer's height picks the page or image.
void MousePaging(int32_t y);

// The press point is in the lower-right fifth of the portal (false for no portal).
bool PtInZoomCorner(int32_t portal, int32_t x, int32_t y);
// The point is in the upper-right paging box of a scout shown in tile mode.
bool PtInScoutPagingBox(int32_t portal, int32_t x, int32_t y);

// Leaves a mode of ModeCancelsToIdle: the ROI the image was about to get is dropped,
// the cursor freed, the mode Idle and the mode lock released. Nothing in other modes.
void CancelModeToIdle();

// Shows a popup menu at a screen point, tracking the left button, owned by the
// window. Tests put their own tracker here so that no menu loop waits on them.
typedef void (*PopupMenuTracker)(HMENU menu, int32_t screenX, int32_t screenY, HWND owner);
extern PopupMenuTracker gPopupMenuTracker;

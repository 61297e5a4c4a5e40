// The pointer over the main window: its confinement to the image area or a portal,
// its place and its shape, shared by the mouse input, the commands and the screens.
// Coordinates are client coordinates of the main window.
#pragma once
#include <windows.h>

#include <cstdint>

// The pointer to the active portal's centre; nothing without an active portal.
void CenterCursorOnPortal();
// The pointer to a client point.
void MoveCursorToClient(int32_t x, int32_t y);
// Confines the pointer to the image area (the whole client area) or to a portal.
void ClipCursorToImageArea();
void ClipCursorToPortal(int32_t portal);
// Lets the pointer go anywhere again.
void ReleaseCursorClip();
// The main window's class cursor; null for none, so that the shape set on each move
// stays.
void SetClassCursor(HCURSOR cursor);
// No class cursor; the zoom cursor when zoom is set or the left button is down,
// else the four-way move cursor.
void SetZoomPanCursor(int zoom);
// The arrow as the class cursor and as the current cursor.
void SetArrowCursor();
// Hide or show the pointer whatever the display count was.
void HideCursorFully();
void ShowCursorFully();

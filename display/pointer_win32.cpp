/*
 * Places, confines and reshapes the pointer with Win32 calls. Callers give client coordinates,
 * which are converted to the screen coordinates that SetCursorPos and ClipCursor expect; without a
 * main window they are passed on unconverted. Shape changes set the class cursor first and the
 * current cursor after it.
 */
#include "display/pointer_win32.h"

#include "display/portals.h"
#include "state/main_window.h"
#include "state/window_objects_win32.h"

static HWND MainWindow() { return (HWND)gMainWindow; }

void MoveCursorToClient(int32_t x, int32_t y) {
  POINT point = {x, y};
  if (MainWindow()) ClientToScreen(MainWindow(), &point);
  SetCursorPos(point.x, point.y);
}

void CenterCursorOnPortal() {
  if (gActivePortal < 0 || gActivePortal >= kPortals) return;
  const PortalRecord& p = gPortalTable[gActivePortal];
  // Left 0 and right 511 give 256; a half is cut off.
  MoveCursorToClient((int32_t)((p.left + p.right + 1) * 0.5), (int32_t)((p.top + p.bottom + 1) * 0.5));
}

static void ClipCursorToClientRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  POINT corners[2] = {{left, top}, {right, bottom}};
  if (MainWindow()) MapWindowPoints(MainWindow(), nullptr, corners, 2);
  RECT rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  ClipCursor(&rect);
}

void ClipCursorToImageArea() { ClipCursorToClientRect(0, 0, gImageAreaRight, gImageAreaBottom); }

void ClipCursorToPortal(int32_t portal) {
  if (portal < 0 || portal >= kPortals) return;
  const PortalRecord& p = gPortalTable[portal];
  ClipCursorToClientRect(p.left, p.top, p.right, p.bottom);
}

void ReleaseCursorClip() { ClipCursor(nullptr); }

void SetClassCursor(HCURSOR cursor) {
  if (MainWindow()) SetClassLongPtrA(MainWindow(), GCLP_HCURSOR, (LONG_PTR)cursor);
}

void SetZoomPanCursor(int zoom) {
  SetClassCursor(nullptr);
  // GetKeyState is negative while the key is down.
  SetCursor(zoom || GetKeyState(VK_LBUTTON) < 0 ? gZoomCursor : gMoveCursor);
}

void SetArrowCursor() {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  SetClassCursor(arrow);
  SetCursor(arrow);
}

// The display count only moves by one per call; a few thousand calls are far more
// than any caller nests, and keep a broken count from spinning for ever.
void HideCursorFully() {
  // ShowCursor returns the new count, and the pointer is hidden below 0. From 2 this takes three
  // calls, ending at -1.
  for (int i = 0; i < 4096 && ShowCursor(FALSE) >= 0; i++) {
  }
}

void ShowCursorFully() {
  // From -3 this takes three calls, ending at 0.
  for (int i = 0; i < 4096 && ShowCursor(TRUE) < 0; i++) {
  }
}

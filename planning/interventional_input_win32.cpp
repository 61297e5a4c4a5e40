// The interventional screen's scroll bars, mouse drags, popup and auto-swap setup.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "display/portals.h"
#include "planning/interventional_screen.h"
#include "state/main_window.h"
#include "state/resource_ids.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/study_table.h"

void* gInterventionalPopupMenu = nullptr;
uint32_t gKplCloseDelayMs = 20000;
// When set, it is given the popup and its screen position, and TrackPopupMenu is not called.
void (*gKplPopupTracker)(void* menu, int x, int y, WindowHandle owner) = nullptr;

// Index in gPortalTable of the portal whose rectangle scales clicks to image pixels, gives the
// zoom its side length and confines the cursor in drag 13.
static const int kPortal = 56;

// ---- Scroll bars ----

struct KplBar {
  int bar, edit, page;
  int32_t* value;
};

static KplBar* FindBar(int id) {
  static KplBar bars[5] = {{1191, 1190, 30, &gKpl.vRot},
                           {1193, 1192, 30, &gKpl.hRot},
                           {1194, 1197, 10, &gKpl.inOut},
                           {1195, 1198, 10, &gKpl.upDown},
                           {1196, 1199, 10, &gKpl.leftRight}};
  for (KplBar& b : bars)
    if (b.bar == id) return &b;
  return nullptr;
}

// Moves the bar within its range and shows the new position, negated, in the edit field. With a
// minimum of -90 and a page of 30, a page up from 5 goes to -25 and shows 25; from -80 only 10
// steps remain, so it stops at -90. Other requests leave bar and field untouched.
static int KplScroll(HWND dlg, HWND bar, const KplBar* b, int request, int thumb) {
  int minimum = 0, maximum = 0;
  GetScrollRange(bar, SB_CTL, &minimum, &maximum);
  int p = GetScrollPos(bar, SB_CTL), n = p;
  switch (request) {
    case SB_LINEUP: if (p > minimum) n = p - 1; break;
    case SB_LINEDOWN: if (p < maximum) n = p + 1; break;
    case SB_PAGEUP: if (p > minimum) n = p - (b->page < p - minimum ? b->page : p - minimum); break;
    case SB_PAGEDOWN: if (p < maximum) n = p + b->page < maximum ? p + b->page : maximum; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: n = thumb < minimum ? minimum : thumb > maximum ? maximum : thumb; break;
    default: return 0;
  }
  char text[16];
  snprintf(text, sizeof(text), "%d", -n);
  SetDlgItemTextA(dlg, b->edit, text);
  SetScrollPos(bar, SB_CTL, n, TRUE);
  return n != p;
}

// Takes the new value from the edit field that KplScroll has just written, and turns the plane by
// the difference from the last value: 10 followed by 12 applies 2. An edit field without a valid
// number changes nothing.
void OnKplScroll(WindowHandle dlgHandle, WindowHandle barHandle, int request, int thumb) {
  HWND dlg = (HWND)dlgHandle, bar = (HWND)barHandle;
  if (!bar) return;
  KplBar* b = FindBar(GetDlgCtrlID(bar));
  if (!b) return;
  KplScroll(dlg, bar, b, request, thumb);
  BOOL ok = FALSE;
  int n = (int)GetDlgItemInt(dlg, b->edit, &ok, TRUE);
  if (!ok) return;
  // The difference needs the old value, so the new one is stored only after this call.
  ApplyPlaneControl(b->bar, n - *b->value, &gKpl.plane);
  *b->value = n;
  PaintKplScreen(dlg);
}

// ---- Cursor helpers ----

static void ClipToClient(HWND dlg) {
  RECT c;
  GetClientRect(dlg, &c);
  MapWindowPoints(dlg, nullptr, (POINT*)&c, 2);
  ClipCursor(&c);
}

static void CursorToClient(HWND dlg, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(dlg, &p);
  SetCursorPos(p.x, p.y);
}

static int Columns() { return gKpl.displayed.dibHeader ? gKpl.displayed.dibHeader->header.width : 0; }
// A top-down DIB has a negative height, hence the abs. With no image both sizes are 0, which
// callers test before they divide.
static int Rows() { return gKpl.displayed.dibHeader ? abs((int)gKpl.displayed.dibHeader->header.height) : 0; }

// Starts zoom and pan (state 2). zoomAnchor takes the view's size in its first two places and its
// origin in the last two. The cursor is put where DragZoom's pan formula gives the present view
// back: with 512 columns, origin 100 and size 200 it goes to 312/512 of the width, and 512 - 100 -
// 312 is 100 again, so the picture does not jump.
void BeginKplZoom(WindowHandle dlgHandle) {
  HWND dlg = (HWND)dlgHandle;
  gKpl.zoomAnchor[0] = gKpl.view[2], gKpl.zoomAnchor[1] = gKpl.view[3];
  gKpl.zoomAnchor[2] = gKpl.view[0], gKpl.zoomAnchor[3] = gKpl.view[1];
  gKpl.panStarted = 0;
  RECT c;
  GetClientRect(dlg, &c);
  int cols = Columns(), rows = Rows();
  if (cols > 0 && rows > 0)
    CursorToClient(dlg, (int)((cols - gKpl.view[0] - gKpl.view[2] * 0.5) * c.right / cols + 0.5),
                   (int)((rows - gKpl.view[1] - gKpl.view[3] * 0.5) * c.bottom / rows + 0.5));
  gKpl.dragState = 2;
  ClipToClient(dlg);
}

// With the left button down the cursor's height sets the view size: halfway down, 512 columns
// become 256. Without it the cursor pans, and the view moves against the cursor.
static void DragZoom(int x, int y, int keys, int height, int width) {
  int W = Columns(), H = Rows();
  if (W <= 0 || H <= 0 || height <= 0 || width <= 0) return;
  int32_t* v = gKpl.view;
  if (keys & MK_LBUTTON) {
    int vw = (int)(W * (double)y / height + 0.5), vh = (int)(H * (double)y / height + 0.5);
    // Sizes are made even, so that half a size is a whole number, and are kept at 2 or more, since
    // y may be 0.
    vw &= ~1, vh &= ~1;
    if (vw < 2) vw = 2;
    if (vh < 2) vh = 2;
    v[2] = vw, v[3] = vh;
    // Keeps the anchored centre: from size 512 at origin 0 down to 256, the origin becomes 128.
    v[0] = (int)((gKpl.zoomAnchor[0] - vw) * 0.5 + gKpl.zoomAnchor[2] + 0.5);
    v[1] = (int)((gKpl.zoomAnchor[1] - vh) * 0.5 + gKpl.zoomAnchor[3] + 0.5);
  } else if (gKpl.panStarted) {
    v[0] = (int)(W - v[2] * 0.5 - (double)W * x / width + 0.5);
    v[1] = (int)(H - v[3] * 0.5 - (double)H * y / height + 0.5);
  } else {
    // The first move without the button only arms the pan and leaves the view where it is.
    gKpl.panStarted = 1;
  }
  while (v[0] + v[2] >= W && v[0] > -W) v[0]--;
  while (v[1] + v[3] >= H && v[1] > -H) v[1]--;
  // The loops above pull the view back until it ends before the last column and row: size 256 in
  // 512 stops at origin 255. A view of full size is pushed to -1 by them, which this sets back to
  // 0.
  if (v[0] < 0) v[0] = 0;
  if (v[1] < 0) v[1] = 0;
}

// The kinds 7, 8 and 13 match the drag states of the mouse code, but dragState is not set here.
// For 7 and 8 the cursor starts at the offset that stands for the current values, 800 units to the
// full width or height: at a width of 1600, a leftRight of 50 lies 100 pixels right of the centre.
void BeginShiftDrag(WindowHandle dlgHandle, int kind) {
  HWND dlg = (HWND)dlgHandle;
  RECT c;
  GetClientRect(dlg, &c);
  double cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
  int w = c.right - c.left, h = c.bottom - c.top;
  if (kind == 7)
    CursorToClient(dlg, RoundToInt(cx + w * gKpl.leftRight / 800.0), RoundToInt(cy - h * gKpl.upDown / 800.0));
  else if (kind == 8)
    CursorToClient(dlg, RoundToInt(cx + w * gKpl.leftRight / 800.0), RoundToInt(cy - h * gKpl.inOut / 800.0));
  // This kind starts in the middle of the portal and keeps the cursor inside it; the others may
  // use the whole client area.
  if (kind == 13) {
    const PortalRecord& p = gPortalTable[kPortal];
    CursorToClient(dlg, (p.left + p.right) / 2, (p.top + p.bottom) / 2);
    RECT r = {p.left, p.top, p.right, p.bottom};
    MapWindowPoints(dlg, nullptr, (POINT*)&r, 2);
    ClipCursor(&r);
  } else {
    ClipToClient(dlg);
  }
}

// ---- Mouse ----

static bool Inside(double px, double py, double x, double y) { return fabs(px - x) <= 10 && fabs(py - y) <= 10; }

// Tests the four corners of the line's band as a polygon. A region that cannot be made counts as a
// miss, and one that was made must be deleted on each call or GDI objects would leak.
static bool InBand(int x, int y) {
  POINT pts[4];
  for (int i = 0; i < 4; i++) pts[i].x = gKpl.line.band[i][0], pts[i].y = gKpl.line.band[i][1];
  HRGN band = CreatePolygonRgn(pts, 4, ALTERNATE);
  bool in = band && PtInRegion(band, x, y);
  if (band) DeleteObject(band);
  return in;
}

// What a click does depends on dragState: it is ignored in 1, starts a zoom in 2, recentres the
// plane in 12 and turns it in 14 and 15. In other states it may grab the line by an end or by its
// band, if the line is shown.
void OnKplLeftDown(WindowHandle dlgHandle, int x, int y) {
  HWND dlg = (HWND)dlgHandle;
  RECT c;
  GetClientRect(dlg, &c);
  PlaneLine& l = gKpl.line;
  switch (gKpl.dragState) {
    case 1: return;
    case 2:
      // Anchors the present origin and puts the cursor at the height that stands for the present
      // size, the inverse of DragZoom. A view of 256 rows out of 512 in a window 1000 high gives y
      // = 500, so the first move keeps the size.
      gKpl.zoomAnchor[2] = gKpl.view[0], gKpl.zoomAnchor[3] = gKpl.view[1];
      if (Rows() > 0)
        CursorToClient(dlg, (int)((c.right + 1) * 0.5), (int)(c.bottom * (double)gKpl.view[3] / Rows() + 0.5));
      return;
    case 12: {
      const PortalRecord& p = gPortalTable[kPortal];
      double pw = p.right - p.left, ph = p.bottom - p.top;
      double ppm = gKpl.displayed.imageChunk ? gKpl.displayed.imageChunk->pixelsPerMm : 0;
      double half = Columns() / 2.0;
      // The click is turned into an image pixel and then into a distance from the image centre in
      // mm: column 306 of 512 at 2 pixels per mm gives (306 - 256) / 2 = 25. Up is positive, so
      // the vertical term is subtracted the other way round.
      if (pw > 0 && ph > 0 && ppm > 0) {
        ApplyPlaneControl(PlaneControlLeftRight,
                          RoundToInt(((x * gKpl.view[2] / pw + gKpl.view[0]) - half) / ppm), &gKpl.plane);
        ApplyPlaneControl(PlaneControlUpDown, RoundToInt((half - (y * gKpl.view[3] / ph + gKpl.view[1])) / ppm),
                          &gKpl.plane);
      }
      // Line and cross move by the click's offset from the centre of the square at the left whose
      // side is the client height. With a height of 1000, a click at x = 600 moves them 100 pixels
      // to the left.
      double ox = x - (c.left + c.bottom) / 2, oy = y - (c.top + c.bottom) / 2;
      l.x0 -= (int)ox, l.x1 -= (int)ox, l.y0 -= (int)oy, l.y1 -= (int)oy;
      gKpl.crossX -= ox, gKpl.crossY -= oy;
      UpdateLineGeometry(&l);
      if (gKpl.previousCursor) SetCursor((HCURSOR)gKpl.previousCursor);
      ClipCursor(nullptr);
      gKpl.dragState = 0;
      gKpl.recentre = 1;
      PaintKplScreen(dlg);
      return;
    }
    // The state stays 14, so each further click adds another 90 until a right click ends it.
    case 14: ApplyPlaneControl(PlaneControlVerticalRotation, 90, &gKpl.plane); PaintKplScreen(dlg); return;
    case 15: ApplyPlaneControl(PlaneControlHorizontalRotation, 90, &gKpl.plane); PaintKplScreen(dlg); return;
    default: break;
  }
  // Only the square at the left, as wide as the client area is high, accepts a grab. The ends are
  // tested before the band, so they win where both are hit.
  if (!gKpl.swaps.line || x < c.left || x > c.bottom || y < c.top || y > c.bottom) return;
  if (Inside(x, y, l.x0, l.y0)) {
    gKpl.dragState = 5;
  } else if (Inside(x, y, l.x1, l.y1)) {
    gKpl.dragState = 6;
  } else if (InBand(x, y)) {
    gKpl.dragState = 16;
    // Keeps both ends relative to the cursor, so the line does not jump to it: x0 = 100 grabbed at
    // 130 stores -30, and a move to 150 puts it at 120.
    gKpl.dragOffsets[0] = RoundToInt(l.x0 - x), gKpl.dragOffsets[1] = RoundToInt(l.y0 - y);
    gKpl.dragOffsets[2] = RoundToInt(l.x1 - x), gKpl.dragOffsets[3] = RoundToInt(l.y1 - y);
  } else {
    return;
  }
  ClipToClient(dlg);
}

// Anchors the size a zoom has reached, while the next left press anchors the origin; the next zoom
// needs both to keep its centre.
void OnKplLeftUp(WindowHandle dlgHandle) {
  if (gKpl.dragState != 2) return;
  gKpl.zoomAnchor[0] = gKpl.view[2], gKpl.zoomAnchor[1] = gKpl.view[3];
  (void)dlgHandle;
}

static void EndCapture() {
  if (gKpl.captured) ReleaseCapture();
  gKpl.captured = 0;
}

// Ends the current drag and lifts whatever hold it has on the mouse. State 12 is kept, because the
// left click that recentres ends it.
void OnKplRightDown(WindowHandle dlgHandle) {
  HWND dlg = (HWND)dlgHandle;
  int d = gKpl.dragState;
  switch (d) {
    case 1:
      gKpl.level = gKpl.displayed.windowLevel, gKpl.width = gKpl.displayed.windowWidth;
      EndCapture();
      break;
    case 2:
    case 5:
    case 6:
    case 16: UpdateLineGeometry(&gKpl.line); ClipCursor(nullptr); break;
    // The plane keeps the turn already applied; only the running value goes back to 0, so the next
    // drag counts from there. States 7 and 8 keep their values, from which BeginShiftDrag places
    // the cursor next time.
    case 9: case 14: EndCapture(); ClipCursor(nullptr); gKpl.vRot = 0; break;
    case 10: case 15: EndCapture(); ClipCursor(nullptr); gKpl.hRot = 0; break;
    case 7: case 8: ClipCursor(nullptr); break;
    case 13: ClipCursor(nullptr); gKpl.inOut = 0; break;
    default: break;
  }
  if (d != 0 && d != 12) gKpl.dragState = 0;
  PaintKplScreen(dlg);
}

static void ShowPopup(HWND dlg, int x, int y) {
  HMENU popup = (HMENU)gInterventionalPopupMenu;
  if (!popup) return;
  static const int kManaged[18] = {4024, 4026, 4025, 4027, 4015, 4016, 4028, 4029, 4032,
                                   4033, 4023, 4034, 4043, 1188, 1219, 4031, 4045, 1189};
  // Enabled states and check marks are set anew each time the menu opens, so they follow the
  // current gKpl.
  for (int id : kManaged)
    EnableMenuItem(popup, id, MF_BYCOMMAND | (PopupItemEnabled(&gKpl.swaps, id) ? MF_ENABLED : MF_GRAYED));
  CheckMenuItem(popup, 1188, MF_BYCOMMAND | (gKpl.interpolation ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(popup, 1219, MF_BYCOMMAND | (gKpl.swaps.line ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(popup, 4031, MF_BYCOMMAND | (gKpl.hvAxes ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(popup, 4043, MF_BYCOMMAND | (gKpl.swaps.autoSwap ? MF_CHECKED : MF_UNCHECKED));
  POINT p = {x, y};
  ClientToScreen(dlg, &p);
  if (gKplPopupTracker) {
    gKplPopupTracker(popup, p.x, p.y, dlg);
    return;
  }
  TrackPopupMenu(popup, TPM_LEFTBUTTON, p.x, p.y, 0, dlg, nullptr);
}

void OnKplMiddleDown(WindowHandle dlgHandle, int x, int y) {
  if (gKpl.controlMode == 0 || gKpl.dragState != 0) return;
  ShowPopup((HWND)dlgHandle, x, y);
}

// Turns a cursor move into a change of the window, the view, the line or the plane, as dragState
// says. Plane drags pass on only the difference from the value applied so far and then store the
// new one, so repeated moves do not add up twice.
void OnKplMouseMove(WindowHandle dlgHandle, int keys, int x, int y) {
  HWND dlg = (HWND)dlgHandle;
  if (!gOpenStudies[1]) return;
  // Each coordinate goes through 16 bits, so a negative x cannot spill into the half that holds y.
  int32_t packed = (int32_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
  // Windows can send a move message with the cursor at rest. A change of button alone at the same
  // place is skipped here too.
  if (packed == gKpl.lastMouse) return;
  if (gKpl.controlMode == 2 && gKpl.joystickHeld) keys |= MK_LBUTTON;
  RECT c;
  GetClientRect(dlg, &c);
  int w = c.right - c.left, h = c.bottom - c.top, cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
  PlaneLine& l = gKpl.line;
  switch (gKpl.dragState) {
    case 1: {
      // Left to right sets the level and top to bottom the width, both held to 0 to 4095: at a
      // scale of 2, x = 125 gives (125 - 25) * 2 = 200.
      double lv = (x - 25) * gScreenScaleX, wd = (y - 25) * gScreenScaleY;
      gKpl.level = (int)(lv < 0 ? 0 : lv > 4095 ? 4095 : lv);
      gKpl.width = (int)(wd < 0 ? 0 : wd > 4095 ? 4095 : wd);
      break;
    }
    case 2: {
      double scale = gKpl.displayed.zoom > 0 ? gKpl.displayed.zoom : 1;
      double pts[3][2] = {{l.x0, l.y0}, {l.x1, l.y1}, {gKpl.crossX, gKpl.crossY}};
      // The line ends and the cross are converted to image pixels with the old view and back with
      // the new one, so they stay on the same spot of the image. With origin 100 and zoom 2, x =
      // 50 is pixel 125; with origin 110 and zoom 4 it is drawn at 60.
      for (auto& p : pts) p[0] = gKpl.view[0] + p[0] / scale, p[1] = gKpl.view[1] + p[1] / scale;
      DragZoom(x, y, keys, h, w);
      gKpl.displayed.sourceX = gKpl.view[0], gKpl.displayed.sourceY = gKpl.view[1];
      gKpl.displayed.sourceWidth = gKpl.view[2], gKpl.displayed.sourceHeight = gKpl.view[3];
      int side = gPortalTable[kPortal].right - gPortalTable[kPortal].left;
      // Has to follow the new source rectangle, which it is computed from, and come before the
      // points are converted back.
      if (side > 0) gKpl.displayed.zoom = ComputeDisplayScale(&gKpl.displayed, side);
      double ns = gKpl.displayed.zoom > 0 ? gKpl.displayed.zoom : 1;
      for (auto& p : pts) p[0] = (p[0] - gKpl.view[0]) * ns, p[1] = (p[1] - gKpl.view[1]) * ns;
      l.x0 = pts[0][0], l.y0 = pts[0][1], l.x1 = pts[1][0], l.y1 = pts[1][1];
      gKpl.crossX = pts[2][0], gKpl.crossY = pts[2][1];
      UpdateLineGeometry(&l);
      break;
    }
    case 5: l.x0 = x, l.y0 = y; UpdateLineGeometry(&l); break;
    case 6: l.x1 = x, l.y1 = y; UpdateLineGeometry(&l); break;
    case 16:
      l.x0 = x + gKpl.dragOffsets[0], l.y0 = y + gKpl.dragOffsets[1];
      l.x1 = x + gKpl.dragOffsets[2], l.y1 = y + gKpl.dragOffsets[3];
      UpdateLineGeometry(&l);
      break;
    case 7:
    case 8: {
      int hv = ShiftDragValue(x - cx, w);
      ApplyPlaneControl(PlaneControlLeftRight, hv - gKpl.leftRight, &gKpl.plane);
      gKpl.leftRight = hv;
      int t = ShiftDragValue(cy - y, h);
      // Sideways motion means left and right in both states; vertical motion drives upDown in 7
      // and inOut in 8.
      int32_t* value = gKpl.dragState == 7 ? &gKpl.upDown : &gKpl.inOut;
      ApplyPlaneControl(gKpl.dragState == 7 ? PlaneControlUpDown : PlaneControlInOut, t - *value, &gKpl.plane);
      *value = t;
      break;
    }
    case 13: {
      int t = ShiftDragValue(cy - y, h);
      ApplyPlaneControl(PlaneControlInOut, t - gKpl.inOut, &gKpl.plane);
      gKpl.inOut = t;
      break;
    }
    case 9: {
      // Rotations count downward motion as positive, whereas the shifts above use cy - y and count
      // upward motion.
      int m = RotationDragValue(y - cy, h);
      ApplyPlaneControl(PlaneControlVerticalRotation, m - gKpl.vRot, &gKpl.plane);
      gKpl.vRot = m;
      break;
    }
    case 10: {
      int m = RotationDragValue(y - cy, h);
      ApplyPlaneControl(PlaneControlHorizontalRotation, m - gKpl.hRot, &gKpl.plane);
      gKpl.hRot = m;
      break;
    }
    default: break;
  }
  if (gKpl.dragState != 0) PaintKplScreen(dlg);
  gKpl.lastMouse = packed;
}

// ---- Auto Swap Setup ----

static int AutoFrameFromIni(const char* key) {
  char text[kIniTextSize] = "0";
  ReadIniString(gProgramIniPath, "Interventional", key, "0", 0, text);
  int v = atoi(text);
  return v <= 0 ? 5 : v > 100 ? 100 : v;
}

static bool AcceptAutoFrame(HWND dlg, int edit, int bar, const char* key, int32_t* value) {
  // Room for three digits and the terminator, enough for the largest value, 100.
  char text[4] = "";
  GetDlgItemTextA(dlg, edit, text, sizeof(text));
  int v = atoi(text);
  if (v < 1 || v > 100) {
    char message[64];
    snprintf(message, sizeof(message), "Frames must be in range 1 to %d", 100);
    ShowMessageBox(dlg, message, "Data Entry Error.", QMB_SYSTEMMODAL | QMB_OK);
    // Puts the bar's position back into the field in place of the refused entry.
    SetDlgItemInt(dlg, edit, (UINT)GetScrollPos(GetDlgItem(dlg, bar), SB_CTL), FALSE);
    return false;
  }
  WriteIni(gProgramIniPath, "Interventional", key, text, -1);
  // An atomic write, so another thread reading the value finds either the old number or the new
  // one.
  InterlockedExchange((volatile LONG*)value, v);
  return true;
}

// Bar 1254 belongs to field 1253 and bar 1029 to field 1255. The arrows change bar and field
// together; the ini file is written on OK only.
static INT_PTR CALLBACK AutoSwapSetupDlgProc(HWND dlg, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      int a1 = AutoFrameFromIni("AutoFrame1"), a2 = AutoFrameFromIni("AutoFrame2");
      // The range is set before the position, because Windows limits a position to the range in
      // force.
      SetScrollRange(GetDlgItem(dlg, 1254), SB_CTL, 1, 100, FALSE);
      SetScrollRange(GetDlgItem(dlg, 1029), SB_CTL, 1, 100, FALSE);
      SetScrollPos(GetDlgItem(dlg, 1254), SB_CTL, a1, TRUE);
      SetScrollPos(GetDlgItem(dlg, 1029), SB_CTL, a2, TRUE);
      // The values read from the ini file take effect as the dialog opens, and Cancel does not
      // undo that.
      gKpl.swaps.autoFrame1 = a1, gKpl.swaps.autoFrame2 = a2;
      SetDlgItemInt(dlg, 1253, (UINT)a1, FALSE);
      SetDlgItemInt(dlg, 1255, (UINT)a2, FALSE);
      return TRUE;
    }
    case WM_VSCROLL: {
      HWND bar = (HWND)lp;
      int edit = GetDlgCtrlID(bar) == 1254 ? 1253 : 1255;
      int p = GetScrollPos(bar, SB_CTL);
      // The up arrow raises the number. Requests other than the two arrows are ignored, so
      // dragging the thumb has no effect.
      if (LOWORD(wp) == SB_LINEUP && p < 100) p++;
      else if (LOWORD(wp) == SB_LINEDOWN && p > 1) p--;
      else return TRUE;
      SetScrollPos(bar, SB_CTL, p, TRUE);
      SetDlgItemInt(dlg, edit, (UINT)p, FALSE);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        // The fields are accepted one after the other: if the second is refused, the first is
        // already stored and the dialog stays open.
        if (!AcceptAutoFrame(dlg, 1253, 1254, "AutoFrame1", &gKpl.swaps.autoFrame1)) return TRUE;
        if (!AcceptAutoFrame(dlg, 1255, 1029, "AutoFrame2", &gKpl.swaps.autoFrame2)) return TRUE;
        EndDialog(dlg, IDOK);
      } else if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
      }
      return TRUE;
    default: return FALSE;
  }
}

// The dialog is modal, so this returns only after OK or Cancel has closed it.
void RunAutoSwapSetup(WindowHandle dlg) {
  DialogBoxParamA((HINSTANCE)gInstance, MAKEINTRESOURCEA(IDD_KPL_AUTO_SWAP), (HWND)dlg, AutoSwapSetupDlgProc, 0);
}

// The measurement editors' mouse handling.
#include "shell/measure_mouse_win32.h"

#include <cstdlib>

#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portal_paint_win32.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/display_settings.h"
#include "measure/arrow_edit.h"
#include "measure/arrows.h"
#include "measure/cursors.h"
#include "display/measure_colors.h"
#include "measure/measure_paint_win32.h"
#include "measure/rect_cursor.h"
#include "measure/roi_edit.h"
#include "measure/roi_stats.h"
#include "state/command_ids.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

// The image the measurement handlers work on. Null stands for no active portal, an empty portal or
// one showing the blank image, so callers need only the one test before they edit.
static ImageRecord* ActiveImage() {
  ImageRecord* image = gActivePortal >= 0 ? PortalImage(gActivePortal) : nullptr;
  return image && image != gBlankImage ? image : nullptr;
}

static void Repaint(int32_t portal) {
  if (portal >= 0 && PortalImage(portal)) PaintPortal(portal);
}

// The class cursor is cleared first, because Windows otherwise puts it back at the next mouse move
// and the shape set here would be lost.
static void SetShape(HCURSOR cursor) {
  SetClassLongPtrA((HWND)gMainWindow, GCLP_HCURSOR, 0);
  SetCursor(cursor);
}

// ---------------------------------------------------------------------------
// Idle press and hover

static void StartHiddenDrag(int32_t mode) {
  // From here on the mode tells MeasureDragMove which kind of object follows the mouse. The clip
  // keeps the hidden pointer inside the portal until the drag ends.
  OperatingMode = mode;
  ClipCursorToPortal(gActivePortal);
  HideCursorFully();
  Repaint(gActivePortal);
}

static int32_t RoiLButtonDown(WPARAM keys, int32_t x, int32_t y);

// Tries the measuring objects in a fixed order: cursor points and lines, the rectangle cursor,
// arrows, arrow labels, then ROIs. The first hit takes the press, so where objects overlap the
// earlier kind wins. MeasureHover tests in the same order, so a change to one needs the same
// change in the other, or the pointer shape will announce something else than the press does.
bool MeasurePressIdle(HWND hwnd, WPARAM keys, int32_t x, int32_t y) {
  ImageRecord* image = ActiveImage();
  if (!image) return false;
  // The button bit is added because the tests below also serve hovering: RoiLButtonDown, for one,
  // only reports a hit when the bit is missing and starts an edit when it is set.
  uint32_t flags = (uint32_t)keys | kMouseLeftButton;
  int32_t kind = 0;
  IntPoint moveTo = {x, y};
  int32_t hit = HitTestCursorsAt(image, gActivePortal, flags, x, y, &kind, &moveTo);
  if (hit >= 0) {
    if (kind == 2) {
      MoveCursorToClient(moveTo.x, moveTo.y);
      StartHiddenDrag(ModeCursorPointDrag);
    } else {
      GrabCursorLine(image, gActivePortal, hit - 4, x, y);
      StartHiddenDrag(hit == 4 ? ModeDistanceLineDrag : ModeAngleLineDrag);
    }
    return true;
  }
  int32_t mode = 0;
  IntRect handle;
  if (HitTestRectangleCursorAt(image, flags, x, y, &mode, &handle)) {
    // The pointer is set on the middle of the handle, so a handle from 10 to 20 puts it at 15.
    // Unlike the point, line and arrow drags, this one keeps the pointer visible.
    MoveCursorToClient((handle.left + handle.right) / 2, (handle.top + handle.bottom) / 2);
    OperatingMode = mode;
    ClipCursorToPortal(gActivePortal);
    gSubMode = 3;
    Repaint(gActivePortal);
    return true;
  }
  int32_t slot = -1;
  int32_t part = ArrowPartAt(image, gActivePortal, x, y, &slot);
  if (part == 3 || part == 4) {
    // A press on a tip adds a new arrow at the image centre.
    image->activeArrow = slot;
    if (AddArrow(image)) {
      Repaint(gActivePortal);
    } else {
      OperatingMode = ModeIdle;
      ReleaseCursorClip();
      ShowCursorFully();
    }
    return true;
  }
  if (part == 1 || part == 2) {
    IntPoint m = part == 1 ? ArrowMidPoint(image, slot) : ArrowTailPoint(image, slot);
    // The arrow's points are relative to the portal and the pointer is moved in client
    // coordinates, so the portal's corner is added.
    MoveCursorToClient(m.x + gPortalTable[gActivePortal].left, m.y + gPortalTable[gActivePortal].top);
    image->activeArrow = slot;
    StartHiddenDrag(part == 1 ? ModeArrowDragFirst : ModeArrowDragLast);
    return true;
  }
  int32_t label = ArrowLabelAt(image, gActivePortal, x, y);
  if (label >= 0) {
    image->activeArrow = label;
    // The dialog opens whether or not the lock was obtained here. Only a lock taken by this call
    // is released below; one that was already held stays with its holder.
    bool took = TryLockQmv(0);
    ShowAnnotateArrowDialog(hwnd, image, label);
    Repaint(gActivePortal);
    if (took) UnlockQmv();
    return true;
  }
  if (RoiLButtonDown(flags, x, y)) {
    ClipCursorToPortal(gActivePortal);
    return true;
  }
  return false;
}

// Sets the pointer shape for what a press at this place would grab, and changes no selection. Only
// the active portal is looked at; false means that no shape was set.
bool MeasureHover(int32_t x, int32_t y) {
  int32_t p = PortalFromPoint(x, y);
  if (p < 0 || p != gActivePortal) return false;
  ImageRecord* image = ActiveImage();
  if (!image) return false;
  int32_t kind = 0;
  if (HitTestCursorsAt(image, p, 0, x, y, &kind, nullptr) >= 0) {
    SetShape(kind == 2 ? gMeasureCursor : LoadCursorA(nullptr, IDC_SIZEALL));
    return true;
  }
  int32_t mode;
  IntRect handle;
  int32_t r = HitTestRectangleCursorAt(image, 0, x, y, &mode, &handle);
  // A result of 1 gets the four-way arrow for moving the whole rectangle, any other hit the
  // measuring cursor for a handle.
  if (r) {
    SetShape(r == 1 ? LoadCursorA(nullptr, IDC_SIZEALL) : gMeasureCursor);
    return true;
  }
  int32_t slot;
  int32_t part = ArrowPartAt(image, p, x, y, &slot);
  if (part == 1 || part == 2 || part == 3) {
    SetShape(part == 1 ? LoadCursorA(nullptr, IDC_SIZEALL) : part == 2 ? gMeasureCursor : gCrossCursor);
    return true;
  }
  if (ArrowLabelAt(image, p, x, y) >= 0) {
    SetShape(gMeasureCursor);
    return true;
  }
  // Without the button bit this is a pure test: 1 is the body of a shape and 2 a handle or ring.
  // The results after a real press have other meanings and must not be compared with these.
  int32_t roi = RoiLButtonDown(0, x, y);
  if (roi) {
    SetShape(roi == 1 ? LoadCursorA(nullptr, IDC_SIZEALL) : gMeasureCursor);
    return true;
  }
  return false;
}

// One mouse move of a drag that MeasurePressIdle started, sorted by the operating mode. The range
// tests rely on the numeric order of the mode constants, so a new mode must not be put between the
// first and last of a group unless it belongs there.
void MeasureDragMove(WPARAM keys, int32_t x, int32_t y) {
  ImageRecord* image = ActiveImage();
  if (!image) return;
  int32_t mode = OperatingMode;
  if (mode >= ModeCursorPointDrag && mode <= ModeAngleLineDrag) {
    // The repaint is left out when MoveCursorPoints reports that nothing moved.
    if (MoveCursorPoints(image, gActivePortal, mode, x, y)) Repaint(gActivePortal);
  } else if (mode >= ModeRectCursorDragFirst && mode <= ModeRectCursorDragLast) {
    DragRectangleCursorTo(image, gActivePortal, mode, x, y);
    Repaint(gActivePortal);
  } else if (mode == ModeArrowDragFirst) {
    MoveArrowTo(image, gActivePortal, x, y, image->activeArrow);
    Repaint(gActivePortal);
  } else if (mode == ModeArrowDragLast) {
    SwingArrowTail(image, gActivePortal, x, y, image->activeArrow);
    Repaint(gActivePortal);
  }
}

// ---------------------------------------------------------------------------
// The ROI rubber band

struct RoiDragState {
  // Two off-screen copies of the portal: saved holds the picture without the moving shape, and
  // draw is saved with the shape on top, rebuilt at each mouse move and then copied to the window.
  HDC draw, saved;
  HBITMAP drawBitmap, savedBitmap;
  // What the contexts held before; it is selected back before the contexts and our own objects are
  // deleted.
  HGDIOBJ drawOld, savedOld, penOld, brushOld;
  HPEN pen;
  int oldBackground;
  // Width and height of both bitmaps, taken from the portal's height.
  int32_t side;
  // Client coordinates of the press and of the last move inside the portal. Their difference is
  // the displacement that EndRoiMove and EndRoiResize apply.
  POINT press, last;
  RECT band;
};
static RoiDragState sDrag;

// Every code other than the two rectangles and two ellipses gets the colour of the arbitrary ROIs.
static COLORREF KindColor(int32_t roi) {
  if (roi == RoiRect1) return MeasureColor(gRect1Color);
  if (roi == RoiRect2) return MeasureColor(gRect2Color);
  if (roi == RoiEllipse1) return MeasureColor(gCirc1Color);
  if (roi == RoiEllipse2) return MeasureColor(gCirc2Color);
  return MeasureColor(gArbitColor);
}

// Prepares the rubber band by copying the active portal from the screen. A band still open is
// ended first so that its contexts and bitmaps are not lost. The picture is taken as it stands, so
// a shape about to be moved has to be off the screen before the call.
void BeginRegionDraw(int32_t roi) {
  EndRegionDraw();
  int32_t p = gActivePortal;
  if (p < 0) return;
  if (OperatingMode == ModePlaceRectRoi || OperatingMode == ModePlaceEllipseRoi || OperatingMode == ModePlaceArbitRoi)
    RepaintCurrentFormat();
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (!dc) return;
  const PortalRecord& portal = gPortalTable[p];
  int32_t side = portal.bottom - portal.top;
  sDrag.side = side;
  sDrag.draw = CreateCompatibleDC(dc);
  sDrag.saved = CreateCompatibleDC(dc);
  sDrag.drawBitmap = CreateCompatibleBitmap(dc, side, side);
  sDrag.savedBitmap = CreateCompatibleBitmap(dc, side, side);
  // After a partial failure EndRegionDraw frees whatever was created and leaves draw null. The
  // mouse handlers test draw, so the edit goes on without a visible band.
  if (!sDrag.draw || !sDrag.saved || !sDrag.drawBitmap || !sDrag.savedBitmap) {
    ReleaseDC(window, dc);
    CheckBitmapCreated(nullptr, " BeginRegionDraw");
    EndRegionDraw();
    return;
  }
  sDrag.oldBackground = SetBkMode(sDrag.draw, TRANSPARENT);
  SetStretchBltMode(sDrag.draw, COLORONCOLOR);
  SetStretchBltMode(sDrag.saved, COLORONCOLOR);
  sDrag.drawOld = SelectObject(sDrag.draw, sDrag.drawBitmap);
  sDrag.savedOld = SelectObject(sDrag.saved, sDrag.savedBitmap);
  if (!BitBlt(sDrag.saved, 0, 0, side, side, dc, portal.left, portal.top, SRCCOPY))
    ReportError("BeginRegionDraw :", "BitBlt error", ReportTrace | ReportSystemText);
  BitBlt(sDrag.draw, 0, 0, side, side, sDrag.saved, 0, 0, SRCCOPY);
  // Width 0 gives a one-pixel pen, which the dash-dot style needs: wider pens of this kind are
  // drawn solid. The null brush below keeps the image visible inside the shape.
  sDrag.pen = CreatePen(PS_DASHDOT, 0, KindColor(roi));
  sDrag.penOld = SelectObject(sDrag.draw, sDrag.pen);
  sDrag.brushOld = SelectObject(sDrag.draw, GetStockObject(NULL_BRUSH));
  ReleaseDC(window, dc);
}

// Ends the rubber band and may be called when none is open, since each handle is tested. The old
// objects go back first, because GDI does not delete a pen or bitmap that is still selected into a
// context.
void EndRegionDraw() {
  if (sDrag.draw) {
    if (sDrag.penOld) SelectObject(sDrag.draw, sDrag.penOld);
    if (sDrag.brushOld) SelectObject(sDrag.draw, sDrag.brushOld);
    if (sDrag.drawOld) SelectObject(sDrag.draw, sDrag.drawOld);
    SetBkMode(sDrag.draw, sDrag.oldBackground);
    DeleteDC(sDrag.draw);
  }
  if (sDrag.saved) {
    if (sDrag.savedOld) SelectObject(sDrag.saved, sDrag.savedOld);
    DeleteDC(sDrag.saved);
  }
  if (sDrag.pen) DeleteObject(sDrag.pen);
  if (sDrag.drawBitmap) DeleteObject(sDrag.drawBitmap);
  if (sDrag.savedBitmap) DeleteObject(sDrag.savedBitmap);
  // The two points outlive the reset. RoiLButtonDown stores them before BeginRegionDraw, which
  // passes through here, and the end of a move or resize may still need the displacement after the
  // band is gone.
  POINT press = sDrag.press, last = sDrag.last;
  sDrag = RoiDragState();
  sDrag.press = press;
  sDrag.last = last;
}

// The first press of a new ROI, in one of the three place modes: the shape is begun at this point
// and the mode becomes the matching draw mode. If the shape cannot be begun, or the press is
// outside the active portal, the place mode stays and the user can press again.
void RoiPlacePress(int32_t x, int32_t y) {
  int32_t p = PortalFromPoint(x, y);
  ImageRecord* image = ActiveImage();
  if (p < 0 || p != gActivePortal || !image) return;
  int32_t roi = image->activeRoi;
  int ok = 0;
  int32_t next = OperatingMode;
  if (OperatingMode == ModePlaceRectRoi) ok = BeginRectRoi(image, p, roi, x, y), next = ModeDrawRectRoi;
  if (OperatingMode == ModePlaceEllipseRoi) ok = BeginEllipseRoi(image, p, roi, x, y), next = ModeDrawEllipseRoi;
  if (OperatingMode == ModePlaceArbitRoi) ok = BeginArbitraryRoi(image, p, roi, x, y), next = ModeDrawArbitRoi;
  if (!ok) return;
  if (sDrag.draw) MoveToEx(sDrag.draw, x - gPortalTable[p].left, y - gPortalTable[p].top, nullptr);
  sDrag.band = RECT{x, y, x, y};
  OperatingMode = next;
  ClipCursorToPortal(p);
}

static void DrawBox(HDC dc, bool ellipse, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (ellipse)
    Ellipse(dc, l, t, r, b);
  else
    Rectangle(dc, l, t, r, b);
}

// Draws an arbitrary ROI shifted by dx and dy image pixels. Each vertex is limited to the image by
// itself, so the outline flattens against an edge: in an image 256 wide, a vertex at 250 moved by
// 10 is drawn at 256. lastIndex is the last valid index, so there is one point more than its
// value. An unfinished outline is drawn open.
static void DrawPolygonMoved(HDC dc, const ImageRecord* image, const ArbitRoi& a, double dx, double dy, bool closed) {
  if (!a.points || a.lastIndex < 0) return;
  int32_t width = ImageColumns(image), height = ImageRows(image);
  POINT* points = (POINT*)malloc(sizeof(POINT) * (size_t)(a.lastIndex + 1));
  if (!points) return;
  for (int32_t i = 0; i <= a.lastIndex; i++) {
    double px = ClampDouble(0, a.points[i].x + dx, width), py = ClampDouble(0, a.points[i].y + dy, height);
    points[i] = POINT{PortalXOf(image, px), PortalYOf(image, py)};
  }
  if (closed)
    Polygon(dc, points, a.lastIndex + 1);
  else
    Polyline(dc, points, a.lastIndex + 1);
  free(points);
}

// Draws the shape where the drag would put it; the stored ROI is not touched until EndRoiMove.
static void RubberBandMove(ImageRecord* image, int32_t x, int32_t y) {
  int32_t roi = RoiOfHitCode(image->activeRoi);
  // Screen pixels are divided by the display scale to give image pixels: a drag of 20 at scale 2
  // moves the shape by 10.
  double dx = (x - sDrag.press.x) / DisplayScaleX(image), dy = (y - sDrag.press.y) / DisplayScaleY(image);
  if (roi >= RoiRect1 && roi <= RoiEllipse2) {
    // Rectangle codes index their array directly, ellipse codes after subtracting RoiEllipse1. The
    // four sides are read as an array starting at left, so left, top, right and bottom must stay
    // adjacent and in that order in both records.
    const int32_t* b = roi <= RoiRect2 ? &image->rectRois[roi].left : &image->circRois[roi - RoiEllipse1].left;
    double l = b[0] + dx, t = b[1] + dy, r = b[2] + dx, bo = b[3] + dy;
    // Each side is limited separately, so a box pushed over an edge is drawn narrower: sides at -5
    // and 20 become 0 and 20.
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > ImageColumns(image)) r = ImageColumns(image);
    if (bo > ImageRows(image)) bo = ImageRows(image);
    DrawBox(sDrag.draw, roi >= RoiEllipse1, PortalXOf(image, l), PortalYOf(image, t), PortalXOf(image, r), PortalYOf(image, bo));
  } else if (roi >= RoiArbitrary1) {
    DrawPolygonMoved(sDrag.draw, image, image->arbitRois[roi - RoiArbitrary1], dx, dy, true);
  }
}

// Draws a rectangle or ellipse with one corner following the mouse, working in portal pixels.
// Arbitrary ROIs have no resize and are left out.
static void RubberBandResize(ImageRecord* image, WPARAM keys, int32_t x, int32_t y) {
  int32_t code = image->activeRoi;
  int32_t roi = RoiOfHitCode(code);
  if (roi < RoiRect1 || roi > RoiEllipse2) return;
  const int32_t* b = roi <= RoiRect2 ? &image->rectRois[roi].left : &image->circRois[roi - RoiEllipse1].left;
  IntRect box = {PortalXOf(image, b[0]), PortalYOf(image, b[1]), PortalXOf(image, b[2]), PortalYOf(image, b[3])};
  int32_t dx = x - sDrag.press.x, dy = y - sDrag.press.y;
  const PortalRecord& p = gPortalTable[gActivePortal];
  int32_t corner;
  if (roi <= RoiRect2) {
    // Handles are numbered four to a rectangle, so the remainder is the corner: offset 5 from
    // RoiRect1Handle is corner 1 of the second rectangle.
    corner = (code - RoiRect1Handle) % 4;
  } else {
    // An ellipse has a ring instead of corner handles, so the quadrant of the press around its
    // centre chooses the corner. The press is in client coordinates, hence the portal's corner
    // added to the centre.
    corner = QuadrantCorner(sDrag.press.x, sDrag.press.y, p.left + (box.left + box.right) / 2.0,
                            p.top + (box.top + box.bottom) / 2.0);
  }
  MoveBoxCorner(&box, corner, dx, dy);
  ConstrainRoiBox((uint32_t)keys, &box, corner);
  if (roi >= RoiEllipse1) {
    int32_t side = p.bottom - p.top;
    if (box.left < 0) box.left = 0;
    if (box.top < 0) box.top = 0;
    if (box.right > side) box.right = side;
    if (box.bottom > side) box.bottom = side;
    // Cutting the box to the portal may have undone the constraint applied above, so it is applied
    // again.
    ConstrainRoiBox((uint32_t)keys, &box, corner);
  }
  DrawBox(sDrag.draw, roi >= RoiEllipse1, box.left, box.top, box.right, box.bottom);
}

static void WindowRoisFromPointer(ImageRecord* image, int32_t x, int32_t y) {
  int32_t level = (int32_t)ClampDouble(0, RoundToInt((x - gImageAreaLeft) * gScreenScaleX), 4095);
  int32_t width = (int32_t)ClampDouble(0, RoundToInt((y - gImageAreaLeft) * gScreenScaleY), 4095);
  int32_t roi = RoiOfHitCode(image->activeRoi);
  int32_t mode = OperatingMode;
  // These three modes window only the active image; the others carry on to the matching ROIs of
  // the whole study.
  if (mode == ModeWindowRectRoi || mode == ModeWindowEllipseRoi || mode == ModeWindowArbitRoi) {
    SetRoiWindow(image, roi, level, width);
    update_image(image);
    Repaint(gActivePortal);
    return;
  }
  const RoiStats* mine = RoiStatsOf(image, roi);
  StudyRecord* study = image->study;
  if (!mine || !study || !study->images) return;
  // The reference is copied, because the loop also reaches the active image itself and the
  // comparison must not shift while windows are being set.
  RoiStats match = *mine;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* other = &study->images[i];
    const RoiStats* s = RoiStatsOf(other, roi);
    // An image takes part only if its ROI of the same number has exactly the same size and centre;
    // one that was moved or resized on its own keeps its window.
    if (!s || s->width != match.width || s->height != match.height || s->centreX != match.centreX ||
        s->centreY != match.centreY)
      continue;
    SetRoiWindow(other, roi, level, width);
    update_image(other);
  }
  RepaintCurrentFormat();
}

// Handles the mouse in all ROI modes. The window modes use the pointer as a control and return
// early. In the others the clean picture is restored, the current shape drawn over it and the
// result copied to the screen in one step, which avoids flicker and leaves no trail of earlier
// shapes.
void RoiMouseMove(WPARAM keys, int32_t x, int32_t y) {
  ImageRecord* image = ActiveImage();
  if (!image) return;
  int32_t mode = OperatingMode;
  if (mode == ModeWindowRectRoi || mode == ModeWindowRectRois || mode == ModeWindowEllipseRoi ||
      mode == ModeWindowEllipseRois || mode == ModeWindowArbitRoi || mode == ModeWindowArbitRois) {
    WindowRoisFromPointer(image, x, y);
    return;
  }
  const PortalRecord& p = gPortalTable[gActivePortal];
  bool inside = x >= p.left && x <= p.right && y >= p.top && y <= p.bottom;
  if (sDrag.draw) BitBlt(sDrag.draw, 0, 0, sDrag.side, sDrag.side, sDrag.saved, 0, 0, SRCCOPY);
  if (mode == ModePlaceRectRoi || mode == ModePlaceEllipseRoi || mode == ModePlaceArbitRoi || mode == ModeDrawRectRoi ||
      mode == ModeDrawEllipseRoi || mode == ModeDrawArbitRoi)
    SetShape(inside ? gMeasureCursor : LoadCursorA(nullptr, IDC_NO));
  int32_t roi = image->activeRoi;
  // While a shape is being drawn its stored corners change at each move, unlike a move or resize,
  // which only draws a band. Outside the portal nothing is changed or drawn, so the band
  // disappears until the pointer returns.
  if (inside && (mode == ModeDrawRectRoi || mode == ModeDrawEllipseRoi)) {
    SetDrawnCorner(image, roi, (uint32_t)keys, x - p.left, y - p.top);
    const int32_t* b = roi <= RoiRect2 ? &image->rectRois[roi].left : &image->circRois[roi - RoiEllipse1].left;
    if (sDrag.draw)
      DrawBox(sDrag.draw, mode == ModeDrawEllipseRoi, PortalXOf(image, b[0]), PortalYOf(image, b[1]),
              PortalXOf(image, b[2]), PortalYOf(image, b[3]));
    sDrag.band.right = x, sDrag.band.bottom = y;
  } else if (inside && mode == ModeDrawArbitRoi) {
    AddArbitraryVertex(image, gActivePortal, roi, x, y);
    if (sDrag.draw && roi >= RoiArbitrary1 && roi < RoiArbitrary1 + kArbitRois)
      DrawPolygonMoved(sDrag.draw, image, image->arbitRois[roi - RoiArbitrary1], 0, 0, false);
  } else if (inside && (mode == ModeRoiMove || mode == ModeRoiResize)) {
    if (sDrag.draw) {
      if (mode == ModeRoiMove)
        RubberBandMove(image, x, y);
      else
        RubberBandResize(image, keys, x, y);
    }
    // Recorded even without a band, because the end of the edit computes its displacement from it.
    // Moves outside the portal are not recorded, so the last inside position counts.
    sDrag.last = POINT{x, y};
  }
  if (sDrag.draw) {
    HDC dc = GetDC((HWND)gMainWindow);
    if (dc) {
      if (!BitBlt(dc, p.left, p.top, sDrag.side, sDrag.side, sDrag.draw, 0, 0, SRCCOPY))
        ReportError("RoiMouseMove :", "BitBlt error", ReportTrace | ReportSystemText);
      ReleaseDC((HWND)gMainWindow, dc);
    }
  }
}

// ---------------------------------------------------------------------------
// Selecting, moving and resizing

void HitTestRois(int32_t x, int32_t y) {
  ImageRecord* image = ActiveImage();
  if (!image) return;
  int32_t code = HitTestRoiAt(image, ImageColumnOf(image, gActivePortal, x), ImageRowOf(image, gActivePortal, y));
  // The old selection is replaced even when nothing was hit, so a press beside every ROI
  // deselects.
  image->activeRoi = code;
  if (code != RoiNone) gSubMode = 2;
}

// Serves both hover and press. With the button bit it selects the ROI under the point, takes it
// off the picture, opens the rubber band and enters the move or resize mode; 0 means no ROI was
// hit.
static int32_t RoiLButtonDown(WPARAM keys, int32_t x, int32_t y) {
  ImageRecord* image = ActiveImage();
  if (!image) return 0;
  // HitTestRois overwrites both values, so a hover has to put them back or passing over a shape
  // would select it.
  int32_t savedRoi = image->activeRoi, savedSub = gSubMode;
  HitTestRois(x, y);
  int32_t code = image->activeRoi;
  if (!(keys & kMouseLeftButton)) {
    image->activeRoi = savedRoi;
    gSubMode = savedSub;
    if (code >= RoiRect1 && code < RoiArbitrary1 + kArbitRois) return 1;
    if (code >= RoiRect1Handle && code <= RoiEllipse2Ring) return 2;
    return 0;
  }
  if (code == RoiNone) return 0;
  sDrag.press = POINT{x, y};
  sDrag.last = POINT{x, y};
  int32_t roi = RoiOfHitCode(code);
  // The handle and ring codes lie above all the body codes, so one comparison separates resizing
  // from moving.
  bool resize = code >= RoiRect1Handle;
  // The portal is repainted with the ROI marked absent so that the picture BeginRegionDraw copies
  // does not contain it; otherwise the old outline would stay visible behind the band.
  SetRoiPresent(image, roi, 0);
  Repaint(gActivePortal);
  SetRoiPresent(image, roi, 1);
  BeginRegionDraw(roi);
  IntRect box;
  if (RoiBox(image, roi, &box)) {
    const PortalRecord& p = gPortalTable[gActivePortal];
    sDrag.band = RECT{PortalXOf(image, box.left) + p.left, PortalYOf(image, box.top) + p.top,
                      PortalXOf(image, box.right) + p.left, PortalYOf(image, box.bottom) + p.top};
  }
  OperatingMode = resize ? ModeRoiResize : ModeRoiMove;
  // A rectangle being moved stays drawn; the others are only the rubber band.
  if (resize || roi >= RoiEllipse1) SetRoiPresent(image, roi, 0);
  MoveCursorToClient(x, y);
  if (resize) return 1;
  return roi <= RoiEllipse2 ? 2 : 1;
}

// Applies the whole drag at once, in screen pixels: a press at 100, 80 and a last position of 130,
// 75 give a displacement of 30, -5.
void EndRoiMove() {
  ImageRecord* image = ActiveImage();
  if (!image) return;
  EndRoiMoveBy(image, gActivePortal, RoiOfHitCode(image->activeRoi), sDrag.last.x - sDrag.press.x,
               sDrag.last.y - sDrag.press.y);
}

// The hit code is passed unreduced, since it also names the handle that was grabbed, and the press
// position goes with it because an ellipse's corner depends on it.
void EndRoiResize(WPARAM keys) {
  ImageRecord* image = ActiveImage();
  if (!image) return;
  EndRoiResizeBy(image, gActivePortal, image->activeRoi, (uint32_t)keys, sDrag.press.x, sDrag.press.y,
                 sDrag.last.x - sDrag.press.x, sDrag.last.y - sDrag.press.y);
}

// ---------------------------------------------------------------------------
// Menu marks

static void Mark(HMENU menu, UINT id, bool on) { CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); }

// Called for whichever popup is opening; CheckMenuItem does nothing for an item the menu lacks.
// Without an active portal all marks are cleared, while a portal showing no image leaves them as
// they were.
void CheckRoiMenuItems(HMENU menu) {
  if (!menu) return;
  if (gActivePortal < 0) {
    for (UINT id = CmdRoiRectangle1; id <= CmdRoiArbitrary; id++) Mark(menu, id, false);
    return;
  }
  ImageRecord* image = ActiveImage();
  if (!image) return;
  // The menu commands must follow each other in the order of the ROI codes, as the command is
  // found by adding the code to the first one.
  for (int32_t roi = RoiRect1; roi <= RoiArbitrary1; roi++) Mark(menu, CmdRoiRectangle1 + roi, RoiIsPresent(image, roi));
}

void CheckCursorMenuItems(HMENU menu) {
  if (!menu) return;
  const UINT ids[] = {CmdCursor1, CmdCursor2, CmdDistance, CmdTwoLineAngle, CmdRectangleCursor, CmdCenteringCursor};
  if (gActivePortal < 0) {
    for (UINT id : ids) Mark(menu, id, false);
    return;
  }
  ImageRecord* image = ActiveImage();
  if (!image) return;
  int32_t n = PresentCursorCount(image);
  Mark(menu, CmdCursor1, image->cursors[0].present != 0);
  Mark(menu, CmdCursor2, image->cursors[1].present != 0);
  // The marks follow from the number of points present: two points make a distance and four make
  // the two-line angle.
  Mark(menu, CmdDistance, n == 2);
  Mark(menu, CmdTwoLineAngle, n == 4);
  Mark(menu, CmdRectangleCursor, image->rectCursor.present != 0);
  Mark(menu, CmdCenteringCursor, image->centeringCursor.present != 0);
  // With more than two points the single cursors belong to the angle, so they cannot be switched
  // one by one.
  UINT grey = n > 2 ? MF_GRAYED : MF_ENABLED;
  EnableMenuItem(menu, CmdCursor1, MF_BYCOMMAND | grey);
  EnableMenuItem(menu, CmdCursor2, MF_BYCOMMAND | grey);
}

// Gives up whatever measurement edit is running, sorted by the mode at entry. It does not set
// OperatingMode itself.
void CancelMeasureEdit() {
  int32_t mode = OperatingMode;
  ImageRecord* image = ActiveImage();
  EndRegionDraw();
  if (mode == ModeRoiMove || mode == ModeRoiResize) {
    // A zero move or resize: the shape where it was, present again, its statistics
    // made anew.
    sDrag.last = sDrag.press;
    if (mode == ModeRoiMove)
      EndRoiMove();
    else
      EndRoiResize(0);
    if (image) update_image(image);
  } else if (mode >= ModePlaceRectRoi && mode <= ModeDrawArbitRoi && image) {
    // A new ROI that was never completed loses the selection; one already marked present keeps it.
    int32_t roi = RoiOfHitCode(image->activeRoi);
    if (!RoiIsPresent(image, roi)) image->activeRoi = RoiNone;
  }
  if (mode >= ModeCursorPointDrag && mode <= ModeArrowDragLast) ShowCursorFully();
  ReleaseCursorClip();
  Repaint(gActivePortal);
}

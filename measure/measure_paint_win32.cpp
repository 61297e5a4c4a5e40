// The measurement painters.
#include "measure/measure_paint_win32.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/portal_paint_win32.h"
#include "display/portals.h"
#include "display/text_overlay.h"
#include "measure/arrows.h"
#include "measure/cursors.h"
#include "measure/iso_cursor_paint_win32.h"
#include "display/measure_colors.h"
#include "measure/rect_cursor.h"
#include "measure/roi_edit.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

// The marks on a portal as the display composes it: screen colours, no print scale.
static void PaintPortalMarks(HDC dc, ImageRecord* image, int32_t portal) {
  // The centering cursor is drawn last and so lies over the other marks.
  PaintMeasurements(dc, image, portal, nullptr);
  PaintCenteringCursor(dc, image, portal, nullptr);
}
static const bool sPortalMarksPainterSet = (gPortalMarksPainter = PaintPortalMarks, true);

COLORREF MeasureColor(int32_t code) {
  int32_t r = 255, g = 255, b = 255;
  GetColorComponents(code, &r, &g, &b);
  return RGB(r, g, b);
}

// Cursors and ROIs need a study with an index chunk before they are painted; the arrows and the
// rectangle cursor do not ask for one.
static bool Drawable(const ImageRecord* image) {
  return image && image != gBlankImage && image->study && image->study->indexChunk;
}

// The caller owns the font and must delete it. The negative height asks for a character height of
// 12 units without internal leading.
static HFONT ScreenFont() {
  return CreateFontA(-12, 7, 0, 0, 500, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
}

static void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// ---- Arrows ----

static void PaintArrow(HDC dc, ImageRecord* image, int32_t portal, int32_t slot, const MeasurePrintScale* print,
                       HFONT font, HPEN pen, int32_t head, COLORREF textColor) {
  ArrowRecord* a = &image->arrows[slot];
  IntPoint t = ArrowTipPoint(image, slot), e = ArrowTailPoint(image, slot), m = ArrowMidPoint(image, slot);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetTextColor(dc, textColor);
  Line(dc, t.x, t.y, e.x, e.y);
  char number[8];
  snprintf(number, sizeof(number), "%1d", (int)(slot + 1));
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, number, (int)strlen(number), &size);
  // The number is centred on the shaft; with the opaque black background set by PaintArrows it
  // cuts a gap in the line, so it must be drawn after it.
  TextOutA(dc, RoundToInt(m.x - size.cx * 0.5), RoundToInt(m.y - size.cy * 0.5), number, (int)strlen(number));
  // The label may fill its array without a terminator, so its length is bounded and passed on
  // explicitly.
  size_t labelLength = strnlen(a->label, sizeof(a->label));
  SIZE labelSize = {0, 0};
  GetTextExtentPoint32A(dc, a->label, (int)labelLength, &labelSize);
  int32_t top = RoundToInt(e.y - labelSize.cy * 0.5);
  // The angle points from tip to tail, so beyond 90 degrees either way the tail lies to the left
  // and the label goes on its left: a tail at x = 100 and a label 40 wide give a start at 57.
  int32_t left = abs(a->angle) > 90 ? RoundToInt(e.x - labelSize.cx - 3) : RoundToInt(e.x + 3);
  if (labelLength) TextOutA(dc, left, top, a->label, (int)labelLength);
  // The label's rectangle is kept in client pixels for the screen; a print has its own scale and
  // must not overwrite it.
  if (!print && portal >= 0 && portal < kPortals) {
    a->labelLeft = left + gPortalTable[portal].left;
    a->labelTop = top + gPortalTable[portal].top;
    a->labelRight = a->labelLeft + labelSize.cx;
    a->labelBottom = a->labelTop + labelSize.cy;
  }
  for (int32_t side = -1; side <= 1; side += 2) {
    // The barbs spread 25 degrees to each side of the shaft; the factor is pi / 180. With angle 0
    // and head 12 they end 11 pixels across and 5 up or down from the tip.
    double angle = (a->angle + 25 * side) * 0.017453292519943295;
    Line(dc, t.x, t.y, RoundToInt(cos(angle) * head + t.x), RoundToInt(sin(angle) * head + t.y));
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
}

void PaintArrows(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print) {
  if (!image || image == gBlankImage) return;
  bool any = false;
  // A length of 0 marks an unused slot; with none in use, no pen or font is created.
  for (int32_t i = 0; i < kArrowsPerImage; i++) any = any || image->arrows[i].length != 0;
  if (!any) return;
  COLORREF color = RGB(255, 255, 255);
  int32_t width = 0, head = 12;
  if (print) {
    head = print->arrowHeadSize;
    // Without an arrow pen width of its own, a print falls back to the common pen width in white,
    // and arrowColor is ignored.
    if (print->arrowPenWidth < 1) {
      width = print->penWidth;
    } else {
      width = print->arrowPenWidth;
      color = print->arrowColor;
    }
  }
  HPEN pen = CreatePen(PS_SOLID, width, color);
  HFONT font = print && print->font ? nullptr : ScreenFont();
  COLORREF oldText = SetTextColor(dc, color);
  COLORREF oldBack = SetBkColor(dc, RGB(0, 0, 0));
  int oldMode = SetBkMode(dc, OPAQUE);
  for (int32_t i = 0; i < kArrowsPerImage; i++)
    if (image->arrows[i].length != 0) PaintArrow(dc, image, portal, i, print, font ? font : print->font, pen, head, color);
  SetBkMode(dc, oldMode);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  if (font) DeleteObject(font);
  DeleteObject(pen);
}

// ---- Measurement cursors ----

static void PaintCursorMark(HDC dc, ImageRecord* image, int32_t slot, int32_t count, const MeasurePrintScale* print,
                            HFONT font) {
  // With four points the colours separate the two lines, A and B from C and D; with fewer, slot 0
  // takes the first colour and the others the second.
  int32_t code = count == 4 ? (slot < 2 ? gCursor1Color : gCursor2Color) : (slot == 0 ? gCursor1Color : gCursor2Color);
  COLORREF color = MeasureColor(code);
  SetTextColor(dc, color);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  HPEN pen = print ? CreatePen(PS_SOLID, print->penWidth, RGB(255, 255, 255)) : CreatePen(PS_SOLID, 0, color);
  int32_t mark = print ? print->cursorMarkSize : 6;
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldFont = SelectObject(dc, font);
  const CursorSlot& c = image->cursors[slot];
  int32_t px = PortalXOf(image, c.x), py = PortalYOf(image, c.y);
  // On screen the label's centre lies 7 pixels right of and below the point, so its box runs from
  // px + 1 to px + 13 and misses the cross's centre.
  int32_t offset = print ? mark : 7;
  RECT box = {px + offset - 6, py + offset - 6, px + offset + 6, py + offset + 6};
  char text[8] = "";
  // Four points are lettered A to D; with fewer, only the active one gets text, its slot number
  // plus 1.
  if (count == 4)
    snprintf(text, sizeof(text), "%c", (char)('A' + slot));
  else if (slot == image->ActiveCursor)
    snprintf(text, sizeof(text), "%d", (int)(slot + 1));
  if (text[0]) DrawTextA(dc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  if (slot == image->ActiveCursor) {
    // The added 1 makes up for the end pixel that LineTo omits: a mark of 6 covers px - 6 to px +
    // 6.
    Line(dc, px - mark, py, px + mark + 1, py);
    Line(dc, px, py - mark, px, py + mark + 1);
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SetBkMode(dc, oldMode);
}

void PaintCursors(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print) {
  if (!Drawable(image)) return;
  int32_t n = PresentCursorCount(image);
  if (n == 0) return;
  // The read-outs are refreshed as part of painting, so they match the points about to be drawn.
  ComputeCursorReadouts(image);
  HPEN pen = print ? CreatePen(PS_SOLID, print->penWidth, RGB(255, 255, 255))
                   : CreatePen(PS_SOLID, 0, MeasureColor(gCursorLineColor));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  const CursorSlot* c = image->cursors;
  if (c[0].present && c[1].present)
    Line(dc, PortalXOf(image, c[0].x), PortalYOf(image, c[0].y), PortalXOf(image, c[1].x), PortalYOf(image, c[1].y));
  if (c[2].present && c[3].present)
    Line(dc, PortalXOf(image, c[3].x), PortalYOf(image, c[3].y), PortalXOf(image, c[2].x), PortalYOf(image, c[2].y));
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  HFONT font = print && print->font ? nullptr : ScreenFont();
  // PaintCursorMark changes the text colour without restoring it, so it is saved here and put back
  // after the loop.
  COLORREF oldText = GetTextColor(dc);
  for (int32_t slot = 0; slot < kCursorsPerImage; slot++)
    if (c[slot].present) PaintCursorMark(dc, image, slot, n, print, font ? font : print->font);
  SetTextColor(dc, oldText);
  if (font) DeleteObject(font);
}

// ---- Rectangle cursor ----

static void HandleBox(HDC dc, int32_t portal, double gx, double gy, IntRect* hit, bool round, bool store) {
  // The handle's centre comes in portal coordinates, while the stored rectangle has the portal's
  // origin added and so is in client coordinates.
  int32_t g = RoundToInt(gx), h = RoundToInt(gy);
  if (round)
    Ellipse(dc, g - 9, h - 9, g + 9, h + 9);
  else
    Rectangle(dc, g - 9, h - 9, g + 9, h + 9);
  if (store) {
    const PortalRecord& p = gPortalTable[portal];
    *hit = IntRect{g + p.left - 9, h + p.top - 9, g + p.left + 9, h + p.top + 9};
  }
}

int PaintRectangleCursor(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print) {
  if (!image || image == gBlankImage || !image->rectCursor.present || portal < 0 || portal >= kPortals) return 0;
  RectCursor* r = &image->rectCursor;
  HPEN pen = CreatePen(PS_SOLID, print ? print->penWidth : 0, print ? RGB(255, 255, 255) : MeasureColor(gRectCursorColor));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  double xs[4], ys[4];
  RectangleCorners(r, xs, ys);
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
  POINT path[5];
  for (int32_t i = 0; i < 5; i++)
    path[i] = POINT{RoundToInt(zx * (xs[i % 4] - image->sourceX)), RoundToInt(zy * (ys[i % 4] - image->sourceY))};
  Polyline(dc, path, 5);
  if (gSubMode == 3) ComputeRectCursorReadouts(image);
  // Handles: the hit rectangles remember the screen's last paint, not a print's.
  bool store = print == nullptr;
  // The angle is in radians, and (c, s) is the direction of the rectangle's length axis.
  double a = r->angle, c = cos(a), s = sin(a), hl = r->length / 2, hw = r->width / 2;
  double g = zx * (r->centreX - image->sourceX), h = zy * (r->centreY - image->sourceY);
  int32_t gi = RoundToInt(g), hi = RoundToInt(h);
  Line(dc, gi - 5, hi - 5, gi + 5, hi + 5);
  Line(dc, gi + 5, hi - 5, gi - 5, hi + 5);
  if (store) {
    const PortalRecord& p = gPortalTable[portal];
    r->centreHandle = IntRect{gi + p.left - 9, hi + p.top - 9, gi + p.left + 9, hi + p.top + 9};
  }
  // The width handle sits on an edge parallel to the axis, length / 12 off its middle: centre
  // (100, 100), length 120, width 40 and angle 0 give (110, 80).
  double wx = r->centreX + hw * s + (r->length / 12) * c, wy = r->centreY + (r->length / 12) * s - hw * c;
  HandleBox(dc, portal, zx * (wx - image->sourceX), zy * (wy - image->sourceY), &r->widthHandle, false, store);
  // The length handle is the middle of the edge at the axis's negative end, (40, 100) with the
  // same numbers.
  HandleBox(dc, portal, zx * (r->centreX - hl * c - image->sourceX), zy * (r->centreY - hl * s - image->sourceY),
            &r->lengthHandle, false, store);
  IntPoint first, second;
  if (ClipRectangleAxis(image, portal, &first, &second)) {
    const PortalRecord& p = gPortalTable[portal];
    HandleBox(dc, portal, second.x - p.left, second.y - p.top, &r->rotationHandle, true, store);
  } else if (store) {
    // Emptied so that the rectangle of an earlier paint does not outlive a handle that is no
    // longer drawn.
    r->rotationHandle = IntRect{0, 0, 0, 0};
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  return 1;
}

// ---- ROIs ----

static COLORREF RoiColor(int32_t roi) {
  switch (roi) {
    case RoiRect1: return MeasureColor(gRect1Color);
    case RoiRect2: return MeasureColor(gRect2Color);
    case RoiEllipse1: return MeasureColor(gCirc1Color);
    case RoiEllipse2: return MeasureColor(gCirc2Color);
    default: return MeasureColor(gArbitColor);
  }
}

// The count of 8 takes in the terminator of the 7-letter word, so the whole name must be "phantom"
// in upper or lower case; "Phantom 2" does not match.
static bool IsPhantomStudy(const ImageRecord* image) {
  const PatientChunk* patient = image->study ? image->study->patientChunk : nullptr;
  return patient && _strnicmp(patient->patientName, "phantom", 8) == 0;
}

void PaintRois(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print) {
  if (!Drawable(image)) return;
  int oldMode = SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  int32_t active = RoiOfHitCode(image->activeRoi);
  int32_t polygons = 0;
  for (int32_t i = 0; i < kArbitRois; i++)
    if (image->arbitRois[i].present) polygons++;
  for (int32_t roi = RoiRect1; roi < RoiArbitrary1 + kArbitRois; roi++) {
    if (!RoiIsPresent(image, roi)) continue;
    int style = roi == active ? PS_SOLID : PS_DASHDOT;
    int width = print ? print->penWidth : 0;
    COLORREF color = print ? RGB(255, 255, 255) : RoiColor(roi);
    // Two or more polygons are drawn solid and 2 wide, active or not, which also replaces a
    // print's pen width. GDI draws dash-dot only at a width of 1 or less.
    if (roi >= RoiArbitrary1 && polygons >= 2) style = PS_SOLID, width = 2;
    HPEN pen = CreatePen(style, width, color);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (roi <= RoiEllipse2) {
      // b[0] to b[3] are read as left, top, right and bottom, which relies on the four fields
      // lying next to each other in that order.
      const int32_t* b = roi <= RoiRect2 ? &image->rectRois[roi].left : &image->circRois[roi - RoiEllipse1].left;
      int32_t l = PortalXOf(image, b[0]), t = PortalYOf(image, b[1]), r = PortalXOf(image, b[2]), bo = PortalYOf(image, b[3]);
      if (roi <= RoiRect2) {
        Rectangle(dc, l, t, r, bo);
      } else {
        Ellipse(dc, l, t, r, bo);
        if (IsPhantomStudy(image)) {
          HPEN cross = CreatePen(PS_SOLID, 0, RoiColor(roi));
          SelectObject(dc, cross);
          int32_t cx = RoundToInt((l + r) / 2.0), cy = RoundToInt((t + bo) / 2.0);
          Line(dc, cx - 5, cy, cx + 5, cy);
          Line(dc, cx, cy - 5, cx, cy + 5);
          SelectObject(dc, pen);
          DeleteObject(cross);
        }
      }
    } else {
      const ArbitRoi& a = image->arbitRois[roi - RoiArbitrary1];
      // lastIndex is the index of the last point, so the count is lastIndex + 1, and a negative
      // value means there is nothing to draw.
      if (a.points && a.lastIndex >= 0) {
        POINT* points = (POINT*)malloc(sizeof(POINT) * (size_t)(a.lastIndex + 1));
        if (points) {
          double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
          for (int32_t i = 0; i <= a.lastIndex; i++)
            points[i] = POINT{RoundToInt(zx * (a.points[i].x - image->sourceX)),
                              RoundToInt(zy * (a.points[i].y - image->sourceY))};
          // Polygon joins the last point to the first itself, and the null brush leaves the inside
          // clear.
          Polygon(dc, points, a.lastIndex + 1);
          free(points);
        }
      }
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
  SelectObject(dc, oldBrush);
  SetBkMode(dc, oldMode);
}

void PaintMeasurements(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print) {
  if (!dc || !image) return;
  // Later marks cover earlier ones. The four painters do not test dc themselves, so the null test
  // above stands for all of them.
  PaintArrows(dc, image, portal, print);
  PaintCursors(dc, image, portal, print);
  PaintRectangleCursor(dc, image, portal, print);
  PaintRois(dc, image, portal, print);
}

// The centering cursor's painter: the cross coloured by the bed's reach, its letter,
// and the outline of the bed's travel limits.
#include "measure/iso_cursor_paint_win32.h"

#include <cmath>

#include "display/portal_paint.h"
#include "display/portals.h"
#include "measure/iso_cursor.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

void PaintCenteringCursor(HDC dc, ImageRecord* image, int32_t portal, const MeasurePrintScale* print) {
  if (!dc || !image || !image->centeringCursor.present || portal < 0 || portal >= kPortals) return;
  // Must come before the colour is chosen, since CenteringCursorColourCode reads the gSlab and
  // gRail refreshed here.
  UpdateCenteringCursorOffsets(image);
  static const COLORREF kColours[3] = {RGB(255, 0, 255), RGB(0, 255, 0), RGB(255, 0, 0)};
  COLORREF colour = kColours[CenteringCursorColourCode()];
  bool printing = gPrinting || print;
  HPEN pen = printing ? CreatePen(PS_SOLID, print ? print->penWidth : 1, RGB(255, 255, 255))
                      : CreatePen(PS_SOLID, 1, colour);
  HPEN black = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HFONT font = nullptr;
  // font stays null when the print scale brings its own, which is only borrowed and so not deleted
  // below.
  if (!(print && print->font))
    font = CreateFontA(-12, 7, 0, 0, 500, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
  int32_t arm = print ? print->cursorMarkSize : 6;
  HGDIOBJ oldPen = SelectObject(dc, black);
  HGDIOBJ oldFont = SelectObject(dc, font ? font : print->font);
  COLORREF oldText = SetTextColor(dc, printing ? RGB(255, 255, 255) : colour);
  int oldBk = SetBkMode(dc, TRANSPARENT);
  const PortalRecord& r = gPortalTable[portal];
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
  // The device context starts at the portal's corner, so r.left is taken off again after rounding:
  // scale 2, a cursor 100 columns past sourceX and r.left = 300 give 500 - 300 = 200.
  int32_t X = RoundToInt(zx * (image->centeringCursor.x - image->sourceX) + r.left) - r.left;
  int32_t Y = RoundToInt(zy * (image->centeringCursor.y - image->sourceY) + r.top) - r.top;
  RECT letter = {X + 3, Y + 3, X + 40, Y + 40};
  DrawTextA(dc, "C", 1, &letter, DT_SINGLELINE | DT_NOCLIP);
  // The 3-pixel black cross goes down first, so the coloured or white one over it keeps a dark rim
  // on a bright image.
  for (int pass = 0; pass < 2; pass++) {
    SelectObject(dc, pass == 0 ? black : pen);
    MoveToEx(dc, X - arm, Y, nullptr);
    LineTo(dc, X + arm, Y);
    MoveToEx(dc, X, Y - arm, nullptr);
    LineTo(dc, X, Y + arm);
  }
  // The outline is in pixels of the image that holds the cursor, so it is not drawn on another
  // one.
  if (gBedLimitCount > 0 && gBedLimits && image == gIsoCursorList) {
    SetTextColor(dc, RGB(255, 0, 0));
    int32_t cols = image->imageChunk ? image->imageChunk->columns : image->study ? image->study->columns : 0;
    int32_t topY = RoundToInt(zy * (gBedLimits[1] - image->sourceY) + r.top) - r.top;
    int32_t centreX = RoundToInt(zx * (cols / 2 - image->sourceX) + r.left) - r.left;
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(dc, "Bed Travel Limits", 17, &extent);
    int32_t bottom = topY - 5;
    // Keeps the label 5 pixels below the portal's top: topY = 12 and a height of 14 give bottom 7,
    // which would start at -7, so bottom becomes 19.
    if (bottom - extent.cy < 5) bottom = 5 + extent.cy;
    RECT label = {centreX - extent.cx / 2, bottom - extent.cy, centreX + extent.cx / 2 + 1, bottom};
    DrawTextA(dc, "Bed Travel Limits", -1, &label, DT_SINGLELINE | DT_NOCLIP | DT_CENTER);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    for (int32_t i = 0; i < gBedLimitCount; i++) {
      int32_t px = RoundToInt(zx * (gBedLimits[2 * i] - image->sourceX) + r.left) - r.left;
      int32_t py = RoundToInt(zy * (gBedLimits[2 * i + 1] - image->sourceY) + r.top) - r.top;
      // FillRect leaves out the right and bottom edges, so this is a 3 x 3 dot centred on the
      // point.
      RECT dot = {px - 1, py - 1, px + 2, py + 2};
      FillRect(dc, &dot, red);
    }
    DeleteObject(red);
  }
  // The old objects go back before the deletions, as a pen or font must not be deleted while
  // selected.
  SetBkMode(dc, oldBk);
  SetTextColor(dc, oldText);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  DeleteObject(black);
  if (font) DeleteObject(font);
}

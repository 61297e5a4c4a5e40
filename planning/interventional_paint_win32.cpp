// Painting of the interventional screen: the newest image in the square at the
// left with the line, the red plane's centre and the axes, the status text, and
// the small scouts at the right with both planes drawn on them.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/image_update.h"
#include "display/portals.h"
#include "planning/interventional_screen.h"
#include "state/main_window.h"
#include "state/resource_ids.h"
#include "store/errors.h"
#include "store/study_table.h"

// Draws the screen off-screen and copies it to the window in finished pieces. PaintKplScreen
// builds the large square in a memory DC from gKpl, blits it, then lends the same DC to
// PaintSmallScout for each scout in the right column, where DrawProjection adds the plane
// outlines. The square's side is the client height, so the right column starts at x = c.bottom.
// Pens, fonts and bitmaps are deselected before they are deleted or the DC is used again, since
// GDI does not delete a pen or bitmap that is still selected.
static const int kPortal = 56;
int gKplInPaint = 0;
// The text and its colour outlive a paint: they are refreshed only while the plane is shown, and
// otherwise the last ones are drawn again.
static char sPlaneText[64] = "Image Plane:\tOriginal";
static COLORREF sPlaneColour = RGB(255, 255, 255);

// LineTo leaves out its end pixel, so the ends at +6 make both strokes run evenly from -5 to +5
// about the centre.
static void DrawX(HDC dc, int x, int y) {
  MoveToEx(dc, x - 5, y - 5, nullptr);
  LineTo(dc, x + 6, y + 6);
  MoveToEx(dc, x - 5, y + 5, nullptr);
  LineTo(dc, x + 6, y - 6);
}

// Draws the line, then the four edges as a closed ring. An edge whose corners differ in behind
// changes between solid and dashed at the point NearestLineEnd picks. One of the caller's pens
// stays selected afterwards, so the caller must select another before deleting them.
static void DrawProjection(HDC dc, const PlaneProjection& p, HPEN solid, HPEN dashed) {
  SelectObject(dc, solid);
  MoveToEx(dc, p.lineEnds[0].x, p.lineEnds[0].y, nullptr);
  LineTo(dc, p.lineEnds[1].x, p.lineEnds[1].y);
  for (int k = 0; k < 4; k++) {
    const IntPoint& a = p.corners[k];
    // The remainder closes the ring: for k = 3 the edge runs from corner 3 back to corner 0.
    const IntPoint& b = p.corners[(k + 1) % 4];
    HPEN penA = p.behind[k] ? dashed : solid, penB = p.behind[(k + 1) % 4] ? dashed : solid;
    MoveToEx(dc, a.x, a.y, nullptr);
    SelectObject(dc, penA);
    if (penA == penB) {
      LineTo(dc, b.x, b.y);
    } else {
      IntPoint m = NearestLineEnd(a, b, p.lineEnds[0], p.lineEnds[1]);
      LineTo(dc, m.x, m.y);
      // Changing the pen leaves the current position at m, so the second half continues from
      // there.
      SelectObject(dc, penB);
      LineTo(dc, b.x, b.y);
    }
  }
}

// Composes one scout of side by side pixels in the caller's memory DC and copies it to x, y in the
// window. A scout without pixels is skipped silently. The DC gets its former pen, brush and bitmap
// back, so it can serve the next scout.
static void PaintSmallScout(ImageRecord* scout, HDC memory, HDC window, int x, int y, int side) {
  if (!scout || !scout->dibHeader || !scout->dibBits || side <= 0) return;
  HBITMAP bitmap = CreateCompatibleBitmap(window, side, side);
  CheckBitmapCreated(bitmap, " PaintSmallScout");
  if (!bitmap) return;
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The header's height is negative for a top-down DIB, so only its size is used.
  int rows = abs((int)scout->dibHeader->header.height);
  SetStretchBltMode(memory, COLORONCOLOR);
  // sourceY counts from the top, but the source row passed here counts from the bottom: with 512
  // rows, sourceY 100 and a height of 200, it is 512 - 100 - 200 = 212.
  StretchDIBits(memory, 0, 0, side, side, scout->sourceX, rows - scout->sourceY - scout->sourceHeight,
                scout->sourceWidth, scout->sourceHeight, scout->dibBits, (BITMAPINFO*)scout->dibHeader,
                DIB_RGB_COLORS, SRCCOPY);
  // Screen pixels per image row, handed to both projections: a side of 128 for 256 rows gives 0.5.
  double scale = rows > 0 ? (double)side / rows : 1;
  if (const ImageChunk* chunk = scout->imageChunk) {
    // The scout's own direction letters: its top edge's at the top, its left edge's
    // at the left, white over the image.
    char top[sizeof(chunk->label1) + 1] = "", left[sizeof(chunk->label2) + 1] = "";
    // The buffers are zeroed and one byte longer than the labels, so strlen finds an end even when
    // a label fills its whole field.
    memcpy(top, chunk->label1, sizeof(chunk->label1));
    memcpy(left, chunk->label2, sizeof(chunk->label2));
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(255, 255, 255));
    TextOutA(memory, side / 2, 10, top, (int)strlen(top));
    TextOutA(memory, 10, side / 2, left, (int)strlen(left));
  }
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0)), redDash = CreatePen(PS_DASH, 1, RGB(255, 0, 0));
  HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0)), greenDash = CreatePen(PS_DASH, 1, RGB(0, 255, 0));
  HPEN cyan = CreatePen(PS_SOLID, 1, RGB(0, 255, 255));
  HGDIOBJ oldPen = SelectObject(memory, red);
  HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(HOLLOW_BRUSH));
  SetBkMode(memory, TRANSPARENT);
  // The current plane is drawn in red and the image plane in green. The cyan marker belongs to the
  // green one and is drawn only when that projection succeeds.
  if (gKpl.displayed.imageChunk && scout->imageChunk) {
    PlaneProjection p;
    if (ProjectCurrentPlane(gKpl.displayed.imageChunk, scout->imageChunk, side, side, &gKpl.plane, &p, scale))
      DrawProjection(memory, p, red, redDash);
    if (ProjectImagePlane(gKpl.displayed.imageChunk, scout->imageChunk, side, side, &gKpl.plane, &p, scale)) {
      DrawProjection(memory, p, green, greenDash);
      SelectObject(memory, cyan);
      const IntPoint& m = gKpl.plane.markers[1];
      // RoundRect leaves out its right and bottom edge, so -5 and +6 give an 11 pixel box centred
      // on the marker; the hollow brush keeps the image visible inside.
      RoundRect(memory, m.x - 5, m.y - 5, m.x + 6, m.y + 6, 5, 5);
    }
  }
  BitBlt(window, x, y, side, side, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldPen);
  SelectObject(memory, oldBrush);
  SelectObject(memory, old);
  DeleteObject(red), DeleteObject(redDash), DeleteObject(green), DeleteObject(greenDash), DeleteObject(cyan);
  DeleteObject(bitmap);
}

void PaintKplScreen(WindowHandle dlgHandle) {
  HWND dlg = (HWND)dlgHandle;
  if (!dlg) return;
  RECT c;
  GetClientRect(dlg, &c);
  // The controls at the right redraw themselves; not from WM_PAINT itself, which
  // would only ask for the next WM_PAINT, without end.
  RECT right = {c.bottom, c.top, c.right, c.bottom};
  if (!gKplInPaint) InvalidateRect(dlg, &right, FALSE);
  // The portal is set before the early return below, so it follows the window size even when there
  // is no image to draw.
  PortalRecord& portal = gPortalTable[kPortal];
  portal.left = c.left, portal.top = c.top, portal.right = c.bottom, portal.bottom = c.bottom;
  int side = c.bottom - c.top;
  ImageRecord& image = gKpl.displayed;
  if (!gKpl.imageReady || !gOpenStudies[0] || !gOpenStudies[1] || side <= 0 || !image.dibHeader) return;

  HDC window = GetDC(dlg);
  HDC memory = CreateCompatibleDC(window);
  SetStretchBltMode(memory, COLORONCOLOR);
  HBITMAP bitmap = CreateCompatibleBitmap(window, side, side);
  CheckBitmapCreated(bitmap, " PaintZMCDlg");
  // Leaving here must give back both DCs, as the normal end does.
  if (!bitmap) {
    DeleteDC(memory);
    ReleaseDC(dlg, window);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  // Level and width go into the record before update_image, so that it works with the current
  // values.
  image.windowLevel = gKpl.level;
  image.windowWidth = gKpl.width;
  update_image(&image);
  // view holds left, top, width and height of the visible part, in image pixels.
  image.sourceX = gKpl.view[0], image.sourceY = gKpl.view[1];
  image.sourceWidth = gKpl.view[2], image.sourceHeight = gKpl.view[3];
  int rows = abs((int)image.dibHeader->header.height);
  StretchDIBits(memory, 0, 0, side, side, image.sourceX, rows - image.sourceY - image.sourceHeight,
                image.sourceWidth, image.sourceHeight, image.dibBits, (BITMAPINFO*)image.dibHeader, DIB_RGB_COLORS,
                SRCCOPY);

  HPEN green = CreatePen(PS_SOLID, 2, RGB(0, 255, 0)), red = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
  HFONT font = CreateFontA(-12, 7, 0, 0, 500, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ oldPen = SelectObject(memory, green);
  HGDIOBJ oldFont = SelectObject(memory, font);
  HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(HOLLOW_BRUSH));
  const PlaneLine& l = gKpl.line;
  if (gKpl.swaps.line) {
    MoveToEx(memory, (int)l.x0, (int)l.y0, nullptr);
    LineTo(memory, (int)l.x1, (int)l.y1);
    DrawX(memory, (int)l.x1, (int)l.y1);
    SelectObject(memory, red);
    // The direction (s, -k) is at right angles to the line, so this red stroke crosses its end 75
    // pixels each way. A horizontal line has angle 0, s = 0 and k = 1, which gives a vertical
    // stroke.
    double s = sin(l.angle), k = cos(l.angle);
    MoveToEx(memory, (int)(l.x1 - 75 * s), (int)(l.y1 + 75 * k), nullptr);
    LineTo(memory, (int)(l.x1 + 75 * s), (int)(l.y1 - 75 * k));
  }
  bool shown = IsPlaneShown(&gKpl.plane) != 0;
  if (gKpl.swaps.red && shown) {
    SelectObject(memory, red);
    int x = (int)lround(gKpl.crossX), y = (int)lround(gKpl.crossY);
    DrawX(memory, x, y);
    Ellipse(memory, x - 20, y - 20, x + 20, y + 20);
  }
  if (gKpl.hvAxes && shown && (gKpl.swaps.green || gKpl.swaps.blue || gKpl.swaps.purple)) {
    SetBkMode(memory, TRANSPARENT);
    HPEN across = CreatePen(PS_DOT, 1, gKpl.swaps.green ? RGB(0, 255, 255) : RGB(0, 255, 0));
    HPEN down = CreatePen(PS_DOT, 1, gKpl.swaps.green ? RGB(255, 0, 255) : RGB(0, 255, 0));
    // With green set, both axes are drawn, in cyan and magenta. Otherwise there is one green axis,
    // horizontal for the letter H and vertical for any other.
    bool both = gKpl.swaps.green != 0, h = gKpl.swaps.orthoLetter == 'H';
    if (both || h) {
      SelectObject(memory, across);
      MoveToEx(memory, 0, side / 2, nullptr);
      LineTo(memory, side, side / 2);
    }
    if (both || !h) {
      SelectObject(memory, down);
      MoveToEx(memory, side / 2, 0, nullptr);
      LineTo(memory, side / 2, side);
    }
    // Frees the dotted pens from the DC so that they can be deleted.
    SelectObject(memory, green);
    DeleteObject(across), DeleteObject(down);
  }

  // Status text.
  gKpl.line.length = l.length;
  double ppm = image.imageChunk ? image.imageChunk->pixelsPerMm : 0;
  // Screen length to image pixels, then to millimetres: a length of 100 with 256 visible rows on a
  // side of 512 is 50 image pixels, and at 2 pixels per mm that is 25 mm. An unknown scale gives
  // 0.
  double mm = ppm > 0 ? l.length * gKpl.view[3] / side / ppm : 0;
  if (shown) {
    FormatImagePlaneText(&gKpl.swaps, sPlaneText, sizeof(sPlaneText));
    // The flags are tested in the same order as in FormatImagePlaneText, so text and colour agree
    // when several are set.
    sPlaneColour = gKpl.swaps.green    ? RGB(0, 255, 0)
                   : gKpl.swaps.red    ? RGB(255, 0, 0)
                   : gKpl.swaps.blue   ? RGB(0, 255, 255)
                   : gKpl.swaps.purple ? RGB(255, 0, 255)
                                       : RGB(255, 255, 255);
  }
  // Zoom is all rows over visible rows: 512 over 256 shows as 2.
  double zoom = gKpl.view[3] > 0 ? (double)rows / gKpl.view[3] : 0;
  char text[512];
  FormatStatusText(sPlaneText, gKpl.dragState, gKpl.swaps.rotationAxis, gKpl.frames, gKpl.elapsed, gKpl.level,
                   gKpl.width, zoom, gKpl.interpolation, mm, gKpl.examName, text, sizeof(text));
  RECT box = {0, 0, 0, 0};
  DrawTextA(memory, text, -1, &box, DT_CALCRECT | DT_NOCLIP | DT_EXPANDTABS);
  // After measuring, box.bottom is the text height. With a side of 600 and a height of 120 the box
  // moves down 475 and ends at 595, 5 pixels above the foot.
  OffsetRect(&box, 5, side - 5 - box.bottom);
  SetBkMode(memory, OPAQUE);
  SetTextColor(memory, RGB(255, 255, 255));
  SetBkColor(memory, RGB(0, 0, 0));
  DrawTextA(memory, text, -1, &box, DT_NOCLIP | DT_EXPANDTABS);
  SetTextColor(memory, sPlaneColour);
  // The same box puts the plane text exactly over the first line of the white text, and the opaque
  // background covers what was there.
  DrawTextA(memory, sPlaneText, -1, &box, DT_NOCLIP | DT_EXPANDTABS);
  int d = gKpl.dragState;
  bool yellow = d == 1 || d == 2 || d == 5 || d == 6 || d == 16;
  bool redMode = (d >= 7 && d <= 10) || (d >= 12 && d <= 15);
  if (yellow || redMode) {
    char mode[64], line[80];
    FormatModeText(d, gKpl.swaps.rotationAxis, mode, sizeof(mode));
    // The leading newline moves the mode to the second line, where FormatStatusText has already
    // put it in white. Both functions must keep this line order.
    snprintf(line, sizeof(line), "\n%s", mode);
    SetTextColor(memory, yellow ? RGB(0, 0, 0) : RGB(255, 255, 255));
    SetBkColor(memory, yellow ? RGB(255, 255, 0) : RGB(255, 0, 0));
    DrawTextA(memory, line, -1, &box, DT_NOCLIP | DT_EXPANDTABS);
  }
  BitBlt(window, 0, 0, side, side, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldPen);
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBrush);
  SelectObject(memory, oldBitmap);
  DeleteObject(green), DeleteObject(red), DeleteObject(font), DeleteObject(bitmap);

  // Small scouts.
  int s = c.right - c.bottom;
  StudyRecord* first = gOpenStudies[0];
  int y = c.top;
  if (s > 0 && first->images) {
    if (gKpl.scoutPending) {
      // y moves down one square per scout and stops before one that would pass the foot. The black
      // band below starts from its final value.
      for (int i = 0; i < first->imageCount && y + s <= c.bottom; i++)
        if (first->images[i].flags & 4) {
          PaintSmallScout(&first->images[i], memory, window, c.bottom, y, s);
          y += s;
        }
    } else if (first->imageCount > 0) {
      PaintSmallScout(&first->images[0], memory, window, c.bottom, y, s);
      y += s;
    }
  }
  // Without the controls on screen (popup menu or joystick) the program's picture
  // fills the foot of the right column, the band above it black.
  if (gKpl.controlMode != 0 && s > 0) {
    HBITMAP picture = LoadBitmapA((HINSTANCE)gInstance, MAKEINTRESOURCEA(IDB_STARTUP));
    BITMAP info;
    if (picture && GetObjectA(picture, sizeof(info), &info) && info.bmWidth > 0) {
      // Height in proportion to the column width: a 200 by 100 picture in a column of 300 becomes
      // 150 high.
      int height = (int)lround((double)info.bmHeight * s / info.bmWidth);
      int top = c.bottom - height;
      if (top > y) {
        RECT band = {c.bottom, y, c.right, top};
        FillRect(window, &band, (HBRUSH)GetStockObject(BLACK_BRUSH));
      }
      HGDIOBJ old = SelectObject(memory, picture);
      SetStretchBltMode(window, COLORONCOLOR);
      StretchBlt(window, c.bottom, top, s, height, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
      SelectObject(memory, old);
    }
    if (picture) DeleteObject(picture);
  }
  DeleteDC(memory);
  ReleaseDC(dlg, window);
}

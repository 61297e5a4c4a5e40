// The scout portal: the frame images, the stacks drawn through the canvas on a
// device context, the drag read-out and the info panel beside it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/portal_mapping.h"
#include "display/portals.h"
#include "planning/live_readback.h"
#include "planning/prescription_file.h"
#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_frame_images.h"
#include "planning/scout_frame_texts.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/scouting.h"
#include "planning/slice_order.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "planning/stack_init.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"


namespace {

const double kPi = 3.141592653589793;

// ---- the canvas on a device context ----

struct GdiCanvas {
  // Borrowed, not owned. PaintScoutPortal keeps this struct on its stack around its memory
  // context, and the Canvas routines below get its address back as their untyped first argument,
  // so it is good only while that one paint runs.
  HDC dc;
};

// A pen number out of range, or one whose pen was not created, leaves the pen selected before in
// use. The replaced pen is not handed back; PaintScoutPortal keeps the context's original pen and
// restores it at the end.
void CanvasPen(void* c, int32_t pen) {
  if (pen >= 0 && pen < ScoutPenCount && gScoutScreen.pens[pen]) SelectObject(((GdiCanvas*)c)->dc, gScoutScreen.pens[pen]);
}
void CanvasSegment(void* c, IntPoint a, IntPoint b) {
  HDC dc = ((GdiCanvas*)c)->dc;
  MoveToEx(dc, a.x, a.y, nullptr);
  // LineTo stops short of its end point, so the pixel at b itself is not drawn by a thin pen.
  LineTo(dc, b.x, b.y);
}
// Draws the outline only and closes it back to the first point. Two points give one line drawn
// there and back; fewer draw nothing.
void CanvasPolygon(void* c, const IntPoint* p, int32_t n) {
  HDC dc = ((GdiCanvas*)c)->dc;
  if (n < 2) return;
  MoveToEx(dc, p[0].x, p[0].y, nullptr);
  for (int32_t i = 1; i < n; i++) LineTo(dc, p[i].x, p[i].y);
  LineTo(dc, p[0].x, p[0].y);
}
void CanvasFill(void* c, const IntPoint* p, int32_t n, int32_t brush) {
  HDC dc = ((GdiCanvas*)c)->dc;
  // The upper limit of 16 is the size of pts. A larger shape is dropped whole, not cut short, so
  // raising one number means raising the other, here and in CanvasFrameShape.
  if (n < 3 || n > 16 || brush < 0 || brush >= ScoutBrushCount || !gScoutScreen.brushes[brush]) return;
  POINT pts[16];
  for (int32_t i = 0; i < n; i++) pts[i] = POINT{p[i].x, p[i].y};
  HGDIOBJ oldBrush = SelectObject(dc, gScoutScreen.brushes[brush]);
  // Without a pen the polygon gets no outline, and with a transparent background the gaps of a
  // hatch brush let the picture below show through. All three settings are put back, so a fill
  // does not disturb the pen chosen by CanvasPen.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  int mode = SetBkMode(dc, TRANSPARENT);
  Polygon(dc, pts, n);
  SetBkMode(dc, mode);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}
void CanvasText(void* c, const char* text, ScoutRect r, uint32_t colour, int32_t opaque) {
  HDC dc = ((GdiCanvas*)c)->dc;
  RECT rect = {r.left, r.top, r.right, r.bottom};
  // The colour comes with red in the high byte, while a COLORREF holds red in the low one, so the
  // bytes are taken apart: 0xFFFF00 becomes RGB(255, 255, 0), yellow.
  SetTextColor(dc, RGB((colour >> 16) & 255, (colour >> 8) & 255, colour & 255));
  SetBkColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
  if (gScoutScreen.annotationFont) SelectObject(dc, gScoutScreen.annotationFont);
  // With DT_NOCLIP the rectangle only positions the text and does not cut it. Opaque text starts
  // at the left edge on a black ground, other text is centred. The colours, background mode and
  // font stay changed for whatever is drawn next.
  DrawTextA(dc, text, -1, &rect, DT_SINGLELINE | DT_NOCLIP | (opaque ? DT_LEFT : DT_CENTER));
}
// Takes over the region: it is deleted here on every path, even when the brush is missing, so
// callers pass a freshly made one and must not use it afterwards.
void FrameWithBrush(HDC dc, HRGN region, int32_t brush) {
  if (region && brush >= 0 && brush < ScoutBrushCount && gScoutScreen.brushes[brush])
    FrameRgn(dc, region, gScoutScreen.brushes[brush], 1, 1);
  if (region) DeleteObject(region);
}
void CanvasFrameShape(void* c, const IntPoint* p, int32_t n, int32_t brush) {
  if (n < 3 || n > 16) return;
  POINT pts[16];
  for (int32_t i = 0; i < n; i++) pts[i] = POINT{p[i].x, p[i].y};
  FrameWithBrush(((GdiCanvas*)c)->dc, CreatePolygonRgn(pts, n, ALTERNATE), brush);
}
void CanvasFrameCircle(void* c, IntPoint centre, int32_t radius, int32_t brush) {
  // The extra 1 keeps the centre in the middle, since the far edges are exclusive: radius 5 around
  // 100 gives a box from 95 to 106, 11 pixels wide.
  FrameWithBrush(((GdiCanvas*)c)->dc,
                 CreateEllipticRgn(centre.x - radius, centre.y - radius, centre.x + radius + 1, centre.y + radius + 1),
                 brush);
}
void CanvasClip(void* c, const ScoutRect* r) {
  HDC dc = ((GdiCanvas*)c)->dc;
  // A null rectangle lifts the clip altogether.
  if (!r) {
    SelectClipRgn(dc, nullptr);
    return;
  }
  HRGN region = CreateRectRgn(r->left, r->top, r->right, r->bottom);
  // The context keeps a copy of the region, so the region can be deleted straight after.
  SelectClipRgn(dc, region);
  DeleteObject(region);
}

}  // namespace

// Handles already held are overwritten without being freed, so DeleteScoutDrawingObjects has to
// run before a second call.
void CreateScoutDrawingObjects() {
  struct PenSpec {
    int style, width;
    COLORREF colour;
  };
  // Row i becomes pens[i], so the rows must stay in the order of the pen numbers. Dashed and
  // dotted styles work only at width 1 with CreatePen, so the 3 pixel pens are solid.
  const PenSpec pens[ScoutPenCount] = {
      {PS_SOLID, 1, RGB(255, 255, 255)}, {PS_SOLID, 1, RGB(255, 0, 0)},     {PS_SOLID, 3, RGB(255, 0, 0)},
      {PS_SOLID, 1, RGB(0, 255, 255)},   {PS_SOLID, 3, RGB(0, 255, 255)},   {PS_DASH, 1, RGB(0, 255, 255)},
      {PS_DOT, 1, RGB(0, 160, 160)},     {PS_SOLID, 1, RGB(0, 160, 160)},   {PS_SOLID, 1, RGB(0, 160, 0)},
      {PS_SOLID, 3, RGB(255, 255, 0)},   {PS_DOT, 1, RGB(160, 160, 0)},     {PS_SOLID, 1, RGB(160, 0, 160)},
      {PS_DASH, 1, RGB(160, 0, 160)},    {PS_SOLID, 3, RGB(255, 0, 255)},   {PS_SOLID, 3, RGB(0, 0, 0)},
      {PS_SOLID, 1, RGB(100, 100, 100)}, {PS_SOLID, 1, RGB(255, 255, 255)},
  };
  for (int i = 0; i < ScoutPenCount; i++) gScoutScreen.pens[i] = CreatePen(pens[i].style, pens[i].width, pens[i].colour);
  gScoutScreen.brushes[BrushRedHatch] = CreateHatchBrush(HS_DIAGCROSS, RGB(128, 0, 0));
  gScoutScreen.brushes[BrushYellowHatch] = CreateHatchBrush(HS_DIAGCROSS, RGB(128, 128, 0));
  gScoutScreen.brushes[BrushSlabHatch] = CreateHatchBrush(HS_CROSS, RGB(0, 160, 160));
  gScoutScreen.brushes[BrushCyan] = CreateSolidBrush(RGB(0, 255, 255));
  gScoutScreen.brushes[BrushDarkCyan] = CreateSolidBrush(RGB(0, 160, 160));
  gScoutScreen.brushes[BrushYellow] = CreateSolidBrush(RGB(255, 255, 0));
  gScoutScreen.brushes[BrushDarkYellow] = CreateSolidBrush(RGB(160, 160, 0));
  // A negative height asks for the height of the characters rather than of the whole text cell.
  gScoutScreen.annotationFont = CreateFontA(-11, 6, 0, 0, 100, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  gScoutScreen.panelFont = CreateFontA(-8, 5, 0, 0, 500, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "FixedSys");
}

// Swaps the one pen whose grey can change and remembers the grey. The old pen is deleted, so it
// must not be selected into a device context at that moment; PaintScoutPortal deselects its pens
// before it returns. A grey other than 255, 128 or 0 matches none of the three radio buttons.
void SetScoutSlicePen(int32_t grey) {
  gScoutScreen.sliceGrey = grey;
  if (gScoutScreen.pens[PenSlice]) DeleteObject(gScoutScreen.pens[PenSlice]);
  gScoutScreen.pens[PenSlice] = CreatePen(PS_SOLID, 1, RGB(grey, grey, grey));
  // The radio buttons show the pen (none of them exist before the panel is up).
  CheckScoutControl(13, grey == 255);
  CheckScoutControl(14, grey == 128);
  CheckScoutControl(15, grey == 0);
}

void DeleteScoutDrawingObjects() {
  for (HPEN& p : gScoutScreen.pens) {
    if (p) DeleteObject(p);
    // Cleared handles make a second call harmless, and the drawing routines test for null: pens
    // and brushes are then skipped and the fonts fall back to stock ones.
    p = nullptr;
  }
  for (HBRUSH& b : gScoutScreen.brushes) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
  if (gScoutScreen.annotationFont) DeleteObject(gScoutScreen.annotationFont);
  if (gScoutScreen.panelFont) DeleteObject(gScoutScreen.panelFont);
  gScoutScreen.annotationFont = gScoutScreen.panelFont = nullptr;
}

// The frame's own copy of its image, made at the frame's size, copied unscaled and
// centred when zoomed out; inverted with "Reverse Window".
void DrawScoutFrameImage(HDC dc, int32_t frame) {
  const ScoutFrame& f = gScoutFrames[frame];
  StudyRecord* study = ScoutFrameStudy(frame);
  // A frame may have no study, or an index outside it; it then stays black from the fill in
  // PaintScoutPortal.
  if (!study || f.imageIndex < 0 || f.imageIndex >= study->imageCount) return;
  ImageRecord* image = &study->images[f.imageIndex];
  if (!image->dibHeader || !image->dibBits) return;
  // The window of the image may have changed since the copy was made.
  RenderImage(image);
  const ScoutRect& r = gScoutFrameRects[frame];
  // The height serves for both directions, so the frame is taken to be square.
  int32_t side = r.bottom - r.top;
  if (!UpdateFrameImage(frame, study, f.imageIndex, side, gScoutZoom.zoom)) return;
  const ScoutFrameImage& copy = gScoutFrameImages[frame];
  // A smaller copy is centred, a larger one cropped. For a side of 400, a copy of 300 is drawn
  // whole at offset 50, while a copy of 600 gives 400 pixels from source row 200. Rows of a
  // bottom-up DIB count from the bottom, so that keeps the top of the picture.
  int32_t n = copy.side < side ? copy.side : side;
  int32_t d = copy.side < side ? (side - copy.side) / 2 : 0;
  // Source and target sizes are equal, so nothing is scaled. The inversion happens during the copy
  // and leaves the stored pixels as they are.
  if (StretchDIBits(dc, r.left + d, r.top + d, n, n, 0, copy.side - n, n, n, copy.bits, (const BITMAPINFO*)copy.dib,
                    DIB_RGB_COLORS, gScoutDisplay.reverseWindow ? NOTSRCCOPY : SRCCOPY) == 0)
    ReportError("PaintScoutImage :", "BitBlt error", ReportTrace | ReportSystemText);
}

// The text that follows a drag: the value being changed, near the handle or the
// pointer, kept inside the frame.
void PaintScoutDragReadout(HDC dc) {
  ScoutStack* s = gActiveStack;
  int32_t state = gScoutDrag.state;
  if (!s || s->LinesInStack <= 0 || !state) return;
  char text[160] = "";
  IntPoint at = gScoutScreen.pointer;
  COLORREF colour = RGB(255, 255, 255);
  // The middle line stands for the whole stack: index 2 for 5 lines, and also for 4.
  const StackLine& m = s->lines[s->LinesInStack / 2];
  static const char* const kViews[3] = {"Axial", "Coronal", "Sagittal"};
  switch (state) {
    case 1:
    case 6:
    case 8: {
      double d = sqrt((double)m.Sup * m.Sup + (double)m.Ant * m.Ant + (double)m.Left * m.Left);
      // Within the allowed shift no text appears at all. With a limit of 40, a middle line at 30
      // and 40 mm on two axes is 50 mm away and is shown in yellow.
      if (!(d > gScoutExam.maxShift)) return;
      snprintf(text, sizeof(text), "%.0f mm from Isocenter", d);
      const StackHandle& h = s->handles[state == 1 ? 0 : state == 6 ? 12 : 13];
      at = IntPoint{h.x, h.y};
      colour = RGB(255, 255, 0);
      break;
    }
    case 2:
    case 7: {
      int32_t view = ViewOfAngles(s->Theta, s->Phi, s->Psi);
      snprintf(text, sizeof(text), "%s", kViews[view >= 0 && view <= 2 ? view : 0]);
      // Yellow tells the user that the rotation has carried the stack into another view than the
      // one in dragView.
      if (view != gScoutScreen.dragView) colour = RGB(255, 255, 0);
      break;
    }
    case 3:
      snprintf(text, sizeof(text), "Slice Thickness = %.1f", s->Thick);
      break;
    case 4:
      snprintf(text, sizeof(text), "Interval = %.1f", s->Interval);
      at = IntPoint{s->handles[HandleInterval].x, s->handles[HandleInterval].y};
      break;
    case 5:
      snprintf(text, sizeof(text), "FoV = %.1f cm", s->Fov);
      at = IntPoint{s->handles[HandleFov].x, s->handles[HandleFov].y};
      break;
    case 9:
    case 10:
    case 11:
    case 12: {
      int32_t n = s->LinesInStack;
      int used = snprintf(text, sizeof(text), "%d Slice%s", (int)n, n >= 2 ? "s" : "");
      // snprintf returns the length it wanted, not the length it wrote, so the result is checked
      // before it serves as an offset into the buffer.
      if (CountStacks() > 1 && used > 0 && (size_t)used < sizeof(text))
        snprintf(text + used, sizeof(text) - (size_t)used, " of %d", (int)CountPrescribedSlices());
      AppendScanTime(text, sizeof(text), gSlabState.slabCount, gScoutExam.subScanTime, gScoutExam.prFovRatio);
      at.x += 10;
      break;
    }
    case 14:
      snprintf(text, sizeof(text), "3D Slab Thickness = %.1f", gSlabState.slabThick);
      break;
    case 15:
      snprintf(text, sizeof(text), "3D Slab Oversampling = %.3f", gSlabState.slabOver);
      break;
    case 16:
      snprintf(text, sizeof(text), "Step = %.1f", gSlabState.radialStep);
      break;
    default:
      return;
  }
  // Picks the frame the drag belongs to: 0 in the single layout, otherwise 2 for states 6, 7, 11
  // and 12, 3 for state 8, and 1 for the rest. States 1, 6 and 8 are thus the same drag on three
  // different frames.
  int32_t f = !gMultiFrame ? 0 : (state == 6 || state == 7 || state == 11 || state == 12) ? 2 : state == 8 ? 3 : 1;
  const ScoutRect& r = gScoutFrameRects[f];
  // A handle is in frame pixels; the pointer is already where the picture is.
  if (state == 1 || state == 6 || state == 8 || state == 4 || state == 5) {
    // The frame's view must be chosen before the point is converted, because FrameToView is given
    // no frame number.
    UseFrameView(f);
    FrameToView(&at.x, &at.y);
  }
  // The distance from the isocentre stands 15 pixels above its handle.
  if (state == 1 || state == 6 || state == 8) at.y -= 15;
  HGDIOBJ oldFont = SelectObject(dc, gScoutScreen.annotationFont ? (HGDIOBJ)gScoutScreen.annotationFont : GetStockObject(ANSI_VAR_FONT));
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
  // Keeps a 3 pixel margin. In a frame from 0 to 400, a text 60 wide wanted at 390 moves to 337.
  // The right edge is tested last, so a text wider than the frame sticks out on the left.
  int32_t left = at.x < r.left + 3 ? r.left + 3 : at.x;
  if (left + size.cx > r.right - 3) left = r.right - 3 - size.cx;
  // The wanted point is the bottom of the text, so the text stands above it. At height 5 a text 14
  // high would start at -9, and is moved down to 3.
  int32_t bottom = at.y > r.bottom - 3 ? r.bottom - 3 : at.y;
  int32_t top = bottom - size.cy;
  if (top < r.top + 3) {
    top = r.top + 3;
    bottom = top + size.cy;
  }
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 0));
  SetTextColor(dc, colour);
  TextOutA(dc, left, top, text, (int)strlen(text));
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, oldFont);
}

// The texts of one frame: orientation labels, the picture's drag read-out, the
// reference marker or the re-centre hint, and the position line.
static void PaintScoutFrameTexts(HDC dc, int32_t frame) {
  ScoutFrameTexts t;
  if (!FormatScoutFrameTexts(frame, ScoutFrameStudy(frame), gScoutFrames[frame].imageIndex, &t)) return;
  const ScoutRect& f = gScoutFrameRects[frame];
  int32_t cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT top = {cx - 10, f.top + 4, cx + 10, f.top + 25};
  DrawTextA(dc, t.top, -1, &top, DT_NOCLIP | DT_SINGLELINE | DT_CENTER);
  RECT left = {f.left + 4, cy - 10, f.left + 15, cy + 40};
  DrawTextA(dc, t.left, -1, &left, DT_NOCLIP | DT_SINGLELINE);
  // Shared by two texts on one line: the plane at the right edge and, further down, the position
  // at the left.
  RECT bottom = {f.left, f.bottom - 17, f.right - 4, f.bottom - 4};
  DrawTextA(dc, t.plane, -1, &bottom, DT_NOCLIP | DT_SINGLELINE | DT_RIGHT);
  if (t.readout[0]) {
    RECT r = {f.left, f.top + 4, f.right - 4, f.bottom};
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(0, 0, 0));
    // The only text here drawn without DT_SINGLELINE, so line breaks in it take effect. The black
    // ground keeps it readable over the image.
    DrawTextA(dc, t.readout, -1, &r, DT_NOCLIP | DT_RIGHT);
    SetBkMode(dc, TRANSPARENT);
  }
  if (t.marker[0]) {
    // Starts 17 pixels above the bottom line's rectangle, which puts the marker directly over the
    // position text.
    RECT r = {f.left, f.bottom - 34, f.right - 4, f.bottom - 4};
    if (t.reference) SetTextColor(dc, RGB(255, 255, 0));
    DrawTextA(dc, t.marker, -1, &r, DT_NOCLIP | DT_SINGLELINE);
  }
  // In the marker's colour: yellow on the reference image.
  DrawTextA(dc, t.position, -1, &bottom, DT_NOCLIP | DT_SINGLELINE);
  SetTextColor(dc, RGB(255, 255, 255));
}

// Builds the whole picture in a memory bitmap and copies it to the window in one step, so the user
// does not see the layers being drawn.
void PaintScoutPortal() {
  if (!gScoutScreen.up) return;
  UpdateScoutFrameViews();
  // In this mode PaintStacks runs for what it computes. No canvas is installed here, and nothing
  // is copied to the window.
  if (gScoutDisplay.computeOnly) {
    if (gMultiFrame) PaintStacks();
    return;
  }
  HWND window = (HWND)gMainWindow;
  HDC windowDc = GetDC(window);
  if (!windowDc) return;
  HDC dc = CreateCompatibleDC(windowDc);
  int32_t s = gScoutScreen.side;
  HBITMAP bitmap = CreateCompatibleBitmap(windowDc, s, s);
  CheckBitmapCreated(bitmap, " PaintScoutPortal");
  if (!dc || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    ReleaseDC(window, windowDc);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldFont = SelectObject(dc, gScoutScreen.annotationFont ? (HGDIOBJ)gScoutScreen.annotationFont
                                                                  : GetStockObject(ANSI_VAR_FONT));
  SetStretchBltMode(dc, COLORONCOLOR);
  RECT all = {0, 0, s, s};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  GdiCanvas gdi = {dc};
  ScoutCanvas canvas = {&gdi,       CanvasPen,  CanvasSegment,    CanvasPolygon,    CanvasFill,
                         CanvasText, CanvasClip, CanvasFrameShape, CanvasFrameCircle};
  // The canvas and its context are locals of this call, so the global pointer must be put back
  // before returning or it would point at dead stack memory.
  ScoutCanvas* previous = gScoutCanvas;
  gScoutCanvas = &canvas;
  SetBkMode(dc, TRANSPARENT);
  // The single layout uses frame 0; the multi-frame layout leaves 0 out and counts from 1.
  int32_t frames = gMultiFrame ? (gScoutScreen.third ? 3 : 2) : 0;
  if (gMultiFrame) {
    for (int f = 1; f <= frames; f++) DrawScoutFrameImage(dc, f);
    PaintIntersectionLines();
    PaintQuadrantLines();
  } else {
    DrawScoutFrameImage(dc, 0);
  }
  PaintScoutFrameBorder();
  SetBkMode(dc, TRANSPARENT);
  PaintStacks();
  gScoutCanvas = previous;
  // A clip set while the stacks were drawn would otherwise cut off the texts, which come last so
  // that they lie on top.
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, gScoutScreen.annotationFont ? (HGDIOBJ)gScoutScreen.annotationFont : GetStockObject(ANSI_VAR_FONT));
  if (gMultiFrame)
    for (int f = 1; f <= frames; f++) PaintScoutFrameTexts(dc, f);
  else
    PaintScoutFrameTexts(dc, 0);
  PaintScoutDragReadout(dc);
  if (!BitBlt(windowDc, 0, 0, s, s, dc, 0, 0, SRCCOPY))
    ReportError("PaintScoutPortal :", "BitBlt error", ReportTrace | ReportSystemText);
  // The original objects go back first, because GDI does not delete a bitmap that is still
  // selected into a context.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(window, windowDc);
}

static bool ControlClientRect(int32_t id, RECT* out) {
  HWND h = id >= 0 && id < kScoutControls ? gScoutScreen.controls[id] : nullptr;
  if (!h || !GetWindowRect(h, out)) return false;
  // The rectangle is converted as two points, from screen to main window coordinates. Callers use
  // it only when true is returned.
  MapWindowPoints(HWND_DESKTOP, (HWND)gMainWindow, (POINT*)out, 2);
  return true;
}

void PaintScoutInfoPanel() {
  if (!gScoutScreen.up) return;
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (!dc) return;
  char text[160];
  // The number is padded to three places and followed by blanks. Drawn opaque, a 9 thus wipes out
  // an earlier 12 without the panel being cleared.
  snprintf(text, sizeof(text), "Total Number of %s:  %-3d   ", gCursorType == CursorPresat ? "Presats" : "Slices",
           (int)CountPrescribedSlices());
  AppendScanTime(text, sizeof(text), gSlabState.slabCount, gScoutExam.subScanTime, gScoutExam.prFovRatio);
  int mode = SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(128, 128, 128));
  SetTextColor(dc, RGB(0, 0, 0));
  // Beside the list box, below the panel's controls: from the left of the Display
  // group and the top of the list box to the image area's corner.
  RECT r = {gScoutScreen.side + 20, gScoutScreen.side + 30, gImageAreaRight, gImageAreaBottom};
  RECT group, list;
  if (ControlClientRect(9, &group) && ControlClientRect(25, &list)) {
    r.left = group.left;
    r.top = list.top;
  }
  HFONT title = CreateFontA(-20, 10, 0, 0, 700, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(dc, title);
  DrawTextA(dc, text, -1, &r, DT_NOCLIP | DT_SINGLELINE);
  const ScoutStack* s = gActiveStack;
  if (s && s->LinesInStack > 0) {
    const StackLine& m = s->lines[s->LinesInStack / 2];
    const ScoutFrame& f = gScoutFrames[gMultiFrame ? 1 : 0];
    // Blanks stand where the two numbers would go, so that stale values are painted over when no
    // centre can be shown.
    char centre[64] = "      \nCenter Y (mm):        ";
    // Frame pixels per millimetre, or 0 without a usable image. A frame 512 wide showing 256
    // columns at 1 pixel per mm gives 2.
    double p = f.image && f.image->columns > 0 ? (double)f.width * s->pix_per_mm / f.image->columns : 0;
    if (p > 0) {
      // Millimetres from the frame's centre, with y turned round so that up is positive. At 2
      // pixels per mm in a frame 512 wide, a line centred on x = 356 gives (356 - 256) / 2 = 50.
      double x = ((m.Start.x + m.End.x) * 0.5 - f.width / 2.0) / p, y = (f.height / 2.0 - (m.Start.y + m.End.y) * 0.5) / p;
      // The field of view in mm; a centre that far out or further leaves the blanks in place.
      double limit = f.image->fovCm * 10;
      if (fabs(x) < limit && fabs(y) < limit) snprintf(centre, sizeof(centre), "%6.1f\nCenter Y (mm):  %6.1f", x, y);
    }
    char block[256];
    snprintf(block, sizeof(block),
             "Superior (mm):  %6.1f\nAnterior (mm):  %6.1f\n    Left (mm):  %6.1f\n\nCenter X (mm):  %s", m.Sup, m.Ant,
             m.Left, centre);
    SelectObject(dc, gScoutScreen.panelFont ? (HGDIOBJ)gScoutScreen.panelFont : GetStockObject(ANSI_FIXED_FONT));
    RECT b = {r.left, r.top + 40, r.right, r.top + 160};
    DrawTextA(dc, block, -1, &b, DT_NOCLIP);
  }
  // The title font is deselected before it is deleted; by now the panel font may be the selected
  // one, and that one stays alive.
  SelectObject(dc, old);
  DeleteObject(title);
  SetBkMode(dc, mode);
  ReleaseDC(window, dc);
}

// A group box paints only its frame and caption, and the main window's fill leaves
// out its children: the inside of each box is filled here around the controls it
// holds, then the box draws itself over the fill.
static void FillGroupBoxes(HBRUSH grey) {
  HWND window = (HWND)gMainWindow;
  static const int32_t kBoxes[] = {29, 9, 16, 40};
  for (int32_t box : kBoxes) {
    RECT r;
    if (!ControlClientRect(box, &r)) continue;
    // The context is asked for without clipping of children, since the box is itself a child and
    // its inside could not be filled otherwise.
    HDC dc = GetDCEx(window, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS);
    if (!dc) continue;
    for (int32_t id = 0; id < kScoutControls; id++) {
      RECT c;
      // Group boxes are not cut out: excluding the box being filled would leave nothing to fill.
      if (id == 29 || id == 9 || id == 16 || id == 40 || !ControlClientRect(id, &c)) continue;
      ExcludeClipRect(dc, c.left, c.top, c.right, c.bottom);
    }
    FillRect(dc, &r, grey);
    ReleaseDC(window, dc);
    // The fill has just covered the frame and caption, so the box is told to repaint, without
    // erasing the background.
    InvalidateRect(gScoutScreen.controls[box], nullptr, FALSE);
  }
}

void PaintScoutScreen(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!gScoutScreen.up) return;
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (dc) {
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    RECT below = {0, gScoutScreen.side, gScoutScreen.side + 1, gImageAreaBottom};
    RECT panel = {gScoutScreen.side, 0, gImageAreaRight, gImageAreaBottom};
    FillRect(dc, &below, grey);
    FillRect(dc, &panel, grey);
    ReleaseDC(window, dc);
    // Must follow the large fills and come before the info panel and the portal, which draw over
    // the grey. The brush is shared, so it is deleted only afterwards.
    FillGroupBoxes(grey);
    DeleteObject(grey);
  }
  PaintScoutInfoPanel();
  PaintScoutPortal();
}

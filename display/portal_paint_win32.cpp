// PaintPortal: each portal is composed in an off-screen bitmap (image, overlays,
// frames) and copied to the window in one BitBlt, so overlays never flicker.
//
// The user-interface thread and the console server thread both paint. The paints
// are serialised by one lock: the image bitmaps and display copies they select are
// shared, and a bitmap can be selected into one device context only. With
// gPaintCaches a paint composes on memory device contexts and a bitmap kept between
// paints, and fills the square from the image's DIB through the kept map of the
// system's stretch; an image's device bitmap is made only when a paint has to
// stretch it (the first paint of a shown rectangle).
#include "display/portal_paint_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/text_overlay_win32.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "state/window_objects_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

thread_local HDC gOffscreenDC = nullptr;

static_assert(sizeof(IntPoint) == sizeof(POINT), "points are passed to Polyline as they are");

PortalMarksPainter gPortalMarksPainter = nullptr;

// The measurement painters (arrows, cursors, rectangle cursor, ROIs, the centering
// cursor) in screen colours; printing passes its own scale.
static void PaintMeasurementOverlays(ImageRecord* image, int32_t portal) {
  if (gPortalMarksPainter) gPortalMarksPainter(gOffscreenDC, image, portal);
}

static void DrawLine(HDC dc, IntPoint a, IntPoint b) {
  MoveToEx(dc, a.x, a.y, nullptr);
  LineTo(dc, b.x, b.y);
}

static void PaintCrossReference(HDC dc, ImageRecord* image, int32_t side) {
  ImageRecord* active = PortalImage(gActivePortal);
  IntPoint a, b;
  if (!ComputeCrossReferenceLine(image, active, side, &a, &b)) return;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  DrawLine(dc, a, b);
  SelectObject(dc, old);
  DeleteObject(pen);
}

static void PaintGrid(HDC dc, ImageRecord* image) {
  const int32_t kCapacity = 4100;
  GridLine* lines = (GridLine*)malloc(sizeof(GridLine) * kCapacity);
  if (!lines) return;
  int32_t n = ComputeGridLines(image, lines, kCapacity);
  HPEN cyan = CreatePen(PS_SOLID, 0, RGB(0, 255, 255));
  HGDIOBJ white = GetStockObject(WHITE_PEN);
  HGDIOBJ old = SelectObject(dc, white);
  for (int32_t i = 0; i < n; i++) {
    SelectObject(dc, lines[i].centre && cyan ? (HGDIOBJ)cyan : white);
    DrawLine(dc, lines[i].from, lines[i].to);
  }
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, old);
  if (cyan) DeleteObject(cyan);
  free(lines);
}

// Height of a text line of the main window's font, as the window's device context
// gives it.
static int32_t WindowTextHeight(HDC fallback) {
  TEXTMETRICA metrics;
  HDC dc = gScreenDC ? gScreenDC : fallback;
  if (!dc || !GetTextMetricsA(dc, &metrics)) return 0;
  return metrics.tmHeight + metrics.tmExternalLeading;
}

static void PaintHistogramReadout(HDC dc, HDC windowDC, int32_t portal, ImageRecord* image) {
  const int32_t* bins = ImageHistogram(image);
  if (!bins) return;
  const PortalRecord* p = &gPortalTable[portal];
  int32_t height = p->bottom - p->top;
  int32_t capacity = height - 6;
  if (capacity < 2) return;
  IntPoint* points = (IntPoint*)malloc(sizeof(IntPoint) * (size_t)capacity);
  if (!points) return;
  int32_t pixels = image->imageChunk ? (int32_t)image->imageChunk->rows * image->imageChunk->columns : 0;
  POINT mouse = {0, 0};
  GetCursorPos(&mouse);
  ScreenToClient((HWND)gMainWindow, &mouse);
  HistogramReadout r;
  if (!ComputeHistogramReadout(bins, pixels, height, WindowTextHeight(windowDC), mouse.x, mouse.y, gImageAreaRight,
                               gImageAreaBottom, &r, points, capacity)) {
    free(points);
    return;
  }
  char text[200];
  FormatHistogramText(&r, image->windowLevel, image->windowWidth, text, sizeof(text));
  RECT box = {1, 1, r.points, r.graphHeight};
  COLORREF oldText = SetTextColor(dc, RGB(255, 255, 255));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, text, -1, &box, DT_NOCLIP);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldText);

  HPEN dark = CreatePen(PS_SOLID, 0, RGB(127, 0, 0));
  HPEN bright = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(dc, dark ? (HGDIOBJ)dark : GetStockObject(WHITE_PEN));
  const POINT* curve = (const POINT*)points;
  for (int run = 0; run < 3; run++) {
    if (r.runCount[run] < 2) continue;
    HPEN pen = run == 1 ? bright : dark;
    if (pen) SelectObject(dc, pen);
    Polyline(dc, curve + r.runStart[run], r.runCount[run]);
  }
  SelectObject(dc, old);
  if (dark) DeleteObject(dark);
  if (bright) DeleteObject(bright);
  free(points);
}

static void PaintFrame(HDC dc, int32_t side, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  if (!pen) return;
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, side, side);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

static void PaintCentreCross(HDC dc, int32_t side) {
  HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 255, 0));
  if (!pen) return;
  HGDIOBJ old = SelectObject(dc, pen);
  int32_t half = side / 2;
  DrawLine(dc, IntPoint{half, 0}, IntPoint{half, side});
  DrawLine(dc, IntPoint{0, half}, IntPoint{side, half});
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Which source pixel the stretch of the shown rectangle puts at each pixel of the
// square, as the platform's own stretch chose it (found by stretching a bitmap of
// the source's size whose pixels are their own coordinates). The choice depends on
// the geometry only, so while the rectangle stands (a window drag, every page of a
// study) the square is filled from the source's DIB by that map, with the pixels
// the stretch of its device bitmap gives and much faster than stretching again.
struct StretchMap {
  int32_t x, y, width, height;  // the shown rectangle
  int32_t columns, rows;        // the source bitmap
  int32_t side;
  int32_t built;                // map holds this geometry's map
  uint32_t* map;                // side x side source pixel indexes; kNotStretched where none landed
  uint32_t* dibMap;             // the same as byte offsets into the source's DIB bits
  int32_t dibHeight;            // the DIB (signed: positive is bottom-up) dibMap was made for
};

static const uint32_t kNotStretched = 0xFFFFFFFFu;
uint32_t gStretchMapFills = 0;

// The two memory device contexts and the composed bitmap of one portal side, kept
// between paints (gPaintCaches): creating them is most of a small portal's cost.
// Each paint saves the contexts' state first and restores it after, so every paint
// starts from the state of fresh contexts.
struct PaintSurface {
  int32_t side;
  uint32_t used;  // the paint count when last used
  HDC offscreen, source;
  HBITMAP composed;
  uint32_t* bits;  // the composed pixels when they are a 32-bit section, else null
  int32_t penWidth;  // PrintPenWidth of offscreen
  int32_t busy;      // a paint composes on it (a paint within a paint takes another)
  HGDIOBJ oldComposed;
  StretchMap map;
};

static bool SameGeometry(const StretchMap& m, const ImageRecord* source, int32_t columns, int32_t rows,
                         int32_t side) {
  return m.x == source->sourceX && m.y == source->sourceY && m.width == source->sourceWidth &&
         m.height == source->sourceHeight && m.columns == columns && m.rows == rows && m.side == side;
}

static void SetGeometry(StretchMap* m, const ImageRecord* source, int32_t columns, int32_t rows, int32_t side) {
  m->x = source->sourceX;
  m->y = source->sourceY;
  m->width = source->sourceWidth;
  m->height = source->sourceHeight;
  m->columns = columns;
  m->rows = rows;
  m->side = side;
}

static void FillBitmapInfo32(BITMAPINFO* info, int32_t width, int32_t height) {
  memset(info, 0, sizeof(*info));
  info->bmiHeader.biSize = sizeof(info->bmiHeader);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = -height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 32;
  info->bmiHeader.biCompression = BI_RGB;
}

// Stretches a bitmap of coordinates as the image would be stretched onto the
// surface's square and keeps where each pixel came from.
static bool BuildStretchMap(PaintSurface* surface, HDC sourceDC) {
  StretchMap* m = &surface->map;
  size_t count = (size_t)m->side * (size_t)m->side;
  if (!m->map) m->map = (uint32_t*)malloc(count * sizeof(uint32_t));
  if (!m->map) return false;
  BITMAPINFO info;
  FillBitmapInfo32(&info, m->columns, m->rows);
  void* bits = nullptr;
  HBITMAP coordinates = CreateDIBSection(sourceDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!coordinates || !bits) {
    if (coordinates) DeleteObject(coordinates);
    return false;
  }
  uint32_t* c = (uint32_t*)bits;
  for (int32_t y = 0; y < m->rows; y++)
    for (int32_t x = 0; x < m->columns; x++) c[(size_t)y * (size_t)m->columns + (size_t)x] = (uint32_t)y << 12 | (uint32_t)x;
  HGDIOBJ old = SelectObject(sourceDC, coordinates);
  for (size_t i = 0; i < count; i++) surface->bits[i] = kNotStretched;
  bool ok = old && StretchBlt(surface->offscreen, 0, 0, m->side, m->side, sourceDC, m->x, m->y, m->width, m->height,
                              SRCCOPY);
  GdiFlush();
  if (old) SelectObject(sourceDC, old);
  DeleteObject(coordinates);
  for (size_t i = 0; ok && i < count; i++) {
    uint32_t v = surface->bits[i];
    if (v == kNotStretched) {
      m->map[i] = kNotStretched;
      continue;
    }
    uint32_t x = v & 0xFFF, y = v >> 12 & 0xFFF;
    // Only a coordinate of the bitmap can have landed; anything else: no map.
    if ((v & 0xFF000000u) || x >= (uint32_t)m->columns || y >= (uint32_t)m->rows) ok = false;
    m->map[i] = y * (uint32_t)m->columns + x;
  }
  m->built = ok ? 1 : 0;
  return ok;
}

// The source's 8-bit DIB when the square can be filled from it: 8 bits a pixel, no
// compression, a full colour table, the shown rectangle inside it.
static bool UsableDib(const ImageRecord* source, int32_t* columns, int32_t* rows) {
  const DibInfo* dib = source->dibHeader;
  if (!dib || !source->dibBits || dib->header.bitCount != 8 || dib->header.compression != 0 ||
      (dib->header.clrUsed != 0 && dib->header.clrUsed != 256))
    return false;
  int32_t w = dib->header.width, h = dib->header.height < 0 ? -dib->header.height : dib->header.height;
  if (w < 1 || h < 1 || w > 4096 || h > 4096 || source->sourceX < 0 || source->sourceY < 0 ||
      source->sourceWidth < 1 || source->sourceHeight < 1 || source->sourceX + source->sourceWidth > w ||
      source->sourceY + source->sourceHeight > h)
    return false;
  *columns = w;
  *rows = h;
  return true;
}

// The square filled through the surface's map from the source's DIB, each pixel the
// colour its index names (as the DIB was copied into the device bitmap): true when
// done. On the first paint of a geometry it only notes it; the next paint of the
// same geometry builds the map, so a zoom drag (a new geometry at every step)
// stretches as before.
static bool FillFromDib(PaintSurface* surface, HDC sourceDC, const ImageRecord* source, bool invert) {
  int32_t side = surface->side, columns = 0, rows = 0;
  if (!surface->bits || !UsableDib(source, &columns, &rows)) return false;
  StretchMap* m = &surface->map;
  if (!SameGeometry(*m, source, columns, rows, side)) {
    SetGeometry(m, source, columns, rows, side);
    m->built = 0;
    return false;
  }
  if (!m->built) {
    free(m->dibMap);
    m->dibMap = nullptr;
    if (!BuildStretchMap(surface, sourceDC)) return false;
  }
  size_t count = (size_t)side * (size_t)side;
  const DibInfo* dib = source->dibHeader;
  if (!m->dibMap || m->dibHeight != dib->header.height) {
    if (!m->dibMap) m->dibMap = (uint32_t*)malloc(count * sizeof(uint32_t));
    if (!m->dibMap) return false;
    uint32_t stride = (uint32_t)DibRowBytes(columns);
    for (size_t i = 0; i < count; i++) {
      uint32_t at = m->map[i];
      if (at == kNotStretched) {
        m->dibMap[i] = kNotStretched;
        continue;
      }
      uint32_t y = at / (uint32_t)columns, x = at % (uint32_t)columns;
      // Rows of a DIB of positive height run from the bottom up.
      uint32_t row = dib->header.height > 0 ? (uint32_t)rows - 1 - y : y;
      m->dibMap[i] = row * stride + x;
    }
    m->dibHeight = dib->header.height;
  }
  uint32_t colours[256];
  uint32_t flip = invert ? 0xFFFFFFFFu : 0;
  for (int i = 0; i < 256; i++)
    colours[i] = ((uint32_t)dib->colours[i].red << 16 | (uint32_t)dib->colours[i].green << 8 | dib->colours[i].blue) ^
                 flip;
  const uint8_t* bits = source->dibBits;
  const uint32_t* map = m->dibMap;
  uint32_t* to = surface->bits;
  GdiFlush();
  for (size_t i = 0; i < count; i++) to[i] = map[i] == kNotStretched ? 0 : colours[bits[map[i]]];
  gStretchMapFills++;
  return true;
}

// The shown rectangle lies within the bitmap, so the stretch sets every pixel of
// the square.
static bool InsideBitmap(const ImageRecord* source, HBITMAP bitmap) {
  BITMAP b;
  if (!GetObjectA(bitmap, sizeof(b), &b)) return false;
  return source->sourceX >= 0 && source->sourceY >= 0 && source->sourceWidth >= 1 && source->sourceHeight >= 1 &&
         source->sourceX + source->sourceWidth <= b.bmWidth && source->sourceY + source->sourceHeight <= b.bmHeight;
}

// Draws the source's shown rectangle over the whole composed square. A kept
// surface still holds the last paint: wherever a fresh bitmap would stay black it
// is made black.
static void PaintImageSource(HDC offscreen, HDC sourceDC, const ImageRecord* source, const ImageRecord* image,
                             int32_t side, PaintSurface* kept) {
  if (kept && FillFromDib(kept, sourceDC, source, image->invert != 0)) return;
  // The stretch needs the device bitmap: an image's own is made now. (A display copy
  // always has its own.)
  if (!source->deviceBitmap && source == image) EnsureImageDeviceBitmap((ImageRecord*)image, " PaintPortal");
  HBITMAP bitmap = (HBITMAP)source->deviceBitmap;
  HGDIOBJ old = bitmap ? SelectObject(sourceDC, bitmap) : nullptr;
  if (!old) {
    // No bitmap to draw from (or it could not be selected): an empty black frame.
    PatBlt(offscreen, 0, 0, side, side, BLACKNESS);
    return;
  }
  if (kept && !InsideBitmap(source, bitmap)) PatBlt(offscreen, 0, 0, side, side, BLACKNESS);
  DWORD rop = image->invert ? NOTSRCCOPY : SRCCOPY;
  if (!StretchBlt(offscreen, 0, 0, side, side, sourceDC, source->sourceX, source->sourceY, source->sourceWidth,
                  source->sourceHeight, rop)) {
    if (kept) PatBlt(offscreen, 0, 0, side, side, BLACKNESS);
    ReportError("PaintPortal :", "StretchBlt error", ReportTrace | ReportSystemText);
  }
  SelectObject(sourceDC, old);
}

static const int kPaintSurfaces = 3;
static PaintSurface sSurfaces[kPaintSurfaces];
static uint32_t sPaintCount = 0;

static void FreeSurface(PaintSurface* s) {
  free(s->map.map);
  free(s->map.dibMap);
  if (s->offscreen && s->oldComposed) SelectObject(s->offscreen, s->oldComposed);
  if (s->composed) DeleteObject(s->composed);
  if (s->offscreen) DeleteDC(s->offscreen);
  if (s->source) DeleteDC(s->source);
  memset(s, 0, sizeof(*s));
}

void ReleasePaintCaches() {
  LockPortalPainting();
  for (PaintSurface& s : sSurfaces)
    if (!s.busy) FreeSurface(&s);
  ForgetKeptTexts();
  UnlockPortalPainting();
}

// The kept surface of that side, made in place of the least recently used one when
// there is none. Null when it cannot be made; failedBitmap tells a bitmap failure.
static PaintSurface* KeptSurface(HDC dc, int32_t side, bool* failedBitmap) {
  PaintSurface* pick = nullptr;
  for (PaintSurface& s : sSurfaces) {
    if (s.busy) continue;
    if (s.side == side && s.offscreen) {
      s.used = ++sPaintCount;
      return &s;
    }
    if (!pick || s.used < pick->used) pick = &s;
  }
  if (!pick) return nullptr;
  FreeSurface(pick);
  pick->offscreen = CreateCompatibleDC(dc);
  pick->source = CreateCompatibleDC(dc);
  // Where the screen's own bitmaps have 32 bits a pixel, a section of that kind
  // draws the same and lets the annotation keeper read the pixels.
  if (pick->offscreen && pick->source && GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) == 32) {
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    pick->composed = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pick->bits = pick->composed ? (uint32_t*)bits : nullptr;
  }
  if (pick->offscreen && pick->source && !pick->composed) pick->composed = CreateCompatibleBitmap(dc, side, side);
  if (!pick->composed) {
    *failedBitmap = pick->offscreen && pick->source;
    FreeSurface(pick);
    return nullptr;
  }
  pick->oldComposed = SelectObject(pick->offscreen, pick->composed);
  SetStretchBltMode(pick->offscreen, COLORONCOLOR);
  SetStretchBltMode(pick->source, COLORONCOLOR);
  pick->penWidth = OverlayPenWidth(pick->offscreen);
  pick->side = side;
  pick->used = ++sPaintCount;
  return pick;
}

// Steps 4 to 12 of a paint: the image and everything drawn over it, on offscreen.
static void ComposePortal(HDC dc, HDC offscreen, HDC sourceDC, int32_t portal, ImageRecord* image, int32_t side,
                          PaintSurface* kept) {
  const ImageRecord* source = PaintSourceImage(portal, OperatingMode);
  PaintImageSource(offscreen, sourceDC, source, image, side, kept);
  if (gLabeling) {
    PaintMeasurementOverlays(image, portal);
    if (kept)
      PaintImageTextKept(offscreen, portal, kept->bits, kept->penWidth, !IsPaintDragMode(OperatingMode));
    else
      PaintImageText(offscreen, portal);
  } else {
    PaintHistogramReadout(offscreen, dc, portal, image);
  }
  PaintScoutLines(offscreen, portal);
  if (gStackMode && gCrossReference == 1 && gActivePortal >= 0 && gActivePortal != portal)
    PaintCrossReference(offscreen, image, side);
  if (gGridShow && image->grid && image != gBlankImage) PaintGrid(offscreen, image);
  if (WantsActiveFrame(portal, image)) PaintFrame(offscreen, side, RGB(0, 255, 255));
  if (WantsFilmFrame(image)) PaintFrame(offscreen, side, RGB(255, 255, 0));
  if (WantsCentreCross(image)) PaintCentreCross(offscreen, side);
}

static void CopyToWindow(HDC dc, const PortalRecord* p, HDC offscreen, int32_t side) {
  if (!BitBlt(dc, p->left, p->top, side, side, offscreen, 0, 0, SRCCOPY))
    ReportError("PaintPortal :", "BitBlt error", ReportTrace | ReportSystemText);
}

// The paint on kept contexts and bitmap. False when they cannot be made.
static bool PaintOnKeptSurface(HDC dc, int32_t portal, ImageRecord* image, int32_t side, bool* bitmapFailed) {
  PaintSurface* surface = KeptSurface(dc, side, bitmapFailed);
  if (!surface) return false;
  surface->busy = 1;
  int savedOffscreen = SaveDC(surface->offscreen);
  int savedSource = SaveDC(surface->source);
  HDC outerOffscreen = gOffscreenDC;
  gOffscreenDC = surface->offscreen;
  ComposePortal(dc, surface->offscreen, surface->source, portal, image, side, surface);
  CopyToWindow(dc, &gPortalTable[portal], surface->offscreen, side);
  gOffscreenDC = outerOffscreen;
  RestoreDC(surface->source, savedSource);
  RestoreDC(surface->offscreen, savedOffscreen);
  surface->busy = 0;
  return true;
}

// The paint with contexts and bitmap of its own, deleted at its end.
static void PaintOnFreshSurface(HDC dc, int32_t portal, ImageRecord* image, int32_t side, bool* bitmapFailed) {
  HDC offscreen = CreateCompatibleDC(dc);
  HDC sourceDC = CreateCompatibleDC(dc);
  HBITMAP composed = offscreen && sourceDC ? CreateCompatibleBitmap(dc, side, side) : nullptr;
  if (!composed) *bitmapFailed = offscreen && sourceDC;
  if (composed) {
    SetStretchBltMode(offscreen, COLORONCOLOR);
    SetStretchBltMode(sourceDC, COLORONCOLOR);
    HGDIOBJ oldComposed = SelectObject(offscreen, composed);
    HDC outerOffscreen = gOffscreenDC;
    gOffscreenDC = offscreen;
    ComposePortal(dc, offscreen, sourceDC, portal, image, side, nullptr);
    CopyToWindow(dc, &gPortalTable[portal], offscreen, side);
    gOffscreenDC = outerOffscreen;
    SelectObject(offscreen, oldComposed);
    DeleteObject(composed);
  }
  if (offscreen) DeleteDC(offscreen);
  if (sourceDC) DeleteDC(sourceDC);
}

int PaintPortal(int32_t portal) {
  if (portal < 0 || portal >= kPortals) return 0;
  HWND window = (HWND)gMainWindow;
  bool bitmapFailed = false;
  int released = 0;
  LockPortalPainting();
  PortalRecord* p = &gPortalTable[portal];
  ImageRecord* image = p->image;
  int32_t side = p->right - p->left;
  HDC dc = image && side > 0 ? GetDC(window) : nullptr;
  if (dc) {
    if (!gPaintCaches || !PaintOnKeptSurface(dc, portal, image, side, &bitmapFailed)) {
      bitmapFailed = false;
      PaintOnFreshSurface(dc, portal, image, side, &bitmapFailed);
    }
    released = ReleaseDC(window, dc);
  }
  UnlockPortalPainting();
  // The box waits for the user: never while the other thread may wait for the lock.
  if (bitmapFailed) CheckBitmapCreated(nullptr, " PaintPortal");
  return released;
}

void StretchPaintImage(ImageRecord* image, int32_t x, int32_t y, int32_t size, int invert) {
  if (!image || !image->dibHeader || !image->dibBits) return;
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (!dc) return;
  HPALETTE oldPalette = nullptr;
  if (image->palette) {
    oldPalette = SelectPalette(dc, (HPALETTE)image->palette, FALSE);
    RealizePalette(dc);
  }
  int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  // The shown rectangle counts rows from the top; a bottom-up DIB's from the bottom.
  int32_t dibHeight = image->dibHeader->header.height;
  if (dibHeight < 0) dibHeight = -dibHeight;
  int32_t fromBottom = dibHeight - image->sourceY - image->sourceHeight;
  if (StretchDIBits(dc, x, y, size, size, image->sourceX, fromBottom, image->sourceWidth, image->sourceHeight,
                    image->dibBits, (const BITMAPINFO*)image->dibHeader, DIB_RGB_COLORS,
                    invert ? NOTSRCCOPY : SRCCOPY) == 0)
    ReportError("paint :", "StretchBlt error", ReportTrace | ReportSystemText);
  SetStretchBltMode(dc, oldMode);
  if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
  ReleaseDC(window, dc);
}

void PaintFormatPortals(const RECT* rect) {
  if (IsHostLocked()) return;
  if (gScreenFormat < 0 || gScreenFormat >= kScreenFormats) return;
  const ScreenFormat* format = &gFormatTable[gScreenFormat];
  for (int32_t k = format->firstPortal; k < format->firstPortal + format->portalCount && k < kFormatPortals; k++) {
    const PortalRecord* p = &gPortalTable[k];
    if (!p->image) continue;
    bool meets;
    if (!rect)
      meets = true;
    else if (p->region)
      meets = RectInRegion((HRGN)p->region, rect) != 0;
    else
      meets = rect->left < p->right && p->left < rect->right && rect->top < p->bottom && p->top < rect->bottom;
    if (meets) PaintPortal(k);
  }
}

// Native stand-ins for the graphics services of gdi.h. There is no display: palettes
// and the wait cursor are dummies and a DIB copy into a bitmap succeeds without
// doing anything. Regions are our own: a pixel (x, y) belongs to an ellipse or a
// polygon when its centre (x + 0.5, y + 0.5) lies inside; this matches GDI for
// rectangles and is close for ellipses and polygons, whose exact GDI rasterisation
// is only exercised by the Windows build under Wine.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gdi.h"

// Distinct non-null handles that need no freeing: OsDeleteGdiObject is a no-op here.
static char sPaletteToken;
static char sCursorToken;

GdiHandle GdiCreatePalette(const LogPalette256* palette) { return palette ? &sPaletteToken : nullptr; }

void GdiDeletePalette(GdiHandle) {}

GdiHandle GdiBeginWaitCursor() { return &sCursorToken; }

void GdiEndWaitCursor(GdiHandle) {}

bool GdiCopyDibToBitmap(GdiHandle bitmap, GdiHandle, const DibInfo* header, const uint8_t* bits) {
  return bitmap && header && bits;
}

enum { RegionEllipse = 1, RegionPolygon = 2 };

struct StandInRegion {
  int kind;
  // Ellipse: centre and half axes.
  double cx, cy, ax, ay;
  // Polygon.
  RoiPoint* points;
  int32_t count;
  int32_t fillMode;
  IntRect box;
};

static bool InEllipse(const StandInRegion* r, int32_t x, int32_t y) {
  if (r->ax <= 0 || r->ay <= 0) return false;
  double dx = ((double)x + 0.5 - r->cx) / r->ax;
  double dy = ((double)y + 0.5 - r->cy) / r->ay;
  return dx * dx + dy * dy <= 1.0;
}

// Crossing count (alternate) or winding number (winding) at the pixel centre.
static bool InPolygon(const StandInRegion* r, int32_t x, int32_t y) {
  if (r->count < 3) return false;
  double px = (double)x + 0.5, py = (double)y + 0.5;
  int crossings = 0, winding = 0;
  for (int32_t i = 0; i < r->count; i++) {
    const RoiPoint& a = r->points[i];
    const RoiPoint& b = r->points[(i + 1) % r->count];
    double ay = a.y, by = b.y;
    bool up = ay <= py && by > py;
    bool down = by <= py && ay > py;
    if (!up && !down) continue;
    double t = (py - ay) / (by - ay);
    double ix = (double)a.x + t * ((double)b.x - (double)a.x);
    if (ix > px) {
      crossings++;
      winding += up ? 1 : -1;
    }
  }
  return r->fillMode == QFILL_WINDING ? winding != 0 : (crossings & 1) != 0;
}

static bool Contains(const StandInRegion* r, int32_t x, int32_t y) {
  if (x < r->box.left || x >= r->box.right || y < r->box.top || y >= r->box.bottom) return false;
  return r->kind == RegionEllipse ? InEllipse(r, x, y) : InPolygon(r, x, y);
}

GdiRegion GdiCreateEllipticRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  StandInRegion* r = (StandInRegion*)calloc(1, sizeof(StandInRegion));
  if (!r) return nullptr;
  if (left > right) {
    int32_t t = left;
    left = right;
    right = t;
  }
  if (top > bottom) {
    int32_t t = top;
    top = bottom;
    bottom = t;
  }
  r->kind = RegionEllipse;
  r->cx = ((double)left + (double)right) / 2;
  r->cy = ((double)top + (double)bottom) / 2;
  r->ax = ((double)right - (double)left) / 2;
  r->ay = ((double)bottom - (double)top) / 2;
  if (right > left && bottom > top) r->box = IntRect{left, top, right, bottom};
  return r;
}

GdiRegion GdiCreatePolygonRegion(const RoiPoint* points, int32_t count, int32_t fillMode) {
  if (!points || count < 1) return nullptr;
  StandInRegion* r = (StandInRegion*)calloc(1, sizeof(StandInRegion));
  if (!r) return nullptr;
  r->points = (RoiPoint*)malloc(sizeof(RoiPoint) * (size_t)count);
  if (!r->points) {
    free(r);
    return nullptr;
  }
  memcpy(r->points, points, sizeof(RoiPoint) * (size_t)count);
  r->kind = RegionPolygon;
  r->count = count;
  r->fillMode = fillMode;
  // The vertex bounds, then the pixels actually inside them.
  int32_t minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (int32_t i = 1; i < count; i++) {
    if (points[i].x < minX) minX = points[i].x;
    if (points[i].x > maxX) maxX = points[i].x;
    if (points[i].y < minY) minY = points[i].y;
    if (points[i].y > maxY) maxY = points[i].y;
  }
  IntRect tight = {0, 0, 0, 0};
  bool any = false;
  for (int32_t y = minY; y < maxY; y++)
    for (int32_t x = minX; x < maxX; x++) {
      if (!InPolygon(r, x, y)) continue;
      if (!any) {
        tight = IntRect{x, y, x + 1, y + 1};
        any = true;
        continue;
      }
      if (x < tight.left) tight.left = x;
      if (x + 1 > tight.right) tight.right = x + 1;
      if (y + 1 > tight.bottom) tight.bottom = y + 1;
    }
  r->box = tight;
  return r;
}

bool GdiPointInRegion(GdiRegion region, int32_t x, int32_t y) {
  return region && Contains((const StandInRegion*)region, x, y);
}

void GdiRegionBox(GdiRegion region, IntRect* box) {
  if (!box) return;
  *box = region ? ((const StandInRegion*)region)->box : IntRect{0, 0, 0, 0};
}

// One rectangle per run of a row. An ellipse's row is one run, found from both ends.
int32_t GdiRegionRects(GdiRegion region, IntRect* rects, int32_t capacity) {
  if (!region) return 0;
  const StandInRegion* r = (const StandInRegion*)region;
  int32_t n = 0;
  for (int32_t y = r->box.top; y < r->box.bottom; y++) {
    if (r->kind == RegionEllipse) {
      // The run's ends from the ellipse's equation, then settled by the test itself.
      double dy = ((double)y + 0.5 - r->cy) / r->ay;
      double reach = dy * dy <= 1 ? r->ax * sqrt(1 - dy * dy) : -1;
      int32_t x0 = r->box.right, x1 = r->box.right;
      if (reach >= 0) {
        x0 = (int32_t)floor(r->cx - reach - 0.5);
        x1 = (int32_t)ceil(r->cx + reach - 0.5) + 1;
        if (x0 < r->box.left) x0 = r->box.left;
        if (x1 > r->box.right) x1 = r->box.right;
        if (x0 > x1) x0 = x1;
      }
      while (x0 < x1 && !InEllipse(r, x0, y)) x0++;
      while (x0 > r->box.left && InEllipse(r, x0 - 1, y)) x0--;
      while (x1 > x0 && !InEllipse(r, x1 - 1, y)) x1--;
      while (x1 < r->box.right && x1 > x0 && InEllipse(r, x1, y)) x1++;
      if (x0 < x1) {
        if (n < capacity) rects[n] = IntRect{x0, y, x1, y + 1};
        n++;
      }
      continue;
    }
    for (int32_t x = r->box.left; x < r->box.right;) {
      if (!InPolygon(r, x, y)) {
        x++;
        continue;
      }
      int32_t start = x;
      while (x < r->box.right && InPolygon(r, x, y)) x++;
      if (n < capacity) rects[n] = IntRect{start, y, x, y + 1};
      n++;
    }
  }
  return n;
}

void GdiDeleteRegion(GdiRegion region) {
  if (!region) return;
  StandInRegion* r = (StandInRegion*)region;
  free(r->points);
  free(r);
}

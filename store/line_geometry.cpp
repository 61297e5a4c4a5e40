// Lines and handle rectangles.
#include "store/line_geometry.h"

#include <cfloat>
#include <cmath>

#include "store/numeric.h"

// Does the pixel arithmetic for handle rectangles and line constructions, calculating in doubles
// and rounding line results to pixels through RoundToInt. IntersectLines describes each line by
// the slope and intercept from SlopeOf, while PerpendicularEnds takes its direction from
// LineAngle. Both helpers treat equal x values apart, since the slope divides by their difference.
IntRect CreatePointRegion(int32_t x, int32_t y) {
  IntRect r = {x - 9, y - 9, x + 9, y + 9};
  return r;
}

int CenterRegionAt(IntRect* region, int32_t x, int32_t y) {
  if (!region || region->right <= region->left || region->bottom <= region->top) return 0;
  // In doubles: the sums of two coordinates may not fit an int.
  int32_t cx = (int32_t)(((double)region->left + region->right + 1) * 0.5);
  int32_t cy = (int32_t)(((double)region->top + region->bottom + 1) * 0.5);
  // The shift is taken in 64 bits because the difference of two coordinates may not fit 32. Both
  // edges of an axis move by the same amount, which keeps the size.
  int64_t dx = (int64_t)x - cx, dy = (int64_t)y - cy;
  region->left = (int32_t)(region->left + dx);
  region->right = (int32_t)(region->right + dx);
  region->top = (int32_t)(region->top + dy);
  region->bottom = (int32_t)(region->bottom + dy);
  return 1;
}

// A handle created at (10, 10) spans 1 to 19 and so contains 1 through 18 on each axis.
bool RegionContainsPoint(const IntRect* region, int32_t x, int32_t y) {
  return region && x >= region->left && x < region->right && y >= region->top && y < region->bottom;
}

// Slope and intercept of the line through two points; a vertical line takes the
// largest double as its slope.
static void SlopeOf(int32_t xa, int32_t ya, int32_t xb, int32_t yb, double* m, double* b) {
  // The shared DBL_MAX makes two vertical lines compare as parallel. The intercept computed with
  // it is meaningless and may be infinite, so callers must not use it.
  if (xa == xb)
    *m = DBL_MAX;
  else
    *m = ((double)ya - yb) / ((double)xa - xb);
  *b = ya - xa * *m;
}

bool IntersectLines(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                    int32_t y4, IntPoint* out) {
  double m1, b1, m2, b2;
  SlopeOf(x1, y1, x2, y2, &m1, &b1);
  SlopeOf(x3, y3, x4, y4, &m2, &b2);
  if (m1 == m2) return false;
  double x, y;
  // A vertical line supplies its x directly, and y comes from the other line's slope and
  // intercept.
  if (x1 == x2) {
    x = x1;
    y = x1 * m2 + b2;
  } else if (x3 == x4) {
    x = x3;
    y = x3 * m1 + b1;
  } else {
    // The lines are endless, not segments. (0,0)-(10,10) and (0,10)-(10,0) have slopes 1 and -1
    // and intercepts 0 and 10, so x = 10 / 2 = 5 and y = 5.
    x = (b2 - b1) / (m1 - m2);
    y = x * m1 + b1;
  }
  if (out) {
    out->x = RoundToInt(x);
    out->y = RoundToInt(y);
  }
  return true;
}

void LineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double* out) {
  if (!out) return;
  // Two identical points also end here, which avoids 0 / 0.
  if (x1 == x2)
    *out = 1.5707963267948966;
  else
    *out = atan(((double)y1 - y2) / ((double)x1 - x2));
}

void MidPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IntPoint* out) {
  if (!out) return;
  out->x = RoundToInt(((double)x2 - x1) * 0.5 + x1);
  out->y = RoundToInt(((double)y2 - y1) * 0.5 + y1);
}

void PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double* out) {
  if (!out) return;
  double dx = (double)x1 - x2, dy = (double)y1 - y2;
  *out = sqrt(dx * dx + dy * dy);
}

void PerpendicularEnds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double length, IntPoint* a,
                       IntPoint* b, IntPoint* c, IntPoint* d) {
  double t;
  LineAngle(x1, y1, x2, y2, &t);
  // Swapping the end points leaves the angle unchanged, so the sides do not flip. For a horizontal
  // line and length 10, s = 0 and k = 5: A lies 5 below point 1 and B 5 above.
  double s = length * 0.5 * sin(t);
  double k = length * 0.5 * cos(t);
  if (a) *a = IntPoint{RoundToInt(x1 - s), RoundToInt(y1 + k)};
  if (b) *b = IntPoint{RoundToInt(x1 + s), RoundToInt(y1 - k)};
  if (c) *c = IntPoint{RoundToInt(x2 + s), RoundToInt(y2 - k)};
  if (d) *d = IntPoint{RoundToInt(x2 - s), RoundToInt(y2 + k)};
}

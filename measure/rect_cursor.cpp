// The rectangle cursor.
#include "measure/rect_cursor.h"

#include <cmath>

#include "display/portals.h"
#include "measure/cursors.h"
#include "measure/roi_edit.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

// Keeps a rotatable rectangle on an image, lets the mouse move, stretch and turn it, and converts
// its geometry to millimetres. Centre, length and width are held in image pixels and the angle in
// radians; display scales matter only for creating, dragging and clipping. A left press in the hit
// test yields a mode from 54 to 57, which then steers the drag steps. Creation sets these limits,
// and the length and width drags clamp against them.
double gRectLengthMin = 2.0, gRectLengthMax = 1e9, gRectWidthMin = 2.0, gRectWidthMax = 1e9;

static const double kPi = 3.14159265358979323846;

void DeleteRectangleCursor(ImageRecord* image) {
  // Without a cursor on this image the call also leaves gSubMode alone.
  if (!image || image->rectCursor.present != 1) return;
  image->rectCursor.present = 0;
  gSubMode = 0;
}

static double PixelsPerMm(const ImageRecord* image) {
  float p = image->imageChunk ? image->imageChunk->pixelsPerMm : 1.0f;
  // A missing, zero, negative or non-finite density becomes 1, so callers can divide by it; the
  // results then equal pixel counts.
  return std::isfinite(p) && p > 0 ? p : 1.0;
}

static int32_t ChunkColumns(const ImageRecord* image) {
  int32_t m = image->imageChunk ? image->imageChunk->columns : 0;
  return m > 0 ? m : ImageColumns(image);
}

static int32_t ChunkRows(const ImageRecord* image) {
  int32_t m = image->imageChunk ? image->imageChunk->rows : 0;
  return m > 0 ? m : ImageRows(image);
}

int CreateRectangleCursorIn(ImageRecord* image, int32_t portal) {
  if (!image || image->rectCursor.present) return 0;
  // At angle 0 the length lies across the image and the width down it: each in its
  // own axis's image pixels.
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
  double wp = portal >= 0 && portal < kPortals ? gPortalTable[portal].right - gPortalTable[portal].left : 256;
  RectCursor* r = &image->rectCursor;
  r->angle = 0;
  // Dividing by the scale turns screen pixels into image pixels: a portal 512 wide at scale 2
  // gives length 85.3, width 25.6 and an upper limit of 384.
  r->length = wp / 3 / zx;
  r->width = wp * 0.1 / zy;
  gRectLengthMin = gRectWidthMin = 2.0;
  gRectLengthMax = 1.5 * wp / zx;
  gRectWidthMax = 1.5 * wp / zy;
  r->centreX = (int32_t)((ChunkColumns(image) + 1) * 0.5);
  r->centreY = (int32_t)((ChunkRows(image) + 1) * 0.5);
  r->present = 1;
  gSubMode = 3;
  return 1;
}

void RectangleCorners(const RectCursor* r, double xs[4], double ys[4]) {
  double c = cos(r->angle), s = sin(r->angle), hl = r->length / 2, hw = r->width / 2;
  // With centre (100,100), length 40, width 20 and angle 0 the corners are (120,110), (80,110),
  // (80,90), (120,90), so consecutive indices share an edge.
  xs[0] = r->centreX + hl * c - hw * s, ys[0] = r->centreY + hl * s + hw * c;
  xs[1] = r->centreX - hl * c - hw * s, ys[1] = r->centreY - hl * s + hw * c;
  xs[2] = r->centreX - hl * c + hw * s, ys[2] = r->centreY - hl * s - hw * c;
  xs[3] = r->centreX + hl * c + hw * s, ys[3] = r->centreY + hl * s - hw * c;
}

void ComputeRectCursorReadouts(ImageRecord* image) {
  if (!image || !image->rectCursor.present) return;
  const RectCursor& rc = image->rectCursor;
  MeasureReadouts* r = &image->readouts;
  // The image's own pixel size and matrix: a cursor copied onto an image of
  // another field of view measures in that image's millimetres.
  double p = PixelsPerMm(image);
  double cols = ChunkColumns(image), rows = ChunkRows(image);
  r->CursorXmm = (rc.centreX - cols * 0.5) / p;
  // Rows grow downwards, so the sign is flipped to make Y positive above the centre.
  r->CursorYmm = -(rc.centreY - rows * 0.5) / p;
  r->RectLengthMm = rc.length / p;
  r->RectWidthMm = rc.width / p;
  // The stored angle runs from 0 up to 2 pi with rows growing downwards; this maps it to -180 up
  // to 180, positive upwards. A quarter turn reads -90, three quarters read 90.
  r->CursorAngle = rc.angle > kPi ? 360 - rc.angle * 180 / kPi : -rc.angle * 180 / kPi;
  ImageToPatientCoords(image, r->CursorXmm, r->CursorYmm, &r->CursorS, &r->CursorA, &r->CursorL);
}

static bool InHit(const IntRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int32_t HitTestRectangleCursorAt(const ImageRecord* image, uint32_t keys, int32_t x, int32_t y, int32_t* mode,
                                 IntRect* handle) {
  *mode = 0;
  if (!image || !image->rectCursor.present) return 0;
  const RectCursor& r = image->rectCursor;
  // The order decides overlaps, the centre winning, and also the mode: index 2, the width handle,
  // gives 56.
  const IntRect* order[4] = {&r.centreHandle, &r.lengthHandle, &r.widthHandle, &r.rotationHandle};
  for (int32_t i = 0; i < 4; i++) {
    if (!InHit(*order[i], x, y)) continue;
    if (keys & kMouseLeftButton) {
      gSubMode = 3;
      *mode = 54 + i;
      *handle = *order[i];
    }
    return i == 0 ? 1 : 2;
  }
  return 0;
}

void DragRectangleCursorTo(ImageRecord* image, int32_t portal, int32_t mode, int32_t x, int32_t y) {
  if (!image || portal < 0 || portal >= kPortals) return;
  RectCursor* r = &image->rectCursor;
  const PortalRecord& p = gPortalTable[portal];
  if (mode == 57) {
    // Rotation uses the unclamped point, so the pointer can keep turning the cursor from outside
    // the portal.
    double ix = ImageColumnOf(image, portal, x), iy = ImageRowOf(image, portal, y);
    double dx = ix - r->centreX, dy = iy - r->centreY;
    double a = dx == 0 && dy == 0 ? 0 : atan2(dy, dx);
    // atan2 gives negative angles for the upper half; the read-out expects 0 up to 2 pi. A pointer
    // straight above the centre gives -pi/2, stored as 3 pi/2.
    if (a < 0) a += 2 * kPi;
    r->angle = a;
    return;
  }
  x = ClampInt(p.left, x, p.right);
  y = ClampInt(p.top, y, p.bottom);
  double ix = ImageColumnOf(image, portal, x), iy = ImageRowOf(image, portal, y);
  double dx = ix - r->centreX, dy = iy - r->centreY;
  if (mode == 54) {
    r->centreX = (int32_t)ix;
    r->centreY = (int32_t)iy;
  } else if (mode == 55) {
    // Projects the pointer onto the long axis and doubles it, as the centre stays fixed: at angle
    // 0, dx of -30 gives length 60.
    r->length = ClampDouble(gRectLengthMin, 2 * fabs(sin(r->angle) * dy + cos(r->angle) * dx), gRectLengthMax);
  } else if (mode == 56) {
    double a = r->angle - kPi / 2;
    // Same projection on the perpendicular axis: at angle 0, dy of 12 gives width 24.
    r->width = ClampDouble(gRectWidthMin, 2 * fabs(sin(a) * dy + cos(a) * dx), gRectWidthMax);
  }
}

// Liang-Barsky clip of the segment to the closed rectangle.
static bool ClipSegment(double* x0, double* y0, double* x1, double* y1, double l, double t, double r, double b) {
  double dx = *x1 - *x0, dy = *y1 - *y0, u0 = 0, u1 = 1;
  double pv[4] = {-dx, dx, -dy, dy}, qv[4] = {*x0 - l, r - *x0, *y0 - t, b - *y0};
  for (int i = 0; i < 4; i++) {
    if (pv[i] == 0) {
      if (qv[i] < 0) return false;
      continue;
    }
    double u = qv[i] / pv[i];
    // A negative value means the segment enters across this edge, a positive one that it leaves.
    // From x -10 to 30 against 0..20, u0 becomes 0.25 and u1 0.75.
    if (pv[i] < 0) {
      if (u > u1) return false;
      if (u > u0) u0 = u;
    } else {
      if (u < u0) return false;
      if (u < u1) u1 = u;
    }
  }
  // Both ends are computed from the original start before any is overwritten.
  double nx0 = *x0 + u0 * dx, ny0 = *y0 + u0 * dy, nx1 = *x0 + u1 * dx, ny1 = *y0 + u1 * dy;
  *x0 = nx0, *y0 = ny0, *x1 = nx1, *y1 = ny1;
  return true;
}

bool ClipRectangleAxis(const ImageRecord* image, int32_t portal, IntPoint* first, IntPoint* second) {
  if (!image || portal < 0 || portal >= kPortals) return false;
  const PortalRecord& p = gPortalTable[portal];
  const RectCursor& r = image->rectCursor;
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image), hl = r.length / 2, c = cos(r.angle), s = sin(r.angle);
  double x0 = p.left + (int32_t)(zx * (r.centreX - hl * c - image->sourceX) + 0.5);
  double y0 = p.top + (int32_t)(zy * (r.centreY - hl * s - image->sourceY) + 0.5);
  double x1 = p.left + (int32_t)(zx * (r.centreX + hl * c - image->sourceX) + 0.5);
  double y1 = p.top + (int32_t)(zy * (r.centreY + hl * s - image->sourceY) + 0.5);
  if (!ClipSegment(&x0, &y0, &x1, &y1, p.left, p.top, p.right, p.bottom)) return false;
  *first = IntPoint{RoundToInt(x0), RoundToInt(y0)};
  *second = IntPoint{RoundToInt(x1), RoundToInt(y1)};
  // An axis reduced to a single pixel counts as nothing left.
  return first->x != second->x || first->y != second->y;
}

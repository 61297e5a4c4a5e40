// Measurement cursors: placing, picking, dragging and their read-outs.
#include "measure/cursors.h"

#include <cmath>
#include <cstdlib>

#include "display/portals.h"
#include "display/render.h"
#include "measure/arrows.h"
#include "measure/rect_cursor.h"
#include "measure/roi_edit.h"
#include "measure/roi_shapes.h"
#include "platform/gdi.h"
#include "store/geometry.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

int32_t gSubMode = 0;
// Screen offset from the mouse to each line end, indexed by line and then by end.
IntPoint gCursorGrab[2][2];

int DeleteCursor(ImageRecord* image, int32_t slot) {
  if (!image || slot < 0 || slot >= kCursorsPerImage) return 0;
  image->cursors[slot].present = 0;
  return 1;
}

int DeleteCursors(ImageRecord* image) {
  if (!image) return 0;
  for (int32_t slot = 0; slot < kCursorsPerImage; slot++) DeleteCursor(image, slot);
  return 1;
}

// What the display's reset of an image and of a study asks of the measurements:
// every mark of the image gone, and no measurement under way.
static void DeleteImageMarks(ImageRecord* image) {
  for (int32_t i = 0; i < kRectRois; i++) DeleteRectRoi(image, i);
  for (int32_t i = 0; i < kCircRois; i++) DeleteEllipseRoi(image, i);
  for (int32_t i = 0; i < kArbitRois; i++) DeleteArbitraryRoi(image, i);
  DeleteCursors(image);
  DeleteRectangleCursor(image);
  for (int32_t slot = kArrowsPerImage - 1; slot >= 0; slot--) DeleteArrow(image, slot);
}
static void EndMeasurement() { gSubMode = 0; }
// The constant exists for its initialiser: the comma expression installs both hooks during static
// initialisation, so no setup call is needed.
static const bool sDisplayResetHooksSet =
    (gDeleteImageMarksHook = DeleteImageMarks, gMeasureIdleHook = EndMeasurement, true);

// An index outside the table yields a shared blank record, so callers can use the result without a
// check of their own.
static const PortalRecord& PortalAt(int32_t portal) {
  static PortalRecord none;
  return portal >= 0 && portal < kPortals ? gPortalTable[portal] : none;
}

// Adding 0.5 before the cast rounds to the nearest pixel. With scale 2, sourceX 10 and the
// portal's left edge at 100, image column 30 lands on 140.
IntPoint CursorScreenPoint(const ImageRecord* image, int32_t portal, int32_t x, int32_t y) {
  const PortalRecord& p = PortalAt(portal);
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
  return IntPoint{(int32_t)((x - image->sourceX) * zx + p.left + 0.5), (int32_t)((y - image->sourceY) * zy + p.top + 0.5)};
}

// Inverse of CursorScreenPoint. With the same numbers, screen columns 139 and 140 both give image
// column 30, and 141 gives 31.
IntPoint CursorImagePoint(const ImageRecord* image, int32_t portal, double sx, double sy) {
  const PortalRecord& p = PortalAt(portal);
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
  return IntPoint{(int32_t)((sx - p.left) / zx + image->sourceX + 0.5),
                  (int32_t)((sy - p.top) / zy + image->sourceY + 0.5)};
}

static void PlaceSlot(ImageRecord* image, int32_t portal, int32_t slot, double sx, double sy) {
  IntPoint q = CursorImagePoint(image, portal, sx, sy);
  CursorSlot* c = &image->cursors[slot];
  c->x = (int16_t)q.x;
  c->y = (int16_t)q.y;
  c->value = 0;
  c->present = 1;
}

int CreatePointCursor(ImageRecord* image, int32_t portal, int32_t slot) {
  if (!image || slot < 0 || slot > 1 || image->cursors[slot].present) return 0;
  const PortalRecord& p = PortalAt(portal);
  PlaceSlot(image, portal, slot, (p.left + p.right) / 2.0, (p.top + p.bottom) / 2.0);
  image->ActiveCursor = slot;
  // A single point has no second line, so there is no partner slot.
  image->OtherCursor = -1;
  gSubMode = 1;
  return 1;
}

int PlaceDistanceCursor(ImageRecord* image, int32_t portal) {
  if (!image || image->cursors[0].present || image->cursors[1].present) return 0;
  const PortalRecord& p = PortalAt(portal);
  double cx = (p.left + p.right) / 2.0, h = p.bottom - p.top;
  PlaceSlot(image, portal, 0, cx, p.top + 0.204 * h);
  PlaceSlot(image, portal, 1, cx, p.bottom - 0.204 * h);
  image->ActiveCursor = 0;
  image->OtherCursor = -1;
  gSubMode = 1;
  return 1;
}

// Needs every slot empty, since it fills both lines. The portal width sets both axes, which keeps
// the cross symmetric on screen: with w = 400 and the corner at 0, the ends are (200, 50), (200,
// 350), (50, 200) and (350, 200).
int PlaceAngleCursor(ImageRecord* image, int32_t portal) {
  if (!image || PresentCursorCount(image) > 0) return 0;
  const PortalRecord& p = PortalAt(portal);
  double w = p.right - p.left;
  double cx = p.left + w / 2, cy = p.top + w / 2, h = 0.375 * w;
  PlaceSlot(image, portal, 0, cx, cy - h);
  PlaceSlot(image, portal, 1, cx, cy + h);
  PlaceSlot(image, portal, 2, cx - h, cy);
  PlaceSlot(image, portal, 3, cx + h, cy);
  image->ActiveCursor = 0;
  image->OtherCursor = 3;
  gSubMode = 1;
  return 1;
}

int32_t PresentCursorCount(const ImageRecord* image) {
  int32_t n = 0;
  for (int32_t i = 0; image && i < kCursorsPerImage; i++)
    if (image->cursors[i].present) n++;
  return n;
}

// The band 5 pixels either side of a line, across x for a steep line, else across y.
static bool InLineBand(const ImageRecord* image, int32_t portal, int32_t line, int32_t x, int32_t y) {
  const PortalRecord& p = PortalAt(portal);
  if (!(x >= p.left && x < p.right && y >= p.top && y < p.bottom)) return false;
  const CursorSlot& a = image->cursors[2 * line];
  const CursorSlot& b = image->cursors[2 * line + 1];
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
  double x0 = p.left + zx * (a.x - image->sourceX), y0 = p.top + zy * (a.y - image->sourceY);
  double x1 = p.left + zx * (b.x - image->sourceX), y1 = p.top + zy * (b.y - image->sourceY);
  double u = fabs(atan2(y1 - y0, x1 - x0) * 57.29577951308232);
  RoiPoint q[4];
  // The absolute value lets upward and downward lines both count as steep. The corners run round
  // the band in order; swapping two would make the outline cross itself.
  if (u > 45 && u < 135) {
    q[0] = {RoundToInt(x0 + 5), RoundToInt(y0)};
    q[1] = {RoundToInt(x0 - 5), RoundToInt(y0)};
    q[2] = {RoundToInt(x1 - 5), RoundToInt(y1)};
    q[3] = {RoundToInt(x1 + 5), RoundToInt(y1)};
  } else {
    q[0] = {RoundToInt(x0), RoundToInt(y0 + 5)};
    q[1] = {RoundToInt(x0), RoundToInt(y0 - 5)};
    q[2] = {RoundToInt(x1), RoundToInt(y1 - 5)};
    q[3] = {RoundToInt(x1), RoundToInt(y1 + 5)};
  }
  GdiRegion region = GdiCreatePolygonRegion(q, 4, QFILL_ALTERNATE);
  bool in = GdiPointInRegion(region, x, y);
  GdiDeleteRegion(region);
  return in;
}

// Returns the slot with kind 2, 4 plus the line with kind 1, or -1 with kind 0. Points are tried
// before lines because the line bands also cover their ends. Without the button the cursors and
// gSubMode stay untouched, so it can serve for hovering.
int32_t HitTestCursorsAt(ImageRecord* image, int32_t portal, uint32_t keys, int32_t x, int32_t y, int32_t* kind,
                         IntPoint* moveTo) {
  *kind = 0;
  if (!image || portal < 0) return -1;
  bool button = (keys & kMouseLeftButton) != 0;
  for (int32_t slot = 0; slot < kCursorsPerImage; slot++) {
    const CursorSlot& c = image->cursors[slot];
    if (!c.present) continue;
    IntPoint s = CursorScreenPoint(image, portal, c.x, c.y);
    if (!(x >= s.x - 6 && x < s.x + 6 && y >= s.y - 6 && y < s.y + 6)) continue;
    if (button) {
      int32_t old = image->ActiveCursor;
      // The partner changes just when the pick moves to the other line: from slot 0 to 3 it
      // becomes 0, from 0 to 1 it is kept. Active and partner slot thus stay on different lines
      // for the angle.
      if (old >= 0 && old / 2 != slot / 2) image->OtherCursor = old;
      image->ActiveCursor = slot;
      gSubMode = 1;
      if (moveTo) *moveTo = s;
    }
    *kind = 2;
    return slot;
  }
  for (int32_t line = 0; line < 2; line++) {
    if (!image->cursors[2 * line].present || !image->cursors[2 * line + 1].present) continue;
    if (InLineBand(image, portal, line, x, y)) {
      if (button) gSubMode = 1;
      *kind = 1;
      return 4 + line;
    }
  }
  return -1;
}

// Stores end minus mouse: an end at 150 grabbed at 140 keeps 10, and a mouse later at 160 puts it
// at 170.
void GrabCursorLine(ImageRecord* image, int32_t portal, int32_t line, int32_t x, int32_t y) {
  if (!image || line < 0 || line > 1) return;
  for (int32_t e = 0; e < 2; e++) {
    const CursorSlot& c = image->cursors[2 * line + e];
    IntPoint s = CursorScreenPoint(image, portal, c.x, c.y);
    gCursorGrab[line][e] = IntPoint{s.x - x, s.y - y};
  }
}

// The screen point as an image point, limited to the last shown pixel on each axis
// (the shown rectangle need not be square).
static IntPoint LimitedImagePoint(const ImageRecord* image, int32_t portal, int32_t sx, int32_t sy) {
  // Rounding can step past the last pixel: at scale 2 with 256 columns shown from 0, an offset of
  // 511 gives 256, cut to 255. Callers have already checked the portal's edges, so the lower side
  // needs no limit.
  IntPoint q = CursorImagePoint(image, portal, sx, sy);
  if (q.x > image->sourceX + image->sourceWidth - 1) q.x = image->sourceX + image->sourceWidth - 1;
  if (q.y > image->sourceY + image->sourceHeight - 1) q.y = image->sourceY + image->sourceHeight - 1;
  return q;
}

bool MoveCursorPoints(ImageRecord* image, int32_t portal, int32_t mode, int32_t x, int32_t y) {
  if (!image || portal < 0) return false;
  const PortalRecord& p = PortalAt(portal);
  // Keeps the low 16 bits as a signed number, so a coordinate handed over as 65535 counts as -1.
  x = (int16_t)x;
  y = (int16_t)y;
  if (!(x >= p.left && x < p.right && y >= p.top && y < p.bottom)) return false;
  if (mode == 51) {
    int32_t slot = image->ActiveCursor;
    if (slot < 0 || slot >= kCursorsPerImage) return false;
    IntPoint q = LimitedImagePoint(image, portal, x, y);
    image->cursors[slot].x = (int16_t)q.x;
    image->cursors[slot].y = (int16_t)q.y;
  } else if (mode == 52 || mode == 53) {
    int32_t line = mode - 52;
    IntPoint ends[2];
    // Both ends are tested before either is written; otherwise a line pushed against the edge
    // would move one end and change its length.
    for (int32_t e = 0; e < 2; e++) {
      ends[e] = IntPoint{x + gCursorGrab[line][e].x, y + gCursorGrab[line][e].y};
      if (ends[e].x < p.left || ends[e].x > p.right || ends[e].y < p.top || ends[e].y > p.bottom) return false;
    }
    for (int32_t e = 0; e < 2; e++) {
      IntPoint q = LimitedImagePoint(image, portal, ends[e].x, ends[e].y);
      image->cursors[2 * line + e].x = (int16_t)q.x;
      image->cursors[2 * line + e].y = (int16_t)q.y;
    }
  } else {
    return false;
  }
  gSubMode = 1;
  return true;
}

// Without a usable scale the factor is 1, so lengths come out in pixels and the divisions stay
// defined.
static double PixelsPerMm(const ImageRecord* image) {
  float p = image->imageChunk ? image->imageChunk->pixelsPerMm : 1.0f;
  return std::isfinite(p) && p > 0 ? p : 1.0;
}

static int32_t MatrixWidth(const ImageRecord* image) {
  int32_t m = image->imageChunk ? image->imageChunk->columns : 0;
  return m > 0 ? m : ImageColumns(image);
}

static int32_t MatrixHeight(const ImageRecord* image) {
  int32_t m = image->imageChunk ? image->imageChunk->rows : 0;
  return m > 0 ? m : ImageRows(image);
}

// The vertex is where the two lines meet, and the law of cosines gives the angle between the arms
// to the active and the partner end. Arms of 3 and 4 with ends 5 apart give cosine 0, so 90
// degrees. The result is 0 when IntersectLines fails and -1 when no two arms can be formed.
double ComputeTwoLineAngle(const ImageRecord* image) {
  const CursorSlot* c = image->cursors;
  IntPoint P;
  if (!IntersectLines(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, &P)) return 0;
  int32_t a = image->ActiveCursor, b = image->OtherCursor;
  if (a < 0 || a > 3 || b < 0 || b > 3) return -1;
  double dbp, dap, dab;
  PointDistance(c[b].x, c[b].y, P.x, P.y, &dbp);
  PointDistance(c[a].x, c[a].y, P.x, P.y, &dap);
  PointDistance(c[a].x, c[a].y, c[b].x, c[b].y, &dab);
  // An end lying on the vertex has no arm, so the line's other end takes over (b ^= 1 turns 2 into
  // 3), and the distance between the ends must be measured again.
  if (!(dbp > 0)) {
    b ^= 1;
    PointDistance(c[b].x, c[b].y, P.x, P.y, &dbp);
    PointDistance(c[a].x, c[a].y, c[b].x, c[b].y, &dab);
  }
  if (!(dap > 0)) {
    a ^= 1;
    PointDistance(c[a].x, c[a].y, P.x, P.y, &dap);
    PointDistance(c[a].x, c[a].y, c[b].x, c[b].y, &dab);
  }
  if (!(dap > 0) || !(dbp > 0) || !(dab > 0)) return -1;
  // Rounding can carry the cosine a hair past 1 for nearly straight arms.
  double cosine = ClampDouble(-1.0, (dap * dap + dbp * dbp - dab * dab) / (2 * dap * dbp), 1.0);
  return acos(cosine) * 57.29577951308232;
}

// Read-outs whose cursors are not present keep their earlier values.
void ComputeCursorReadouts(ImageRecord* image) {
  if (!image) return;
  MeasureReadouts* r = &image->readouts;
  double p = PixelsPerMm(image);
  // The image centre is (width / 2, height / 2) of the matrix, whatever its shape.
  int32_t m = MatrixWidth(image), mh = MatrixHeight(image);
  int32_t a = image->ActiveCursor;
  if (a >= 0 && a < kCursorsPerImage && image->cursors[a].present) {
    int32_t x = image->cursors[a].x, y = image->cursors[a].y;
    if (x > m - 1) x = m - 1;
    if (y > mh - 1) y = mh - 1;
    int32_t cols = ImageColumns(image), rows = ImageRows(image);
    if (image->pixels && x >= 0 && y >= 0 && x < cols && y < rows)
      r->CursorPixelValue = image->pixels[(size_t)y * cols + x];
    // Millimetres from the centre, x to the right and y upwards: at 2 pixels per mm in a 256 x 256
    // matrix, pixel (192, 64) is (32, 32).
    r->CursorXmm = (x - m / 2.0) / p;
    r->CursorYmm = (mh / 2.0 - y) / p;
    ImageToPatientCoords(image, r->CursorXmm, r->CursorYmm, &r->CursorS, &r->CursorA, &r->CursorL);
  }
  const CursorSlot* c = image->cursors;
  if (c[0].present && c[1].present) {
    double dx = c[1].x - c[0].x, dy = c[1].y - c[0].y;
    // Rows count downwards, so dy is negated to make a line rising to the right positive: dx = 10,
    // dy = -10 gives 45 degrees.
    r->CursorAngle = dx == 0 && dy == 0 ? 0 : atan2(-dy, dx) * 57.29577951308232;
    r->LengthAB = sqrt(dx * dx + dy * dy) / p;
  }
  if (c[2].present && c[3].present) {
    // Replaces the slope of the first line stored just above, so this block has to come second.
    r->CursorAngle = ComputeTwoLineAngle(image);
    double dx = c[3].x - c[2].x, dy = c[3].y - c[2].y;
    r->LengthCD = sqrt(dx * dx + dy * dy) / p;
  }
}

// The axis (0 I, 1 L, 2 A) an edge letter names and its factors at the left and
// top edge; false for any other letter.
static bool EdgeLetter(char letter, int* axis, int* leftFactor, int* topFactor) {
  switch (letter) {
    case 'A': *axis = 2; *leftFactor = -1; *topFactor = 1; return true;
    case 'P': *axis = 2; *leftFactor = 1; *topFactor = -1; return true;
    case 'S': *axis = 0; *leftFactor = 1; *topFactor = -1; return true;
    case 'I': *axis = 0; *leftFactor = -1; *topFactor = 1; return true;
    case 'R': *axis = 1; *leftFactor = 1; *topFactor = -1; return true;
    case 'L': *axis = 1; *leftFactor = -1; *topFactor = 1; return true;
  }
  return false;
}

// Takes x and y in millimetres from the image centre, as ComputeCursorReadouts derives them. A
// valid displayed plane is used directly; otherwise the directions are rebuilt from the plane
// angles and edge labels. The outputs stay 0 when there is no image chunk, a label is unknown or a
// code is out of range.
void ImageToPatientCoords(const ImageRecord* image, double x, double y, double* s, double* a, double* l) {
  *s = *a = *l = 0;
  if (!image || !image->imageChunk) return;
  const ImageChunk* chunk = image->imageChunk;
  double lc = chunk->sliceCentre1, ac = chunk->sliceCentre2, sc = chunk->sliceCentre3;
  if (image->labelValid) {
    // Entries 0 to 2 scale x and 3 to 5 scale y, each triple in the order L, A, S.
    const double* d = image->displayedPlane;
    *s = sc + x * d[2] - y * d[5];
    *a = ac - x * d[1] + y * d[4];
    *l = lc + x * d[0] - y * d[3];
    return;
  }
  double vectors[3][3];
  RotationMatrixFromAngles(vectors[0], vectors[1], vectors[2], chunk->planeAngle1, chunk->planeAngle2,
                           chunk->planeAngle3);
  int planeClass, codes[3];
  ClassifyPlaneOrientation(vectors[0], vectors[1], vectors[2], &planeClass, &codes[0], &codes[1], &codes[2]);
  int hAxis, vAxis, hLeft, hTop, vLeft, vTop;
  if (!EdgeLetter(chunk->label2[0], &hAxis, &hLeft, &hTop) || !EdgeLetter(chunk->label1[0], &vAxis, &vLeft, &vTop))
    return;
  // A code is a signed, 1-based vector number: -2 picks vectors[1] and reverses its direction. The
  // range test below keeps the index inside the three vectors.
  int hc = codes[hAxis], vc = codes[vAxis];
  int hn = abs(hc), vn = abs(vc);
  if (hn < 1 || hn > 3 || vn < 1 || vn > 3) return;
  const double* H = vectors[hn - 1];
  const double* V = vectors[vn - 1];
  // The code's sign combines with the edge factor: code -2 with the letter R at the left gives h =
  // -1. Vector component 0 feeds S with reversed sign, 1 feeds L and 2 feeds A.
  double h = SignOf(hc) * hLeft, v = SignOf(vc) * vTop;
  *s = sc - (v * V[0] * y + h * H[0] * x);
  *a = ac + v * V[2] * y + h * H[2] * x;
  *l = lc + v * V[1] * y + h * H[1] * x;
}

// ROI editing without a window: the geometry of placing, hit testing, moving and
// resizing.
#include "measure/roi_edit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/portals.h"
#include "measure/roi_shapes.h"
#include "measure/roi_stats.h"
#include "platform/gdi.h"
#include "store/numeric.h"

// Turns mouse positions and drags in a portal into changes to the rectangle, ellipse and polygon
// ROIs stored in an image record. Drawing starts with a Begin function, grows through
// SetDrawnCorner or AddArbitraryVertex, and reaches the statistics through UpdateRoiStats. Editing
// an existing shape starts with HitTestRoiAt, whose code tells a move (EndRoiMoveBy) from a resize
// (EndRoiResizeBy). ROI geometry is held in image pixels, so window positions and drag distances
// are divided by the display scale before they are stored. A shape's present flag decides whether
// the hit test, RoiBox and RoiStatsOf see it.
double ImageZoom(const ImageRecord* image) { return DisplayScaleY(image); }

// An out-of-range portal gets one shared blank record, so callers can read left and top without a
// check of their own.
static const PortalRecord* PortalOf(int32_t portal) {
  static PortalRecord none;
  return portal >= 0 && portal < kPortals ? &gPortalTable[portal] : &none;
}

// Takes off the portal's left edge, undoes the zoom, then adds the first visible column. With left
// 100, scale 2 and sourceX 10, x = 130 gives 15 + 10 + 0.5, cut to 25, and x = 131 gives 26.
int32_t ImageColumnOf(const ImageRecord* image, int32_t portal, int32_t x) {
  return (int32_t)((x - PortalOf(portal)->left) / DisplayScaleX(image) + image->sourceX + 0.5);
}

int32_t ImageRowOf(const ImageRecord* image, int32_t portal, int32_t y) {
  return (int32_t)((y - PortalOf(portal)->top) / DisplayScaleY(image) + image->sourceY + 0.5);
}

// The portal's own left edge is not added, so callers needing a window position must add it. With
// scale 2 and sourceX 10, column 25 gives 30.
int32_t PortalXOf(const ImageRecord* image, double column) {
  return (int32_t)(DisplayScaleX(image) * (column - image->sourceX) + 0.5);
}

int32_t PortalYOf(const ImageRecord* image, double row) {
  return (int32_t)(DisplayScaleY(image) * (row - image->sourceY) + 0.5);
}

int32_t ImageColumns(const ImageRecord* image) {
  return image && image->dibHeader ? image->dibHeader->header.width : 0;
}

// A DIB may store a negative height for top-down rows, so the sign is dropped.
int32_t ImageRows(const ImageRecord* image) {
  int32_t rows = image && image->dibHeader ? image->dibHeader->header.height : 0;
  return rows < 0 ? -rows : rows;
}

// BeginArbitraryRoi allocates by this number and AddArbitraryVertex stops by it, so both must keep
// using it and the image size must not grow while the array lives. The product is made in 64 bits
// so that large dimensions cannot overflow before the cap of 1 << 24.
int32_t ArbitVertexCapacity(const ImageRecord* image) {
  int64_t n = (int64_t)ImageColumns(image) * ImageRows(image);
  if (n < 1) n = 1;
  if (n > (1 << 24)) n = 1 << 24;
  return (int32_t)n;
}

// ROI numbers run through rectangles, ellipses and polygons in turn; the first number of a kind is
// subtracted to index its array. A null image or a number outside these ranges counts as absent.
bool RoiIsPresent(const ImageRecord* image, int32_t roi) {
  if (!image) return false;
  if (roi >= RoiRect1 && roi <= RoiRect2) return image->rectRois[roi].present != 0;
  if (roi >= RoiEllipse1 && roi <= RoiEllipse2) return image->circRois[roi - RoiEllipse1].present != 0;
  if (roi >= RoiArbitrary1 && roi < RoiArbitrary1 + kArbitRois) return image->arbitRois[roi - RoiArbitrary1].present != 0;
  return false;
}

// Only the flag changes. The box, vertices and statistics stay in the slot, and a polygon's vertex
// array is kept for BeginArbitraryRoi to reuse.
void SetRoiPresent(ImageRecord* image, int32_t roi, int32_t present) {
  if (!image) return;
  if (roi >= RoiRect1 && roi <= RoiRect2) image->rectRois[roi].present = present;
  else if (roi >= RoiEllipse1 && roi <= RoiEllipse2) image->circRois[roi - RoiEllipse1].present = present;
  else if (roi >= RoiArbitrary1 && roi < RoiArbitrary1 + kArbitRois) image->arbitRois[roi - RoiArbitrary1].present = present;
}

// Views the ROI's own coordinates as an IntRect, so writes through the pointer change the ROI
// itself. This relies on left, top, right and bottom lying together in the ROI structs in
// IntRect's order. Polygons have no stored box and give null.
static IntRect* BoxOf(ImageRecord* image, int32_t roi) {
  if (roi >= RoiRect1 && roi <= RoiRect2) return (IntRect*)&image->rectRois[roi].left;
  if (roi >= RoiEllipse1 && roi <= RoiEllipse2) return (IntRect*)&image->circRois[roi - RoiEllipse1].left;
  return nullptr;
}
static_assert(sizeof(IntRect) == 4 * sizeof(int32_t), "a box is four coordinates");

// The presence test also rejects a null image and bad numbers, so it must come before any slot is
// indexed. On false, box is left untouched.
bool RoiBox(const ImageRecord* image, int32_t roi, IntRect* box) {
  if (!RoiIsPresent(image, roi)) return false;
  if (roi <= RoiEllipse2) {
    *box = *BoxOf((ImageRecord*)image, roi);
    return true;
  }
  const ArbitRoi& a = image->arbitRois[roi - RoiArbitrary1];
  if (!a.points || a.lastIndex < 0) return false;
  // lastIndex is the index of the last vertex, not a count, hence the + 1.
  GdiRegion region = GdiCreatePolygonRegion(a.points, a.lastIndex + 1, a.fillMode);
  GdiRegionBox(region, box);
  GdiDeleteRegion(region);
  return true;
}

// A new ROI starts with the window the image has at that moment; later changes to the image's
// window do not reach it from here.
static bool CopyImageWindow(ImageRecord* image, int32_t roi) {
  SetRoiWindow(image, roi, image->windowLevel, image->windowWidth);
  return true;
}

// Both corners start at the pressed point. The present flag is not set here, so the hit test
// passes over the shape until it is marked present.
static int BeginBox(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y) {
  IntRect* box = BoxOf(image, roi);
  CopyImageWindow(image, roi);
  box->left = box->right = ImageColumnOf(image, portal, x);
  box->top = box->bottom = ImageRowOf(image, portal, y);
  return 1;
}

int BeginRectRoi(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y) {
  if (!image || roi < RoiRect1 || roi > RoiRect2 || RoiIsPresent(image, roi)) return 0;
  return BeginBox(image, portal, roi, x, y);
}

int BeginEllipseRoi(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y) {
  if (!image || roi < RoiEllipse1 || roi > RoiEllipse2 || RoiIsPresent(image, roi)) return 0;
  return BeginBox(image, portal, roi, x, y);
}

int BeginArbitraryRoi(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y) {
  if (!image || roi < RoiArbitrary1 || roi >= RoiArbitrary1 + kArbitRois || RoiIsPresent(image, roi)) return 0;
  ArbitRoi* a = &image->arbitRois[roi - RoiArbitrary1];
  CopyImageWindow(image, roi);
  // An array left from an earlier polygon in this slot is reused, so it is allocated only once;
  // stale vertices beyond lastIndex are never read here.
  if (!a->points) a->points = (RoiPoint*)calloc((size_t)ArbitVertexCapacity(image), sizeof(RoiPoint));
  if (!a->points) return 0;
  // Index 0 means one vertex, the pressed point. AddArbitraryVertex refuses a negative index, so
  // this must be set before any vertex is added.
  a->lastIndex = 0;
  a->points[0].x = ImageColumnOf(image, portal, x);
  a->points[0].y = ImageRowOf(image, portal, y);
  a->fillMode = 1;
  return 1;
}

bool AddArbitraryVertex(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y) {
  if (!image || roi < RoiArbitrary1 || roi >= RoiArbitrary1 + kArbitRois) return false;
  ArbitRoi* a = &image->arbitRois[roi - RoiArbitrary1];
  // Every mouse move adds a vertex; a long freehand drawing stops at the array's end.
  if (!a->points || a->lastIndex < 0 || a->lastIndex + 1 >= ArbitVertexCapacity(image)) return false;
  a->lastIndex++;
  a->points[a->lastIndex].x = ImageColumnOf(image, portal, x);
  a->points[a->lastIndex].y = ImageRowOf(image, portal, y);
  return true;
}

// Left and top stay as the fixed anchor and only right and bottom follow the mouse, so a drag up
// or left leaves the box inverted until it is normalised.
void SetDrawnCorner(ImageRecord* image, int32_t roi, uint32_t keys, int32_t mx, int32_t my) {
  if (!image || roi < RoiRect1 || roi > RoiEllipse2) return;
  IntRect* box = BoxOf(image, roi);
  // The anchor is taken back to portal pixels to be comparable with mx and my, which are relative
  // to the portal.
  int32_t sx = PortalXOf(image, box->left), sy = PortalYOf(image, box->top);
  int32_t cx = mx, cy = my;
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
  if (keys & kMouseShiftKey) {
    // The square is one of the image: the shorter side in image pixels decides, and
    // the other side takes it in its own axis's screen pixels (on a square view the
    // shorter screen drag, as ever).
    int32_t dx = mx - sx, dy = my - sy;
    // With scales 2 across and 1 down, a drag of 40 by -30 is 20 by 30 image pixels. The width is
    // shorter, so the corner goes 20 screen pixels up and the box becomes 20 by 20 in the image.
    double ax = abs(dx) / zx, ay = abs(dy) / zy;
    if (ax <= ay)
      cy = sy + (dy >= 0 ? 1 : -1) * RoundToInt(ax * zy);
    else
      cx = sx + (dx >= 0 ? 1 : -1) * RoundToInt(ay * zx);
  }
  // The same mapping as ImageColumnOf without the portal's left edge, which cx does not contain.
  box->right = (int32_t)(cx / zx + image->sourceX + 0.5);
  box->bottom = (int32_t)(cy / zy + image->sourceY + 0.5);
}

void MarkArbitraryRoi(ImageRecord* image, int32_t roi) {
  if (!image || roi < RoiArbitrary1 || roi >= RoiArbitrary1 + kArbitRois) return;
  image->arbitRois[roi - RoiArbitrary1].present = 1;
}

// Shapes are normalised first and the statistics computed once at the end, so they are taken from
// the final boxes.
void UpdateRoiStats(ImageRecord* image, int32_t portal) {
  if (!image) return;
  for (int32_t i = 0; i < kRectRois; i++)
    if (image->rectRois[i].present) NormalizeRectRoi(image, portal, RoiRect1 + i);
  for (int32_t i = 0; i < kCircRois; i++)
    if (image->circRois[i].present) NormalizeEllipseRoi(image, portal, RoiEllipse1 + i);
  for (int32_t i = 0; i < kArbitRois; i++)
    if (image->arbitRois[i].present) MarkArbitraryRoi(image, RoiArbitrary1 + i);
  ComputeRoiStats(image);
}

// Each rectangle owns four consecutive handle codes, one per corner, and each ellipse a single
// ring code. Body codes are the ROI numbers themselves.
int32_t RoiOfHitCode(int32_t code) {
  if (code >= RoiRect1 && code < RoiArbitrary1 + kArbitRois) return code;
  if (code >= RoiRect1Handle && code < RoiRect1Handle + 4) return RoiRect1;
  if (code >= RoiRect2Handle && code < RoiRect2Handle + 4) return RoiRect2;
  if (code == RoiEllipse1Ring) return RoiEllipse1;
  if (code == RoiEllipse2Ring) return RoiEllipse2;
  return RoiNone;
}

// Right and bottom are exclusive: a box from 10 to 20 holds columns 10 to 19. An empty or inverted
// box holds nothing.
static bool InRect(const IntRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The first match wins, so where shapes overlap the lower-numbered one is picked, and a handle of
// the first rectangle beats the body of the second.
int32_t HitTestRoiAt(const ImageRecord* image, int32_t column, int32_t row) {
  if (!image) return RoiNone;
  for (int32_t i = 0; i < kRectRois; i++) {
    const RectRoi& r = image->rectRois[i];
    if (!r.present) continue;
    if (InRect(IntRect{r.left, r.top, r.right, r.bottom}, column, row)) return RoiRect1 + i;
    for (int32_t h = 0; h < 4; h++)
      if (InRect(r.handles[h], column, row)) return RoiRect1Handle + 4 * i + h;
  }
  for (int32_t i = 0; i < kCircRois; i++) {
    const CircRoi& c = image->circRois[i];
    if (!c.present) continue;
    GdiRegion body = GdiCreateEllipticRegion(c.left, c.top, c.right, c.bottom);
    // An ellipse narrower than 18 pixels has no inner ellipse: the ring is all of it.
    bool hasInner = c.right - c.left > 18 && c.bottom - c.top > 18;
    // The 9 pixels are image pixels, so the grab band widens on screen with the zoom.
    GdiRegion inner = hasInner ? GdiCreateEllipticRegion(c.left + 9, c.top + 9, c.right - 9, c.bottom - 9) : nullptr;
    GdiRegion outer = GdiCreateEllipticRegion(c.left - 9, c.top - 9, c.right + 9, c.bottom + 9);
    bool inBody = GdiPointInRegion(body, column, row);
    // The ring is where the outer and inner ellipses disagree. As the body is reported first, the
    // ring code is returned only for points outside the ellipse itself.
    bool inRing = GdiPointInRegion(outer, column, row) != GdiPointInRegion(inner, column, row);
    // The regions are released before either return, so no GDI object outlives the call.
    GdiDeleteRegion(body);
    GdiDeleteRegion(inner);
    GdiDeleteRegion(outer);
    if (inBody) return RoiEllipse1 + i;
    if (inRing) return RoiEllipse1Ring + i;
  }
  for (int32_t i = 0; i < kArbitRois; i++) {
    const ArbitRoi& a = image->arbitRois[i];
    if (!a.present || !a.points || a.lastIndex < 0) continue;
    GdiRegion region = GdiCreatePolygonRegion(a.points, a.lastIndex + 1, a.fillMode);
    bool in = GdiPointInRegion(region, column, row);
    GdiDeleteRegion(region);
    if (in) return RoiArbitrary1 + i;
  }
  return RoiNone;
}

static int32_t Sign(int32_t v) { return v >= 0 ? 1 : -1; }

// With Shift the longer side is cut to the shorter by moving the grabbed corner; the opposite
// corner stays. A box of 30 by 50 from (0, 0) gets bottom 30 when corner 2 is held, and top 20
// when corner 0 is held.
void ConstrainRoiBox(uint32_t keys, IntRect* box, int32_t corner) {
  if (keys & kMouseShiftKey) {
    int32_t w = abs(box->right - box->left), h = abs(box->bottom - box->top);
    if (h >= w && box->top != box->bottom) {
      // The sign keeps the box on the same side of its fixed edge when the drag has turned it
      // inside out.
      int32_t s = Sign(box->bottom - box->top);
      if (corner == 0 || corner == 1)
        box->top = box->bottom - w * s;
      else
        box->bottom = box->top + w * s;
    } else if (box->left != box->right) {
      int32_t s = Sign(box->right - box->left);
      if (corner == 0 || corner == 3)
        box->left = box->right - h * s;
      else
        box->right = box->left + h * s;
    }
  }
  // Runs without Shift too. A width of 0 with Shift first shrinks the height to 0, and these two
  // lines then leave a box of 1 by 1.
  if (box->left == box->right) box->right = box->left + 1;
  if (box->top == box->bottom) box->bottom = box->top + 1;
}

// Points on a centre line count as right or bottom, so the exact centre gives corner 2.
int32_t QuadrantCorner(double px, double py, double cx, double cy) {
  if (px < cx) return py < cy ? 0 : 3;
  return py < cy ? 1 : 2;
}

// Corners 0 and 3 share the left side, 0 and 1 the top. The corner may cross the opposite one;
// order is not restored here.
void MoveBoxCorner(IntRect* box, int32_t corner, int32_t dx, int32_t dy) {
  if (corner == 0 || corner == 3) box->left += dx;
  else box->right += dx;
  if (corner == 0 || corner == 1) box->top += dy;
  else box->bottom += dy;
}

// Window pixels of a drag as image pixels at the given scale, half a pixel and more
// rounding away from zero: a drag out and back again puts the shape where it was.
static int32_t DeltaInPixels(int32_t delta, double scale) {
  // At scale 2 a drag of 3 is 1.5 and gives 2, and -3 gives -2; adding 0.5 to both signs would
  // turn -1.5 into -1 and let the shape drift.
  double d = delta / scale;
  return d >= 0 ? (int32_t)(d + 0.5) : -(int32_t)(-d + 0.5);
}

// Right and bottom may equal the image size because those edges are exclusive.
static void ClampBox(IntRect* box, int32_t width, int32_t height) {
  if (box->left < 0) box->left = 0;
  if (box->top < 0) box->top = 0;
  if (box->right > width) box->right = width;
  if (box->bottom > height) box->bottom = height;
}

void EndRoiMoveBy(ImageRecord* image, int32_t portal, int32_t roi, int32_t deltaX, int32_t deltaY) {
  if (!image) return;
  int32_t dx = DeltaInPixels(deltaX, DisplayScaleX(image)), dy = DeltaInPixels(deltaY, DisplayScaleY(image));
  int32_t width = ImageColumns(image), height = ImageRows(image);
  if (roi >= RoiRect1 && roi <= RoiEllipse2) {
    IntRect* box = BoxOf(image, roi);
    box->left += dx;
    box->right += dx;
    box->top += dy;
    box->bottom += dy;
    // The box is cut at the border, not pushed back inside: in an image 512 wide, a box from 480
    // to 500 moved by 20 ends as 500 to 512.
    ClampBox(box, width, height);
    if (roi <= RoiRect2)
      NormalizeRectRoi(image, portal, roi);
    else
      NormalizeEllipseRoi(image, portal, roi);
  } else if (roi >= RoiArbitrary1 && roi < RoiArbitrary1 + kArbitRois) {
    ArbitRoi* a = &image->arbitRois[roi - RoiArbitrary1];
    if (a->points)
      for (int32_t i = 0; i <= a->lastIndex; i++) {
        RoiPoint* p = &a->points[i];
        p->x += dx;
        p->y += dy;
        // Each vertex is clamped alone, so a polygon pushed over the border is flattened against
        // it, and moving it back does not restore its outline.
        if (p->x < 0) p->x = 0;
        if (p->x > width) p->x = width;
        if (p->y < 0) p->y = 0;
        if (p->y > height) p->y = height;
      }
    a->present = 1;
  }
  ComputeRoiStats(image);
}

void EndRoiResizeBy(ImageRecord* image, int32_t portal, int32_t code, uint32_t keys, int32_t pressX,
                    int32_t pressY, int32_t deltaX, int32_t deltaY) {
  if (!image) return;
  int32_t dx = DeltaInPixels(deltaX, DisplayScaleX(image)), dy = DeltaInPixels(deltaY, DisplayScaleY(image));
  int32_t roi = RoiOfHitCode(code);
  if (code >= RoiRect1Handle && code < RoiRect2Handle + 4) {
    // Handle codes run on from the first rectangle to the second, four each, so the remainder is
    // the corner: offset 6 is corner 2 of the second rectangle.
    int32_t corner = (code - RoiRect1Handle) % 4;
    IntRect* box = BoxOf(image, roi);
    MoveBoxCorner(box, corner, dx, dy);
    ConstrainRoiBox(keys, box, corner);
    image->activeRoi = roi;
    NormalizeRectRoi(image, portal, roi);
  } else if (code == RoiEllipse1Ring || code == RoiEllipse2Ring) {
    IntRect* box = BoxOf(image, roi);
    const PortalRecord* p = PortalOf(portal);
    // The centre is put in window coordinates to match the press point. A box from 10 to 20 with
    // sourceX 5, scale 2 and portal left 100 has its centre at 100 + 2 * (15 - 5) = 120.
    double cx = p->left + DisplayScaleX(image) * ((box->left + box->right) * 0.5 - image->sourceX);
    double cy = p->top + DisplayScaleY(image) * ((box->top + box->bottom) * 0.5 - image->sourceY);
    // The corner is chosen from where the drag began and from the box before it moves, so crossing
    // the centre during the drag does not switch corners.
    int32_t corner = QuadrantCorner(pressX, pressY, cx, cy);
    MoveBoxCorner(box, corner, dx, dy);
    ConstrainRoiBox(keys, box, corner);
    ClampBox(box, ImageColumns(image), ImageRows(image));
    image->activeRoi = roi;
    NormalizeEllipseRoi(image, portal, roi);
  }
  ComputeRoiStats(image);
}

// On false, level and width are left unwritten, so callers must test the result before using them.
bool GetRoiWindow(const ImageRecord* image, int32_t roi, int32_t* level, int32_t* width) {
  if (!image) return false;
  if (roi >= RoiRect1 && roi <= RoiRect2) {
    *level = image->rectRois[roi].windowLevel;
    *width = image->rectRois[roi].windowWidth;
  } else if (roi >= RoiEllipse1 && roi <= RoiEllipse2) {
    *level = image->circRois[roi - RoiEllipse1].windowLevel;
    *width = image->circRois[roi - RoiEllipse1].windowWidth;
  } else if (roi >= RoiArbitrary1 && roi < RoiArbitrary1 + kArbitRois) {
    *level = image->arbitRois[roi - RoiArbitrary1].windowLevel;
    *width = image->arbitRois[roi - RoiArbitrary1].windowWidth;
  } else {
    return false;
  }
  return true;
}

void SetRoiWindow(ImageRecord* image, int32_t roi, int32_t level, int32_t width) {
  if (!image) return;
  if (roi >= RoiRect1 && roi <= RoiRect2) {
    image->rectRois[roi].windowLevel = level;
    image->rectRois[roi].windowWidth = width;
  } else if (roi >= RoiEllipse1 && roi <= RoiEllipse2) {
    image->circRois[roi - RoiEllipse1].windowLevel = level;
    image->circRois[roi - RoiEllipse1].windowWidth = width;
  } else if (roi >= RoiArbitrary1 && roi < RoiArbitrary1 + kArbitRois) {
    image->arbitRois[roi - RoiArbitrary1].windowLevel = level;
    image->arbitRois[roi - RoiArbitrary1].windowWidth = width;
  }
}

// The pointer leads into the image record itself, so it shows later recomputations and must not
// outlive the image.
const RoiStats* RoiStatsOf(const ImageRecord* image, int32_t roi) {
  if (!RoiIsPresent(image, roi)) return nullptr;
  if (roi <= RoiRect2) return &image->rectRois[roi].stats;
  if (roi <= RoiEllipse2) return &image->circRois[roi - RoiEllipse1].stats;
  return &image->arbitRois[roi - RoiArbitrary1].stats;
}

// Absent ROIs give null and are skipped, so an empty slot is not counted as a zero area.
int32_t CountZeroAreaRois(const ImageRecord* image, int32_t first, int32_t last) {
  int32_t n = 0;
  for (int32_t roi = first; roi <= last; roi++) {
    const RoiStats* s = RoiStatsOf(image, roi);
    if (s && s->area == 0) n++;
  }
  return n;
}

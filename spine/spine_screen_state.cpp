// The spine screen's state, its displayed copy and its mouse steps.
#include "spine/spine_screen_state.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/image_update.h"
#include "display/portals.h"
#include "process/image_copies.h"
#include "store/errors.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

// Turns mouse messages into edits of the spine marks, and keeps the image copy, view and pane
// rectangles those marks lie on. Presses, moves and releases are dispatched on gSpineMouseMode:
// drawing modes fill the newest mark, idle mode hit-tests and may switch to dragging, and zoom
// mode changes the visible rectangle. Marks in gSpineSet are in pane coordinates, so during a zoom
// they are rebuilt from gSpineShadow after each view change. SpineBeginSession has to come first
// because it allocates both sets, and SpineLoadImage supplies the copy whose size the view
// arithmetic needs. The dialog is reached through the nullable callbacks in gSpineUi.
SpineMeasurementSet* gSpineSet = nullptr;
SpineMeasurementSet* gSpineShadow = nullptr;
int32_t gSpineMouseMode = SpineModeIdle;
SpineDisplayFlags gSpineFlags;
ImageRecord gSpineImage;
ImageRecord* gSpineSource = nullptr;
StudyRecord* gSpineStudy = nullptr;
int32_t gSpineSourceIndex = 0;
int32_t gSpineFirstImage = 0;
int32_t gSpineSavedLevel = 0, gSpineSavedWidth = 0;
int32_t gSpineClientWidth = 0, gSpineClientHeight = 0;
int32_t gSpinePathColour = 0;
char gSpineTablePath[1024];
char gSpineTableFolder[1024];
RegionGrowthResult* gSpineRegion = nullptr;
SpinePoint gSpineSavedPath[kPathDrawnPoints];
int32_t gSpineSavedPathLast = 0;
SpineScreenUi gSpineUi;

namespace {

const double kPi = 3.14159265358979323846;

// Zoom state: the view saved at zoom start and at each release.
int32_t sSavedVx, sSavedVy, sSavedVw, sSavedVh;
// Zero until the first zoom-mode move without exactly the left button; that move leaves the view
// alone and later ones pan.
int sFirstMoveDone;
// Set by a press in diameter mode and cleared by its release, so a release without such a press
// cannot add two points to a box.
int sDiameterPressed;

void Refuse(const char* text, const char* caption) {
  ShowMessageBox(nullptr, text, caption, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
}

void EndMode() {
  if (gSpineUi.enableControls) gSpineUi.enableControls();
  gSpineMouseMode = SpineModeIdle;
}

// Gives 0 while there is no copy, so code that divides by the size has to test for it or
// substitute 1.
int32_t CopyColumns() { return gSpineImage.dibHeader ? gSpineImage.dibHeader->header.width : 0; }
int32_t CopyRows() { return gSpineImage.dibHeader ? gSpineImage.dibHeader->header.height : 0; }

bool InPane(int32_t x, int32_t y) {
  const PortalRecord& p = gPortalTable[kSpineMeasurePortal];
  return x >= p.left && x < p.right && y >= p.top && y < p.bottom;
}

// The square is half-open and centred on the truncated point: for x = 100 it accepts 90 to 109,
// which is 20 positions.
bool InSquare(const SpinePoint& p, int32_t x, int32_t y) {
  int px = (int)p.x, py = (int)p.y;
  return x >= px - 10 && x < px + 10 && y >= py - 10 && y < py + 10;
}

// Stores how far the click lies from the anchor, so that Drag can keep that distance and the mark
// does not jump to the cursor. The anchor must be the point that Drag moves for this index: the
// handle itself, or the first point of a body or line that moves as a whole.
void Select(int32_t code, int32_t point, const SpinePoint& anchor, int32_t x, int32_t y) {
  gSpineSet->selection.objectCode = code;
  gSpineSet->selection.pointIndex = point;
  gSpineSet->selection.grabDx = x - anchor.x;
  gSpineSet->selection.grabDy = y - anchor.y;
  gSpineMouseMode = SpineModeDrag;
}

bool InBand(const SpinePoint& p, const SpinePoint& q, int32_t x, int32_t y) {
  SpinePoint band[4];
  SegmentBand(p, q, band);
  return PointInPolygon(band, 4, x, y);
}

void ShowDiameter(int32_t index) {
  DiameterBox& box = gSpineSet->diameters[index];
  if (gSpineUi.checkDiameterType) gSpineUi.checkDiameterType(box.type);
  if (gSpineUi.showReadouts) gSpineUi.showReadouts(box.text1, box.text2);
}

// The values have to be computed first, because the readouts are taken from the text1 and text2
// stored in the box.
void RecomputeDiameter(int32_t index) {
  ComputeDiameterValues(gSpineSet, SpineCurrentView(), gSpineSource, index);
  DiameterBox& box = gSpineSet->diameters[index];
  if (gSpineUi.showReadouts) gSpineUi.showReadouts(box.text1, box.text2);
}

// Corners 0 and 2 are opposite and define the box; 1 and 3 are derived by copying their
// coordinates. Neighbouring corners therefore hold exactly equal x or y values, which the corner
// drag relies on.
void FormBox(DiameterBox* box) {
  box->p[1].x = box->p[2].x;
  box->p[1].y = box->p[0].y;
  box->p[3].x = box->p[0].x;
  box->p[3].y = box->p[2].y;
}

void Move(SpinePoint* points, int count, double dx, double dy) {
  for (int i = 0; i < count; i++) {
    points[i].x += dx;
    points[i].y += dy;
  }
}

void Drag(int32_t x, int32_t y) {
  SpineSelection& s = gSpineSet->selection;
  // The new anchor position. A corner at (100, 50) grabbed at (104, 47) has offsets 4 and -3, so a
  // move to (124, 57) puts it at (120, 60).
  SpinePoint to = {x - s.grabDx, y - s.grabDy};
  int32_t code = s.objectCode, point = s.pointIndex;
  if (code >= kSelQuad && code < kSelLine) {
    // The code itself is the index here, with no base subtracted, which holds only while kSelQuad
    // is 0. The other kinds subtract their base.
    VertebraQuad& q = gSpineSet->quads[code];
    if (point >= 0 && point < 4)
      q.corners[point] = to;
    else
      Move(q.corners, 4, to.x - q.corners[0].x, to.y - q.corners[0].y);
  } else if (code >= kSelLine && code < kSelAngle) {
    DistanceLine& l = gSpineSet->lines[code - kSelLine];
    if (point >= 0 && point < 2)
      l.p[point] = to;
    else
      Move(l.p, 2, to.x - l.p[0].x, to.y - l.p[0].y);
  } else if (code >= kSelAngle && code < kSelTwoLine) {
    ThreePointAngle& a = gSpineSet->angles[code - kSelAngle];
    if (point >= 0 && point < 3)
      a.p[point] = to;
    else
      Move(a.p, 3, to.x - a.p[0].x, to.y - a.p[0].y);
  } else if (code >= kSelTwoLine && code < kSelLabel) {
    // Points 0 and 1 form the first line, 2 and 3 the second. Index 4 moves the first line as a
    // whole and any other value the second, matching what the hit test stores.
    TwoLineAngle& t = gSpineSet->twoLineAngles[code - kSelTwoLine];
    if (point >= 0 && point < 4)
      t.p[point] = to;
    else if (point == 4)
      Move(t.p, 2, to.x - t.p[0].x, to.y - t.p[0].y);
    else
      Move(t.p + 2, 2, to.x - t.p[2].x, to.y - t.p[2].y);
  } else if (code >= kSelLabel && code < kSelLabel + kSpineMarks) {
    SpineLabel& l = gSpineSet->labels[code - kSelLabel];
    // Dragging the tip re-aims the label and leaves its text in place; dragging the text carries
    // the tip along by the same shift.
    if (point == 0) {
      l.tip = to;
    } else {
      double dx = to.x - l.textPos.x, dy = to.y - l.textPos.y;
      l.textPos = to;
      l.tip.x += dx;
      l.tip.y += dy;
    }
  } else if (code == kSelPath) {
    if (point >= 0 && point < kPathDrawnPoints) gSpineSet->path.drawn[point] = to;
  } else if (code >= kSelDiameter && code < kSelDiameter + kSpineMarks) {
    int32_t index = code - kSelDiameter;
    DiameterBox& b = gSpineSet->diameters[index];
    if (point >= 0 && point < 4) {
      // The corners sharing the grabbed corner's x and its y follow it.
      double oldX = b.p[point].x, oldY = b.p[point].y;
      // The old coordinates are held in locals because the loop also overwrites the grabbed
      // corner. With corners (10,10), (30,10), (30,40), (10,40), moving corner 1 to (35,5) gives
      // (10,5), (35,5), (35,40), (10,40), still a rectangle.
      for (int k = 0; k < 4; k++) {
        if (b.p[k].x == oldX) b.p[k].x = to.x;
        if (b.p[k].y == oldY) b.p[k].y = to.y;
      }
    } else {
      Move(b.p, 4, to.x - b.p[0].x, to.y - b.p[0].y);
    }
    RecomputeDiameter(index);
  } else if (code == kSelBalancePlumb) {
    gSpineSet->balance.p[0] = to;
  } else if (code == kSelBalanceOffset) {
    gSpineSet->balance.p[1] = to;
  }
}

// Places the point being added of a kind of n points; 1 when the mark completed.
// At capacity the mode ends with the kind's refusal.
int PlacePoint(SpinePoint* points, int32_t* placed, int32_t* count, int n, const char* text, const char* caption,
               int32_t x, int32_t y, SpinePoint* (*element)(int32_t)) {
  // A full mark stays the newest one until the next click, which opens its successor. For quads
  // the fifth click finds 4 placed, raises the count from 1 to 2, resets placed to 0 and fetches
  // the new corners through element, since points still refers to the finished quad.
  if (*placed >= n) {
    if (*count >= kSpineMarks) {
      Refuse(text, caption);
      if (gSpineUi.refused) gSpineUi.refused();
      // This ends the mode: the right-button step lets a mode finish only when its current mark is
      // complete, which is the case on this path.
      SpineRButtonDown(0, x, y);
      return 0;
    }
    (*count)++;
    *placed = 0;
    points = element(*count - 1);
  }
  points[*placed].x = x;
  points[*placed].y = y;
  (*placed)++;
  // The next point starts on top of the one just placed, so the unfinished mark has a defined
  // position until a mouse move updates it.
  if (*placed < n) points[*placed] = points[*placed - 1];
  return *placed == n;
}

SpinePoint* QuadPoints(int32_t i) { return gSpineSet->quads[i].corners; }
SpinePoint* LinePoints(int32_t i) { return gSpineSet->lines[i].p; }
SpinePoint* AnglePoints(int32_t i) { return gSpineSet->angles[i].p; }
SpinePoint* TwoLinePoints(int32_t i) { return gSpineSet->twoLineAngles[i].p; }

} // namespace

void SpineBeginSession() {
  // The two sets are allocated once and kept when a session ends; later sessions clear and reuse
  // them.
  if (!gSpineSet) gSpineSet = new SpineMeasurementSet;
  if (!gSpineShadow) gSpineShadow = new SpineMeasurementSet;
  ClearSpineSet(gSpineSet);
  ClearSpineSet(gSpineShadow);
  int32_t last = gSpineSavedPathLast;
  // An index outside 0 to kPathPlacedPoints falls back to 0, which also makes pathCount 0, so the
  // path is then neither hit-tested nor treated as existing.
  if (last < 0 || last > kPathPlacedPoints) last = 0;
  std::memcpy(gSpineSet->path.drawn, gSpineSavedPath, sizeof(gSpineSavedPath));
  gSpineSet->path.pathLastIndex = last;
  gSpineSet->path.pathCount = last > 0 ? 1 : 0;
  std::memset(&gSpineFlags, 0, sizeof(gSpineFlags));
  gSpineFlags.quads = gSpineFlags.diameters = gSpineFlags.distances = gSpineFlags.path = 1;
  gSpineFlags.balance = gSpineFlags.angles = gSpineFlags.twoLineAngles = gSpineFlags.labels = 1;
  gSpineFlags.arrow = 1;
  gSpineFlags.autoLabel = 1;
  gSpineMouseMode = SpineModeIdle;
  gSpinePathColour = 0;
  sDiameterPressed = 0;
  gSpineTablePath[0] = gSpineTableFolder[0] = 0;
}

void SpineEndSession() {
  // The portal entry is cleared before the copy is released, so the table never points at a freed
  // image. An entry that refers to another image is left alone.
  if (gPortalTable[kSpineMeasurePortal].image == &gSpineImage) gPortalTable[kSpineMeasurePortal].image = nullptr;
  FreeClonedImage(&gSpineImage);
  std::memset(&gSpineImage, 0, sizeof(gSpineImage));
  delete gSpineRegion;
  gSpineRegion = nullptr;
  gSpineSource = nullptr;
  gSpineStudy = nullptr;
}

void SpineLayoutPanes(int32_t clientWidth, int32_t clientHeight) {
  gSpineClientWidth = clientWidth;
  gSpineClientHeight = clientHeight;
  // Only the height decides the layout. A height of 1000 gives a 700-pixel square with two
  // 350-pixel squares stacked beside it. The side is rounded up to even and the half down to even,
  // so the stack never exceeds the large pane: at 900 they are 630 and 314, and the stack ends at
  // 628.
  int32_t side = RoundToInt(0.7 * clientHeight);
  if (side % 2) side++;
  int32_t h = RoundToInt(side * 0.5);
  if (h % 2) h--;
  PortalRecord* m = &gPortalTable[kSpineMeasurePortal];
  m->left = 0, m->top = 0, m->right = side, m->bottom = side;
  PortalRecord* s = &gPortalTable[kSpineScoutPortal];
  s->left = side, s->top = 0, s->right = side + h, s->bottom = h;
  PortalRecord* r = &gPortalTable[kSpineReformatPortal];
  r->left = side, r->top = h, r->right = side + h, r->bottom = 2 * h;
}

int32_t SpinePaneSide() { return PortalSide(kSpineMeasurePortal); }

int SpineLoadImage(ImageRecord* image, int keepView, int32_t level, int32_t width) {
  if (!image || !image->dibHeader) return 0;
  // The source rectangle is widened to the whole image just for the interpolation, so the copy
  // holds everything and zooming needs only a new visible rectangle. The caller's image gets its
  // own rectangle back whether or not the interpolation worked.
  int32_t sx = image->sourceX, sy = image->sourceY, sw = image->sourceWidth, sh = image->sourceHeight;
  image->sourceX = image->sourceY = 0;
  image->sourceWidth = image->dibHeader->header.width;
  image->sourceHeight = image->dibHeader->header.height;
  ImageRecord temp;
  std::memset(&temp, 0, sizeof(temp));
  int made = InterpolatePortalImage(image, &temp, kSpineMeasurePortal);
  image->sourceX = sx, image->sourceY = sy, image->sourceWidth = sw, image->sourceHeight = sh;
  if (!made) {
    // A failed interpolation has not touched the previous copy, so the pane goes on showing it if
    // there is one.
    gPortalTable[kSpineMeasurePortal].image = gSpineImage.pixels ? &gSpineImage : nullptr;
    return 0;
  }
  // The view has to be read before the old copy is released, because gSpineImage is then
  // overwritten as a whole.
  int32_t vx = gSpineImage.sourceX, vy = gSpineImage.sourceY, vw = gSpineImage.sourceWidth,
          vh = gSpineImage.sourceHeight;
  bool hadView = gSpineImage.pixels != nullptr;
  FreeClonedImage(&gSpineImage);
  gSpineImage = temp;
  if (!CloneImage(&gSpineImage, &temp)) {
    FreePortalImageCopy(&temp);
    // When cloning fails the old copy is already gone, so the record is zeroed and the pane left
    // without an image; a null pixels pointer marks this state for the next load.
    std::memset(&gSpineImage, 0, sizeof(gSpineImage));
    gPortalTable[kSpineMeasurePortal].image = nullptr;
    return 0;
  }
  FreePortalImageCopy(&temp);
  // The source's ROI mask and region data do not fit the copy.
  gSpineImage.roiMask = nullptr;
  gSpineImage.regionData = nullptr;
  gSpineImage.scoutChunk = nullptr;
  gPortalTable[kSpineMeasurePortal].image = &gSpineImage;
  gSpineImage.windowLevel = level;
  gSpineImage.windowWidth = width;
  update_image(&gSpineImage);
  int32_t side = CopyColumns();
  if (keepView && hadView) {
    gSpineImage.sourceX = vx, gSpineImage.sourceY = vy, gSpineImage.sourceWidth = vw, gSpineImage.sourceHeight = vh;
  } else {
    gSpineImage.sourceX = gSpineImage.sourceY = 0;
    gSpineImage.sourceWidth = side;
    gSpineImage.sourceHeight = CopyRows();
  }
  if (gSpineImage.imageChunk && image->imageChunk) {
    int32_t rows = image->dibHeader->header.height;
    // The scale grows with the interpolation. A 512-row source at 2 pixels per millimetre shown in
    // a 700-row copy gives 700 * 2 / 512, about 2.73. A source without rows gets 1.
    gSpineImage.imageChunk->pixelsPerMm =
        rows > 0 ? (float)(CopyRows() * (double)image->imageChunk->pixelsPerMm / rows) : 1.0f;
  }
  return 1;
}

double SpineCopyPixelsPerMm() {
  if (!gSpineImage.imageChunk || gSpineImage.imageChunk->pixelsPerMm <= 0) return 1.0;
  return gSpineImage.imageChunk->pixelsPerMm;
}

SpineView SpineCurrentView() {
  SpineView v;
  v.vx = gSpineImage.sourceX;
  v.vy = gSpineImage.sourceY;
  // Extents and scale fall back to 1 when there is no usable copy, so conversions never work with
  // a zero-sized view. The pane side and copy columns are passed on as they are and may be 0.
  v.vw = gSpineImage.sourceWidth > 0 ? gSpineImage.sourceWidth : 1;
  v.vh = gSpineImage.sourceHeight > 0 ? gSpineImage.sourceHeight : 1;
  v.paneSide = SpinePaneSide();
  v.copyColumns = CopyColumns();
  v.copyPixelsPerMm = SpineCopyPixelsPerMm();
  return v;
}

// Builds a strip reaching 10 pixels to each side of the segment by stepping along both
// perpendiculars. From (0,0) to (100,0) the corners are (0,10), (100,10), (100,-10) and (0,-10).
// The ends are not extended, so a segment of zero length gives a strip without area that nothing
// hits.
void SegmentBand(const SpinePoint& p, const SpinePoint& q, SpinePoint out[4]) {
  double a = std::atan2(q.y - p.y, q.x - p.x), d = kPi / 2;
  double cx = 10 * std::cos(a + d), cy = 10 * std::sin(a + d);
  double ex = 10 * std::cos(a - d), ey = 10 * std::sin(a - d);
  out[0] = {(double)(int)(p.x + cx), (double)(int)(p.y + cy)};
  out[1] = {(double)(int)(q.x + cx), (double)(int)(q.y + cy)};
  out[2] = {(double)(int)(q.x + ex), (double)(int)(q.y + ey)};
  out[3] = {(double)(int)(p.x + ex), (double)(int)(p.y + ey)};
}

// Sums signed crossings of a ray from the point, and any nonzero total means inside. Corner order
// may run either way, so a box dragged inside out can still be hit.
bool PointInPolygon(const SpinePoint* poly, int count, double x, double y) {
  int winding = 0;
  for (int i = 0; i < count; i++) {
    const SpinePoint& a = poly[i];
    const SpinePoint& b = poly[(i + 1) % count];
    double cross = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
    // Each edge includes its lower y and excludes its upper one, so a vertex shared by two edges
    // is not counted twice and horizontal edges never count.
    if (a.y <= y) {
      if (b.y > y && cross > 0) winding++;
    } else if (b.y <= y && cross < 0) {
      winding--;
    }
  }
  return winding != 0;
}

// A handle hit returns at once, while a body hit only records a selection and lets the search go
// on. A handle of a later mark therefore beats a body found earlier, and among overlapping bodies
// the last one tested wins: a point inside quads 0 and 1 selects quad 1. Kinds whose display flag
// is off are skipped. With no hit at all the mode stays idle.
void HitTestSpineMarks(int32_t x, int32_t y) {
  SpineMeasurementSet* s = gSpineSet;
  const SpineDisplayFlags& f = gSpineFlags;
  if (f.quads)
    for (int32_t i = 0; i < s->quadCount && i < kSpineMarks; i++) {
      VertebraQuad& q = s->quads[i];
      for (int k = 0; k < 4; k++)
        if (InSquare(q.corners[k], x, y)) return Select(kSelQuad + i, k, q.corners[k], x, y);
      if (PointInPolygon(q.corners, 4, x, y)) Select(kSelQuad + i, 4, q.corners[0], x, y);
    }
  if (f.distances)
    for (int32_t i = 0; i < s->lineCount && i < kSpineMarks; i++) {
      DistanceLine& l = s->lines[i];
      for (int k = 0; k < 2; k++)
        if (InSquare(l.p[k], x, y)) return Select(kSelLine + i, k, l.p[k], x, y);
      if (InBand(l.p[0], l.p[1], x, y)) Select(kSelLine + i, 2, l.p[0], x, y);
    }
  if (f.balance && s->balanceCount > 0) {
    BalanceMeasure& b = s->balance;
    // The grab area is a vertical strip at the first point's x, reaching to 20 pixels past the
    // second point's y. Drag looks only at the object code for balance marks, so the point index
    // has no effect there.
    if (InBand(b.p[0], {b.p[0].x, b.p[1].y + 20}, x, y)) Select(kSelBalancePlumb, 1, b.p[0], x, y);
    if (InBand(b.p[1], {b.p[1].x, b.p[1].y + 20}, x, y)) Select(kSelBalanceOffset, 2, b.p[1], x, y);
  }
  if (f.path && s->path.pathCount > 0)
    for (int32_t i = 0; i <= s->path.pathLastIndex && i < kPathDrawnPoints; i++)
      if (InSquare(s->path.drawn[i], x, y)) return Select(kSelPath, i, s->path.drawn[i], x, y);
  if (f.diameters)
    for (int32_t i = 0; i < s->diameterCount && i < kSpineMarks; i++) {
      DiameterBox& b = s->diameters[i];
      for (int k = 0; k < 4; k++)
        if (InSquare(b.p[k], x, y)) {
          ShowDiameter(i);
          return Select(kSelDiameter + i, k, b.p[k], x, y);
        }
      if (PointInPolygon(b.p, 4, x, y)) {
        ShowDiameter(i);
        Select(kSelDiameter + i, 4, b.p[0], x, y);
      }
    }
  if (f.angles)
    for (int32_t i = 0; i < s->angleCount && i < kSpineMarks; i++) {
      ThreePointAngle& a = s->angles[i];
      for (int k = 0; k < 3; k++)
        if (InSquare(a.p[k], x, y)) return Select(kSelAngle + i, k, a.p[k], x, y);
      if (PointInPolygon(a.p, 3, x, y)) Select(kSelAngle + i, 3, a.p[0], x, y);
    }
  if (f.twoLineAngles)
    for (int32_t i = 0; i < s->twoLineAngleCount && i < kSpineMarks; i++) {
      TwoLineAngle& t = s->twoLineAngles[i];
      for (int k = 0; k < 4; k++)
        if (InSquare(t.p[k], x, y)) return Select(kSelTwoLine + i, k, t.p[k], x, y);
      if (InBand(t.p[0], t.p[1], x, y)) Select(kSelTwoLine + i, 4, t.p[0], x, y);
      if (InBand(t.p[2], t.p[3], x, y)) Select(kSelTwoLine + i, 5, t.p[2], x, y);
    }
  if (f.labels)
    for (int32_t i = 0; i < s->labelCount && i < kSpineMarks; i++) {
      SpineLabel& l = s->labels[i];
      // The text rectangle is tested before the tip, so where they overlap the click moves the
      // whole label.
      if (x >= l.rect[0] && x < l.rect[2] && y >= l.rect[1] && y < l.rect[3])
        return Select(kSelLabel + i, 1, l.textPos, x, y);
      if (InSquare(l.tip, x, y)) return Select(kSelLabel + i, 0, l.tip, x, y);
    }
}

// The inverse of the pan formula in ZoomPan: putting the cursor here and panning from it
// reproduces the current view. With 700 columns, a view of 350 from 175 and a client width of
// 1000, x is (700 - 175 - 175) * 1000 / 700 = 500, and panning at 500 gives 175 again.
void ViewCentreCursor(int32_t* x, int32_t* y) {
  double cols = CopyColumns() > 0 ? CopyColumns() : 1, rows = CopyRows() > 0 ? CopyRows() : 1;
  *x = (int32_t)((cols - gSpineImage.sourceX - gSpineImage.sourceWidth / 2.0) * gSpineClientWidth / cols);
  *y = (int32_t)((rows - gSpineImage.sourceY - gSpineImage.sourceHeight / 2.0) * gSpineClientHeight / rows);
}

void StartZoom() {
  sSavedVw = gSpineImage.sourceWidth;
  sSavedVh = gSpineImage.sourceHeight;
  sSavedVx = gSpineImage.sourceX;
  sSavedVy = gSpineImage.sourceY;
  // The shadow set must be filled while the view is still the one the pane coordinates belong to;
  // each zoom move then converts from it, so rounding does not build up in the marks.
  PaneSetToImageSet(gSpineSet, gSpineShadow, SpineCurrentView());
  int32_t x, y;
  ViewCentreCursor(&x, &y);
  if (gSpineUi.moveCursor) gSpineUi.moveCursor(x, y);
  sFirstMoveDone = 0;
  gSpineMouseMode = SpineModeZoom;
  if (gSpineUi.clipCursor) gSpineUi.clipCursor(1);
}

void ZoomPan(int32_t x, int32_t y, uint32_t keys) {
  int32_t cols = CopyColumns(), rows = CopyRows();
  double ch = gSpineClientHeight > 0 ? gSpineClientHeight : 1, cw = gSpineClientWidth > 0 ? gSpineClientWidth : 1;
  if (cols <= 0 || rows <= 0) return;
  int32_t vx = gSpineImage.sourceX, vy = gSpineImage.sourceY;
  int32_t vw = gSpineImage.sourceWidth, vh = gSpineImage.sourceHeight;
  if (keys == kMouseLeftButton) {
    // With the left button down, the cursor's height in the client area sets the view size. For
    // 700 columns and a client height of 1000, y = 501 gives 351, made even as 350. The result is
    // kept between 2 and the largest even size the copy allows.
    vw = RoundToInt(cols * y / ch);
    vh = RoundToInt(y * rows / ch);
    vw -= vw % 2;
    vh -= vh % 2;
    if (vw < 2) vw = 2;
    if (vh < 2) vh = 2;
    if (vw > cols) vw = cols - cols % 2;
    if (vh > rows) vh = rows - rows % 2;
    // Keeps the centre of the saved view fixed: shrinking from 700 at 0 to 350 moves the origin to
    // 175.
    vx = RoundToInt((sSavedVw - vw) * 0.5 + sSavedVx);
    vy = RoundToInt((sSavedVh - vh) * 0.5 + sSavedVy);
  } else if (sFirstMoveDone) {
    vx = RoundToInt(cols - vw * 0.5 - cols * x / cw);
    vy = RoundToInt(rows - vh * 0.5 - y * rows / ch);
  } else {
    sFirstMoveDone = 1;
  }
  while (vy + vh >= rows && vy > -rows) vy--;
  while (vx + vw >= cols && vx > -cols) vx--;
  // The loops above step the origin back until the view ends short of the copy's edge, so a view
  // of the full size goes from 0 to -1; this clamp brings it back to 0.
  if (vx < 0) vx = 0;
  if (vy < 0) vy = 0;
  gSpineImage.sourceX = vx, gSpineImage.sourceY = vy, gSpineImage.sourceWidth = vw, gSpineImage.sourceHeight = vh;
  gSpineImage.zoom = ComputeDisplayScale(&gSpineImage, SpinePaneSide());
}

int SpineLButtonDown(uint32_t, int32_t x, int32_t y) {
  SpineMeasurementSet* s = gSpineSet;
  int32_t mode = gSpineMouseMode;
  if (!s) return 0;
  // Clicks outside the measurement pane are dropped for the modes that place points. Idle, zoom
  // and region seeding are not limited here.
  if ((mode == SpineModeQuad || mode == SpineModeDistance || mode == SpineModeAngle || mode == SpineModeTwoLine ||
       mode == SpineModePath || mode == SpineModeDiameter || mode == SpineModeBalance) &&
      !InPane(x, y))
    return 0;
  switch (mode) {
    case SpineModeIdle:
      HitTestSpineMarks(x, y);
      return 1;
    case SpineModeZoom:
      // The origin is taken at the press, after any panning, whereas the saved size dates from the
      // zoom start or the last release. Together they describe the view the drag is centred on.
      sSavedVx = gSpineImage.sourceX;
      sSavedVy = gSpineImage.sourceY;
      // The cursor goes to the height that stands for the current view size, so the drag starts
      // without a jump: a 350-row view of 700 rows in a client height of 1000 puts it at y = 500.
      if (gSpineUi.moveCursor && CopyRows() > 0)
        gSpineUi.moveCursor(gSpineClientWidth / 2, gSpineClientHeight * gSpineImage.sourceHeight / CopyRows());
      return 0;
    case SpineModeQuad: {
      if (s->quadCount < 1) return 0;
      if (PlacePoint(s->quads[s->quadCount - 1].corners, &s->quadCornersPlaced, &s->quadCount, 4,
                     "Cannot add new quad.", "Too many quads", x, y, QuadPoints)) {
        VertebraQuad& q = s->quads[s->quadCount - 1];
        int32_t next = s->nextLabelIndex;
        // An index outside the table is treated as the last label. Labels advance by one per
        // finished quad and stay on the last entry once it is reached.
        if (next < 0 || next > kVertebraLabels - 1) next = kVertebraLabels - 1;
        q.labelIndex = next;
        std::snprintf(q.label, sizeof(q.label), "%s", kVertebraLabelTable[next]);
        s->nextLabelIndex = next + 1 < kVertebraLabels - 1 ? next + 1 : kVertebraLabels - 1;
        if (gSpineUi.selectLabel) gSpineUi.selectLabel(s->nextLabelIndex);
        return 1;
      }
      return 0;
    }
    case SpineModeDistance:
      if (s->lineCount < 1) return 0;
      PlacePoint(s->lines[s->lineCount - 1].p, &s->linePointsPlaced, &s->lineCount, 2, "Cannot add new line.",
                 "Too many lines", x, y, LinePoints);
      return 0;
    case SpineModeAngle:
      if (s->angleCount < 1) return 0;
      PlacePoint(s->angles[s->angleCount - 1].p, &s->anglePointsPlaced, &s->angleCount, 3,
                 "Cannot add new angle.", "Too many angles", x, y, AnglePoints);
      return 0;
    case SpineModeTwoLine:
      if (s->twoLineAngleCount < 1) return 0;
      PlacePoint(s->twoLineAngles[s->twoLineAngleCount - 1].p, &s->twoLinePointsPlaced, &s->twoLineAngleCount, 4,
                 "Cannot add new 2 line angle.", "Too many 2 line angles", x, y, TwoLinePoints);
      return 0;
    case SpineModePath: {
      ReformatPath& p = s->path;
      if (p.pathLastIndex >= kPathPlacedPoints) {
        Refuse("Cannot add new point.", "Too many points");
        SpineRButtonDown(0, x, y);
        return 1;
      }
      // The entry at pathLastIndex is the loose end that follows the cursor. A click fixes it and
      // adds a new one on top: the first click fills entries 0 and 1 and leaves the index at 1.
      // The array therefore needs one entry more than kPathPlacedPoints.
      p.drawn[p.pathLastIndex] = {(double)x, (double)y};
      p.pathLastIndex++;
      p.drawn[p.pathLastIndex] = {(double)x, (double)y};
      return 1;
    }
    case SpineModeBalance: {
      if (s->balancePointsPlaced >= 2) return 0;
      s->balance.p[s->balancePointsPlaced++] = {(double)x, (double)y};
      if (s->balancePointsPlaced < 2) {
        s->balance.p[1] = s->balance.p[0];
        return 0;
      }
      // Balance mode ends by itself at the second point; the right button does not handle it.
      EndMode();
      return 1;
    }
    case SpineModeDiameter: {
      if (s->diameterCount < 1) return 0;
      if (s->diameterPointsPlaced >= 4) {
        if (s->diameterCount >= kSpineMarks) {
          Refuse("Cannot add new diameter measurement.", "Too many diams");
          SpineRButtonDown(0, x, y);
          return 0;
        }
        s->diameterCount++;
        s->diameterPointsPlaced = 0;
      }
      sDiameterPressed = 1;
      DiameterBox& b = s->diameters[s->diameterCount - 1];
      b.type = gSpineUi.checkedDiameterType ? gSpineUi.checkedDiameterType() : DiameterOther;
      for (int k = 0; k < 4; k++) b.p[k] = {(double)x, (double)y};
      b.keyNumber = -1;
      // A press counts as two points and the release as two more, so a value of 2 means that a box
      // is being dragged out.
      s->diameterPointsPlaced += 2;
      return 0;
    }
    case SpineModeRegionSeed:
      SpineGrowRegionAt(x, y);
      gSpineMouseMode = SpineModeIdle;
      if (gSpineUi.enableControls) gSpineUi.enableControls();
      return 1;
    default:
      return 0;
  }
}

int SpineMouseMove(uint32_t keys, int32_t x, int32_t y) {
  SpineMeasurementSet* s = gSpineSet;
  if (!s) return 0;
  SpinePoint at = {(double)x, (double)y};
  switch (gSpineMouseMode) {
    case SpineModeIdle:
    case SpineModeRegionSeed:
      return 0;
    case SpineModeWindow: {
      int32_t level = ClampInt(0, (int)((x - gImageAreaLeft) * gScreenScaleX), 4095);
      int32_t width = ClampInt(0, (int)((y - gImageAreaLeft) * gScreenScaleY), 4095);
      gSpineImage.windowLevel = gSpineSavedLevel = level;
      gSpineImage.windowWidth = gSpineSavedWidth = width;
      update_image(&gSpineImage);
      return 1;
    }
    case SpineModeZoom:
      // The view has to change before the marks are converted back, otherwise they would be placed
      // for the previous view.
      ZoomPan(x, y, keys);
      ImageSetToPaneSet(gSpineSet, gSpineShadow, SpineCurrentView());
      return 1;
    case SpineModeQuad:
      // The slot after the last placed corner follows the cursor. The bound matters because a
      // finished quad keeps 4 placed, one past its last corner.
      if (s->quadCount > 0 && s->quadCornersPlaced < 4) s->quads[s->quadCount - 1].corners[s->quadCornersPlaced] = at;
      return 1;
    case SpineModeDistance:
      if (s->lineCount > 0 && s->linePointsPlaced < 2) s->lines[s->lineCount - 1].p[s->linePointsPlaced] = at;
      return 1;
    case SpineModeAngle:
      if (s->angleCount > 0 && s->anglePointsPlaced < 3) s->angles[s->angleCount - 1].p[s->anglePointsPlaced] = at;
      return 1;
    case SpineModeTwoLine:
      if (s->twoLineAngleCount > 0 && s->twoLinePointsPlaced < 4)
        s->twoLineAngles[s->twoLineAngleCount - 1].p[s->twoLinePointsPlaced] = at;
      return 1;
    case SpineModeBalance:
      if (s->balancePointsPlaced < 2) s->balance.p[s->balancePointsPlaced] = at;
      return 1;
    case SpineModePath:
      if (s->path.pathLastIndex <= kPathPlacedPoints - 1) s->path.drawn[s->path.pathLastIndex] = at;
      return 1;
    case SpineModeDiameter: {
      if (s->diameterCount < 1 || s->diameterPointsPlaced >= 4) return 1;
      DiameterBox& b = s->diameters[s->diameterCount - 1];
      if (s->diameterPointsPlaced < 2) {
        b.p[s->diameterPointsPlaced] = at;
        return 1;
      }
      b.p[2] = at;
      FormBox(&b);
      RecomputeDiameter(s->diameterCount - 1);
      return 1;
    }
    case SpineModeDrag:
      Drag(x, y);
      return 1;
    default:
      return 0;
  }
}

int SpineLButtonUp(uint32_t, int32_t x, int32_t y) {
  SpineMeasurementSet* s = gSpineSet;
  if (!s) return 0;
  switch (gSpineMouseMode) {
    case SpineModeZoom: {
      sSavedVw = gSpineImage.sourceWidth;
      sSavedVh = gSpineImage.sourceHeight;
      int32_t cx, cy;
      // The cursor returns to the pan position of the new view, so that the next move with the
      // button up continues from there.
      ViewCentreCursor(&cx, &cy);
      if (gSpineUi.moveCursor) gSpineUi.moveCursor(cx, cy);
      return 0;
    }
    case SpineModeDrag:
      gSpineMouseMode = SpineModeIdle;
      return 1;
    case SpineModeDiameter: {
      if (!sDiameterPressed || s->diameterCount < 1) return 0;
      sDiameterPressed = 0;
      DiameterBox& b = s->diameters[s->diameterCount - 1];
      b.p[2] = {(double)x, (double)y};
      FormBox(&b);
      s->diameterPointsPlaced += 2;
      if (b.p[0].x == b.p[2].x && b.p[0].y == b.p[2].y) {
        s->diameterCount--; // a click without a drag leaves no box
      } else {
        RecomputeDiameter(s->diameterCount - 1);
      }
      return 1;
    }
    default:
      return 0;
  }
}

int SpineRButtonDown(uint32_t, int32_t, int32_t) {
  SpineMeasurementSet* s = gSpineSet;
  if (!s) return 0;
  switch (gSpineMouseMode) {
    case SpineModeWindow:
      if (gSpineUi.releaseCapture) gSpineUi.releaseCapture();
      gSpineMouseMode = SpineModeIdle;
      return 1;
    case SpineModeZoom:
      if (gSpineUi.releaseCapture) gSpineUi.releaseCapture();
      if (gSpineUi.clipCursor) gSpineUi.clipCursor(0);
      gSpineMouseMode = SpineModeIdle;
      return 1;
    case SpineModeQuad:
      // A right click is ignored while a mark is only partly placed, so leaving the mode never
      // leaves an unfinished one behind.
      if (s->quadCornersPlaced < 4) return 0;
      break;
    case SpineModeDistance:
      if (s->linePointsPlaced < 2) return 0;
      break;
    case SpineModeAngle:
      if (s->anglePointsPlaced < 3) return 0;
      break;
    case SpineModeTwoLine:
      if (s->twoLinePointsPlaced < 4) return 0;
      break;
    case SpineModeDiameter:
      if (s->diameterPointsPlaced < 4 && s->diameterCount > 0) return 0;
      break;
    case SpineModePath:
      break;
    default:
      return 0;
  }
  EndMode();
  return 1;
}

int32_t SpineGrowRegionAt(int32_t x, int32_t y) {
  ImageRecord* source = gSpineSource;
  if (!source || !source->pixels || !source->dibHeader || !gSpineStudy) return -1;
  int32_t columns = source->dibHeader->header.width, rows = source->dibHeader->header.height;
  SpineView v = SpineCurrentView();
  // The click is scaled into the visible rectangle, then from the copy to the source. With a pane
  // and copy of 700, a view of 350 from 175 and 512 source columns, x = 350 gives 350 on the copy
  // and column 256 in the source.
  double side = v.paneSide > 0 ? v.paneSide : 1, copy = v.copyColumns > 0 ? v.copyColumns : 1;
  // Through the pane's own view, so that the seed is the pixel under the click.
  int32_t column = RoundToInt((x / side * v.vw + v.vx) * columns / copy);
  int32_t row = RoundToInt((y / side * v.vh + v.vy) * rows / copy);
  const ScanChunk* scan = gSpineStudy->scanChunk;
  std::string path = RegionStatisticsPath(gSpineStudy->studyPath, scan ? scan->studyNumber : 0,
                                          scan ? scan->scanNumber : 0, gSpineSourceIndex);
  // One result object is created on first use and reused by each later run until the session ends.
  if (!gSpineRegion) gSpineRegion = new RegionGrowthResult;
  return GrowRegionFromSeed(source->pixels, columns, rows, column, row, path.c_str(), gSpineRegion);
}

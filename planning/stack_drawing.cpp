/*
 * Paints the planned stacks, their handles, the presat bands and the frame borders through the
 * callbacks of gScoutCanvas, and stores slice line ends in the stacks on the way. PaintStacks runs
 * a pass: it paints the presat bands, then walks the ring of stacks, painting each stack's lines
 * before its handles. Points are kept in frame pixels and mapped through gFrameView just before
 * they reach the canvas, so UseFrameView has to pick the frame before anything is drawn in it.
 * With computeOnly set, or without a canvas, the drawing helpers do nothing, while the line
 * geometry of the first of the three frames is still renewed.
 */
#include "planning/stack_drawing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "store/geometry.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

static const double kPi = 3.141592653589793;
static const double kDegrees = 57.29577951308232;
// Bounds the walk over the stacks in case their links do not lead back to the first one.
static const int kRingGuard = 1024;

// May be null, and so may each callback in it; every call is preceded by a test, so a canvas can
// supply just some of them.
ScoutCanvas* gScoutCanvas;
void (*gScoutCursorShapeHook)();
// Filled by position: a field added to or moved within ScoutDisplay shifts the meaning of these
// values.
ScoutDisplay gScoutDisplay = {1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, -1, {-1, -1}, {0, 0}};
const char kBeyondFovText[] = "This scout image is beyond the field-of-view of some or all of the planned slices.";

static bool Drawing() { return gScoutCanvas && !gScoutDisplay.computeOnly; }

static void Pen(int32_t pen) {
  if (Drawing() && gScoutCanvas->selectPen) gScoutCanvas->selectPen(gScoutCanvas->context, pen);
}

static void Clip(const FrameRect* r) {
  if (Drawing() && gScoutCanvas->clip) gScoutCanvas->clip(gScoutCanvas->context, r);
}

// Copies the frame's view to the shared gFrameView, which stays in force until the next call. A
// number outside 0 to 3 is taken as frame 0.
void UseFrameView(int32_t frame) {
  if (frame < 0 || frame > 3) frame = 0;
  gFrameView = gScoutFrameViews[frame];
  if (gFrameView.scale == 0) {
    // Never set by the painter: zoom 1 without pan.
    FrameRect r = ScoutFrameRect(frame);
    gFrameView = FrameView{r.left, r.top, 1.0, (double)r.left, (double)r.top};
  }
}

FrameRect ScoutFrameRect(int32_t frame) {
  if (frame < 0 || frame > 3) frame = 0;
  FrameRect r = gScoutFrameRects[frame];
  // A rectangle not set yet, or an empty one, is replaced by the frame's own size placed at the
  // origin.
  if (r.right <= r.left || r.bottom <= r.top) r = FrameRect{0, 0, gScoutFrames[frame].width, gScoutFrames[frame].height};
  return r;
}

static IntPoint Mapped(IntPoint p) {
  FrameToView(&p.x, &p.y);
  return p;
}

void DrawSegment(IntPoint a, IntPoint b) {
  if (!Drawing() || !gScoutCanvas->segment) return;
  gScoutCanvas->segment(gScoutCanvas->context, Mapped(a), Mapped(b));
}

void DrawQuad(const IntPoint* four) {
  if (!Drawing() || !gScoutCanvas->polygon) return;
  IntPoint q[4];
  for (int i = 0; i < 4; i++) q[i] = Mapped(four[i]);
  gScoutCanvas->polygon(gScoutCanvas->context, q, 4);
}

static void FillQuad(const IntPoint* four, int32_t brush) {
  if (!Drawing() || !gScoutCanvas->fillPolygon) return;
  IntPoint q[4];
  for (int i = 0; i < 4; i++) q[i] = Mapped(four[i]);
  gScoutCanvas->fillPolygon(gScoutCanvas->context, q, 4, brush);
}

static void Band(IntPoint s, IntPoint e, double width, IntPoint* q) {
  PerpendicularEnds(s.x, s.y, e.x, e.y, width, &q[0], &q[1], &q[2], &q[3]);
}

static double Distance(IntPoint a, IntPoint b) { return hypot((double)a.x - b.x, (double)a.y - b.y); }

// Null for an index outside the reference study, including the -1 that stands for no reference
// image.
static const ImageChunk* ChunkOf(int32_t index) {
  if (!gScoutStudy || !gScoutStudy->images || index < 0 || index >= gScoutStudy->imageCount) return nullptr;
  return gScoutStudy->images[index].imageChunk;
}

// The frame's thickness scale: portal width x pixels per mm / matrix width.
static double FrameScale(int32_t frame, bool byHeight) {
  const ImageChunk* img = gScoutFrames[frame].image;
  FrameRect r = ScoutFrameRect(frame);
  if (!img || img->columns <= 0) return 0;
  double side = byHeight ? r.bottom - r.top : r.right - r.left;
  // A frame 512 pixels wide showing 256 columns at 2 pixels per mm gives 512 * 2 / 256 = 4, so a
  // Thick of 5 is drawn 20 pixels wide. A missing image or an unusable result gives 0, and the
  // bands shrink to lines.
  double p = side * img->pixelsPerMm / img->columns;
  return std::isfinite(p) && p > 0 ? p : 0;
}

// Measures between the centres of the stack's reference image and the image now shown. Whatever
// cannot be measured counts as within, so the warning text appears only on a real distance.
int IsFrameWithinStackFov(const ScoutStack* s) {
  if (gCursorType == CursorPresat) return 1;
  if (!s) return 1;
  const ImageChunk* ref = ChunkOf(s->RefImgNum);
  const ImageChunk* cur = gScoutFrames[gMultiFrame ? 1 : 0].image;
  if (!ref || !cur) return 1;
  double d = Vec3Length(ref->sliceCentre1 - cur->sliceCentre1, ref->sliceCentre2 - cur->sliceCentre2,
                        ref->sliceCentre3 - cur->sliceCentre3);
  // A Fov of 24 allows 24 * 10 * 0.5 = 120.
  return d <= s->Fov * 10 * 0.5 ? 1 : 0;
}

// True for the pairs where the planned direction fits the frame's view and the stack's plane: an
// axial frame, for instance, takes a coronal stack with direction 2 or a sagittal one with
// direction 1. Without a stack or an image the answer is 0.
int WrapApplies(int32_t frame, const ScoutStack* s) {
  const ImageChunk* img = gScoutFrames[frame < 0 || frame > 3 ? 0 : frame].image;
  if (!s || !img) return 0;
  int32_t stackKind = 0, dir = 0, ignored = 0;
  PlanePlaneKind(s->Theta, s->Phi, s->Psi, &stackKind, &ignored);
  int32_t view = ViewOfImage(img);
  dir = gScoutDisplay.plannedDirection;
  const int32_t axial = 1, coronal = 2, sagittal = 3;
  if (view == ViewAxial) return (stackKind == coronal && dir == 2) || (stackKind == sagittal && dir == 1);
  if (view == ViewCoronal) return (stackKind == axial && dir == 2) || (stackKind == sagittal && dir == 3);
  return (stackKind == axial && dir == 1) || (stackKind == coronal && dir == 3);
}

// Slice indexes in drawing order: the middle one last.
static int32_t OrderedSlice(const ScoutStack* s, int32_t i) {
  // Swaps the middle with the last: five slices come as 0, 1, 4, 3, 2. The middle line thus lies
  // on top, and by its turn the ends of all the others have been computed, which the coverage
  // drawing in PaintSliceLine relies on.
  int32_t n = s->LinesInStack, mid = n / 2;
  if (i == mid) return n - 1;
  if (i == n - 1) return mid;
  return i;
}

// ---- the pass ----

void PaintStacks() {
  gSliceBandCursor = 0;
  ScoutStack* active = gActiveStack;
  // Without an active stack nothing is painted, presat bands included.
  if (!active) return;
  // Only the three frames can be parallel to a stack; the single frame shows its lines.
  gScoutDisplay.frameParallel[0] = gMultiFrame && gScoutFrames[1].image && IsFrameParallelToStack(gScoutFrames[1].image, active);
  gScoutDisplay.frameParallel[1] =
      gMultiFrame && gScoutFrames[2].image && IsFrameParallelToStack(gScoutFrames[2].image, active);
  // Painted first so that the stacks lie over them.
  PaintPresatBands();
  ScoutStack* s = gFirstStack;
  for (int guard = 0; s && guard < kRingGuard; guard++) {
    if (s == active || (gScoutDisplay.allStacks && gCursorType != CursorScoutPlane)) {
      // Comes before the handles because it renews the line ends and places the slab handles; the
      // handles are then drawn over the lines.
      PaintStack(s);
      if (!gScoutDisplay.computeOnly) {
        UpdateScoutStackHandles(s);
        PaintStackHandles(s);
      }
    }
    s = s->next;
    if (s == gFirstStack) break;
  }
  if (gScoutCursorShapeHook) gScoutCursorShapeHook();
}

// With several frames the slice centres and line ends are computed again here; in the single frame
// the ends already stored in the stack are drawn as they stand.
void PaintStack(ScoutStack* s) {
  if (!s || s->LinesInStack <= 0) return;
  int32_t n = s->LinesInStack, mid = n / 2;
  Pen(PenSlice);
  if (gMultiFrame) {
    FrameRect r = ScoutFrameRect(1);
    UseFrameView(1);
    Clip(&r);
    double D[3];
    const double* south = SelectAxis(s->nSouthAxisID, s);
    for (int i = 0; i < 3; i++) D[i] = south[i] * SignOf(s->nSouthAxisID);
    const StackLine m = s->lines[mid];
    for (int32_t k = 0; k < n; k++) {
      // Each centre is set out from the middle slice, which therefore stays put and lets no
      // rounding pile up. Five slices with an Interval of 4 get t = 8, 4, 0, -4, -8.
      double t = (mid - k) * (double)s->Interval;
      // Sup is subtracted where the others are added because the axis vectors count the first
      // coordinate as minus Sup, as PaintParallelStackBox also does.
      s->lines[k].Sup = (float)(m.Sup - t * D[0]);
      s->lines[k].Left = (float)(m.Left + t * D[1]);
      s->lines[k].Ant = (float)(m.Ant + t * D[2]);
    }
    const ImageChunk* img = gScoutFrames[1].image;
    for (int32_t i = 0; i < n; i++) {
      int32_t k = OrderedSlice(s, i);
      StackLine& l = s->lines[k];
      if (img) ComputeSliceLine(s, k, img, r, &s->RefAngle, &l.Start, &l.End);
      // The ends are stored by now, so a compute-only pass skips just the painting.
      if (gScoutDisplay.computeOnly) continue;
      // A frame parallel to the slices has no lines to show; the active stack's outline is drawn
      // there instead, once, at the middle slice.
      if (!gScoutDisplay.frameParallel[0])
        PaintSliceLine(1, s, k, l.Start, l.End);
      else if (s == gActiveStack && k == mid)
        PaintParallelStackBox(1, s);
    }
    // Turns the angle into its supplement and keeps it below pi: 2 becomes about 1.14, while 0
    // becomes pi and then 0 again.
    s->RefAngle = kPi - s->RefAngle;
    if (s->RefAngle >= kPi) s->RefAngle -= kPi;
  } else if (gCursorType == CursorScoutPlane) {
    UseFrameView(0);
    PaintScoutPlaneBox(s);
  } else {
    FrameRect r = ScoutFrameRect(0);
    UseFrameView(0);
    Clip(&r);
    // Picks the stack two links after the active one in a ring of at least three: in A, B, C with
    // A active that is C. The last two tests rule out shorter rings, where two links lead back to
    // the active stack.
    bool third = gCursorType == CursorThreePlane && gActiveStack && gActiveStack->next &&
                 gActiveStack->next->next == s && gActiveStack->next != s && gActiveStack != s;
    if (third)
      PaintMiddleSliceBox(s);
    else
      for (int32_t i = 0; i < n; i++) {
        int32_t k = OrderedSlice(s, i);
        PaintSliceLine(0, s, k, s->lines[k].Start, s->lines[k].End);
      }
  }
  if (!gMultiFrame && Drawing() && gScoutCanvas->text && !IsFrameWithinStackFov(s)) {
    FrameRect r = ScoutFrameRect(0);
    // The clip is lifted first so the frame's edge does not cut the text.
    Clip(nullptr);
    gScoutCanvas->text(gScoutCanvas->context, kBeyondFovText, FrameRect{10, r.top + 25, r.right, r.top + 45},
                       0xFFFFFF, 1);
  }
  // Frames 2 and 3 are reached only when painting; a compute-only pass leaves their line ends as
  // the last painted pass stored them.
  if (gMultiFrame && !gScoutDisplay.computeOnly) PaintStackOtherFrames(s);
  Clip(nullptr);
}

void PaintStackOtherFrames(ScoutStack* s) {
  if (!s || s->LinesInStack <= 0) return;
  int32_t n = s->LinesInStack, mid = n / 2;
  Pen(PenSlice);
  FrameRect r = ScoutFrameRect(2);
  Clip(&r);
  UseFrameView(2);
  const ImageChunk* img = gScoutFrames[2].image;
  for (int32_t i = 0; i < n; i++) {
    int32_t k = OrderedSlice(s, i);
    StackLine& l = s->lines[k];
    if (img) ComputeSliceLine(s, k, img, r, &s->RefAngle2, &l.Start2, &l.End2);
    if (!gScoutDisplay.frameParallel[1])
      PaintSliceLine(2, s, k, l.Start2, l.End2);
    else if (s == gActiveStack && k == mid)
      PaintParallelStackBox(2, s);
  }
  if (!gScoutDisplay.thirdFrame || !gScoutFrames[3].image) return;
  Pen(PenSlice);
  FrameRect r3 = ScoutFrameRect(3);
  Clip(&r3);
  UseFrameView(3);
  for (int32_t i = 0; i < n; i++) {
    int32_t k = OrderedSlice(s, i);
    StackLine& l = s->lines[k];
    ComputeSliceLine(s, k, gScoutFrames[3].image, r3, nullptr, &l.Start3, &l.End3);
    // Frame 3 stores the ends of every slice but shows only the active stack's outline.
    if (s == gActiveStack && k == mid) PaintParallelStackBox(3, s);
  }
}

void PaintSliceLine(int32_t frame, ScoutStack* s, int32_t k, IntPoint start, IntPoint end) {
  if (!s) return;
  bool active = s == gActiveStack;
  int32_t mid = s->LinesInStack / 2;
  bool middle = k == mid;
  // The helpers called here choose pens of their own, so the pen for the slice itself has to be
  // selected after them.
  if (active) {
    if (gScoutDisplay.perpendicular && middle) PaintPerpendicularLine(start, end);
    PaintWrapRegions(frame, s, start, end);
    if (middle)
      Pen(gScoutDisplay.bold ? PenCyanThick : PenCyanThin);
    else
      Pen(gScoutDisplay.bold ? PenRedThick : PenRedThin);
  } else if (gCursorType == CursorRadial) {
    PaintWrapRegions(frame, s, start, end);
    // In radial mode the stack after the active one is dashed cyan, which sets it apart from the
    // rest.
    Pen(gActiveStack && gActiveStack->next == s ? PenCyanDashed : PenSlice);
  } else {
    Pen(PenSlice);
  }
  int32_t w = RoundToInt(FrameScale(frame, false) * s->Thick);
  // Thickness bands take precedence over the coverage outline when both are on.
  if (gScoutDisplay.thickness || gCursorType == CursorPresat || (gSlabState.threeD && gScoutDisplay.thicknessDrag)) {
    IntPoint q[4];
    Band(start, end, w, q);
    DrawQuad(q);
    // A 3D stack's middle slice also gets a dashed centre line, which the band alone would not
    // show.
    if (gSlabState.threeD && active && middle) {
      Pen(PenCyanDashed);
      DrawSegment(start, end);
    }
  } else if (gScoutDisplay.coverage && gCursorType != CursorScoutPlane) {
    // The outline covers the whole stack, so it is drawn once, on the middle slice's turn; that
    // turn comes last, when the ends of the other slices are ready.
    if (middle) {
      if (active) {
        if (gSlabState.threeD) PaintSlabBands(frame, s, start, end);
        // PaintSlabBands leaves its own pen selected.
        Pen(PenRedThin);
      }
      for (int32_t i = 0; i < s->LinesInStack; i++) PaintCoverageBand(frame, s, i, w);
    }
  } else if (gCursorType == CursorRadial) {
    // Leaves the middle 8 percent open where radial slices cross: a line from x 0 to 100 is drawn
    // from 46 to 0 and from 54 to 100.
    IntPoint a{RoundToInt(start.x + 0.46 * (end.x - start.x)), RoundToInt(start.y + 0.46 * (end.y - start.y))};
    IntPoint b{RoundToInt(start.x + 0.54 * (end.x - start.x)), RoundToInt(start.y + 0.54 * (end.y - start.y))};
    DrawSegment(a, start);
    DrawSegment(b, end);
  } else {
    DrawSegment(start, end);
  }
  // Drawn again at the end so the middle line is not buried under the coverage bands.
  if (gScoutDisplay.coverage && active && middle) {
    Pen(gScoutDisplay.bold ? PenCyanThick : PenCyanThin);
    DrawSegment(start, end);
  }
}

// Frame 2 has ends of its own. Frames 0 and 1 share the first pair, which works because the single
// frame and the multi-frame layout are not shown together.
static void LineOn(int32_t frame, const StackLine& l, IntPoint* s, IntPoint* e) {
  if (frame == 2) {
    *s = l.Start2;
    *e = l.End2;
  } else {
    *s = l.Start;
    *e = l.End;
  }
}

// Builds the outline of the whole stack band by band: each slice adds its two long sides, and only
// the first and last slices add a cap on their outer side.
void PaintCoverageBand(int32_t frame, const ScoutStack* s, int32_t i, int32_t w) {
  if (!s || i < 0 || i >= s->LinesInStack) return;
  int32_t n = s->LinesInStack;
  IntPoint st, en, q[4];
  LineOn(frame, s->lines[i], &st, &en);
  Band(st, en, w, q);
  // A lone slice is both first and last, so its full band is the outline.
  if (n == 1) {
    DrawQuad(q);
    return;
  }
  IntPoint A = q[0], B = q[1], C = q[2], D = q[3];
  // The long sides are the pair whose other sides come nearer the band's width.
  bool bcShort = fabs(Distance(B, C) - w) < fabs(Distance(A, B) - w);
  IntPoint l1a = bcShort ? A : B, l1b = bcShort ? B : C, l2a = bcShort ? C : D, l2b = bcShort ? D : A;
  IntPoint c1a = bcShort ? B : A, c1b = bcShort ? C : B, c2a = bcShort ? D : C, c2b = bcShort ? A : D;
  DrawSegment(l1a, l1b);
  DrawSegment(l2a, l2b);
  if (i != 0 && i != n - 1) return;
  // The outer cap: the short side farther from the reference line's midpoint.
  int32_t ref = n == 2 ? 1 - i : n / 2;
  IntPoint rs, re, rm, m1, m2;
  LineOn(frame, s->lines[ref], &rs, &re);
  MidPoint(rs.x, rs.y, re.x, re.y, &rm);
  MidPoint(c1a.x, c1a.y, c1b.x, c1b.y, &m1);
  MidPoint(c2a.x, c2a.y, c2b.x, c2b.y, &m2);
  if (Distance(m1, rm) >= Distance(m2, rm))
    DrawSegment(c1a, c1b);
  else
    DrawSegment(c2a, c2b);
}

// Hatches the strips beyond the two ends of the imaged width along the slice line, out past the
// frame's edges: red where WrapApplies says yes, yellow where it says no.
void PaintWrapRegions(int32_t frame, const ScoutStack* s, IntPoint start, IntPoint end) {
  if (!s) return;
  bool actual = WrapApplies(frame, s) != 0;
  bool a = gScoutDisplay.actualWrap != 0, p = gScoutDisplay.potentialWrap != 0;
  // With both switches on the strips are shown in either case; with one on, only in the case that
  // switch stands for.
  bool show = (a && p) || (a && actual) || (p && !actual);
  if (!show) return;
  FrameRect r = ScoutFrameRect(frame);
  if (gMultiFrame) {
    auto inside = [&](IntPoint q) { return q.x >= r.left && q.x < r.right && q.y >= r.top && q.y < r.bottom; };
    // A line with both ends outside its frame gets no strips in the multi-frame layout.
    if (!inside(start) && !inside(end)) return;
  }
  double angle = 0, length = 0;
  LineAngle(start.x, start.y, end.x, end.y, &angle);
  IntPoint M;
  MidPoint(start.x, start.y, end.x, end.y, &M);
  PointDistance(start.x, start.y, end.x, end.y, &length);
  double ratio = gScoutExam.prFovRatio;
  // Half the imaged width. For a length of 200, a ratio of 0.5 gives 50 and 1.5 gives 300 - 100 =
  // 200; the two formulas meet at ratio 1 with 100.
  double f = ratio > 1 ? ratio * length - length * 0.5 : ratio * length * 0.5;
  IntPoint W1{RoundToInt(M.x - f * cos(angle)), RoundToInt(M.y - f * sin(angle))};
  IntPoint W2{RoundToInt(M.x + f * cos(angle)), RoundToInt(M.y + f * sin(angle))};
  // Makes W1 the end nearer start, whichever way the angle points.
  if (Distance(W2, start) < Distance(W1, start)) {
    IntPoint t = W1;
    W1 = W2;
    W2 = t;
  }
  int32_t w = RoundToInt(FrameScale(frame, false) * s->Thick);
  double zoom = gScoutZoom.zoom;
  // How far the strips run past the frame. Zoomed out, more of the surroundings is visible: a
  // frame 400 wide at zoom 0.5 needs 400 * 2 / 0.5 = 1600. A zoom that is not positive is treated
  // like 1, which also avoids the division.
  int32_t J = zoom >= 1 || !(zoom > 0) ? RoundToInt(1.5 * w) : RoundToInt((r.right - r.left) * 2 / zoom);
  IntPoint F1, F2;
  // An upright line does not meet the upright lines at the frame's left and right, so its strips
  // are taken to the top and bottom instead.
  if (W1.x == W2.x) {
    if (W1.y < W2.y) {
      F1 = IntPoint{W1.x, r.top - J};
      F2 = IntPoint{W2.x, r.bottom + J};
    } else {
      F1 = IntPoint{W1.x, r.bottom + J};
      F2 = IntPoint{W2.x, r.top - J};
    }
  } else {
    IntPoint left{0, 0}, right{0, 0};
    IntersectLines(start.x, start.y, end.x, end.y, r.left - J, 0, r.left - J, 1, &left);
    IntersectLines(start.x, start.y, end.x, end.y, r.right + J, 0, r.right + J, 1, &right);
    // F1 is the far point on W1's side, so the two strips run outward and leave the width between
    // them free.
    if (W1.x < W2.x)
      F1 = left, F2 = right;
    else
      F1 = right, F2 = left;
  }
  IntPoint q[4];
  int32_t brush = actual ? BrushRedHatch : BrushYellowHatch;
  Band(W1, F1, w, q);
  FillQuad(q, brush);
  Band(W2, F2, w, q);
  FillQuad(q, brush);
}

// Cuts off fractions instead of rounding: 0.6 of the way from 0 to 11 gives 6.
static IntPoint Toward(IntPoint from, IntPoint to, double t) {
  return IntPoint{(int32_t)(from.x + t * (to.x - from.x)), (int32_t)(from.y + t * (to.y - from.y))};
}

// Draws the slab as a hatched band and its oversampled width as two dotted lines, and puts the two
// slab handles on them. It needs exactly one slab with positive values and stays out of the way
// during a thickness drag.
void PaintSlabBands(int32_t frame, ScoutStack* s, IntPoint start, IntPoint end) {
  if (!s || !(gSlabState.slabThick > 0) || !(gSlabState.slabOver > 0) || gScoutDisplay.thicknessDrag || gSlabState.slabCount != 1 ||
      gCursorType == CursorScoutPlane)
    return;
  double p = FrameScale(frame, true);
  // fmod keeps the sign, so negative angles get another 360: -100 becomes 260, which counts as
  // upper.
  double deg = fmod(s->RefAngle * kDegrees, 360.0);
  if (deg < 0) deg += 360;
  bool upper = deg > 90 && deg <= 270;
  // Frame 2 is painted after frame 1, and without this test it would pull the handles over to its
  // own lines.
  bool handles = frame == 0 || frame == 1;
  IntPoint q[4];
  Band(start, end, RoundToInt(gSlabState.slabThick * p), q);
  FillQuad(q, BrushSlabHatch);
  if (handles) {
    // The two handles sit on opposite sides of the line, this one on the side the oversampling
    // handle below does not take, and upper swaps them.
    IntPoint h = upper ? Toward(q[2], q[1], 0.6) : Toward(q[3], q[0], 0.6);
    s->handles[HandleSlabThickness].x = h.x;
    s->handles[HandleSlabThickness].y = h.y;
  }
  // The oversampling multiplies the slab: 1.2 with a slab of 50 gives a band of 60 before scaling.
  Band(start, end, RoundToInt(gSlabState.slabOver * gSlabState.slabThick * p), q);
  Pen(PenDarkYellowDotted);
  DrawSegment(q[0], q[3]);
  DrawSegment(q[1], q[2]);
  if (handles) {
    IntPoint h = upper ? Toward(q[0], q[3], 0.6) : Toward(q[1], q[2], 0.6);
    s->handles[HandleSlabOversampling].x = h.x;
    s->handles[HandleSlabOversampling].y = h.y;
  }
}

void PaintPerpendicularLine(IntPoint start, IntPoint end) {
  if (gCursorType == CursorPresat) return;
  double a = 0;
  LineAngle(start.x, start.y, end.x, end.y, &a);
  IntPoint M;
  MidPoint(start.x, start.y, end.x, end.y, &M);
  Pen(PenDarkCyanDotted);
  // Reaches 1024 pixels to either side of the midpoint and leaves it to the clip to cut. At angle
  // 0 the line runs from M.y + 1024 up to M.y - 1024.
  DrawSegment(IntPoint{RoundToInt(M.x - 1024 * sin(a)), RoundToInt(M.y + 1024 * cos(a))},
              IntPoint{RoundToInt(M.x + 1024 * sin(a)), RoundToInt(M.y - 1024 * cos(a))});
}

// Projects the square field of view around the middle slice's centre onto the frame's screen axes,
// then stores a level line across the box as the middle slice's ends, replacing those
// ComputeSliceLine gave.
void PaintParallelStackBox(int32_t frame, ScoutStack* s) {
  const ImageChunk* img = gScoutFrames[frame].image;
  if (!s || !img || s->LinesInStack <= 0) return;
  FrameRect r = ScoutFrameRect(frame);
  double hp = r.bottom - r.top;
  if (!(hp > 0) || !(img->fovCm > 0)) return;
  // Millimetres per frame pixel: a fovCm of 25.6 on 512 pixels gives 0.5.
  double m = img->fovCm * 10 / hp;
  double H[3], V[3];
  FrameScreenAxes(img, H, V);
  int32_t mid = s->LinesInStack / 2;
  StackLine& l = s->lines[mid];
  // Both centres use the order minus Sup, Left, Ant; their difference would be meaningless if only
  // one were changed.
  double C[3] = {-l.Sup, l.Left, l.Ant}, F[3] = {-img->sliceCentre3, img->sliceCentre1, img->sliceCentre2};
  double h = s->Fov * 10 * 0.5;
  const int signs[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  IntPoint q[4];
  for (int c = 0; c < 4; c++) {
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = C[i] + signs[c][0] * h * s->RefVY[i] + signs[c][1] * h * s->RefVZ[i] - F[i];
    double x = r.left + hp / 2 + (d[0] * H[0] + d[1] * H[1] + d[2] * H[2]) / m;
    double y = r.top + hp / 2 + (d[0] * V[0] + d[1] * V[1] + d[2] * V[2]) / m;
    q[c] = IntPoint{RoundToInt(x), RoundToInt(y)};
  }
  Pen(PenCyanThin);
  Clip(&r);
  DrawQuad(q);
  int32_t minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
  for (int c = 1; c < 4; c++) {
    if (q[c].x < minX) minX = q[c].x;
    if (q[c].x > maxX) maxX = q[c].x;
    if (q[c].y < minY) minY = q[c].y;
    if (q[c].y > maxY) maxY = q[c].y;
  }
  int32_t yMid = minY + (maxY - minY) / 2;
  if (frame == 1 || frame == 0) {
    l.Start = IntPoint{minX, yMid};
    l.End = IntPoint{maxX, yMid};
  } else if (frame == 2) {
    l.Start2 = IntPoint{minX, yMid};
    l.End2 = IntPoint{maxX, yMid};
  } else if (frame == 3) {
    // Frame 3 has no line to carry its move handle, so the handle goes to the mean of the four
    // corners.
    s->handles[HandleMoveFrame3].x = RoundToInt((q[0].x + q[1].x + q[2].x + q[3].x) / 4.0);
    s->handles[HandleMoveFrame3].y = RoundToInt((q[0].y + q[1].y + q[2].y + q[3].y) / 4.0);
  }
}

void PaintScoutPlaneBox(ScoutStack* s) {
  const ImageChunk* img = gScoutFrames[0].image;
  if (!s || !img || s->LinesInStack <= 0) return;
  double p[3], q[3], r[3], a = 0, b = 0, c = 0;
  RotationMatrixFromAngles(p, q, r, img->planeAngle1, img->planeAngle2, img->planeAngle3);
  AnglesFromPlaneVectors(p, q, r, &a, &b, &c);
  if (!GetNearAxisAngles(p, q, r, &a, &b, &c)) NormalizePlaneAngles(&a, &b, &c);
  // The stack's angles are lent to ComputeSingleFrameLine with the scout's own plane in them and
  // put back right after the call. A return added in between would leave the stack turned.
  int16_t keep[3] = {s->Theta, s->Phi, s->Psi};
  s->Theta = (int16_t)RoundToInt(a * kDegrees);
  s->Phi = (int16_t)RoundToInt(b * kDegrees);
  s->Psi = (int16_t)RoundToInt(c * kDegrees);
  IntPoint st{0, 0}, en{0, 0};
  double angle = 0;
  ComputeSingleFrameLine(s, s->LinesInStack / 2, img, ScoutFrameRect(0), &angle, &st, &en);
  s->Theta = keep[0];
  s->Phi = keep[1];
  s->Psi = keep[2];
  IntPoint box[4];
  // A band as wide as its line is long makes a square.
  Band(st, en, RoundToInt(Distance(st, en)), box);
  Pen(PenCyanThin);
  DrawQuad(box);
}

// Draws with the pen already selected, which is the one PaintStack picks before calling it.
void PaintMiddleSliceBox(const ScoutStack* s) {
  if (!s || s->LinesInStack <= 0) return;
  const StackLine& l = s->lines[s->LinesInStack / 2];
  IntPoint box[4];
  Band(l.Start, l.End, RoundToInt(Distance(l.Start, l.End)), box);
  DrawQuad(box);
}

void PaintPresatBands() {
  if (gMultiFrame || !gScoutDisplay.presats || !gPresatFacesA || !gPresatFacesB || gPresatFileCount <= 0) return;
  if (!Drawing()) return;
  UseFrameView(0);
  // The file's count may exceed the arrays, so it is held to kMaxPresatBands.
  int32_t count = gPresatFileCount < kMaxPresatBands ? gPresatFileCount : kMaxPresatBands;
  for (int32_t i = 0; i < count; i++) {
    bool dashed = i == gScoutDisplay.selectedPresat || gMaxPresats < 1;
    Pen(dashed ? PenPurpleDashed : PenPurple);
    IntPoint mids[2];
    const PresatBand* faces[2] = {&gPresatFacesA[i], &gPresatFacesB[i]};
    for (int e = 0; e < 2; e++) {
      IntPoint a{faces[e]->line[0], faces[e]->line[1]}, b{faces[e]->line[2], faces[e]->line[3]};
      // Mapped here because the midpoints are needed in view coordinates. The canvas is then
      // called directly, since DrawSegment would map the points a second time.
      a = Mapped(a);
      b = Mapped(b);
      double mx = (a.x + b.x) * 0.5, my = (a.y + b.y) * 0.5;
      // Makes each edge ten times as long about its midpoint: ends at x 100 and 120 have the
      // midpoint 110 and become 210 and 10.
      IntPoint a2{RoundToInt(mx - 10 * (a.x - mx)), RoundToInt(my - 10 * (a.y - my))};
      IntPoint b2{RoundToInt(mx - 10 * (b.x - mx)), RoundToInt(my - 10 * (b.y - my))};
      if (gScoutCanvas->segment) gScoutCanvas->segment(gScoutCanvas->context, a2, b2);
      mids[e] = IntPoint{RoundToInt(mx), RoundToInt(my)};
    }
    // The number goes on whichever edge midpoint is higher on the screen, where y is smaller.
    IntPoint at = mids[1].y < mids[0].y ? mids[1] : mids[0];
    char number[16];
    snprintf(number, sizeof(number), "%d", (int)(i + 1));
    if (gScoutCanvas->text)
      gScoutCanvas->text(gScoutCanvas->context, number, FrameRect{at.x - 20, at.y - 8, at.x + 20, at.y + 8},
                         0xA000A0, 1);
  }
}

// The handle's outline framed one pixel wide in its brush: the circle of the turn
// handles (radius in frame pixels), else the polygon of its shape.
static void FrameHandleShape(const IntPoint* shape, int32_t count, IntPoint centre, int32_t brush) {
  IntPoint pts[16];
  // A shape with more corners than the buffer holds is not drawn at all.
  if (count <= 0 || count > 16) return;
  for (int32_t i = 0; i < count; i++) pts[i] = Mapped(IntPoint{centre.x + shape[i].x, centre.y + shape[i].y});
  if (gScoutCanvas->frameShape) gScoutCanvas->frameShape(gScoutCanvas->context, pts, count, brush);
}

// A shadowed outline: the 3-pixel black pen first, then the 1-pixel pen over it.
static void ShadowedSegments(const IntPoint* pts, int32_t pairs, int32_t pen) {
  if (!gScoutCanvas->segment) return;
  for (int32_t pass = 0; pass < 2; pass++) {
    Pen(pass == 0 ? PenBlackThick : pen);
    for (int32_t i = 0; i < pairs; i++) gScoutCanvas->segment(gScoutCanvas->context, pts[2 * i], pts[2 * i + 1]);
  }
}

// Draws the visible handles of one stack: crosses for moving, circles for turning, a shadowed
// outline for adding a stack, and framed shapes for the rest.
void PaintStackHandles(const ScoutStack* s) {
  if (!Drawing() || !s) return;
  bool active = s == gActiveStack;
  int32_t state = gScoutDrag.state;
  for (int32_t h = 0; h < kStackHandles; h++) {
    const StackHandle& hd = s->handles[h];
    if (!hd.visible) continue;
    // The slice-count handles are their bands; nothing of their own is drawn.
    if (h == HandleFirstSliceBand || h == HandleLastSliceBand || h == HandleFirstSliceBand2 ||
        h == HandleLastSliceBand2)
      continue;
    UseFrameView(HandleFrame(h));  // each handle through its own frame's zoom and pan
    IntPoint c{hd.x, hd.y};
    // Colour tells two things: cyan for the active stack's handles and white for the others', each
    // in a darker shade while the handle is not idle.
    int32_t pen = active ? (hd.idle ? PenCyanThin : PenDarkCyan) : (hd.idle ? PenWhite : PenGrey);
    int32_t brush = h == HandleSlabOversampling ? (hd.idle ? BrushYellow : BrushDarkYellow)
                                                : (hd.idle ? BrushCyan : BrushDarkCyan);
    if (h == HandleMove || h == HandleMoveFrame2 || h == HandleMoveFrame3) {
      if (!active && gCursorType == CursorThreePlane) continue;
      // The handle being dragged is under the pointer; its cross would hide the lines.
      if (active && ((state == 1 && h == HandleMove) || (state == 6 && h == HandleMoveFrame2) ||
                     (state == 8 && h == HandleMoveFrame3)))
        continue;
      int32_t k = active ? 7 : 5;
      IntPoint pts[4] = {Mapped(IntPoint{c.x - k, c.y - k}), Mapped(IntPoint{c.x + k, c.y + k}),
                         Mapped(IntPoint{c.x - k, c.y + k}), Mapped(IntPoint{c.x + k, c.y - k})};
      ShadowedSegments(pts, 2, pen);
    } else if (h == HandleRotate || h == HandleRotateFrame2) {
      // The radius is found by mapping a point 10 pixels to the side, so the circle grows and
      // shrinks with the zoom, down to 1 pixel.
      IntPoint centre = Mapped(c), edge = Mapped(IntPoint{c.x + 10, c.y});
      int32_t radius = abs(edge.x - centre.x);
      if (radius < 1) radius = 1;
      if (gScoutCanvas->frameCircle) gScoutCanvas->frameCircle(gScoutCanvas->context, centre, radius, brush);
    } else if (h == HandleAddStack) {
      int32_t count = 0;
      const IntPoint* shape = HandleShape(h, &count);
      // Room for 12 sides of two points each; the remainder in the loop joins the last corner to
      // the first and closes the outline.
      IntPoint pts[24];
      for (int32_t i = 0; i < count && i < 12; i++) {
        pts[2 * i] = Mapped(IntPoint{c.x + shape[i].x, c.y + shape[i].y});
        const IntPoint& n = shape[(i + 1) % count];
        pts[2 * i + 1] = Mapped(IntPoint{c.x + n.x, c.y + n.y});
      }
      ShadowedSegments(pts, count < 12 ? count : 12, pen);
    } else {
      int32_t count = 0;
      const IntPoint* shape = HandleShape(h, &count);
      if (shape) FrameHandleShape(shape, count, c, brush);
    }
  }
}

// ---- around the frames ----

int32_t gFrameToScroll;

void PaintQuadrantLines() {
  if (!gMultiFrame || !Drawing() || !gScoutCanvas->segment) return;
  FrameRect r = ScoutFrameRect(0);
  Pen(PenGrey);
  int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  // Passed to the canvas unmapped, so the cross stays still while the frames are zoomed or panned.
  gScoutCanvas->segment(gScoutCanvas->context, IntPoint{x, r.top}, IntPoint{x, r.bottom});
  gScoutCanvas->segment(gScoutCanvas->context, IntPoint{r.left, y}, IntPoint{r.right, y});
}

// Finds the line where frame b's plane cuts frame a, in frame a's pixels. On false the outputs are
// left as they were.
bool FrameIntersection(int32_t a, int32_t b, IntPoint* start, IntPoint* end) {
  if (a < 1 || a > 3 || b < 1 || b > 3 || !start || !end) return false;
  const ImageChunk* ia = gScoutFrames[a].image;
  const ImageChunk* ib = gScoutFrames[b].image;
  if (!ia || !ib || ia->columns <= 0) return false;
  IntPoint s{-1, -1}, e{-1, -1};
  ComputeFrameIntersection(ia, ib, &s, &e);
  // Only four negative values mean that no line was found; a line with one end off the image is
  // kept and clipped later.
  if (s.x < 0 && s.y < 0 && e.x < 0 && e.y < 0) return false;
  FrameRect r = ScoutFrameRect(a);
  // From image columns to frame pixels: 256 columns on a height of 512 give 2, so (10, 20) in a
  // frame at left 100, top 0 lands on (120, 40).
  double k = (double)(r.bottom - r.top) / ia->columns;
  *start = IntPoint{RoundToInt(s.x * k) + r.left, RoundToInt(s.y * k) + r.top};
  *end = IntPoint{RoundToInt(e.x * k) + r.left, RoundToInt(e.y * k) + r.top};
  return true;
}

void PaintIntersectionLines() {
  if (!gMultiFrame || !gScoutDisplay.intersectionLines || !Drawing()) return;
  // The two pairs without frame 3 have to come first, because the loop stops after them when there
  // is no third frame.
  static const int32_t kPairs[6][2] = {{1, 2}, {2, 1}, {1, 3}, {2, 3}, {3, 1}, {3, 2}};
  bool third = gScoutDisplay.thirdFrame && gScoutFrames[3].image;
  Pen(PenGreen);
  for (int32_t i = 0; i < (third ? 6 : 2); i++) {
    IntPoint s, e;
    if (!FrameIntersection(kPairs[i][0], kPairs[i][1], &s, &e)) continue;
    FrameRect r = ScoutFrameRect(kPairs[i][0]);
    UseFrameView(kPairs[i][0]);
    Clip(&r);
    DrawSegment(s, e);
    Clip(nullptr);
  }
}

// A border of width w lies inside the frame: from (left + w/2, top + w/2) to
// (right - w/2 - 1, bottom - w/2 - 1).
static void Border(int32_t frame, int32_t pen, int32_t w) {
  if (!gScoutCanvas->polygon) return;
  FrameRect r = ScoutFrameRect(frame);
  int32_t l = r.left + w / 2, t = r.top + w / 2, rr = r.right - w / 2 - 1, b = r.bottom - w / 2 - 1;
  IntPoint q[4] = {{l, t}, {rr, t}, {rr, b}, {l, b}};
  Pen(pen);
  gScoutCanvas->polygon(gScoutCanvas->context, q, 4);
}

void PaintScoutFrameBorder() {
  if (!Drawing()) return;
  if (gMultiFrame) {
    // gFrameToScroll counts from 0 while the multi-frame rectangles start at 1, so 0, 1, 2 mark
    // frames 1, 2, 3; any other value marks frame 1.
    int32_t f = gFrameToScroll == 1 ? 2 : gFrameToScroll == 2 ? 3 : 1;
    if (f == 3 && !(gScoutDisplay.thirdFrame && gScoutFrames[3].image)) return;
    Border(f, PenCyanThin, 1);
  } else if (gCursorType == CursorPresat) {
    // In the single frame the presat cursor wins; otherwise yellow shows that the image on screen
    // is the active stack's reference image.
    Border(0, PenMagentaThick, 3);
  } else if (gActiveStack && gScoutFrames[0].imageIndex >= 0 && gActiveStack->RefImgNum == gScoutFrames[0].imageIndex) {
    Border(0, PenYellowThick, 3);
  }
}

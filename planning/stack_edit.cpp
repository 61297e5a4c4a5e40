/*
 * Turns pointer drags and typed angles into changes of the prescribed stacks. With gMultiFrame
 * set, edits work on the 3-D slice centres and axes: LiftPointer carries the pointer from a
 * frame's plane into the stack's geometry. Otherwise they move the pixel lines of the single
 * frame, and UpdateActiveStack then brings the rest of the geometry into line; the single-frame
 * field-of-view, interval and rotation edits do not call it themselves. Drag state and frame
 * rectangles are shared globals, and PointerToFrame also switches the current gFrameView.
 */
#include "planning/stack_edit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "planning/scout_config.h"
#include "planning/stack_handles.h"
#include "store/geometry.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

static const double kPi = 3.141592653589793;
static const double kDegrees = 57.29577951308232;
// Upper bound for the loops that step the slice count or walk the linked stacks, so that a step
// without net progress or a list that never returns to its first stack still ends.
static const int kStepGuard = 2 * kMaxPrescribedSlices + 8;

// Index 0 is the single frame, 1 to 3 are the frames of multi-frame scouting; gScoutFrameViews
// uses the same numbering.
FrameRect gScoutFrameRects[4];
FrameView gScoutFrameViews[4];
ScoutDragState gScoutDrag;
void (*gStackValueHook)(int32_t control, const char* text);

// Converts the point in place and leaves gFrameView set to this frame's view, so later code that
// maps through gFrameView gets this frame. An index outside 0..3 is taken as the single frame.
void PointerToFrame(int32_t frame, int32_t* x, int32_t* y) {
  if (frame < 0 || frame > 3) frame = 0;
  gFrameView = gScoutFrameViews[frame];
  if (gFrameView.scale == 0) {
    // Never set by the painter: zoom 1 without pan, the identity.
    const FrameRect& r = gScoutFrameRects[frame];
    gFrameView = FrameView{r.left, r.top, 1.0, (double)r.left, (double)r.top};
  }
  ViewToFrame(x, y);
}

// Inverse of the single-frame reading in DragFov (state 5) and DragInterval (other states): the
// value becomes a distance of 100 pixels per unit, split into whole areas and a remainder. State
// 5, value 24, angle 0 and width 1001 give bx = -2400, wrap count -3 and x = 600; DragFov reads
// 600 - 3 x 1000 = -2400 and gets 24 back.
void PlaceVirtualPointer(int32_t state, double value, double angle, int32_t areaWidth, int32_t areaHeight,
                         int32_t* x, int32_t* y, int32_t* wrapX, int32_t* wrapY) {
  double a = state == 5 ? angle : angle - kPi / 2;
  double v = std::isfinite(value) ? value * 100 : 0;
  // Half away from zero, as the counters are read back.
  double fx = -v * cos(a), fy = -v * sin(a);
  double bx = fx < 0 ? -floor(-fx + 0.5) : floor(fx + 0.5);
  double by = fy < 0 ? -floor(-fy + 0.5) : floor(fy + 0.5);
  // One less than the area, since the drags multiply the counts by size - 1; the two must stay
  // equal. The minimum of 1 keeps the division defined for an empty area.
  double W = areaWidth - 1 > 0 ? areaWidth - 1 : 1, H = areaHeight - 1 > 0 ? areaHeight - 1 : 1;
  // Floor rather than truncation, so that a negative position still leaves a remainder from 0 to W
  // - 1, which is a valid place inside the area.
  double wx = floor(bx / W), wy = floor(by / H);
  *wrapX = (int32_t)wx;
  *wrapY = (int32_t)wy;
  *x = (int32_t)(bx - wx * W);
  *y = (int32_t)(by - wy * H);
}

// Counts a crossing of the area's edge and asks for the pointer to be put at low or high. With
// size 1001 and low 0, position 1000 at count 0 and position 0 at count 1 both stand for 1000, so
// the dragged value does not jump.
int WrapPointerAxis(int32_t v, int32_t size, int32_t low, int32_t high, int32_t* count, int32_t* warped,
                    int32_t* to) {
  bool far = v >= size - 1, near = v <= 0;
  // The first event after a warp is swallowed: the pointer may have landed on the opposite edge,
  // which would otherwise count straight back.
  if (*warped || (!far && !near)) {
    *warped = 0;
    return 0;
  }
  if (far) {
    ++*count;
    *to = low;
  } else {
    --*count;
    *to = high;
  }
  *warped = 1;
  return 1;
}

// ---- helpers ----

static double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The id selects the axis vector and its sign the direction, so callers must pass the signed id on
// unchanged.
static void SignedAxis(const ScoutStack* s, int32_t id, double* out) {
  const double* v = SelectAxis(id, s);
  int sign = SignOf(id);
  for (int i = 0; i < 3; i++) out[i] = v[i] * sign;
}

// Vectors here are ordered (-Sup, Left, Ant). SetCentre undoes exactly this, and LiftPointer
// builds the image centre in the same order; a change to one needs the others changed too.
static void CentreOf(const StackLine& l, double* out) {
  out[0] = -l.Sup;
  out[1] = l.Left;
  out[2] = l.Ant;
}

static void SetCentre(StackLine& l, const double* v) {
  l.Sup = (float)-v[0];
  l.Left = (float)v[1];
  l.Ant = (float)v[2];
}

static const ScoutFrame* SingleFrame() { return &gScoutFrames[0]; }

// Frame pixels per mm of the stack on the single frame; 0 when it has no scale.
static double StackScale(const ScoutStack* s) {
  const ScoutFrame* f = SingleFrame();
  if (!s || !f->image || f->image->columns <= 0) return 0;
  // Scales image pixels to frame pixels: 1 pixel per mm on a 256-column image in a 512-pixel frame
  // gives 2.
  double k = s->pix_per_mm * (double)f->height / f->image->columns;
  return std::isfinite(k) && k > 0 ? k : 0;
}

// The middle slice is index n / 2, so an even stack has one more slice before it than after it: 4
// slices have index 2 as the middle. Needs at least one slice.
static void MiddlePoint(const ScoutStack* s, double* mx, double* my) {
  const StackLine& m = s->lines[s->LinesInStack / 2];
  *mx = (m.Start.x + m.End.x) * 0.5;
  *my = (m.Start.y + m.End.y) * 0.5;
}

// The middle line about (mx, my) at angle a, Fov long, the others across it.
static void RebuildLines(ScoutStack* s, double mx, double my, double a, double k) {
  // Fov is in cm and Interval in mm, hence the factor 10. Slice 0 lies farthest on the (-sin a,
  // cos a) side: 5 slices get offsets +2, +1, 0, -1 and -2 steps.
  int32_t n = s->LinesInStack, mid = n / 2;
  double l = s->Fov * 10 * k / 2, c = cos(a), sn = sin(a), step = s->Interval * k;
  for (int32_t i = 0; i < n; i++) {
    double o = (mid - i) * step;
    double ox = -sn * o, oy = c * o;
    s->lines[i].Start = IntPoint{RoundToInt(mx - l * c + ox), RoundToInt(my - l * sn + oy)};
    s->lines[i].End = IntPoint{RoundToInt(mx + l * c + ox), RoundToInt(my + l * sn + oy)};
  }
}

// The other lines from the middle one across by the interval.
static void OffsetFromMiddle(ScoutStack* s, double a, double k) {
  // Both ends of each line are shifted from the middle line, which itself is not rewritten, so
  // repeated interval drags add no rounding drift to it.
  int32_t n = s->LinesInStack, mid = n / 2;
  const StackLine m = s->lines[mid];
  double step = s->Interval * k, ox = -sin(a), oy = cos(a);
  for (int32_t i = 0; i < n; i++) {
    if (i == mid) continue;
    double o = (mid - i) * step;
    s->lines[i].Start = IntPoint{RoundToInt(m.Start.x + ox * o), RoundToInt(m.Start.y + oy * o)};
    s->lines[i].End = IntPoint{RoundToInt(m.End.x + ox * o), RoundToInt(m.End.y + oy * o)};
  }
}

// Records in gScoutDrag whether the limit changed the value. Only the single-frame field-of-view
// and interval drags come through here; the multi-frame ones leave the flag as it was.
static double ClampFlagged(double min, double value, double max) {
  double r = ClampDouble(min, value, max);
  gScoutDrag.clamped = r != value ? 1 : 0;
  return r;
}

// Frame mm per portal pixel; 0 when the frame has no image or size.
static double FrameMmPerPixel(int32_t f) {
  const ScoutFrame& fr = gScoutFrames[f];
  // A frame without a width of its own takes that of its portal rectangle. A 24 cm field over 480
  // pixels gives 0.5 mm per pixel.
  int32_t width = fr.width > 0 ? fr.width : gScoutFrameRects[f].right - gScoutFrameRects[f].left;
  if (!fr.image || width <= 0) return 0;
  double m = fr.image->fovCm * 10.0 / width;
  return std::isfinite(m) && m > 0 ? m : 0;
}

// The pointer on frame f (1..3) lifted onto the frame's plane and projected along
// the frame normal onto the plane through the middle slice's centre across the
// stack's axis (the orth axis unless named); Q is relative to that centre. 0 when
// the planes are parallel.
static int LiftPointer(const ScoutStack* s, int32_t f, int32_t x, int32_t y, double* Q, int32_t acrossId = 0) {
  const ImageChunk* img = gScoutFrames[f].image;
  double m = FrameMmPerPixel(f);
  if (!s || !img || m <= 0 || s->LinesInStack <= 0) return 0;
  PointerToFrame(f, &x, &y);
  const FrameRect& r = gScoutFrameRects[f];
  // Half the height centres both axes, so the frame is taken as square.
  double h = r.bottom - r.top;
  double F[3] = {-img->sliceCentre3, img->sliceCentre1, img->sliceCentre2};
  double H[3], V[3], n[3], q[3], rr[3];
  FrameScreenAxes(img, H, V);
  RotationMatrixFromAngles(n, q, rr, img->planeAngle1, img->planeAngle2, img->planeAngle3);
  double a = (x - h / 2 - r.left) * m, b = (y - h / 2 - r.top) * m;
  double P[3], C[3], O[3];
  for (int i = 0; i < 3; i++) P[i] = F[i] + a * H[i] + b * V[i];
  CentreOf(s->lines[s->LinesInStack / 2], C);
  SignedAxis(s, acrossId ? acrossId : s->nOrthAxisID, O);
  // The line P + t n meets the plane through C with normal O where t = (C - P).O / n.O. A product
  // near zero means the line runs along that plane and there is no single crossing to divide for.
  double nO = Dot(n, O);
  if (fabs(nO) < 1e-12) return 0;
  double d[3];
  for (int i = 0; i < 3; i++) d[i] = C[i] - P[i];
  double t = Dot(d, O) / nO;
  for (int i = 0; i < 3; i++) Q[i] = P[i] + t * n[i] - C[i];
  return 1;
}

// Slice i at C + (mid - i) x Interval x S.
static void SpreadCentres(ScoutStack* s) {
  // The middle slice stays fixed and the others are recomputed from it. With 5 slices 6 mm apart
  // they land at +12, +6, 0, -6 and -12 mm along the signed south axis, so this must follow any
  // change of that axis or of the interval.
  int32_t n = s->LinesInStack, mid = n / 2;
  double C[3], S[3];
  CentreOf(s->lines[mid], C);
  SignedAxis(s, s->nSouthAxisID, S);
  for (int32_t i = 0; i < n; i++) {
    if (i == mid) continue;
    double h = (mid - i) * s->Interval, v[3];
    for (int m = 0; m < 3; m++) v[m] = C[m] + h * S[m];
    SetCentre(s->lines[i], v);
  }
}

// With a hook set, the field is not written here: the value goes out as text with four decimals,
// 3.33333 as 3.3333. Without one the unrounded value is stored directly.
static void HandValue(int32_t control, double value, double* field) {
  char text[32];
  snprintf(text, sizeof(text), "%.4f", value);
  if (gStackValueHook)
    gStackValueHook(control, text);
  else
    *field = value;
}

// Steps the active stack's count toward target one slice at a time; stops when a
// step is refused or changes nothing.
static void StepCountTo(int32_t target, const ScoutFrame* frame) {
  // The active stack and its count are read afresh on each pass, because a step may replace the
  // stack or leave none.
  for (int guard = 0; gActiveStack && guard < kStepGuard; guard++) {
    int32_t n = gActiveStack->LinesInStack;
    if (n == target) break;
    if (!ChangeSliceCount(n < target ? 1 : -1, frame)) break;
    if (!gActiveStack || gActiveStack->LinesInStack == n) break;
  }
}

// ---- operations ----

void UpdateActiveStack(double dx, double dy) {
  // Multi-frame edits change the 3-D centres themselves, so there is nothing to derive from the
  // pixel lines. In single-frame mode the active stack is brought up to date before the
  // three-plane or radial companions are handled.
  if (gMultiFrame || !gActiveStack) return;
  UpdateStackPositions(gActiveStack, SingleFrame());
  if (gCursorType == CursorThreePlane)
    AlignThreePlaneStacks(dx, dy, SingleFrame());
  else if (gCursorType == CursorRadial)
    BuildRadialStacks(0, SingleFrame());
}

// Steps by one slab's worth of slices. Upward, a step that would pass the maximum is dropped
// whole; downward it stops at two slabs, or at the present count if that is lower. With 8 per
// slab, 32 goes to 24, 20 goes to 16 and 10 stays.
void StepSliceCount(int32_t direction, const ScoutFrame* frame) {
  if (!gActiveStack) return;
  int32_t n = gActiveStack->LinesInStack;
  int32_t s = gSlabState.slicesPerSlab > 0 ? gSlabState.slicesPerSlab : 1;
  int32_t target;
  if (direction > 0) {
    target = n + s > kMaxPrescribedSlices ? n : n + s;
  } else {
    int32_t floor = 2 * s < n ? 2 * s : n;
    target = n - s < floor ? floor : n - s;
  }
  StepCountTo(target, frame);
}

void MoveStack(ScoutStack* s, int32_t x, int32_t y) {
  if (!s || s->LinesInStack <= 0) return;
  if (gMultiFrame) {
    int32_t handle, f;
    // The drag state tells which of the three centre handles was grabbed, and with it the frame
    // whose plane the stack moves in.
    if (gScoutDrag.state == 1)
      handle = 0, f = 1;
    else if (gScoutDrag.state == 6)
      handle = 12, f = 2;
    else if (gScoutDrag.state == 8)
      handle = 13, f = 3;
    else
      return;
    const ImageChunk* img = gScoutFrames[f].image;
    double m = FrameMmPerPixel(f);
    if (!img || m <= 0) return;
    PointerToFrame(f, &x, &y);
    double H[3], V[3];
    FrameScreenAxes(img, H, V);
    // The shift is measured from the stored handle, which is not moved here. The handles must be
    // placed anew before the next move, or the same distance is added again.
    double a = (x - s->handles[handle].x) * m, b = (y - s->handles[handle].y) * m;
    double D[3];
    for (int i = 0; i < 3; i++) D[i] = a * H[i] + b * V[i];
    for (int32_t i = 0; i < s->LinesInStack; i++) {
      // The first component is -Sup, hence the subtraction.
      s->lines[i].Sup -= (float)D[0];
      s->lines[i].Ant += (float)D[2];
      s->lines[i].Left += (float)D[1];
    }
    return;
  }
  if (gScoutDrag.state != 1) return;
  PointerToFrame(0, &x, &y);
  double mx, my;
  MiddlePoint(s, &mx, &my);
  // Measured from the middle line's midpoint, so the stack's centre jumps to the pointer and
  // repeated events do not add up.
  double dx = x - mx, dy = y - my;
  for (int32_t i = 0; i < s->LinesInStack; i++) {
    StackLine& l = s->lines[i];
    l.Start = IntPoint{RoundToInt(l.Start.x + dx), RoundToInt(l.Start.y + dy)};
    l.End = IntPoint{RoundToInt(l.End.x + dx), RoundToInt(l.End.y + dy)};
  }
  UpdateActiveStack(dx, dy);
}

void DragFov(ScoutStack* s, int32_t x, int32_t y) {
  if (!s || s->LinesInStack <= 0) return;
  if (gMultiFrame) {
    double Q[3], E[3];
    if (!LiftPointer(s, 1, x, y, Q)) return;
    SignedAxis(s, s->nEastAxisID, E);
    // The centre stays and the dragged edge lies 5 x Fov mm out on the negative east side. With
    // Fov 20 and the pointer at -120 mm the result is 20 - (-120 + 100) / 10 = 22; further events
    // at that point approach 24, where edge and pointer meet.
    double v = s->Fov - (Dot(E, Q) + 5 * s->Fov) / 10;
    s->Fov = (float)ClampDouble(gScoutLimits.minFov, v, gScoutLimits.maxFov);
    return;
  }
  // Here x and y are virtual pointer positions from PlaceVirtualPointer, not frame pixels, so they
  // skip PointerToFrame and the wrap counts are added back first.
  double X = x + (gScoutDrag.areaWidth - 1.0) * gScoutDrag.fovWrapX;
  double Y = y + (gScoutDrag.areaHeight - 1.0) * gScoutDrag.fovWrapY;
  double th = s->RefAngle;
  double v = (X * cos(th + kPi) + Y * sin(th + kPi)) * 0.01;
  s->Fov = (float)ClampFlagged(gScoutLimits.minFov, v, gScoutLimits.maxFov);
  double mx, my;
  MiddlePoint(s, &mx, &my);
  RebuildLines(s, mx, my, th, StackScale(s));
}

void DragInterval(ScoutStack* s, int32_t x, int32_t y) {
  if (!s || s->LinesInStack <= 0) return;
  double low = gScoutLimits.minInterval;
  // Slices may not come closer than the gap factor times their thickness: 5 mm slices with a
  // factor of 1.2 need at least 6 mm, even if the general minimum is lower.
  if (s->Thick * gScoutLimits.gapFactor > low) low = s->Thick * gScoutLimits.gapFactor;
  int32_t mid = s->LinesInStack / 2;
  if (gMultiFrame) {
    double Q[3], S[3];
    // A stack with a single slice has no outer slice to measure to, and mid is the divisor below:
    // with 5 slices, a pointer 24 mm from the centre gives 24 / 2 = 12 mm.
    if (mid <= 0 || !LiftPointer(s, 1, x, y, Q)) return;
    SignedAxis(s, s->nSouthAxisID, S);
    s->Interval = (float)ClampDouble(low, Dot(S, Q) / mid, gScoutLimits.maxInterval);
    SpreadCentres(s);
    return;
  }
  double X = x + (gScoutDrag.areaWidth - 1.0) * gScoutDrag.intervalWrapX;
  double Y = y + (gScoutDrag.areaHeight - 1.0) * gScoutDrag.intervalWrapY;
  double th = s->RefAngle;
  double v = (X * cos(th + kPi / 2) + Y * sin(th + kPi / 2)) * 0.01;
  s->Interval = (float)ClampFlagged(low, v, gScoutLimits.maxInterval);
  if (mid > 0) OffsetFromMiddle(s, th, StackScale(s));
}

// Distance across the slices from the middle line through handle 0, in mm.
static double AcrossDistance(const ScoutStack* s, int32_t x, int32_t y, double scale) {
  // The sine takes the part of the distance that is perpendicular to the slices: 40 pixels at 30
  // degrees to the line, at 2 pixels per mm, is 10 mm. The sign is dropped, so both sides of the
  // middle line count alike.
  const StackHandle& h0 = s->handles[0];
  double angle = 0, distance = 0;
  LineAngle(x, y, h0.x, h0.y, &angle);
  PointDistance(x, y, h0.x, h0.y, &distance);
  return fabs(sin(angle - s->RefAngle)) * distance / scale;
}

// Positive when the pointer is farther from the middle line than the handle. Only the pointer is
// converted, as handles are already in frame pixels. Without a usable image or scale the result is
// 0, so a drag keeps its present value within the limits.
double NormalOffsetChange(int32_t hx, int32_t hy, int32_t px, int32_t py) {
  const ScoutStack* s = gActiveStack;
  const ScoutFrame* f = SingleFrame();
  if (!s || !f->image || f->image->columns <= 0) return 0;
  PointerToFrame(0, &px, &py);
  double scale = (double)f->height / f->image->columns * s->pix_per_mm;
  if (!std::isfinite(scale) || scale <= 0) return 0;
  return AcrossDistance(s, px, py, scale) - AcrossDistance(s, hx, hy, scale);
}

void DragThickness(ScoutStack* s, int32_t x, int32_t y) {
  if (!s || s->LinesInStack <= 0) return;
  int32_t n = s->LinesInStack;
  double gap = gScoutLimits.gapFactor;
  double high = gScoutLimits.maxThick;
  // In 2-D stacks the thickness may grow only as far as the present interval allows: 6 mm with a
  // factor of 1.2 caps it at 5 mm.
  if (!gSlabState.threeD && n > 1 && gap > 0 && s->Interval / gap < high) high = s->Interval / gap;
  double e = NormalOffsetChange(s->handles[HandleThickness].x, s->handles[HandleThickness].y, x, y);
  // The handle moves with the whole stack's thickness, so the change is shared among the slices: 5
  // slices of 4 mm pulled out by 5 mm become (20 + 5) / 5 = 5 mm.
  double value = ClampDouble(gScoutLimits.minThick, (n * (double)s->Thick + e) / n, high);
  double thick = s->Thick;
  HandValue(ScoutControlThickness, value, &thick);
  s->Thick = (float)thick;
  // A lone slice is not capped by its interval above, so the interval is raised instead to keep
  // the gap rule.
  if (!gSlabState.threeD && n == 1 && s->Interval < gap * s->Thick) s->Interval = (float)(gap * s->Thick);
}

void DragSlabThickness(ScoutStack* s, int32_t x, int32_t y) {
  if (!s) return;
  double c = NormalOffsetChange(s->handles[HandleSlabThickness].x, s->handles[HandleSlabThickness].y, x, y);
  // The offset covers one side of the middle line while the slab grows on both: a 40 mm slab
  // pulled out by 3 mm becomes 46 mm. The result belongs to gSlabState, not to the stack passed
  // in.
  double value = ClampDouble(gSlabState.minSlabThick, 2 * c + gSlabState.slabThick, gSlabState.maxSlabThick);
  HandValue(ScoutControlSlabThickness, value, &gSlabState.slabThick);
}

void DragSlabOversampling(ScoutStack* s, int32_t x, int32_t y) {
  // Oversampling is a ratio to the slab thickness, which is the divisor below. A 40 mm slab at
  // 1.25 covers 50 mm; pulled out by 2 mm it covers 54, a ratio of 1.35.
  if (!s || !(gSlabState.slabThick > 0)) return;
  double c =
      NormalOffsetChange(s->handles[HandleSlabOversampling].x, s->handles[HandleSlabOversampling].y, x, y);
  double value = (gSlabState.slabThick * gSlabState.slabOver + 2 * c) / gSlabState.slabThick;
  value = ClampDouble(gSlabState.minSlabOver, value, gSlabState.maxSlabOver);
  HandValue(ScoutControlSlabOversampling, value, &gSlabState.slabOver);
}

void DragSliceCount(int32_t x, int32_t y, int32_t frame) {
  ScoutStack* s = gActiveStack;
  if (!s || s->LinesInStack <= 0) return;
  int32_t f = gMultiFrame ? (frame == 3 ? 3 : frame == 2 ? 2 : 1) : 0;
  const ScoutFrame* fr = &gScoutFrames[f];
  PointerToFrame(f, &x, &y);
  // The distance is taken from the middle slice's line as it lies on the frame being dragged on,
  // since each frame keeps its own end points.
  const StackLine& m = s->lines[s->LinesInStack / 2];
  IntPoint a = m.Start, b = m.End;
  if (frame == 3) a = m.Start3, b = m.End3;
  else if (frame == 2) a = m.Start2, b = m.End2;
  double g;
  // Perpendicular distance to the line through a and b; a vertical line has no finite slope and
  // uses the x difference alone.
  if (fabs((double)a.x - b.x) > 0.0001) {
    double k = (double)(a.y - b.y) / (a.x - b.x);
    g = fabs(a.y - k * a.x - (y - k * x)) / sqrt(k * k + 1);
  } else {
    g = fabs((double)a.x - x);
  }
  double mm = FrameMmPerPixel(f);
  if (mm <= 0) return;
  // The pointer marks one edge of a stack that extends to both sides, so the coverage asked for is
  // twice the distance.
  double u = mm * 2 * g;
  int32_t n = s->LinesInStack, target = n;
  if (gSlabState.threeD && gSlabState.slabCount > 1) {
    int32_t per = gSlabState.slicesPerSlab > 0 ? gSlabState.slicesPerSlab : 1;
    // One slab is added or dropped per call, and only beyond a dead band around the present
    // coverage, so the count does not flicker. With 16 slices of 2 mm per slab and a coverage of
    // 80, it grows above 112 and shrinks below 48.
    double B = per * gScoutExam.examThickness, A = gSlabState.mustCoverage;
    if (u > A + B)
      target = n + per <= kMaxPrescribedSlices ? n + per : n;
    else if (u < A - B)
      target = n - per < 2 * per ? (2 * per < n ? 2 * per : n) : n - per;
  } else {
    if (!(s->Interval > 0)) return;
    double least = gSlabState.slabCount > 1 ? 2 : 1;
    double want = u / s->Interval;
    // A pointer 32 mm out with a 5 mm interval asks for 64 / 5 = 12.8, so 13 slices; at least one
    // remains, or two when there are several slabs.
    target = RoundToInt(want > least ? want : least);
    if (target > kMaxPrescribedSlices) target = kMaxPrescribedSlices;
  }
  StepCountTo(target, gMultiFrame ? fr : SingleFrame());
  UpdateActiveStack(0, 0);
}

void DragRadialStep(int32_t x, int32_t y) {
  const ScoutStack* s = gActiveStack;
  if (!s || s->LinesInStack <= 0) return;
  const StackLine& l = s->lines[0];
  double mx = (l.Start.x + l.End.x) * 0.5, my = (l.Start.y + l.End.y) * 0.5;
  double c = hypot(x - l.End.x, y - l.End.y);
  double d = hypot(mx - x, my - y);
  double e = hypot(mx - l.End.x, my - l.End.y);
  double angle = 0;
  // Law of cosines; the clamp is needed because rounding can push the quotient just past 1, where
  // acos has no result.
  if (d > 0 && e > 0) angle = acos(ClampDouble(-1, (e * e + d * d - c * c) / (2 * e * d), 1)) * kDegrees;
  int32_t count = gSlabState.radialCount < 2 ? 2 : gSlabState.radialCount;
  double step = angle / (count - 1);
  // Keeps the whole fan within a half turn, beyond which lines would repeat. With 4 lines an angle
  // of 90 gives 30 degrees, while 170 gives 56.7 and is cut to 45. The 1 degree minimum is applied
  // last and so wins.
  if (step > 180.0 / count) step = 180.0 / count;
  if (!(step >= 1.0)) step = 1.0;
  gSlabState.radialStep = step;
}

// Theta, Phi and Psi hold whole degrees only; the Ref vectors keep the full precision, so further
// turns should build on those.
static void RederiveAngles(ScoutStack* s) {
  double a = 0, b = 0, c = 0;
  AnglesFromPlaneVectors(s->RefVX, s->RefVY, s->RefVZ, &a, &b, &c);
  if (!GetNearAxisAngles(s->RefVX, s->RefVY, s->RefVZ, &a, &b, &c)) NormalizePlaneAngles(&a, &b, &c);
  s->Theta = (int16_t)RoundToInt(a * kDegrees);
  s->Phi = (int16_t)RoundToInt(b * kDegrees);
  s->Psi = (int16_t)RoundToInt(c * kDegrees);
}

void RotateStackToPoint(ScoutStack* s, int32_t x, int32_t y, int32_t frame) {
  if (!s || s->LinesInStack <= 0) return;
  int32_t mid = s->LinesInStack / 2;
  if (gMultiFrame) {
    // On frame 1 the stack turns about its orth axis, which crosses that frame. The
    // second frame shows the line along the orth axis (its turn handle lies there),
    // and the orth axis lies in that frame's plane, so a turn about it could never
    // follow the pointer: there the stack turns about its east axis instead.
    int32_t along = frame == 1 ? s->nOrthAxisID : s->nEastAxisID;
    int32_t about = frame == 1 ? s->nEastAxisID : s->nOrthAxisID;
    double Q[3], E[3], N[3];
    if (!LiftPointer(s, frame == 1 ? 2 : 1, x, y, Q, about)) return;
    SignedAxis(s, along, E);
    int sign = SignOf(s->nSouthAxisID);
    for (int i = 0; i < 3; i++) N[i] = s->RefVX[i] * sign;
    // The grabbed corner lies mid intervals across and half the field along, not on the middle
    // line. Subtracting its own angle makes a pointer exactly on that corner give no turn.
    double a = atan2(-Dot(N, Q), Dot(E, Q)) - atan2(-mid * (double)s->Interval, 5.0 * s->Fov);
    // Turns the axes first, since SpreadCentres places the slices along the new south axis and
    // RederiveAngles reads the new vectors.
    RotateAxisPair(a, s, along, s->nSouthAxisID);
    SpreadCentres(s);
    RederiveAngles(s);
    return;
  }
  double k = StackScale(s);
  double mx, my;
  MiddlePoint(s, &mx, &my);
  double dx = x - mx, dy = y - my;
  double a = dx == 0 && dy == 0 ? 0 : atan2(dy, dx);
  double r = sqrt(dx * dx + dy * dy);
  // The handle sits on slice 0, mid steps off the middle line, so that offset's angle is taken
  // away: 24 pixels off at a distance of 48 is 30 degrees. The clamp covers a pointer closer to
  // the centre than the offset.
  if (r != 0) a -= asin(ClampDouble(-1, mid * s->Interval * k / r, 1));
  if (a < 0) a += 2 * kPi;
  s->RefAngle = a;
  RebuildLines(s, mx, my, a, k);
}

// The frame image an angle control of frame 0 or 1 belongs to.
static const ImageChunk* AngleFrameImage(int32_t frame, FrameRect* rect) {
  // Angle controls count frames from 0, the multi-frame arrays from 1.
  int32_t f = gMultiFrame ? frame + 1 : 0;
  *rect = gScoutFrameRects[f];
  if (rect->right <= rect->left || rect->bottom <= rect->top)
    *rect = FrameRect{0, 0, gScoutFrames[f].width, gScoutFrames[f].height};
  return gScoutFrames[f].image;
}

// Turns the stack toward the point and gives its line angle on the frame (degrees,
// 0 .. 180) and the two normal components the side test reads.
static double TryAngle(ScoutStack* s, int32_t frame, int32_t x, int32_t y, int32_t view, double* A, double* B) {
  // A trial really turns the stack and leaves it turned; a caller that tries several points must
  // finish with the one it wants.
  RotateStackToPoint(s, x, y, frame);
  double degrees = 0;
  if (gMultiFrame) {
    FrameRect rect;
    const ImageChunk* img = AngleFrameImage(frame, &rect);
    double angle = frame == 1 ? s->RefAngle2 : s->RefAngle;
    IntPoint a, b;
    if (img) ComputeSliceLine(s, s->LinesInStack / 2, img, rect, &angle, &a, &b);
    if (frame == 1)
      s->RefAngle2 = angle;
    else
      s->RefAngle = angle;
    degrees = angle * kDegrees;
  } else {
    UpdateStackPositions(s, SingleFrame());
    degrees = fmod(s->RefAngle * kDegrees, 180.0);
  }
  // A line angle repeats every 180 degrees, so the normal's components, chosen by view, tell which
  // way the stack faces.
  const double* v = s->RefVX;
  if (view == ViewAxial)
    *A = v[1], *B = -v[2];
  else if (view == ViewSagittal)
    *A = -v[2], *B = v[0];
  else
    *A = v[1], *B = v[0];
  if (frame == 1 && view == ViewAxial) *A = -*A, *B = -*B;
  return degrees;
}

void SetStackAngle(ScoutStack* s, int32_t frame, double degrees) {
  if (!s || s->LinesInStack <= 0 || !std::isfinite(degrees)) return;
  if (!gMultiFrame) frame = 0;
  // When both frames show the same view, the second frame's angle is set through the first.
  if (frame == 1 && gScoutFrames[1].image && gScoutFrames[2].image &&
      ViewOfImage(gScoutFrames[1].image) == ViewOfImage(gScoutFrames[2].image))
    frame = 0;
  if (gRotationRadius < 0) BuildRotationTables();
  // The line angle is compared within 0..180, while q keeps the full turn to choose the side: 210
  // searches for a line at 30 degrees with the opposite side from a plain 30.
  double w = fmod(degrees, 180.0);
  if (w < 0) w += 180;
  double r = fmod(degrees, 360.0);
  if (r < 0) r += 360;
  int32_t q = RoundToInt(r) % 360;
  FrameRect rect;
  const ImageChunk* img = AngleFrameImage(frame, &rect);
  int32_t view = img ? ViewOfImage(img) : ViewAxial;
  const StackHandle& centre = s->handles[frame == 1 ? 12 : 0];
  const StackHandle& turn = s->handles[frame == 1 ? 2 : 1];
  int32_t cx = centre.x, cy = centre.y;
  auto point = [&](int32_t j, int32_t* x, int32_t* y) {
    *x = RoundToInt(cx + gRotationCos[j]);
    *y = RoundToInt(cy + gRotationSin[j]);
  };
  int32_t best = -1;
  double bestDiff = 0;
  // Coarse pass over the circle around the centre handle, every 100th table step, accepting only
  // points that put the normal on the wanted side. A finer pass then looks at the steps around the
  // best one.
  for (int32_t j = 0; j < kRotationSteps; j += 100) {
    int32_t x, y;
    point(j, &x, &y);
    double A, B;
    double d = fabs(TryAngle(s, frame, x, y, view, &A, &B) - w);
    bool side = q == 0 ? B > 0 : q == 180 ? B < 0 : q < 180 ? A > 0 : A < 0;
    if (side && (best < 0 || d < bestDiff)) best = j, bestDiff = d;
  }
  if (best > 0) {
    int32_t centreJ = best;
    for (int32_t o = -99; o <= 99; o++) {
      int32_t j = ((centreJ + o) % kRotationSteps + kRotationSteps) % kRotationSteps;
      int32_t x, y;
      point(j, &x, &y);
      double A, B;
      double d = fabs(TryAngle(s, frame, x, y, view, &A, &B) - w);
      if (d <= bestDiff) best = j, bestDiff = d;
    }
  }
  // The trials left the stack at the last point tried, so it is turned once more: to the best
  // point if that came within 1 degree, else to the turn handle's own position.
  int32_t x = turn.x, y = turn.y;
  if (best >= 0 && bestDiff <= 1.0) point(best, &x, &y);
  double A, B;
  TryAngle(s, frame, x, y, view, &A, &B);
}

// Gives the End corner of slice 0 as RebuildLines places it. RotateStackToPoint subtracts the same
// offset, so starting a turn from this point does not make the stack jump. Without a stack the
// outputs stay untouched.
void RotateHandleCorner(const ScoutStack* s, int32_t* x, int32_t* y) {
  if (!s || s->LinesInStack <= 0) return;
  double k = StackScale(s), mx, my;
  MiddlePoint(s, &mx, &my);
  int32_t mid = s->LinesInStack / 2;
  double st = s->Interval * k, l = s->Fov * 10 * k / 2, th = s->RefAngle;
  *x = RoundToInt(mx + l * cos(th) - mid * st * sin(th));
  *y = RoundToInt(my + l * sin(th) + mid * st * cos(th));
}

// Null for a missing study or an index out of range, so -1 for no image can be passed directly.
static const ImageChunk* ScoutChunk(int32_t index) {
  if (!gScoutStudy || !gScoutStudy->images || index < 0 || index >= gScoutStudy->imageCount) return nullptr;
  return gScoutStudy->images[index].imageChunk;
}

void CenterStacksOnReference() {
  const ImageChunk* ref = ScoutChunk(gCurrentRefImage);
  const ScoutStack* active = gActiveStack;
  if (!ref || !active) return;
  // The active stack's axis id is used for all stacks, but SignedAxis reads the vector from each
  // stack's own axes.
  int32_t id = active->nSouthAxisID;
  ScoutStack* s = gFirstStack;
  for (int guard = 0; s && guard < kStepGuard; guard++) {
    double D[3];
    SignedAxis(s, id, D);
    int32_t mid = s->LinesInStack / 2;
    for (int32_t i = 0; i < s->LinesInStack; i++) {
      double h = (mid - i) * (double)s->Interval;
      s->lines[i].Ant = (float)(ref->sliceCentre2 + h * D[2]);
      s->lines[i].Left = (float)(ref->sliceCentre1 + h * D[1]);
      s->lines[i].Sup = (float)(ref->sliceCentre3 - h * D[0]);
    }
    s = s->next;
    // The stacks form a ring, so the walk ends on coming back to the first; a null link ends it as
    // well.
    if (s == gFirstStack) break;
  }
}

void CenterStackOnImage(int32_t imageIndex) {
  ScoutStack* a = gActiveStack;
  if (!a) return;
  const ImageChunk* r = ScoutChunk(a->RefImgNum);
  const ImageChunk* s = ScoutChunk(imageIndex);
  if (!s) return;
  if (r) {
    // The shift between the two images is weighted by the old reference's plane angles. With both
    // angles 0 only the Sup difference counts; with planeAngle2 at 90 only the Ant difference
    // does.
    double phi = r->planeAngle2 / kDegrees, theta = r->planeAngle1 / kDegrees;
    double dA = sin(phi) * (s->sliceCentre2 - r->sliceCentre2);
    double dL = cos(phi) * sin(theta) * (s->sliceCentre1 - r->sliceCentre1);
    double dS = cos(phi) * cos(theta) * (s->sliceCentre3 - r->sliceCentre3);
    for (int32_t i = 0; i < a->LinesInStack; i++) {
      a->lines[i].Ant += (float)dA;
      a->lines[i].Left += (float)dL;
      a->lines[i].Sup += (float)dS;
    }
  }
  // Done even without an earlier reference: the stack then stays where it is, and the next call
  // measures from this image.
  gCurrentRefImage = imageIndex;
  a->RefImgNum = imageIndex;
  UpdateActiveStack(0, 0);
}

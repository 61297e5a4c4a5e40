// Stack handles: placement, visibility, hit regions and hover state.
#include "planning/stack_handles.h"

#include <cmath>
#include <cstdlib>

#include "planning/presat_bands.h"
#include "planning/scout_geometry.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

// Decides where the handles of a stack sit, whether they show, and whether the pointer is on them,
// storing the result in the stack's handle records. UpdateScoutStackHandles gathers display state
// and pointer, then runs the single-frame or the three-frame pass. A pass fills one Placement per
// handle, and Finish turns them one by one into positions, regions and idle flags. That order
// matters, because a handle yields to handles of the active stack already lit.
// HandleContainsPoint, HandleHoverChanged and NoHandleUnderPointer then read the stored records,
// so they are only as fresh as the last pass.
int32_t gSliceBandCursor = 0;

// Outline points relative to the handle's centre, y growing downward. The tables stay within 9
// pixels of the centre, and Finish sizes shapeRegion from that limit, so a larger shape needs a
// larger region there.
static const IntPoint kPlus[] = {{-4, 9}, {4, 9},   {4, 4},   {9, 4},   {9, -4},  {4, -4},
                                 {4, -9}, {-4, -9}, {-4, -4}, {-9, -4}, {-9, 4}, {-4, 4}};
static const IntPoint kTee[] = {{-9, -9}, {9, -9}, {9, -4}, {4, -4}, {4, 9}, {-4, 9}, {-4, -4}, {-9, -4}};
static const IntPoint kEye[] = {{-9, -9}, {9, -9}, {9, -4}, {4, -4}, {4, 4},  {9, 4},
                                {9, 9},   {-9, 9}, {-9, 4}, {-4, 4}, {-4, -4}, {-9, -4}};
static const IntPoint kSquare[] = {{-9, -9}, {9, -9}, {9, 9}, {-9, 9}};
static const IntPoint kDown[] = {{-9, -9}, {9, -9}, {0, 4}};
static const IntPoint kUp[] = {{-9, 9}, {9, 9}, {0, -4}};
// Two triangles meeting at a narrow waist. Unlike the other tables it repeats its first point at
// the end, so its count includes the closing point.
static const IntPoint kBowTie[] = {{-9, -9}, {-1, -1}, {1, -1}, {9, -9}, {9, 9}, {1, 1}, {-1, 1}, {-9, 9}, {-9, -9}};

// Takes the array itself, since sizeof on a pointer would give a wrong count. It returns from the
// calling function, which is why the cases in HandleShape need no break.
#define SHAPE(table)                                       \
  do {                                                     \
    *count = (int32_t)(sizeof(table) / sizeof(table[0])); \
    return table;                                          \
  } while (0)

// Handles without an outline of their own, such as the slice bands and the move handles, get null
// and a count of 0; Finish then leaves their shapeRegion empty.
const IntPoint* HandleShape(int32_t handle, int32_t* count) {
  switch (handle) {
    case HandleAddStack: SHAPE(kPlus);
    case HandleThickness: SHAPE(kTee);
    case HandleInterval: SHAPE(kEye);
    case HandleFov: SHAPE(kSquare);
    case HandleSlabThickness: SHAPE(kDown);
    case HandleSlabOversampling: SHAPE(kUp);
    case HandleRadialStep: SHAPE(kBowTie);
    default: *count = 0; return nullptr;
  }
}

// Maps a handle number to the drag state that taking it starts, by position in the table, so the
// table must keep the order of the handle numbers. For example handle 0 gives 1 and handle 2 gives
// 7; handle 3 and numbers out of range give -1. Finish compares the result with the running drag
// to find the handle being dragged.
int32_t HandleDragState(int32_t handle) {
  static const int32_t kStates[kStackHandles] = {1, 2, 7, -1, 3, 4, 5, 14, 15, 9, 10, 16, 6, 8, 11, 12};
  return handle >= 0 && handle < kStackHandles ? kStates[handle] : -1;
}

// Left and top belong to the rectangle, right and bottom do not.
static bool Inside(IntRect r, IntPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Keeps a handle reachable when its place on the line is out of view, by moving it to where the
// line crosses the edge of the visible part. Returns 0 and leaves *out untouched when no crossing
// fits, so callers fill *out with a fallback first.
int ClampHandleToFrame(const StackLine* line, IntRect visible, IntPoint point, IntPoint* out) {
  if (Inside(visible, point)) {
    *out = point;
    return 1;
  }
  // Only the edges the point lies beyond are tried, top and bottom before left and right. With a
  // visible part of 1..255 both ways and a line from (200,100) to (400,260), the point (400,260)
  // is beyond two edges: the bottom one is met near x = 394, outside the range, so the right one
  // is used, at (255,144).
  struct Edge {
    bool applies;
    int32_t x1, y1, x2, y2;
    bool horizontal;
  } edges[4] = {
      {point.y < visible.top, visible.left, visible.top, visible.right, visible.top, true},
      {point.y >= visible.bottom, visible.left, visible.bottom, visible.right, visible.bottom, true},
      {point.x < visible.left, visible.left, visible.top, visible.left, visible.bottom, false},
      {point.x >= visible.right, visible.right, visible.top, visible.right, visible.bottom, false},
  };
  for (const Edge& e : edges) {
    if (!e.applies) continue;
    IntPoint crossing;
    if (!IntersectLines(line->Start.x, line->Start.y, line->End.x, line->End.y, e.x1, e.y1, e.x2, e.y2, &crossing))
      continue;
    // Both ends of the edge count here, so a handle may land exactly on right or bottom, which
    // Inside would reject.
    bool within = e.horizontal ? crossing.x >= visible.left && crossing.x <= visible.right
                               : crossing.y >= visible.top && crossing.y <= visible.bottom;
    if (within) {
      *out = crossing;
      return 1;
    }
  }
  return 0;
}

void SetHandleState(ScoutStack* stack, int32_t handle, int32_t idle, int32_t visible) {
  if (!stack || handle < 0 || handle >= kStackHandles) return;
  stack->handles[handle].idle = idle;
  stack->handles[handle].visible = visible;
}

// Tells whether one of the first count handles of the active stack is already lit. The answer is
// latched in *claimed, so once a handle has yielded in a pass, later ones yield too without
// another search. Handles not yet finished in the pass still hold their state from the pass
// before.
int FindHoveredHandle(const ScoutStack* active, int32_t count, int32_t* claimed) {
  if (*claimed) return 1;
  if (!active) return 0;
  for (int32_t k = 0; k < count && k < kStackHandles; k++)
    if (active->handles[k].visible && !active->handles[k].idle) {
      *claimed = 1;
      return 1;
    }
  return 0;
}

// Every stack of the ring, at most once.
#define FOR_EACH_STACK(s) \
  for (ScoutStack* s = gFirstStack; s; s = s->next == gFirstStack ? nullptr : s->next)

// Compares each handle with its state at the previous call and then stores the new state, so a
// second call without an update in between returns false. The loop does not stop at the first
// change, or the remaining handles would keep an old previousIdle and report the change again
// later. A change on a hidden handle is stored but not reported.
bool HandleHoverChanged() {
  bool changed = false;
  int guard = 0;
  FOR_EACH_STACK(s) {
    // Bounds the walk should the links never lead back to gFirstStack.
    if (++guard > kMaxPrescribedSlices + 8) break;
    for (StackHandle& h : s->handles) {
      if (h.visible && h.idle != h.previousIdle) changed = true;
      h.previousIdle = h.idle;
    }
  }
  return changed;
}

// Looks at the handles of the whole ring, not just the active stack's, but without an active stack
// it answers true at once.
bool NoHandleUnderPointer() {
  if (!gActiveStack) return true;
  int guard = 0;
  FOR_EACH_STACK(s) {
    if (++guard > kMaxPrescribedSlices + 8) break;
    for (const StackHandle& h : s->handles)
      if (h.visible && !h.idle) return false;
  }
  return true;
}

// Picks the cursor from the band's angle: 45 gives NWSE, 90 gives WE, 135 gives NESW, and values
// near either end, such as 10 or 170, give NS.
int32_t SliceBandCursorShape(int32_t a) {
  if (a >= 24 && a <= 67) return BandCursorNWSE;
  if (a >= 69 && a <= 111) return BandCursorWE;
  if (a >= 113 && a <= 157) return BandCursorNESW;
  return BandCursorNS;
}

// ---- placement ----

static IntPoint Mid(IntPoint a, IntPoint b) {
  IntPoint m;
  MidPoint(a.x, a.y, b.x, b.y, &m);
  return m;
}

// Even-odd test: counts the edges crossed by a ray going right from p. For the square (0,0) to
// (10,10) and p = (5,5), the left edge is at x = 0 and is not counted, the right one at x = 10 is,
// so one crossing means inside.
static bool InPolygon(const IntPoint* v, int n, IntPoint p) {
  bool in = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    // Comparing with > at both ends counts a shared corner once and skips horizontal edges, so the
    // division below never has a zero divisor.
    if ((v[i].y > p.y) != (v[j].y > p.y)) {
      double x = v[j].x + (double)(p.y - v[j].y) * (v[i].x - v[j].x) / (v[i].y - v[j].y);
      if (p.x < x) in = !in;
    }
  }
  return in;
}

// Width in frame pixels of the band around an end slice. The frame's width over the image's
// columns scales image pixels to frame pixels: 512 over 256 with 1 pixel per mm and a thickness of
// 5 mm gives 10, and the added 1 makes 11. Without an image the band is 1 pixel, or 5 once there
// are two slabs or more.
int32_t SliceBandWidth(const ScoutStack* stack, const ScoutFrame* frame) {
  int32_t columns = frame && frame->image && frame->image->columns > 0 ? frame->image->columns : 0;
  double pixelsPerMm = columns ? (double)frame->width * stack->pix_per_mm / columns : 0;
  double t = pixelsPerMm * stack->Thick;
  // A value that is not finite or is huge becomes 0 before rounding, as it would not fit an
  // int32_t.
  int32_t band = (std::isfinite(t) && fabs(t) < 1e6 ? RoundToInt(t) : 0) + 1;
  if (band < 5 && gSlabState.slabCount >= 2) band = 5;
  return band;
}

// Hit test against the stored handle state, so a hidden handle is never hit. The point must be in
// pixels of the frame that shows the handle.
int HandleContainsPoint(const ScoutStack* s, int32_t k, const ScoutFrame* frame, IntPoint p) {
  if (!s || k < 0 || k >= kStackHandles || !s->handles[k].visible || s->LinesInStack <= 0 || !s->lines) return 0;
  if (k == HandleFirstSliceBand || k == HandleLastSliceBand || k == HandleFirstSliceBand2 ||
      k == HandleLastSliceBand2) {
    // Bands are rebuilt from the current slice line, because a band stores no position and its
    // hitRegion is only the upright box around a possibly slanted band. With a single slice, first
    // and last are the same line.
    bool first = k == HandleFirstSliceBand || k == HandleFirstSliceBand2;
    const StackLine& l = s->lines[first ? 0 : s->LinesInStack - 1];
    bool second = k == HandleFirstSliceBand2 || k == HandleLastSliceBand2;
    IntPoint a = second ? l.Start2 : l.Start, b = second ? l.End2 : l.End;
    IntPoint q[4];
    PerpendicularEnds(a.x, a.y, b.x, b.y, SliceBandWidth(s, frame), &q[0], &q[1], &q[2], &q[3]);
    return InPolygon(q, 4, p) ? 1 : 0;
  }
  double dx = (double)p.x - s->handles[k].x, dy = (double)p.y - s->handles[k].y;
  return dx * dx + dy * dy <= 18.0 * 18.0 ? 1 : 0;
}

static IntRect VisibleOfFrame(int32_t f);

// Where one handle should go in this pass, before it is checked against the pointer. A band uses
// quad and the others use at.
struct Placement {
  bool shown;
  IntPoint at;
  bool band;
  IntPoint quad[4];
};

// Writes one placement into the stack's handle record and settles whether the handle is lit (idle
// 0). The record is first reset to idle, hidden and without regions, so a handle that is not shown
// cannot keep a hit from an earlier pass.
static void Finish(ScoutStack* stack, int32_t k, const Placement& p, IntPoint pointer, const HandleContext* c,
                   int32_t* claimed) {
  StackHandle& h = stack->handles[k];
  SetHandleState(stack, k, 1, 0);
  h.hitRegion = h.shapeRegion = IntRect{0, 0, 0, 0};
  if (!p.shown) return;
  if (!p.band) {
    h.x = p.at.x;
    h.y = p.at.y;
  }
  bool inside;
  if (p.band) {
    int32_t l = p.quad[0].x, t = p.quad[0].y, r = l, b = t;
    for (const IntPoint& q : p.quad) {
      l = q.x < l ? q.x : l;
      t = q.y < t ? q.y : t;
      r = q.x > r ? q.x : r;
      b = q.y > b ? q.y : b;
    }
    // Right and bottom are exclusive, so one is added to take in the outermost corner.
    h.hitRegion = IntRect{l, t, r + 1, b + 1};
    inside = InPolygon(p.quad, 4, pointer);
  } else {
    h.hitRegion = IntRect{h.x - 18, h.y - 18, h.x + 18, h.y + 18};
    double dx = pointer.x - h.x, dy = pointer.y - h.y;
    // An absent pointer is (-1,-1). Without the x >= 0 test, a handle at (5,5) would light up,
    // since that point is only about 8.5 pixels away.
    inside = pointer.x >= 0 && dx * dx + dy * dy <= 18.0 * 18.0;
    int32_t count = 0;
    const IntPoint* shape = HandleShape(k, &count);
    if (shape) h.shapeRegion = IntRect{h.x - 9, h.y - 9, h.x + 10, h.y + 10};
  }
  // The dragged handle stays lit even when the pointer has left it, for instance because the
  // handle is held at a limit.
  bool current = stack == gActiveStack && c->dragState != 0 && c->dragState == HandleDragState(k);
  int32_t idle = 1;
  if (current) {
    idle = 0;
  } else if (inside) {
    // A lower-numbered handle of the active stack under the pointer comes first.
    idle = FindHoveredHandle(gActiveStack, stack == gActiveStack ? k : kStackHandles, claimed) ? 1 : 0;
    if (idle) inside = false;
  }
  // While another handle is being dragged, passing over a band does not change the cursor. The
  // value tells which pair of bands is meant: 1 for the first pair, 2 for the pair of the second
  // frame.
  if (current || (inside && c->dragState == 0)) {
    if (k == HandleFirstSliceBand || k == HandleLastSliceBand) gSliceBandCursor = 1;
    if (k == HandleFirstSliceBand2 || k == HandleLastSliceBand2) gSliceBandCursor = 2;
  }
  SetHandleState(stack, k, idle, 1);
}

// Places the handles on the single frame from the slice lines, which must be up to date in frame
// pixels. A null argument or an empty stack leaves the old handle state as it is.
void UpdateStackHandles(ScoutStack* stack, const ScoutFrame* frame, IntPoint pointer, const HandleContext* c) {
  if (!stack || !frame || !c || stack->LinesInStack <= 0) return;
  // The part of the frame shown at the zoom and pan, one pixel in from its edges.
  IntRect visible = VisibleOfFrame(0);
  if (gScoutFrameRects[0].right <= gScoutFrameRects[0].left) visible = IntRect{1, 1, frame->width - 1, frame->height - 1};
  bool active = stack == gActiveStack;
  int32_t n = stack->LinesInStack;
  const StackLine& first = stack->lines[0];
  const StackLine& last = stack->lines[n - 1];
  const StackLine& middle = stack->lines[n / 2];
  int32_t mode = gCursorType;
  bool scoutPlane = mode == CursorScoutPlane, radial = mode == CursorRadial, presat = mode == CursorPresat;
  bool threePlane = mode == CursorThreePlane;
  bool parallel = c->frameParallel != 0;
  bool twoD = !gSlabState.threeD;
  int32_t columns = frame->image && frame->image->columns > 0 ? frame->image->columns : 0;
  int32_t band = SliceBandWidth(stack, frame);
  int32_t claimed = 0;
  Placement p[kStackHandles] = {};
  // Starting from the stored positions gives ClampHandleToFrame something to fall back on, and
  // gives the slab handles their place, since nothing below computes one for them.
  for (int k = 0; k < kStackHandles; k++) p[k].at = IntPoint{stack->handles[k].x, stack->handles[k].y};

  p[HandleMove].shown = !radial || active;
  p[HandleMove].at = Mid(middle.Start, middle.End);

  p[HandleRotate].shown = active && !parallel && !scoutPlane;
  ClampHandleToFrame(&first, visible, first.End, &p[HandleRotate].at);

  p[HandleFov].shown = active && gScoutLimits.maxFov > gScoutLimits.minFov && !parallel && !scoutPlane;
  ClampHandleToFrame(&first, visible, first.Start, &p[HandleFov].at);

  p[HandleInterval].shown = active && n >= 2 && !scoutPlane && !radial && !parallel && twoD &&
                            gScoutLimits.maxInterval > gScoutLimits.minInterval;
  // Sits 60% along the first slice: from (100,50) to (200,50) gives (160,50). The thickness handle
  // is 40% along the last slice, so the two stay apart even when the slices lie close together.
  p[HandleInterval].at = IntPoint{(int32_t)(first.Start.x + 0.6 * (first.End.x - first.Start.x)),
                                  (int32_t)(first.Start.y + 0.6 * (first.End.y - first.Start.y))};

  double u = presat ? 0.5 : 0.6;
  double thick = columns ? stack->pix_per_mm * stack->Thick * frame->height / columns : 0;
  p[HandleThickness].shown = active && (c->thicknessToggle || c->coverageToggle || gSlabState.threeD || presat) &&
                             gScoutLimits.maxThick > gScoutLimits.minThick && !scoutPlane && !parallel;
  // Moves the point from the slice line to the slice's face by half the thickness, along (sin,
  // -cos) of RefAngle. At angle 0 that is straight up by thick / 2. For a presat u is 0.5, the
  // middle of the line.
  p[HandleThickness].at = IntPoint{RoundToInt(u * last.Start.x + (1 - u) * last.End.x + sin(stack->RefAngle) * thick / 2),
                                   RoundToInt(u * last.Start.y + (1 - u) * last.End.y - cos(stack->RefAngle) * thick / 2)};

  // Room for another stack is counted in bands for presats and in prescribed slices otherwise.
  bool room = presat ? c->presatCount < c->presatLimit : CountPrescribedSlices() < gScoutLimits.maxSlices;
  p[HandleAddStack].shown = active && !scoutPlane && !threePlane && !radial && twoD && room;
  IntPoint centre = Mid(middle.Start, middle.End);
  // The quarter points of the middle line. The add handle takes the first, unless the interval
  // handle is nearer to it than to the other, so the two handles do not cover each other.
  IntPoint q1 = Mid(middle.Start, centre), q3 = Mid(middle.End, centre);
  IntPoint add = q1;
  if (p[HandleInterval].shown && p[HandleInterval].at.x >= 0) {
    IntPoint h5 = p[HandleInterval].at;
    double d1 = hypot(q1.x - h5.x, q1.y - h5.y), d3 = hypot(q3.x - h5.x, q3.y - h5.y);
    if (d1 < d3) add = q3;
  }
  ClampHandleToFrame(&middle, visible, add, &p[HandleAddStack].at);

  bool bands = active && !scoutPlane && !presat && !radial && !parallel &&
               gScoutLimits.maxSlices > gScoutLimits.minSlices;
  const StackLine* bandLines[2] = {&first, &last};
  for (int b = 0; b < 2; b++) {
    Placement& q = p[HandleFirstSliceBand + b];
    q.shown = bands;
    q.band = true;
    const StackLine& l = *bandLines[b];
    PerpendicularEnds(l.Start.x, l.Start.y, l.End.x, l.End.y, band, &q.quad[0], &q.quad[1], &q.quad[2], &q.quad[3]);
  }

  // The slab handles sit where the slab bands put them in this pass.
  bool slabs = active && gSlabState.threeD && !scoutPlane && !threePlane && c->dragState != 3;
  p[HandleSlabThickness].shown = slabs && gSlabState.maxSlabThick > gSlabState.minSlabThick;
  p[HandleSlabOversampling].shown = slabs && gSlabState.maxSlabOver > gSlabState.minSlabOver;

  // The radial step handle belongs to the stack after the active one.
  p[HandleRadialStep].shown = radial && gActiveStack && stack == gActiveStack->next && stack != gActiveStack;
  ClampHandleToFrame(&last, visible, last.End, &p[HandleRadialStep].at);

  static const int32_t kOrder[] = {HandleMove, HandleRotate, HandleAddStack, HandleThickness, HandleInterval,
                                   HandleFov, HandleSlabThickness, HandleSlabOversampling, HandleFirstSliceBand,
                                   HandleLastSliceBand, HandleRadialStep};
  // Handles finished earlier win where several overlap. A handle looks only at lower-numbered ones
  // of the active stack, so those must come before it in the list, or their state from the last
  // pass would decide.
  for (int32_t k : kOrder) Finish(stack, k, p[k], pointer, c, &claimed);
}

// ---- the three frames ----

static double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The vector from SelectAxis carries no direction sense of its own here; multiplying by SignOf(id)
// supplies it, and the offsets along S, E and O rely on it.
static void SignedAxis(const ScoutStack* s, int32_t id, double* out) {
  const double* v = SelectAxis(id, s);
  for (int i = 0; i < 3; i++) out[i] = v[i] * SignOf(id);
}

// A patient point on frame f (1..3) in frame pixels; false without an image or scale.
static bool ProjectOnFrame(int32_t f, const double* P, double* x, double* y) {
  // The offset from the image centre is split along the screen axes and divided by mm per pixel.
  // With a 40 cm field over 400 pixels, one pixel is 1 mm, and a point 50 mm along H lands 50
  // pixels right of the middle. F uses the order (-third, first, second), which must match C,
  // built as (-Sup, Left, Ant).
  const ImageChunk* img = gScoutFrames[f].image;
  FrameRect r = ScoutFrameRect(f);
  double w = r.right - r.left, h = r.bottom - r.top;
  if (!img || w <= 0 || !(img->fovCm > 0)) return false;
  double m = img->fovCm * 10.0 / w;
  double F[3] = {-img->sliceCentre3, img->sliceCentre1, img->sliceCentre2}, H[3], V[3], d[3];
  FrameScreenAxes(img, H, V);
  for (int i = 0; i < 3; i++) d[i] = P[i] - F[i];
  *x = r.left + w / 2 + Dot3(d, H) / m;
  *y = r.top + h / 2 + Dot3(d, V) / m;
  return std::isfinite(*x) && std::isfinite(*y);
}

static double FrameMillimetres(int32_t f) {
  const ImageChunk* img = gScoutFrames[f].image;
  FrameRect r = ScoutFrameRect(f);
  double w = r.right - r.left;
  return img && w > 0 && img->fovCm > 0 ? img->fovCm * 10.0 / w : 0;
}

// The frame's rectangle in frame pixels, shrunk by one pixel.
static IntRect VisibleOfFrame(int32_t f) {
  // Both corners go through the frame's view, so under zoom and pan this is the part of the frame
  // in sight, not the whole image.
  FrameRect r = ScoutFrameRect(f);
  int32_t l = r.left, t = r.top, rr = r.right, b = r.bottom;
  PointerToFrame(f, &l, &t);
  PointerToFrame(f, &rr, &b);
  return IntRect{l + 1, t + 1, rr - 1, b - 1};
}

static bool InsideRect(const IntRect& r, double x, double y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// From C + base + b x axis, b from h down by m, the first point that shows in the
// frame; the last one tried when none does.
static IntPoint WalkIntoFrame(int32_t f, const double* C, const double* base, const double* axis, double h) {
  // Steps one frame pixel at a time from the end of the line toward its middle. With h = 120 mm
  // and 0.5 mm per pixel the search starts 240 pixels out. It stops once b is down to one pixel,
  // so the handle never passes to the other side of the middle. Without an image or scale the
  // result is (-1,-1).
  double m = FrameMillimetres(f);
  IntRect visible = VisibleOfFrame(f);
  double x = -1, y = -1;
  for (int guard = 0; guard < 8192; guard++) {
    double b = h - guard * m, P[3];
    for (int i = 0; i < 3; i++) P[i] = C[i] + base[i] + b * axis[i];
    if (!ProjectOnFrame(f, P, &x, &y)) return IntPoint{-1, -1};
    if (InsideRect(visible, x, y) || !(b > m) || !(m > 0)) break;
  }
  return IntPoint{RoundToInt(x), RoundToInt(y)};
}

static IntPoint ProjectedPoint(int32_t f, const double* P, IntPoint fallback) {
  double x, y;
  if (!ProjectOnFrame(f, P, &x, &y)) return fallback;
  return IntPoint{RoundToInt(x), RoundToInt(y)};
}

// Three-frame counterpart of UpdateStackHandles. Most places are computed in patient space from
// the middle slice's centre and the stack's axes, then projected; the move and add handles and the
// bands use the lines the painter derived, so those must be current.
void UpdateFrameStackHandles(ScoutStack* stack, const IntPoint* pointers, const HandleContext* c) {
  if (!stack || !c || !pointers || stack->LinesInStack <= 0 || !stack->lines) return;
  bool active = stack == gActiveStack;
  int32_t n = stack->LinesInStack, mid = n / 2;
  const StackLine& first = stack->lines[0];
  const StackLine& last = stack->lines[n - 1];
  const StackLine& middle = stack->lines[mid];
  int32_t mode = gCursorType;
  bool scoutPlane = mode == CursorScoutPlane, radial = mode == CursorRadial, presat = mode == CursorPresat;
  bool threePlane = mode == CursorThreePlane;
  bool parallel1 = c->frameParallel != 0, parallel2 = c->frameParallel2 != 0;
  bool twoD = !gSlabState.threeD;
  Placement p[kStackHandles] = {};
  for (int k = 0; k < kStackHandles; k++) p[k].at = IntPoint{stack->handles[k].x, stack->handles[k].y};
  int32_t claimed = 0;

  double C[3] = {-middle.Sup, middle.Left, middle.Ant}, E[3], S[3], O[3];
  SignedAxis(stack, stack->nEastAxisID, E);
  SignedAxis(stack, stack->nSouthAxisID, S);
  SignedAxis(stack, stack->nOrthAxisID, O);
  // h is half the field of view, from cm to mm: 24 cm gives 120. cs is the way from the middle
  // slice to the first along S: 5 slices at 6 mm give 2 x 6 = 12.
  double h = stack->Fov * 5.0, cs = mid * (double)stack->Interval;
  double firstSlice[3];
  for (int i = 0; i < 3; i++) firstSlice[i] = cs * S[i];

  // Frame 1.
  p[HandleMove].shown = !radial || active;
  MidPoint(middle.Start.x, middle.Start.y, middle.End.x, middle.End.y, &p[HandleMove].at);
  p[HandleRotate].shown = active && !parallel1 && !scoutPlane;
  p[HandleRotate].at = WalkIntoFrame(1, C, firstSlice, E, h);
  double P[3];
  for (int i = 0; i < 3; i++) P[i] = C[i] + cs * S[i] - h * E[i];
  // The field-of-view handle is at the end of the first slice opposite the turn handle, -h against
  // +h along E.
  p[HandleFov].shown = active && gScoutLimits.maxFov > gScoutLimits.minFov && !parallel1 && !scoutPlane;
  p[HandleFov].at = ProjectedPoint(1, P, p[HandleFov].at);
  for (int i = 0; i < 3; i++) P[i] = C[i] + cs * S[i] + h / 2 * E[i];
  p[HandleInterval].shown = active && n >= 2 && !scoutPlane && !radial && !parallel1 && twoD &&
                            gScoutLimits.maxInterval > gScoutLimits.minInterval;
  p[HandleInterval].at = ProjectedPoint(1, P, p[HandleInterval].at);
  // Distance from the middle slice to the outer face of the last one. It is worked out separately
  // from cs because an even count is lopsided: 4 slices, 5 mm thick at 6 mm, have 12 mm to the
  // first centre but 2.5 + 6 = 8.5 to this face.
  double outer = stack->Thick / 2.0 + (n - 1 - mid) * (double)stack->Interval;
  for (int i = 0; i < 3; i++) P[i] = C[i] - outer * S[i] - h / 2 * E[i];
  p[HandleThickness].shown = active && (c->thicknessToggle || c->coverageToggle || gSlabState.threeD || presat) &&
                             gScoutLimits.maxThick > gScoutLimits.minThick && !scoutPlane && !parallel1;
  p[HandleThickness].at = ProjectedPoint(1, P, p[HandleThickness].at);

  IntRect visible1 = VisibleOfFrame(1);
  bool room = presat ? c->presatCount < c->presatLimit : CountPrescribedSlices() < gScoutLimits.maxSlices;
  p[HandleAddStack].shown = active && !scoutPlane && !threePlane && !radial && twoD && room;
  IntPoint centre, q1, q3;
  MidPoint(middle.Start.x, middle.Start.y, middle.End.x, middle.End.y, &centre);
  MidPoint(middle.Start.x, middle.Start.y, centre.x, centre.y, &q1);
  MidPoint(middle.End.x, middle.End.y, centre.x, centre.y, &q3);
  IntPoint add = q1;
  if (p[HandleInterval].shown && p[HandleInterval].at.x >= 0) {
    IntPoint h5 = p[HandleInterval].at;
    if (hypot(q1.x - h5.x, q1.y - h5.y) < hypot(q3.x - h5.x, q3.y - h5.y)) add = q3;
  }
  ClampHandleToFrame(&middle, visible1, add, &p[HandleAddStack].at);

  bool slabs = active && gSlabState.threeD && !scoutPlane && !threePlane && c->dragState != 3;
  p[HandleSlabThickness].shown = slabs && gSlabState.maxSlabThick > gSlabState.minSlabThick;
  p[HandleSlabOversampling].shown = slabs && gSlabState.maxSlabOver > gSlabState.minSlabOver;

  bool counts = active && !scoutPlane && !presat && !radial && gScoutLimits.maxSlices > gScoutLimits.minSlices;
  const ScoutFrame* frame1 = &gScoutFrames[1];
  const ScoutFrame* frame2 = &gScoutFrames[2];
  // The two frames may differ in scale, so the same thickness needs a band width for each.
  int32_t band1 = SliceBandWidth(stack, frame1), band2 = SliceBandWidth(stack, frame2);
  const StackLine* ends[2] = {&first, &last};
  for (int b = 0; b < 2; b++) {
    Placement& q = p[HandleFirstSliceBand + b];
    q.shown = counts && !parallel1;
    q.band = true;
    const StackLine& l = *ends[b];
    PerpendicularEnds(l.Start.x, l.Start.y, l.End.x, l.End.y, band1, &q.quad[0], &q.quad[1], &q.quad[2], &q.quad[3]);
    Placement& r = p[HandleFirstSliceBand2 + b];
    r.shown = counts && !parallel2;
    r.band = true;
    PerpendicularEnds(l.Start2.x, l.Start2.y, l.End2.x, l.End2.y, band2, &r.quad[0], &r.quad[1], &r.quad[2],
                      &r.quad[3]);
  }

  // Frame 2: the move handle on the middle line, the turn handle where the first
  // slice's line along the orth axis shows.
  p[HandleMoveFrame2].shown = true;
  MidPoint(middle.Start2.x, middle.Start2.y, middle.End2.x, middle.End2.y, &p[HandleMoveFrame2].at);
  p[HandleRotateFrame2].shown = active && !c->sameView && !scoutPlane && !threePlane && !parallel2;
  // The same first slice as on frame 1, but seen along the orth axis, so the walk runs along O
  // instead of E.
  p[HandleRotateFrame2].at = WalkIntoFrame(2, C, firstSlice, O, h);

  // Frame 3: the face-on box's centre, placed by the painter.
  p[HandleMoveFrame3].shown = active && c->thirdFrame;

  static const int32_t kFrame1[] = {HandleMove,           HandleRotate,       HandleAddStack,       HandleThickness,
                                    HandleInterval,       HandleFov,          HandleSlabThickness,  HandleSlabOversampling,
                                    HandleFirstSliceBand, HandleLastSliceBand};
  for (int32_t k : kFrame1) {
    // A stack that is not active keeps no handle on this frame but the move handle.
    if (k != HandleMove && !active) p[k].shown = false;
    Finish(stack, k, p[k], pointers[1], c, &claimed);
  }
  static const int32_t kFrame2[] = {HandleMoveFrame2, HandleRotateFrame2, HandleFirstSliceBand2, HandleLastSliceBand2};
  for (int32_t k : kFrame2) {
    if (k != HandleMoveFrame2 && !active) p[k].shown = false;
    // Each frame has its own pixel coordinates, so its handles are checked against the pointer
    // brought into that frame. claimed is shared, so the frames form one order of precedence.
    Finish(stack, k, p[k], pointers[2], c, &claimed);
  }
  Finish(stack, HandleMoveFrame3, p[HandleMoveFrame3], pointers[3], c, &claimed);
  // The radial step handle is not placed on the three frames, so one left visible by a
  // single-frame pass is cleared here.
  SetHandleState(stack, HandleRadialStep, 1, 0);
}

// Pointer before it is brought into a frame; a negative coordinate means it is not known.
IntPoint gScoutClientPointer = {-1, -1};

// Gives the frame whose pixels a handle's position is in, as an index like that of gScoutFrames.
// On the single frame that is 0 for all handles.
int32_t HandleFrame(int32_t handle) {
  if (!gMultiFrame) return 0;
  if (handle == HandleRotateFrame2 || handle == HandleMoveFrame2 || handle == HandleFirstSliceBand2 ||
      handle == HandleLastSliceBand2)
    return 2;
  return handle == HandleMoveFrame3 ? 3 : 1;
}

void UpdateScoutStackHandles(ScoutStack* stack) {
  if (!stack) return;
  // The painter's current transform is left as it was.
  FrameView painting = gFrameView;
  HandleContext c = {};
  int32_t f1 = gMultiFrame ? 1 : 0;
  c.frameParallel = gScoutDisplay.frameParallel[0];
  c.frameParallel2 = gScoutDisplay.frameParallel[1];
  c.thicknessToggle = gScoutDisplay.thickness;
  c.coverageToggle = gScoutDisplay.coverage;
  c.dragState = gScoutDrag.state;
  c.presatLimit = gMaxPresats;
  c.presatCount = gPrescribedPresats;
  c.thirdFrame = gScoutDisplay.thirdFrame && gScoutFrames[3].image;
  c.sameView = gScoutFrames[1].image && gScoutFrames[2].image &&
               ViewOfImage(gScoutFrames[1].image) == ViewOfImage(gScoutFrames[2].image);
  IntPoint pointers[4];
  // The one client point is converted for each frame separately, while an unknown pointer stays
  // (-1,-1) instead of being converted into what could look like a real position.
  for (int32_t f = 0; f <= 3; f++) {
    pointers[f] = gScoutClientPointer;
    if (pointers[f].x >= 0 && pointers[f].y >= 0) PointerToFrame(f, &pointers[f].x, &pointers[f].y);
    else pointers[f] = IntPoint{-1, -1};
  }
  // The pointer known only in frame pixels (no client point yet): the painter's.
  if (gScoutClientPointer.x < 0) pointers[f1] = gScoutDisplay.pointer;
  if (gMultiFrame)
    UpdateFrameStackHandles(stack, pointers, &c);
  else
    UpdateStackHandles(stack, &gScoutFrames[0], pointers[0], &c);
  gFrameView = painting;
}

// The stack and slice prescription model.
#include "planning/scout_stacks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "planning/scout_geometry.h"
#include "store/geometry.h"
#include "store/scout_lines.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

// Holds the slice prescription as a circular, doubly linked ring of stacks, each with an array of
// lines kept both as screen points and as patient positions. BuildInitialStack starts the ring
// from the working limits; the count, duplicate, three-plane and radial routines then reshape it.
// UpdateStackPositions turns the middle line's screen place into angles and positions, and
// FillReadbackTable flattens the ring for the console. The routines share the first, last and
// active pointers, and several of them free records, so a stack pointer kept across such a call
// may be stale.
ScoutStack* gFirstStack = nullptr;
ScoutStack* gLastStack = nullptr;
ScoutStack* gActiveStack = nullptr;
int32_t gCursorType = CursorParallel;
ScoutLimits gScoutLimits;
ScoutLimits gSavedScoutLimits;
// The lowest image total CountPrescribedSlices will store, whatever the ring holds.
int32_t gTotalImagesFloor = 0;
SlabState gSlabState = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
ScoutFrame gScoutFrames[4];
int32_t gMultiFrame = 0;
int32_t gFrameToFile = 0;
// An index into the study's images, or -1 for none. NextStack and PriorStack change it as they
// step.
int32_t gCurrentRefImage = -1;
StudyRecord* gScoutStudy = nullptr;
ReadbackTable gReadbackTable;

static const double kPi = 3.141592653589793;
// Degrees per radian. RefAngle is in radians, while Theta, Phi and Psi are whole degrees.
static const double kDegrees = 57.29577951308232;
// More stacks than slices cannot be prescribed; a walk of the ring never goes
// further than this.
static const int kRingLimit = kMaxPrescribedSlices + 8;

// Each stack knows how many lines it has room for, so that no copy overruns it.
struct StackRoom {
  // Counts the spare line too: a stack allocated for 5 lines has a capacity of 6.
  int32_t capacity;
};

// A slice maximum outside 1 to kMaxPrescribedSlices becomes kMaxPrescribedSlices. The saved copy
// is taken afterwards, so it holds the corrected value as well.
void LoadScoutLimits(const ScoutLimits* limits) {
  gScoutLimits = *limits;
  if (gScoutLimits.maxSlices > kMaxPrescribedSlices || gScoutLimits.maxSlices < 1)
    gScoutLimits.maxSlices = kMaxPrescribedSlices;
  gSavedScoutLimits = gScoutLimits;
}

// ---- records and the ring ----

ScoutStack* AllocateStack(int32_t lines) {
  // Zero lines is accepted. The stack returned is in no ring yet: its links are null until
  // AppendStack or the caller sets them.
  if (lines < 0 || lines > kMaxPrescribedSlices) return nullptr;
  ScoutStack* stack = (ScoutStack*)calloc(1, sizeof(ScoutStack));
  if (!stack) return nullptr;
  // Room for the spare line, and the capacity in front of the lines.
  void* block = calloc(1, sizeof(StackRoom) + sizeof(StackLine) * (size_t)(lines + 1));
  if (!block) {
    free(stack);
    return nullptr;
  }
  ((StackRoom*)block)->capacity = lines + 1;
  // The lines pointer lies just past the capacity record, so it must not be given to free
  // directly; FreeStack steps back to the start of the block.
  stack->lines = (StackLine*)((StackRoom*)block + 1);
  stack->LinesInStack = lines;
  stack->RefImgNum = -1;
  ResetStackHandles(stack);
  return stack;
}

// Valid for line arrays made by AllocateStack, since it reads the record in front of them.
static int32_t CapacityOf(const ScoutStack* stack) { return ((const StackRoom*)stack->lines - 1)->capacity; }

// Does not unlink. A stack in the ring must have its neighbours and the global pointers moved off
// it first, as RemoveStack does.
void FreeStack(ScoutStack* stack) {
  if (!stack) return;
  if (stack->lines) free((StackRoom*)stack->lines - 1);
  free(stack);
}

void FreeStackList() {
  ScoutStack* s = gFirstStack;
  for (int n = 0; s && n < kRingLimit; n++) {
    // Read before the record is freed, because the link goes with it.
    ScoutStack* next = s->next;
    FreeStack(s);
    if (next == gFirstStack) break;
    s = next;
  }
  gFirstStack = gLastStack = gActiveStack = nullptr;
}

void ResetStackHandles(ScoutStack* stack) {
  if (!stack) return;
  for (StackHandle& h : stack->handles) {
    h.previousIdle = 1;
    h.idle = 0;
    h.visible = 0;
  }
}

// Goes in between last and first. A lone stack links to itself, so members of the ring have no
// null links and the walkers stop on coming back to gFirstStack. The active stack is set here just
// when the ring was empty and none was active.
void AppendStack(ScoutStack* stack) {
  if (!stack) return;
  if (!gFirstStack) {
    stack->next = stack->prior = stack;
    gFirstStack = gLastStack = stack;
    if (!gActiveStack) gActiveStack = stack;
    return;
  }
  stack->prior = gLastStack;
  stack->next = gFirstStack;
  gLastStack->next = stack;
  gFirstStack->prior = stack;
  gLastStack = stack;
}

// Also moves gCurrentRefImage to the neighbour's reference image, but leaves gActiveStack for the
// caller to set. The stack must be in the ring.
ScoutStack* NextStack(ScoutStack* stack) {
  if (!stack) return nullptr;
  gCurrentRefImage = stack->next->RefImgNum;
  return stack->next;
}

ScoutStack* PriorStack(ScoutStack* stack) {
  if (!stack) return nullptr;
  gCurrentRefImage = stack->prior->RefImgNum;
  return stack->prior;
}

// The last remaining stack is not removed but handed back unchanged, so the ring does not become
// empty this way. Otherwise the prior stack is returned, and it becomes active if the removed one
// was.
ScoutStack* RemoveStack(ScoutStack* stack) {
  if (!stack) return nullptr;
  if (stack->next == stack) return stack;
  ScoutStack* prior = stack->prior;
  prior->next = stack->next;
  stack->next->prior = prior;
  if (gFirstStack == stack) gFirstStack = stack->next;
  if (gLastStack == stack) gLastStack = prior;
  if (gActiveStack == stack) gActiveStack = prior;
  FreeStack(stack);
  return prior;
}

void DeleteOtherStacks() {
  if (!gActiveStack) return;
  // Removes the active stack's successor until the active stack links to itself; RemoveStack moves
  // the first and last pointers onto it along the way.
  for (int n = 0; gActiveStack->next != gActiveStack && n < kRingLimit; n++) RemoveStack(gActiveStack->next);
}

int32_t CountStacks() {
  int32_t n = 0;
  ScoutStack* s = gFirstStack;
  while (s && n < kRingLimit) {
    n++;
    s = s->next;
    if (s == gFirstStack) break;
  }
  return n;
}

// Copies what defines the plane and spacing, but not links, line contents or the handles' flags. A
// source with too many lines leaves the destination's count as it was, without a report: room made
// for 5 lines takes a count up to 5.
void CopyStackGeometry(ScoutStack* d, const ScoutStack* s) {
  if (!d || !s) return;
  for (StackHandle& h : d->handles) h.hitRegion = h.shapeRegion = IntRect{0, 0, 0, 0};
  d->Theta = s->Theta;
  d->Phi = s->Phi;
  d->Psi = s->Psi;
  // The line count goes over only when the destination has room for those lines.
  if (s->LinesInStack < CapacityOf(d)) d->LinesInStack = s->LinesInStack;
  d->RefImgNum = s->RefImgNum;
  d->Thick = s->Thick;
  d->Fov = s->Fov;
  d->Interval = s->Interval;
  d->pix_per_mm = s->pix_per_mm;
  d->RefAngle = s->RefAngle;
  d->RefAngle2 = s->RefAngle2;
  memcpy(d->RefVX, s->RefVX, sizeof(Vec3));
  memcpy(d->RefVY, s->RefVY, sizeof(Vec3));
  memcpy(d->RefVZ, s->RefVZ, sizeof(Vec3));
  d->nEastAxisID = s->nEastAxisID;
  d->nOrthAxisID = s->nOrthAxisID;
  d->nSouthAxisID = s->nSouthAxisID;
}

// Everything but links and lines.
static void CopyHeader(ScoutStack* d, const ScoutStack* s) {
  // The whole-record assignment would overwrite these four, losing the destination's own line
  // array and leaving two stacks owning the source's. They are saved first and put back.
  int32_t lines = d->LinesInStack;
  StackLine* keep = d->lines;
  ScoutStack* next = d->next;
  ScoutStack* prior = d->prior;
  *d = *s;
  d->LinesInStack = lines;
  d->lines = keep;
  d->next = next;
  d->prior = prior;
}

// ---- frames and layout ----

const ScoutFrame* LayoutFrame() { return gMultiFrame ? &gScoutFrames[1] : &gScoutFrames[0]; }

// The image's scale stretched to the frame: 256 columns at 1 pixel per mm in a frame 512 wide give
// 2. Without a usable image the result is 0, which collapses spacing and length to nothing.
double FramePixelsPerMm(const ScoutFrame* frame) {
  if (!frame || !frame->image || frame->image->columns <= 0) return 0;
  return (double)frame->width * frame->image->pixelsPerMm / frame->image->columns;
}

void LayOutLines(ScoutStack* stack, const ScoutFrame* frame) {
  if (!stack || stack->LinesInStack <= 0) return;
  int32_t n = stack->LinesInStack, half = n / 2;
  double step = stack->Interval * FramePixelsPerMm(frame);
  double dx = -sin(stack->RefAngle) * step, dy = cos(stack->RefAngle) * step;
  const StackLine middle = stack->lines[half];
  for (int32_t i = 0; i < n; i++) {
    if (i == half) continue;
    StackLine& l = stack->lines[i];
    double k = half - i;
    l.Start = IntPoint{RoundToInt(middle.Start.x + k * dx), RoundToInt(middle.Start.y + k * dy)};
    l.End = IntPoint{RoundToInt(middle.End.x + k * dx), RoundToInt(middle.End.y + k * dy)};
  }
}

// The middle line through its own midpoint at the stack's angle, the field of view
// long, and the others after it.
static void PlaceAboutCentre(ScoutStack* stack, const ScoutFrame* frame) {
  if (!stack || stack->LinesInStack <= 0) return;
  StackLine& m = stack->lines[stack->LinesInStack / 2];
  double mx = (m.Start.x + m.End.x) * 0.5, my = (m.Start.y + m.End.y) * 0.5;
  // Fov is in centimetres, hence the 10: a Fov of 24 at 2 pixels per mm reaches 240 pixels to each
  // side of the midpoint.
  double half = 0.5 * stack->Fov * 10 * FramePixelsPerMm(frame);
  double c = cos(stack->RefAngle), s = sin(stack->RefAngle);
  m.Start = IntPoint{RoundToInt(mx - half * c), RoundToInt(my - half * s)};
  m.End = IntPoint{RoundToInt(mx + half * c), RoundToInt(my + half * s)};
  LayOutLines(stack, frame);
}

static const ImageChunk* ReferenceChunk(int32_t index) {
  if (!gScoutStudy || !gScoutStudy->images || index < 0 || index >= gScoutStudy->imageCount) return nullptr;
  return gScoutStudy->images[index].imageChunk;
}

// The sign survives: 180 gives 0, 190 gives 10 and -190 gives -10.
static int16_t Modulo180(int value) { return (int16_t)(value % 180); }

// Reads the screen place of the middle line alone and works out each line's patient position from
// it, Interval and RefAngle. The middle line must therefore be placed first. An early return
// leaves the earlier angles and positions standing.
void UpdateStackPositions(ScoutStack* stack, const ScoutFrame* frame) {
  if (!stack || !frame || !frame->image || stack->LinesInStack <= 0) return;
  const ImageChunk* img = frame->image;
  double fp[3], fq[3], fr[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(fp, fq, fr, img->planeAngle1, img->planeAngle2, img->planeAngle3, &cls, &cI, &cL, &cA);
  if (img->columns <= 0) return;
  // Screen pixels per mm, taken from the stack's own pix_per_mm, which must be set before this
  // call. The test below is written so that a value that is not a number fails it too.
  double r = (double)frame->width * stack->pix_per_mm / img->columns;
  if (!(r > 0)) return;
  double theta = stack->RefAngle;
  double rho = 360 - theta * kDegrees;
  // These start values serve the planes that are neither sagittal nor coronal; the next two lines
  // replace them for those. At RefAngle 0 rho is 360, so a, b, c are 90, -270, 90 here.
  double a = 90, b = 90 - rho, c = 90;
  if (cls == PlaneSagittal) a = 0, b = rho, c = 90;
  if (cls == PlaneCoronal) a = rho, b = 0, c = 0;
  double oa = 0, ob = 0, oc = 0;
  if (ComputePlaneFromPoints(fp, fq, fr, cls, a, b, c, &oa, &ob, &oc, cI, cL, cA)) {
    stack->Theta = Modulo180(RoundToInt(oa * kDegrees));
    stack->Phi = Modulo180(RoundToInt(ob * kDegrees));
    stack->Psi = Modulo180(RoundToInt(oc * kDegrees));
  }
  int32_t n = stack->LinesInStack, half = n / 2;
  double cx = frame->width / 2, cy = frame->height / 2;
  const StackLine& m = stack->lines[half];
  double mx = (m.Start.x + m.End.x) * 0.5, my = (m.Start.y + m.End.y) * 0.5;
  // Without a valid reference image the centre is taken as 0, 0, 0 and the positions are relative
  // to it.
  const ImageChunk* ref = ReferenceChunk(stack->RefImgNum);
  double l0 = ref ? ref->sliceCentre1 : 0, a0 = ref ? ref->sliceCentre2 : 0, s0 = ref ? ref->sliceCentre3 : 0;
  for (int32_t i = 0; i < n; i++) {
    double k = half - i;
    // Pixels from the frame's centre become mm before the line's offset is added: a midpoint 60
    // pixels to the right at 2 pixels per mm gives 30. The offset uses the same multiples as
    // LayOutLines, so line i means the same slice on screen and in the patient.
    double u = (mx - cx) / r - k * stack->Interval * sin(theta);
    double v = (my - cy) / r + k * stack->Interval * cos(theta);
    double point[3] = {0, -v, u}; // Superior, Anterior, Left
    // Screen y grows downwards, so v enters negated where it stands for a patient direction. The
    // axis at right angles to the scout image gets 0.
    if (cls == PlaneSagittal) point[0] = -v, point[1] = -u, point[2] = 0;
    if (cls == PlaneCoronal) point[0] = -v, point[1] = 0, point[2] = u;
    double out[3];
    TransformByAxisCodes(out, fp, fq, fr, point, cI, cL, cA);
    stack->lines[i].Sup = (float)(s0 - out[0]);
    stack->lines[i].Ant = (float)(a0 + out[2]);
    stack->lines[i].Left = (float)(l0 + out[1]);
  }
  // Built from the angles just rounded to whole degrees, so the vectors agree with the angles the
  // readback sends. The axis codes are worked out after them.
  RotationMatrixFromAngles(stack->RefVX, stack->RefVY, stack->RefVZ, stack->Theta, stack->Phi, stack->Psi);
  double h[3], vv[3];
  FrameScreenAxes(img, h, vv);
  ComputeStackAxisCodes(h, vv, stack);
}

// A value of the console's held to its bounds: one that is not a number takes the
// fall-back first; bounds that do not make a range hold nothing. Never a value that
// is not a finite number.
static float HeldToBounds(float value, float least, float most, float fallback) {
  bool range = std::isfinite(least) && std::isfinite(most) && least <= most;
  if (!std::isfinite(value)) value = fallback;
  // Reached when the fall-back was not finite either: the lower bound serves, or 0 when the bounds
  // make no range.
  if (!std::isfinite(value)) value = range ? least : 0.0f;
  if (range) value = value < least ? least : value > most ? most : value;
  return value;
}

// The first stack's field of view, thickness and interval as the working limits
// give them, held to the limits' own bounds: the console's defaults go back in
// the readback, and every later edit is held to the same bounds.
static void HoldDefaultsToBounds(const ScoutFrame* frame) {
  ScoutLimits& l = gScoutLimits;
  const ImageChunk* image = frame ? frame->image : nullptr;
  l.fov = HeldToBounds(l.fov, l.minFov, l.maxFov, image ? image->fovCm : 0.0f);
  l.thick = HeldToBounds(l.thick, l.minThick, l.maxThick, image ? image->sliceThickness : 0.0f);
  // Thickness is settled before this because the interval's fall-back depends on it: a factor of
  // 1.2 and 5 mm give 6. A factor that is zero, negative or not finite counts as 1.
  float gap = std::isfinite(l.gapFactor) && l.gapFactor > 0 ? l.gapFactor : 1.0f;
  l.interval = HeldToBounds(l.interval, l.minInterval, l.maxInterval, gap * l.thick);
}

ScoutStack* BuildInitialStack(int32_t count, const ScoutFrame* frame) {
  // The old ring goes before the new stack is allocated, so a failure leaves no stacks at all and
  // the three pointers null.
  FreeStackList();
  ScoutStack* stack = AllocateStack(count);
  if (!stack) return nullptr;
  AppendStack(stack);
  gActiveStack = stack;
  HoldDefaultsToBounds(frame);
  stack->Fov = gScoutLimits.fov;
  stack->Thick = gScoutLimits.thick;
  stack->Interval = gScoutLimits.interval;
  stack->pix_per_mm = frame && frame->image ? frame->image->pixelsPerMm : 0;
  stack->RefAngle = stack->RefAngle2 = 0;
  double p = FramePixelsPerMm(frame);
  double w = frame ? frame->width : 0, h = frame ? frame->height : 0;
  double f = stack->Fov * 10 * p, step = stack->Interval * p;
  int32_t half = count / 2;
  for (int32_t i = 0; i < count; i++) {
    int32_t y = RoundToInt(h / 2 - (i - half) * step);
    stack->lines[i].Start = IntPoint{RoundToInt(w / 2 - f / 2), y};
    stack->lines[i].End = IntPoint{RoundToInt(w / 2 + f / 2), y};
  }
  stack->RefImgNum = frame ? frame->imageIndex : -1;
  gCurrentRefImage = gMultiFrame ? -1 : stack->RefImgNum;
  // Comes last because it needs the lines, pix_per_mm and RefImgNum set above.
  UpdateStackPositions(stack, frame);
  return stack;
}

// ---- counting and limits ----

int32_t CountPrescribedSlices() {
  // Returns slices, but also refreshes totalImages in the limits, so callers use it for that
  // effect too. 40 slices at 3 images each store 120, or 150 if the floor is 150. A scout plane
  // counts as one slice.
  int32_t total = 0;
  ScoutStack* s = gFirstStack;
  for (int n = 0; s && n < kRingLimit; n++) {
    total += s->LinesInStack;
    s = s->next;
    if (s == gFirstStack) break;
  }
  if (gCursorType == CursorScoutPlane) total = 1;
  int32_t images = total * gScoutLimits.imagesPerSlice;
  // totalImages is a 16-bit field; a larger product would not fit it.
  if (images > 32767) images = 32767;
  if (images < gTotalImagesFloor) images = gTotalImagesFloor;
  gScoutLimits.totalImages = (int16_t)images;
  return total;
}

static void SetSlabOversampling(int32_t lines, double thick) {
  // The comparison with itself is false for a value that is not a number, which is then replaced
  // by the minimum.
  if (gSlabState.slabOver < gSlabState.minSlabOver || !(gSlabState.slabOver == gSlabState.slabOver)) gSlabState.slabOver = gSlabState.minSlabOver;
  if (gSlabState.slabOver > gSlabState.maxSlabOver) gSlabState.slabOver = gSlabState.maxSlabOver;
  // A slice thickness of 0 from the console does not divide.
  int32_t over = thick > 0 ? RoundToInt(gSlabState.slabThick * gSlabState.slabOver / thick) : lines;
  // The slab cannot be cut into fewer slices than are prescribed: 60 mm at 1.2 over 3 mm gives 24,
  // raised to 30 if there are 30 lines.
  if (over < lines) over = lines;
  gSlabState.oversampledSlices = over;
  gScoutLimits.maxSlices = kMaxPrescribedSlices;
}

// A value of 0 or less keeps the current thickness but still applies the bounds and works out the
// rest again.
static void SetSlabThickness(double value, int32_t lines, double thick) {
  if (value > 0) gSlabState.slabThick = value;
  if (gSlabState.slabThick < gSlabState.minSlabThick) gSlabState.slabThick = gSlabState.minSlabThick;
  if (gSlabState.slabThick > gSlabState.maxSlabThick) gSlabState.slabThick = gSlabState.maxSlabThick;
  if (gSlabState.slabThick > 0) {
    // The oversampling range follows the slab: 20 lines of 3 mm in 60 mm give 1 to 12.8. It must
    // be renewed before SetSlabOversampling, which holds the factor to it.
    gSlabState.minSlabOver = lines * thick / gSlabState.slabThick;
    gSlabState.maxSlabOver = thick * 256 / gSlabState.slabThick;
  }
  SetSlabOversampling(lines, thick);
}

// The stack's south axis, signed by its code.
static void SouthVector(const ScoutStack* s, double* d) {
  const double* v = SelectAxis(s->nSouthAxisID, s);
  int sign = SignOf(s->nSouthAxisID);
  for (int i = 0; i < 3; i++) d[i] = v[i] * sign;
}

// Returns 1 when the count changed or was held to its range in radial mode, 0 when refused.
// Outside radial mode delta must be 1 or -1, and success replaces the active stack with a new
// record and frees the old one, so callers must read gActiveStack again.
int ChangeSliceCount(int32_t delta, const ScoutFrame* frame) {
  if (gCursorType == CursorRadial) {
    int32_t count = gSlabState.radialCount + delta;
    if (count < 2) count = 2;
    double step = gSlabState.radialStep;
    // Keeps the fan below a half turn plus one step: at 30 degrees a seventh plane is cut back to
    // 6. The stacks themselves do not change until BuildRadialStacks runs.
    if (step > 0 && (count - 1) * step + step >= 180) count = (int32_t)((180 - step) / step + 1);
    if (count < 2) count = 2;
    gSlabState.radialCount = count;
    return 1;
  }
  ScoutStack* old = gActiveStack;
  if (!old || (delta != 1 && delta != -1)) return 0;
  int32_t n = old->LinesInStack, n2 = n + delta;
  int32_t least = gSlabState.slabCount > 1 ? 2 : 1;
  if (n2 < least) return 0;
  if (gSlabState.threeD) {
    if (n2 > kMaxPrescribedSlices) return 0;
  } else {
    // In three-plane mode each step is meant for three stacks, so room for three is asked: 9
    // slices with a maximum of 11 cannot grow.
    int32_t per = gCursorType == CursorThreePlane ? 3 : 1;
    if (CountPrescribedSlices() + delta * per > gScoutLimits.maxSlices) return 0;
  }
  ScoutStack* stack = AllocateStack(n2);
  if (!stack) return 0;
  CopyHeader(stack, old);
  // Lines: an even stack grows at its end and shrinks at its start, an odd one the
  // other way round, so it grows and shrinks on both sides of its middle in turn.
  bool even = n % 2 == 0;
  // This choice keeps the same line in the middle. Growing 4 to 5 adds at index 4 and the middle
  // stays 2; growing 5 to 6 adds at index 0, and the old middle moves from 2 to 3, the new n2 / 2.
  // Shrinking works in reverse.
  int32_t from = 0, to = 0, copy = n;
  if (delta > 0) {
    to = even ? 0 : 1;
  } else {
    copy = n2;
    from = even ? 1 : 0;
  }
  memcpy(stack->lines + to, old->lines + from, sizeof(StackLine) * (size_t)copy);
  if (delta > 0) {
    int32_t added = even ? n : 0;
    int32_t half = n2 / 2;
    // On the single frame the new line is drawn from the middle line; its patient position follows
    // from UpdateStackPositions below.
    if (!gMultiFrame) {
      double step = stack->Interval * FramePixelsPerMm(frame);
      double k = half - added;
      double dx = -sin(stack->RefAngle) * step * k, dy = cos(stack->RefAngle) * step * k;
      const StackLine& m = stack->lines[half];
      StackLine& l = stack->lines[added];
      l = m;
      l.Start = IntPoint{RoundToInt(m.Start.x + dx), RoundToInt(m.Start.y + dy)};
      l.End = IntPoint{RoundToInt(m.End.x + dx), RoundToInt(m.End.y + dy)};
    } else {
      // With several frames the patient position is stepped directly, one interval along the south
      // axis from the nearest existing line. That is index n - 1 when growing at the end, and
      // index 1 when growing at the start.
      double d[3];
      SouthVector(stack, d);
      StackLine& l = stack->lines[added];
      const StackLine& ref = even ? stack->lines[n - 1] : stack->lines[1];
      double sign = even ? 1 : -1;
      l = ref;
      l.Sup = (float)(ref.Sup + sign * stack->Interval * d[0]);
      l.Ant = (float)(ref.Ant - sign * stack->Interval * d[2]);
      l.Left = (float)(ref.Left - sign * stack->Interval * d[1]);
    }
  }
  stack->LinesInStack = n2;
  // The new record takes the old one's place in the ring.
  if (old->next == old) {
    stack->next = stack->prior = stack;
  } else {
    // Both neighbours must point to the new record before the old one is freed. With two stacks
    // they are the same record, and both its links are set.
    stack->next = old->next;
    stack->prior = old->prior;
    old->prior->next = stack;
    old->next->prior = stack;
  }
  if (gFirstStack == old) gFirstStack = stack;
  if (gLastStack == old) gLastStack = stack;
  gActiveStack = stack;
  FreeStack(old);
  if (!gMultiFrame) UpdateStackPositions(stack, frame);

  double mustStep = fabs(gSlabState.mustStep);
  if (gSlabState.threeD && gSlabState.slabCount <= 1) {
    // A single 3D slab grows with its slices so that their spacing holds: 60 mm at 20 lines
    // becomes 63 at 21.
    double ratio = n > 0 ? (double)n2 / n : 1.0;
    SetSlabThickness(ratio * gSlabState.slabThick, n2, stack->Thick);
  } else if (gSlabState.slabCount > 1) {
    if (!gSlabState.threeD) {
      gSlabState.mustCoverage = n2 * mustStep;
      if (mustStep > 0) gSlabState.slabCount = RoundToInt(gSlabState.mustCoverage / mustStep);
    } else if (gSlabState.slicesPerSlab > 0) {
      // Whole slabs count: 33 lines at 8 per slab make 4, and with a step of 10 the coverage is
      // 40.
      gSlabState.slabCount = n2 / gSlabState.slicesPerSlab;
      gSlabState.mustCoverage = mustStep * gSlabState.slabCount;
    }
  }
  CountPrescribedSlices();
  return 1;
}

// The copy goes to the end of the ring and becomes active. When the slice maximum leaves less
// room, it is shortened instead of refused, and 0 is returned when no room is left.
int DuplicateStack(ScoutStack* source) {
  if (!source || source->LinesInStack <= 0) return 0;
  int32_t n = source->LinesInStack;
  int32_t total = CountPrescribedSlices();
  if (total + n > gScoutLimits.maxSlices) n = gScoutLimits.maxSlices - total;
  if (n <= 0) return 0;
  ScoutStack* copy = AllocateStack(n);
  if (!copy) return 0;
  CopyHeader(copy, source);
  ResetStackHandles(copy);
  int32_t first = source->LinesInStack / 2 - n / 2;
  memcpy(copy->lines, source->lines + first, sizeof(StackLine) * (size_t)n);
  copy->next = copy->prior = nullptr;
  AppendStack(copy);
  gActiveStack = copy;
  CountPrescribedSlices();
  return 1;
}

// Cuts the active stack down to one line; stops when a step is refused.
static void ReduceToOneLine(const ScoutFrame* frame) {
  // gActiveStack is read anew on each pass because ChangeSliceCount replaces the record. With more
  // than one slab it refuses to go below two lines, and the loop ends there.
  while (gActiveStack && gActiveStack->LinesInStack > 1)
    if (!ChangeSliceCount(-1, frame)) break;
}

// Brings the active stack to count lines, step by step; stops when a step is refused.
static void MatchLineCount(int32_t count, const ScoutFrame* frame) {
  for (int guard = 0; gActiveStack && gActiveStack->LinesInStack != count && guard < kRingLimit; guard++)
    if (!ChangeSliceCount(gActiveStack->LinesInStack < count ? 1 : -1, frame)) break;
}

// Expects the first plane's stack to be active with at least two more after it; otherwise nothing
// happens. dx and dy are screen pixels.
void AlignThreePlaneStacks(double dx, double dy, const ScoutFrame* frame) {
  ScoutStack* first = gActiveStack;
  if (!first || first->next == first || first->next->next == first) return;
  // MatchLineCount works on the active stack, so each follower is made active in turn. It may
  // replace that record, so second and third are fetched from the ring afterwards.
  gActiveStack = first->next;
  MatchLineCount(first->LinesInStack, frame);
  gActiveStack = gActiveStack->next;
  MatchLineCount(first->LinesInStack, frame);
  gActiveStack = first;
  ScoutStack* second = first->next;
  ScoutStack* third = second->next;
  // Compared now, because CopyStackGeometry makes the two equal.
  bool fovDiffered = fabs(first->Fov - second->Fov) > 0.0001;
  CopyStackGeometry(second, first);
  // The second plane stands a quarter turn from the first, kept below a full turn: 300 degrees
  // becomes 30.
  second->RefAngle += kPi / 2;
  if (second->RefAngle >= 2 * kPi) second->RefAngle -= 2 * kPi;
  if (fabs(dx) > 0.0001 || fabs(dy) > 0.0001) {
    for (int32_t i = 0; i < second->LinesInStack; i++) {
      StackLine& l = second->lines[i];
      l.Start = IntPoint{RoundToInt(l.Start.x + dx), RoundToInt(l.Start.y + dy)};
      l.End = IntPoint{RoundToInt(l.End.x + dx), RoundToInt(l.End.y + dy)};
    }
    UpdateStackPositions(second, frame);
  } else if (fovDiffered && frame && frame->image) {
    // The first stack's field of view: each line of the second drawn again from
    // its centre at that length.
    FrameRect rect = {0, 0, frame->width, frame->height};
    for (int32_t i = 0; i < second->LinesInStack; i++)
      ComputeSingleFrameLine(second, i, frame->image, rect, nullptr, &second->lines[i].Start, &second->lines[i].End);
  }
  // The second stack's middle line is centred on the first's midpoint, so the two planes cross
  // there, and its other lines are laid out from it.
  const StackLine& fm = first->lines[first->LinesInStack / 2];
  double mx = (fm.Start.x + fm.End.x) * 0.5, my = (fm.Start.y + fm.End.y) * 0.5;
  double half = 0.5 * second->Fov * 10 * FramePixelsPerMm(frame);
  StackLine& sm = second->lines[second->LinesInStack / 2];
  double c2 = cos(second->RefAngle), s2 = sin(second->RefAngle);
  sm.Start = IntPoint{RoundToInt(mx - half * c2), RoundToInt(my - half * s2)};
  sm.End = IntPoint{RoundToInt(mx + half * c2), RoundToInt(my + half * s2)};
  LayOutLines(second, frame);
  UpdateStackPositions(second, frame);

  // Brings over Fov, spacing and RefAngle; the plane angles are replaced below, provided the frame
  // has an image.
  CopyStackGeometry(third, second);
  const ImageChunk* scout = frame ? frame->image : nullptr;
  if (!scout) return;
  double fp[3], fq[3], fr[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(fp, fq, fr, scout->planeAngle1, scout->planeAngle2, scout->planeAngle3, &cls, &cI, &cL, &cA);
  int code = cls == PlaneSagittal ? cA : cls == PlaneAxial ? cL : cI;
  third->Theta = scout->planeAngle1;
  third->Phi = scout->planeAngle2;
  // The third plane takes the scout image's Theta and Phi, turned within that plane by RefAngle. A
  // result of -30 becomes 330 and is stored as 150.
  int psi = RoundToInt(SignOf(code) * third->RefAngle * kDegrees + scout->planeAngle3);
  if (psi < 0) psi += 360;
  third->Psi = Modulo180(psi);
  RotationMatrixFromAngles(third->RefVX, third->RefVY, third->RefVZ, third->Theta, third->Phi, third->Psi);
  double T = third->Theta / kDegrees, P = third->Phi / kDegrees;
  // The smaller count keeps both arrays within their lines if matching was refused part way.
  int32_t lines = third->LinesInStack < first->LinesInStack ? third->LinesInStack : first->LinesInStack;
  int32_t halfFirst = first->LinesInStack / 2;
  for (int32_t i = 0; i < lines; i++) {
    // Positions step from the first stack's middle line. With Theta and Phi 0, 3 lines at an
    // interval of 5 lie at +5, 0 and -5 in Sup.
    double k = halfFirst - i;
    StackLine& l = third->lines[i];
    l.Start = first->lines[i].Start;
    l.End = first->lines[i].End;
    l.Sup = (float)(fm.Sup + k * first->Interval * cos(T) * cos(P));
    l.Ant = (float)(fm.Ant + k * first->Interval * sin(P));
    l.Left = (float)(fm.Left - k * first->Interval * sin(T) * cos(P));
  }
}

void BuildThreePlaneStacks(const ScoutFrame* frame) {
  DeleteOtherStacks();
  ReduceToOneLine(frame);
  // Fetched after the reduction, which may have replaced the record. Each duplicate is appended,
  // so the ring runs first, second, third, the order AlignThreePlaneStacks relies on.
  ScoutStack* first = gActiveStack;
  if (!first || !DuplicateStack(first)) return;
  gActiveStack->RefAngle = -gActiveStack->RefAngle;
  if (!DuplicateStack(gActiveStack)) return;
  gActiveStack = first;
  AlignThreePlaneStacks(0, 0, frame);
}

void BuildRadialStacks(int firstTime, const ScoutFrame* frame) {
  ScoutStack* stack = gActiveStack;
  if (!stack) return;
  if (firstTime) {
    gSlabState.radialCount = stack->LinesInStack < 2 ? 2 : stack->LinesInStack;
    // Without a usable step the fan opens over 60 degrees: 4 planes are 20 apart.
    if (!(gSlabState.radialStep > 0)) gSlabState.radialStep = 60.0 / (gSlabState.radialCount - 1);
    // Turns the first plane by half the fan so that the fan stays centred on the stack's angle: 4
    // planes at 20 degrees lie at +30, +10, -10 and -30 from it.
    stack->RefAngle += (gSlabState.radialCount - 1) * gSlabState.radialStep * kPi / 180 * 0.5;
    ReduceToOneLine(frame);
    // Set after the reduction on purpose: in radial mode ChangeSliceCount alters radialCount and
    // leaves the lines alone, so ReduceToOneLine would make no progress.
    gCursorType = CursorRadial;
  }
  DeleteOtherStacks();
  stack = gActiveStack;
  ResetStackHandles(stack);
  PlaceAboutCentre(stack, frame);
  double base = stack->RefAngle;
  UpdateStackPositions(stack, frame);
  int32_t count = gSlabState.radialCount < 2 ? 2 : gSlabState.radialCount;
  // Limits the fan to a half turn, then the step to 180 / count so that the last plane does not
  // fall on the first: 4 planes asked for at 60 degrees get 45. The step is at least 1 degree.
  double step = (count - 1) * gSlabState.radialStep;
  if (step > 180) step = 180;
  step /= (count - 1);
  if (step > 180.0 / count) step = 180.0 / count;
  if (step < 1.0) step = 1.0;
  gSlabState.radialStep = step;
  for (int32_t i = 1; i < count; i++) {
    if (!DuplicateStack(gActiveStack)) break;
    // Measured from the first plane's angle, not the previous copy's, so errors do not add up. A
    // refused duplicate ends the fan early.
    gActiveStack->RefAngle = base - step * kPi / 180 * i;
    PlaceAboutCentre(gActiveStack, frame);
    UpdateStackPositions(gActiveStack, frame);
  }
  // The successor of the last stack is the first, so the plane the fan starts from is active again
  // and serves as the base of the next rebuild.
  gActiveStack = gLastStack->next;
}

// Makes the active stack's values the defaults, from which BuildInitialStack starts the next ring.
void StoreStackAsLimits() {
  if (!gActiveStack) return;
  gScoutLimits.fov = gActiveStack->Fov;
  gScoutLimits.thick = gActiveStack->Thick;
  gScoutLimits.interval = gActiveStack->Interval;
  int32_t n = gActiveStack->LinesInStack;
  gScoutLimits.slices = (int16_t)(n > 32767 ? 32767 : n);
}

void FillReadbackTable(const ImageChunk* scoutSliceChunk) {
  memset(&gReadbackTable, 0, sizeof(gReadbackTable));
  int32_t records = 0;
  int16_t index = 0;
  ScoutStack* s = gFirstStack;
  for (int n = 0; s && n < kRingLimit; n++, index++) {
    // Stops storing when the table is full, while the stack index goes on counting stacks.
    for (int32_t i = 0; i < s->LinesInStack && records < kMaxPrescribedSlices; i++) {
      ReadbackSlice r;
      r.Thick = s->Thick;
      r.Fov = s->Fov;
      r.Left = s->lines[i].Left;
      r.Ant = s->lines[i].Ant;
      r.Sup = s->lines[i].Sup;
      r.Theta = s->Theta;
      r.Phi = s->Phi;
      r.Psi = s->Psi;
      r.stackIndex = index;
      memcpy(&gReadbackTable.slices[records], &r, sizeof(r));
      records++;
    }
    s = s->next;
    if (s == gFirstStack) break;
  }
  int16_t count = (int16_t)records;
  // The minus sign marks presats for BuildScoutReadback and ReadbackTypeOf: two bands of one line
  // each give -2.
  gReadbackTable.count = gCursorType == CursorPresat ? (int16_t)-count : count;
  if (scoutSliceChunk) gReadbackTable.scoutSlice = scoutSliceChunk->sliceNumber;
}

// Leaves a count of 0, which ReadbackTypeOf reports as a cancel, yet still names the scout slice.
void ClearReadbackTable(const ImageChunk* scoutSliceChunk) {
  memset(&gReadbackTable, 0, sizeof(gReadbackTable));
  if (scoutSliceChunk) gReadbackTable.scoutSlice = scoutSliceChunk->sliceNumber;
}

// Values 1 and 2 choose frames 2 and 3; other values fall back to the frame the layout uses.
const ScoutFrame* FrameToFileFrame() {
  if (gFrameToFile == 1) return &gScoutFrames[2];
  if (gFrameToFile == 2) return &gScoutFrames[3];
  return LayoutFrame();
}

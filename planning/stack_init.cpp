// InitializeStacks and OrientInitialStack.
#include "planning/stack_init.h"

#include <cmath>
#include <cstring>

#include "planning/prescription_file.h"
#include "planning/scout_config.h"
#include "planning/scout_geometry.h"
#include "planning/slice_order.h"
#include "store/ini.h"
#include "store/si_chunks.h"

// Settles the slice count and the limits in gScoutLimits and gSlabState, then either reads the
// stacks back from a prescription or builds one stack and turns it. InitializeStacks drives this:
// it writes the globals first, since the later steps work from them, and frees the old ring only
// after taking any count it needs from the active stack. OrientInitialStack works on gActiveStack
// through TurnQuarter and compares the patient coordinates of the outer lines.
static const double kPi = 3.141592653589793;

int32_t gStacksResumed = 0;
PrescriptionGeneral gResumedGeneral;
int32_t gStacksStartRadial = 0;

static bool Has(const char* path) { return path && path[0]; }

int32_t PlannedView(const char* examPath) {
  // Without an exam path the angles stay 0, so the view is that of an unturned slice.
  int32_t theta = 0, phi = 0, psi = 0;
  if (Has(examPath)) {
    ReadIniInt(examPath, "ExamGeometry", "Theta[0]", "0", 0, &theta);
    ReadIniInt(examPath, "ExamGeometry", "Phi[0]", "0", 0, &phi);
    ReadIniInt(examPath, "ExamGeometry", "Psi[0]", "0", 0, &psi);
  }
  return ViewOfAngles(theta, phi, psi);
}

// One step of the rotate-by spinner at the start of scouting: a quarter turn about
// the stack's centre.
static void TurnQuarter(ScoutStack* s, const ScoutFrame* frame) {
  // One subtraction is enough while the angle starts in 0 to 2 pi: three quarter turns plus one
  // gives 2 pi, which wraps to 0.
  s->RefAngle += kPi / 2;
  if (s->RefAngle >= 2 * kPi) s->RefAngle -= 2 * kPi;
  StackLine& m = s->lines[s->LinesInStack / 2];
  double mx = (m.Start.x + m.End.x) * 0.5, my = (m.Start.y + m.End.y) * 0.5;
  // Fov times 10 gives millimetres: a Fov of 24 at 2 pixels per mm makes half 240 pixels.
  double half = 0.5 * s->Fov * 10 * FramePixelsPerMm(frame);
  double c = cos(s->RefAngle), n = sin(s->RefAngle);
  // Only the middle line is set here, about its own midpoint. LayOutLines must follow before the
  // positions are updated, because OrientInitialStack compares the outer lines after the turns.
  m.Start = IntPoint{RoundToInt(mx - half * c), RoundToInt(my - half * n)};
  m.End = IntPoint{RoundToInt(mx + half * c), RoundToInt(my + half * n)};
  LayOutLines(s, frame);
  UpdateStackPositions(s, frame);
}

// Picks the patient axis across the slices of the view; any view other than axial or coronal
// counts as sagittal.
static double Coordinate(const StackLine& l, int32_t view) {
  return view == ViewAxial ? l.Sup : view == ViewCoronal ? l.Ant : l.Left;
}

void OrientInitialStack(const ScoutSessionFiles* files, const ScoutFrame* frame) {
  ScoutStack* s = gActiveStack;
  if (!s || !frame || !frame->image || s->LinesInStack <= 0) return;
  int32_t planned = PlannedView(files ? files->examPath : nullptr);
  int32_t shown = ViewOfImage(frame->image);
  // Slices parallel to the shown image would have no lines on it, so another view is taken: axial
  // becomes coronal, anything else axial.
  if (planned == shown) planned = planned == ViewAxial ? ViewCoronal : ViewAxial;
  char region[kIniTextSize] = "";
  if (files && Has(files->examPath)) ReadIniString(files->examPath, "Private", "Region", "", 0, region);
  int32_t bits = files && Has(files->makerIni) ? LookUpSliceOrderBits(files->makerIni, region, nullptr) : 0;
  int turns;
  // An odd number of turns swaps the line direction, while 0 or 2 keeps it and only chooses which
  // end comes first. On an axial image with a sagittal plan, bit 4 gives three turns, 270 degrees,
  // instead of 90.
  if ((shown == ViewAxial || shown == ViewCoronal) && planned == ViewSagittal)
    turns = bits & 4 ? 3 : 1;
  else if (shown == ViewSagittal && planned == ViewCoronal)
    turns = bits & 2 ? 1 : 3;
  else if (planned == ViewAxial)
    turns = bits & 1 ? 2 : 0;
  else
    turns = bits & 2 ? 2 : 0;
  for (int i = 0; i < turns; i++) TurnQuarter(s, frame);
  // A single line has no order to compare.
  if (s->LinesInStack >= 2) {
    int32_t bit = planned == ViewAxial ? 1 : planned == ViewCoronal ? 2 : 4;
    int wanted = bits & bit ? -1 : 1;
    // Equal coordinates count as ascending. With a first line at 40, a last at -40 and the bit
    // clear, actual is -1 and wanted 1, so the stack gets a half turn, which keeps the line
    // direction and swaps the ends.
    int actual = Coordinate(s->lines[0], planned) <= Coordinate(s->lines[s->LinesInStack - 1], planned) ? 1 : -1;
    if (wanted != actual) {
      TurnQuarter(s, frame);
      TurnQuarter(s, frame);
    }
  }
}

// The thickness bounds of a 3-D series: the exam's, tightened by the sequence's.
static void SlabThicknessBounds(const ScoutSessionFiles* f) {
  double thick = gScoutLimits.thick, least = gScoutLimits.minThick, most = gScoutLimits.maxThick;
  if (Has(f->examPath)) {
    ReadIniDoubleRequired(f->examPath, "ExamGeometry", "SliceThickness[0]", &thick);
    ReadIniDoubleRequired(f->examPath, "ExamLimits", "min_thick", &least);
    ReadIniDoubleRequired(f->examPath, "ExamLimits", "max_thick", &most);
  }
  if (Has(f->sequencePath)) {
    double seqLeast = least, seqMost = most;
    ReadIniDoubleRequired(f->sequencePath, "VaGeometry", "min_slthk_mm", &seqLeast);
    ReadIniDoubleRequired(f->sequencePath, "VaGeometry", "max_slthk_mm", &seqMost);
    // The narrower range wins: exam bounds 1 to 10 with sequence bounds 2 to 8 give 2 to 8.
    if (least < seqLeast) least = seqLeast;
    if (most > seqMost) most = seqMost;
  }
  gScoutLimits.thick = (float)thick;
  gScoutLimits.minThick = (float)least;
  gScoutLimits.maxThick = (float)most;
}

int InitializeStacks(int32_t callMode, int32_t consoleStudy, const ScoutSessionFiles* files) {
  static const ScoutSessionFiles kNone = {"", "", "", ""};
  const ScoutSessionFiles* f = files ? files : &kNone;
  gTotalImagesFloor = gScoutLimits.totalImages;
  const ScoutFrame* frame = LayoutFrame();
  int32_t count = 1;
  bool extra = false;
  // A negative slice limit selects the slab branch, where the count comes from gSlabState.
  if (gScoutLimits.slices >= 0) {
    if (consoleStudy) {
      count = callMode == StackInitReenter && gActiveStack ? gActiveStack->LinesInStack
                                                           : DefaultSliceCount(f->examPath);
      if (count == 1 && gMultiFrame && !gSlabState.threeD) extra = true;
    } else {
      count = gScoutLimits.slices;
    }
  } else {
    count = gSlabState.slicesPerSlab;
    gScoutLimits.minSlices = 1;
    gScoutLimits.maxSlices = kMaxPrescribedSlices;
    if (gSlabState.slabCount > 1) {
      // Three slabs of 16 slices make 48. Equal minimum and maximum then pin slab thickness and
      // overlap.
      count *= gSlabState.slabCount;
      gSlabState.minSlabThick = gSlabState.maxSlabThick = gSlabState.slabThick;
      gSlabState.minSlabOver = gSlabState.maxSlabOver = gSlabState.slabOver;
    }
    // Must run before the interval and the pinned bounds below, which use the thickness it stores.
    SlabThicknessBounds(f);
    if (gSlabState.slabCount > 1) {
      float interval = gSlabState.threeD ? (count > 0 ? (float)(gSlabState.mustCoverage / count) : 0)
                                    : (float)fabs(gSlabState.mustStep);
      gScoutLimits.interval = gScoutLimits.minInterval = gScoutLimits.maxInterval = interval;
      gScoutLimits.gapFactor = 1.0f;
      gScoutLimits.minThick = gScoutLimits.maxThick = gScoutLimits.thick;
    } else {
      gScoutLimits.gapFactor = 1.0f;
      gScoutLimits.interval = gScoutLimits.minInterval = gScoutLimits.maxInterval = gScoutLimits.thick;
    }
  }
  // The negated test also catches a NaN interval, which a plain comparison with 0 would let
  // through.
  if (!(gScoutLimits.interval > 0)) gScoutLimits.interval = gScoutLimits.gapFactor * gScoutLimits.thick;
  // Counts from the exam or the console are held to what a stack can hold.
  int32_t most = gScoutLimits.maxSlices > 0 ? gScoutLimits.maxSlices : kMaxPrescribedSlices;
  if (count < 1) count = 1;
  if (count > most) count = most;
  // The spare slice is dropped when the limit leaves no room for it, that is when most is 1.
  if (extra && count + 1 > most) extra = false;

  FreeStackList();
  gStacksResumed = 0;
  gStacksStartRadial = 0;
  int32_t resume = 0;
  if (Has(f->examPath)) ReadIniInt(f->examPath, "Initializations", "ResumeScoutingClicked", "0", 0, &resume);
  if (resume != 0 && callMode != StackInitReset && Has(f->prescriptionPath)) {
    memset(&gResumedGeneral, 0, sizeof(gResumedGeneral));
    if (ReadPrescriptionFile(f->prescriptionPath, &gResumedGeneral)) {
      gStacksResumed = 1;
      // A resumed session returns here, so its stacks are neither rebuilt nor turned.
      return 1;
    }
    // A prescription that could not be used: start from the defaults.
  }
  if (!BuildInitialStack(count + (extra ? 1 : 0), frame)) return 0;
  if (callMode == StackInitStart && !gMultiFrame && gSlabState.radialStep > 0) {
    // The exam plans a fan: it is built from this stack as it stands.
    gStacksStartRadial = 1;
    CountPrescribedSlices();
    return 1;
  }
  OrientInitialStack(f, frame);
  // The spare line gave OrientInitialStack two lines to compare; it is taken off only after the
  // turn, and before the slices are counted.
  if (extra) ChangeSliceCount(-1, frame);
  CountPrescribedSlices();
  return 1;
}

// The interventional plane swaps, the auto-swap cycle and the plane reply.
#include "planning/plane_swaps.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "net/host_records.h"
#include "store/exam_file.h"
#include "store/geometry.h"
#include "store/numeric.h"

static const double kPi = 3.14159265358979323846;

// Millimetres on the image from a client offset: nothing when the frame has no size.
static int ShiftMm(double imageUnits, double pixelsPerMm) {
  // The shift is in whole millimetres: 36 image pixels at 2.5 per mm are 14.4, giving 14.
  if (!(pixelsPerMm > 0) || !std::isfinite(imageUnits / pixelsPerMm)) return 0;
  return RoundToInt(imageUnits / pixelsPerMm);
}

static double ClientToImage(double client, double visible, double portal, double origin) {
  // With no portal size the middle of the visible part stands in for the point. Otherwise the
  // mapping is linear: client 100 in a portal of 400 showing 200 pixels from 20 gives 70.
  if (!(portal > 0)) return origin + visible * 0.5;
  return client * visible / portal + origin;
}

// Steps shared by both swaps: shift the plane onto the point (x, y), stand it on
// the image, then turn it about its new normal by the angle a.
static void SwapOnto(PlaneState* state, const SwapFrame* f, double x, double y, double a) {
  double half = f->columns / 2.0;  // half the columns also vertically
  double ix = ClientToImage(x, f->visibleWidth, f->portalWidth, f->visibleLeft);
  double iy = ClientToImage(y, f->visibleHeight, f->portalHeight, f->visibleTop);
  // The shifts come before the turns because they move along the present screen axes, which the
  // turns replace.
  ApplyPlaneControl(PlaneControlLeftRight, ShiftMm(ix - half, f->pixelsPerMm), state);
  // Client rows grow downwards while a positive shift goes up, hence the reversed difference.
  ApplyPlaneControl(PlaneControlUpDown, ShiftMm(half - iy, f->pixelsPerMm), state);

  PlaneVectors& p = state->plane;
  double sh = state->horizontalCode > 0 ? 1 : -1;
  double* h = abs(state->horizontalCode) == 2 ? p.axis2 : p.axis3;
  Vec3 oldNormal;
  memcpy(oldNormal, p.normal, sizeof(oldNormal));
  // The normal becomes the vector to the screen's right, and the new right vector is minus the old
  // normal. The normal must be written first, as it reads h before h is overwritten.
  for (int i = 0; i < 3; i++) {
    p.normal[i] = sh * h[i];
    h[i] = -sh * oldNormal[i];
  }

  double sv = state->verticalCode > 0 ? 1 : -1;
  double* v = abs(state->verticalCode) == 2 ? p.axis2 : p.axis3;
  double c = cos(a), s = sin(a);
  Vec3 n, w;
  memcpy(n, p.normal, sizeof(n));
  memcpy(w, v, sizeof(w));
  // This turn mixes the normal with the vertical vector, so the fixed axis is h, which now lies
  // along the old image normal. At angle 0 the normal keeps pointing right on the old screen; at
  // 90 degrees it points up.
  for (int i = 0; i < 3; i++) {
    p.normal[i] = c * n[i] + sv * s * w[i];
    v[i] = c * w[i] - sv * s * n[i];
  }
}

void SwapToRedPlane(PlaneState* state, const SwapFrame* f) {
  // The row difference is negated so that angles count upwards on the screen. The normal then runs
  // along the drawn line, so the plane cuts the line squarely at its second point.
  double a = atan2(-(f->y1 - f->y0), f->x1 - f->x0);
  SwapOnto(state, f, f->x1, f->y1, a);
}

void SwapToGreenPlane(PlaneState* state, const SwapFrame* f) {
  // The extra quarter turn sets the normal across the line, so the plane contains the line and is
  // centred on its midpoint.
  double a = atan2(-(f->y1 - f->y0), f->x1 - f->x0);
  SwapOnto(state, f, (f->x0 + f->x1) / 2, (f->y0 + f->y1) / 2, a + kPi / 2);
}

void SwapPhaseEncodeAxis(PlaneState* state) {
  PlaneVectors& p = state->plane;
  double a = 0, b = 0, c = 0;
  AnglesFromPlaneVectors(p.normal, p.axis2, p.axis3, &a, &b, &c);
  if (!GetNearAxisAngles(p.normal, p.axis2, p.axis3, &a, &b, &c)) NormalizePlaneAngles(&a, &b, &c);
  // Angles are rounded to whole degrees and the vectors rebuilt from them, so the plane may tilt
  // slightly while its centre stays: a third angle of 30.4 becomes 120.
  double da = RoundToInt(a * 180 / kPi), db = RoundToInt(b * 180 / kPi), dc = RoundToInt(c * 180 / kPi + 90);
  RotationMatrixFromAngles(p.normal, p.axis2, p.axis3, da, db, dc);
}

void ResetPlaneSwaps(PlaneSwapState* s) {
  // The line flag and the two frame counts are not part of the reset. Clearing the stores also
  // clears their saved marks, which the restore commands test.
  s->red = s->green = s->blue = s->purple = s->autoSwap = 0;
  memset(&s->orig, 0, sizeof(s->orig));
  memset(&s->greenStore, 0, sizeof(s->greenStore));
  s->autoCounter = 0;
}

static void SaveInto(PlaneStore* store, const PlaneState* state) {
  store->plane = state->plane;
  store->saved = 1;
}

// The 90-degree turn to the blue (axis 2) or purple (axis 1) plane.
static void TurnOrthogonal(PlaneSwapState* s, PlaneState* state, bool blue) {
  if (blue) {
    s->blue = 1;
    s->rotationAxis = 2;
    s->orthoLetter = state->planeClass == 2 ? 'V' : 'H';
  } else {
    s->purple = 1;
    s->rotationAxis = 1;
    s->orthoLetter = state->planeClass != 0 ? 'V' : 'H';
  }
  // Mode 9 means the vector to swing with the normal is axis 2, the pair turned by the vertical
  // rotation control; the screen codes must therefore be current.
  int32_t control = RotationModeForAxis(state, s->rotationAxis) == 9 ? PlaneControlVerticalRotation
                                                                     : PlaneControlHorizontalRotation;
  ApplyPlaneControl(control, 90, state);
}

// Returns 1 when the command was carried out and 0 when it was refused; a refusal changes neither
// the plane nor the flags.
int RunSwapCommand(PlaneSwapState* s, PlaneState* state, int32_t command, const SwapFrame* frame) {
  switch (command) {
    case SwapRedCmd:
      if (s->red || !frame) return 0;
      s->red = 1;
      s->line = 0;
      // Saved before the swap overwrites the plane; this copy is what SwapRestoreOrigCmd brings
      // back.
      SaveInto(&s->orig, state);
      SwapToRedPlane(state, frame);
      return 1;
    case SwapGreenCmd:
      if (s->green || !frame) return 0;
      SaveInto(&s->orig, state);
      s->green = 1;
      s->line = 0;
      SwapToGreenPlane(state, frame);
      return 1;
    case SwapBlueCmd:
    case SwapPurpleCmd: {
      bool blue = command == SwapBlueCmd;
      if (blue ? s->blue : s->purple) return 0;
      // The plane before the turn is kept for SwapRestoreGreenCmd and for the first half of the
      // auto-swap cycle.
      SaveInto(&s->greenStore, state);
      s->green = 0;
      TurnOrthogonal(s, state, blue);
      return 1;
    }
    case SwapRestoreGreenCmd:
      if (s->green || !s->greenStore.saved) return 0;
      s->purple = s->blue = 0;
      s->green = 1;
      state->plane = s->greenStore.plane;
      return 1;
    case SwapRestoreOrigCmd:
      if (s->line) return 0;
      if (s->orig.saved) {
        state->plane = s->orig.plane;
        s->red = s->green = s->purple = s->blue = 0;
        s->line = 1;
      }
      return 1;  // the view comes back in any case
    case AutoSwapCmd:
      // The same command starts and stops the cycle. Starting needs a blue or purple plane, since
      // AutoSwapStep takes from those flags which turn to repeat.
      if (s->autoSwap) {
        s->autoSwap = 0;
        return 1;
      }
      if (!s->blue && !s->purple) return 0;
      s->autoSwap = 1;
      s->autoCounter = 0;
      return 1;
    case SwapPeAxisCmd:
      SwapPhaseEncodeAxis(state);
      return 1;
    default: return 0;
  }
}

int PopupItemEnabled(const PlaneSwapState* s, int32_t item) {
  // Each item is enabled by a combination of swap flags alone, and an item not listed is always
  // enabled. With only green set, for example, 4016 is enabled and 4028 is not.
  bool A = s->autoSwap, R = s->red, G = s->green, B = s->blue, P = s->purple, L = s->line;
  switch (item) {
    case 4024: case 4026: case 4025: case 4027: case 4015: return !(A || R || B || P);
    case 4016: return !(A || B || P);
    case 4028: case 4029: return L && !(A || R || G || B || P);
    case 4032: case 4033: return G && !(A || R || B || P || L);
    case 4034: return (B || P) && !(A || R || G || L);
    case 4023: return (R || G) && !(A || B || P || L);
    // The running cycle is tested separately because AutoSwapStep sets green in every round with a
    // stored plane; without that term the item would go off during the green phase.
    case 4043: return !R && !L && (A || ((B || P) && !G));
    case 4045: return !A;
    case 1219: case 1189: return !(A || R || G || B || P);
    case 4031: return (G || B || P) && !R && !L;
    default: return 1;
  }
}

// Zero or negative counts become 5, so the cycle length used as a divisor in AutoSwapStep is not
// zero for such input.
int32_t AutoFrameValue(int32_t value) { return value > 0 ? value : 5; }

void AutoSwapStep(PlaneSwapState* s, PlaneState* state) {
  int32_t a1 = AutoFrameValue(s->autoFrame1), a2 = AutoFrameValue(s->autoFrame2);
  // With counts 3 and 2 the green plane is shown for counter values 0 to 2 and the turned one for
  // 3 and 4, then the counter wraps to 0. The kind of turn is noted before the flags are cleared.
  // The step does not look at autoSwap, so the caller decides when to run it.
  if (s->autoCounter == 0) {
    if (s->blue)
      s->lastOrthoSwap = SwapBlueCmd;
    else if (s->purple)
      s->lastOrthoSwap = SwapPurpleCmd;
    if (s->greenStore.saved) {
      state->plane = s->greenStore.plane;
      s->purple = s->blue = 0;
      s->green = 1;
    }
  } else if (s->autoCounter == a1) {
    // Stored afresh each round, so a plane moved during the green phase is the one turned now and
    // restored later.
    SaveInto(&s->greenStore, state);
    s->green = 0;
    TurnOrthogonal(s, state, s->lastOrthoSwap == SwapBlueCmd);
  }
  s->autoCounter = (s->autoCounter + 1) % (a1 + a2);
}

static void PutLittle32(uint8_t* p, int32_t value) {
  // Shifting an unsigned copy gives the lowest byte first on any host: 258 is written as 2, 1, 0,
  // 0.
  uint32_t v = (uint32_t)value;
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

int32_t BuildPlaneReply(uint8_t* out, size_t outSize, const ExamRecord* exam, int32_t examIndex, int closing) {
  if (!out) return 0;
  // A closing screen or an absent record is answered with NAK and a zero count. A null or too
  // small buffer gets nothing written and a length of 0.
  if (closing || !exam) {
    if (outSize < (size_t)kAckNakSize) return 0;
    memcpy(out, "NAK", 3);
    PutLittle32(out + 3, 0);
    return kAckNakSize;
  }
  if (outSize < (size_t)kPlaneReplySize) return 0;
  memcpy(out, "ACK", 3);
  PutLittle32(out + 3, kPlaneReplyCount);
  // The record goes out as its memory image after 3 letters and a 4-byte count, so its layout is
  // part of the reply format.
  memcpy(out + 7, exam, sizeof(ExamRecord));
  PutLittle32(out + 7 + sizeof(ExamRecord), examIndex);
  return kPlaneReplySize;
}

// Stops the build if the exam record changes size without the reply size following.
static_assert(7 + sizeof(ExamRecord) + 4 == kPlaneReplySize, "plane reply: header, exam record, index");
static_assert(kPlaneReplySize - 7 == kPlaneReplyCount, "the count is of the bytes after it");

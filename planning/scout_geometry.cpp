// Slice-line and frame geometry of the scouting screen.
#include "planning/scout_geometry.h"

#include <cmath>
#include <cstdlib>

#include "planning/scout_stacks.h"
#include "store/geometry.h"
#include "store/scout_lines.h"
#include "store/si_chunks.h"

double gRotationCos[kRotationSteps];
double gRotationSin[kRotationSteps];
double gRotationRadius = -1.0;
// Until SetFrameView is called this maps each pixel to itself.
FrameView gFrameView = {0, 0, 1.0, 0, 0};

static const double kDegree = 0.017453292519943295;

void BuildRotationTables() {
  if (gRotationRadius >= 0) return;
  gRotationRadius = 1000.0;
  // The angle is advanced by repeated addition, as the tables were always built.
  long double angle = 0;
  // Entry i belongs to i / 100 degrees, so entry 9000 is 90 degrees, with a cosine near 0 and a
  // sine near 1000.
  for (int i = 0; i < kRotationSteps; i++) {
    gRotationCos[i] = gRotationRadius * cos((double)angle * kDegree);
    gRotationSin[i] = gRotationRadius * sin((double)angle * kDegree);
    angle += 0.01L;
  }
}

int ViewOfAngles(double theta, double phi, double psi) {
  double p[3], q[3], r[3];
  int cls = 0, cI, cL, cA;
  // Only the class is kept; the vectors and axis codes are needed by the call but dropped.
  OrientationFromAngles(p, q, r, theta, phi, psi, &cls, &cI, &cL, &cA);
  return cls;
}

int ViewOfImage(const ImageChunk* chunk) {
  // No chunk counts as axial, so a caller that must tell the two apart has to test for null first,
  // as ComputeFrameIntersection does.
  if (!chunk) return ViewAxial;
  return ViewOfAngles(chunk->planeAngle1, chunk->planeAngle2, chunk->planeAngle3);
}

// The centre of a chunk as a patient vector.
static void ChunkCentre(const ImageChunk* c, double* out) {
  // Left 10, anterior 20 and superior 30 become (-30, 10, 20), the order in which the stack axes
  // are held, so that dot products with them are meaningful.
  out[0] = -c->sliceCentre3;
  out[1] = c->sliceCentre1;
  out[2] = c->sliceCentre2;
}

void FrameScreenAxes(const ImageChunk* image, double* h, double* v) {
  // Both are cleared first, so a missing image or an unmatched axis leaves a zero vector and not
  // old values.
  for (int i = 0; i < 3; i++) h[i] = v[i] = 0;
  if (!image) return;
  double p[3], q[3], r[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(p, q, r, image->planeAngle1, image->planeAngle2, image->planeAngle3, &cls, &cI, &cL, &cA);
  // Only an in-plane vector (code 2 or 3) gives a screen direction; the normal's
  // axis contributes nothing.
  const double* vectors[4] = {nullptr, p, q, r};
  // The size of a code picks the vector and its sign the direction along it.
  if (abs(cL) == 2 || abs(cL) == 3)
    for (int i = 0; i < 3; i++) h[i] = vectors[abs(cL)][i] * SignOf(cL);
  // The anterior axis runs across a sagittal image and down an axial one, hence the different
  // targets; for other classes it is ignored.
  if (abs(cA) == 2 || abs(cA) == 3) {
    if (cls == PlaneSagittal)
      for (int i = 0; i < 3; i++) h[i] = vectors[abs(cA)][i] * -SignOf(cA);
    else if (cls == PlaneAxial)
      for (int i = 0; i < 3; i++) v[i] = vectors[abs(cA)][i] * -SignOf(cA);
  }
  if (abs(cI) == 2 || abs(cI) == 3)
    for (int i = 0; i < 3; i++) v[i] = vectors[abs(cI)][i] * SignOf(cI);
}

static double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// RefVX is taken as the south axis, signed to point down the screen. Of RefVY and RefVZ the one
// lying more along h becomes east and the other orth; a tie goes to RefVY. With g = 0.2 and k =
// -0.9 east is -3 and orth is 2.
void ComputeStackAxisCodes(const double* h, const double* v, ScoutStack* s) {
  s->nSouthAxisID = Dot(v, s->RefVX) > 0 ? 1 : -1;
  double g = Dot(h, s->RefVY), k = Dot(h, s->RefVZ);
  if (fabs(k) > fabs(g)) {
    s->nEastAxisID = k > 0 ? 3 : -3;
    s->nOrthAxisID = 2;
  } else {
    s->nEastAxisID = g > 0 ? 2 : -2;
    s->nOrthAxisID = 3;
  }
}

const double* SelectAxis(int32_t id, const ScoutStack* s) {
  int n = abs(id);
  if (n == 1) return s->RefVX;
  if (n == 2) return s->RefVY;
  return s->RefVZ;
}

// The result for b is stored in RefVX, so b must name axis 1 and a must name axis 2 or 3. With a =
// 2, b = 1 and a quarter turn, RefVY becomes the old RefVX negated and RefVX the old RefVY.
void RotateAxisPair(double angle, ScoutStack* s, int32_t a, int32_t b) {
  int sa = SignOf(a), sb = SignOf(b);
  const double* pa = SelectAxis(a, s);
  const double* pb = SelectAxis(b, s);
  // Both new axes are worked out from copies before either is stored, since pa and pb point into
  // the stack being changed.
  double P[3], Q[3], A[3], B[3];
  for (int i = 0; i < 3; i++) {
    P[i] = sa * pa[i];
    Q[i] = sb * pb[i];
  }
  double c = cos(angle), n = sin(angle);
  for (int i = 0; i < 3; i++) {
    // The sign is applied before the turn and again after it, so the turn follows the signed axes
    // while the stored ones keep their own sense.
    A[i] = sa * (c * P[i] - n * Q[i]);
    B[i] = sb * (n * P[i] + c * Q[i]);
  }
  double* toA = abs(a) == 2 ? s->RefVY : s->RefVZ;
  for (int i = 0; i < 3; i++) {
    toA[i] = A[i];
    s->RefVX[i] = B[i];
  }
}

int ComputeSliceLine(const ScoutStack* stack, int32_t k, const ImageChunk* frameImage, FrameRect frame,
                     double* angle, IntPoint* start, IntPoint* end) {
  if (!stack || !frameImage || k < 0 || k >= stack->LinesInStack) return 0;
  double h = frame.bottom - frame.top;
  double fov = frameImage->fovCm;
  if (!(fov > 0)) return 0;
  // Pixels per mm: a frame 400 high showing 40 cm gives 1.
  double s = h / (fov * 10);
  const StackLine& line = stack->lines[k];
  const double* N = stack->RefVX;
  double C[3] = {-line.Sup, line.Left, line.Ant};
  // The slice plane is N·X = dS and the image plane p·X = dF; their common line is a point on both
  // plus multiples of D.
  double dS = Dot(N, C);
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, frameImage->planeAngle1, frameImage->planeAngle2, frameImage->planeAngle3);
  double F[3];
  ChunkCentre(frameImage, F);
  double dF = Dot(p, F);
  double D[3];
  Vec3Cross(D, N[0], N[1], N[2], p[0], p[1], p[2]);
  // With unit length one step of t below is 1 mm.
  Vec3Normalize(D);
  // A point on both planes: one component 0, the other two by Cramer's rule.
  double candidates[3][3];
  for (int c = 0; c < 3; c++) {
    int i = (c + 1) % 3, j = (c + 2) % 3;
    if (c == 1) {
      i = 0;
      j = 2;
    }
    double det = N[i] * p[j] - N[j] * p[i];
    // The huge value marks a candidate without a solution and makes it lose the comparison of
    // lengths. Parallel planes leave all three at it.
    for (int m = 0; m < 3; m++) candidates[c][m] = 1e10;
    if (det != 0) {
      candidates[c][c] = 0;
      candidates[c][i] = (dS * p[j] - N[j] * dF) / det;
      candidates[c][j] = (N[i] * dF - dS * p[i]) / det;
    }
  }
  // The candidate nearest the patient origin wins, which keeps the limited walk along the line
  // centred near the patient.
  const double* best = candidates[0];
  double bestLength = Dot(best, best);
  if (Dot(candidates[1], candidates[1]) < bestLength) {
    best = candidates[1];
    bestLength = Dot(best, best);
  }
  if (Dot(candidates[2], candidates[2]) <= bestLength) best = candidates[2];
  if (best[0] > 1e4 && best[1] > 1e4 && best[2] > 1e4) return 0;

  double H[3], V[3];
  FrameScreenAxes(frameImage, H, V);
  *start = IntPoint{-1, -1};
  *end = IntPoint{-1, -1};
  bool first = true;
  // Half the field of view in mm: 24 cm gives 120.
  double half = stack->Fov * 5;
  for (int t = -1000; t < 1000; t++) {
    double X[3], Q[3], R[3];
    for (int m = 0; m < 3; m++) {
      X[m] = best[m] + t * D[m];
      Q[m] = X[m] - C[m];
      R[m] = X[m] - F[m];
    }
    // Points outside the slice's square are skipped, so start becomes the first point inside and
    // end the last.
    if (!(fabs(Dot(Q, stack->RefVY)) <= half && fabs(Dot(Q, stack->RefVZ)) <= half)) continue;
    IntPoint px{RoundToInt(frame.left + Dot(R, H) * s + h * 0.5), RoundToInt(frame.top + Dot(R, V) * s + h * 0.5)};
    if (first) *start = px;
    first = false;
    *end = px;
  }
  // For 5 lines the middle one is index 2; calls for the others leave angle untouched.
  if (angle && k == stack->LinesInStack / 2) {
    int dx = end->x - start->x;
    // Screen rows grow downwards, so y is taken as start minus end. From (100, 200) to (200, 300)
    // the slope is -1, and adding pi turns -pi/4 into 3pi/4.
    double a = dx == 0 ? 1.5707963267948966 : atan((double)(start->y - end->y) / dx);
    if (a < 0) a += 3.141592653589793;
    *angle = a;
  }
  return 0;
}

// Works from the stack's angles, not its axis vectors, and draws half the field of view to each
// side of the projected centre. The return value is 1 even when a check fails, and the ends are
// then left untouched.
int ComputeSingleFrameLine(const ScoutStack* stack, int32_t k, const ImageChunk* frameImage, FrameRect frame,
                           double* angle, IntPoint* start, IntPoint* end) {
  if (!stack || !frameImage || k < 0 || k >= stack->LinesInStack) return 1;
  double p[3], q[3], r[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(p, q, r, frameImage->planeAngle1, frameImage->planeAngle2, frameImage->planeAngle3, &cls, &cI,
                        &cL, &cA);
  const StackLine& line = stack->lines[k];
  // These centres go in as left, anterior, superior, unlike the patient vectors used elsewhere
  // here.
  double scoutCentre[3] = {frameImage->sliceCentre1, frameImage->sliceCentre2, frameImage->sliceCentre3};
  double sliceCentre[3] = {line.Left, line.Ant, line.Sup};
  int32_t a = 0;
  double X = 0, Y = 0;
  if (!SliceGeometryFromAngles(q, r, cls, cI, cL, cA, stack->Theta, stack->Phi, stack->Psi, scoutCentre,
                               sliceCentre, &a, &X, &Y))
    return 1;
  int32_t h = frame.bottom - frame.top;
  double fov = frameImage->fovCm;
  if (!(fov > 0)) return 1;
  double cx = frame.left + h / 2, cy = frame.top + h / 2;
  double v = h / (fov * 10);
  // Y counts upwards and rows downwards, hence the minus here and the opposite signs at the two
  // ends.
  double mx = cx + v * X, my = cy - v * Y;
  double halfLength = v * stack->Fov * 10 * 0.5;
  double ca = cos(a * kDegree), sa = sin(a * kDegree);
  *start = IntPoint{RoundToInt(mx - halfLength * ca), RoundToInt(my + halfLength * sa)};
  *end = IntPoint{RoundToInt(mx + halfLength * ca), RoundToInt(my - halfLength * sa)};
  if (angle) *angle = a * kDegree;
  return 1;
}

void ProjectPointsOnImage(const ImageChunk* image, int32_t width, int32_t height, const double* axisA,
                          const double* axisB, const double* p1, const double* p2, IntPoint* q1, IntPoint* q2,
                          int32_t idA, int32_t idB, double scale) {
  double F[3];
  ChunkCentre(image, F);
  double pix = image->pixelsPerMm;
  const double* points[2] = {p1, p2};
  IntPoint* outs[2] = {q1, q2};
  for (int n = 0; n < 2; n++) {
    double r[3] = {points[n][0] - F[0], points[n][1] - F[1], points[n][2] - F[2]};
    double u, v;
    // The axis named 2 supplies the horizontal distance, so the two axes change places when idA
    // names another.
    if (abs(idA) == 2) {
      u = Dot(r, axisA);
      v = Dot(r, axisB);
    } else {
      u = Dot(r, axisB);
      v = Dot(r, axisA);
    }
    // The point is placed in unscaled image pixels first: width 256, 1 pixel per mm, u = 10, a
    // positive idA and scale 2 give (128 + 10) * 2 = 276.
    outs[n]->x = RoundToInt((width / 2 + pix * SignOf(idA) * u) * scale);
    outs[n]->y = RoundToInt((height / 2 - pix * SignOf(idB) * v) * scale);
  }
}

int IsFrameParallelToStack(const ImageChunk* image, const ScoutStack* stack) {
  if (!image || !stack) return 0;
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, image->planeAngle1, image->planeAngle2, image->planeAngle3);
  double lengths = Vec3Length(stack->RefVX[0], stack->RefVX[1], stack->RefVX[2]) * Vec3Length(p[0], p[1], p[2]);
  if (!(lengths > 0)) return 0;
  double c = Dot(stack->RefVX, p) / lengths;
  // Rounding can push the cosine just past 1, where acos would return NaN.
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  double pi = 4 * atan2(1.0, 1.0);
  double degrees = acos(c) * 180 / pi;
  // The remainder makes opposite normals, 180 degrees apart, count as parallel too.
  return RoundToInt(fabs(degrees)) % 180 <= 1 ? 1 : 0;
}

int ComputeFrameIntersection(const ImageChunk* a, const ImageChunk* b, IntPoint* start, IntPoint* end) {
  *start = IntPoint{-1, -1};
  *end = IntPoint{-1, -1};
  if (!a || !b) return 0;
  int va = ViewOfImage(a), vb = ViewOfImage(b);
  if (va == vb) return 0;
  // Half of each field of view in mm.
  double d = a->fovCm * 5, e = b->fovCm * 5;
  // Image a's box: (horizontal, vertical) centre.
  double ah, av;
  if (va == ViewAxial) {
    ah = a->sliceCentre1;
    av = a->sliceCentre2;
  } else if (va == ViewCoronal) {
    ah = a->sliceCentre1;
    av = a->sliceCentre3;
  } else {
    ah = -a->sliceCentre2;
    av = a->sliceCentre3;
  }
  double boxLeft = ah - d, boxRight = ah + d, boxBottom = av - d, boxTop = av + d;
  double hmin, hmax, vmin, vmax;
  double bl = b->sliceCentre1, ba = b->sliceCentre2, bs = b->sliceCentre3;
  // Image b is seen edge-on, so one of its extents shrinks to its centre and the other spans its
  // field of view. Only the view class, centre and size count; a tilt within the class is not
  // followed.
  if (va == ViewAxial && vb == ViewCoronal) {
    hmin = bl - e, hmax = bl + e, vmin = vmax = ba;
  } else if (va == ViewAxial) {
    hmin = hmax = bl, vmin = ba - e, vmax = ba + e;
  } else if (va == ViewCoronal && vb == ViewAxial) {
    hmin = bl - e, hmax = bl + e, vmin = vmax = bs;
  } else if (va == ViewCoronal) {
    hmin = hmax = bl, vmin = bs - e, vmax = bs + e;
  } else if (vb == ViewCoronal) {
    hmin = hmax = -ba, vmin = bs - e, vmax = bs + e;
  } else {
    hmin = -ba - e, hmax = -ba + e, vmin = vmax = bs;
  }
  // Clipping also finds a miss: a line at 130 beyond a right edge of 100 keeps hmin = 130 but gets
  // hmax = 100, and the test below returns 0.
  if (hmin < boxLeft) hmin = boxLeft;
  if (hmax > boxRight) hmax = boxRight;
  if (vmin < boxBottom) vmin = boxBottom;
  if (vmax > boxTop) vmax = boxTop;
  if (hmin > hmax || vmin > vmax) return 0;
  double p = a->pixelsPerMm;
  *start = IntPoint{RoundToInt((hmin - boxLeft) * p), RoundToInt((boxTop - vmin) * p)};
  *end = IntPoint{RoundToInt((hmax - boxLeft) * p), RoundToInt((boxTop - vmax) * p)};
  return 1;
}

// There is one shared transform, so it must be set for a frame before FrameToView or ViewToFrame
// is used on that frame's points.
void SetFrameView(FrameRect frame, double zoom, int32_t matrixWidth, double visibleWidth, double panX,
                  double panY, double areaWidth, double areaHeight) {
  gFrameView.left = frame.left;
  gFrameView.top = frame.top;
  double h = frame.bottom - frame.top;
  // A zoom or visible width of 0 would make the transform divide by zero.
  if (zoom >= 1 && visibleWidth > 0 && matrixWidth > 0 && areaWidth > 0 && areaHeight > 0) {
    double w = matrixWidth, vw = visibleWidth;
    gFrameView.scale = w / vw;
    // The shift is rounded to whole image pixels before scaling to the frame. Matrix 256, visible
    // 128, frame height 400 and a centred pan give scale 2 and offset -64 * 400 / 128 = -200, so
    // frame pixel 200 stays at 200.
    gFrameView.offsetX = RoundToInt((vw - w) * (1 - panX / areaWidth)) * h / vw;
    gFrameView.offsetY = RoundToInt((vw - w) * (1 - panY / areaHeight)) * h / vw;
  } else {
    // A zoom of 1 or more gets here only with unusable sizes and is then shown unscaled. Zoom 0.5
    // in a frame of 400 gives an offset of 100 on both sides.
    double z = zoom > 0 ? zoom : 1.0;
    if (zoom >= 1) z = 1.0;
    gFrameView.scale = z;
    gFrameView.offsetX = gFrameView.offsetY = (h - h * z) * 0.5;
  }
  // The mapping takes the frame's origin off before scaling, so it is added back here, unscaled.
  gFrameView.offsetX += frame.left;
  gFrameView.offsetY += frame.top;
}

void FrameToView(int32_t* x, int32_t* y) {
  *x = RoundToInt((*x - gFrameView.left) * gFrameView.scale + gFrameView.offsetX);
  *y = RoundToInt((*y - gFrameView.top) * gFrameView.scale + gFrameView.offsetY);
}

// Undoes FrameToView only to within rounding: below scale 1 several frame pixels share one view
// pixel.
void ViewToFrame(int32_t* x, int32_t* y) {
  double s = gFrameView.scale != 0 ? gFrameView.scale : 1.0;
  *x = RoundToInt((*x - gFrameView.offsetX) / s + gFrameView.left);
  *y = RoundToInt((*y - gFrameView.offsetY) / s + gFrameView.top);
}

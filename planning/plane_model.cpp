// The interventional plane model and the plane projection geometry.
#include "planning/plane_model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "planning/scout_geometry.h"
#include "store/exam_file.h"
#include "store/geometry.h"
#include "store/si_chunks.h"

// Coordinate written to all three components of a line end that was not found.
static const double kNoPoint = 10000.0;

static double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Half away from zero, held to the int16 range of the exam row.
static int16_t RoundAngle(double degrees) {
  // The cast below cuts toward zero, so half is added away from zero first: -44.5 becomes -45.0
  // and then -45.
  double v = degrees >= 0 ? degrees + 0.5 : degrees - 0.5;
  // Written as a negated comparison so that a NaN also ends here instead of reaching the cast,
  // where it would be undefined.
  if (!(v > -32768.0)) return -32768;
  if (v > 32767.0) return 32767;
  return (int16_t)v;
}

void SetPlaneFromExamRow(const ExamRecord* exam, PlaneState* state) {
  // Angles in the row are degrees. The first centre component runs opposite to superior, hence the
  // sign change, which WritePlaneToExamRow undoes.
  const ExamGeometryRow row = exam->rows[0];
  RotationMatrixFromAngles(state->plane.normal, state->plane.axis2, state->plane.axis3, row.theta, row.phi, row.psi);
  state->plane.centre[0] = -(double)row.superior;
  state->plane.centre[1] = row.left;
  state->plane.centre[2] = row.anterior;
}

void WritePlaneToExamRow(const PlaneState* state, ExamRecord* exam) {
  PlaneVectors p = state->plane; // the screen's plane stays unrounded
  double pi = 4 * atan(1.0);
  double a = 0, b = 0, c = 0;
  // These helpers work in radians. NormalizePlaneAngles is applied only when GetNearAxisAngles
  // reports no near-axis case; otherwise the angles it set are used as they are.
  AnglesFromPlaneVectors(p.normal, p.axis2, p.axis3, &a, &b, &c);
  if (!GetNearAxisAngles(p.normal, p.axis2, p.axis3, &a, &b, &c)) NormalizePlaneAngles(&a, &b, &c);
  // The whole row is copied, changed and stored back, so any field other than these six keeps its
  // value.
  ExamGeometryRow row = exam->rows[0];
  row.theta = RoundAngle(a * 180 / pi);
  row.phi = RoundAngle(b * 180 / pi);
  row.psi = RoundAngle(c * 180 / pi);
  row.left = (float)p.centre[1];
  row.anterior = (float)p.centre[2];
  row.superior = (float)-p.centre[0];
  exam->rows[0] = row;
}

// Rotations turn two of the three vectors within their common plane, which keeps all three at unit
// length and at right angles; shifts move only the centre. The shifts depend on the screen codes,
// so a projection through ProjectCurrentPlane has to have set them first.
void ApplyPlaneControl(int32_t control, double amount, PlaneState* state) {
  PlaneVectors& p = state->plane;
  double theta = amount * 4 * atan(1.0) / 180;
  double s = sin(theta), k = cos(theta);
  Vec3 n, a2, a3;
  // The old vectors are kept because each rotation writes one vector and then needs its former
  // value for the other.
  memcpy(n, p.normal, sizeof(n));
  memcpy(a2, p.axis2, sizeof(a2));
  memcpy(a3, p.axis3, sizeof(a3));
  switch (control) {
    case PlaneControlVerticalRotation:
      // At 90 degrees s is 1 and k is 0, so axis 2 becomes the old normal and the normal becomes
      // minus the old axis 2. Axis 3 is the fixed axis.
      for (int i = 0; i < 3; i++) {
        p.axis2[i] = s * n[i] + k * a2[i];
        p.normal[i] = k * n[i] - s * a2[i];
      }
      break;
    // The same turn with axis 3 in the place of axis 2, which now stays fixed.
    case PlaneControlHorizontalRotation:
      for (int i = 0; i < 3; i++) {
        p.axis3[i] = k * a3[i] + s * n[i];
        p.normal[i] = k * n[i] - s * a3[i];
      }
      break;
    case PlaneControlInOut:
      // A positive amount moves against the signed normal, unlike the two shifts below, which
      // follow their signed axis.
      for (int i = 0; i < 3; i++) p.centre[i] -= amount * SignOf(state->normalCode) * n[i];
      break;
    case PlaneControlUpDown: {
      // A code of magnitude 2 selects axis 2 and any other value axis 3; the sign says which way
      // that axis runs on the screen. Code -2 with amount 5 moves the centre 5 mm backwards along
      // axis 2.
      const double* axis = abs(state->verticalCode) == 2 ? a2 : a3;
      for (int i = 0; i < 3; i++) p.centre[i] += amount * SignOf(state->verticalCode) * axis[i];
      break;
    }
    case PlaneControlLeftRight: {
      const double* axis = abs(state->horizontalCode) == 2 ? a2 : a3;
      for (int i = 0; i < 3; i++) p.centre[i] += amount * SignOf(state->horizontalCode) * axis[i];
      break;
    }
    default: break;
  }
}

int32_t RotationModeForAxis(const PlaneState* state, int32_t axis) {
  // Turning about the screen's vertical swings the normal and the horizontal vector, so axis 1
  // looks at the horizontal code and axis 2 at the vertical one. The result is 9 when the swinging
  // vector is axis 2, the pair PlaneControlVerticalRotation turns, and 10 when it is axis 3.
  int32_t code = axis == 1 ? state->horizontalCode : state->verticalCode;
  return abs(code) == 2 ? 9 : 10;
}

void ScreenAxisCodes(int32_t planeClass, int32_t codeI, int32_t codeL, int32_t codeA, int32_t* horizontal,
                     int32_t* vertical, int32_t* normal) {
  switch (planeClass) {
    case 0:
      *horizontal = codeL, *vertical = codeA, *normal = codeI;
      break;
    case 1:
      *horizontal = codeL, *vertical = -codeI, *normal = codeA;
      break;
    case 2:
      *horizontal = -codeA, *vertical = -codeI, *normal = codeL;
      break;
    default: break;
  }
}

static void PlaneCodes(const double* n, const double* a2, const double* a3, int32_t* codes, int32_t* planeClass) {
  // The class starts at -1, which ScreenAxisCodes ignores, so an orientation that is not
  // classified leaves the caller's codes alone.
  int cls = -1, cI = 0, cL = 0, cA = 0;
  ClassifyPlaneOrientation(n, a2, a3, &cls, &cI, &cL, &cA);
  if (planeClass) *planeClass = cls;
  if (codes) ScreenAxisCodes(cls, cI, cL, cA, &codes[0], &codes[1], &codes[2]);
}

// Solves n1 . X = d1, n2 . X = d2 for coordinates i (by Cramer) and j, X[zero] = 0.
static void SolvePoint(const double* n1, const double* n2, double d1, double d2, int zero, int i, int j,
                       double* x) {
  // Apart from its sign this is the direction's component along the zeroed coordinate, which
  // IntersectPlanes has checked to be above 1e-6 in size.
  double det = n1[i] * n2[j] - n1[j] * n2[i];
  x[zero] = 0;
  x[i] = det != 0 ? (d1 * n2[j] - n1[j] * d2) / det : 0;
  // The second coordinate comes from whichever plane involves it. With n1 = (0,1,0), d1 = 5, n2 =
  // (0,0,1), d2 = 7 and X[0] = 0, x[1] is 5; n1 has no third component, so x[2] = 7 comes from the
  // second plane.
  if (fabs(n1[j]) > 1e-6)
    x[j] = (d1 - n1[i] * x[i]) / n1[j];
  else
    x[j] = n2[j] != 0 ? (d2 - n2[i] * x[i]) / n2[j] : 0;
}

int IntersectPlanes(const double* n1, const double* a21, const double* a31, const double* c1, const double* n2,
                    const double* a22, const double* a32, const double* c2, double* direction, double* point,
                    int32_t* codes1, int32_t* codes2, int32_t* class1) {
  // The codes are worked out before the parallel test, so they are written even when the result is
  // 0. The point is not.
  PlaneCodes(n1, a21, a31, codes1, class1);
  PlaneCodes(n2, a22, a32, codes2, nullptr);
  Vec3Cross(direction, n1[0], n1[1], n1[2], n2[0], n2[1], n2[2]);
  double d1 = Dot(n1, c1), d2 = Dot(n2, c2);
  // A coordinate can be set to zero only if the line really crosses that zero plane, meaning its
  // direction has a component there. The first one large enough is taken; if none is, the normals
  // are parallel.
  if (fabs(direction[0]) > 1e-6)
    SolvePoint(n1, n2, d1, d2, 0, 1, 2, point);
  else if (fabs(direction[1]) > 1e-6)
    SolvePoint(n1, n2, d1, d2, 1, 0, 2, point);
  else if (fabs(direction[2]) > 1e-6)
    SolvePoint(n1, n2, d1, d2, 2, 0, 1, point);
  else
    return 0;
  return 1;
}

static void ChunkPlane(const ImageChunk* c, PlaneVectors* p) {
  RotationMatrixFromAngles(p->normal, p->axis2, p->axis3, c->planeAngle1, c->planeAngle2, c->planeAngle3);
  p->centre[0] = -c->sliceCentre3;
  p->centre[1] = c->sliceCentre1;
  p->centre[2] = c->sliceCentre2;
}

int IntersectImagePlanes(const ImageChunk* image1, const ImageChunk* image2, PlaneVectors* out1, PlaneVectors* out2,
                         double* direction, double* point, int32_t* codes1, int32_t* codes2) {
  ChunkPlane(image1, out1);
  ChunkPlane(image2, out2);
  return IntersectPlanes(out1->normal, out1->axis2, out1->axis3, out1->centre, out2->normal, out2->axis2,
                         out2->axis3, out2->centre, direction, point, codes1, codes2, nullptr);
}

static void SetNoPoint(double* p) { p[0] = p[1] = p[2] = kNoPoint; }

void ClipLineToFov(const ImageChunk* image, const double* direction, const double* point, const double* axis2,
                   const double* axis3, double* end1, double* end2) {
  // Both ends are marked first, so a line that misses the square, or a field of view out of range,
  // leaves them recognisable.
  SetNoPoint(end1);
  SetNoPoint(end2);
  double o[3] = {-image->sliceCentre3, image->sliceCentre1, image->sliceCentre2};
  // Centimetres become units of 0.00001 mm, cut to a whole number and scaled back: 24 cm gives
  // 24000000, then 240 mm, and a half side of 120 mm. The range test keeps the int32 conversion
  // defined and turns away NaN.
  double scaled = image->fovCm * 1000000.0;
  if (!(scaled > -2147483648.0 && scaled < 2147483647.0)) return; // no square to clip to
  double half = (double)(int32_t)scaled * 0.00001 * 0.5;
  double po[3] = {point[0] - o[0], point[1] - o[1], point[2] - o[2]};
  const double* edgeAxis[4] = {axis2, axis2, axis3, axis3};
  const double* otherAxis[4] = {axis3, axis3, axis2, axis2};
  const double sides[4] = {half, -half, half, -half};
  int found = 0;
  // Each pass meets the line with one edge's infinite line and keeps the crossing if it lies
  // within the edge's length. The axis 2 edges are tried first, and the search stops at two ends.
  for (int e = 0; e < 4 && found < 2; e++) {
    double denominator = Dot(edgeAxis[e], direction);
    // A line parallel to the edge gets a tiny divisor instead of zero; the crossing then lands far
    // away and the length test drops it, unless the line runs along that edge.
    if (denominator == 0) denominator = 1e-10;
    double t = (sides[e] - Dot(edgeAxis[e], po)) / denominator;
    double x[3] = {point[0] + t * direction[0], point[1] + t * direction[1], point[2] + t * direction[2]};
    double xo[3] = {x[0] - o[0], x[1] - o[1], x[2] - o[2]};
    double other = Dot(otherAxis[e], xo);
    if (!(other >= -half && other <= half)) continue;
    memcpy(found == 0 ? end1 : end2, x, sizeof(x));
    found++;
  }
}

// Corners go round the square, so neighbours in the array share an edge: with signs for axis 2 and
// axis 3 they are ++, -+, --, +-.
void FovCorners(const ImageChunk* image, const double* a2, const double* a3, double corners[4][3]) {
  double half = image->fovCm * 10 * 0.5;
  double o[3] = {-image->sliceCentre3, image->sliceCentre1, image->sliceCentre2};
  for (int i = 0; i < 3; i++) {
    corners[0][i] = o[i] + half * (a2[i] + a3[i]);
    corners[1][i] = o[i] + half * (a3[i] - a2[i]);
    corners[2][i] = o[i] + half * (-a2[i] - a3[i]);
    corners[3][i] = o[i] + half * (a2[i] - a3[i]);
  }
}

void FovEdgeMidpoints(const ImageChunk* image, const double* a2, const double* a3, double points[2][3],
                      int32_t horizontal, int32_t vertical) {
  double half = image->fovCm * 10 * 0.5;
  double o[3] = {-image->sliceCentre3, image->sliceCentre1, image->sliceCentre2};
  // The horizontal code alone decides both axes: the vertical midpoint takes the axis that is
  // left, and the vertical code supplies just its sign.
  const double* first = abs(horizontal) == 2 ? a2 : a3;
  const double* second = abs(horizontal) == 2 ? a3 : a2;
  for (int i = 0; i < 3; i++) {
    points[0][i] = o[i] + half * SignOf(horizontal) * first[i];
    points[1][i] = o[i] + half * SignOf(vertical) * second[i];
  }
}

static int32_t CutToInt(double v) {
  // Limits are applied before the cast because converting an out-of-range double is undefined. NaN
  // goes to the minimum.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return (int32_t)v;
}

static IntPoint ProjectOne(const ImageChunk* scout, const PlaneVectors* sp, const double* point, int32_t h, int32_t v,
                           int32_t width, int32_t height, double scale, double* normalSide) {
  double o[3] = {-scout->sliceCentre3, scout->sliceCentre1, scout->sliceCentre2};
  double r[3] = {point[0] - o[0], point[1] - o[1], point[2] - o[2]};
  double u, w;
  // u is the offset along the axis that runs across the scout's screen and w along the one that
  // runs up it.
  if (abs(h) == 2) {
    u = Dot(r, sp->axis2);
    w = Dot(r, sp->axis3);
  } else {
    u = Dot(r, sp->axis3);
    w = Dot(r, sp->axis2);
  }
  double p = scout->pixelsPerMm;
  // The scout's centre falls on the middle of the bitmap. With 2 pixels per mm and a 256 by 256
  // image, a point 10 mm right and 10 mm up lands at x = 20 + 128 = 148 and y = 128 - 20 = 108,
  // since rows grow downwards.
  double x = SignOf(h) * u * p + width / 2;
  double y = height / 2 - SignOf(v) * p * w;
  // Signed distance from the scout's plane, negative on the side away from its normal.
  if (normalSide) *normalSide = Dot(sp->normal, r);
  return IntPoint{CutToInt(scale * x + 0.5), CutToInt(scale * y + 0.5)};
}

void ProjectCornersToImage(const ImageChunk* scout, const PlaneVectors* scoutPlane, const double corners[4][3],
                           int32_t horizontal, int32_t vertical, int32_t width, int32_t height, IntPoint* pixels,
                           int32_t* behind, double scale) {
  for (int k = 0; k < 4; k++) {
    double side = 0;
    pixels[k] = ProjectOne(scout, scoutPlane, corners[k], horizontal, vertical, width, height, scale, &side);
    // A corner lying exactly in the scout's plane counts as not behind.
    if (behind) behind[k] = side < 0 ? 1 : 0;
  }
}

IntPoint NearestLineEnd(IntPoint edgeStart, IntPoint edgeEnd, IntPoint end1, IntPoint end2) {
  if (edgeStart.x != edgeEnd.x) {
    // Each end is dropped perpendicularly onto the edge's infinite line, not its segment, and
    // squared distances are compared. For an edge from (0,0) to (10,0), ends (3,4) and (5,1) give
    // 16 and 1, so the second wins.
    double k = (double)(edgeEnd.y - edgeStart.y) / (edgeEnd.x - edgeStart.x);
    double c = edgeStart.y - k * edgeStart.x;
    IntPoint ends[2] = {end1, end2};
    double d[2];
    for (int i = 0; i < 2; i++) {
      double fx = (ends[i].x + k * (ends[i].y - c)) / (1 + k * k);
      double fy = k * fx + c;
      d[i] = (ends[i].x - fx) * (ends[i].x - fx) + (ends[i].y - fy) * (ends[i].y - fy);
    }
    return d[0] > d[1] ? end2 : end1;
  }
  // A vertical edge has no slope, so the horizontal distance decides.
  return abs(end1.x - edgeStart.x) > abs(end2.x - edgeStart.x) ? end2 : end1;
}

int IsPlaneShown(const PlaneState* state) {
  // For unit normals the tolerance admits a tilt of about 0.8 degrees. Only direction is compared,
  // so a parallel plane at another position also counts. The reference normal comes from
  // ProjectImagePlane, which must have run before.
  return fabs(fabs(Dot(state->plane.normal, state->refNormal)) - 1) <= 0.0001 ? 1 : 0;
}

// Step 4 of both projections: the line, the square and the markers of a plane with
// the given axes, measured with the displayed image's field of view.
static void ProjectPlaneShape(const ImageChunk* displayed, const ImageChunk* scout, const PlaneVectors* scoutPlane,
                              const int32_t* scoutCodes, const double* axis2, const double* axis3,
                              const double* direction, const double* point, int32_t width, int32_t height,
                              PlaneState* state, PlaneProjection* out, double scale) {
  double e1[3], e2[3];
  // Ends that were not found are still passed on to the projection with their marker coordinates.
  ClipLineToFov(displayed, direction, point, axis2, axis3, e1, e2);
  ProjectPointsOnImage(scout, width, height, scoutPlane->axis2, scoutPlane->axis3, e1, e2, &out->lineEnds[0],
                       &out->lineEnds[1], scoutCodes[0], scoutCodes[1], scale);
  double corners[4][3];
  FovCorners(displayed, axis2, axis3, corners);
  ProjectCornersToImage(scout, scoutPlane, corners, scoutCodes[0], scoutCodes[1], width, height, out->corners,
                        out->behind, scale);
  double mids[2][3];
  // The scout's codes are used here, so the markers follow the scout's right and up, not those of
  // the plane being drawn.
  FovEdgeMidpoints(displayed, axis2, axis3, mids, scoutCodes[0], scoutCodes[1]);
  for (int k = 0; k < 2; k++)
    state->markers[k] = ProjectOne(scout, scoutPlane, mids[k], scoutCodes[0], scoutCodes[1], width, height, scale,
                                   nullptr);
}

int ProjectCurrentPlane(ImageChunk* displayed, const ImageChunk* scout, int32_t width, int32_t height,
                        PlaneState* state, PlaneProjection* out, double scale) {
  // The chunk temporarily takes the current plane's angles and centre, because the clipping and
  // corner routines read the centre from it while the field of view stays the image's own. A
  // return added before the chunk is put back would leave the image with a wrong position.
  const ImageChunk kept = *displayed;
  double pi = 4 * atan(1.0);
  double a = 0, b = 0, c = 0;
  const PlaneVectors p = state->plane;
  AnglesFromPlaneVectors(p.normal, p.axis2, p.axis3, &a, &b, &c);
  displayed->planeAngle1 = RoundAngle(a * 180 / pi);
  displayed->planeAngle2 = RoundAngle(b * 180 / pi);
  displayed->planeAngle3 = RoundAngle(c * 180 / pi);
  displayed->sliceCentre2 = (float)p.centre[2];
  displayed->sliceCentre1 = (float)p.centre[1];
  displayed->sliceCentre3 = (float)-p.centre[0];
  PlaneVectors sp;
  ChunkPlane(scout, &sp);
  double direction[3], point[3];
  // Starting from the state's present codes means an unclassified orientation keeps the previous
  // ones.
  int32_t codes[3] = {state->horizontalCode, state->verticalCode, state->normalCode}, scoutCodes[3] = {0, 0, 0};
  int crossed = IntersectPlanes(p.normal, p.axis2, p.axis3, p.centre, sp.normal, sp.axis2, sp.axis3, sp.centre,
                                direction, point, codes, scoutCodes, &state->planeClass);
  // Stored even when the planes are parallel, as ApplyPlaneControl and the swaps need them whether
  // or not anything is drawn.
  state->horizontalCode = codes[0];
  state->verticalCode = codes[1];
  state->normalCode = codes[2];
  if (crossed)
    ProjectPlaneShape(displayed, scout, &sp, scoutCodes, p.axis2, p.axis3, direction, point, width, height, state,
                      out, scale);
  *displayed = kept;
  // On 0 the projection and the state's markers keep their earlier contents.
  return crossed;
}

int ProjectImagePlane(const ImageChunk* displayed, const ImageChunk* scout, int32_t width, int32_t height,
                      PlaneState* state, PlaneProjection* out, double scale) {
  PlaneVectors dp, sp;
  double direction[3], point[3];
  int32_t codes[3] = {0, 0, 0}, scoutCodes[3] = {0, 0, 0};
  int crossed = IntersectImagePlanes(displayed, scout, &dp, &sp, direction, point, codes, scoutCodes);
  // The reference vectors are set even for parallel planes, while the state's plane and its screen
  // codes are not touched. The markers are shared with ProjectCurrentPlane, so whichever
  // projection ran last owns them.
  memcpy(state->refNormal, dp.normal, sizeof(Vec3));
  memcpy(state->refAxis2, dp.axis2, sizeof(Vec3));
  memcpy(state->refAxis3, dp.axis3, sizeof(Vec3));
  if (crossed)
    ProjectPlaneShape(displayed, scout, &sp, scoutCodes, dp.axis2, dp.axis3, direction, point, width, height, state,
                      out, scale);
  return crossed;
}

// Scout lines and prescribed planes.
#include "store/scout_lines.h"

#include <cmath>
#include <cstdlib>

#include "store/geometry.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

static const double kDegree = 0.017453292519943295;
// The longest search along the display, in display pixels: far beyond any screen,
// it only keeps a corrupt field of view from walking for ever.
static const double kLongestWalk = 1000000.0;

static double Pi() { return 4.0 * atan2(1.0, 1.0); }

static double Radians(double degrees) { return degrees * (Pi() * 0.005555555555555556); }

static void ChunkCentre(const ImageChunk* chunk, double* centre) {
  centre[0] = chunk->sliceCentre1;
  centre[1] = chunk->sliceCentre2;
  centre[2] = chunk->sliceCentre3;
}

// The centre in the plane frame (I, L, A).
static void PlaneFrameCentre(const double* centre, double* out) {
  // For example (10, 20, 30) becomes (-30, 10, 20).
  out[0] = -centre[2];
  out[1] = centre[0];
  out[2] = centre[1];
}

static double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A vector given by its parts q along the scout's Q and r along its R, on the
// scout's display: h to the right, v upward.
static bool ScoutDisplayParts(int scoutClass, int codeI, int codeL, int codeA, double q, double r, double* h,
                              double* v) {
  // A code of magnitude 3 means that the display axis runs along R, any other that it runs along
  // Q; the sign gives the direction. An axial scout with codeL -3 and codeA 2 gives h = -r and v =
  // q. For an unknown class h and v stay unset, so callers must test the result first.
  double first, second;
  switch (scoutClass) {
    case PlaneAxial:
      first = abs(codeL) == 3 ? r : q;
      second = abs(codeL) == 3 ? q : r;
      *h = codeL > 0 ? first : -first;
      *v = codeA > 0 ? second : -second;
      return true;
    case PlaneCoronal:
      first = abs(codeL) == 3 ? r : q;
      second = abs(codeL) == 3 ? q : r;
      *h = codeL > 0 ? first : -first;
      *v = codeI > 0 ? -second : second;
      return true;
    case PlaneSagittal:
      first = abs(codeA) == 3 ? r : q;
      second = abs(codeA) == 3 ? q : r;
      *h = codeA < 0 ? first : -first;
      *v = codeI > 0 ? -second : second;
      return true;
    default:
      return false;
  }
}

// The difference of the centres is put in the (I, L, A) order of q and r before the dot products.
// Its part along the scout's normal drops out, so the result is the slice centre projected onto
// the scout.
bool SliceCentreOffsets(const double* q, const double* r, int scoutClass, int codeI, int codeL, int codeA,
                        const double* scoutCentre, const double* sliceCentre, double* horizontal,
                        double* vertical) {
  double d[3] = {-(sliceCentre[2] - scoutCentre[2]), sliceCentre[0] - scoutCentre[0],
                 sliceCentre[1] - scoutCentre[1]};
  double h, v;
  if (!ScoutDisplayParts(scoutClass, codeI, codeL, codeA, Dot(d, q), Dot(d, r), &h, &v)) return false;
  if (horizontal) *horizontal = h;
  if (vertical) *vertical = v;
  return true;
}

// Projects the slice normal onto the scout's display and gives the direction at right angles to it
// in whole degrees. A normal pointing right, h = 1 and v = 0, gives 90, an upright line.
bool SliceLineAngle(const double* q, const double* r, int scoutClass, int codeI, int codeL, int codeA,
                    const double* sliceNormal, int32_t* angle) {
  double u = ClampDouble(-1.0, Dot(sliceNormal, q), 1.0);
  double w = ClampDouble(-1.0, Dot(sliceNormal, r), 1.0);
  double h, v;
  if (!ScoutDisplayParts(scoutClass, codeI, codeL, codeA, u, w, &h, &v)) return false;
  // The normal's trace turned a quarter turn: the direction of the line.
  if (angle) *angle = RoundToInt(atan2(h, -v) * 180.0 / Pi());
  return true;
}

// Collects both results in locals, so the outputs are written only when the angle and the offsets
// have both succeeded. The slice's own axes are built from a, b and c, and the first of them, p2,
// serves as its normal.
bool SliceGeometryFromAngles(const double* q, const double* r, int scoutClass, int codeI, int codeL,
                             int codeA, double a, double b, double c, const double* scoutCentre,
                             const double* sliceCentre, int32_t* angle, double* horizontal,
                             double* vertical) {
  double p2[3], q2[3], r2[3];
  RotationMatrixFromAngles(p2, q2, r2, a, b, c);
  int32_t t;
  double h, v;
  if (!SliceLineAngle(q, r, scoutClass, codeI, codeL, codeA, p2, &t)) return false;
  if (!SliceCentreOffsets(q, r, scoutClass, codeI, codeL, codeA, scoutCentre, sliceCentre, &h, &v))
    return false;
  if (angle) *angle = t;
  if (horizontal) *horizontal = h;
  if (vertical) *vertical = v;
  return true;
}

// The third angle is left out because it only turns the image within its plane. Planes with equal
// first two angles are parallel and have no crossing line to draw.
bool SamePlaneAngles(const ImageChunk* scout, const ImageChunk* slice) {
  return scout->planeAngle1 == slice->planeAngle1 && scout->planeAngle2 == slice->planeAngle2;
}

bool IsOrthogonalPlane(const ImageChunk* chunk) {
  return chunk->planeAngle1 % 90 == 0 && chunk->planeAngle2 % 90 == 0 && chunk->planeAngle3 % 90 == 0;
}

// Finds the line where the slice plane cuts the scout plane, walks along it in steps of one
// display pixel and keeps the first and last points inside the slice's square field of view. Both
// ends are zeroed before any test, so a result of 0 leaves them at (0, 0).
int ComputeOrthogonalScoutLine(int scoutClass, const double* scoutCentre, double scoutFovCm,
                               double sliceFovCm, double a, double b, double c, const double* sliceCentre,
                               int32_t displaySize, IntPoint* end1, IntPoint* end2) {
  if (end1) *end1 = IntPoint{0, 0};
  if (end2) *end2 = IntPoint{0, 0};
  // Display axes in the plane frame, x to the right and y downward, and the axis
  // whose component of the slice normal sets the vertical.
  double ex[3] = {0, 0, 0}, ey[3] = {0, 0, 0};
  int verticalAxis;
  switch (scoutClass) {
    case PlaneAxial:
      ex[1] = 1;
      ey[2] = -1;
      verticalAxis = 2;
      break;
    case PlaneCoronal:
      ex[1] = 1;
      ey[0] = 1;
      verticalAxis = 0;
      break;
    case PlaneSagittal:
      ex[2] = -1;
      ey[0] = 1;
      verticalAxis = 0;
      break;
    default:
      return 0;
  }
  // These limits also protect the later steps: the scout's field is a divisor, and the display
  // size enters the integer bounds of the walk.
  if (!std::isfinite(scoutFovCm) || scoutFovCm <= 0 || !std::isfinite(sliceFovCm) || sliceFovCm < 0 ||
      displaySize <= 0 || displaySize > kLongestWalk)
    return 0;
  double p2[3], q2[3], r2[3];
  RotationMatrixFromAngles(p2, q2, r2, a, b, c);
  double hs = scoutFovCm * 10 * 0.5;
  double hl = sliceFovCm * 10 * 0.5;
  // Display pixels per millimetre: a 25.6 cm field on 512 pixels gives k = 2 and hs = 128.
  double k = displaySize / (scoutFovCm * 10);

  double o[3], s[3];
  PlaneFrameCentre(scoutCentre, o);
  PlaneFrameCentre(sliceCentre, s);
  // The slice plane n . (X - s) = 0 with X = o + x ex + y ey, solved as y = y0 + g x.
  double n[3] = {p2[0], p2[1], p2[2]};
  // This component becomes the divisor ny, up to sign. The small substitute turns an upright line
  // into a very steep one instead of dividing by zero.
  if (fabs(n[verticalAxis]) < 1e-6) n[verticalAxis] = 1e-6;
  double os[3] = {o[0] - s[0], o[1] - s[1], o[2] - s[2]};
  double nx = Dot(n, ex), ny = Dot(n, ey);
  double y0 = -Dot(n, os) / ny;
  double g = -nx / ny;

  double reach = k * hl;
  if (reach > kLongestWalk) reach = kLongestWalk;
  // Step 0 lies on the display's left or top edge, and the walk starts about half a slice field
  // before it and ends as far beyond the other edge. With k = 2, a 20 cm slice field and 512
  // pixels, i runs from -201 to 710.
  int32_t first = -((int32_t)reach + 1);
  int32_t last = (int32_t)(reach + displaySize) - 2;
  bool found = false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (int32_t i = first; i <= last; i++) {
    double x, y;
    // Steps along the axis on which the line advances faster, so neighbouring points are at most
    // one pixel apart on the other. It also keeps the division by g to slopes steeper than 1.
    if (fabs(g) <= 1) {
      x = -hs + i / k;
      y = y0 + g * x;
    } else {
      y = -hs + i / k;
      x = (y - y0) / g;
    }
    double d[3];
    // The vector from the slice centre to the point; its parts along q2 and r2 must both be within
    // half the slice's field.
    for (int m = 0; m < 3; m++) d[m] = os[m] + x * ex[m] + y * ey[m];
    if (fabs(Dot(d, q2)) > hl || fabs(Dot(d, r2)) > hl) continue;
    if (!found) {
      x1 = x;
      y1 = y;
      found = true;
    }
    // Overwritten at each accepted point. The field is a convex square, so the accepted points
    // form one unbroken run and the last one is its far end.
    x2 = x;
    y2 = y;
  }
  if (!found) return 0;
  // Moves the origin from the display's centre to its corner: with k = 2 and 512 pixels, x = -128
  // becomes 0.
  IntPoint e1 = {RoundToInt(k * x1 + displaySize * 0.5), RoundToInt(k * y1 + displaySize * 0.5)};
  IntPoint e2 = {RoundToInt(k * x2 + displaySize * 0.5), RoundToInt(k * y2 + displaySize * 0.5)};
  if (e1.x < e2.x) {
    IntPoint t = e1;
    e1 = e2;
    e2 = t;
  }
  if (end1) *end1 = e1;
  if (end2) *end2 = e2;
  return 1;
}

// The refusals made here leave end1 and end2 as they were, so callers should read them only after
// a result of 1.
int ComputeScoutLine(const ImageChunk* scout, const ImageChunk* slice, int32_t displaySize, IntPoint* end1,
                     IntPoint* end2) {
  if (!scout || !slice) return 0;
  if (SamePlaneAngles(scout, slice)) return 0;
  double p[3], q[3], r[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(p, q, r, scout->planeAngle1, scout->planeAngle2, scout->planeAngle3, &cls, &cI, &cL,
                        &cA);
  double scoutCentre[3], sliceCentre[3];
  ChunkCentre(scout, scoutCentre);
  ChunkCentre(slice, sliceCentre);
  double sliceFov = slice->fovCm;
  // A scout whose angles are multiples of 90 uses the plane intersection. An oblique one gets a
  // line of the slice's field length, centred on the projected slice centre.
  if (IsOrthogonalPlane(scout))
    return ComputeOrthogonalScoutLine(cls, scoutCentre, scout->fovCm, sliceFov, slice->planeAngle1,
                                      slice->planeAngle2, slice->planeAngle3, sliceCentre, displaySize, end1,
                                      end2);
  int32_t t;
  double hx, vy;
  if (!SliceGeometryFromAngles(q, r, cls, cI, cL, cA, slice->planeAngle1, slice->planeAngle2,
                               slice->planeAngle3, scoutCentre, sliceCentre, &t, &hx, &vy))
    return 0;
  int32_t rows = scout->rows;
  if (rows <= 0) return 0;
  double s = scout->pixelsPerMm;
  // Offsets and lengths are in scout image pixels until e scales them to the display.
  double u = s * hx, w = s * vy;
  double n = sliceFov * 10 * s;
  double ca = n / 2 * cos(t * kDegree);
  double sb = n / 2 * sin(t * kDegree);
  int32_t m = rows / 2;
  double e = (double)displaySize / rows;
  // Rows count downward, so upward offsets are subtracted. With rows 256, display 512, a 20 cm
  // field, 1 pixel per mm, angle 0 and no offset, the ends are (456, 256) and (56, 256).
  if (end1) *end1 = IntPoint{RoundToInt(e * (m + ca + u)), RoundToInt(e * (m - w - sb))};
  if (end2) *end2 = IntPoint{RoundToInt(e * (m + u - ca)), RoundToInt(e * (m - w + sb))};
  return 1;
}

// Builds three axes from the reference vectors, rotates them, and reads the plane's angles back
// from the result. The magnitude of codeB and codeC picks a vector by its number, 1 to 3, and the
// sign its direction; codeD supplies only the sign of the vector left over. The input angles are
// in degrees, and a matters only for type 1.
int ComputePlaneFromPoints(const double* v1, const double* v2, const double* v3, int type, double a,
                           double b, double c, double* outA, double* outB, double* outC, int codeB,
                           int codeC, int codeD) {
  if (type < 0 || type > 2) return 0;
  const double* ref[3] = {v1, v2, v3};
  double ra = Radians(a), rb = Radians(b), rc = Radians(c);
  double U[3] = {0, 0, 0}, W[3] = {0, 0, 0}, Z[3] = {0, 0, 0};
  for (int k = 1; k <= 3; k++) {
    const double* v = ref[k - 1];
    for (int i = 0; i < 3; i++) {
      if (type == 2) {
        if (abs(codeB) == k)
          U[i] = SignOf(codeB) * v[i];
        else if (abs(codeC) == k)
          W[i] = SignOf(codeC) * v[i];
        else
          Z[i] = SignOf(codeD) * v[i];
      } else if (type == 1) {
        // Both U and W gather parts of two vectors here, which is why they start at zero. At a = 0
        // this gives the axes of type 2, and at a = 90 those of type 0, apart from rounding.
        if (abs(codeB) == k) {
          U[i] += cos(ra) * SignOf(codeB) * v[i];
          W[i] -= sin(ra) * SignOf(codeB) * v[i];
        } else if (abs(codeC) == k) {
          U[i] += sin(ra) * SignOf(codeC) * v[i];
          W[i] += cos(ra) * SignOf(codeC) * v[i];
        } else {
          Z[i] = SignOf(codeD) * v[i];
        }
      } else {
        if (abs(codeB) == k)
          W[i] = -SignOf(codeB) * v[i];
        else if (abs(codeC) == k)
          U[i] = SignOf(codeC) * v[i];
        else
          Z[i] = SignOf(codeD) * v[i];
      }
    }
  }
  // Tilt by b, then turn in the plane by c.
  double P[3], U2[3], Q[3], R[3];
  // U2 is kept apart from U because P and U2 both need the untilted U and Z.
  for (int i = 0; i < 3; i++) {
    P[i] = U[i] * cos(rb) - Z[i] * sin(rb);
    U2[i] = Z[i] * cos(rb) + U[i] * sin(rb);
  }
  for (int i = 0; i < 3; i++) {
    Q[i] = W[i] * cos(rc) - U2[i] * sin(rc);
    R[i] = U2[i] * cos(rc) + W[i] * sin(rc);
  }
  double A = atan2(P[1], P[0]);
  double C = atan2(-Q[2], R[2]);
  // Both quotients give the cosine of B; the choice keeps the divisor away from zero. When the
  // cosine of C is at most 0.5 in size, its sine is at least 0.866.
  double B = fabs(cos(C)) > 0.5 ? atan2(-P[2], R[2] / cos(C)) : atan2(-P[2], -(Q[2] / sin(C)));
  // The angles from atan2 are normalised only when GetNearAxisAngles returns false.
  if (!GetNearAxisAngles(P, Q, R, &A, &B, &C)) NormalizePlaneAngles(&A, &B, &C);
  if (outA) *outA = A;
  if (outB) *outB = B;
  if (outC) *outC = C;
  return 1;
}

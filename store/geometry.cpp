// Plane orientation: rotation from angles, plane class and axis codes, flip codes,
// angles back from vectors, labels.
#include "store/geometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/numeric.h"

// A component must beat its rival by more than this to win, so rounding noise between equal
// components counts as a tie.
static const double kDominance = 1e-12;
static const double kSignificant = 0.01745; // one degree as a direction cosine
static const double kArrowTolerance = 0.0001;
// Beyond this size of P[2], P is within about 0.08 degree of axis A, and angles A and C can no
// longer be told apart.
static const double kNearVertical = 0.999999;

static double Pi() { return 4.0 * atan2(1.0, 1.0); }

static double Radians(double degrees) { return degrees * (Pi() * 0.005555555555555556); }

static double Degrees(double radians) { return radians / (Pi() * 0.005555555555555556); }

static int SignOfDouble(double v) { return v < 0 ? -1 : 1; }

// The class by the axis P lies closest to, and that axis (0 I, 1 L, 2 A). Ties go
// to coronal.
static int PlaneClassOf(const double* p, int* axis) {
  double p0 = fabs(p[0]), p1 = fabs(p[1]), p2 = fabs(p[2]);
  if (p1 > p0 + kDominance && p1 > p2 + kDominance) {
    *axis = 1;
    return PlaneSagittal;
  }
  if (p0 > p2 + kDominance) {
    *axis = 0;
    return PlaneAxial;
  }
  *axis = 2;
  return PlaneCoronal;
}

// The results are unit vectors at right angles. Angles (90, 0, 0) give P = (0, 1, 0), Q = (-1, 0,
// 0), R = (0, 0, 1), a sagittal plane. AnglesFromPlaneVectors() and GetNearAxisAngles() solve
// these equations backwards, so a sign changed here must change there too.
void RotationMatrixFromAngles(double* p, double* q, double* r, double a, double b, double c) {
  a = Radians(a);
  b = Radians(b);
  c = Radians(c);
  double ca = cos(a), sa = sin(a), cb = cos(b), sb = sin(b), cc = cos(c), sc = sin(c);
  p[0] = ca * cb;
  p[1] = sa * cb;
  p[2] = -sb;
  q[0] = -cc * sa - sc * ca * sb;
  q[1] = ca * cc - sc * sa * sb;
  q[2] = -sc * cb;
  r[0] = ca * cc * sb - sc * sa;
  r[1] = cc * sa * sb + sc * ca;
  r[2] = cc * cb;
}

void ClassifyPlaneOrientation(const double* p, const double* q, const double* r, int* planeClass,
                              int* codeI, int* codeL, int* codeA) {
  int codes[3] = {0, 0, 0}; // I, L, A
  int taken; // the axis P lies along
  int cls = PlaneClassOf(p, &taken);
  codes[taken] = SignOfDouble(p[taken]);

  double wq[3] = {q[0], q[1], q[2]};
  double wr[3] = {r[0], r[1], r[2]};
  // P's axis is blanked in the copies so that neither Q nor R can claim it; the signs below still
  // come from the originals.
  wq[taken] = 0;
  wr[taken] = 0;
  const double* work[2] = {wq, wr};
  int foundVector = 3, foundAxis = 0; // none found: R takes axis I
  double best = 0;
  for (int v = 0; v < 2; v++)
    for (int k = 0; k < 3; k++)
      if (fabs(work[v][k]) > best + kDominance) {
        best = fabs(work[v][k]);
        foundVector = v + 2;
        foundAxis = k;
      }
  const double* found = foundVector == 2 ? q : r;
  const double* other = foundVector == 2 ? r : q;
  int otherNumber = foundVector == 2 ? 3 : 2;
  codes[foundAxis] = foundVector * SignOfDouble(found[foundAxis]);
  for (int k = 0; k < 3; k++)
    if (codes[k] == 0) {
      codes[k] = otherNumber * SignOfDouble(other[k]);
      break;
    }
  if (planeClass) *planeClass = cls;
  if (codeI) *codeI = codes[0];
  if (codeL) *codeL = codes[1];
  if (codeA) *codeA = codes[2];
}

void OrientationFromAngles(double* p, double* q, double* r, double a, double b, double c, int* planeClass,
                           int* codeI, int* codeL, int* codeA) {
  RotationMatrixFromAngles(p, q, r, a, b, c);
  ClassifyPlaneOrientation(p, q, r, planeClass, codeI, codeL, codeA);
}

// Here each axis picks its vector, where ClassifyPlaneOrientation() starts from the vectors. The
// codes can differ on steep obliques, which is what CheckImageOriCode() looks for.
void ClassifyPlaneByAxes(const double* p, const double* q, const double* r, int* planeClass, int* codeI,
                         int* codeL, int* codeA) {
  int axis;
  int cls = PlaneClassOf(p, &axis);
  const double* vec[3] = {p, q, r};
  // Axis I: P against Q, the winner against R; ties go to the later vector.
  int wi = fabs(p[0]) > fabs(q[0]) + kDominance ? 0 : 1;
  wi = fabs(vec[wi][0]) > fabs(r[0]) + kDominance ? wi : 2;
  // Axis L: the first of the two left wins only when clearly larger.
  int first = wi == 0 ? 1 : 0;
  int second = wi == 2 ? 1 : 2;
  int wl = fabs(vec[first][1]) > fabs(vec[second][1]) + kDominance ? first : second;
  int wa = 3 - wi - wl;
  if (planeClass) *planeClass = cls;
  if (codeI) *codeI = (wi + 1) * SignOfDouble(vec[wi][0]);
  if (codeL) *codeL = (wl + 1) * SignOfDouble(vec[wl][1]);
  if (codeA) *codeA = (wa + 1) * SignOfDouble(vec[wa][2]);
}

// The two in-plane codes decide. Bit 4 is set when R lies along L (along A for a sagittal plane).
// An axial plane at angles 0 has codes 1, 2, 3: codeA > 0 gives 2 and codeL > 0 gives 1, so the
// flip code is 3.
int FlipCodeFromAxisCodes(int planeClass, int codeI, int codeL, int codeA) {
  if (planeClass == PlaneSagittal) {
    if (abs(codeA) == 3) return 4 | (codeA > 0 ? 2 : 0) | (codeI > 0 ? 1 : 0);
    return (codeI < 0 ? 2 : 0) | (codeA < 0 ? 1 : 0);
  }
  if (planeClass == PlaneCoronal) {
    if (abs(codeL) == 3) return 4 | (codeL < 0 ? 2 : 0) | (codeI > 0 ? 1 : 0);
    return (codeI < 0 ? 2 : 0) | (codeL > 0 ? 1 : 0);
  }
  if (abs(codeL) == 3) return 4 | (codeL < 0 ? 2 : 0) | (codeA < 0 ? 1 : 0);
  return (codeA > 0 ? 2 : 0) | (codeL > 0 ? 1 : 0);
}

// Both derivations share the plane class, so a 0 comes from axis codes that differ enough to
// change the flip code.
int CheckImageOriCode(int checkFlag, double a, double b, double c, const char* idText, int* flipOne,
                      int* flipTwo) {
  if (checkFlag == 0) return 1;
  if (idText && (strncmp(idText, "ID", 2) == 0 || strncmp(idText, "id", 2) == 0)) return 1;
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, a, b, c);
  int cls, cI, cL, cA;
  ClassifyPlaneOrientation(p, q, r, &cls, &cI, &cL, &cA);
  int one = FlipCodeFromAxisCodes(cls, cI, cL, cA);
  ClassifyPlaneByAxes(p, q, r, &cls, &cI, &cL, &cA);
  int two = FlipCodeFromAxisCodes(cls, cI, cL, cA);
  if (flipOne) *flipOne = one;
  if (flipTwo) *flipTwo = two;
  return one == two ? 1 : 0;
}

// Outside the near-vertical case B comes out within a quarter turn of 0, so the angles can differ
// from those that built the vectors: B = 120 degrees alone returns as 60, with A and C each half a
// turn.
void AnglesFromPlaneVectors(const double* p, const double* q, const double* r, double* a, double* b,
                            double* c) {
  // Rounding can leave a component a hair beyond 1, which asin would refuse.
  double P[3] = {p[0], p[1], p[2]}, Q[3] = {q[0], q[1], q[2]}, R[3] = {r[0], r[1], r[2]};
  Vec3ClampUnit(P);
  Vec3ClampUnit(Q);
  Vec3ClampUnit(R);
  double A, B, C;
  if (fabs(P[2]) > kNearVertical) {
    // With P along axis A only a combined turn of A and C is defined, so C is set to 0 and A
    // carries it. The sign of R[2] tells on which side of the quarter turn B lies.
    double s = asin(-P[2]);
    B = R[2] > 0 ? s : Pi() - s;
    A = atan2(-R[1] * P[2], -R[0] * P[2]);
    C = 0;
  } else {
    A = atan2(P[1], P[0]);
    C = atan2(-Q[2], R[2]);
    double cc = cos(C);
    // Either quotient is the cosine of B. The test keeps the divisor at 0.5 or more in size; at C
    // = 90 degrees cos(C) would be nearly 0.
    if (fabs(cc) > 0.5)
      B = atan2(-P[2], R[2] / cc);
    else
      B = atan2(-P[2], -(Q[2] / sin(C)));
  }
  if (a) *a = A;
  if (b) *b = B;
  if (c) *c = C;
}

int GetNearAxisAngles(const double* p, const double* q, const double* r, double* a, double* b, double* c) {
  double pi = Pi();
  double g = sin(pi * 0.005555555555555556 * 0.95);
  // Negated this way, the test also returns 0 for a NaN component.
  if (!(fabs(p[1]) < g && fabs(p[0]) < g)) return 0;
  double A, B, C;
  // B at 90 degrees puts P at (0, 0, -1) whichever way it pointed. R's larger component chooses A,
  // and C then lays R along its line in the plane.
  if (fabs(r[1]) > fabs(r[0]) + kDominance) {
    A = 0;
    B = pi / 2;
    C = atan2(r[1], r[0]);
  } else {
    A = pi / 2;
    B = pi / 2;
    C = atan2(-r[0], r[1]);
  }
  // Half a turn on C reverses Q and R but keeps the plane: R = (1, 0, 0) gives C = -90, then 90
  // degrees.
  if (RoundToInt(Degrees(C)) < 0) C += pi;
  if (a) *a = A;
  if (b) *b = B;
  if (c) *c = C;
  return 1;
}

// Every change keeps the plane; a few passes settle any angle of a few turns, and the
// limit only guards against inputs far outside that.
static const int kNormalizePasses = 64;

// The angles are rounded anew on each pass, since mending one can spoil another. (-90, 0, 0)
// degrees goes through (90, 180, 0) and (90, 0, 180) to (90, 0, 0), with P and Q reversed in the
// same plane.
void NormalizePlaneAngles(double* a, double* b, double* c) {
  if (!a || !b || !c) return;
  double pi = Pi();
  for (int pass = 0; pass < kNormalizePasses; pass++) {
    int da = RoundToInt(Degrees(*a)), db = RoundToInt(Degrees(*b)), dc = RoundToInt(Degrees(*c));
    bool badA = da < 0 || da == 180;
    bool badB = db < 0 || db == 180;
    bool badC = dc < 0 || dc == 180;
    if (!badA && !badB && !badC) return;
    // An angle at 180 goes to 0, any other bad one a half turn on.
    double na = da == 180 ? 0 : *a + pi;
    double nb = db == 180 ? 0 : *b + pi;
    double nc = dc == 180 ? 0 : *c + pi;
    // A half turn on A alone would tilt the plane and one on B alone would turn Q and R within it,
    // so another angle changes with them. C alone just reverses Q and R.
    if (badA && !badB && !badC) {
      *a = na;
      *b = pi - *b;
    } else if (!badA && badB && !badC) {
      *b = nb;
      *c = pi - *c;
    } else if (badA && badB && !badC) {
      *a = na;
      *b = -*b;
      *c = pi - *c;
    } else if (!badA && !badB && badC) {
      *c = nc;
    } else if (badA && !badB && badC) {
      *a = na;
      *b = pi - *b;
      *c = nc;
    } else if (!badA && badB && badC) {
      *b = nb;
      *c = -*c;
    } else {
      *a = na;
      *b = -*b;
      *c = -*c;
    }
  }
}

// Codes 1, 2, 3 give -point[0] V1 + point[2] V2 + point[1] V3. Only the sign of v is used. The sum
// is built apart from out, so out may be one of the inputs.
void TransformByAxisCodes(double* out, const double* v1, const double* v2, const double* v3,
                          const double* point, int t, int u, int v) {
  const double* vec[3] = {v1, v2, v3};
  double sum[3] = {0, 0, 0};
  for (int k = 1; k <= 3; k++) {
    double w;
    if (abs(t) == k)
      w = -SignOf(t) * point[0];
    else if (abs(u) == k)
      w = SignOf(u) * point[2];
    else
      w = SignOf(v) * point[1];
    for (int i = 0; i < 3; i++) sum[i] += w * vec[k - 1][i];
  }
  out[0] = sum[0];
  out[1] = sum[1];
  out[2] = sum[2];
}

// A plane-frame vector in the image frame: (L, -A, -I), scaled.
static void ToImageFrame(const double* w, int factor, double* out) {
  out[0] = factor * w[1];
  out[1] = factor * -w[2];
  out[2] = factor * -w[0];
}

// The in-plane vector along L (along A for a sagittal plane) becomes horizontal, the other
// vertical, and the code signs turn each to a fixed side. At angles 0, Q gives horizontal (1, 0,
// 0) and R, scaled by -1, gives vertical (0, 1, 0).
void GetPlaneDisplayVectors(double a, double b, double c, double* horizontal, double* vertical) {
  if (!horizontal || !vertical) return;
  double p[3], q[3], r[3];
  int cls, cI, cL, cA;
  OrientationFromAngles(p, q, r, a, b, c, &cls, &cI, &cL, &cA);
  int arrowCode = cls == PlaneSagittal ? cA : cL;
  const double* w1 = abs(arrowCode) == 3 ? r : q;
  const double* w2 = w1 == r ? q : r;
  switch (cls) {
    case PlaneAxial:
      ToImageFrame(w1, SignOf(cL), horizontal);
      ToImageFrame(w2, -SignOf(cA), vertical);
      break;
    case PlaneCoronal:
      ToImageFrame(w1, SignOf(cL), horizontal);
      ToImageFrame(w2, SignOf(cI), vertical);
      break;
    case PlaneSagittal:
      ToImageFrame(w1, -SignOf(cA), horizontal);
      ToImageFrame(w2, SignOf(cI), vertical);
      break;
    default:
      break;
  }
}

// Signs change before the swap, so bits 1 and 2 refer to the unswapped vectors. Flip 5 on row (1,
// 0, 0) and column (0, 1, 0) gives row (0, 1, 0) and column (-1, 0, 0).
void FlipPlaneVectors(const double* row, const double* column, int flip, double* outRow,
                      double* outColumn) {
  if (!row || !column || !outRow || !outColumn) return;
  double u[3] = {row[0], row[1], row[2]};
  double v[3] = {column[0], column[1], column[2]};
  for (int k = 0; k < 3; k++) {
    if (flip & 1) u[k] = -u[k];
    if (flip & 2) v[k] = -v[k];
  }
  const double* first = (flip & 4) ? v : u;
  const double* second = (flip & 4) ? u : v;
  for (int k = 0; k < 3; k++) {
    outRow[k] = first[k];
    outColumn[k] = second[k];
  }
}

static bool Sig(double v) { return fabs(v) >= kSignificant; }

// Capitals mean a straight plane, small letters an oblique one. Angles (10, 0, 0) tilt P toward L
// by a component of 0.17 and leave Q along L, which gives "axi /\".
void FormatPlaneLabel(double a, double b, double c, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, a, b, c);
  int cls, cI, cL, cA;
  ClassifyPlaneOrientation(p, q, r, &cls, &cI, &cL, &cA);
  // i, j: the two components off the plane's own axis; the arrow and the straight
  // direction follow the axis code that says where R lies.
  struct LabelForm {
    int i, j;
    const char* name;
    const char* obliqueName;
    const char* alongR; // straight text when R lies along the arrow axis
    const char* other;
  };
  static const LabelForm forms[3] = {
      {1, 2, "AXI ", "axi ", "L/R", "A/P"}, // axial: arrow axis L
      {0, 1, "COR ", "cor ", "L/R", "S/I"}, // coronal: arrow axis L
      {0, 2, "SAG ", "sag ", "A/P", "S/I"}, // sagittal: arrow axis A
  };
  if (cls < 0 || cls > 2) return;
  const LabelForm& f = forms[cls];
  int i = f.i, j = f.j;
  int arrowCode = cls == PlaneSagittal ? cA : cL;
  (void)cI;
  const char* name = f.name;
  const char* obliqueName = f.obliqueName;
  const char* straight = abs(arrowCode) == 3 ? f.alongR : f.other;
  // Oblique when P leans off its axis by a degree or more, or when Q or R has a share of both
  // axes, a turn within the plane.
  bool oblique = Sig(p[i]) || Sig(p[j]) || (Sig(q[i]) && Sig(q[j])) || (Sig(r[i]) && Sig(r[j]));
  if (oblique)
    snprintf(out, outSize, "%s%s", obliqueName, abs(arrowCode) == 3 ? "->" : "/\\");
  else
    snprintf(out, outSize, "%s%s", name, straight);
}

// Component indexes of v by decreasing magnitude; -1 for a pass that finds none.
static void OrderByMagnitude(const double* v, int* order) {
  bool taken[3] = {false, false, false};
  for (int pass = 0; pass < 3; pass++) {
    order[pass] = -1;
    double best = 0;
    for (int k = 0; k < 3; k++)
      if (!taken[k] && fabs(v[k]) > best + kDominance) {
        best = fabs(v[k]);
        order[pass] = k;
      }
    if (order[pass] >= 0) taken[order[pass]] = true;
  }
}

// The value must be beyond kSignificant in size, as the caller checks, because one not above it
// gets the negative letter.
static void AppendLetter(char* text, size_t size, int component, double value) {
  static const char positive[3] = {'R', 'A', 'I'};
  static const char negative[3] = {'L', 'P', 'S'};
  size_t n = strlen(text);
  if (n + 1 >= size) return;
  text[n] = value > kSignificant ? positive[component] : negative[component];
  text[n + 1] = 0;
}

// True when R' does not lie along w (image frame).
static bool NotAlong(const double* rp, const double* w) {
  // R is in the patient frame and w in the image frame, hence the mixed indexes and signs. The
  // absolute value lets opposite directions count as along.
  return fabs(fabs(rp[1] * w[0] - rp[2] * w[1] - rp[0] * w[2]) - 1.0) > kArrowTolerance;
}

// Replaces the first "from" by "to" of the same length.
static void ReplaceText(char* text, const char* from, const char* to) {
  char* at = strstr(text, from);
  if (at) memcpy(at, to, strlen(to));
}

// Letters run from the largest component down, skipping those within one degree of 0: v = (0, 0.9,
// -0.43) gives top "AS".
void FormatImageOrientationLabels(const double* u, const double* v, double a, double b, double c,
                                  char* top, size_t topSize, char* left, size_t leftSize, char* plane,
                                  size_t planeSize) {
  char topText[8] = "", leftText[8] = "";
  int orderU[3], orderV[3];
  OrderByMagnitude(u, orderU);
  OrderByMagnitude(v, orderV);
  for (int pass = 0; pass < 3; pass++) {
    int ku = orderU[pass], kv = orderV[pass];
    if (ku >= 0 && fabs(u[ku]) > kSignificant) AppendLetter(leftText, sizeof(leftText), ku, u[ku]);
    if (kv >= 0 && fabs(v[kv]) > kSignificant) AppendLetter(topText, sizeof(topText), kv, v[kv]);
  }
  if (top && topSize) snprintf(top, topSize, "%s", topText);
  if (left && leftSize) snprintf(left, leftSize, "%s", leftText);

  char planeText[16] = "";
  FormatPlaneLabel(a, b, c, planeText, sizeof(planeText));
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, a, b, c);
  // FormatPlaneLabel() knows the angles but not the flips. "->" stays only if R lies along the
  // row, "/\" only if it lies along the column; straight labels are not changed.
  if (strstr(planeText, "->")) {
    if (NotAlong(r, u)) ReplaceText(planeText, "->", "/\\");
  } else if (strstr(planeText, "/\\")) {
    if (NotAlong(r, v)) ReplaceText(planeText, "/\\", "->");
  }
  if (plane && planeSize) snprintf(plane, planeSize, "%s", planeText);
}

// Plane orientation: rotation from angles, plane class, labels.
#include "store/geometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const double kDominance = 1e-12;
static const double kSignificant = 0.01745; // one degree as a direction cosine
static const double kArrowTolerance = 0.0001;

static double Radians(double degrees) {
  double pi = 4.0 * atan2(1.0, 1.0);
  return degrees * (pi * 0.005555555555555556);
}

static int SignOfDouble(double v) { return v < 0 ? -1 : 1; }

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
  int cls;
  int taken; // the axis P lies along
  double p0 = fabs(p[0]), p1 = fabs(p[1]), p2 = fabs(p[2]);
  if (p1 > p0 + kDominance && p1 > p2 + kDominance) {
    cls = PlaneSagittal;
    taken = 1;
  } else if (p0 > p2 + kDominance) {
    cls = PlaneAxial;
    taken = 0;
  } else {
    cls = PlaneCoronal;
    taken = 2;
  }
  codes[taken] = SignOfDouble(p[taken]);

  double wq[3] = {q[0], q[1], q[2]};
  double wr[3] = {r[0], r[1], r[2]};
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

static bool Sig(double v) { return fabs(v) >= kSignificant; }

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
  return fabs(fabs(rp[1] * w[0] - rp[2] * w[1] - rp[0] * w[2]) - 1.0) > kArrowTolerance;
}

// Replaces the first "from" by "to" of the same length.
static void ReplaceText(char* text, const char* from, const char* to) {
  char* at = strstr(text, from);
  if (at) memcpy(at, to, strlen(to));
}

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
  if (strstr(planeText, "->")) {
    if (NotAlong(r, u)) ReplaceText(planeText, "->", "/\\");
  } else if (strstr(planeText, "/\\")) {
    if (NotAlong(r, v)) ReplaceText(planeText, "/\\", "->");
  }
  if (plane && planeSize) snprintf(plane, planeSize, "%s", planeText);
}

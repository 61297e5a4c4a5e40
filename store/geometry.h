// Plane geometry behind image orientation. Vectors are three doubles; plane vectors
// P (the slice normal), Q and R (in-plane) use the (I, L, A) patient frame:
// head-foot, left-right, anterior-posterior. The image frame (x, y, z) used for row
// and column vectors is x = L, y = -A, z = -I. Angles are in degrees unless a
// routine says radians.
//
// Axis codes: for each axis I, L, A, +k or -k when plane vector k (1 = P, 2 = Q,
// 3 = R) lies along it, signed by that vector's component there (0 counts as
// positive). Flip codes: bit 1 horizontal flip, bit 2 vertical flip, bit 4 transpose.
#pragma once
#include <cstddef>

// Plane classes.
enum { PlaneAxial = 0, PlaneCoronal = 1, PlaneSagittal = 2 };

// The plane vectors of the rotation angles A, B, C. All zero: an axial plane with
// P = (1, 0, 0), Q = (0, 1, 0), R = (0, 0, 1).
void RotationMatrixFromAngles(double* p, double* q, double* r, double a, double b, double c);
// Plane class (by the axis P lies closest to) and axis codes.
void ClassifyPlaneOrientation(const double* p, const double* q, const double* r, int* planeClass,
                              int* codeI, int* codeL, int* codeA);
// RotationMatrixFromAngles, then ClassifyPlaneOrientation.
void OrientationFromAngles(double* p, double* q, double* r, double a, double b, double c, int* planeClass,
                           int* codeI, int* codeL, int* codeA);
// The same outputs as ClassifyPlaneOrientation, the codes assigned axis by axis:
// the second derivation the orientation check compares with the first.
void ClassifyPlaneByAxes(const double* p, const double* q, const double* r, int* planeClass, int* codeI,
                         int* codeL, int* codeA);
// The display flip code of a plane of the class with these axis codes.
int FlipCodeFromAxisCodes(int planeClass, int codeI, int codeL, int codeA);
// 1 when the two derivations of the flip code agree (both stored in flipOne and
// flipTwo, which may be null), else 0. 1 at once, outputs untouched, when the check
// flag is 0 or the study's ID text begins with "ID" or "id".
int CheckImageOriCode(int checkFlag, double a, double b, double c, const char* idText, int* flipOne,
                      int* flipTwo);
// The angles (radians) of the plane vectors: the inverse of RotationMatrixFromAngles.
void AnglesFromPlaneVectors(const double* p, const double* q, const double* r, double* a, double* b,
                            double* c);
// When P lies within 0.95 degree of axis A: fixed angles (radians) for that plane and
// 1; else 0 with the outputs untouched.
int GetNearAxisAngles(const double* p, const double* q, const double* r, double* a, double* b, double* c);
// Angles (radians, in place) of the same plane, its vectors possibly turned over, in
// which no angle rounds to a negative number of degrees or to 180. An angle above
// 180 degrees does not count as one to change.
void NormalizePlaneAngles(double* a, double* b, double* c);
// out = w1 V1 + w2 V2 + w3 V3: the vector named by the I code t is weighted by
// -sign(t) x point[0], the one named by the L code u by sign(u) x point[2], the
// remaining one by sign(v) x point[1].
void TransformByAxisCodes(double* out, const double* v1, const double* v2, const double* v3,
                          const double* point, int t, int u, int v);
// The plane's display directions in the image frame; outputs unwritten for a class
// other than axial, coronal or sagittal.
void GetPlaneDisplayVectors(double a, double b, double c, double* horizontal, double* vertical);
// The row and column vectors after a flip: bit 1 negates the row vector, bit 2 the
// column vector, then bit 4 swaps them. The outputs may be the inputs.
void FlipPlaneVectors(const double* row, const double* column, int flip, double* outRow,
                      double* outColumn);
// Plane name and in-plane direction, e.g. "AXI A/P", "sag ->".
void FormatPlaneLabel(double a, double b, double c, char* out, size_t outSize);
// Edge letters of an image from its row vector u and column vector v (image frame):
// top gets v's letters, left u's; plane gets the plane label, its arrow turned to
// follow the image.
void FormatImageOrientationLabels(const double* u, const double* v, double a, double b, double c,
                                  char* top, size_t topSize, char* left, size_t leftSize, char* plane,
                                  size_t planeSize);

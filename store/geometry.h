// Plane geometry behind image orientation. Vectors are three doubles; plane vectors
// P (the slice normal), Q and R (in-plane) use the (I, L, A) patient frame:
// head-foot, left-right, anterior-posterior. The image frame (x, y, z) used for row
// and column vectors is x = L, y = -A, z = -I. Angles are in degrees.
#pragma once
#include <cstddef>

// Plane classes.
enum { PlaneAxial = 0, PlaneCoronal = 1, PlaneSagittal = 2 };

// The plane vectors of the rotation angles A, B, C. All zero: an axial plane with
// P = (1, 0, 0), Q = (0, 1, 0), R = (0, 0, 1).
void RotationMatrixFromAngles(double* p, double* q, double* r, double a, double b, double c);
// Plane class and axis codes: for each axis I, L, A, +k or -k when plane vector k
// (1 = P, 2 = Q, 3 = R) lies along it, signed by that vector's component there
// (0 counts as positive).
void ClassifyPlaneOrientation(const double* p, const double* q, const double* r, int* planeClass,
                              int* codeI, int* codeL, int* codeA);
// Plane name and in-plane direction, e.g. "AXI A/P", "sag ->".
void FormatPlaneLabel(double a, double b, double c, char* out, size_t outSize);
// Edge letters of an image from its row vector u and column vector v (image frame):
// top gets v's letters, left u's; plane gets the plane label, its arrow turned to
// follow the image.
void FormatImageOrientationLabels(const double* u, const double* v, double a, double b, double c,
                                  char* top, size_t topSize, char* left, size_t leftSize, char* plane,
                                  size_t planeSize);

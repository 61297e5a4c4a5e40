// Rounding, clamping and three-component vectors shared by every part of the
// program. In the plane routines a vector's components are, in order, I (head-foot),
// L (left-right) and A (anterior-posterior).
#pragma once
#include <cstdint>

typedef double Vec3[3];

// x + 0.5 for x >= 0, else x - 0.5, cut toward zero: halves go away from zero
// (2.5 gives 3, -2.5 gives -3). Values beyond the int range give INT_MAX or
// INT_MIN, NaN gives 0.
int RoundToInt(double x);
// min when value < min or value is NaN, else max when value > max, else value.
double ClampDouble(double min, double value, double max);
int ClampInt(int min, int value, int max);
// +1 for zero and positive values, -1 for negative ones.
int SignOf(int value);

double Dot3(double ax, double ay, double az, double bx, double by, double bz);
double Vec3Length(double x, double y, double z);
// Divides each component by the length; a zero (or non-finite) length leaves the
// vector as it is.
void Vec3Normalize(double* v);
// a x b. Each of these returns out.
double* Vec3Cross(double* out, double ax, double ay, double az, double bx, double by, double bz);
double* Vec3Add(double* out, const double* a, const double* b);
double* Vec3Scale(double* out, double x, double y, double z, double factor);
double* Vec3ScaleByInt(double* out, double x, double y, double z, int factor);
double* Vec3Negate(double* out, double x, double y, double z);
// Components above 1 become 1.0, below -1 become -1.0.
void Vec3ClampUnit(double* v);

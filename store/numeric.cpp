// Rounding, clamping and vectors.
#include "store/numeric.h"

#include <climits>
#include <cmath>

// Provides stateless rounding, clamping and vector arithmetic, with explicit answers for values
// that ordinary comparisons or conversions would mishandle. The vector functions write into
// storage the caller supplies, and Vec3Normalize relies on Vec3Length for its divisor.
int RoundToInt(double x) {
  double v = x >= 0 ? x + 0.5 : x - 0.5;
  if (std::isnan(v)) return 0;
  // Converting a double outside the int range is undefined; saturate instead.
  if (v >= 2147483648.0) return INT_MAX;
  // The limit lies one below INT_MIN because the cast cuts toward zero: -2147483648.5 still
  // converts to INT_MIN.
  if (v <= -2147483649.0) return INT_MIN;
  return (int)v;
}

double ClampDouble(double min, double value, double max) {
  // The negated test is true for NaN as well; value < min would let it through.
  if (!(value >= min)) return min;
  if (value > max) return max;
  return value;
}

int ClampInt(int min, int value, int max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

int SignOf(int value) { return value < 0 ? -1 : 1; }

double Dot3(double ax, double ay, double az, double bx, double by, double bz) {
  return ax * bx + ay * by + az * bz;
}

double Vec3Length(double x, double y, double z) { return sqrt(x * x + y * y + z * z); }

void Vec3Normalize(double* v) {
  double n = Vec3Length(v[0], v[1], v[2]);
  // Catches zero and NaN lengths together. Very large components can overflow to an infinite
  // length when squared, and dividing by that would lose the direction.
  if (!(n > 0) || std::isinf(n)) return;
  v[0] /= n;
  v[1] /= n;
  v[2] /= n;
}

// Components arrive by value, so out may be the vector they were read from.
double* Vec3Cross(double* out, double ax, double ay, double az, double bx, double by, double bz) {
  out[0] = ay * bz - az * by;
  out[1] = az * bx - ax * bz;
  out[2] = ax * by - ay * bx;
  return out;
}

double* Vec3Add(double* out, const double* a, const double* b) {
  double x = a[0] + b[0], y = a[1] + b[1], z = a[2] + b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  return out;
}

double* Vec3Scale(double* out, double x, double y, double z, double factor) {
  out[0] = x * factor;
  out[1] = y * factor;
  out[2] = z * factor;
  return out;
}

double* Vec3ScaleByInt(double* out, double x, double y, double z, int factor) {
  return Vec3Scale(out, x, y, z, (double)factor);
}

double* Vec3Negate(double* out, double x, double y, double z) {
  out[0] = -x;
  out[1] = -y;
  out[2] = -z;
  return out;
}

void Vec3ClampUnit(double* v) {
  // Each component is limited separately, so (3, 0.5, 0) becomes (1, 0.5, 0), which changes the
  // direction.
  for (int k = 0; k < 3; k++) {
    if (v[k] > 1) v[k] = 1.0;
    else if (v[k] < -1) v[k] = -1.0;
  }
}

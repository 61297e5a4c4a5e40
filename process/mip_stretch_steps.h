// The element-wise steps of the across-slice spline (process/mip_stretch.cpp drives
// them), built once plainly and once for SSE2; both give the same values.
#pragma once
#include <cstddef>
#include <cstdint>

struct StretchSteps {
  // s1 = (6 (y2 - 2 y1 + y0) - s0) / x
  void (*forward)(const int16_t* y0, const uint8_t* m0, const int16_t* y1, const uint8_t* m1, const int16_t* y2,
                  const uint8_t* m2, const double* s0, double* s1, double x, size_t n);
  // s = s - m next
  void (*backward)(double* s, const double* next, double m, size_t n);
  // the cubic between samples a and b with second derivatives c and d at t, cut
  void (*evaluate)(const int16_t* ya, const uint8_t* ma, const int16_t* yb, const uint8_t* mb, const double* c,
                   const double* d, double t, int16_t* out, size_t n);
  // the sample itself (the last slice)
  void (*last)(const int16_t* y, const uint8_t* mask, int16_t* out, size_t n);
};

extern const StretchSteps kStretchStepsPlain;
extern const StretchSteps kStretchStepsSse2;

// The spline's vector routine four lanes wide; this file is built for AVX.
#if defined(__AVX__)
#define SPLINE_LANES 4
#define SPLINE_ROUTINE SplineLanesAvx
#include "display/interpolation_lanes.inc"
#endif

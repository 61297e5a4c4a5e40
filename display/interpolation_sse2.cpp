// The spline's vector routine two lanes wide; this file is built for SSE2.
#if defined(__SSE2__)
#define SPLINE_LANES 2
#define SPLINE_ROUTINE SplineLanesSse2
#include "display/interpolation_lanes.inc"
#endif

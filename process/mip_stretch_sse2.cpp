// The across-slice spline's steps built for SSE2 (two doubles a vector); the driver
// calls them only where the processor has SSE2.
#include "process/mip_stretch_steps.h"

#if defined(__SSE2__)
#define STRETCH_STEPS kStretchStepsSse2
#include "process/mip_stretch_steps.inc"
#endif

// The seed press of a region-grown ROI (mode 74).
#pragma once
#include <cstdint>

// A press inside the active portal on an image whose chosen automatic ROI is absent
// grows and traces the ROI there and returns to Idle; any other press leaves the
// mode as it is.
void RegionClickPress(int32_t x, int32_t y);

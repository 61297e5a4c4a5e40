// Points and rectangles in whole pixels, as the platform's regions take and give
// them and the measurement records hold them.
#pragma once
#include <cstdint>

struct IntRect {
  int32_t left, top, right, bottom;
};

struct RoiPoint {
  int32_t x, y;
};

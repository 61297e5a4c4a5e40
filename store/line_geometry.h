// Two-dimensional line arithmetic for cursors, arrows and profiles, and the
// 18 x 18 handles of the measurement tools. Coordinates are integer pixels, y
// downward.
//
// A handle is described by its rectangle (right and bottom outside, as a GDI
// rectangle region); painters and hit tests build the platform region from it when
// they need one. Elliptic handles keep their bounding rectangle the same way.
#pragma once
#include <cstdint>

#include "store/measure_records.h"

struct IntPoint {
  int32_t x, y;
};

// The square from (x - 9, y - 9) to (x + 9, y + 9).
IntRect CreatePointRegion(int32_t x, int32_t y);
// Moves the rectangle so that its centre, cut((left + right + 1) / 2) and
// cut((top + bottom + 1) / 2), lies on (x, y). 0 for a null or empty rectangle, else 1.
int CenterRegionAt(IntRect* region, int32_t x, int32_t y);
// True when (x, y) lies inside: left <= x < right, top <= y < bottom.
bool RegionContainsPoint(const IntRect* region, int32_t x, int32_t y);

// The crossing of the line through points 1 and 2 with the line through points 3
// and 4, rounded; false (out untouched) when the slopes are equal, two vertical
// lines included.
bool IntersectLines(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                    int32_t y4, IntPoint* out);
// atan((y1 - y2) / (x1 - x2)) in -pi/2..pi/2; exactly pi/2 when x1 = x2.
void LineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double* out);
// The midpoint, rounded half away from zero.
void MidPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IntPoint* out);
void PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double* out);
// Ends of the segments of the given length perpendicular to the line and centred on
// its end points: A and B around point 1, C and D around point 2; A and D lie on
// one side of the line, B and C on the other.
void PerpendicularEnds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double length, IntPoint* a,
                       IntPoint* b, IntPoint* c, IntPoint* d);

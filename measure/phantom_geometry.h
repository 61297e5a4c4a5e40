// Phantom diameters in four directions, the percent integral uniformity and the
// straightness of the phantom's grid, measured on the pixel words after the phantom
// was found (measure/phantom_detect.h).
#pragma once
#include <cstdint>

#include "store/measure_records.h"
#include "measure/phantom_detect.h"

// d[0] horizontal, d[1] 45 degrees (lower left to upper right), d[2] vertical,
// d[3] 135 degrees, in mm; 0 for a direction in which no edge is found.
void MeasurePhantomDiameters(const PhantomImage* image, const IntRect* box, double* d, const int32_t* mask);

struct UniformityResult {
  double uniformity;   // %
  IntRect largeBox;    // the ellipse searched
  IntRect minBox, maxBox;
  double minMean, maxMean;
};

// 1 when measured; 0 with everything 0 when the large region leaves the image or
// no placement of the small circle lies wholly inside it.
int32_t MeasureUniformity(const PhantomImage* image, const IntRect* box, const IntRect* signal,
                          UniformityResult* out);

// The grid's straightness: v and h, the largest distance (mm) of a crossing of the
// horizontal and the vertical track from the line through the track's ends, and the
// angle (degrees) between the two lines.
// 1 when at least 18 of the 20 tracked crossings lie outside the mask; 0 otherwise.
// Nothing is written when the image or the phantom's place does not allow the
// measurement, when a crossing cannot be looked for inside the image, or when a
// track's end points leave its line undefined.
int32_t MeasureGridDistortion(const PhantomImage* image, const IntRect* box, const int32_t* mask, double* v,
                              double* h, double* skew);

// The darkest plus-shaped sum within 5 pixels of (x0, y0). arms: 0 full, 1 no right
// arm, 2 no left arm, 3 no lower arm. Positions whose arms would leave the image are
// not looked at; 0 when none is left.
int32_t FindGridCrossing(const PhantomImage* image, int32_t x0, int32_t y0, int32_t arms, int32_t* x, int32_t* y);

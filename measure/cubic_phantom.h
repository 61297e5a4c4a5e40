// The cubic phantom: two bright slabs one above the other, found by row runs of
// bright pixels; signal rectangles inside the slabs, noise rectangles in the four
// corners and two ghost bands beside or beyond the phantom.
#pragma once
#include <cstdint>

#include "store/measure_records.h"
#include "measure/phantom_detect.h"

struct CubicRegions {
  IntRect box, s1, s2;
  IntRect tl, tr, bl, br;
  IntRect g1, g2;
};

// Pixels per mm of the cubic phantom's arithmetic: rows / (10 x field of view in cm).
double CubicPixelsPerMm(int32_t rows, double fovCm);

// 1 when both slabs were found and both signal rectangles are valid.
int32_t FindCubicPhantom(const PhantomImage* image, int32_t threshold, IntRect* box, IntRect* s1, IntRect* s2);
// The four corners, 8 pixels off the box and the border; an inverted one is empty.
void PlaceCubicNoiseCorners(const PhantomImage* image, const IntRect* box, IntRect* tl, IntRect* tr, IntRect* bl,
                            IntRect* br);
void PlaceCubicGhostBands(int32_t vertical, const IntRect* s1, const IntRect* s2, const IntRect* tl,
                          const IntRect* tr, const IntRect* bl, IntRect* g1, IntRect* g2);

// The whole analysis; 1 when found (regions placed), else 0 with the regions empty.
int32_t AnalyseCubicPhantom(const PhantomImage* image, int32_t vertical, CubicRegions* out);

enum CubicPixelClass { CubicOther = 0, CubicSignal = 1, CubicNoise = 2, CubicGhost = 3 };
int32_t ClassifyCubicPixel(const CubicRegions* regions, int32_t x, int32_t y);

struct CubicStatistics {
  double signalMean, noiseMean, noiseSd, ghostMean;
  double snr1, snr2, ghostingPercent;
};

void ComputeCubicStatistics(const PhantomImage* image, const CubicRegions* regions, CubicStatistics* out);

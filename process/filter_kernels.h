// The pixel side of the filter panel and of the MIP background filter: local
// statistics, the raised-cosine gain maps, the histogram match and the threshold
// filter. Plain buffers of one image's own matrix; nothing here knows a window.
#pragma once
#include <cstdint>

// Ranges of the local statistics over the interior of the image.
struct LocalStatsRange {
  int32_t meanMin, meanMax;
  int32_t stdMin, stdMax;
};

// With n = mask / 2, every interior pixel (n <= x < columns - n, n <= y < rows - n)
// gets the integer mean and standard deviation of its mask x mask window and its
// deviation from the mean; border pixels are 0 in all three maps. The ranges cover
// the interior (all 0 when there is none). 0 for a mask below 1 or bad sizes.
int ComputeLocalStats(const int16_t* pixels, int32_t columns, int32_t rows, int32_t mask,
                      int32_t* mean, int32_t* sigma, int32_t* deviation, LocalStatsRange* range);

// The gain of one map at value: low up to trunc(centre - spread / 2), high above
// trunc(centre + spread / 2), a raised cosine between.
double MapGain(double value, double centre, double spread, double low, double high);

struct GainMaps {
  int32_t detailOn, meanOn;
  double detailCentre, detailSpread, smoothGain, sharpGain;
  double meanCentre, meanSpread, blackGain, whiteGain;
};

// result = trunc(deviation x detail gain + mean gain x mean), 0..4095, over the
// interior; border pixels 0. An off map has gain 1.
void ApplyGainMaps(const int32_t* mean, const int32_t* sigma, const int32_t* deviation,
                   int32_t columns, int32_t rows, int32_t mask, const GainMaps& maps, int16_t* result);

// The 15 % and 85 % levels of a 12-bit histogram: the first level at which the
// running count exceeds trunc(0.15 N) and trunc(0.85 N).
void HistogramPoints(const int16_t* pixels, int32_t count, int32_t* lo, int32_t* hi);
// Maps result so its 15 % / 85 % levels fall on those of original (integer
// arithmetic, clamped to 0..4095); unchanged when the result's two levels agree.
void MatchHistogram(const int16_t* original, int16_t* result, int32_t count);

// The MIP background filter on one image of columns x rows, in place: a border of
// mask / 2 becomes 0; an interior pixel p is kept when p >= high; when low <= p < high
// it stays when a neighbour is above high, else, when a neighbour is above low, when
// p - (window sum without centre) / (mask^2 - 1) > meanThreshold; all else becomes 0.
// 0 (pixels untouched) for a mask below 2 or above the matrix, or no scratch memory.
int MipThresholdFilter(int16_t* pixels, int32_t columns, int32_t rows, int32_t mask, int32_t high,
                       int32_t low, int32_t meanThreshold);

// The Sobel gradient magnitude of every pixel not on the image's outer rows and
// columns (those are 0), scaled to 0..4095 between its smallest and
// largest value (rounded half away from zero); all 0 when those agree.
void SobelMagnitude(const int16_t* pixels, int32_t columns, int32_t rows, int16_t* out);

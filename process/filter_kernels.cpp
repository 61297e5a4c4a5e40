/*
 * Does the pixel arithmetic of the filters on plain arrays. ComputeLocalStats splits each pixel
 * into a local mean and a deviation from it, ApplyGainMaps weighs the two and adds them again, and
 * MatchHistogram brings the outcome back to the original's grey levels, so the three are used in
 * that order. MipThresholdFilter and SobelMagnitude each work on their own. The callers own the
 * buffers, which must hold columns times rows entries.
 */
#include "process/filter_kernels.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/double_precision.h"

// Every routine here computes in double arithmetic in every build: the public ones
// set the precision (process/double_precision.h) and call their work apart.

static int32_t Clamp12(double v) {
  // Both limits are tested before the cast, so the conversion cannot overflow: -3.0 gives 0 and
  // 5000.0 gives 4095.
  if (v < 0) return 0;
  if (v > 4095) return 4095;
  return (int32_t)v;
}

static QMV_APART int LocalStatsWork(const int16_t* pixels, int32_t columns, int32_t rows, int32_t mask,
                                    int32_t* mean, int32_t* sigma, int32_t* deviation, LocalStatsRange* range) {
  // The upper limit on the mask also bounds the sums: a million squares of 16-bit values stay
  // below 1.1e15, well inside 64 bits.
  if (!pixels || columns <= 0 || rows <= 0 || mask < 1 || mask > 1000) return 0;
  size_t count = (size_t)columns * rows;
  memset(mean, 0, count * sizeof(int32_t));
  memset(sigma, 0, count * sizeof(int32_t));
  memset(deviation, 0, count * sizeof(int32_t));
  int32_t n = mask / 2;
  int64_t area = (int64_t)mask * mask;
  int32_t meanMin = 100000, meanMax = 0, stdMin = 100000, stdMax = 0;
  bool any = false;
  // Only pixels with n neighbours on each side are visited; the border keeps the zeros set above.
  // A mask of 5 leaves out two rows and two columns at each edge.
  for (int32_t y = n; y < rows - n; y++)
    for (int32_t x = n; x < columns - n; x++) {
      int64_t sum = 0, sumsq = 0;
      // The window starts n before the pixel; an even mask reaches one less after it.
      for (int32_t j = y - n; j < y - n + mask; j++)
        for (int32_t i = x - n; i < x - n + mask; i++) {
          int64_t v = (j < rows && i < columns) ? pixels[(size_t)j * columns + i] : 0;
          sum += v;
          sumsq += v * v;
        }
      // Both averages are cut to whole numbers. Eight pixels of 10 and one of 19 in a 3 x 3 window
      // sum to 99, so m is 11; the squares sum to 1161, giving 129 - 121 = 8 and a deviation of 2.
      int64_t m = sum / area;
      int64_t var = sumsq / area - m * m;
      int32_t g = var > 0 ? (int32_t)std::sqrt((double)var) : 0;
      size_t at = (size_t)y * columns + x;
      mean[at] = (int32_t)m;
      sigma[at] = g;
      deviation[at] = pixels[at] - (int32_t)m;
      if (m < meanMin) meanMin = (int32_t)m;
      if (m >= meanMax) meanMax = (int32_t)m;
      if (g < stdMin) stdMin = g;
      if (g >= stdMax) stdMax = g;
      any = true;
    }
  // A mask too large for the image visits no pixel. The starting limits are then replaced by 0,
  // and the call still counts as done with all maps zero.
  if (!any) meanMin = meanMax = stdMin = stdMax = 0;
  if (range) *range = {meanMin, meanMax, stdMin, stdMax};
  return 1;
}

int ComputeLocalStats(const int16_t* pixels, int32_t columns, int32_t rows, int32_t mask,
                      int32_t* mean, int32_t* sigma, int32_t* deviation, LocalStatsRange* range) {
  DoublePrecisionScope scope;
  return LocalStatsWork(pixels, columns, rows, mask, mean, sigma, deviation, range);
}

// Goes from low to high along half a cosine wave centred on centre and spread wide, and is
// constant outside it. With centre 100, spread 40, low 0.8 and high 1.4, a value of 80 gives 0.8,
// 100 gives 1.1, 110 about 1.31 and 120 gives 1.4.
static inline double Gain(double value, double centre, double spread, double low, double high) {
  if (value <= std::trunc(centre - spread / 2)) return low;
  if (value > std::trunc(centre + spread / 2)) return high;
  // A spread of 0 leaves no value between the two bounds; guard the division anyway.
  if (spread <= 0) return value <= centre ? low : high;
  const double pi = 3.14159265358979323846;
  // Stored as a double: the 32-bit library hands its cosine back with the x87
  // unit's extra bits.
  volatile double c = std::cos(value * pi / spread - (spread / 2 + centre) * pi / spread);
  return c * (high - low) / 2 + (high + low) / 2;
}

static QMV_APART double GainWork(double value, double centre, double spread, double low, double high) {
  return Gain(value, centre, spread, low, high);
}

double MapGain(double value, double centre, double spread, double low, double high) {
  DoublePrecisionScope scope;
  return GainWork(value, centre, spread, low, high);
}

static QMV_APART void GainMapsWork(const int32_t* mean, const int32_t* sigma, const int32_t* deviation,
                                   int32_t columns, int32_t rows, int32_t mask, const GainMaps& maps,
                                   int16_t* result) {
  memset(result, 0, (size_t)columns * rows * sizeof(int16_t));
  int32_t n = mask / 2;
  // Leaves out the same border as the statistics, so mask must be the one they were computed with.
  // Those pixels stay 0 in the result.
  for (int32_t y = n; y < rows - n; y++)
    for (int32_t x = n; x < columns - n; x++) {
      size_t at = (size_t)y * columns + x;
      // The local deviation chooses the detail gain and the local mean chooses the brightness
      // gain. A map that is off counts as 1, so with both off the sum is the original pixel again,
      // limited to 0 to 4095.
      double gd = maps.detailOn ? Gain(sigma[at], maps.detailCentre, maps.detailSpread,
                                       maps.smoothGain, maps.sharpGain)
                                : 1.0;
      double gm = maps.meanOn ? Gain(mean[at], maps.meanCentre, maps.meanSpread, maps.blackGain,
                                     maps.whiteGain)
                              : 1.0;
      // A pixel 50 above a mean of 1000, with a detail gain of 1.5 and a mean gain of 0.5, becomes
      // 75 + 500 = 575.
      result[at] = (int16_t)Clamp12(std::trunc(deviation[at] * gd + gm * mean[at]));
    }
}

void ApplyGainMaps(const int32_t* mean, const int32_t* sigma, const int32_t* deviation,
                   int32_t columns, int32_t rows, int32_t mask, const GainMaps& maps, int16_t* result) {
  DoublePrecisionScope scope;
  GainMapsWork(mean, sigma, deviation, columns, rows, mask, maps, result);
}

static QMV_APART void HistogramPointsWork(const int16_t* pixels, int32_t count, int32_t* lo, int32_t* hi) {
  std::vector<int32_t> histogram(4096, 0);
  // The mask keeps the index inside the table for any 16-bit value: 4096 is counted as level 0 and
  // -1 as level 4095.
  for (int32_t i = 0; i < count; i++) histogram[pixels[i] & 4095]++;
  // The two points are the first levels where the running count exceeds 15 and 85 percent. For 100
  // pixels these are the levels of the 16th and the 86th pixel in rising order. With no pixels
  // both stay at 4095.
  int64_t loCount = (int64_t)(0.15 * count), hiCount = (int64_t)(0.85 * count);
  *lo = *hi = 4095;
  int64_t running = 0;
  bool loFound = false;
  for (int32_t level = 0; level < 4096; level++) {
    running += histogram[level];
    if (!loFound && running > loCount) {
      *lo = level;
      loFound = true;
    }
    if (running > hiCount) {
      *hi = level;
      break;
    }
  }
}

void HistogramPoints(const int16_t* pixels, int32_t count, int32_t* lo, int32_t* hi) {
  DoublePrecisionScope scope;
  HistogramPointsWork(pixels, count, lo, hi);
}

void MatchHistogram(const int16_t* original, int16_t* result, int32_t count) {
  int32_t lo1, hi1, lo2, hi2;
  HistogramPoints(original, count, &lo1, &hi1);
  HistogramPoints(result, count, &lo2, &hi2);
  // Without a distance between the two points there is no scale to compute, and the division below
  // would be by zero; the result is left as it is.
  if (lo2 == hi2) return;
  for (int32_t i = 0; i < count; i++) {
    int64_t r = result[i];
    // Maps the middle of the result's two points onto the middle of the original's and scales by
    // the ratio of their distances. With points 100 and 300 in the original and 200 and 600 in the
    // result, 500 becomes 100 * 200 / 400 + 200 = 250. Multiplying before dividing keeps the
    // precision.
    int64_t v = (r - (lo2 + hi2) / 2) * (hi1 - lo1) / (hi2 - lo2) + (lo1 + hi1) / 2;
    result[i] = (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
  }
}

// Keeps a pixel or sets it to 0. From high upwards it is kept, below low it is dropped. In between
// it needs a direct neighbour above high, or one above low together with a value more than
// meanThreshold over the mean of its window.
int MipThresholdFilter(int16_t* pixels, int32_t columns, int32_t rows, int32_t mask, int32_t high,
                       int32_t low, int32_t meanThreshold) {
  // A mask of at least 2 makes n at least 1, so the 3 x 3 neighbourhood below stays inside the
  // image and the count of other pixels is not zero.
  if (!pixels || columns <= 0 || rows <= 0 || mask < 2 || mask > columns || mask > rows) return 0;
  size_t count = (size_t)columns * rows;
  // Decisions go to a separate buffer because later pixels still need the unchanged values of
  // their neighbours. The border of n pixels is never decided and comes back as 0.
  std::vector<int16_t> out;
  try {
    out.assign(count, 0);
  } catch (...) {
    return 0;
  }
  int32_t n = mask / 2;
  int32_t lastX = columns - 1 - n, lastY = rows - 1 - n;
  int64_t others = (int64_t)mask * mask - 1;
  for (int32_t y = n; y <= lastY; y++)
    for (int32_t x = n; x <= lastX; x++) {
      size_t at = (size_t)y * columns + x;
      int32_t p = pixels[at];
      if (p >= high) {
        out[at] = (int16_t)p;
        continue;
      }
      if (p < low) continue;
      bool aboveHigh = false, aboveLow = false;
      for (int32_t j = -1; j <= 1; j++)
        for (int32_t i = -1; i <= 1; i++) {
          if (!i && !j) continue;
          int32_t v = pixels[(size_t)(y + j) * columns + (x + i)];
          if (v > high) aboveHigh = true;
          if (v > low) aboveLow = true;
        }
      if (aboveHigh) {
        out[at] = (int16_t)p;
        continue;
      }
      if (!aboveLow) continue;
      int64_t sum = 0;
      for (int32_t j = y - n; j < y - n + mask; j++)
        for (int32_t i = x - n; i < x - n + mask; i++) sum += pixels[(size_t)j * columns + i];
      // The pixel itself is left out of the mean. In a 3 x 3 window summing to 900 with p = 500,
      // the others average 400 / 8 = 50, so the pixel stands 450 above them.
      sum -= p;
      if (p - sum / others > meanThreshold) out[at] = (int16_t)p;
    }
  memcpy(pixels, out.data(), count * sizeof(int16_t));
  return 1;
}

static QMV_APART void SobelWork(const int16_t* pixels, int32_t columns, int32_t rows, int16_t* out) {
  if (!pixels || !out || columns <= 0 || rows <= 0) return;
  // One table serves both directions: read as [j][i] it weighs rows against each other, read as
  // [i][j] it weighs columns.
  static const int kRows[3][3] = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};
  std::vector<double> magnitude((size_t)columns * rows, 0.0);
  double smallest = 0, largest = 0;
  for (int32_t y = 0; y < rows; y++)
    for (int32_t x = 0; x < columns; x++) {
      double g1 = 0, g2 = 0;
      // Pixels of the outer rows and columns have no full neighbourhood: magnitude 0.
      bool outer = x < 1 || y < 1 || x > columns - 2 || y > rows - 2;
      for (int j = 0; j < 3 && !outer; j++)
        for (int i = 0; i < 3; i++) {
          int32_t nx = x + i - 1, ny = y + j - 1;
          double v = pixels[(size_t)ny * columns + nx];
          g1 += kRows[j][i] * v;
          g2 += kRows[i][j] * v;
        }
      double m = std::sqrt(g1 * g1 + g2 * g2);
      magnitude[(size_t)y * columns + x] = m;
      // The first pixel sets both limits. It lies on the border and has magnitude 0, so the scale
      // below starts from 0.
      if ((x == 0 && y == 0) || m < smallest) smallest = m;
      if ((x == 0 && y == 0) || m > largest) largest = m;
    }
  // The scaling needs the largest magnitude of the whole image, hence a second loop. With a
  // largest of 1000, a magnitude of 500 gives 2047.5, rounded to 2048. An image without edges has
  // equal limits and is filled with 0 instead of being divided by zero.
  for (size_t i = 0; i < magnitude.size(); i++) {
    if (largest == smallest) {
      out[i] = 0;
      continue;
    }
    double v = std::round((magnitude[i] - smallest) * 4095 / (largest - smallest));
    out[i] = (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
  }
}

void SobelMagnitude(const int16_t* pixels, int32_t columns, int32_t rows, int16_t* out) {
  DoublePrecisionScope scope;
  SobelWork(pixels, columns, rows, out);
}

// Seeded region growing on the spine screen: a region grows from the seed pixel by
// always taking the most promising candidate, and the step at which the histograms
// of region and candidates differ most is taken as its natural size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StudyRecord;

const int kRegionSteps = 999;
const int kRegionHistogramBins = 80;

struct RegionPoint {
  int32_t column, row;
};

// Per-step statistics of one run.
struct RegionStep {
  double bestScore, meanGradient, welch, histogramDifference, regionMinusCandidate, borderMinusCandidate,
      weightedWelch, compactness;
  int32_t addedValue;
};

struct RegionGrowthResult {
  std::vector<RegionStep> steps;   // one per step taken
  std::vector<RegionPoint> points; // the seed, then every pixel added
  int32_t bestStep;                // first step of the largest histogram difference
  int32_t regionSize;              // bestStep - 1
  double finalGradientTerm;
};

// The 3 x 3 Sobel sums at the pixel; neighbours in row 0, column 0 or beyond the
// image are left out.
void SobelAt(const int16_t* pixels, int32_t columns, int32_t rows, int32_t column, int32_t row, double* gy,
             double* gx);

// Grows the region (pixels above 4095 count in the last histogram bin). False for
// a seed outside the image. The result is replaced, never appended to.
bool GrowRegion(const int16_t* pixels, int32_t columns, int32_t rows, int32_t seedColumn, int32_t seedRow,
                RegionGrowthResult* result);

// The statistics file's lines, steps 0 .. bestStep - 2.
std::string FormatRegionStatistics(const RegionGrowthResult& result);
// studyPath + "_" accession "_" scan "_" image ".txt".
std::string RegionStatisticsPath(const char* studyPath, int32_t accession, int32_t scan, int32_t image);
// Runs GrowRegion and writes the file; the region size, or -1 when nothing ran or
// the file could not be written (after the box).
int32_t GrowRegionFromSeed(const int16_t* pixels, int32_t columns, int32_t rows, int32_t seedColumn,
                           int32_t seedRow, const char* statisticsPath, RegionGrowthResult* result);

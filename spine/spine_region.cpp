// Seeded region growing and its statistics file.
#include "spine/spine_region.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/errors.h"

namespace {

// Grows a region from a seed pixel, one pixel a step, and chooses the step at which it is cut off.
// GrowRegion keeps a list of candidates touching the region, records how region, border and
// candidates compare, then adds the candidate with the best score; afterwards the step with the
// largest histogram difference sets the region size. GrowRegionFromSeed runs it, formats the steps
// before the cut and writes them to the statistics file.
const double kPi = 3.14159265358979323846;

// A bin is 51.2 wide: 1000 * 0.01953125 = 19.5 falls in bin 19. Negative values go into bin 0 and
// values past the end into the last bin.
int Bin(int32_t value) {
  if (value < 0) value = 0;
  int bin = (int)(value * 0.01953125);
  return bin < kRegionHistogramBins ? bin : kRegionHistogramBins - 1;
}

struct Moments {
  double n = 0, sum = 0, squares = 0;
  void Add(double v) {
    n++;
    sum += v;
    squares += v * v;
  }
  double Mean() const { return n > 0 ? sum / n : 0; }
  // Population variance from the running sums. Rounding can leave a tiny negative value, which
  // would spoil the square root in GrowRegion, so it becomes 0.
  double Variance() const {
    if (n <= 0) return 0;
    double m = Mean();
    double v = squares / n - m * m;
    return v > 0 ? v : 0;
  }
};

} // namespace

// Neighbours outside the image, and those in column 0 or row 0, add nothing. The gy pointer comes
// before gx, and calls must keep that order.
void SobelAt(const int16_t* pixels, int32_t columns, int32_t rows, int32_t column, int32_t row, double* gy,
             double* gx) {
  static const int kGx[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
  static const int kGy[3][3] = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};
  double sx = 0, sy = 0;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      int32_t x = column + dx, y = row + dy;
      if (x < 1 || y < 1 || x >= columns || y >= rows) continue;
      double v = pixels[(size_t)y * columns + x];
      sx += kGx[dy + 1][dx + 1] * v;
      sy += kGy[dy + 1][dx + 1] * v;
    }
  *gx = sx;
  *gy = sy;
}

bool GrowRegion(const int16_t* pixels, int32_t columns, int32_t rows, int32_t seedColumn, int32_t seedRow,
                RegionGrowthResult* result) {
  result->steps.clear();
  result->points.clear();
  result->bestStep = 0;
  result->regionSize = -1;
  result->finalGradientTerm = 0;
  if (!pixels || columns <= 0 || rows <= 0 || seedColumn < 0 || seedRow < 0 || seedColumn >= columns ||
      seedRow >= rows)
    return false;
  size_t total = (size_t)columns * rows;
  // state is 0 for an untouched pixel, 1 for a candidate and 2 for the region; it only rises, so a
  // pixel enters the candidates at most once. counted is a copy renewed each step, where 3 marks a
  // border pixel already added to the border sums.
  std::vector<uint8_t> state(total, 0), counted(total, 0);
  std::vector<RegionPoint> candidates;
  Moments region;
  double regionHistogram[kRegionHistogramBins] = {0};
  auto value = [&](int32_t x, int32_t y) { return (int32_t)pixels[(size_t)y * columns + x]; };

  RegionPoint last = {seedColumn, seedRow};
  state[(size_t)seedRow * columns + seedColumn] = 2;
  region.Add(value(seedColumn, seedRow));
  regionHistogram[Bin(value(seedColumn, seedRow))]++;
  result->points.push_back(last);

  for (int step = 0; step < kRegionSteps; step++) {
    // Only the pixel added last can bring new neighbours, so the rest of the region is not
    // searched again.
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        int32_t x = last.column + dx, y = last.row + dy;
        if (x < 0 || y < 0 || x >= columns || y >= rows) continue;
        uint8_t& s = state[(size_t)y * columns + x];
        if (s != 0) continue;
        s = 1;
        candidates.push_back({x, y});
      }
    if (candidates.empty()) break;

    std::memcpy(counted.data(), state.data(), total);
    Moments border, candidate;
    double candidateHistogram[kRegionHistogramBins] = {0};
    double gradientSum = 0, gradientTerm = 0;
    double bestScore = -1;
    size_t best = 0;
    double meanR = region.Mean();
    for (size_t i = 0; i < candidates.size(); i++) {
      const RegionPoint& c = candidates[i];
      int32_t v = value(c.column, c.row);
      int k = 0;
      double lastMagnitude = 0;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          int32_t x = c.column + dx, y = c.row + dy;
          if (x < 0 || y < 0 || x >= columns || y >= rows) continue;
          size_t at = (size_t)y * columns + x;
          if (state[at] != 2) continue;
          k++;
          double gx, gy;
          SobelAt(pixels, columns, rows, x, y, &gy, &gx);
          lastMagnitude = std::sqrt(gx * gx + gy * gy);
          gradientSum += lastMagnitude;
          if (counted[at] == 2) {
            counted[at] = 3;
            border.Add(value(x, y));
          }
        }
      // Takes only the last region neighbour in scan order, while gradientSum takes them all.
      gradientTerm += lastMagnitude;
      candidate.Add(v);
      candidateHistogram[Bin(v)]++;
      double difference = std::fabs(v - meanR);
      // Favours high values with many region neighbours and close to the region mean: v 200, k 3
      // and mean 190 give 200 * 3 / 10 = 60. On equal scores the later candidate wins; if negative
      // values put all scores below -1, index 0 is taken.
      double score = difference > 0 ? v * k / difference : (double)v * k;
      if (score >= bestScore) {
        bestScore = score;
        best = i;
      }
    }

    RegionStep r;
    long nB = (long)border.n, nR = (long)region.n;
    // The inner division is in whole numbers: 8 border and 9 region pixels give 64 / 9 = 7, then 7
    // / (4 * kPi) = 0.56.
    r.compactness = (double)(nR > 0 ? nB * nB / nR : 0) / (4 * kPi);
    double spread = std::sqrt(region.Variance() / region.n + candidate.Variance() / candidate.n);
    double meanDifference = std::fabs(region.Mean() - candidate.Mean());
    r.welch = spread > 0 ? meanDifference / spread : 0;
    r.bestScore = bestScore;
    r.meanGradient = gradientSum / candidate.n;
    r.histogramDifference = 0;
    // Below 30 region pixels the difference stays 0, so bestStep ends as 0 or at least 29.
    if (region.n >= 30)
      for (int b = 0; b < kRegionHistogramBins; b++)
        r.histogramDifference += std::fabs(regionHistogram[b] / region.n - candidateHistogram[b] / candidate.n);
    r.regionMinusCandidate = region.Mean() - candidate.Mean();
    r.borderMinusCandidate = border.Mean() - candidate.Mean();
    r.weightedWelch = gradientTerm * r.welch / candidate.n;
    result->finalGradientTerm = gradientTerm;

    RegionPoint winner = candidates[best];
    candidates[best] = candidates.back();
    candidates.pop_back();
    state[(size_t)winner.row * columns + winner.column] = 2;
    int32_t v = value(winner.column, winner.row);
    r.addedValue = v;
    region.Add(v);
    regionHistogram[Bin(v)]++;
    result->points.push_back(winner);
    result->steps.push_back(r);
    last = winner;
  }

  double largest = 0;
  for (size_t i = 0; i < result->steps.size(); i++)
    if (result->steps[i].histogramDifference > largest) {
      largest = result->steps[i].histogramDifference;
      result->bestStep = (int32_t)i;
    }
  // A peak at step 40 gives 39. With no difference above 0, bestStep stays 0 and the size is -1,
  // though the call still returns true.
  result->regionSize = result->bestStep - 1;
  return true;
}

std::string FormatRegionStatistics(const RegionGrowthResult& result) {
  std::string out;
  char line[400];
  // A peak at step 40 writes rows 0 to 38, as many as regionSize. The ratio divides by the
  // gradient term of the last step grown, not of the row's own step.
  for (int32_t i = 0; i <= result.bestStep - 2 && i < (int32_t)result.steps.size(); i++) {
    const RegionStep& s = result.steps[i];
    double ratio = result.finalGradientTerm != 0 ? s.histogramDifference / result.finalGradientTerm : 0;
    std::snprintf(line, sizeof(line),
                  "%6d %12.1f %12.1f %6d %18.4f %12.2f %18.4f %12.2f %12.2f %12.2f %12.2f\r\n", i,
                  s.regionMinusCandidate, s.borderMinusCandidate, s.addedValue, s.weightedWelch, s.welch,
                  s.histogramDifference, s.bestScore, s.meanGradient, s.compactness, ratio);
    out.append(line);
  }
  return out;
}

std::string RegionStatisticsPath(const char* studyPath, int32_t accession, int32_t scan, int32_t image) {
  char tail[64];
  std::snprintf(tail, sizeof(tail), "_%d_%d_%d.txt", accession, scan, image);
  return std::string(studyPath ? studyPath : "") + tail;
}

int32_t GrowRegionFromSeed(const int16_t* pixels, int32_t columns, int32_t rows, int32_t seedColumn,
                           int32_t seedRow, const char* statisticsPath, RegionGrowthResult* result) {
  if (!GrowRegion(pixels, columns, rows, seedColumn, seedRow, result)) return -1;
  std::string text = FormatRegionStatistics(*result);
  // Binary mode keeps the text's CR LF as it is. The close is checked too, because buffered data
  // may reach the disk only then.
  FILE* file = std::fopen(statisticsPath, "wb");
  bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file) ok &= std::fclose(file) == 0;
  if (!ok) {
    ShowMessageBox(nullptr, statisticsPath, "Region growing statistics file error",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError("GrowRegionFromSeed", "the statistics file could not be written", ReportTrace);
    return -1;
  }
  return result->regionSize;
}

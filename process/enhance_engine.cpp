/*
 * Filters one image in place, smoothing along the lines it finds while limiting how much edges are
 * blurred. EnhancePixels estimates a line direction per pixel, lets neighbours vote on it,
 * measures the local deviation, sharpens against a 5 x 5 mean, smooths with a kernel turned to the
 * direction, and blends that result back. The deviation, taken from the pixels as they came in,
 * steers both blends and the kernel choice. Before that, a set name is decoded into parameters and
 * BuildKernelTable turns them into kernels, which the filter only reads. Working arrays belong to
 * each call, so threads can filter different images with one table.
 */
#include "process/enhance_engine.h"

#include "process/enhance_engine_steps.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/errors.h"
#include "store/ini.h"
#include "store/render_kernels.h"

// This name also has the computed form, so IsEnhanceSetName accepts it and DecodeParamSetName
// decodes it like another set. Leaving the pixels alone is up to callers that compare against it.
const char kNoEnhanceSetName[] = "QMV_0000";

// Negative means not yet determined. A level stored beforehand is kept: 0 makes EnhancePixels go
// straight to the plain code.
int32_t gEnhanceKernelLevel = -1;

int32_t EnhanceKernelLevel() {
  int32_t level = gEnhanceKernelLevel;
  if (level < 0) {
    level = ProcessorHasSse2() ? 1 : 0;
    gEnhanceKernelLevel = level;
  }
  return level;
}

namespace {

// Holds just the values in which the fixed sets differ; FillFixed supplies those they have in
// common.
struct FixedSet {
  const char* name;
  double high, alongStart, acrossStart, sharpenEdge, blendEdge, blendFlat;
};

const FixedSet kFixedSets[] = {
    {"QMV_A01", 0.20, 3.0, 3.0, 1.0, 0.4, 0.4}, {"QMV_A02", 0.12, 5.0, 4.0, 1.3, 0.5, 0.5},
    {"QMV_A03", 0.10, 5.0, 2.0, 1.3, 0.5, 0.3}, {"QMV_A04", 0.12, 5.0, 3.0, 1.3, 0.4, 0.3},
    {"QMV_A05", 0.15, 5.0, 2.0, 1.0, 0.7, 0.5}, {"QMV_A06", 0.07, 5.0, 2.0, 1.3, 0.5, 0.3},
    {"QMV_A07", 0.05, 5.0, 2.0, 1.3, 0.5, 0.3}, {"QMV_A08", 0.03, 5.0, 5.0, 1.3, 0.5, 0.3},
    {"QMV_A09", 0.20, 5.0, 2.0, 1.2, 0.5, 0.2}, {"QMV_A10", 0.12, 5.0, 3.0, 1.3, 0.8, 0.6},
};
// A zero-based index into kFixedSets. ReadParamSetName spells the same name out for its own
// fallback, so the two have to change together.
const int kDefaultSet = 5; // "QMV_A06"

void FillFixed(const FixedSet& f, EnhanceParams* p) {
  memset(p, 0, sizeof(*p));
  strncpy(p->SetName, f.name, sizeof(p->SetName) - 1);
  p->VarianceWindow = 9;
  p->LowFraction = 0.0;
  p->HighFraction = f.high;
  p->AlongSigmaStart = f.alongStart;
  p->AlongSigmaEnd = 2.0;
  p->AcrossSigmaStart = f.acrossStart;
  // Zero is a legal end value here: BuildKernelTable replaces a zero sigma before dividing by it.
  p->AcrossSigmaEnd = 0.0;
  p->SharpenGainEdge = f.sharpenEdge;
  p->SharpenGainFlat = 1.0;
  p->BlendGainEdge = f.blendEdge;
  p->BlendGainFlat = f.blendFlat;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasComputedForm(const char* name) {
  if (strncmp(name, "QMV_", 4) != 0) return false;
  // The terminator of a short name is not a digit, so the scan stops there and does not read past
  // it. Text after the eighth character is not looked at; IsEnhanceSetName adds that test.
  for (int i = 4; i < 8; i++)
    if (!IsDigit(name[i])) return false;
  return true;
}

const FixedSet* FindFixed(const char* name) {
  for (const FixedSet& f : kFixedSets)
    if (strcmp(name, f.name) == 0) return &f;
  return nullptr;
}

// Offsets along the line through a pixel for each of the eight directions.
const int kDirectionLines[8][4][2] = {
    {{1, 0}, {-1, 0}, {2, 0}, {-2, 0}},   {{1, 0}, {-1, 0}, {2, 1}, {-2, -1}},
    {{1, 1}, {-1, -1}, {2, 2}, {-2, -2}}, {{0, 1}, {0, -1}, {1, 2}, {-1, -2}},
    {{0, -1}, {0, 1}, {0, -2}, {0, 2}},   {{0, -1}, {0, 1}, {1, -2}, {-1, 2}},
    {{1, -1}, {-1, 1}, {2, -2}, {-2, 2}}, {{1, 0}, {-1, 0}, {2, -1}, {-2, 1}},
};

// Cells each ring is turned by for direction k.
const int kRingShift[8][5] = {
    {0, 0, 0, 0, 0},  {0, 1, 1, 2, 2},  {1, 2, 3, 4, 5},  {2, 3, 5, 6, 8},
    {2, 4, 6, 8, 10}, {2, 5, 7, 10, 12}, {3, 6, 9, 12, 15}, {4, 7, 11, 14, 18},
};

// Ring R's cells in order: from (0, R) down the right edge, left along the bottom,
// up the left edge, right along the top and down to (-1, R).
void RingCells(int R, int* rows, int* cols) {
  // Yields 8 * R cells, at most 40 for R = 5, which is the size of the caller's arrays. For R = 1
  // the (row, column) order is (0,1), (1,1), (1,0), (1,-1), (0,-1), (-1,-1), (-1,0), (-1,1).
  // kRingShift counts in this order, so it must not change.
  int n = 0;
  for (int r = 0; r <= R; r++) rows[n] = r, cols[n++] = R;
  for (int c = R - 1; c >= -R; c--) rows[n] = R, cols[n++] = c;
  for (int r = R - 1; r >= -R; r--) rows[n] = r, cols[n++] = -R;
  for (int c = -R + 1; c <= R; c++) rows[n] = -R, cols[n++] = c;
  for (int r = -R + 1; r <= -1; r++) rows[n] = r, cols[n++] = R;
}

// The 32-bit x87 unit's precision is a per-thread setting that the C runtime and
// the thread libraries leave at different values: every thread filters at double
// precision, so any thread gives the same pixels.
struct DoublePrecision {
#if defined(__i386__) && defined(__GNUC__)
  uint16_t saved;
  DoublePrecision() {
    __asm__ __volatile__("fnstcw %0" : "=m"(saved));
    // Bits 0x300 of the control word select the precision, and 0x200 in them means a 53-bit
    // significand. The other bits, rounding and exception masks, are kept.
    uint16_t word = (uint16_t)((saved & ~0x300) | 0x200);
    __asm__ __volatile__("fldcw %0" : : "m"(word));
  }
  // Puts the caller's control word back on every return, so the object has to live as long as the
  // arithmetic it covers.
  ~DoublePrecision() { __asm__ __volatile__("fldcw %0" : : "m"(saved)); }
#endif
};

inline int32_t Clamp12(double v) {
  // Written as a negated comparison so that NaN also gives 0 and does not reach the integer
  // conversion. In-range values are truncated: 4094.9 becomes 4094.
  if (!(v > 0.0)) return 0;
  if (v > 4095.0) return 4095;
  return (int32_t)v;
}

}  // namespace

void WarnIniFileCorrupt() {
  ReportError("WarnIniFileCorrupt", "The QMV.ini file has been corrupted.", ReportTrace);
  ShowMessageBox(nullptr, "The QMV.ini file has been corrupted.\n\nLoading default parameters.",
                 "Processing Warning", QMB_SYSTEMMODAL | QMB_ICONSTOP);
}

void ReadParamSetName(int32_t setIndex, char* name) {
  char key[32], value[kIniTextSize];
  // Keys count from one: index 5 reads Param6.
  snprintf(key, sizeof(key), "Param%d", (int)setIndex + 1);
  ReadIni(value, gProgramIniPath, "Enhance", key, "Not Found", 0, -1);
  if (strcmp(value, "Not Found") == 0) {
    WarnIniFileCorrupt();
    strcpy(name, "QMV_A06");
    return;
  }
  // The caller's buffer must hold 20 bytes. A longer ini value is cut to 19 characters, and the
  // cleared last byte ends it.
  memset(name, 0, 20);
  strncpy(name, value, 19);
}

bool IsEnhanceSetName(const char* name) {
  if (!name) return false;
  if (FindFixed(name)) return true;
  // The terminator test makes this stricter than the decoder: "QMV_0712" passes, "QMV_07123" does
  // not.
  return HasComputedForm(name) && name[8] == 0;
}

void DecodeParamSetName(const char* name, EnhanceParams* params) {
  const FixedSet* fixed = name ? FindFixed(name) : nullptr;
  if (fixed) {
    FillFixed(*fixed, params);
    return;
  }
  if (!name || !HasComputedForm(name)) {
    WarnIniFileCorrupt();
    FillFixed(kFixedSets[kDefaultSet], params);
    return;
  }
  // The default set supplies what the digits do not encode, such as the window of 9 and the along
  // sigma starting at 5.0. Its name is then replaced by the requested one.
  FillFixed(kFixedSets[kDefaultSet], params);
  memset(params->SetName, 0, sizeof(params->SetName));
  strncpy(params->SetName, name, sizeof(params->SetName) - 1);
  // Two digits give the high fraction, the third the blend gains, the fourth the across sigma.
  // "QMV_0735" gives HighFraction 0.07, BlendGainEdge 0.667, BlendGainFlat 0.467 and
  // AcrossSigmaStart 2.22.
  int a = name[4] - '0', b = name[5] - '0', c = name[6] - '0', d = name[7] - '0';
  params->HighFraction = (10 * a + b) / 100.0;
  params->AcrossSigmaStart = 5.0 - 5.0 * d / 9.0;
  params->BlendGainEdge = 1.0 - c / 9.0;
  params->BlendGainFlat = 0.8 - c / 9.0;
  // Reached for a third digit of 8 or 9, where 0.8 - 8 / 9 is already negative. A negative gain
  // would invert the detail about the smoothed value.
  if (params->BlendGainFlat < 0.0) params->BlendGainFlat = 0.0;
}

void BuildKernelTable(KernelTable* table, double alongStart, double alongEnd, double acrossStart,
                      double acrossEnd, int32_t strengths) {
  DoublePrecision precision;
  // A count outside the table falls back to the full one, which keeps the entry index in bounds.
  const int N = strengths > kKernelStrengths || strengths < 1 ? kKernelStrengths : strengths;
  memset(table, 0, sizeof(*table));
  int ringRows[40], ringCols[40];
  for (int s = 1; s <= N; s++) {
    KernelEntry* e = &table->entries[s - 1];
    // Window and direction tolerance shrink as strength grows. With N = 40, s = 1 gives an 11 x 11
    // window and tolerance 5, and s = 40 gives 5 x 5 and tolerance 2.
    e->Size = 1 + 2 * (int32_t)((11.0 - 6.0 * s / N) / 2.0);
    e->MaxDirDiff = (int32_t)(5.5 - 3.0 * s / N);
    // Both sigmas run linearly to their end values, reached at s = N. From 5.0 to 2.0 along and
    // 2.0 to 0.0 across, s = 20 of 40 gives 3.5 and 1.0.
    double sa = alongStart - (alongStart - alongEnd) * s / N;
    double sx = acrossStart - (acrossStart - acrossEnd) * s / N;
    // Avoids a division by zero below. With so small a sigma, the weight of a cell off the axis
    // underflows to 0, leaving a line one cell wide.
    if (sa == 0.0) sa = 1e-6;
    if (sx == 0.0) sx = 1e-6;
    for (int k = 0; k < kKernelDirections; k++) {
      double* w = e->kernels[k];
      // All window sizes share the centre (5, 5) of the same grid. Cells beyond a smaller window
      // keep the zero from the memset.
      w[5 * kKernelSide + 5] = 1.0;
      for (int R = 1; R <= e->Size / 2; R++) {
        RingCells(R, ringRows, ringCols);
        int cells = 8 * R;
        for (int i = 0; i < cells; i++) {
          double r = ringRows[i], c = ringCols[i];
          double base = exp(-(c * c / (2.0 * sa * sa) + r * r / (2.0 * sx * sx)));
          // The weight is computed for the horizontal kernel and stored further along the ring,
          // which turns the kernel without resampling. For direction 4 on ring 1 the shift is 2,
          // so the weight of (0, 1) lands on (1, 0) and the horizontal line becomes vertical.
          int to = (i + kRingShift[k][R - 1]) % cells;
          w[(ringRows[to] + 5) * kKernelSide + ringCols[to] + 5] = base;
        }
      }
    }
  }
}

void EstimateDirections(const int16_t* I, int32_t columns, int32_t rows, uint8_t* direction,
                        int32_t* anisotropy) {
  // Inside the 2-pixel border every offset is in the image: plain index offsets.
  ptrdiff_t offsets[8][4];
  // Each table pair is (x, y), so it becomes y * columns + x: in an image 512 wide, (2, 1) is 514.
  for (int k = 0; k < 8; k++)
    for (int o = 0; o < 4; o++)
      offsets[k][o] = (ptrdiff_t)kDirectionLines[k][o][1] * columns + kDirectionLines[k][o][0];
  for (int32_t y = 0; y < rows; y++) {
    bool innerY = y >= 2 && y < rows - 2;
    for (int32_t x = 0; x < columns; x++) {
      bool inner = innerY && x >= 2 && x < columns - 2;
      if (inner) {
        const int16_t* p = I + (size_t)y * columns + x;
        int32_t v = *p;
        int32_t S[8];
        for (int k = 0; k < 8; k++) {
          int32_t sum = abs(p[offsets[k][0]] - v) + abs(p[offsets[k][1]] - v) + abs(p[offsets[k][2]] - v) +
                        abs(p[offsets[k][3]] - v);
          // The factor has to match EstimateDirectionAt, because border and inner pixels vote
          // together in RefineDirections.
          S[k] = (7 * sum) / 2;
        }
        int best = 0;
        // The smallest sum of differences marks the direction along which the image changes least.
        // Strict comparison keeps the lowest index on a tie, so a flat patch gets direction 0.
        for (int k = 1; k < 8; k++)
          if (S[k] < S[best]) best = k;
        direction[(size_t)y * columns + x] = (uint8_t)best;
        // Four steps away is the perpendicular direction. The difference serves as the weight of
        // this pixel's vote; here it is not negative, since best is the minimum, and it is 0 in a
        // flat patch.
        anisotropy[(size_t)y * columns + x] = S[(best + 4) % 8] - S[best];
        continue;
      }
      EstimateDirectionAt(I, columns, rows, x, y, direction, anisotropy);
    }
  }
}

void EstimateDirectionAt(const int16_t* I, int32_t columns, int32_t rows, int32_t x, int32_t y,
                         uint8_t* direction, int32_t* anisotropy) {
  int32_t v = I[(size_t)y * columns + x];
  int32_t S[8];
  bool candidate[8];
  for (int k = 0; k < 8; k++) {
    int32_t sum = 0;
    int used = 0;
    for (int o = 0; o < 4; o++) {
      int32_t qx = x + kDirectionLines[k][o][0], qy = y + kDirectionLines[k][o][1];
      // Neighbours outside the image are dropped without scaling the sum up, so sums near the
      // border may cover fewer than four differences.
      if (qx < 0 || qx >= columns || qy < 0 || qy >= rows) continue;
      sum += abs(I[(size_t)qy * columns + qx] - v);
      used++;
    }
    S[k] = (7 * sum) / 2;
    // A direction with no neighbour inside the image has sum 0 and would win unless it is ruled
    // out.
    candidate[k] = used > 0;
  }
  int best = -1;
  for (int k = 0; k < 8; k++)
    if (candidate[k] && (best < 0 || S[k] < S[best])) best = k;
  if (best < 0) best = 0; // a 1 x 1 image
  direction[(size_t)y * columns + x] = (uint8_t)best;
  // Can be negative: at a corner the perpendicular direction may have no neighbours and so a sum
  // of 0. RefineDirections has to cope with such votes.
  anisotropy[(size_t)y * columns + x] = S[(best + 4) % 8] - S[best];
}

void RefineDirections(const uint8_t* D, const int32_t* A, int32_t columns, int32_t rows, uint8_t* refined) {
  double cosines[16], sines[16];
  RefineAngleTables(cosines, sines);
  for (int32_t y = 0; y < rows; y++) {
    for (int32_t x = 0; x < columns; x++) {
      int32_t H[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      for (int32_t qy = y - 1; qy <= y + 1; qy++) {
        if (qy < 0 || qy >= rows) continue;
        for (int32_t qx = x - 1; qx <= x + 1; qx++) {
          if (qx < 0 || qx >= columns) continue;
          size_t q = (size_t)qy * columns + qx;
          // Each pixel of the 3 x 3 neighbourhood, the centre included, votes for its own
          // direction with its anisotropy as weight.
          H[D[q]] += A[q];
        }
      }
      // Every triple negative (small images, border): the last triple.
      int j = 7;
      int32_t most = 0;
      for (int t = 0; t < 8; t++) {
        // The three adjacent directions wrap around, so t = 7 adds 7, 0 and 1. On equal totals the
        // later triple wins.
        int32_t T = H[t] + H[(t + 1) % 8] + H[(t + 2) % 8];
        if (T >= most) {
          most = T;
          j = t;
        }
      }
      double sx = 0.0, sy = 0.0;
      for (int m = 0; m < 3; m++) {
        int k = (j + m) % 8;
        // Triples that cross the wrap use negative angles to stay contiguous: j = 7 gives -1, 0, 1
        // and j = 6 gives -2, -1, 0. Without this, directions 7 and 0 would average to about 79
        // degrees, far from both, and not to about -11.
        int angle = (j >= 6 && k >= j) ? k - 8 : k;
        sx += H[k] * cosines[angle + 8];
        sy += H[k] * sines[angle + 8];
      }
      refined[(size_t)y * columns + x] = (uint8_t)RefinedDirectionOf(sy, sx);
    }
  }
}

void RefineAngleTables(double* cosines, double* sines) {
  static const double kPiOver8 = 3.14159265358979323846 / 8.0;
  // The index is offset by 8 so that the negative angles of wrapped triples have entries. Both
  // arrays need 16 elements.
  for (int k = -8; k < 8; k++) {
    cosines[k + 8] = cos(k * kPiOver8);
    sines[k + 8] = sin(k * kPiOver8);
  }
}

int32_t RefinedDirectionOf(double sy, double sx) {
  double a = atan2(sy, sx);
  // A line has no sense of travel, so a negative angle and that angle plus pi are the same
  // direction.
  if (a < 0) a += 3.14159265358979323846;
  // Adds half a step of pi / 16, then divides by the step of pi / 8, which rounds to the nearest
  // direction. The modulo folds angles just below pi onto 0: 3.0 gives 8.14, then 8, then 0. With
  // no votes at all, atan2(0, 0) is 0 and so is the direction.
  return (int32_t)((a + 0.196349541) * 2.5464790875166856) % 8;
}

namespace {

// Sums of the (clipped) window of half-width h about (x, y) from an integral image
// of (columns + 1) x (rows + 1).
inline int64_t WindowSum(const int64_t* integral, int32_t columns, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1) {
  // The window bounds are inclusive, and the integral has an extra zero row and column in front.
  // Columns 2 to 4 therefore need integral columns 5 and 2, and windows touching the top or left
  // edge need no special case.
  size_t stride = (size_t)columns + 1;
  return integral[(size_t)(y1 + 1) * stride + x1 + 1] - integral[(size_t)y0 * stride + x1 + 1] -
         integral[(size_t)(y1 + 1) * stride + x0] + integral[(size_t)y0 * stride + x0];
}

void BuildIntegrals(const int16_t* I, int32_t columns, int32_t rows, int64_t* sums, int64_t* squares) {
  size_t stride = (size_t)columns + 1;
  for (int32_t x = 0; x <= columns; x++) sums[x] = squares[x] = 0;
  for (int32_t y = 0; y < rows; y++) {
    int64_t rowSum = 0, rowSquares = 0;
    int64_t* s = sums + (size_t)(y + 1) * stride;
    int64_t* q = squares + (size_t)(y + 1) * stride;
    const int64_t* sAbove = sums + (size_t)y * stride;
    const int64_t* qAbove = squares + (size_t)y * stride;
    s[0] = q[0] = 0;
    for (int32_t x = 0; x < columns; x++) {
      int64_t v = I[(size_t)y * columns + x];
      rowSum += v;
      rowSquares += v * v;
      // Each entry is the running sum of this row plus the entry above. The totals need 64 bits:
      // squares of 12-bit values pass 32 bits after a few hundred pixels.
      s[x + 1] = sAbove[x + 1] + rowSum;
      q[x + 1] = qAbove[x + 1] + rowSquares;
    }
  }
}

inline int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }

// Local standard deviation of every pixel; its minimum and maximum.
void LocalSigma(const int64_t* sums, const int64_t* squares, int32_t columns, int32_t rows, int32_t window,
                int32_t* sigma, int32_t* low, int32_t* high) {
  // Window 9 reaches 4 pixels each way. An even window 8 does too, so it also covers 9.
  int32_t half = window / 2;
  int32_t lo = 0, hi = 0;
  for (int32_t y = 0; y < rows; y++) {
    int32_t y0 = Max32(0, y - half), y1 = Min32(rows - 1, y + half);
    for (int32_t x = 0; x < columns; x++) {
      int32_t x0 = Max32(0, x - half), x1 = Min32(columns - 1, x + half);
      // Counts just the pixels inside the image: with a reach of 4 a corner has 25, not 81.
      int64_t n = (int64_t)(x1 - x0 + 1) * (y1 - y0 + 1);
      int64_t sum = WindowSum(sums, columns, x0, y0, x1, y1);
      int64_t sq = WindowSum(squares, columns, x0, y0, x1, y1);
      // The integer mean is cut down, which can raise the result. For pixels 10 and 11 the mean is
      // 10 and the squares average 110, so the variance is 10 and the deviation 3.
      int64_t mean = sum / n;
      int64_t variance = sq / n - mean * mean;
      int32_t s = variance > 0 ? (int32_t)sqrt((double)variance) : 0;
      sigma[(size_t)y * columns + x] = s;
      // Starting from the first pixel, not from zero, lets lo become the true minimum.
      if (y == 0 && x == 0) lo = hi = s;
      if (s < lo) lo = s;
      if (s > hi) hi = s;
    }
  }
  *low = lo;
  *high = hi;
}

void Mean5(const int64_t* sums, int32_t columns, int32_t rows, int32_t* out) {
  for (int32_t y = 0; y < rows; y++) {
    // The reach is fixed at 2, independent of VarianceWindow.
    int32_t y0 = Max32(0, y - 2), y1 = Min32(rows - 1, y + 2);
    for (int32_t x = 0; x < columns; x++) {
      int32_t x0 = Max32(0, x - 2), x1 = Min32(columns - 1, x + 2);
      int64_t n = (int64_t)(x1 - x0 + 1) * (y1 - y0 + 1);
      out[(size_t)y * columns + x] = MeanOfWindow(WindowSum(sums, columns, x0, y0, x1, y1), n);
    }
  }
}

}  // namespace

int32_t MeanOfWindow(int64_t sum, int64_t n) {
  double mean = (double)sum / (double)n;
  // The mean is truncated, not rounded: a sum of 7 over 4 pixels gives 1.
  return mean <= 0.5 ? 0 : Clamp12(mean);
}

// g going from flat at lo to edge at hi along a raised cosine. The deviations are
// whole numbers: the gain of each level between lo and hi is computed once per image.
void VarianceBlend(int16_t* I, const int32_t* B, const int32_t* sigma, size_t count, int32_t lo, int32_t hi,
                   double edge, double flat) {
  const double pi = 3.14159265358979323846;
  size_t levels = hi > lo ? (size_t)(hi - lo) + 1 : 1;
  double* gains = (double*)malloc(levels * sizeof(double));
  if (gains) {
    // At k = 0 the cosine is 1 and the gain is flat; at the last level it is -1 and the gain is
    // edge. Between flat 1.0 and edge 1.3 the middle level gets 1.15.
    for (size_t k = 0; k < levels; k++)
      gains[k] = hi > lo ? (edge + flat + cos(pi * (int32_t)k / (double)(hi - lo)) * (flat - edge)) / 2.0 : flat;
  }
  for (size_t i = 0; i < count; i++) {
    double g;
    if (hi > lo) {
      // Deviations outside [lo, hi] take the nearest end, which also keeps the index inside gains.
      int32_t d = sigma[i] < lo ? lo : sigma[i] > hi ? hi : sigma[i];
      // If the gain array could not be allocated, the same formula is evaluated per pixel, so lack
      // of memory costs time but does not change the result.
      g = gains ? gains[d - lo] : (edge + flat + cos(pi * (d - lo) / (double)(hi - lo)) * (flat - edge)) / 2.0;
    } else {
      g = flat;
    }
    // A gain above 1 pushes the pixel away from the base value, below 1 pulls it towards it. With
    // I = 1100 and B = 1000, gain 1.3 gives 1130 and 0.5 gives 1050.
    double v = B[i] + g * (double)(I[i] - B[i]);
    I[i] = (int16_t)Clamp12(v);
  }
  free(gains);
}

void KernelFullSums(const KernelTable* table, double (*fullSums)[kKernelDirections]) {
  for (int e = 0; e < kKernelStrengths; e++)
    for (int k = 0; k < kKernelDirections; k++) {
      int half = table->entries[e].Size / 2;
      double sum = 0.0;
      for (int r = -half; r <= half; r++)
        for (int c = -half; c <= half; c++) sum += table->entries[e].kernels[k][(r + 5) * kKernelSide + c + 5];
      fullSums[e][k] = sum;
    }
}

int8_t* NewStrengthEntries(int32_t lo, int32_t hi) {
  const double pi = 3.14159265358979323846;
  // Holds levels lo to hi - 1. Null means an empty range or no memory, and StrengthEntryOf copes
  // with both. The caller frees the array.
  int8_t* entries = hi > lo ? (int8_t*)malloc((size_t)(hi - lo)) : nullptr;
  if (entries) {
    for (int32_t k = 0; k < hi - lo; k++) {
      // The raised cosine climbs slowly near lo: a quarter of the way gives entry 5, halfway gives
      // entry 20. Low deviations thus get the early entries with wide windows, high ones the late
      // entries with narrow windows.
      int e = (int)(kKernelStrengths * (1.0 - cos(pi * k / (double)(hi - lo))) / 2.0);
      entries[k] = (int8_t)(e > kKernelStrengths - 1 ? kKernelStrengths - 1 : e < 0 ? 0 : e);
    }
  }
  return entries;
}

int32_t StrengthEntryOf(int32_t s, int32_t lo, int32_t hi, const int8_t* entries) {
  const double pi = 3.14159265358979323846;
  // Must come before the array lookup, which has no entry for hi. With an empty range, each pixel
  // uses the last entry.
  if (s >= hi || hi <= lo) return kKernelStrengths - 1;
  int32_t d = s < lo ? lo : s;
  if (entries) return entries[d - lo];
  int entry = (int)(kKernelStrengths * (1.0 - cos(pi * (d - lo) / (double)(hi - lo))) / 2.0);
  if (entry > kKernelStrengths - 1) entry = kKernelStrengths - 1;
  if (entry < 0) entry = 0;
  return entry;
}

// hi is measured from the lo just computed. Deviations 2 to 102 with fractions 0 and 0.10 give 2
// and 12. Over 2 to 10 the result 2.8 is cut to 2, so hi equals lo: VarianceBlend then uses the
// flat gain throughout.
void DeviationThresholds(int32_t sMin, int32_t sMax, const EnhanceParams* params, int32_t* lo, int32_t* hi) {
  *lo = (int32_t)((sMax - sMin) * params->LowFraction + sMin);
  *hi = (int32_t)((sMax - *lo) * params->HighFraction + *lo);
}

namespace {

// I is the image as doubles (each pixel converted once, not once per tap); the
// kernel's full-window weight sum, taken in the same order, serves every pixel whose
// window is whole and that excludes no neighbour.
void DirectionalSmooth(const double* I, const uint8_t* D, const int32_t* sigma, int32_t columns, int32_t rows,
                       int32_t lo, int32_t hi, const KernelTable* table, int32_t* out) {
  double fullSums[kKernelStrengths][kKernelDirections];
  KernelFullSums(table, fullSums);
  // The strength entry of each deviation level below hi, computed once per image.
  int8_t* entries = NewStrengthEntries(lo, hi);
  // Whether a neighbour of orientation difference (Dp - Dq) & 7 may contribute, per
  // largest allowed difference.
  bool allowed[6][8];
  // Differences wrap at 8, so 7 counts as 1. With tolerance 2 the differences 0, 1, 2, 6 and 7 are
  // allowed.
  for (int m = 0; m < 6; m++)
    for (int d = 0; d < 8; d++) allowed[m][d] = (d > 4 ? 8 - d : d) <= m;
  for (int32_t y = 0; y < rows; y++) {
    for (int32_t x = 0; x < columns; x++) {
      size_t p = (size_t)y * columns + x;
      int entry = StrengthEntryOf(sigma[p], lo, hi, entries);
      const KernelEntry* e = &table->entries[entry];
      int dp = D[p];
      const double* w = e->kernels[dp];
      int half = e->Size / 2;
      int m = e->MaxDirDiff < 0 ? 0 : e->MaxDirDiff > 5 ? 5 : e->MaxDirDiff;
      const bool* ok = allowed[m];
      int32_t x0 = Max32(0, x - half), x1 = Min32(columns - 1, x + half);
      int32_t y0 = Max32(0, y - half), y1 = Min32(rows - 1, y + half);
      double sum = 0.0, wsum = 0.0;
      // Two directions are at most 4 steps apart, so from tolerance 4 up no neighbour can be
      // excluded and the per-pixel test is skipped.
      if (m >= 4) {
        bool whole = x0 == x - half && x1 == x + half && y0 == y - half && y1 == y + half;
        for (int32_t qy = y0; qy <= y1; qy++) {
          // Points at the weight that belongs to column x0, so the weights and the clipped image
          // row advance with one index.
          const double* wr = w + (qy - y + 5) * kKernelSide + 5 + (x0 - x);
          const double* row = I + (size_t)qy * columns + x0;
          if (whole) {
            for (int32_t i = 0; i <= x1 - x0; i++) sum += wr[i] * row[i];
          } else {
            for (int32_t i = 0; i <= x1 - x0; i++) {
              sum += wr[i] * row[i];
              wsum += wr[i];
            }
          }
        }
        // In a clipped window the weights actually used were summed instead, which keeps the
        // average from darkening at the border.
        if (whole) wsum = fullSums[entry][dp];
      } else {
        for (int32_t qy = y0; qy <= y1; qy++) {
          const double* wr = w + (qy - y + 5) * kKernelSide + 5 + (x0 - x);
          const double* row = I + (size_t)qy * columns + x0;
          const uint8_t* drow = D + (size_t)qy * columns + x0;
          for (int32_t i = 0; i <= x1 - x0; i++) {
            // The mask makes a negative difference wrap correctly: 0 - 1 becomes 7, one step
            // apart.
            if (!ok[(dp - drow[i]) & 7]) continue;
            sum += wr[i] * row[i];
            wsum += wr[i];
          }
        }
      }
      // The centre has weight 1 and its direction matches itself, so wsum is above zero for a
      // table from BuildKernelTable. The test covers a table without weights.
      double v = wsum > 0.0 ? sum / wsum : 0.0;
      out[p] = v <= 0.5 ? 0 : Clamp12(v);
    }
  }
  free(entries);
}

}  // namespace

bool EnhancePixels(int16_t* pixels, int32_t columns, int32_t rows, const EnhanceParams* params,
                   const KernelTable* table) {
  if (!pixels || !params || !table || columns < 1 || rows < 1) return false;
  DoublePrecision precision;
  // The product is formed in 64 bits, so it cannot overflow before the comparison. The limit of
  // 2^28 pixels also bounds the sizes computed below.
  if ((int64_t)columns * rows > (int64_t)1 << 28) return false;
  // A false return from the fast path falls through to the plain code below.
  if (EnhanceKernelLevel() >= 1 && EnhancePixelsFast(pixels, columns, rows, params, table)) return true;
  size_t count = (size_t)columns * rows;
  size_t integralCount = ((size_t)columns + 1) * ((size_t)rows + 1);
  uint8_t* direction = (uint8_t*)malloc(count);
  uint8_t* refined = (uint8_t*)malloc(count);
  int32_t* anisotropy = (int32_t*)malloc(count * sizeof(int32_t));
  int32_t* sigma = (int32_t*)malloc(count * sizeof(int32_t));
  int32_t* scratch = (int32_t*)malloc(count * sizeof(int32_t));
  int64_t* sums = (int64_t*)malloc(integralCount * sizeof(int64_t));
  int64_t* squares = (int64_t*)malloc(integralCount * sizeof(int64_t));
  double* asDoubles = (double*)malloc(count * sizeof(double));
  bool ok = direction && refined && anisotropy && sigma && scratch && sums && squares && asDoubles;
  if (ok) {
    EstimateDirections(pixels, columns, rows, direction, anisotropy);
    RefineDirections(direction, anisotropy, columns, rows, refined);
    // The integrals are taken before the first blend changes the pixels, so the deviation and the
    // 5 x 5 mean both describe the unsharpened image.
    BuildIntegrals(pixels, columns, rows, sums, squares);
    int32_t window = params->VarianceWindow < 1 ? 1 : params->VarianceWindow;
    int32_t sMin, sMax;
    LocalSigma(sums, squares, columns, rows, window, sigma, &sMin, &sMax);
    int32_t lo, hi;
    DeviationThresholds(sMin, sMax, params, &lo, &hi);
    Mean5(sums, columns, rows, scratch);
    VarianceBlend(pixels, scratch, sigma, count, lo, hi, params->SharpenGainEdge, params->SharpenGainFlat);
    // The copy is made after sharpening, so the smoothing works on sharpened pixels.
    for (size_t i = 0; i < count; i++) asDoubles[i] = pixels[i];
    // The 5 x 5 mean in scratch is no longer needed and is overwritten by the smoothed image, the
    // base for the second blend.
    DirectionalSmooth(asDoubles, refined, sigma, columns, rows, lo, hi, table, scratch);
    VarianceBlend(pixels, scratch, sigma, count, lo, hi, params->BlendGainEdge, params->BlendGainFlat);
  }
  // Reached after a partial allocation failure too, where free ignores the null pointers.
  free(direction);
  free(refined);
  free(anisotropy);
  free(sigma);
  free(scratch);
  free(sums);
  free(squares);
  free(asDoubles);
  return ok;
}

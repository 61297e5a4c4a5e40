// Cubic-spline resampling. The spline is separable: every source row is splined
// and sampled at the output columns, giving a source-rows x output-columns block
// of whole values; that block is splined down its columns and sampled at the
// output rows. The column splines of all output columns are solved together, row
// by row, so both passes run along memory.
#include "display/interpolation.h"

#include <cstdlib>
#include <cstring>

#if defined(QMV_SPLINE_LANES) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#define SPLINE_HAS_LANES 1
#endif

#include "display/portals.h"
#include "display/render.h"
#include "platform/double_precision.h"
#include "platform/gdi.h"
#include "platform/gdi_paint.h"
#include "display/interpolation_lanes.h"
#include "store/errors.h"

int32_t gInterpolationMethod = 0;

int32_t SplineKernelOfProcessor() {
#ifdef SPLINE_HAS_LANES
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(d & (1u << 26))) return 0; // SSE2
  // AVX needs the processor (bit 28) and a system that saves its registers (OSXSAVE,
  // bit 27, with the SSE and AVX states enabled in XCR0).
  if ((c & (1u << 27)) && (c & (1u << 28))) {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) == 6) return 2;
  }
  return 1;
#else
  return 0;
#endif
}

static const int32_t kProcessorKernel = SplineKernelOfProcessor();
int32_t gSplineKernel = kProcessorKernel;

// The spline is specified in double precision. The x87 unit of a 32-bit build without
// SSE2 arithmetic computes in extended precision, whose second rounding gives other
// values for some inputs than double arithmetic (and than the vector routines); with
// its precision set to double every operation here rounds as in double arithmetic.
// The work runs in functions of their own that are never inlined, so no operation
// moves outside the setting.
#define SPLINE_APART __attribute__((noinline))

// Above this a side is not an image.
static const int32_t kLargestSide = 65536;

// The divisors and back-substitution factors of the spline's tridiagonal solve for
// n samples; they depend on n only, so one set serves every row (or column).
// m[k] and x[k] for k = 0 .. n - 3.
static void SplineFactors(int32_t n, double* m, double* x) {
  double pivot = 4;
  for (int32_t k = 0; k + 2 < n; k++) {
    m[k] = 1 / pivot;
    pivot = 4 - m[k];
    if (pivot == 0) pivot = 1;
    x[k] = pivot;
  }
}

static void SolveSpline(const double* y, int32_t n, const double* m, const double* x, double* s) {
  for (int32_t k = 0; k < n; k++) s[k] = 0;
  if (n <= 2) return;
  for (int32_t k = 0; k + 2 < n; k++) s[k + 1] = (6 * (y[k + 2] - 2 * y[k + 1] + y[k]) - s[k]) / x[k];
  // s[n - 1] stays 0, so the step at n - 2 changes nothing.
  for (int32_t k = n - 3; k >= 1; k--) s[k] = s[k] - m[k] * s[k + 1];
}

SPLINE_APART static void SecondDerivatives(const double* samples, int32_t count, double* out) {
  if (count <= 0) return;
  if (count <= 2) {
    for (int32_t k = 0; k < count; k++) out[k] = 0;
    return;
  }
  double* m = (double*)malloc(sizeof(double) * 2 * (size_t)count);
  if (!m) {
    for (int32_t k = 0; k < count; k++) out[k] = 0;
    return;
  }
  SplineFactors(count, m, m + count);
  SolveSpline(samples, count, m, m + count, out);
  free(m);
}

void SplineSecondDerivatives16(const double* samples, int32_t count, double* out) {
  DoublePrecisionScope precision;
  SecondDerivatives(samples, count, out);
}

void SplineSecondDerivatives8(const double* samples, int32_t count, double* out) {
  DoublePrecisionScope precision;
  SecondDerivatives(samples, count, out);
}

// The cubic between two samples in the form the passes use: with a and b the
// samples and c and d their second derivatives, h = (d - c) / 6, half = c / 2 and
// k = b - h - half - a, the value at t is a + (half + h t) t^2 + t k. The three
// coefficients of an interval serve every point sampled in it.
struct Interval {
  double h, half, k;
};

static inline Interval IntervalOf(double a, double b, double c, double d) {
  Interval v;
  v.h = (d - c) / 6;
  v.half = c / 2;
  v.k = b - v.h - v.half - a;
  return v;
}

static inline double IntervalValue(double a, double h, double half, double k, double t, double tt) {
  return a + (half + h * t) * tt + t * k;
}

// Cut to 0..max, NaN to 0, then cut toward zero.
static inline int32_t ClampToInt(double v, double max) {
  v = v > 0 ? v : 0; // NaN fails the test: 0
  v = v < max ? v : max;
  return (int32_t)v;
}

static inline double ClampWhole(double v, double max) { return (double)ClampToInt(v, max); }

SPLINE_APART static int32_t SplineValue(double a, double b, double c, double d, double t, double max) {
  Interval v = IntervalOf(a, b, c, d);
  return ClampToInt(IntervalValue(a, v.h, v.half, v.k, t, t * t), max);
}

int32_t SplineEvaluate16(double left, double right, double leftSecond, double rightSecond, double t) {
  DoublePrecisionScope precision;
  int32_t v = SplineValue(left, right, leftSecond, rightSecond, t, 4095);
  return v;
}

int32_t SplineEvaluate8(double left, double right, double leftSecond, double rightSecond, double t) {
  DoublePrecisionScope precision;
  int32_t v = SplineValue(left, right, leftSecond, rightSecond, t, 255);
  return v;
}

uint64_t SplineLanesScratchDoubles(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns) {
  // Laid out from the plain routine's block on, over its block's second derivatives,
  // which the vector routines do not use (see LanesResample): the block with padded
  // rows and a strip's forward sweep; the row pass's strip samples, second
  // derivatives and three coefficients per sample and lane, and a flag byte per
  // sample; the column pass's three coefficients and two second derivatives per lane
  // and a position per output row.
  (void)newColumns;
  return (uint64_t)rows * (kSplineBlockPad + kSplineColumnLanes) + 5 * (uint64_t)rowLength * kSplineRowLanes +
         ((uint64_t)rowLength + 7) / 8 + 5 * (uint64_t)kSplineColumnLanes + (uint64_t)newRows;
}

// The scratch, in doubles, laid out as in PlanSpline below.
size_t SplineScratchDoubles(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns) {
  if (rows < 1 || rowLength < 1 || newRows < 1 || newColumns < 1) return 0;
  if (rows > kLargestSide || rowLength > kLargestSide || newRows > kLargestSide || newColumns > kLargestSide)
    return 0;
  uint64_t n = 7 * (uint64_t)rowLength + 2 * (uint64_t)rows + 5 * (uint64_t)newColumns +
               2 * (uint64_t)rows * (uint64_t)newColumns + SplineLanesScratchDoubles(rows, rowLength, newRows, newColumns);
  if (n > SIZE_MAX / sizeof(double)) return 0;
  return (size_t)n;
}

struct SplinePlan {
  int32_t rows, rowLength, newRows, newColumns;
  int32_t x, y, width, height; // the rectangle, cut to the source
  double maxValue;
  double* row;         // one source row
  double* rowSecond;   // its second derivatives
  double* rowM;        // row solve factors
  double* rowX;
  double* rowH;        // the row's interval coefficients
  double* rowHalf;
  double* rowK;
  double* colM;        // column solve factors
  double* colX;
  double* columnAt;    // source position of each output column
  double* colH;        // the interval coefficients of one block row, per column
  double* colHalf;
  double* colK;
  double* columnT;     // fraction of each output column within its interval
  double* block;       // rows x newColumns values sampled along the rows
  double* blockSecond; // their second derivatives down the columns
};

// Cuts the rectangle to the source and lays the scratch out; false when nothing is
// left to resample or the scratch is short.
static bool PlanSpline(SplinePlan* plan, int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns,
                       int32_t height, int32_t width, int32_t x, int32_t y, double* scratch,
                       size_t scratchDoubles, double maxValue) {
  size_t need = SplineScratchDoubles(rows, rowLength, newRows, newColumns);
  if (need == 0 || !scratch || scratchDoubles < need) return false;
  int64_t left = x, top = y, right = (int64_t)x + width, bottom = (int64_t)y + height;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > rowLength) right = rowLength;
  if (bottom > rows) bottom = rows;
  if (right <= left || bottom <= top) return false;
  plan->rows = rows;
  plan->rowLength = rowLength;
  plan->newRows = newRows;
  plan->newColumns = newColumns;
  plan->x = (int32_t)left;
  plan->y = (int32_t)top;
  plan->width = (int32_t)(right - left);
  plan->height = (int32_t)(bottom - top);
  plan->maxValue = maxValue;
  double* p = scratch;
  double** rowParts[7] = {&plan->row, &plan->rowSecond, &plan->rowM, &plan->rowX,
                          &plan->rowH, &plan->rowHalf, &plan->rowK};
  for (double** part : rowParts) {
    *part = p;
    p += rowLength;
  }
  plan->colM = p;
  p += rows;
  plan->colX = p;
  p += rows;
  double** columnParts[5] = {&plan->columnAt, &plan->colH, &plan->colHalf, &plan->colK, &plan->columnT};
  for (double** part : columnParts) {
    *part = p;
    p += newColumns;
  }
  plan->block = p;
  p += (size_t)rows * newColumns;
  plan->blockSecond = p;
  SplineFactors(rowLength, plan->rowM, plan->rowX);
  SplineFactors(rows, plan->colM, plan->colX);
  for (int32_t i = 0; i < newColumns; i++) {
    double at = newColumns > 1 ? plan->x + (double)i * (plan->width - 1) / (newColumns - 1) : (double)plan->x;
    plan->columnAt[i] = at;
    plan->columnT[i] = at - (int32_t)at;
  }
  return true;
}

// Splines the source row now in plan->row and samples it at every output column
// into block row j.
static void SampleRow(SplinePlan* plan, int32_t j) {
  const double* row = plan->row;
  double* s = plan->rowSecond;
  int32_t n = plan->rowLength;
  SolveSpline(row, n, plan->rowM, plan->rowX, s);
  for (int32_t k = 0; k + 1 < n; k++) {
    Interval v = IntervalOf(row[k], row[k + 1], s[k], s[k + 1]);
    plan->rowH[k] = v.h;
    plan->rowHalf[k] = v.half;
    plan->rowK[k] = v.k;
  }
  double* out = plan->block + (size_t)j * plan->newColumns;
  int32_t last = n - 1;
  double maxValue = plan->maxValue;
  double edge = ClampWhole(row[last], maxValue);
  for (int32_t i = 0; i < plan->newColumns; i++) {
    int32_t j0 = (int32_t)plan->columnAt[i];
    if (j0 < last) {
      double t = plan->columnT[i];
      out[i] = ClampWhole(IntervalValue(row[j0], plan->rowH[j0], plan->rowHalf[j0], plan->rowK[j0], t, t * t),
                          maxValue);
    } else {
      out[i] = edge;
    }
  }
}

// The second derivatives down every column of the block, all columns at once.
static void SolveBlockColumns(SplinePlan* plan) {
  int32_t n = plan->rows, w = plan->newColumns;
  const double* y = plan->block;
  double* s = plan->blockSecond;
  memset(s, 0, sizeof(double) * (size_t)n * w);
  if (n <= 2) return;
  for (int32_t k = 0; k + 2 < n; k++) {
    const double* y0 = y + (size_t)k * w;
    const double* y1 = y0 + w;
    const double* y2 = y1 + w;
    const double* s0 = s + (size_t)k * w;
    double* s1 = s + (size_t)(k + 1) * w;
    double x = plan->colX[k];
    for (int32_t i = 0; i < w; i++) s1[i] = (6 * (y2[i] - 2 * y1[i] + y0[i]) - s0[i]) / x;
  }
  for (int32_t k = n - 3; k >= 1; k--) {
    double* sk = s + (size_t)k * w;
    const double* sn = sk + w;
    double m = plan->colM[k];
    for (int32_t i = 0; i < w; i++) sk[i] = sk[i] - m * sn[i];
  }
}

// The interval coefficients between block rows j and j + 1, for every column.
static void PrepareBlockInterval(SplinePlan* plan, int32_t j) {
  size_t w = (size_t)plan->newColumns;
  const double* a = plan->block + (size_t)j * w;
  const double* b = a + w;
  const double* c = plan->blockSecond + (size_t)j * w;
  const double* d = c + w;
  for (size_t i = 0; i < w; i++) {
    Interval v = IntervalOf(a[i], b[i], c[i], d[i]);
    plan->colH[i] = v.h;
    plan->colHalf[i] = v.half;
    plan->colK[i] = v.k;
  }
}

// Block row and fraction of output row r; the interval coefficients are made ready
// when the row falls inside an interval (prepared names the interval they hold).
// Null coefficients: the row falls on the last block row, taken as it is.
static const double* OutputRowSource(SplinePlan* plan, int32_t r, int32_t* prepared, double* t) {
  double at = plan->newRows > 1 ? plan->y + (double)r * (plan->height - 1) / (plan->newRows - 1)
                                : (double)plan->y;
  int32_t j0 = (int32_t)at;
  *t = at - j0;
  const double* a = plan->block + (size_t)j0 * plan->newColumns;
  if (j0 + 1 >= plan->rows) return nullptr;
  if (*prepared != j0) {
    PrepareBlockInterval(plan, j0);
    *prepared = j0;
  }
  return a;
}

// The block row an output row on the last source row takes.
static const double* LastBlockRow(const SplinePlan* plan) {
  return plan->block + (size_t)(plan->rows - 1) * plan->newColumns;
}

// The plain routine: every row splined and sampled in turn, then the block's columns.
// Strides count pixels; values are cut to 0..maxValue.
template <typename Pixel>
static void PlainResample(SplinePlan* plan, const Pixel* source, size_t sourceStride, Pixel* out,
                          size_t outStride, int32_t maxValue) {
  int32_t rows = plan->rows, rowLength = plan->rowLength, newRows = plan->newRows, newColumns = plan->newColumns;
  for (int32_t j = 0; j < rows; j++) {
    const Pixel* src = source + (size_t)j * sourceStride;
    for (int32_t k = 0; k < rowLength; k++) plan->row[k] = src[k];
    SampleRow(plan, j);
  }
  SolveBlockColumns(plan);
  int32_t prepared = -1;
  for (int32_t r = 0; r < newRows; r++) {
    Pixel* dst = out + (size_t)r * outStride;
    double t;
    const double* a = OutputRowSource(plan, r, &prepared, &t);
    if (!a) {
      const double* last = LastBlockRow(plan);
      for (int32_t i = 0; i < newColumns; i++) dst[i] = (Pixel)last[i];
      continue;
    }
    double tt = t * t;
    const double *h = plan->colH, *half = plan->colHalf, *k = plan->colK;
    for (int32_t i = 0; i < newColumns; i++)
      dst[i] = (Pixel)ClampToInt(IntervalValue(a[i], h[i], half[i], k[i], t, tt), maxValue);
  }
}

static void PlainResample16(SplinePlan* plan, const int16_t* source, int16_t* out) {
  PlainResample<int16_t>(plan, source, (size_t)plan->rowLength, out, (size_t)plan->newColumns, 4095);
}

static void PlainResample8(SplinePlan* plan, const uint8_t* source, uint8_t* out) {
  PlainResample<uint8_t>(plan, source, (size_t)DibRowBytes(plan->rowLength), out,
                         (size_t)DibRowBytes(plan->newColumns), 255);
}

// The vector routine gSplineKernel names, if this processor has one; false leaves
// the work to the plain routine.
static bool LanesResample(const SplinePlan* plan, const void* source, size_t sourceStride, int32_t sampleBytes,
                          void* out, size_t outStride) {
#ifdef SPLINE_HAS_LANES
  int32_t kernel = gSplineKernel < kProcessorKernel ? gSplineKernel : kProcessorKernel;
  if (kernel < 1) return false;
  SplineJob job;
  job.rows = plan->rows;
  job.rowLength = plan->rowLength;
  job.newRows = plan->newRows;
  job.newColumns = plan->newColumns;
  job.y = plan->y;
  job.height = plan->height;
  job.maxValue = plan->maxValue;
  job.source = (const uint8_t*)source;
  job.sourceStride = sourceStride;
  job.sampleBytes = sampleBytes;
  job.out = (uint8_t*)out;
  job.outStride = outStride;
  job.rowM = plan->rowM;
  job.rowX = plan->rowX;
  job.colM = plan->colM;
  job.colX = plan->colX;
  job.columnAt = plan->columnAt;
  job.columnT = plan->columnT;
  // From the plain routine's block on, all of the scratch but the plain routine's
  // row and column parts is the vector routines' (SplineLanesScratchDoubles).
  size_t columns = (size_t)plan->newColumns, rows = (size_t)plan->rows;
  size_t strip = columns < (size_t)kSplineColumnLanes ? columns : (size_t)kSplineColumnLanes;
  job.block = plan->block;
  job.blockStride = columns + kSplineBlockPad;
  job.blockSecond = job.block + rows * job.blockStride;
  job.work = job.blockSecond + rows * strip;
  if (kernel >= 2)
    SplineLanesAvx(&job);
  else
    SplineLanesSse2(&job);
  return true;
#else
  (void)plan, (void)source, (void)sourceStride, (void)sampleBytes, (void)out, (void)outStride;
  return false;
#endif
}

SPLINE_APART static bool Resample16(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns,
                                    int32_t height, int32_t width, int32_t x, int32_t y, const int16_t* source,
                                    double* scratch, size_t scratchDoubles, int16_t* out) {
  SplinePlan plan;
  if (!PlanSpline(&plan, rows, rowLength, newRows, newColumns, height, width, x, y, scratch, scratchDoubles,
                  4095))
    return false;
  if (!LanesResample(&plan, source, (size_t)rowLength * sizeof(int16_t), 2, out, (size_t)newColumns * sizeof(int16_t)))
    PlainResample16(&plan, source, out);
  return true;
}

SPLINE_APART static bool Resample8(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns,
                                   int32_t height, int32_t width, int32_t x, int32_t y, const uint8_t* source,
                                   double* scratch, size_t scratchDoubles, uint8_t* out) {
  SplinePlan plan;
  if (!PlanSpline(&plan, rows, rowLength, newRows, newColumns, height, width, x, y, scratch, scratchDoubles,
                  255))
    return false;
  if (!LanesResample(&plan, source, (size_t)DibRowBytes(rowLength), 1, out, (size_t)DibRowBytes(newColumns)))
    PlainResample8(&plan, source, out);
  return true;
}

bool SplineResample16(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns, int32_t height,
                      int32_t width, int32_t x, int32_t y, const int16_t* source, double* scratch,
                      size_t scratchDoubles, int16_t* out) {
  if (!source || !out) return false;
  DoublePrecisionScope precision;
  bool done = Resample16(rows, rowLength, newRows, newColumns, height, width, x, y, source, scratch,
                         scratchDoubles, out);
  return done;
}

bool SplineResample8(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns, int32_t height,
                     int32_t width, int32_t x, int32_t y, const uint8_t* source, double* scratch,
                     size_t scratchDoubles, uint8_t* out) {
  if (!source || !out) return false;
  DoublePrecisionScope precision;
  bool done = Resample8(rows, rowLength, newRows, newColumns, height, width, x, y, source, scratch,
                        scratchDoubles, out);
  return done;
}

// The scratch of IplResample and IplResample8, kept between calls, one per thread: a
// portal redrawn on every step of a drag would otherwise fetch megabytes of fresh
// memory each time and fault every page of it in, which costs more than the spline
// itself. Scratches above kKeptScratchDoubles are not kept.
struct KeptScratch {
  double* doubles = nullptr;
  size_t count = 0;
  ~KeptScratch() { free(doubles); }
};
static thread_local KeptScratch tKeptScratch;
static const size_t kKeptScratchDoubles = (size_t)8 << 20; // 64 MB

// Scratch of n doubles; *own says the caller frees it. Null when memory is short.
static double* ScratchOf(size_t n, bool* own) {
  *own = n > kKeptScratchDoubles;
  if (*own) return (double*)malloc(n * sizeof(double));
  if (tKeptScratch.count < n) {
    free(tKeptScratch.doubles);
    tKeptScratch.doubles = (double*)malloc(n * sizeof(double));
    tKeptScratch.count = tKeptScratch.doubles ? n : 0;
  }
  return tKeptScratch.doubles;
}

bool IplResample(int32_t rows, int32_t columns, int32_t newRows, int32_t newColumns, int32_t height,
                 int32_t width, int32_t x, int32_t y, const int16_t* source, int16_t* out) {
  size_t n = SplineScratchDoubles(rows, columns, newRows, newColumns);
  if (n == 0) return false;
  bool own;
  double* scratch = ScratchOf(n, &own);
  if (!scratch) return false;
  bool done = SplineResample16(rows, columns, newRows, newColumns, height, width, x, y, source, scratch, n, out);
  if (own) free(scratch);
  return done;
}

bool IplResample8(int32_t rows, int32_t columns, int32_t newRows, int32_t newColumns, int32_t height,
                  int32_t width, int32_t x, int32_t y, const uint8_t* source, uint8_t* out) {
  size_t n = SplineScratchDoubles(rows, columns, newRows, newColumns);
  if (n == 0) return false;
  bool own;
  double* scratch = ScratchOf(n, &own);
  if (!scratch) return false;
  bool done = SplineResample8(rows, columns, newRows, newColumns, height, width, x, y, source, scratch, n, out);
  if (own) free(scratch);
  return done;
}

bool ResamplePixels16(const int16_t* source, int32_t rows, int32_t columns, int32_t x, int32_t y,
                      int32_t width, int32_t height, int32_t newRows, int32_t newColumns, int16_t* out) {
  switch (gInterpolationMethod) {
    case 0:
    case 1:
    case 2:
      return IplResample(rows, columns, newRows, newColumns, height, width, x, y, source, out);
    default:
      return false;
  }
}

bool ResampleDib8(const uint8_t* bits, int32_t dibHeight, int32_t dibWidth, int32_t x, int32_t y,
                  int32_t width, int32_t height, int32_t newRows, int32_t newColumns, uint8_t* out) {
  // Rows of a DIB count from the bottom.
  int64_t bottom = (int64_t)dibHeight - y - height;
  if (bottom < INT32_MIN || bottom > INT32_MAX) return false;
  switch (gInterpolationMethod) {
    case 0:
    case 1:
    case 2:
      return IplResample8(dibHeight, dibWidth, newRows, newColumns, height, width, x, (int32_t)bottom, bits,
                          out);
    default:
      return false;
  }
}

DibInfo* NewDib8Bit(int32_t rows, int32_t columns) {
  if (rows < 1 || columns < 1 || rows > kLargestSide || columns > kLargestSide) return nullptr;
  size_t stride = (size_t)DibRowBytes(columns);
  uint64_t imageBytes = (uint64_t)rows * stride;
  if (imageBytes > SIZE_MAX - sizeof(DibInfo) || imageBytes > UINT32_MAX) return nullptr;
  DibInfo* dib = (DibInfo*)calloc(1, sizeof(DibInfo) + (size_t)imageBytes);
  if (!dib) return nullptr;
  dib->header.size = 40;
  dib->header.width = columns;
  dib->header.height = rows;
  dib->header.planes = 1;
  dib->header.bitCount = 8;
  dib->header.compression = 0;
  dib->header.sizeImage = (uint32_t)imageBytes;
  dib->header.clrUsed = 256;
  return dib;
}

uint8_t* DibBitsOf(DibInfo* dib) { return dib ? (uint8_t*)dib + sizeof(DibInfo) : nullptr; }

void Interp(ImageRecord* image, int32_t portal) {
  if (!image || !image->pixels || !image->lut || portal < 0 || portal >= kPortals) return;
  const PortalRecord* p = &gPortalTable[portal];
  int32_t w = p->right - p->left, h = p->bottom - p->top;
  if (w < 1 || h < 1) return;
  // The pixel array's own geometry: the scout's for the scout, else the study's.
  int32_t columns = 0, rows = 0;
  if (image->study) GetImageDisplaySize(image->study, image, &columns, &rows);
  if (columns < 1 || rows < 1) return;
  int32_t x = image->sourceX, y = image->sourceY, width = image->sourceWidth, height = image->sourceHeight;
  if (width < 1 || height < 1) {
    x = y = 0;
    width = columns;
    height = rows;
  }
  int16_t* pixels = (int16_t*)malloc((size_t)w * (size_t)h * sizeof(int16_t));
  if (!pixels) return;
  DibInfo* dib = NewDib8Bit(h, w);
  if (!dib || !ResamplePixels16(image->pixels, rows, columns, x, y, width, height, h, w, pixels)) {
    free(dib);
    free(pixels);
    return;
  }
  uint8_t* bits = DibBitsOf(dib);
  MapPixelsToDib(pixels, bits, image->lut, h, w);
  for (int i = 0; i < 256; i++) {
    dib->colours[i].red = dib->colours[i].green = dib->colours[i].blue = (uint8_t)i;
    dib->colours[i].reserved = 0;
  }
  GdiHandle bitmap = GdiCreateWindowBitmap(w, h);
  CheckBitmapCreated(bitmap, "Interp");
  if (bitmap) GdiCopyDibToBitmap(bitmap, image->palette, dib, bits);
  image->pixels = pixels;
  image->dibHeader = dib;
  image->dibBits = bits;
  image->deviceBitmap = bitmap;
  image->sourceX = 0;
  image->sourceY = 0;
  image->sourceWidth = w;
  image->sourceHeight = h;
}

// The enhancement filter's fast routine, built for SSE2 with no fused multiply-add
// (the program calls it only where the processor has SSE2). It gives the plain
// routine's pixels: integer steps compute the same integers, every double sum is
// taken in the plain order (terms a pixel does not use add +0.0, which leaves a sum
// of non-negative terms as it is), and the refined direction's angle is binned by
// exact side tests, the plain atan2 deciding whenever the sums lie near a bin's edge.
#include "process/enhance_engine_steps.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Window offsets of the eight direction lines (dx, dy), as the plain estimate has them.
const int kLines[8][4][2] = {
    {{1, 0}, {-1, 0}, {2, 0}, {-2, 0}},   {{1, 0}, {-1, 0}, {2, 1}, {-2, -1}},
    {{1, 1}, {-1, -1}, {2, 2}, {-2, -2}}, {{0, 1}, {0, -1}, {1, 2}, {-1, -2}},
    {{0, -1}, {0, 1}, {0, -2}, {0, 2}},   {{0, -1}, {0, 1}, {1, -2}, {-1, 2}},
    {{1, -1}, {-1, 1}, {2, -2}, {-2, 2}}, {{1, 0}, {-1, 0}, {2, -1}, {-2, 1}},
};

inline __m128i AbsDiff16(__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }

// Pixels 0..4095: a line's four differences sum to at most 16380, a 16-bit lane. The
// smallest sum picks the same direction as the smallest (7 x sum) / 2, which grows
// strictly with the sum; ties keep the lower direction.
}  // namespace

int32_t EstimateDirectionsFast(const int16_t* I, int32_t columns, int32_t rows, uint8_t* direction,
                               int32_t* anisotropy) {
  ptrdiff_t offsets[8][4];
  for (int k = 0; k < 8; k++)
    for (int o = 0; o < 4; o++) offsets[k][o] = (ptrdiff_t)kLines[k][o][1] * columns + kLines[k][o][0];
  for (int32_t y = 0; y < rows; y++) {
    int32_t x = 0;
    if (y >= 2 && y < rows - 2) {
      for (; x < 2 && x < columns; x++) EstimateDirectionAt(I, columns, rows, x, y, direction, anisotropy);
      // Blocks of eight; the last block may overlap the one before (same values).
      for (bool more = columns - 4 >= 8; more;) {
        if (x + 8 > columns - 2) x = columns - 2 - 8;
        more = x + 8 < columns - 2;
        const int16_t* p = I + (size_t)y * columns + x;
        __m128i v = _mm_loadu_si128((const __m128i*)p);
        __m128i S[8];
        for (int k = 0; k < 8; k++) {
          __m128i s = AbsDiff16(_mm_loadu_si128((const __m128i*)(p + offsets[k][0])), v);
          s = _mm_add_epi16(s, AbsDiff16(_mm_loadu_si128((const __m128i*)(p + offsets[k][1])), v));
          s = _mm_add_epi16(s, AbsDiff16(_mm_loadu_si128((const __m128i*)(p + offsets[k][2])), v));
          s = _mm_add_epi16(s, AbsDiff16(_mm_loadu_si128((const __m128i*)(p + offsets[k][3])), v));
          S[k] = s;
        }
        __m128i best = S[0], bestK = _mm_setzero_si128();
        for (int k = 1; k < 8; k++) {
          __m128i lower = _mm_cmplt_epi16(S[k], best);
          best = _mm_min_epi16(S[k], best);
          bestK = _mm_or_si128(_mm_and_si128(lower, _mm_set1_epi16((int16_t)k)), _mm_andnot_si128(lower, bestK));
        }
        __m128i opposite = _mm_setzero_si128();
        for (int k = 0; k < 8; k++) {
          __m128i is = _mm_cmpeq_epi16(bestK, _mm_set1_epi16((int16_t)k));
          opposite = _mm_or_si128(opposite, _mm_and_si128(is, S[(k + 4) % 8]));
        }
        _mm_storel_epi64((__m128i*)(direction + (size_t)y * columns + x), _mm_packus_epi16(bestK, bestK));
        int16_t b[8], o[8];
        _mm_storeu_si128((__m128i*)b, best);
        _mm_storeu_si128((__m128i*)o, opposite);
        int32_t* a = anisotropy + (size_t)y * columns + x;
        for (int i = 0; i < 8; i++) a[i] = (7 * (int32_t)o[i]) / 2 - (7 * (int32_t)b[i]) / 2;
        x += 8;
      }
    }
    for (; x < columns; x++) EstimateDirectionAt(I, columns, rows, x, y, direction, anisotropy);
  }
  return 1;
}

namespace {

// The bin edges of the refined angle: where (a + 0.196349541) x 2.5464790875166856
// reaches n = 1..8. A side test y cos e - x sin e, which has the sign of the angle
// less the edge, decides a bin when it exceeds 1e-9 (|x| + |y|): the angle is then
// more than 1e-9 from the edge, far beyond the rounding of atan2 and of the plain
// expression, so the plain routine gives that bin too. The bin to test is guessed
// from a pseudo-angle that grows with the angle; the two side tests of its edges
// confirm it, and atan2 decides whenever they do not.
struct AngleEdges {
  double cosines[10], sines[10];
  __m128d pseudo[4]; // x / (|x| + y) of edges 1..8, falling as the angle grows
  int32_t zeroBin;   // of sums that are both +0 (a flat neighbourhood, a zero background)
};

void BuildAngleEdges(AngleEdges* edges) {
  double p[8];
  for (int n = 0; n <= 9; n++) {
    double e = n / 2.5464790875166856 - 0.196349541;
    edges->cosines[n] = cos(e);
    edges->sines[n] = sin(e);
    if (n >= 1 && n <= 8) p[n - 1] = edges->cosines[n] / (fabs(edges->cosines[n]) + edges->sines[n]);
  }
  for (int i = 0; i < 4; i++) edges->pseudo[i] = _mm_set_pd(p[2 * i + 1], p[2 * i]);
  edges->zeroBin = RefinedDirectionOf(0.0, 0.0);
}

inline int32_t BinOfAngle(double sy, double sx, const AngleEdges& edges) {
  if (sy == 0.0) {
    if (sx == 0.0 && !std::signbit(sx) && !std::signbit(sy)) return edges.zeroBin;
    return RefinedDirectionOf(sy, sx);
  }
  double x = sy < 0.0 ? -sx : sx, y = sy < 0.0 ? -sy : sy; // the same line, angle in (0, pi)
  // Past edge n (roughly) when x < its pseudo-angle x (|x| + y).
  __m128d X = _mm_set1_pd(x), L = _mm_set1_pd(fabs(x) + y);
  int b = 0;
  for (int i = 0; i < 4; i++) {
    int bits = _mm_movemask_pd(_mm_cmplt_pd(X, _mm_mul_pd(edges.pseudo[i], L)));
    b += (bits & 1) + (bits >> 1);
  }
  double tolerance = 1e-9 * (fabs(x) + y);
  double below = y * edges.cosines[b] - x * edges.sines[b];         // > 0: above edge b
  double above = y * edges.cosines[b + 1] - x * edges.sines[b + 1]; // < 0: below edge b + 1
  bool sure = (b == 0 || below > tolerance) && (b == 8 || above < -tolerance);
  if (!sure) return RefinedDirectionOf(sy, sx);
  return b % 8;
}

}  // namespace

int32_t RefinedDirectionFast(double sy, double sx) {
  AngleEdges edges;
  BuildAngleEdges(&edges);
  return BinOfAngle(sy, sx, edges);
}

// The 3 x 3 histograms of the directions four pixels at a time: each row's
// anisotropies spread into eight planes by direction (zero outside the image),
// summed over three columns and then over three rows. The triples, their last
// greatest (from 0, else triple 7) and its three members follow in 32-bit lanes;
// the angle's sums are then taken as the plain routine takes them.
int32_t RefineDirectionsFast(const uint8_t* D, const int32_t* A, int32_t columns, int32_t rows, uint8_t* refined) {
  double cosines[16], sines[16];
  RefineAngleTables(cosines, sines);
  AngleEdges edges;
  BuildAngleEdges(&edges);
  double memberCos[8][3], memberSin[8][3];
  for (int j = 0; j < 8; j++)
    for (int m = 0; m < 3; m++) {
      int k = (j + m) % 8;
      int angle = (j >= 6 && k >= j) ? k - 8 : k;
      memberCos[j][m] = cosines[angle + 8];
      memberSin[j][m] = sines[angle + 8];
    }
  const size_t width = ((size_t)columns + 3) / 4 * 4; // lanes a plane row holds
  const size_t spread = width + 8;
  // Three rows of column sums (and a zero row), the spread row, the lanes' results.
  int32_t* buffer = (int32_t*)malloc((4 * 8 * width + 8 * spread + 4 * width) * sizeof(int32_t));
  if (!buffer) return 0;
  int32_t* zero = buffer;
  int32_t* ring[3] = {buffer + 8 * width, buffer + 16 * width, buffer + 24 * width};
  int32_t* planes = buffer + 32 * width;
  int32_t* lanes = planes + 8 * spread;
  memset(zero, 0, 8 * width * sizeof(int32_t));
  auto columnSums = [&](int32_t q, int32_t* out) {
    memset(planes, 0, 8 * spread * sizeof(int32_t));
    const uint8_t* d = D + (size_t)q * columns;
    const int32_t* a = A + (size_t)q * columns;
    for (int32_t x = 0; x < columns; x++) planes[d[x] * spread + x + 1] = a[x];
    for (int k = 0; k < 8; k++) {
      const int32_t* p = planes + k * spread;
      int32_t* o = out + k * width;
      for (size_t x = 0; x < width; x += 4) {
        __m128i v = _mm_add_epi32(_mm_loadu_si128((const __m128i*)(p + x)),
                                  _mm_loadu_si128((const __m128i*)(p + x + 1)));
        _mm_storeu_si128((__m128i*)(o + x), _mm_add_epi32(v, _mm_loadu_si128((const __m128i*)(p + x + 2))));
      }
    }
  };
  // Row q's column sums are in ring[q % 3].
  if (rows > 0) columnSums(0, ring[0]);
  for (int32_t y = 0; y < rows; y++) {
    const int32_t* above = y > 0 ? ring[(y + 2) % 3] : zero;
    const int32_t* here = ring[y % 3];
    const int32_t* below = zero;
    if (y + 1 < rows) {
      columnSums(y + 1, ring[(y + 1) % 3]);
      below = ring[(y + 1) % 3];
    }
    for (size_t x = 0; x < width; x += 4) {
      __m128i H[8];
      for (int k = 0; k < 8; k++) {
        size_t o = k * width + x;
        H[k] = _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128((const __m128i*)(above + o)),
                                           _mm_loadu_si128((const __m128i*)(here + o))),
                             _mm_loadu_si128((const __m128i*)(below + o)));
      }
      __m128i most = _mm_setzero_si128(), j = _mm_set1_epi32(7);
      for (int t = 0; t < 8; t++) {
        __m128i T = _mm_add_epi32(_mm_add_epi32(H[t], H[(t + 1) % 8]), H[(t + 2) % 8]);
        __m128i lower = _mm_cmpgt_epi32(most, T);
        most = _mm_or_si128(_mm_and_si128(lower, most), _mm_andnot_si128(lower, T));
        j = _mm_or_si128(_mm_and_si128(lower, j), _mm_andnot_si128(lower, _mm_set1_epi32(t)));
      }
      __m128i h0 = _mm_setzero_si128(), h1 = h0, h2 = h0;
      for (int t = 0; t < 8; t++) {
        __m128i is = _mm_cmpeq_epi32(j, _mm_set1_epi32(t));
        h0 = _mm_or_si128(h0, _mm_and_si128(is, H[t]));
        h1 = _mm_or_si128(h1, _mm_and_si128(is, H[(t + 1) % 8]));
        h2 = _mm_or_si128(h2, _mm_and_si128(is, H[(t + 2) % 8]));
      }
      _mm_storeu_si128((__m128i*)(lanes + 0), j);
      _mm_storeu_si128((__m128i*)(lanes + 4), h0);
      _mm_storeu_si128((__m128i*)(lanes + 8), h1);
      _mm_storeu_si128((__m128i*)(lanes + 12), h2);
      for (int i = 0; i < 4 && x + i < (size_t)columns; i++) {
        int jj = lanes[i];
        double sx = 0.0, sy = 0.0;
        sx += lanes[4 + i] * memberCos[jj][0];
        sy += lanes[4 + i] * memberSin[jj][0];
        sx += lanes[8 + i] * memberCos[jj][1];
        sy += lanes[8 + i] * memberSin[jj][1];
        sx += lanes[12 + i] * memberCos[jj][2];
        sy += lanes[12 + i] * memberSin[jj][2];
        refined[(size_t)y * columns + x + i] = (uint8_t)BinOfAngle(sy, sx, edges);
      }
    }
  }
  free(buffer);
  return 1;
}

namespace {

// The deviation and the 5 x 5 mean of every pixel from running sums: per column the
// sums of the rows in the window (kept as the window moves down), then per row the
// prefix sums of those, in 32-bit words that wrap: a window's sum (at most
// 121 x 4095^2 for squares) fits in 31 bits, so the difference of two prefixes is
// exact. Whole windows divide by a constant count.
inline int32_t SigmaOf(int32_t sum, int32_t sq, int32_t n) {
  int32_t mean = sum / n;
  int32_t variance = sq / n - mean * mean;
  return variance > 0 ? (int32_t)sqrt((double)variance) : 0;
}

struct RunningSums {
  uint32_t* column;        // sums of the window's rows, per column
  uint32_t* columnSquares; // and of their squares (null: not kept)
  uint32_t* prefix;        // prefix sums of the row of column sums, columns + 1
  uint32_t* prefixSquares;
};

// Row y's window rows are y - half .. y + half clipped; the sums move from row y - 1.
void MoveWindow(const int16_t* I, int32_t columns, int32_t rows, int32_t y, int32_t half, RunningSums* r) {
  if (y == 0) {
    memset(r->column, 0, (size_t)columns * sizeof(uint32_t));
    if (r->columnSquares) memset(r->columnSquares, 0, (size_t)columns * sizeof(uint32_t));
    for (int32_t q = 0; q <= half - 1 && q < rows; q++) {
      const int16_t* row = I + (size_t)q * columns;
      for (int32_t x = 0; x < columns; x++) {
        uint32_t v = (uint32_t)row[x];
        r->column[x] += v;
        if (r->columnSquares) r->columnSquares[x] += v * v;
      }
    }
  }
  int32_t in = y + half, out = y - half - 1;
  if (in < rows) {
    const int16_t* row = I + (size_t)in * columns;
    for (int32_t x = 0; x < columns; x++) {
      uint32_t v = (uint32_t)row[x];
      r->column[x] += v;
      if (r->columnSquares) r->columnSquares[x] += v * v;
    }
  }
  if (out >= 0) {
    const int16_t* row = I + (size_t)out * columns;
    for (int32_t x = 0; x < columns; x++) {
      uint32_t v = (uint32_t)row[x];
      r->column[x] -= v;
      if (r->columnSquares) r->columnSquares[x] -= v * v;
    }
  }
  r->prefix[0] = 0;
  for (int32_t x = 0; x < columns; x++) r->prefix[x + 1] = r->prefix[x] + r->column[x];
  if (r->columnSquares) {
    r->prefixSquares[0] = 0;
    for (int32_t x = 0; x < columns; x++) r->prefixSquares[x + 1] = r->prefixSquares[x] + r->columnSquares[x];
  }
}

// buffer: 6 x (columns + 1) words.
void SigmaAndMean(const int16_t* I, int32_t columns, int32_t rows, int32_t window, uint32_t* buffer,
                  int32_t* sigma, int32_t* low, int32_t* high, int32_t* mean) {
  const size_t w = (size_t)columns + 1;
  RunningSums deviation = {buffer, buffer + w, buffer + 2 * w, buffer + 3 * w};
  RunningSums five = {buffer + 4 * w, nullptr, buffer + 5 * w, nullptr};
  int32_t half = window / 2;
  int32_t lo = 0, hi = 0;
  const int32_t whole = window * window;
  for (int32_t y = 0; y < rows; y++) {
    MoveWindow(I, columns, rows, y, half, &deviation);
    MoveWindow(I, columns, rows, y, 2, &five);
    int32_t y0 = y - half < 0 ? 0 : y - half, y1 = y + half > rows - 1 ? rows - 1 : y + half;
    bool innerY = y0 == y - half && y1 == y + half;
    int32_t* srow = sigma + (size_t)y * columns;
    for (int32_t x = 0; x < columns; x++) {
      int32_t x0 = x - half < 0 ? 0 : x - half, x1 = x + half > columns - 1 ? columns - 1 : x + half;
      int32_t sum = (int32_t)(deviation.prefix[x1 + 1] - deviation.prefix[x0]);
      int32_t sq = (int32_t)(deviation.prefixSquares[x1 + 1] - deviation.prefixSquares[x0]);
      int32_t s;
      if (innerY && x0 == x - half && x1 == x + half && whole == 81)
        s = SigmaOf(sum, sq, 81);
      else
        s = SigmaOf(sum, sq, (x1 - x0 + 1) * (y1 - y0 + 1));
      srow[x] = s;
      if (y == 0 && x == 0) lo = hi = s;
      if (s < lo) lo = s;
      if (s > hi) hi = s;
    }
    int32_t m0 = y - 2 < 0 ? 0 : y - 2, m1 = y + 2 > rows - 1 ? rows - 1 : y + 2;
    int32_t* mrow = mean + (size_t)y * columns;
    for (int32_t x = 0; x < columns; x++) {
      int32_t x0 = x - 2 < 0 ? 0 : x - 2, x1 = x + 2 > columns - 1 ? columns - 1 : x + 2;
      int32_t n = (x1 - x0 + 1) * (m1 - m0 + 1);
      double m = (double)(int32_t)(five.prefix[x1 + 1] - five.prefix[x0]) / (double)n; // as MeanOfWindow
      mrow[x] = !(m > 0.5) ? 0 : m > 4095.0 ? 4095 : (int32_t)m;
    }
  }
  *low = lo;
  *high = hi;
}

// The smoothing works on a padded copy: 5 cells of zeros around the image (more on
// the right, where a group's spare lanes read), and directions padded with 8, which
// no mask admits.
const int kPad = 5, kPadRight = 5 + 8;
// Two vectors a group: enough sums in flight, and few lanes padded to a neighbour's
// larger kernel.
const int kVectors = 2;
const int kLanes = 2 * kVectors; // pixels a group

struct PixelKernel {
  const double* centre;  // the kernel's centre cell; rows kKernelSide apart
  const uint64_t* masks; // by the neighbour's padded direction: all ones when it may contribute
  int32_t half;
  int32_t entry, dp;
  bool masked; // some neighbour direction is excluded
};

template <bool kMasked>
inline void SmoothGroup(const double* Ipad, const uint8_t* Dpad, size_t stride, const PixelKernel* k, int32_t half,
                        __m128d* sum, __m128d* wsum) {
  for (int v = 0; v < kVectors; v++) sum[v] = wsum[v] = _mm_setzero_pd();
  for (int32_t r = -half; r <= half; r++) {
    const double* irow = Ipad + (ptrdiff_t)r * (ptrdiff_t)stride;
    const uint8_t* drow = Dpad + (ptrdiff_t)r * (ptrdiff_t)stride;
    const ptrdiff_t kr = (ptrdiff_t)r * kKernelSide;
    for (int32_t c = -half; c <= half; c++) {
      for (int v = 0; v < kVectors; v++) {
        const PixelKernel& a = k[2 * v];
        const PixelKernel& b = k[2 * v + 1];
        __m128d w = _mm_set_pd(b.centre[kr + c], a.centre[kr + c]);
        if (kMasked) {
          __m128i ma = _mm_loadl_epi64((const __m128i*)(a.masks + drow[2 * v + c]));
          __m128i mb = _mm_loadl_epi64((const __m128i*)(b.masks + drow[2 * v + 1 + c]));
          w = _mm_and_pd(w, _mm_castsi128_pd(_mm_unpacklo_epi64(ma, mb)));
          wsum[v] = _mm_add_pd(wsum[v], w);
        }
        sum[v] = _mm_add_pd(sum[v], _mm_mul_pd(w, _mm_loadu_pd(irow + 2 * v + c)));
      }
    }
  }
}

inline int32_t SmoothResult(double sum, double wsum) {
  double v = wsum > 0.0 ? sum / wsum : 0.0;
  if (!(v > 0.5)) return 0;
  if (v > 4095.0) return 4095;
  return (int32_t)v;
}

struct SmoothBuffers {
  double* Ipad;
  uint8_t* Dpad;
  PixelKernel* kernels;
};

size_t PaddedStride(int32_t columns) { return (size_t)columns + kPad + kPadRight; }
size_t PaddedCount(int32_t columns, int32_t rows) { return PaddedStride(columns) * ((size_t)rows + 2 * kPad); }

bool NewSmoothBuffers(int32_t columns, int32_t rows, SmoothBuffers* b) {
  b->Ipad = (double*)calloc(PaddedCount(columns, rows), sizeof(double));
  b->Dpad = (uint8_t*)malloc(PaddedCount(columns, rows));
  b->kernels = (PixelKernel*)malloc(((size_t)columns + kLanes) * sizeof(PixelKernel));
  return b->Ipad && b->Dpad && b->kernels;
}

void FreeSmoothBuffers(SmoothBuffers* b) {
  free(b->Ipad);
  free(b->Dpad);
  free(b->kernels);
}

void DirectionalSmoothFast(const int16_t* I, const uint8_t* D, const int32_t* sigma, int32_t columns, int32_t rows,
                           int32_t lo, int32_t hi, const KernelTable* table, const SmoothBuffers& buffers,
                           int32_t* out) {
  size_t stride = PaddedStride(columns);
  double* Ipad = buffers.Ipad;
  uint8_t* Dpad = buffers.Dpad;
  PixelKernel* kernels = buffers.kernels;
  int8_t* entries = NewStrengthEntries(lo, hi); // null: each entry computed on its own
  {
    memset(Dpad, 8, PaddedCount(columns, rows));
    for (int32_t y = 0; y < rows; y++) {
      double* irow = Ipad + (size_t)(y + kPad) * stride + kPad;
      uint8_t* drow = Dpad + (size_t)(y + kPad) * stride + kPad;
      for (int32_t x = 0; x < columns; x++) irow[x] = I[(size_t)y * columns + x];
      memcpy(drow, D + (size_t)y * columns, (size_t)columns);
    }
    double fullSums[kKernelStrengths][kKernelDirections];
    KernelFullSums(table, fullSums);
    // masks[m][dp][dq]: whether a neighbour of direction dq (8: outside) may add to
    // a pixel of direction dp whose kernel allows differences up to m.
    alignas(16) uint64_t masks[6][8][9];
    for (int m = 0; m < 6; m++)
      for (int dp = 0; dp < 8; dp++)
        for (int dq = 0; dq < 9; dq++) {
          int d = (dp - dq) & 7;
          masks[m][dp][dq] = dq < 8 && (d > 4 ? 8 - d : d) <= m ? ~(uint64_t)0 : 0;
        }
    for (int32_t y = 0; y < rows; y++) {
      for (int32_t x = 0; x < columns; x++) {
        size_t p = (size_t)y * columns + x;
        int entry = StrengthEntryOf(sigma[p], lo, hi, entries);
        const KernelEntry* e = &table->entries[entry];
        int dp = D[p];
        int m = e->MaxDirDiff < 0 ? 0 : e->MaxDirDiff > 5 ? 5 : e->MaxDirDiff;
        PixelKernel& k = kernels[x];
        k.centre = e->kernels[dp] + 5 * kKernelSide + 5;
        k.masks = masks[m][dp];
        k.half = e->Size / 2;
        k.entry = entry;
        k.dp = dp;
        k.masked = m < 4;
      }
      for (int32_t x = columns; x < columns + kLanes; x++) kernels[x] = kernels[columns - 1];
      const double* irow = Ipad + (size_t)(y + kPad) * stride + kPad;
      const uint8_t* drow = Dpad + (size_t)(y + kPad) * stride + kPad;
      for (int32_t x = 0; x < columns; x += kLanes) {
        const PixelKernel* k = kernels + x;
        int32_t half = 0;
        bool masked = false;
        for (int i = 0; i < kLanes; i++) {
          if (k[i].half > half) half = k[i].half;
          masked = masked || k[i].masked;
        }
        int32_t last = x + kLanes - 1 < columns ? x + kLanes - 1 : columns - 1;
        bool whole = x - half >= 0 && last + half < columns && y - half >= 0 && y + half < rows;
        alignas(16) double sums[kLanes], wsums[kLanes];
        __m128d sum[kVectors], wsum[kVectors];
        if (masked || !whole) {
          SmoothGroup<true>(irow + x, drow + x, stride, k, half, sum, wsum);
          for (int v = 0; v < kVectors; v++) {
            _mm_store_pd(sums + 2 * v, sum[v]);
            _mm_store_pd(wsums + 2 * v, wsum[v]);
          }
        } else {
          SmoothGroup<false>(irow + x, drow + x, stride, k, half, sum, wsum);
          for (int v = 0; v < kVectors; v++) _mm_store_pd(sums + 2 * v, sum[v]);
          for (int i = 0; i < kLanes; i++) wsums[i] = fullSums[k[i].entry][k[i].dp];
        }
        int32_t* o = out + (size_t)y * columns + x;
        for (int i = 0; i < kLanes && x + i < columns; i++) o[i] = SmoothResult(sums[i], wsums[i]);
      }
    }
  }
  free(entries);
}

}  // namespace

bool EnhancePixelsFast(int16_t* pixels, int32_t columns, int32_t rows, const EnhanceParams* params,
                       const KernelTable* table) {
  size_t count = (size_t)columns * rows;
  for (size_t i = 0; i < count; i++)
    if (pixels[i] < 0 || pixels[i] > 4095) return false;
  int32_t window = params->VarianceWindow < 1 ? 1 : params->VarianceWindow;
  if (window > 11) return false;
  uint8_t* direction = (uint8_t*)malloc(count);
  uint8_t* refined = (uint8_t*)malloc(count);
  int32_t* anisotropy = (int32_t*)malloc(count * sizeof(int32_t));
  int32_t* sigma = anisotropy; // the anisotropy is spent once the directions are refined
  int32_t* scratch = (int32_t*)malloc(count * sizeof(int32_t));
  uint32_t* running = (uint32_t*)malloc(6 * ((size_t)columns + 1) * sizeof(uint32_t));
  SmoothBuffers buffers;
  bool ok = NewSmoothBuffers(columns, rows, &buffers);
  ok = ok && direction && refined && anisotropy && scratch && running;
  if (ok) {
    EstimateDirectionsFast(pixels, columns, rows, direction, anisotropy);
    ok = RefineDirectionsFast(direction, anisotropy, columns, rows, refined) != 0;
  }
  if (ok) {
    int32_t sMin, sMax, lo, hi;
    SigmaAndMean(pixels, columns, rows, window, running, sigma, &sMin, &sMax, scratch);
    DeviationThresholds(sMin, sMax, params, &lo, &hi);
    VarianceBlend(pixels, scratch, sigma, count, lo, hi, params->SharpenGainEdge, params->SharpenGainFlat);
    DirectionalSmoothFast(pixels, refined, sigma, columns, rows, lo, hi, table, buffers, scratch);
    VarianceBlend(pixels, scratch, sigma, count, lo, hi, params->BlendGainEdge, params->BlendGainFlat);
  }
  FreeSmoothBuffers(&buffers);
  free(direction);
  free(refined);
  free(anisotropy);
  free(scratch);
  free(running);
  return ok;
}

#else

int32_t EstimateDirectionsFast(const int16_t*, int32_t, int32_t, uint8_t*, int32_t*) { return 0; }
int32_t RefineDirectionsFast(const uint8_t*, const int32_t*, int32_t, int32_t, uint8_t*) { return 0; }
int32_t RefinedDirectionFast(double, double) { return -1; }
bool EnhancePixelsFast(int16_t*, int32_t, int32_t, const EnhanceParams*, const KernelTable*) { return false; }

#endif

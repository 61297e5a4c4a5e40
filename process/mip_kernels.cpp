/*
 * Projects a stack of slices into maximum intensity views, and carries what still shows on three
 * such views back onto the slices as keep masks. A projection call checks its sizes, runs a kernel
 * over a window of slices and lets InParts or ProjectAxisViews split the work among crew threads.
 * The kernels only raise pixels, so the caller must hand over an output buffer with its starting
 * values, normally zeros, already set; further windows can then be added to the same buffer.
 * gMipSettings.weighting, gMipProgress and gMipParallelSamples are read during a run, so they must
 * hold still until it returns.
 */
#include "process/mip_kernels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/interpolation.h"
#include "process/mip_settings.h"
#include "store/numeric.h"
#include "store/work_crew.h"

const double MipDistanceThresholds[kMipThresholdCount] = {0.00, 0.05, 0.10, 0.15, 0.20, 0.25,
                                                          0.30, 0.35, 0.40, 0.45, 0.50};
MipProgressHook gMipProgress = nullptr;

static const double kRadiansPerDegree = 0.017453292519943295;

// The slices a run may read, and whether it tells its progress (a run over a window
// leaves that to its caller).
// A part of a run on the crew takes the indexes from .. to - 1 of the axis its kernel
// splits (each kernel's parts write disjoint output pixels); only the first part tells
// progress.
struct Window {
  int32_t first, last;
  bool quiet;
  int32_t from, to;
};

static Window WholeOf(const StudyRecord* volume) { return Window{0, MipSliceCount(volume) - 1, false, 0, 0}; }

static Window WindowOf(const StudyRecord* volume, const MipSliceWindow* window) {
  if (!window) return WholeOf(volume);
  Window w = {window->first, window->last, true, 0, 0};
  if (w.first < 0) w.first = 0;
  if (w.last > MipSliceCount(volume) - 1) w.last = MipSliceCount(volume) - 1;
  return w;
}

static inline bool Holds(const Window& w, int32_t s) { return s >= w.first && s <= w.last; }

// A run of fewer samples stays on the calling thread. Four slices of 512 x 512 make exactly
// 1,048,576 and may be split.
uint64_t gMipParallelSamples = (uint64_t)1 << 20;

// body(part window) for the parts of extent indexes, on the crew when the run is
// large enough.
template <typename Body>
static void InParts(const Window& w, int32_t extent, uint64_t samples, Body body) {
  struct Dispatch {
    const Window* w;
    int32_t extent;
    Body* body;
    static void Run(void* c, int32_t part, int32_t parts) {
      Dispatch* d = (Dispatch*)c;
      Window pw = *d->w;
      // Each part ends where the next begins, so no index is missed or done twice: 10 indexes in 4
      // parts start at 0, 2, 5 and 7. The product is taken in 64 bits so that a large extent
      // cannot overflow it.
      pw.from = (int32_t)((int64_t)d->extent * part / parts);
      pw.to = (int32_t)((int64_t)d->extent * (part + 1) / parts);
      pw.quiet = d->w->quiet || part != 0;
      if (pw.from < pw.to) (*d->body)(pw);
    }
  };
  int32_t parts = samples >= gMipParallelSamples ? CrewThreads() : 1;
  if (parts > extent) parts = extent;
  if (parts < 1) parts = 1;
  // d points at locals of this call, so RunCrewTask may return only when all parts have ended.
  Dispatch d = {&w, extent, &body};
  if (parts == 1)
    Dispatch::Run(&d, 0, 1);
  else
    RunCrewTask(Dispatch::Run, &d, parts);
}

static void Progress(const Window& w, const char* label, double done, double total) {
  if (w.quiet || !gMipProgress || total <= 0) return;
  gMipProgress(label, (int)(done / total * 100.0 + 0.5));
}

int32_t MipFrameSize(const StudyRecord* volume) {
  // 0 stands for a volume that cannot be projected: the kernels need square frames and at least
  // one slice. Callers test just this one value.
  if (!volume || !volume->images || volume->columns <= 0 || volume->columns != volume->rows) return 0;
  return MipSliceCount(volume) > 0 ? volume->columns : 0;
}

int32_t MipSliceCount(const StudyRecord* volume) {
  if (!volume || !volume->images) return 0;
  // When firstImage is set, the first record is not counted as a slice. Slice skips it with the
  // same offset, and the two must stay in step.
  int32_t b = volume->imageCount - (volume->firstImage ? 1 : 0);
  return b > 0 ? b : 0;
}

static const ImageRecord* Slice(const StudyRecord* volume, int32_t s) {
  return &volume->images[s + (volume->firstImage ? 1 : 0)];
}

// The voxel at an integer position of slice s, 0 when its keep mask drops it.
static inline int Kept(const ImageRecord* slice, int32_t n, int32_t row, int32_t column) {
  size_t at = (size_t)row * (size_t)n + (size_t)column;
  if (slice->roiMask && !slice->roiMask[at]) return 0;
  return slice->pixels[at];
}

static inline void Raise(int16_t* out, size_t at, int v) {
  if (v > out[at]) out[at] = (int16_t)v;
}

// Frame row or column of slice s when the slice direction is an axis of the view.
static inline int32_t SlicePosition(int32_t n, int32_t b, int32_t s) { return n / 2 + (b - b / 2) - 1 - s; }

// One slice row into two running-maximum rows (the views that keep its columns) and
// its own maximum (the view that keeps the row index). Written so that the compiler
// can vectorise the unmasked case.
static int RaiseRow(const int16_t* source, const uint8_t* mask, int32_t n, int16_t* first, int16_t* second) {
  int16_t top = 0;
  if (!mask) {
    for (int32_t k = 0; k < n; k++) {
      int16_t v = source[k];
      first[k] = first[k] > v ? first[k] : v;
      second[k] = second[k] > v ? second[k] : v;
      top = top > v ? top : v;
    }
  } else {
    for (int32_t k = 0; k < n; k++) {
      int16_t v = mask[k] ? source[k] : (int16_t)0;
      first[k] = first[k] > v ? first[k] : v;
      second[k] = second[k] > v ? second[k] : v;
      top = top > v ? top : v;
    }
  }
  return top;
}

// A row nobody keeps a view for (the slice lies outside the frame).
static int RaiseRowOnly(const int16_t* source, const uint8_t* mask, int32_t n, int16_t* second) {
  int16_t top = 0;
  for (int32_t k = 0; k < n; k++) {
    int16_t v = !mask || mask[k] ? source[k] : (int16_t)0;
    second[k] = second[k] > v ? second[k] : v;
    top = top > v ? top : v;
  }
  return top;
}

// The three axis-aligned views in one pass over the slice rows: along the rows into
// alongRows (row P(s)), along the slices into alongSlices (row j), and each row's
// maximum into alongColumns, at (P(s), j) or, transposed, at (j, P(s)).
static void AxisViewRows(const StudyRecord* volume, int16_t* alongRows, int16_t* alongColumns,
                         int16_t* alongSlices, bool columnsTransposed, const Window& w) {
  int32_t n = MipFrameSize(volume), b = MipSliceCount(volume);
  for (int32_t s = w.first; s <= w.last; s++) {
    const ImageRecord* slice = Slice(volume, s);
    // With n = 256 and 100 slices, slice 0 falls on 177 and slice 99 on 78. With more slices than
    // n, the outer ones fall outside the frame.
    int32_t p = SlicePosition(n, b, s);
    bool inFrame = p >= 0 && p < n;
    for (int32_t j = w.from; j < w.to; j++) {
      const int16_t* row = slice->pixels + (size_t)j * n;
      const uint8_t* mask = slice->roiMask ? slice->roiMask + (size_t)j * n : nullptr;
      if (inFrame) {
        int top = RaiseRow(row, mask, n, alongRows + (size_t)p * n, alongSlices + (size_t)j * n);
        Raise(alongColumns, columnsTransposed ? (size_t)j * n + p : (size_t)p * n + j, top);
      } else {
        // Such a slice still counts in the view along the slices, where its position does not
        // matter.
        RaiseRowOnly(row, mask, n, alongSlices + (size_t)j * n);
      }
    }
  }
}

// The rows j are split among the parts; each part raises a view along the rows of
// its own, and those are raised into alongRows at the end.
static void ProjectAxisViews(const StudyRecord* volume, int16_t* alongRows, int16_t* alongColumns,
                             int16_t* alongSlices, bool columnsTransposed, const Window& w) {
  int32_t n = MipFrameSize(volume);
  size_t image = (size_t)n * (size_t)n;
  uint64_t samples = (uint64_t)(w.last - w.first + 1) * image;
  // Splitting by j keeps the parts apart in alongColumns and alongSlices, whose pixels depend on
  // j. Row p of alongRows depends on the slice alone, so all parts would write it at once; hence
  // the separate copies.
  int32_t parts = samples >= gMipParallelSamples ? CrewThreads() : 1;
  int16_t* own = parts > 1 ? (int16_t*)calloc((size_t)parts * image, sizeof(int16_t)) : nullptr;
  // Also taken when the copies cannot be allocated: the run then stays on one thread but gives the
  // same result.
  if (!own) {
    Window whole = w;
    whole.from = 0;
    whole.to = n;
    AxisViewRows(volume, alongRows, alongColumns, alongSlices, columnsTransposed, whole);
    return;
  }
  struct Dispatch {
    const StudyRecord* volume;
    int16_t *own, *alongColumns, *alongSlices;
    bool transposed;
    const Window* w;
    int32_t n;
    static void Run(void* c, int32_t part, int32_t parts) {
      Dispatch* d = (Dispatch*)c;
      Window pw = *d->w;
      pw.from = (int32_t)((int64_t)d->n * part / parts);
      pw.to = (int32_t)((int64_t)d->n * (part + 1) / parts);
      AxisViewRows(d->volume, d->own + (size_t)part * d->n * d->n, d->alongColumns, d->alongSlices, d->transposed,
                   pw);
    }
  } d = {volume, own, alongColumns, alongSlices, columnsTransposed, &w, n};
  RunCrewTask(Dispatch::Run, &d, parts);
  for (int32_t part = 0; part < parts; part++) {
    const int16_t* from = own + (size_t)part * image;
    for (size_t i = 0; i < image; i++) alongRows[i] = alongRows[i] > from[i] ? alongRows[i] : from[i];
  }
  free(own);
}

static void OrthogonalViews(const StudyRecord* volume, int16_t* out, const Window& w) {
  int32_t n = MipFrameSize(volume);
  if (!n || !out) return;
  size_t image = (size_t)n * (size_t)n;
  // out holds three images of n x n: along the rows, along the columns, along the slices.
  ProjectAxisViews(volume, out, out + image, out + 2 * image, false, w);
}

void ProjectOrthogonalViews(const StudyRecord* volume, int16_t* out) { OrthogonalViews(volume, out, WholeOf(volume)); }

// The order the slices are visited in does not change a maximum.
static void OrthogonalViewsCoronal(const StudyRecord* volume, int16_t* out, const Window& w) {
  int32_t n = MipFrameSize(volume);
  if (!n || !out) return;
  size_t image = (size_t)n * (size_t)n;
  // Here the view along the slices comes first and the one along the rows last, and the view along
  // the columns is transposed, so that slice rows run down both it and the first. BuildMipRoiMasks
  // expects these same two layouts.
  ProjectAxisViews(volume, out + 2 * image, out + image, out, true, w);
}

void ProjectOrthogonalViewsCoronal(const StudyRecord* volume, int16_t* out) {
  OrthogonalViewsCoronal(volume, out, WholeOf(volume));
}

// In plane, fixed is the slice and second the column; otherwise fixed is the column and second a
// frame position across the slices, shifted to a slice number. With n = 255 and 100 slices the
// shift is 50 - 127 = -77, so position 127 reads slice 50. Positions outside give 0. Keep masks
// are not looked at.
int SampleVoxel(const StudyRecord* volume, int32_t fixed, int32_t first, int32_t second, int mode) {
  int32_t n = MipFrameSize(volume), b = MipSliceCount(volume);
  if (!n || first < 0 || first >= n) return 0;
  if (mode == MipInPlane) {
    if (fixed < 0 || fixed >= b || second < 0 || second >= n) return 0;
    return Slice(volume, fixed)->pixels[(size_t)first * n + second];
  }
  // The centre of the frame falls on the middle of the stack.
  int32_t slice = second + RoundToInt(b / 2 - (n - 1) / 2.0);
  if (fixed < 0 || fixed >= n || slice < 0 || slice >= b) return 0;
  return Slice(volume, slice)->pixels[(size_t)first * n + fixed];
}

// Whether a neighbour's second coordinate (column, or frame slice position) counts.
static bool NeighbourInside(const StudyRecord* volume, int32_t n, int32_t row, int32_t second, int mode) {
  if (row < 0 || row >= n) return false;
  if (mode == MipInPlane) return second >= 0 && second < n;
  // Must use the same shift as SampleVoxel: a neighbour that passed here but lay outside there
  // would add weight with a value of 0.
  int32_t b = MipSliceCount(volume);
  int32_t slice = second + RoundToInt(b / 2 - (n - 1) / 2.0);
  return slice >= 0 && slice < b;
}

// a is the row position, p the column or slice position. Near a voxel its own value is returned;
// elsewhere the neighbours are averaged. With a threshold of 0.25, (10.1, 20.1) has a distance of
// 0.1 + 0.1 = 0.2 and takes voxel (10, 20), while (10.3, 20.2) at 0.5 is averaged.
int SampleVoxelWeighted(const StudyRecord* volume, int32_t frameSize, int32_t fixed, double a, double p, int mode,
                        double threshold, int fourNeighbours) {
  int32_t n = frameSize;
  if (n <= 0 || !(a >= 0 && a < n) || !(p >= 0 && p < n)) return 0;
  int32_t l = (int32_t)a, m = (int32_t)p;
  double fa = a - l, fp = p - m;
  // The third row lies on the nearer side, so the nine neighbours surround the nearest voxel: 10.3
  // uses rows 9, 10 and 11, while 10.7 uses 10, 11 and 12.
  int32_t thirdRow = fa >= 0.5 ? l + 2 : l - 1;
  int32_t thirdColumn = fp >= 0.5 ? m + 2 : m - 1;
  double da = std::fabs(a - thirdRow), dp = std::fabs(p - thirdColumn);

  // The small margin lets a threshold of 0 still catch a position on a voxel. It also keeps the
  // distances used further down above 0.001, so the inverse weights cannot divide by zero.
  double t = threshold + 0.001;
  if (fa + fp <= t) return SampleVoxel(volume, fixed, l, m, mode);
  if (fa + (1 - fp) <= t) return SampleVoxel(volume, fixed, l, m + 1, mode);
  if ((1 - fa) + fp <= t) return SampleVoxel(volume, fixed, l + 1, m, mode);
  if ((1 - fa) + (1 - fp) <= t) return SampleVoxel(volume, fixed, l + 1, m + 1, mode);

  // Row and column are in range by now, so this matters across the slices, where a frame position
  // can lie outside the stack.
  if (!NeighbourInside(volume, n, l, m, mode)) return 0;
  struct Neighbour {
    int32_t row, second;
    double distance, bilinear;
  };
  const Neighbour all[9] = {
      {l, m, fa + fp, (1 - fa) * (1 - fp)},
      {l, m + 1, fa + (1 - fp), (1 - fa) * fp},
      {l + 1, m, (1 - fa) + fp, fa * (1 - fp)},
      {l + 1, m + 1, (1 - fa) + (1 - fp), fa * fp},
      {l, thirdColumn, fa + dp, 0},
      {l + 1, thirdColumn, (1 - fa) + dp, 0},
      {thirdRow, m, da + fp, 0},
      {thirdRow, m + 1, da + (1 - fp), 0},
      {thirdRow, thirdColumn, da + dp, 0},
  };
  int count = fourNeighbours ? 4 : 9;
  double sum = 0, weights = 0;
  for (int i = 0; i < count; i++) {
    const Neighbour& q = all[i];
    // A neighbour outside adds neither value nor weight, so a normalised average at the border is
    // not pulled towards 0.
    if (!NeighbourInside(volume, n, q.row, q.second, mode)) continue;
    double w;
    switch (gMipSettings.weighting) {
      case MipInvLinear: w = 1.0 / q.distance; break;
      case MipInvQuadratic: w = 1.0 / (q.distance * q.distance); break;
      case MipBiLinear: w = q.bilinear; break;
      default: w = 1.0; break;
    }
    sum += w * SampleVoxel(volume, fixed, q.row, q.second, mode);
    weights += w;
  }
  // Bi-linear weights add up to 1 and need no division: for fa = 0.3 and fp = 0.2 they are 0.56,
  // 0.14, 0.24 and 0.06. A corner outside the volume thus counts as 0.
  double v = gMipSettings.weighting == MipBiLinear ? sum : (weights > 0 ? sum / weights : 0);
  if (!(v > 0)) return 0;
  if (v > 4095) return 4095;
  return (int)v;
}

// A rotated sample of slice s: the nearest voxel, or the weighted value where the
// rounded position's voxel is kept.
static int RotatedSample(const StudyRecord* volume, int32_t n, int32_t s, double row, double column,
                         double threshold, int fourNeighbours) {
  int32_t r = RoundToInt(row), c = RoundToInt(column);
  if (r < 0 || r >= n || c < 0 || c >= n) return 0;
  const ImageRecord* slice = Slice(volume, s);
  if (gMipSettings.weighting == MipNoAveraging) return Kept(slice, n, r, c);
  // Only the nearest voxel's mask decides; SampleVoxelWeighted reads the neighbours whatever their
  // masks say.
  if (slice->roiMask && !slice->roiMask[(size_t)r * n + c]) return 0;
  return SampleVoxelWeighted(volume, n, s, row, column, MipInPlane, threshold, fourNeighbours);
}

static int RotateMipAxial(const StudyRecord* volume, int16_t* out, int32_t projections, double threshold,
                          int fourNeighbours, const Window& w) {
  // Only a quarter turn is sampled, and each angle fills four views. With N = 8, i = 1 is an
  // eighth of a turn and fills views 1, 5, 3 and 7. A count that is no multiple of 4 has no such
  // grouping and is refused. out must hold N images.
  int32_t n = MipFrameSize(volume), b = MipSliceCount(volume), N = projections;
  if (N < 4 || N % 4 != 0 || !n || !out) return 0;
  size_t image = (size_t)n * (size_t)n;
  double u = (n - 1) / 2.0;
  int32_t quarter = N / 4;
  // The slices are split among the parts: each writes its own output rows.
  InParts(w, w.last - w.first + 1, (uint64_t)(w.last - w.first + 1) * image * quarter, [&](const Window& pw) {
  int32_t span = pw.to - pw.from;
  for (int32_t i = 0; i < quarter; i++) {
    double theta = -i * 360.0 / N * kRadiansPerDegree;
    double cs = std::cos(theta), sn = std::sin(theta);
    int16_t* a0 = out + image * i;
    int16_t* a2 = out + image * (i + N / 2);
    int16_t* b0 = out + image * (i + quarter);
    int16_t* b2 = out + image * (i + 3 * quarter);
    for (int32_t s = w.first + pw.from; s < w.first + pw.to; s++) {
      // Each slice has a row of its own in all the views, which is why parts made of slices never
      // meet.
      int32_t r = n / 2 + b / 2 - 1 - s;
      if (r >= 0 && r < n) {
        size_t row = (size_t)r * n;
        for (int32_t k = 0; k < n; k++) {
          for (int32_t l = 0; l < n; l++) {
            double C = u + (k - u) * cs - (l - u) * sn;
            double E = u + (l - u) * cs + (k - u) * sn;
            int v = RotatedSample(volume, n, s, C, E, threshold, fourNeighbours);
            if (v <= 0) continue;
            // The sample at (k, l) lies on one ray of each view: column l for this angle, column k
            // a quarter turn on, and the mirrored columns for the opposite views, which see the
            // same rays from behind.
            Raise(a0, row + l, v);
            Raise(a2, row + (n - 1 - l), v);
            Raise(b0, row + k, v);
            Raise(b2, row + (n - 1 - k), v);
          }
        }
      }
      Progress(pw, "Rotate MIP", (double)i * span + (s - w.first - pw.from) + 1, (double)quarter * span);
    }
  }
  });
  return 1;
}

int ProjectRotateMipAxial(const StudyRecord* volume, int16_t* out, int32_t projections, double threshold,
                          int fourNeighbours) {
  return RotateMipAxial(volume, out, projections, threshold, fourNeighbours, WholeOf(volume));
}

static int RotateMipCoronal(const StudyRecord* volume, int16_t* out, int32_t projections, const Window& w) {
  // Here the slice direction lies in the plane of rotation, so a sample falls between two slices
  // and is always interpolated bi-linearly; gMipSettings.weighting plays no part.
  int32_t n = MipFrameSize(volume), b = MipSliceCount(volume), N = projections;
  if (N < 4 || N % 4 != 0 || !n || !out) return 0;
  size_t image = (size_t)n * (size_t)n;
  double u = (n - 1) / 2.0, h = (b - 1) / 2.0;
  // The frame positions covered by the stack: n = 256 and 100 slices give 78 to 177.
  double bandLow = u - h, bandHigh = u + h;
  int32_t bandStart = (int32_t)bandLow;
  int32_t quarter = N / 4;
  // The image rows L are split among the parts.
  InParts(w, n, (uint64_t)n * image * quarter, [&](const Window& pw) {
  for (int32_t i = 0; i < quarter; i++) {
    double theta = i * 360.0 / N * kRadiansPerDegree;
    double cs = std::cos(theta), sn = std::sin(theta);
    int16_t* a0 = out + image * i;
    int16_t* a2 = out + image * (i + N / 2);
    int16_t* b0 = out + image * (i + quarter);
    int16_t* b2 = out + image * (i + 3 * quarter);
    for (int32_t j = 0; j < n; j++) {
      for (int32_t k = 0; k < n; k++) {
        double A = u + (k - u) * cs - (j - u) * sn;
        double B = u + (k - u) * sn + (j - u) * cs;
        if (!(A >= 0 && A < n) || !(B >= bandLow && B < bandHigh) || !(B >= 0 && B < n)) continue;
        int32_t D = (int32_t)A, E = (int32_t)B;
        if (D < 0 || D + 1 > n - 1 || E < 0 || E + 1 > n - 1) continue;
        if (!(E >= bandLow && E < bandHigh) || !(E + 1 >= bandLow && E + 1 < bandHigh)) continue;
        // Frame positions to slices; the volume ascends, so the band runs backwards.
        int32_t near = b - 1 - (E - bandStart), far = b - 1 - (E + 1 - bandStart);
        if (near < 0 || near >= b || far < 0 || far >= b) continue;
        // Both slices of a pair must be in the window. Windows run one after another therefore
        // have to share a slice, or the pair at the seam is in neither.
        if (!Holds(w, near) || !Holds(w, far)) continue;
        const ImageRecord* s0 = Slice(volume, near);
        const ImageRecord* s1 = Slice(volume, far);
        double fa = A - D, fb = B - E;
        for (int32_t L = pw.from; L < pw.to; L++) {
          size_t at = (size_t)L * n + D;
          if ((s0->roiMask && (!s0->roiMask[at] || !s0->roiMask[at + 1])) ||
              (s1->roiMask && (!s1->roiMask[at] || !s1->roiMask[at + 1])))
            continue;
          int m00 = s0->pixels[at], m01 = s0->pixels[at + 1];
          int m10 = s1->pixels[at], m11 = s1->pixels[at + 1];
          // a2 and b2 mirror a0 and b0, so comparing the largest corner with those two is enough
          // to tell that no view would change.
          int top = m00;
          if (m01 > top) top = m01;
          if (m10 > top) top = m10;
          if (m11 > top) top = m11;
          // A bilinear value cannot exceed its largest input.
          if (top < a0[(size_t)L * n + k] && top < b0[(size_t)L * n + j]) continue;
          // For fa = 0.25, fb = 0.5 and corners 100, 200 in the near slice and 300, 400 in the far
          // one, this is 325 * 0.5 + 125 * 0.5 = 225.
          int v = (int)(((1 - fa) * m10 + fa * m11) * fb + ((1 - fa) * m00 + fa * m01) * (1 - fb));
          if (v <= 0) continue;
          Raise(a0, (size_t)L * n + k, v);
          Raise(a2, (size_t)L * n + (n - 1 - k), v);
          Raise(b0, (size_t)L * n + j, v);
          Raise(b2, (size_t)L * n + (n - 1 - j), v);
        }
      }
      Progress(pw, "Rotate MIP", (double)i * n + j + 1, (double)quarter * n);
    }
  }
  });
  return 1;
}

int ProjectRotateMipCoronal(const StudyRecord* volume, int16_t* out, int32_t projections) {
  return RotateMipCoronal(volume, out, projections, WholeOf(volume));
}

static int TumbleMip(const StudyRecord* volume, int16_t* out, int32_t projections, double threshold,
                     int fourNeighbours, const Window& w) {
  // Turns the volume about its column axis: m stays as it is, while the slice rows and the slice
  // direction rotate into each other. One angle fills four views, as in RotateMipAxial.
  int32_t n = MipFrameSize(volume), b = MipSliceCount(volume), N = projections;
  bool weighted = gMipSettings.weighting != MipNoAveraging;
  // The slice of the frame's first position across the slices (SampleVoxel's).
  int32_t sigma = RoundToInt(b / 2 - (n - 1) / 2.0);
  if (N < 4 || N % 4 != 0 || !n || !out) return 0;
  size_t image = (size_t)n * (size_t)n;
  double h = (n - 1) / 2.0;
  int32_t quarter = N / 4;
  // The image columns m are split among the parts.
  InParts(w, n, (uint64_t)n * image * quarter, [&](const Window& pw) {
  for (int32_t i = 0; i < quarter; i++) {
    double theta = i * 360.0 / N * kRadiansPerDegree;
    double cs = std::cos(theta), sn = std::sin(theta);
    // Half the height of the turned block of n rows by b slices, so j skips positions that cannot
    // meet it. At angle 0 with n = 256 and b = 100, j runs from 77 to 176.
    double U = (n * sn + b * cs) / 2;
    int16_t* a0 = out + image * i;
    int16_t* a2 = out + image * (i + N / 2);
    int16_t* b0 = out + image * (i + quarter);
    int16_t* b2 = out + image * (i + 3 * quarter);
    int32_t jEnd = (int32_t)(h + U);
    for (int32_t j = (int32_t)(h - U); j < jEnd; j++) {
      if (j < 0 || j >= n) continue;
      for (int32_t l = 0; l < n; l++) {
        double D = h + (l - h) * cs - (j - h) * sn;
        double F = h + (l - h) * sn + (j - h) * cs;
        int32_t s = RoundToInt(b / 2 + F - h);
        int32_t rd = RoundToInt(D);
        if (s < 0 || s >= b || rd < 0 || rd >= n) continue;
        if (!Holds(w, s)) continue;
        // The weighted sample reads the slices around F too.
        if (weighted && F >= 0 && F < n) {
          // The widest reach of the neighbours: from one position below the whole part of F to two
          // above it, as slice numbers. Slices beyond the stack are not read, so the ends are
          // clamped before the window is asked.
          int32_t low = (int32_t)F + sigma - 1, high = (int32_t)F + sigma + 2;
          if (low < 0) low = 0;
          if (high > b - 1) high = b - 1;
          if (!Holds(w, low) || !Holds(w, high)) continue;
        }
        const ImageRecord* slice = Slice(volume, s);
        for (int32_t m = pw.from; m < pw.to; m++) {
          int v;
          if (gMipSettings.weighting == MipNoAveraging) {
            v = Kept(slice, n, rd, m);
          } else {
            if (slice->roiMask && !slice->roiMask[(size_t)rd * n + m]) continue;
            v = SampleVoxelWeighted(volume, n, m, D, F, MipAcrossSlices, threshold, fourNeighbours);
          }
          if (v <= 0) continue;
          // Row j of the turned frame is written upside down for this angle and upright for the
          // opposite one; l gives the rows of the views a quarter turn on.
          Raise(a0, (size_t)(n - 1 - j) * n + m, v);
          Raise(a2, (size_t)j * n + m, v);
          Raise(b0, (size_t)l * n + m, v);
          Raise(b2, (size_t)(n - 1 - l) * n + m, v);
        }
      }
      Progress(pw, "Tumble MIP", (double)j + (double)i * n, (double)quarter * n);
    }
    Progress(pw, "Tumble MIP", (double)(i + 1) * n, (double)quarter * n);
  }
  });
  return 1;
}

int ProjectTumbleMip(const StudyRecord* volume, int16_t* out, int32_t projections, double threshold,
                     int fourNeighbours) {
  return TumbleMip(volume, out, projections, threshold, fourNeighbours, WholeOf(volume));
}

// Each image takes slicesPerMip slices and starts half that many after the one before. 100 slices
// by 10 give 100 / 5 - 1 = 19 images, the last over slices 90 to 99. With 103 slices the last
// three are in no image. Fewer slices than one image needs give 0.
int32_t PanMipImageCount(int32_t slices, int32_t slicesPerMip) {
  if (slicesPerMip < 2 || slicesPerMip % 2 != 0 || slices <= 0) return 0;
  int32_t c = slices / (slicesPerMip / 2) - 1;
  return c >= 1 ? c : 0;
}

static int PanMip(const StudyRecord* volume, int16_t* out, int32_t slicesPerMip, const Window& w) {
  int32_t n = MipFrameSize(volume), b = MipSliceCount(volume), a = slicesPerMip;
  int32_t c = PanMipImageCount(b, a);
  if (!c || !n || !out) return 0;
  size_t image = (size_t)n * (size_t)n;
  // The image rows r are split among the parts.
  InParts(w, n, (uint64_t)(w.last - w.first + 1) * image, [&](const Window& pw) {
  for (int32_t r = pw.from; r < pw.to; r++) {
    for (int32_t q = 0; q < c; q++) {
      int16_t* row = out + image * q + (size_t)r * n;
      int32_t from = q * (a / 2) > w.first ? q * (a / 2) : w.first;
      for (int32_t s = from; s < q * (a / 2) + a && s < b && s <= w.last; s++) {
        const ImageRecord* slice = Slice(volume, s);
        for (int32_t k = 0; k < n; k++) {
          int v = Kept(slice, n, r, k);
          if (v > row[k]) row[k] = (int16_t)v;
        }
      }
    }
    Progress(pw, "Pan MIP", r - pw.from + 1, pw.to - pw.from);
  }
  });
  return 1;
}

int ProjectPanMip(const StudyRecord* volume, int16_t* out, int32_t slicesPerMip) {
  return PanMip(volume, out, slicesPerMip, WholeOf(volume));
}

// n is the projection count for rotate and tumble, the slices per MIP for a pan, and unused for
// the orthogonal views. Rotation is refused for plane classes other than 0 and 1, while tumble and
// pan do not look at the class. The result is 0 when the kernel refuses its input.
int ProjectMipInWindow(const StudyRecord* volume, int16_t* out, int32_t kind, int planeClass, int32_t n,
                       double threshold, int fourNeighbours, const MipSliceWindow* window) {
  Window w = WindowOf(volume, window);
  switch (kind) {
    case 0:
      if (planeClass == 1)
        OrthogonalViewsCoronal(volume, out, w);
      else
        OrthogonalViews(volume, out, w);
      return MipFrameSize(volume) && out ? 1 : 0;
    case 1:
      if (planeClass == 0) return RotateMipAxial(volume, out, n, threshold, fourNeighbours, w);
      if (planeClass == 1) return RotateMipCoronal(volume, out, n, w);
      return 0;
    case 2: return TumbleMip(volume, out, n, threshold, fourNeighbours, w);
    case 3: return PanMip(volume, out, n, w);
    default: return 0;
  }
}

bool ResizeImageRegion(const ImageRecord* image, int32_t newRows, int32_t newColumns, const StudyRecord* study,
                       int16_t* out) {
  if (!image || !image->pixels || !study || !out || newRows <= 0 || newColumns <= 0) return false;
  if (!ResamplePixels16(image->pixels, study->rows, study->columns, image->sourceX, image->sourceY,
                        image->sourceWidth, image->sourceHeight, newRows, newColumns, out))
    return false;
  size_t count = (size_t)newRows * (size_t)newColumns;
  for (size_t i = 0; i < count; i++) {
    if (out[i] < 0) out[i] = 0;
    if (out[i] > 4095) out[i] = 4095;
  }
  return true;
}

// A view pixel that still shows: non-zero and not masked on the view.
static inline bool Shown(const ImageRecord* view, size_t at) {
  return view->pixels[at] != 0 && (!view->roiMask || view->roiMask[at]);
}

// A voxel is kept when the pixel it projects to still shows on all three views, so masking a pixel
// on one view drops the whole line of voxels behind it. The views must have the volume's own
// matrix and the layout of the orthogonal kernel for the same plane class. Earlier masks are
// overwritten.
int BuildMipRoiMasks(const StudyRecord* views, StudyRecord* volume, int planeClass) {
  if (planeClass != 0 && planeClass != 1) return 0;
  int32_t n = MipFrameSize(volume), b = MipSliceCount(volume);
  if (!n || !views || !views->images || views->columns != n || views->rows != n) return 0;
  int32_t first = views->firstImage ? 1 : 0;
  if (views->imageCount - first < 3) return 0;
  const ImageRecord* v0 = &views->images[first];
  const ImageRecord* v1 = &views->images[first + 1];
  const ImageRecord* v2 = &views->images[first + 2];
  if (!v0->pixels || !v1->pixels || !v2->pixels) return 0;
  size_t frame = (size_t)n * (size_t)n;
  for (int32_t s = 0; s < b; s++) {
    ImageRecord* slice = &volume->images[s + (volume->firstImage ? 1 : 0)];
    if (!slice->roiMask) {
      // The mask stays with the slice record and is reused on the next call. If an allocation
      // fails, the slices before this one already have their new masks.
      slice->roiMask = (uint8_t*)malloc(frame);
      if (!slice->roiMask) return 0;
    }
    memset(slice->roiMask, 0, frame);
    int32_t p = SlicePosition(n, b, s);
    // The mask is already cleared, so a slice outside the frame, having no place on two of the
    // views, keeps nothing.
    if (p < 0 || p >= n) continue;
    for (int32_t j = 0; j < n; j++)
      for (int32_t k = 0; k < n; k++) {
        bool kept = planeClass == 0
                        ? Shown(v0, (size_t)p * n + k) && Shown(v1, (size_t)p * n + j) && Shown(v2, (size_t)j * n + k)
                        : Shown(v0, (size_t)j * n + k) && Shown(v1, (size_t)j * n + p) && Shown(v2, (size_t)p * n + k);
        slice->roiMask[(size_t)j * n + k] = kept ? 1 : 0;
      }
  }
  return 1;
}

#include "process/mip_stretch.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/interpolation.h"
#include "platform/double_precision.h"
#include "process/mip_stretch_steps.h"
#include "store/work_crew.h"

// The plain steps. On a 32-bit x87 build they run with the unit's precision set to
// double, as the image resize's plain routine does, so that they round as double
// arithmetic (and the SSE2 steps) do.
#define STRETCH_STEPS kStretchStepsPlainRaw
#include "process/mip_stretch_steps.inc"
#undef STRETCH_STEPS

namespace {

using PrecisionScope = DoublePrecisionScope;

__attribute__((noinline)) void PlainForward(const int16_t* y0, const uint8_t* m0, const int16_t* y1,
                                            const uint8_t* m1, const int16_t* y2, const uint8_t* m2,
                                            const double* s0, double* s1, double x, size_t n) {
  PrecisionScope scope;
  kStretchStepsPlainRaw.forward(y0, m0, y1, m1, y2, m2, s0, s1, x, n);
}
__attribute__((noinline)) void PlainBackward(double* s, const double* next, double m, size_t n) {
  PrecisionScope scope;
  kStretchStepsPlainRaw.backward(s, next, m, n);
}
__attribute__((noinline)) void PlainEvaluate(const int16_t* ya, const uint8_t* ma, const int16_t* yb,
                                             const uint8_t* mb, const double* c, const double* d, double t,
                                             int16_t* out, size_t n) {
  PrecisionScope scope;
  kStretchStepsPlainRaw.evaluate(ya, ma, yb, mb, c, d, t, out, n);
}

}  // namespace

const StretchSteps kStretchStepsPlain = {PlainForward, PlainBackward, PlainEvaluate, kStretchStepsPlainRaw.last};

namespace {

// The routine the spline's choice names: SSE2 where the processor has it and
// gSplineKernel allows it.
const StretchSteps* ChosenSteps() {
#if defined(__i386__) || defined(__x86_64__)
  if (gSplineKernel >= 1 && SplineKernelOfProcessor() >= 1) return &kStretchStepsSse2;
#endif
  return &kStretchStepsPlain;
}

// Pixels per part of a crew task: whole cache lines of doubles.
const size_t kPartAlign = 64;

struct Plan {
  const int16_t* const* slices;
  const uint8_t* const* masks;
  int32_t b, s;
  size_t pixels;
  const StretchSteps* steps;
  std::vector<double> m, x;  // solve factors, k = 0 .. b - 3
  std::vector<int32_t> j0;   // each stretched slice's interval
  std::vector<double> t;     // and its fraction
  int32_t spacing;           // K
  int32_t segments;
  std::vector<double*> checkpoints;  // forward sweep at g K, g = 1 .. segments - 1
  std::vector<double*> planes;       // the segment's final derivatives, j - g K = 0 .. K
  double* state;                     // the checkpoint pass's running sweep
};

const uint8_t* MaskOf(const Plan& p, int32_t j) { return p.masks ? p.masks[j] : nullptr; }

// Runs body(first, count) over the pixels in parts on the crew.
template <typename Body>
void OverPixels(const Plan& p, Body body) {
  struct Dispatch {
    Body* body;
    size_t pixels, perPart;
    static void Run(void* c, int32_t part, int32_t) {
      Dispatch* d = (Dispatch*)c;
      size_t first = (size_t)part * d->perPart;
      if (first >= d->pixels) return;
      size_t count = d->pixels - first < d->perPart ? d->pixels - first : d->perPart;
      (*d->body)(first, count);
    }
  };
  int32_t parts = CrewThreads();
  size_t perPart = (p.pixels + (size_t)parts - 1) / (size_t)parts;
  perPart = (perPart + kPartAlign - 1) / kPartAlign * kPartAlign;
  Dispatch dispatch = {&body, p.pixels, perPart};
  RunCrewTask(Dispatch::Run, &dispatch, (int32_t)((p.pixels + perPart - 1) / perPart));
}

// s'(j) for j = from + 1 .. to of the pixel range, from s'(from) in *at: the sweep
// continues in place in the planes given for each j by planeOf.
template <typename PlaneOf>
void SweepForward(const Plan& p, int32_t from, int32_t to, size_t first, size_t count, PlaneOf planeOf) {
  for (int32_t j = from + 1; j <= to; j++) {
    p.steps->forward(p.slices[j - 1] + first, MaskOf(p, j - 1) ? MaskOf(p, j - 1) + first : nullptr,
                     p.slices[j] + first, MaskOf(p, j) ? MaskOf(p, j) + first : nullptr, p.slices[j + 1] + first,
                     MaskOf(p, j + 1) ? MaskOf(p, j + 1) + first : nullptr, planeOf(j - 1) + first,
                     planeOf(j) + first, p.x[(size_t)j - 1], count);
  }
}

bool Allocate(std::vector<double*>* planes, size_t count, size_t pixels) {
  for (size_t i = 0; i < count; i++) {
    double* plane = (double*)malloc(pixels * sizeof(double));
    if (!plane) return false;
    planes->push_back(plane);
  }
  return true;
}

void FreeAll(std::vector<double*>* planes) {
  for (double* plane : *planes) free(plane);
  planes->clear();
}

int32_t SpacingFor(int32_t b) {
  int32_t k = (int32_t)std::ceil(std::sqrt((double)(b > 1 ? b - 1 : 1)));
  return k < 2 ? 2 : k;
}

// The checkpoints: s'(g K) for every segment above the first.
void SweepCheckpoints(Plan& p) {
  if (p.segments <= 1) return;
  OverPixels(p, [&](size_t first, size_t count) {
    memset(p.state + first, 0, count * sizeof(double));
    int32_t last = (p.segments - 1) * p.spacing;
    for (int32_t j = 1; j <= last; j++) {
      p.steps->forward(p.slices[j - 1] + first, MaskOf(p, j - 1) ? MaskOf(p, j - 1) + first : nullptr,
                       p.slices[j] + first, MaskOf(p, j) ? MaskOf(p, j) + first : nullptr,
                       p.slices[j + 1] + first, MaskOf(p, j + 1) ? MaskOf(p, j + 1) + first : nullptr,
                       p.state + first, p.state + first, p.x[(size_t)j - 1], count);
      if (j % p.spacing == 0) memcpy(p.checkpoints[(size_t)(j / p.spacing) - 1] + first, p.state + first,
                                     count * sizeof(double));
    }
  });
}

// The final second derivatives of slices g K .. top into planes[0 .. top - g K];
// planes[K] holds the segment above's bottom plane on entry (top < b - 1).
void SolveSegment(Plan& p, int32_t g, int32_t top) {
  int32_t bottom = g * p.spacing, b = p.b;
  OverPixels(p, [&](size_t first, size_t count) {
    auto planeOf = [&](int32_t j) { return p.planes[(size_t)(j - bottom)]; };
    if (g == 0)
      memset(p.planes[0] + first, 0, count * sizeof(double));
    else
      memcpy(p.planes[0] + first, p.checkpoints[(size_t)g - 1] + first, count * sizeof(double));
    // The forward sweep up to below the top (the top's final value is known), and at
    // the stack's top up to b - 2, the last value it sets; the last slice's is 0.
    int32_t sweepTo = top == b - 1 ? b - 2 : top - 1;
    SweepForward(p, bottom, sweepTo, first, count, planeOf);
    if (top == b - 1) memset(planeOf(top) + first, 0, count * sizeof(double));
    for (int32_t j = top - 1; j >= bottom; j--) {
      if (j == 0) {
        memset(planeOf(0) + first, 0, count * sizeof(double));
      } else if (j == b - 2) {
        // The back-substitution starts below it: its forward value stands.
      } else {
        p.steps->backward(planeOf(j) + first, planeOf(j + 1) + first, p.m[(size_t)j], count);
      }
    }
  });
}

// Stretched slices kFrom .. kTo (their intervals in the segment held) into the sink's
// targets.
void EvaluateSlices(Plan& p, int32_t bottom, int32_t kFrom, int32_t kTo, int16_t* const* targets) {
  OverPixels(p, [&](size_t first, size_t count) {
    for (int32_t k = kFrom; k <= kTo; k++) {
      int32_t j = p.j0[(size_t)k];
      int16_t* out = targets[k - kFrom] + first;
      if (j + 1 >= p.b) {
        p.steps->last(p.slices[j] + first, MaskOf(p, j) ? MaskOf(p, j) + first : nullptr, out, count);
        continue;
      }
      p.steps->evaluate(p.slices[j] + first, MaskOf(p, j) ? MaskOf(p, j) + first : nullptr,
                        p.slices[j + 1] + first, MaskOf(p, j + 1) ? MaskOf(p, j + 1) + first : nullptr,
                        p.planes[(size_t)(j - bottom)] + first, p.planes[(size_t)(j + 1 - bottom)] + first,
                        p.t[(size_t)k], out, count);
    }
  });
}

// Every stretched slice at once (the sink takes them all): each strip of pixels is
// solved down its whole lines in a buffer of its own, with no checkpoints, and its
// stretched values written into every target.
const size_t kStripBytes = (size_t)512 << 10;

size_t StripPixels(int32_t b) {
  size_t n = kStripBytes / sizeof(double) / (size_t)b;
  n = n / 16 * 16;
  return n < 16 ? 16 : n;
}

bool StretchStrips(const Plan& p, int16_t* const* targets) {
  std::atomic<bool> failed{false};
  int32_t b = p.b;
  size_t strip = StripPixels(b);
  OverPixels(p, [&](size_t first, size_t count) {
    double* lines = (double*)malloc((size_t)b * strip * sizeof(double));
    if (!lines) {
      failed = true;
      return;
    }
    for (size_t at = first; at < first + count; at += strip) {
      size_t n = first + count - at < strip ? first + count - at : strip;
      auto line = [&](int32_t j) { return lines + (size_t)j * strip; };
      memset(line(0), 0, n * sizeof(double));
      memset(line(b - 1), 0, n * sizeof(double));
      for (int32_t j = 1; j <= b - 2; j++)
        p.steps->forward(p.slices[j - 1] + at, MaskOf(p, j - 1) ? MaskOf(p, j - 1) + at : nullptr,
                         p.slices[j] + at, MaskOf(p, j) ? MaskOf(p, j) + at : nullptr, p.slices[j + 1] + at,
                         MaskOf(p, j + 1) ? MaskOf(p, j + 1) + at : nullptr, line(j - 1), line(j),
                         p.x[(size_t)j - 1], n);
      for (int32_t j = b - 3; j >= 1; j--) p.steps->backward(line(j), line(j + 1), p.m[(size_t)j], n);
      for (int32_t k = 0; k < p.s; k++) {
        int32_t j = p.j0[(size_t)k];
        int16_t* out = targets[k] + at;
        if (j + 1 >= b) {
          p.steps->last(p.slices[j] + at, MaskOf(p, j) ? MaskOf(p, j) + at : nullptr, out, n);
          continue;
        }
        p.steps->evaluate(p.slices[j] + at, MaskOf(p, j) ? MaskOf(p, j) + at : nullptr, p.slices[j + 1] + at,
                          MaskOf(p, j + 1) ? MaskOf(p, j + 1) + at : nullptr, line(j), line(j + 1), p.t[(size_t)k],
                          out, n);
      }
    }
    free(lines);
  });
  return !failed;
}

}  // namespace

uint64_t StackStretchWorkBytes(int32_t b, size_t pixels) {
  if (b < 2) return 0;
  int32_t k = SpacingFor(b);
  int32_t segments = (b - 1 + k - 1) / k;
  uint64_t planes = (uint64_t)(segments - 1) + (uint64_t)(k + 1) + (segments > 1 ? 1 : 0);
  return planes * pixels * sizeof(double);
}

bool StretchAcrossSlices(const int16_t* const* slices, const uint8_t* const* masks, int32_t b, size_t pixels,
                         int32_t s, int32_t groupLimit, const StackStretchSink& sink) {
  if (!slices || b < 1 || s < 1 || pixels == 0 || !sink.target || !sink.ready) return false;
  if (groupLimit < 1) groupLimit = 1;
  Plan p;
  p.slices = slices;
  p.masks = masks;
  p.b = b;
  p.s = s;
  p.pixels = pixels;
  p.steps = ChosenSteps();
  p.state = nullptr;
  // The positions of the stretched slices, as the resize places its output rows.
  p.j0.resize((size_t)s);
  p.t.resize((size_t)s);
  {
    PrecisionScope scope;
    for (int32_t k = 0; k < s; k++) {
      double at = s > 1 ? 0 + (double)k * (b - 1) / (s - 1) : 0.0;
      int32_t j = (int32_t)at;
      p.j0[(size_t)k] = j;
      p.t[(size_t)k] = at - j;
    }
    if (b >= 3) {
      p.m.resize((size_t)b - 2);
      p.x.resize((size_t)b - 2);
      double pivot = 4;
      for (int32_t k = 0; k + 2 < b; k++) {
        p.m[(size_t)k] = 1 / pivot;
        pivot = 4 - p.m[(size_t)k];
        if (pivot == 0) pivot = 1;
        p.x[(size_t)k] = pivot;
      }
    }
  }
  std::vector<int16_t*> targets;
  if (b == 1) {
    // One sample: every stretched slice is it.
    for (int32_t k0 = s - 1; k0 >= 0; k0 -= groupLimit) {
      int32_t from = k0 - groupLimit + 1 < 0 ? 0 : k0 - groupLimit + 1;
      for (int32_t k = from; k <= k0; k++) {
        int16_t* out = sink.target(sink.context, k);
        if (!out) return false;
        p.steps->last(slices[0], masks ? masks[0] : nullptr, out, pixels);
      }
      if (!sink.ready(sink.context, from, k0 - from + 1)) return false;
    }
    return true;
  }
  if (groupLimit >= s) {
    // Room for every slice: the whole lines, strip by strip.
    targets.assign((size_t)s, nullptr);
    for (int32_t k = s - 1; k >= 0; k--) {
      targets[(size_t)k] = sink.target(sink.context, k);
      if (!targets[(size_t)k]) return false;
    }
    if (!StretchStrips(p, targets.data())) return false;
    return sink.ready(sink.context, 0, s);
  }
  p.spacing = SpacingFor(b);
  p.segments = (b - 1 + p.spacing - 1) / p.spacing;
  bool ok = Allocate(&p.checkpoints, (size_t)(p.segments - 1), pixels) &&
            Allocate(&p.planes, (size_t)p.spacing + 1, pixels);
  if (ok && p.segments > 1) {
    p.state = (double*)malloc(pixels * sizeof(double));
    ok = p.state != nullptr;
  }
  if (!ok) {
    FreeAll(&p.checkpoints);
    FreeAll(&p.planes);
    free(p.state);
    return false;
  }
  SweepCheckpoints(p);
  free(p.state);
  p.state = nullptr;

  // The segments from the top down; the stretched slices whose interval starts in a
  // segment are made from its planes.
  int32_t kEnd = s - 1;  // the highest stretched slice not yet made
  for (int32_t g = p.segments - 1; g >= 0 && ok; g--) {
    int32_t bottom = g * p.spacing;
    int32_t top = bottom + p.spacing < b - 1 ? bottom + p.spacing : b - 1;
    if (g < p.segments - 1) {
      // The bottom plane of the segment above is this one's top.
      double* carried = p.planes[0];
      p.planes[0] = p.planes[(size_t)p.spacing];
      p.planes[(size_t)p.spacing] = carried;
    }
    SolveSegment(p, g, top);
    int32_t kStart = kEnd;
    while (kStart >= 0 && p.j0[(size_t)kStart] >= bottom) kStart--;
    kStart++;
    // Slices kStart .. kEnd, in groups from the top.
    for (int32_t hi = kEnd; hi >= kStart && ok; hi -= groupLimit) {
      int32_t lo = hi - groupLimit + 1 < kStart ? kStart : hi - groupLimit + 1;
      targets.assign((size_t)(hi - lo + 1), nullptr);
      for (int32_t k = lo; k <= hi && ok; k++) {
        targets[(size_t)(k - lo)] = sink.target(sink.context, k);
        ok = targets[(size_t)(k - lo)] != nullptr;
      }
      if (!ok) break;
      EvaluateSlices(p, bottom, lo, hi, targets.data());
      ok = sink.ready(sink.context, lo, hi - lo + 1);
    }
    kEnd = kStart - 1;
  }
  FreeAll(&p.checkpoints);
  FreeAll(&p.planes);
  return ok && kEnd < 0;
}

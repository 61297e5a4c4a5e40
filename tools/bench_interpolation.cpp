// Speed of the spline resampler: a 256 x 256 12-bit image enlarged to 1024 x 1024,
// as for a full-screen portal, by each routine this processor has (the plain one and
// the vector ones, which give the same bytes), 16-bit pixels and the 8-bit DIB, and
// the portal path as a drag redraws it, against a memcpy of the same output size in
// the same run. Each figure is the fastest of its runs (the run the other programs
// of a shared machine disturbed least); tools/bench_interpolation_opencv.py times
// OpenCV on the same image the same way.
// Usage: bench_interpolation [runs] (default 200; a quarter of them for the plain routine).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/interpolation.h"

static double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The image of the OpenCV script: a smooth body with noise.
static std::vector<int16_t> Source(int side) {
  std::vector<int16_t> source((size_t)side * side);
  unsigned seed = 12345;
  for (size_t i = 0; i < source.size(); i++) {
    int x = (int)(i % side), y = (int)(i / side);
    seed = seed * 1103515245u + 12345u;
    int v = 2000 - ((x - 128) * (x - 128) + (y - 128) * (y - 128)) / 16 + (int)((seed >> 16) % 200);
    source[i] = (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
  }
  return source;
}

struct Work {
  int sourceSide, side;
  const int16_t* source16;
  const uint8_t* source8;
  std::vector<double> scratch;
  int16_t* out16;
  uint8_t* out8;
};

static bool Run16(Work* w) {
  return SplineResample16(w->sourceSide, w->sourceSide, w->side, w->side, w->sourceSide, w->sourceSide, 0, 0,
                          w->source16, w->scratch.data(), w->scratch.size(), w->out16);
}

static bool Run8(Work* w) {
  return SplineResample8(w->sourceSide, w->sourceSide, w->side, w->side, w->sourceSide, w->sourceSide, 0, 0,
                         w->source8, w->scratch.data(), w->scratch.size(), w->out8);
}

static bool RunPortal(Work* w) {
  return ResampleDib8(w->source8, w->sourceSide, w->sourceSide, 0, 0, w->sourceSide, w->sourceSide, w->side,
                      w->side, w->out8);
}

// Seconds of the fastest run.
static double Fastest(int runs, bool (*run)(Work*), Work* w) {
  run(w); // every page touched before timing
  double best = 1e30;
  for (int k = 0; k < runs; k++) {
    auto start = std::chrono::steady_clock::now();
    run(w);
    double each = Seconds(start);
    if (each < best) best = each;
  }
  return best;
}

int main(int argc, char** argv) {
  const int sourceSide = 256, side = 1024;
  int runs = argc > 1 ? atoi(argv[1]) : 200;
  if (runs < 4) runs = 4;
  const char* names[3] = {"plain", "SSE2", "AVX"};

  std::vector<int16_t> source = Source(sourceSide);
  std::vector<uint8_t> source8(source.size());
  for (size_t i = 0; i < source.size(); i++) source8[i] = (uint8_t)(source[i] >> 4);
  std::vector<int16_t> out((size_t)side * side), first((size_t)side * side);
  std::vector<uint8_t> out8((size_t)side * side);
  Work w;
  w.sourceSide = sourceSide;
  w.side = side;
  w.source16 = source.data();
  w.source8 = source8.data();
  w.scratch.resize(SplineScratchDoubles(sourceSide, sourceSide, side, side));
  w.out16 = out.data();
  w.out8 = out8.data();

  double megapixels = (double)side * side / 1e6;
  int32_t saved = gSplineKernel;
  int best = SplineKernelOfProcessor();
  printf("spline %dx%d -> %dx%d, one thread, fastest of %d runs (routine in use: %s)\n", sourceSide, sourceSide,
         side, side, runs, names[saved < 0 ? 0 : saved > best ? best : saved]);
  for (int routine = 0; routine <= best; routine++) {
    gSplineKernel = routine;
    // Every routine must give the plain routine's bytes.
    if (!Run16(&w)) {
      fprintf(stderr, "resample failed\n");
      return 1;
    }
    if (routine == 0) first = out;
    if (out != first) {
      fprintf(stderr, "routine %s differs from the plain routine\n", names[routine]);
      return 1;
    }
    int n = routine == 0 ? runs / 4 : runs;
    double each16 = Fastest(n, Run16, &w);
    double each8 = Fastest(n, Run8, &w);
    printf("  %-5s 16-bit: %7.3f ms %7.1f Mpixel/s   8-bit DIB: %7.3f ms %7.1f Mpixel/s\n", names[routine],
           each16 * 1000, megapixels / each16, each8 * 1000, megapixels / each8);
  }
  gSplineKernel = saved;
  double portal = Fastest(runs, RunPortal, &w);
  printf("  portal path (ResampleDib8, 8-bit, its own scratch): %.3f ms, %.1f Mpixel/s\n", portal * 1000,
         megapixels / portal);

  // memcpy of the output size; a checksum so that the copies cannot be left out.
  std::vector<int16_t> copy(out.size());
  unsigned sum = 0;
  int copies = runs * 5;
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < copies; k++) {
    memcpy(copy.data(), out.data(), out.size() * sizeof(int16_t));
    sum += (unsigned)copy[(size_t)k % copy.size()];
  }
  double copyEach = Seconds(start) / copies;
  printf("  memcpy of %u bytes: %.3f ms, %.1f Mpixel/s (checksum %u)\n", (unsigned)(out.size() * sizeof(int16_t)),
         copyEach * 1000, megapixels / copyEach, sum);
  return 0;
}

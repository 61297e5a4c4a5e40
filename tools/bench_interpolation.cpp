// Speed of the spline resampler: a 256 x 256 12-bit image enlarged to 1024 x 1024,
// as for a full-screen portal, against a memcpy of the same output size in the same
// run. Usage: bench_interpolation [repeats] (default 50).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process/interpolation.h"

static double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

int main(int argc, char** argv) {
  const int sourceSide = 256, side = 1024;
  int repeats = argc > 1 ? atoi(argv[1]) : 50;
  if (repeats < 1) repeats = 1;

  std::vector<int16_t> source((size_t)sourceSide * sourceSide);
  unsigned seed = 12345;
  for (size_t i = 0; i < source.size(); i++) {
    // A smooth body with noise, like an image.
    int x = (int)(i % sourceSide), y = (int)(i / sourceSide);
    seed = seed * 1103515245u + 12345u;
    int v = 2000 - ((x - 128) * (x - 128) + (y - 128) * (y - 128)) / 16 + (int)((seed >> 16) % 200);
    source[i] = (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
  }
  std::vector<int16_t> out((size_t)side * side);
  std::vector<int16_t> copy((size_t)side * side);
  size_t need = SplineScratchDoubles(sourceSide, sourceSide, side, side);
  std::vector<double> scratch(need);

  // One pass first, so that every page is touched before timing.
  if (!SplineResample16(sourceSide, sourceSide, side, side, sourceSide, sourceSide, 0, 0, source.data(),
                        scratch.data(), need, out.data())) {
    fprintf(stderr, "resample failed\n");
    return 1;
  }
  memcpy(copy.data(), out.data(), out.size() * sizeof(int16_t));

  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; k++)
    SplineResample16(sourceSide, sourceSide, side, side, sourceSide, sourceSide, 0, 0, source.data(),
                     scratch.data(), need, out.data());
  double splineTime = Seconds(start);

  // memcpy of the output size; enough rounds to be measurable, and a checksum so
  // that the copies cannot be left out.
  int copies = repeats * 20;
  unsigned sum = 0;
  start = std::chrono::steady_clock::now();
  for (int k = 0; k < copies; k++) {
    memcpy(copy.data(), out.data(), out.size() * sizeof(int16_t));
    sum += (unsigned)copy[(size_t)k % copy.size()];
  }
  double copyTime = Seconds(start);

  double megapixels = (double)side * side / 1e6;
  double splineRate = megapixels * repeats / splineTime;
  double copyRate = megapixels * copies / copyTime;
  printf("spline 256x256 -> 1024x1024: %d runs, %.3f ms each, %.1f Mpixel/s\n", repeats,
         splineTime * 1000 / repeats, splineRate);
  printf("memcpy of %u bytes: %d runs, %.3f ms each, %.1f Mpixel/s\n", (unsigned)(out.size() * sizeof(int16_t)),
         copies, copyTime * 1000 / copies, copyRate);
  printf("memcpy / spline: %.1f (checksum %u)\n", copyRate / splineRate, sum);
  return 0;
}

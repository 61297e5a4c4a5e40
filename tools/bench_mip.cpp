// Speed of the MIP kernels on a 256 x 256 x 256 volume of 12-bit pixels: the
// orthogonal views and a 24-projection axial rotation, in voxels per second, against
// memcpy of the volume in the same run. tools/bench_mip_numpy.py gives NumPy's max
// along the same axes for comparison. Usage: bench_mip [repeats] (default 5).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process/mip_kernels.h"

// Fills a volume in memory with fixed-seed noise, describes it with a hand-made study record, and
// times the projection kernels and a memcpy over it. No file or study table takes part: the record
// only points into vectors owned by main, which must outlive every kernel call. Each kernel writes
// to one shared output buffer that is cleared before its timed work.
static double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

int main(int argc, char** argv) {
  const int n = 256, b = 256;
  int repeats = argc > 1 ? atoi(argv[1]) : 5;
  if (repeats < 1) repeats = 1;
  size_t voxels = (size_t)n * n * b;
  std::vector<int16_t> pixels(voxels);
  unsigned seed = 12345;
  for (size_t i = 0; i < voxels; i++) {
    seed = seed * 1103515245u + 12345u;
    pixels[i] = (int16_t)((seed >> 16) % 4096);
  }
  std::vector<ImageRecord> images(b);
  memset(images.data(), 0, sizeof(ImageRecord) * b);
  // Slice s starts s * 65536 words into the one pixel block, so the slices lie next to each other
  // in memory.
  for (int s = 0; s < b; s++) images[s].pixels = pixels.data() + (size_t)s * n * n;
  StudyRecord volume;
  memset(&volume, 0, sizeof(volume));
  volume.images = images.data();
  volume.columns = volume.rows = n;
  volume.imageCount = b;

  // Sized for the 24 projections of the rotation; the three orthogonal views use only its first 3
  // * 65536 = 196608 words.
  std::vector<int16_t> out((size_t)24 * n * n);
  // An untimed pass first, so that first use of the memory stays out of the average.
  ProjectOrthogonalViews(&volume, out.data());
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; k++) {
    memset(out.data(), 0, 3 * (size_t)n * n * sizeof(int16_t));
    ProjectOrthogonalViews(&volume, out.data());
  }
  double views = Seconds(start) / repeats;

  start = std::chrono::steady_clock::now();
  memset(out.data(), 0, out.size() * sizeof(int16_t));
  ProjectRotateMipAxial(&volume, out.data(), 24, 0.25, 1);
  double rotation = Seconds(start);

  std::vector<int16_t> copy(voxels);
  unsigned sum = 0;
  start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats * 4; k++) {
    memcpy(copy.data(), pixels.data(), voxels * sizeof(int16_t));
    // Reads one word of each copy, at a place that moves with k, so the copies cannot be left out.
    sum += (unsigned)copy[(size_t)k * 7919 % voxels];
  }
  double copyTime = Seconds(start) / (repeats * 4);

  printf("volume %d x %d x %d (%.0f MB), checksum %u\n", n, n, b, voxels * 2 / 1e6, sum & 1);
  printf("orthogonal views (3 projections):  %8.1f Mvoxel/s  (%.1f ms)\n", voxels / views / 1e6, views * 1e3);
  // The rate counts the whole volume once per projection: 16777216 voxels x 24 projections,
  // divided by the time of the full rotation.
  printf("axial rotation, 24 projections:    %8.1f Mvoxel/s per projection (%.1f ms in all)\n",
         voxels * 24.0 / rotation / 1e6, rotation * 1e3);
  printf("memcpy of the volume:              %8.1f Mvoxel/s  (%.1f ms)\n", voxels / copyTime / 1e6, copyTime * 1e3);
  printf("orthogonal views / memcpy:         %8.2f\n", copyTime / views);
  return 0;
}

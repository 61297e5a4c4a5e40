// Speed of the enhancement filter over a 256-image 256 x 256 study: one thread, then
// the worker-thread pool on every processor (one task per image, as the batch mode
// runs it). Usage: bench_enhance [raw output file]: the same images are also written
// there as 16-bit words, for the comparison script to filter with another library.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process/enhance_drivers.h"
#include "process/enhance_engine.h"
#include "store/thread_pool.h"

static double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

static const int kSide = 256, kImages = 256;

static std::vector<int16_t> MakeStudy() {
  std::vector<int16_t> pixels((size_t)kImages * kSide * kSide);
  unsigned seed = 12345;
  for (int i = 0; i < kImages; i++)
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) {
        seed = seed * 1103515245u + 12345u;
        int dx = x - 128, dy = y - 128, r2 = dx * dx + dy * dy;
        int v = r2 < 100 * 100 ? 1500 : 100;
        if (r2 < (40 + i / 16) * (40 + i / 16)) v = 2600;
        if (((x / 16) + (y / 16)) % 5 == 0 && r2 < 90 * 90) v += 400;
        v += (int)((seed >> 16) % 161) - 80;
        pixels[((size_t)i * kSide + y) * kSide + x] = (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
      }
  return pixels;
}

int main(int argc, char** argv) {
  std::vector<int16_t> study = MakeStudy();
  if (argc > 1) {
    FILE* f = fopen(argv[1], "wb");
    if (!f || fwrite(study.data(), 2, study.size(), f) != study.size()) {
      fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
    fclose(f);
  }
  EnhanceParams params;
  DecodeParamSetName("QMV_A06", &params);
  KernelTable* table = new KernelTable;
  BuildKernelTable(table, params.AlongSigmaStart, params.AlongSigmaEnd, params.AcrossSigmaStart,
                   params.AcrossSigmaEnd, kKernelStrengths);
  const double megapixels = (double)kImages * kSide * kSide / 1e6;

  std::vector<int16_t> one = study;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kImages; i++)
    EnhancePixels(one.data() + (size_t)i * kSide * kSide, kSide, kSide, &params, table);
  double single = Seconds(start);

  std::vector<int16_t> pooled = study;
  std::vector<ImageRecord> records(kImages);
  std::vector<EnhanceThreadArgs> args(kImages);
  std::vector<std::atomic<int32_t>> done(kImages);
  memset(records.data(), 0, records.size() * sizeof(ImageRecord));
  ThreadPool pool;
  InitThreadPool(&pool);
  AllocThreadPool(&pool, kImages, 0);
  int threads = pool.threadLimit;
  for (int i = 0; i < kImages; i++) {
    records[i].pixels = pooled.data() + (size_t)i * kSide * kSide;
    args[i] = {&records[i], 0, 1, params, table, kKernelStrengths, kSide, kSide, &done[i], nullptr};
    SetThreadPoolTask(&pool, i, EnhanceImageThread, &args[i], kThreadPriorityNormal);
  }
  start = std::chrono::steady_clock::now();
  bool ran = RunThreadPool(&pool);
  double parallel = Seconds(start);
  FreeThreadPool(&pool);
  bool same = memcmp(one.data(), pooled.data(), one.size() * 2) == 0;

  printf("EnhancePixels, %d images of %d x %d (QMV_A06)\n", kImages, kSide, kSide);
  printf("  one thread:           %7.3f s  %7.2f Mpixel/s\n", single, megapixels / single);
  printf("  pool, %3d threads:    %7.3f s  %7.2f Mpixel/s  (%s, %s)\n", threads, parallel, megapixels / parallel,
         ran ? "ran" : "FAILED", same ? "same pixels as one thread" : "PIXELS DIFFER");
  delete table;
  return ran && same ? 0 : 1;
}

// Speed of the enhancement filter over a 256-image 256 x 256 study: one thread, then
// the worker-thread pool on every processor (one task per image, as the batch mode
// runs it), median and best of three runs each; the plain routine on one thread
// beside them. Usage: bench_enhance [raw output file]: the same images are also
// written there as 16-bit words, for the comparison script to filter with another
// library. The checksum of the filtered pixels is the same in every build.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process/enhance_drivers.h"
#include "process/enhance_engine.h"
#include "process/enhance_engine_steps.h"
#include "store/thread_pool.h"

// Builds a repeatable synthetic study and times EnhancePixels over it in three ways: on one thread
// at the level EnhanceKernelLevel returns, on one thread at level 0, and through a ThreadPool with
// one task per image. The filter overwrites its input, so every run starts from a fresh copy of
// the study. Parameters and kernel table are built once and shared. All results must match byte
// for byte; a mismatch or a failed pool run makes the exit code 1, while the timings are only
// printed.
static double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

static const int kSide = 256, kImages = 256;

// The fixed seed and wrapping unsigned arithmetic give the same pixels on each run, which a
// comparable checksum depends on. Each image is a disc of 1500 on a background of 100, with a
// brighter core, raised blocks and noise.
static std::vector<int16_t> MakeStudy() {
  std::vector<int16_t> pixels((size_t)kImages * kSide * kSide);
  unsigned seed = 12345;
  for (int i = 0; i < kImages; i++)
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) {
        seed = seed * 1103515245u + 12345u;
        int dx = x - 128, dy = y - 128, r2 = dx * dx + dy * dy;
        int v = r2 < 100 * 100 ? 1500 : 100;
        // Integer division widens the core by one pixel every 16 images, from radius 40 in image 0
        // to 55 in image 255.
        if (r2 < (40 + i / 16) * (40 + i / 16)) v = 2600;
        if (((x / 16) + (y / 16)) % 5 == 0 && r2 < 90 * 90) v += 400;
        // Adds noise from -80 to 80. The upper bits are used because the low bits of this kind of
        // generator repeat after short periods.
        v += (int)((seed >> 16) % 161) - 80;
        // The present values run from 100 - 80 = 20 to 2600 + 400 + 80 = 3080, so the clamp to
        // 0..4095 only matters if the levels above are changed.
        pixels[((size_t)i * kSide + y) * kSide + x] = (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
      }
  return pixels;
}

static uint32_t Checksum(const std::vector<int16_t>& pixels) {
  // FNV-1a constants, applied to whole 16-bit words instead of bytes. The uint16_t cast stops a
  // negative pixel from spreading its sign into the upper half.
  uint32_t h = 2166136261u;
  for (int16_t v : pixels) h = (h ^ (uint16_t)v) * 16777619u;
  return h;
}

// Takes the times by value, so sorting leaves the caller's list alone. With three runs, index 3 /
// 2 = 1 is the median and index 0 the best. An empty list is not allowed.
static void Report(const char* what, std::vector<double> seconds, double megapixels) {
  std::sort(seconds.begin(), seconds.end());
  printf("  %-24s median %7.3f s %7.2f Mpixel/s   best %7.3f s %7.2f Mpixel/s\n", what,
         seconds[seconds.size() / 2], megapixels / seconds[seconds.size() / 2], seconds[0], megapixels / seconds[0]);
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

  int32_t level = EnhanceKernelLevel();
  std::vector<int16_t> one;
  std::vector<double> single;
  for (int run = 0; run < 3; run++) {
    // Copied before the clock starts, so only filtering is timed.
    one = study;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kImages; i++)
      EnhancePixels(one.data() + (size_t)i * kSide * kSide, kSide, kSide, &params, table);
    single.push_back(Seconds(start));
  }
  // Selects the plain routine for the next pass. The saved level has to be put back before the
  // pool runs, or the pool would be timed on the plain routine too.
  gEnhanceKernelLevel = 0;
  std::vector<int16_t> plain = study;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kImages; i++)
    EnhancePixels(plain.data() + (size_t)i * kSide * kSide, kSide, kSide, &params, table);
  double plainSeconds = Seconds(start);
  gEnhanceKernelLevel = level;

  std::vector<int16_t> pooled;
  std::vector<double> parallel;
  bool ran = true, same = true;
  int threads = 0;
  for (int run = 0; run < 3; run++) {
    pooled = study;
    std::vector<ImageRecord> records(kImages);
    std::vector<EnhanceThreadArgs> args(kImages);
    // Atomics can be neither copied nor moved, so the vector is built at its full size and must
    // not grow.
    std::vector<std::atomic<int32_t>> done(kImages);
    memset(records.data(), 0, records.size() * sizeof(ImageRecord));
    ThreadPool pool;
    InitThreadPool(&pool);
    AllocThreadPool(&pool, kImages, 0);
    threads = pool.threadLimit;
    for (int i = 0; i < kImages; i++) {
      records[i].pixels = pooled.data() + (size_t)i * kSide * kSide;
      // Each task keeps pointers into records, done and the shared table. The vectors are full
      // size already and outlive FreeThreadPool, so these addresses stay valid.
      args[i] = {&records[i], 0, 1, params, table, kKernelStrengths, kSide, kSide, &done[i], nullptr};
      SetThreadPoolTask(&pool, i, EnhanceImageThread, &args[i], kThreadPriorityNormal);
    }
    start = std::chrono::steady_clock::now();
    // The call stands on the left of && so that the pool still runs after an earlier run has
    // failed.
    ran = RunThreadPool(&pool) && ran;
    parallel.push_back(Seconds(start));
    FreeThreadPool(&pool);
    // Compared after every run, so one differing run is enough to clear same; the factor 2 is the
    // size of a pixel in bytes.
    same = same && memcmp(one.data(), pooled.data(), one.size() * 2) == 0;
  }
  bool plainSame = memcmp(one.data(), plain.data(), one.size() * 2) == 0;

  printf("EnhancePixels, %d images of %d x %d (QMV_A06), %s routine\n", kImages, kSide, kSide,
         level >= 1 ? "fast (SSE2)" : "plain");
  Report("one thread:", single, megapixels);
  char what[64];
  snprintf(what, sizeof(what), "pool, %d threads:", threads);
  Report(what, parallel, megapixels);
  printf("  plain routine, one thread: %7.3f s %7.2f Mpixel/s\n", plainSeconds, megapixels / plainSeconds);
  printf("  %s, %s, %s; pixel checksum %08x\n", ran ? "ran" : "FAILED",
         same ? "pool gives the one thread's pixels" : "POOL PIXELS DIFFER",
         plainSame ? "the plain routine's pixels" : "PIXELS DIFFER FROM THE PLAIN ROUTINE", (unsigned)Checksum(one));
  delete table;
  return ran && same && plainSame ? 0 : 1;
}

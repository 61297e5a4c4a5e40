// Load-and-render throughput of a 256-image 256 x 256 study from a warm file cache,
// next to memcpy over the same bytes and to a read of the same cached file by as many
// threads as the load uses, in the same run, on random pixels and on a phantom with a
// zero background; and re-windowing a whole study.
// The loads run once into the block of the study closed before (what a user's next
// study gets) and once into fresh memory; the steps of a load are timed on their own
// after them, each on one thread, the kernels in their plain and SSE2 forms.
// Build without sanitizers (scripts/bench) for figures worth reading.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "store/pixel_file.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "store/render_kernels.h"
#include "store/study_block.h"
#include "display/study_load.h"
#include "store/study_table.h"

// Writes a synthetic study to the temporary folder, times the program's own load of it again and
// again, and prints the figures beside plain copies and reads of the same number of bytes. Each
// load takes a record from GetNewStudy, names the files in it, makes it gActiveStudy and calls
// SetStudyParams; CloseStudy then ends the round before the next record is asked for. The globals
// gKeepSpareStudyBlock and gRenderKernelLevel choose the variant being timed and are set back
// after their loops. The single steps at the end share one buffer, so each depends on what the
// step before left in it.
static double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Reads the file into memory by threads, each its share in 1 MB reads; seconds.
static double ParallelRead(const std::string& path, int threads, std::vector<char>* memory) {
  // The size is found and the buffer grown before the clock starts, so neither counts as reading.
  // A file that cannot be opened gives -1 instead of a time.
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fclose(f);
  memory->resize((size_t)size);
  double t0 = Seconds();
  std::vector<std::thread> crew;
  for (int t = 0; t < threads; t++)
    crew.emplace_back([&, t] {
      // Each thread opens the file for itself, because a shared handle would have one file
      // position for all of them.
      FILE* g = fopen(path.c_str(), "rb");
      if (!g) return;
      // Multiplying before dividing makes neighbouring shares meet exactly: 10 bytes over 3
      // threads give 0-3, 3-6 and 6-10, with no byte lost or read twice.
      size_t total = memory->size(), from = total * t / threads, to = total * (t + 1) / threads;
      fseek(g, (long)from, SEEK_SET);
      const size_t kSlice = (size_t)1 << 20;
      for (size_t at = from; at < to; at += kSlice) {
        // The last slice of a share may be shorter, so that no thread writes into its neighbour's
        // part of the buffer.
        size_t n = to - at < kSlice ? to - at : kSlice;
        if (fread(memory->data() + at, 1, n, g) != n) break;
      }
      fclose(g);
    });
  for (std::thread& t : crew) t.join();
  return Seconds() - t0;
}

// Writes the ".si" file first and the pixel file second, and returns false as soon as one of them
// fails. The study has one echo per slice, so slice numbers run from 1 to the image count.
static bool WriteStudy(const std::string& base, int images, int side, bool phantom = false) {
  PatientChunk patient = {};
  ScanChunk scan = {};
  scan.slices = (int16_t)images;
  scan.imagesPerSlice = 1;
  std::vector<ImageChunk> chunks(images);
  memset(chunks.data(), 0, chunks.size() * sizeof(ImageChunk));
  for (int i = 0; i < images; i++) {
    chunks[i].sliceNumber = (int16_t)(i + 1);
    chunks[i].echoNumber = 1;
    chunks[i].pixelsPerMm = 1.0f;
    chunks[i].columns = (int16_t)side;
    chunks[i].rows = (int16_t)side;
  }
  if (!SaveSiChunks((base + ".si").c_str(), &patient, &scan, nullptr, chunks.data())) return false;
  std::vector<int16_t> pixels((size_t)images * side * side);
  uint32_t seed = 12345;
  for (size_t i = 0; i < pixels.size(); i++) {
    // The fixed seed makes the same pixels on every run. The value comes from bit 16 upwards, as
    // the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    pixels[i] = (int16_t)((seed >> 16) & 0xFFF);
    if (phantom) {
      // A disc of noisy tissue on a background of zeros.
      int x = (int)(i % side), y = (int)(i / side % side);
      // The disc has a radius of a third of the side: for 256 the limit is 65536 / 9 = 7281, about
      // 85 pixels from the centre. Its values run from 800 to 1199.
      int dx = x - side / 2, dy = y - side / 2;
      pixels[i] = dx * dx + dy * dy < side * side / 9 ? (int16_t)(800 + (seed >> 16) % 400) : (int16_t)0;
    }
  }
  return WriteRawPixelFile(base.c_str(), pixels.data(), pixels.size()) != 0;
}

int main(int argc, char** argv) {
  const int images = 256, side = 256, rounds = argc > 1 ? atoi(argv[1]) : 20;
  std::string base = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/qmv_bench_study";
  if (!WriteStudy(base, images, side)) {
    fprintf(stderr, "cannot write the study at %s\n", base.c_str());
    return 1;
  }
  InitStudyTable();
  const double pixelBytes = (double)images * side * side * 2;

  // Warm the file cache once, then time whole loads: read, swap, render every image.
  double best = 1e9, bestFresh = 1e9;
  // The first pass lets a closed study's block be kept for the next load, the second does not.
  // Freeing the spare block at the start of each pass keeps one pass from handing memory to the
  // other.
  for (int fresh = 0; fresh < 2; fresh++) {
    gKeepSpareStudyBlock = fresh == 0;
    FreeSpareStudyBlock();
    // One round more than asked for: round 0 warms the file cache and has no block from an earlier
    // round to reuse, so it is left out of the minimum.
    for (int r = 0; r < rounds + 1; r++) {
      StudyRecord* study = GetNewStudy(0);
      snprintf(study->studyPath, sizeof(study->studyPath), "%s", base.c_str());
      // SetStudyParams takes no argument, so the record must be the active study, with its path
      // filled in, before the call.
      gActiveStudy = study;
      double t0 = Seconds();
      int ok = SetStudyParams();
      double t = Seconds() - t0;
      if (!ok) {
        fprintf(stderr, "load failed\n");
        return 1;
      }
      double& b = fresh ? bestFresh : best;
      if (r > 0 && t < b) b = t;
      CloseStudy(study);
    }
  }
  // The loads below are all meant to reuse the spare block, as in the first pass.
  gKeepSpareStudyBlock = true;

  // The same load of the phantom, and the parallel reads of both files.
  std::string phantomBase = base + "_phantom";
  if (!WriteStudy(phantomBase, images, side, true)) return 1;
  std::vector<double> phantomLoads;
  for (int r = 0; r < rounds + 1; r++) {
    StudyRecord* study = GetNewStudy(0);
    snprintf(study->studyPath, sizeof(study->studyPath), "%s", phantomBase.c_str());
    gActiveStudy = study;
    double t0 = Seconds();
    int ok = SetStudyParams();
    double t = Seconds() - t0;
    if (!ok) return 1;
    if (r > 0) phantomLoads.push_back(t);
    CloseStudy(study);
  }
  // The random study is loaded again under the same conditions as the phantom, this time keeping
  // every figure, since a median needs them all and the first loops kept only the minimum.
  std::vector<double> loads;
  for (int r = 0; r < rounds + 1; r++) {
    StudyRecord* study = GetNewStudy(0);
    snprintf(study->studyPath, sizeof(study->studyPath), "%s", base.c_str());
    gActiveStudy = study;
    double t0 = Seconds();
    if (!SetStudyParams()) return 1;
    double t = Seconds() - t0;
    if (r > 0) loads.push_back(t);
    CloseStudy(study);
  }
  int readers = (int)std::thread::hardware_concurrency();
  // At most 8 readers. hardware_concurrency may return 0 when the count is unknown, hence the
  // lower limit of 1.
  if (readers > 8) readers = 8;
  if (readers < 1) readers = 1;
  std::vector<char> readInto;
  std::vector<double> reads, phantomReads;
  for (int r = 0; r < rounds + 1; r++) {
    // Both files are read into the same buffer. Round 0 pays for its first growth and is dropped
    // like the first load.
    double a = ParallelRead(base, readers, &readInto), b = ParallelRead(phantomBase, readers, &readInto);
    if (r > 0) reads.push_back(a), phantomReads.push_back(b);
  }
  // Takes a copy, so sorting does not reorder the caller's figures. An even count gives the upper
  // of the two middle values: of 20 figures, the eleventh smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto minimum = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  printf("load of %d images of %d x %d beside a %d-thread read of the same cached file, ms (median, minimum):\n",
         images, side, side, readers);
  printf("  random pixels:       load %7.2f %7.2f   read %7.2f %7.2f   read / load %.2f (median)\n",
         median(loads) * 1e3, minimum(loads) * 1e3, median(reads) * 1e3, minimum(reads) * 1e3,
         median(reads) / median(loads));
  printf("  phantom, zero ground: load %7.2f %7.2f   read %7.2f %7.2f   read / load %.2f (median)\n",
         median(phantomLoads) * 1e3, minimum(phantomLoads) * 1e3, median(phantomReads) * 1e3,
         minimum(phantomReads) * 1e3, median(phantomReads) / median(phantomLoads));
  // Only the phantom goes here; the random study is still needed for the re-window loop and the
  // fread step.
  remove(phantomBase.c_str());
  remove((phantomBase + ".si").c_str());

  // Filling both vectors touches their pages, so the copies are not charged for first use of the
  // memory.
  std::vector<char> from((size_t)pixelBytes, 1), to((size_t)pixelBytes);
  double bestCopy = 1e9;
  for (int r = 0; r < rounds; r++) {
    double t0 = Seconds();
    memcpy(to.data(), from.data(), from.size());
    double t = Seconds() - t0;
    // Changing the source and reading the result between copies keeps the compiler from leaving a
    // memcpy out.
    from[r % from.size()] = to[(r * 7) % to.size()];
    if (t < bestCopy) bestCopy = t;
  }

  StudyRecord* study = GetNewStudy(0);
  snprintf(study->studyPath, sizeof(study->studyPath), "%s", base.c_str());
  gActiveStudy = study;
  SetStudyParams();
  double bestWindow = 1e9;
  for (int r = 0; r < rounds; r++) {
    double t0 = Seconds();
    for (int i = 0; i < study->imageCount; i++) {
      // The level moves by one each round, so no round repeats the window of the round before.
      study->images[i].windowLevel = 1000 + r;
      study->images[i].windowWidth = 2000;
      RenderImage(&study->images[i]);
    }
    double t = Seconds() - t0;
    if (t < bestWindow) bestWindow = t;
  }
  CloseStudy(study);

  double mb = pixelBytes / 1e6;
  printf("pixel data: %d images of %d x %d, %.1f MB\n", images, side, side, mb);
  printf("load and render: %.1f MB/s\n", mb / best);
  printf("  into fresh memory: %.1f MB/s\n", mb / bestFresh);
  printf("re-window study: %.1f MB/s\n", mb / bestWindow);
  printf("memcpy:          %.1f MB/s\n", mb / bestCopy);
  // Both times cover the same bytes, so the quotient is the load's speed as a share of memcpy's: a
  // 5 ms copy and a 20 ms load give 0.25.
  printf("load / memcpy:   %.2f (fresh memory %.2f)\n", bestCopy / best, bestCopy / bestFresh);
  printf("window / memcpy: %.2f\n", bestCopy / bestWindow);

  // The steps on their own, one thread each, best of the rounds.
  printf("steps of a load, one thread, ms:\n");
  size_t words = (size_t)images * side * side;
  size_t blockBytes = (size_t)pixelBytes * 3 / 2;
  // Runs the body once per round and prints its fastest time. Whatever a body changes stays
  // changed for its next run and for the steps after it.
  auto step = [&](const char* what, auto body) {
    double b = 1e9;
    for (int r = 0; r < rounds; r++) {
      double t0 = Seconds();
      body();
      double t = Seconds() - t0;
      if (t < b) b = t;
    }
    printf("  %-44s %7.2f\n", what, b * 1e3);
  };
  step("calloc and first touch of a study-sized block", [&] {
    // calloc can hand out pages that get real memory only when written, so one byte in every 4096
    // is set; volatile keeps those writes from being removed.
    volatile char* p = (volatile char*)calloc(1, blockBytes);
    for (size_t i = 0; i < blockBytes; i += 4096) p[i] = 1;
    free((void*)p);
  });
  step("fread of the pixel file into touched memory", [&] {
    FILE* f = fopen(base.c_str(), "rb");
    if (f && fread(to.data(), 1, to.size(), f) != to.size()) fprintf(stderr, "short read\n");
    if (f) fclose(f);
  });
  step("start and join of 8 threads", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) threads.emplace_back([] {});
    for (std::thread& t : threads) t.join();
  });
  uint16_t* w = (uint16_t*)to.data();
  // Each call swaps in place and so undoes the one before. The two swap steps make 2 x rounds
  // calls together, an even number, which brings back the byte order the file was read in.
  step("byte swap, plain", [&] { SwapPixelWordsPlain(w, words); });
  step("byte swap, SSE2 when present", [&] { SwapPixelWords(w, words); });
  // Brings every word into 0 to 4095, the range of the 4096-entry table used below.
  for (size_t i = 0; i < words; i++) w[i] &= 0xFFF;
  int32_t level = 0, width = 0;
  step("automatic window of every image", [&] {
    for (int i = 0; i < images; i++) ComputeAutoWindow((const int16_t*)w + (size_t)i * side * side, side, side, &level, &width);
  });
  uint8_t table[4096];
  int k = 0;
  step("window table of every image, each its own", [&] {
    // The counter runs on across images and rounds, so neighbouring calls never ask for the same
    // level; it goes from 1000 to 1999 and starts again.
    for (int i = 0; i < images; i++) BuildWindowLut(table, 1000 + (k++ % 1000), 2000);
  });
  std::vector<uint8_t> dib((size_t)images * side * side);
  BuildWindowLut(table, 1000, 2000);
  for (int level = 0; level < 2; level++) {
    // Level 0 forces the plain kernel and -1 leaves the choice to the program. Both rounds map the
    // same pixels through the same table, so only the kernel differs.
    gRenderKernelLevel = level == 0 ? 0 : -1;
    step(level == 0 ? "map every image through its table, plain" : "map every image, SSE2 ramp when present", [&] {
      for (int i = 0; i < images; i++)
        MapPixelsToDib((const int16_t*)w + (size_t)i * side * side, dib.data() + (size_t)i * side * side, table, side, side);
    });
  }
  gRenderKernelLevel = -1;
  remove(base.c_str());
  remove((base + ".si").c_str());
  return 0;
}

// Load-and-render throughput of a 256-image 256 x 256 study from a warm file cache,
// next to memcpy over the same bytes in the same run; and re-windowing a whole study.
// Build without sanitizers (scripts/bench) for figures worth reading.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/pixel_file.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "display/study_load.h"
#include "store/study_table.h"

static double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static bool WriteStudy(const std::string& base, int images, int side) {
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
    seed = seed * 1103515245u + 12345u;
    pixels[i] = (int16_t)((seed >> 16) & 0xFFF);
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
  double best = 1e9;
  for (int r = 0; r < rounds + 1; r++) {
    StudyRecord* study = GetNewStudy(0);
    snprintf(study->studyPath, sizeof(study->studyPath), "%s", base.c_str());
    gActiveStudy = study;
    double t0 = Seconds();
    int ok = SetStudyParams();
    double t = Seconds() - t0;
    if (!ok) {
      fprintf(stderr, "load failed\n");
      return 1;
    }
    if (r > 0 && t < best) best = t;
    CloseStudy(study);
  }

  std::vector<char> from((size_t)pixelBytes, 1), to((size_t)pixelBytes);
  double bestCopy = 1e9;
  for (int r = 0; r < rounds; r++) {
    double t0 = Seconds();
    memcpy(to.data(), from.data(), from.size());
    double t = Seconds() - t0;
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
  printf("re-window study: %.1f MB/s\n", mb / bestWindow);
  printf("memcpy:          %.1f MB/s\n", mb / bestCopy);
  printf("load / memcpy:   %.2f\n", bestCopy / best);
  printf("window / memcpy: %.2f\n", bestCopy / bestWindow);
  remove(base.c_str());
  remove((base + ".si").c_str());
  return 0;
}

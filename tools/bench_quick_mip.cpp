// Quick MIP as the command makes it, from the dialog's OK to the new study with its
// window and its images rendered: a study of 256 axial slices of 256 x 256 (1 mm
// apart, a 24 cm field of view, so the stack is stretched to 273 slices), orthogonal
// views and an 8-projection rotation. Median and minimum over the repetitions;
// tools/bench_quick_mip_peer.py runs the NumPy/OpenCV peer on the same volume.
// Usage: bench_quick_mip [repetitions] [slices] [side] (default 7 256 256).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/study_load.h"
#include "process/mip_create.h"
#include "process/mip_settings.h"
#include "store/pixel_file.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "store/study_table.h"
#include "store/temp_folder.h"

static double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The volume both this and the peer project: vessels over a noisy background with
// an empty margin (tools/bench_quick_mip_peer.py makes the same words).
void MakeVolume(int slices, int side, std::vector<int16_t>* pixels) {
  pixels->resize((size_t)slices * side * side);
  for (int s = 0; s < slices; s++)
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++) {
        uint32_t i = (uint32_t)(((size_t)s * side + y) * side + x);
        int v = x < side / 8 ? 0 : (int)((i * 2654435761u) >> 24);
        int dy = y - side / 2 - s % 40, dx = x - side / 2;
        if (dx * dx + dy * dy < side * side / 400) v = 3000;
        (*pixels)[i] = (int16_t)v;
      }
}

static bool WriteStudy(const std::string& base, int slices, int side, const std::vector<int16_t>& pixels) {
  PatientChunk patient = {};
  ScanChunk scan = {};
  scan.slices = (int16_t)slices;
  scan.imagesPerSlice = 1;
  std::vector<ImageChunk> chunks(slices);
  memset(chunks.data(), 0, chunks.size() * sizeof(ImageChunk));
  for (int i = 0; i < slices; i++) {
    chunks[i].sliceNumber = (int16_t)(i + 1);
    chunks[i].echoNumber = 1;
    chunks[i].pixelsPerMm = (float)side / 240.0f;
    chunks[i].columns = (int16_t)side;
    chunks[i].rows = (int16_t)side;
    chunks[i].sliceThickness = 1.0f;
    chunks[i].sliceCentre3 = (float)i;
  }
  if (!SaveSiChunks((base + ".si").c_str(), &patient, &scan, nullptr, chunks.data())) return false;
  return WriteRawPixelFile(base.c_str(), pixels.data(), pixels.size()) != 0;
}

static void Report(const char* what, std::vector<double> t) {
  std::sort(t.begin(), t.end());
  printf("  %-40s median %8.1f ms  minimum %8.1f ms  (%zu runs)\n", what, t[t.size() / 2] * 1e3, t[0] * 1e3,
         t.size());
}

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 7;
  int slices = argc > 2 ? atoi(argv[2]) : 256;
  int side = argc > 3 ? atoi(argv[3]) : 256;
  if (runs < 1) runs = 1;
  std::string tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
  std::string base = tmp + "/qmv_bench_mip_study";
  std::vector<int16_t> pixels;
  MakeVolume(slices, side, &pixels);
  if (!WriteStudy(base, slices, side, pixels)) {
    fprintf(stderr, "cannot write the study at %s\n", base.c_str());
    return 1;
  }
  SetTempStudyFolder((tmp + "/qmv_bench_mip_temp").c_str());
  InitStudyTable();
  StudyRecord* study = GetNewStudy(0);
  snprintf(study->studyPath, sizeof(study->studyPath), "%s", base.c_str());
  gActiveStudy = study;
  if (!SetStudyParams()) {
    fprintf(stderr, "load failed\n");
    return 1;
  }
  printf("Quick MIP of %d slices of %d x %d (stretched to %d), from OK to the rendered study:\n", slices, side,
         side, (int)((slices) * (side / 240.0) + 0.5));
  struct Kind {
    int kind, n, highRes;
    const char* name;
  } kinds[] = {{0, 8, 0, "orthogonal views"}, {1, 8, 1, "rotation, 8 projections, high resolution"}};
  for (const Kind& k : kinds) {
    std::vector<double> times;
    for (int r = 0; r < runs + 1; r++) {
      memset(&gMipSettings, 0, sizeof(gMipSettings));
      gMipSettings.quickMip = 1;
      gMipSettings.highRes = k.highRes;
      double t0 = Seconds();
      StudyRecord* mip = CreateMip3(study, k.kind, k.n, 0.25, 1, 1);
      double t = Seconds() - t0;
      if (!mip) {
        fprintf(stderr, "the MIP failed\n");
        return 1;
      }
      if (r > 0) times.push_back(t);  // the first run warms the caches
      CloseStudy(mip);
    }
    Report(k.name, times);
  }
  CloseAllStudies();
  remove(base.c_str());
  remove((base + ".si").c_str());
  return 0;
}

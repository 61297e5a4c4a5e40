// The program's DICOM print under Wine, for dicom_print_bench.py, which runs it beside
// dcmtk's own print client against one dcmprscp. Two ways, chosen by QMV_BENCH_MODE:
//   "film": the Print to DICOM Camera command after OK, PrintToDicomCamera on a real
//           main window, for the active study of 20 images of 1024 x 1024: every
//           image rendered to its film image and the film box sent. The first run
//           writes the 20 film images to QMV_BENCH_FRAMES (20 x 1024 x 1024 bytes)
//           when that file does not exist yet, so that the other client sends the
//           same frames.
//   "send": the print job alone, the frames of QMV_BENCH_FRAMES handed to it.
// The camera is QMVCAMERA at 127.0.0.1:QMV_BENCH_PORT; QMV_BENCH_RUNS jobs are timed,
// one line each: "film SECONDS" or "send SECONDS", then "ok" or "FAILED". Without
// QMV_BENCH_PORT it does nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "film/dicom/print_job.h"
#include "film/dicom_camera.h"
#include "film/film_services.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

const int kFrames = 20, kSide = 1024;

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return (double)t.QuadPart / (double)f.QuadPart;
}

std::vector<std::vector<uint8_t>> gSeen;
void KeepFrame(const uint8_t* frame, int side) { gSeen.emplace_back(frame, frame + (size_t)side * side); }

// A 1024 x 1024 study whose images differ: ramps and a texture in 12 bits.
int16_t BenchPixel(int32_t image, int32_t x, int32_t y) {
  return (int16_t)((x * 3 + y * 2 + image * 150 + ((x * 37 + y * 53) % 11) * 40) % 4096);
}

class DicomPrintBench : public MainWindowTest {
 protected:
  void SetUp() override {
    if (Env("QMV_BENCH_PORT").empty()) GTEST_SKIP() << "run by dicom_print_bench.py";
    MainWindowTest::SetUp();
    filmDef_ = dir_.WriteText("film.def", "QMV camera\r\n-DicomPort " + Env("QMV_BENCH_PORT") +
                                              "\r\n-DicomIP 127.0.0.1\r\n-RemoteAE QMVCAMERA\r\n-LocalAE QMV\r\n"
                                              "-Medium BLUE\r\n");
    gFilmDefPathOverride = filmDef_.c_str();
    WritePrivateProfileStringA("Print", "DicomFormat", "20", gProgramIniPath);
    WritePrivateProfileStringA("Print", "DicomScanInfo", "0", gProgramIniPath);
    // As the program starts: display interpolation and the labels on.
    gInterpolation = 1;
    gLabeling = 1;
    runs_ = atoi(Env("QMV_BENCH_RUNS").c_str());
    if (runs_ < 1) runs_ = 1;
  }
  void TearDown() override {
    gDicomFrameObserver = nullptr;
    gFilmDefPathOverride = nullptr;
    if (!Env("QMV_BENCH_PORT").empty()) MainWindowTest::TearDown();
  }
  std::string filmDef_;
  int runs_ = 1;
};

TEST_F(DicomPrintBench, FilmFromOk) {
  if (Env("QMV_BENCH_MODE") != "film") GTEST_SKIP();
  StudyRecord* big = MakeMemoryStudy(kSide, kSide, kFrames, 1, BenchPixel);
  ASSERT_NE(big, nullptr);
  gActiveStudy = SetCurrentStudy(big->slotIndex);
  MapImagesToPortals(big);
  std::string framesPath = Env("QMV_BENCH_FRAMES");
  FILE* existing = framesPath.empty() ? nullptr : fopen(framesPath.c_str(), "rb");
  bool write = !framesPath.empty() && !existing;
  if (existing) fclose(existing);
  for (int r = 0; r < runs_; r++) {
    gSeen.clear();
    gDicomFrameObserver = write && r == 0 ? KeepFrame : nullptr;
    MessageBoxRecorder boxes;
    double start = Now();
    PrintToDicomCamera();
    double took = Now() - start;
    bool ok = boxes.BoxCount() == 0;
    printf("film %.4f %s\n", took, ok ? "ok" : "FAILED");
    fflush(stdout);
    EXPECT_TRUE(ok) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
    if (write && r == 0) {
      ASSERT_EQ(gSeen.size(), (size_t)kFrames);
      FILE* f = fopen(framesPath.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      for (const auto& frame : gSeen) fwrite(frame.data(), 1, frame.size(), f);
      fclose(f);
    }
  }
  gDicomFrameObserver = nullptr;
  gActiveStudy = SetCurrentStudy(study_->slotIndex);
}

TEST_F(DicomPrintBench, SendTheFrames) {
  if (Env("QMV_BENCH_MODE") != "send") GTEST_SKIP();
  std::vector<uint8_t> frames((size_t)kFrames * kSide * kSide);
  FILE* f = fopen(Env("QMV_BENCH_FRAMES").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fread(frames.data(), 1, frames.size(), f), frames.size());
  fclose(f);
  std::string port = Env("QMV_BENCH_PORT");
  for (int r = 0; r < runs_; r++) {
    char medium[] = "BLUE";
    double start = Now();
    StartDicomPrintJob(kFrames, kSide, 1, "QMVCAMERA", "QMV", "127.0.0.1", port.c_str(), medium);
    for (int i = 0; i < kFrames; i++) AddDicomFrame(frames.data() + (size_t)i * kSide * kSide, 0);
    CloseFrameGroup();
    int result = RunDicomPrintJob();
    double took = Now() - start;
    printf("send %.4f %s\n", took, result == kPrintJobDone ? "ok" : "FAILED");
    fflush(stdout);
    EXPECT_EQ(result, kPrintJobDone) << gDicomPrintFailure;
  }
}

}  // namespace

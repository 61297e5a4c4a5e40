// The curved reformat: the path's chain of one-pixel steps, its 4096-point cap, the
// sampling inside the slices only, and the study built from a synthetic 10-slice
// study with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "spine/spine_reformat.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "store/study_record.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

std::unique_ptr<SpineMeasurementSet> NewSet() {
  std::unique_ptr<SpineMeasurementSet> set(new SpineMeasurementSet);
  ClearSpineSet(set.get());
  return set;
}

// Pane, copy and measured image all 256 wide: pane points are source pixels.
const SpineView kView = {0, 0, 256, 256, 256, 256, 1.0};

TEST(SpineReformat, StraightPathStepsOnePixel) {
  auto set = NewSet();
  set->path.pathLastIndex = 1;
  set->path.drawn[0] = {10, 20};
  set->path.drawn[1] = {110.4, 20};
  ASSERT_EQ(1, ResampleReformatPath(set.get(), kView, 256));
  EXPECT_EQ(100, set->path.resampledCount);
  for (int i = 0; i <= 100; i++) {
    EXPECT_NEAR(10 + i, set->path.resampled[i].x, 1e-9);
    EXPECT_NEAR(20, set->path.resampled[i].y, 1e-9);
  }
  // Zoomed view: the pane point maps through the visible rectangle first.
  SpineView zoomed = {64, 64, 128, 128, 256, 256, 1.0};
  set->path.drawn[0] = {0, 0};
  set->path.drawn[1] = {20, 0};
  ASSERT_EQ(1, ResampleReformatPath(set.get(), zoomed, 256));
  EXPECT_EQ(10, set->path.resampledCount);
  EXPECT_NEAR(64, set->path.resampled[0].x, 1e-9);
}

TEST(SpineReformat, RightAngleCornerKeepsTheStep) {
  auto set = NewSet();
  set->path.pathLastIndex = 2;
  set->path.drawn[0] = {10, 10};
  set->path.drawn[1] = {50.5, 10};
  set->path.drawn[2] = {50.5, 60};
  ASSERT_EQ(1, ResampleReformatPath(set.get(), kView, 256));
  // 40 steps along the first segment, then the corner point about 1 pixel on.
  SpinePoint before = set->path.resampled[40];
  SpinePoint corner = set->path.resampled[41];
  EXPECT_NEAR(50, before.x, 1e-9);
  EXPECT_NEAR(1.0, std::hypot(corner.x - before.x, corner.y - before.y), 0.05);
  EXPECT_NEAR(50.5, corner.x, 1e-9);
  // Then straight down to the end, one pixel a step.
  SpinePoint last = set->path.resampled[set->path.resampledCount];
  EXPECT_NEAR(50.5, last.x, 1e-9);
  EXPECT_GT(last.y, 59);
  EXPECT_LE(last.y, 60 + 1e-9);
}

TEST(SpineReformat, NoPathOrTooLongAPathIsRefused) {
  auto set = NewSet();
  EXPECT_EQ(0, ResampleReformatPath(set.get(), kView, 256));
  // 50 points zigzagging across a 4096-wide source: far beyond 4096 steps.
  set->path.pathLastIndex = 49;
  for (int i = 0; i < 50; i++) set->path.drawn[i] = {i % 2 ? 250.0 : 0.0, (double)i};
  EXPECT_EQ(0, ResampleReformatPath(set.get(), kView, 4096));
  EXPECT_EQ(0, set->path.resampledCount);
}

TEST(SpineReformat, SamplingStaysInsideTheSlices) {
  const int cols = 4, rows = 4;
  int16_t a[cols * rows], b[cols * rows];
  for (int i = 0; i < cols * rows; i++) {
    a[i] = (int16_t)(100 * (i % cols)); // 0, 100, 200, 300 across
    b[i] = 4095;
  }
  const int16_t* slices[2] = {a, b};
  SpinePoint chain[5] = {{0.5, 0}, {3, 3}, {3.5, 1}, {-0.5, 1}, {1, 4}};
  int16_t out[6 * 6];
  SampleCurveReformat(slices, 2, cols, rows, chain, 4, 6, out);
  // e 6, b 4: rows 1..5 hold chain points 0..4; d 2: columns 2 and 3.
  EXPECT_EQ(50, out[1 * 6 + 2]);
  EXPECT_EQ(4095, out[1 * 6 + 3]);
  EXPECT_EQ(300, out[2 * 6 + 2]); // last row and column: their own value beyond
  EXPECT_EQ(300, out[3 * 6 + 2]); // half a pixel beyond the last column repeats it
  EXPECT_EQ(0, out[4 * 6 + 2]);   // left of the slice
  EXPECT_EQ(0, out[5 * 6 + 2]);   // below the slice
  for (int r = 0; r < 6; r++) {
    EXPECT_EQ(0, out[r * 6 + 0]);
    EXPECT_EQ(0, out[r * 6 + 5]);
  }
  for (int c = 0; c < 6; c++) EXPECT_EQ(0, out[c]);
}

// A 10-slice 256 x 256 study on disk whose slice k holds 100 x (k + 1) + x.
class CurveStudy : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    SetTempStudyFolder(temp_.Path().c_str());
  }
  void TearDown() override {
    CloseAllStudies();
    SetTempStudyFolder("C:\\QMV_TEMP_@#$%&");
  }
  StudyRecord* Write(const SiStudy& si) {
    int slices = si.scan.slices * si.scan.imagesPerSlice;
    std::vector<int16_t> pixels;
    if (si.scan.scoutFlag) pixels.assign(256 * 256, 7);
    for (int k = 0; k < slices; k++)
      for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) pixels.push_back((int16_t)(100 * (k + 1) + x));
    std::string base = dir_.File("study" + std::to_string(count_++));
    if (!WriteStudyPair(base, si, pixels)) return nullptr;
    return LoadStudyFromPath(base);
  }
  TempDir dir_, temp_;
  int count_ = 0;
};

TEST_F(CurveStudy, TenSlicesAlongA200StepPath) {
  for (bool scout : {false, true}) {
    SiStudy si;
    MakeSiStudy(&si, 10, 1, scout);
    StudyRecord* source = Write(si);
    ASSERT_NE(nullptr, source);
    auto set = NewSet();
    set->path.pathLastIndex = 1;
    set->path.drawn[0] = {20, 30};
    set->path.drawn[1] = {220, 30};
    ASSERT_EQ(1, ResampleReformatPath(set.get(), kView, 256));
    ASSERT_EQ(200, set->path.resampledCount);
    MessageBoxRecorder boxes;
    StudyRecord* curve = CreateCurveReformatStudy(nullptr, source, set.get());
    ASSERT_NE(nullptr, curve) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
    EXPECT_EQ(StudyMip, curve->kind);
    EXPECT_EQ(1, curve->imageCount);
    EXPECT_EQ(200, curve->columns);
    EXPECT_EQ(200, curve->rows);
    ASSERT_NE(nullptr, curve->scanChunk);
    EXPECT_STREQ("Curve Reformat", curve->scanChunk->derivation);
    EXPECT_EQ(1, curve->scanChunk->slices);
    EXPECT_EQ(0, curve->scanChunk->scoutFlag);
    EXPECT_EQ(0, strncmp("OFF", curve->scanChunk->filterName, 4));
    const ImageRecord& image = curve->images[0];
    ASSERT_NE(nullptr, image.imageChunk);
    EXPECT_EQ(200, image.imageChunk->columns);
    EXPECT_EQ(100, image.imageChunk->viewCentreX);
    EXPECT_EQ(0, image.imageChunk->planeAngle1);
    EXPECT_EQ(0.0f, image.imageChunk->sliceCentre3);
    EXPECT_EQ(1.0f, image.imageChunk->pixelsPerMm);
    // Row r holds chain point r (x = 20 + r), columns 95..104 the slices 0..9.
    for (int r = 0; r < 200; r++)
      for (int k = 0; k < 10; k++)
        ASSERT_EQ(100 * (k + 1) + 20 + r, image.pixels[r * 200 + 95 + k]) << r << " " << k;
    for (int r = 0; r < 200; r++) {
      ASSERT_EQ(0, image.pixels[r * 200 + 94]);
      ASSERT_EQ(0, image.pixels[r * 200 + 105]);
    }
    EXPECT_GT(image.windowWidth, 0);
    // The study file lies in the temporary folder and reads back.
    std::string siPath = std::string(curve->studyPath) + ".si";
    EXPECT_EQ(0u, siPath.find(temp_.Path()));
    PatientChunk* p = nullptr;
    ScanChunk* s = nullptr;
    ScoutChunk* sc = nullptr;
    ImageChunk* i = nullptr;
    EXPECT_EQ(1, LoadSiChunks(siPath.c_str(), &p, &s, &sc, &i));
    FreeSiChunks(&p, &s, &sc, &i);
    EXPECT_EQ(0u, boxes.BoxCount());
    CloseStudy(curve);
    CloseStudy(source);
  }
}

TEST_F(CurveStudy, RefusalsKeepNoSlot) {
  auto set = NewSet();
  set->path.pathLastIndex = 1;
  set->path.drawn[0] = {20, 30};
  set->path.drawn[1] = {60, 30};
  ASSERT_EQ(1, ResampleReformatPath(set.get(), kView, 256));
  struct Case {
    const char* what;
    void (*change)(SiStudy*);
    const char* text;
  } cases[] = {
      {"tilted slice", [](SiStudy* si) { si->images[3].planeAngle1 = 30; }, "Slices are not all parallel."},
      {"same centres",
       [](SiStudy* si) {
         for (ImageChunk& c : si->images) c.sliceCentre3 = 4;
       },
       "Fov Calculation in slice select direction is zero."},
      {"two echoes", [](SiStudy* si) { MakeSiStudy(si, 5, 2, false); },
       "Cannot reformat a study with more than one image per slice."},
  };
  for (const Case& c : cases) {
    SiStudy si;
    MakeSiStudy(&si, 10, 1, false);
    c.change(&si);
    StudyRecord* source = Write(si);
    ASSERT_NE(nullptr, source) << c.what;
    int before = 0;
    for (int n = 0; n < kStudySlots; n++) before += gStudyTable[n].kind != StudyFree;
    MessageBoxRecorder boxes;
    EXPECT_EQ(nullptr, CreateCurveReformatStudy(nullptr, source, set.get())) << c.what;
    ASSERT_EQ(1u, boxes.BoxCount()) << c.what;
    EXPECT_EQ(c.text, boxes.Boxes()[0].text) << c.what;
    EXPECT_EQ("CreateCurveReformatStudy Error  ", boxes.Boxes()[0].caption);
    int after = 0;
    for (int n = 0; n < kStudySlots; n++) after += gStudyTable[n].kind != StudyFree;
    EXPECT_EQ(before, after) << c.what;
    CloseStudy(source);
  }
  // A study without a study file.
  StudyRecord* memory = MakeMemoryStudy(16, 16, 3, 1, nullptr);
  ASSERT_NE(nullptr, memory);
  MessageBoxRecorder boxes;
  EXPECT_EQ(nullptr, CreateCurveReformatStudy(nullptr, memory, set.get()));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("No .si file.", boxes.Boxes()[0].text);
}

} // namespace

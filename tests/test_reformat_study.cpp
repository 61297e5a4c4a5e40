// A small axial study whose voxels encode their own coordinates, reformatted in both
// directions through the store: every plane holds one column (or row) of the source
// and every voxel lands once; the study file carries the scout and the numbered
// planes; and the source stays open when the open-study limit is reached.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "process/derived_studies.h"
#include "process/reformat.h"
#include "store/geometry.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const int kN = 8, kSlices = 4;

int16_t Encode(int s, int y, int x) { return (int16_t)(1 + s * 64 + y * 8 + x); }

std::string WriteSource(const TempDir& dir, const char* name) {
  SiStudy study;
  MakeSiStudy(&study, kSlices, 1, false);
  memset(study.scan.softwareRelease, 0, sizeof(study.scan.softwareRelease));
  memcpy(study.scan.softwareRelease, "7.1", 3);
  study.scan.reconMatrixFactor = 1.0f;
  study.scan.reconMatrixPhase = kN;
  for (size_t i = 0; i < study.images.size(); i++) {
    ImageChunk& c = study.images[i];
    c.columns = c.rows = kN;
    c.pixelsPerMm = 1.0f;
    c.fovCm = 0.8f;
    c.sliceThickness = 1.0f;
    c.planeAngle1 = c.planeAngle2 = c.planeAngle3 = 0;
    c.sliceCentre1 = 0;
    c.sliceCentre2 = 0;
    c.sliceCentre3 = (float)i;
    double plane[6] = {1, 0, 0, 0, 1, 0};
    memcpy(c.acquiredPlane, plane, sizeof(plane));
    c.flipFlags = 0;
  }
  std::vector<int16_t> pixels;
  for (int s = 0; s < kSlices; s++)
    for (int y = 0; y < kN; y++)
      for (int x = 0; x < kN; x++) pixels.push_back(Encode(s, y, x));
  std::string base = dir.File(name);
  EXPECT_TRUE(WriteStudyPair(base, study, pixels));
  return base;
}

class ReformatStudyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir_.File("temp").c_str());
    InitStudyTable();
  }
  void TearDown() override {
    CloseAllStudies();
    SetMaxOpenStudies(1);
    SetTempStudyFolder(savedTemp_);
  }
  TempDir dir_;
  MessageBoxRecorder boxes_;
  char savedTemp_[260];
};

// Each plane holds voxels of one source column (direction 1) or row (direction 2);
// together the planes hold every voxel once.
void CheckPlanes(const StudyRecord* z, bool constantColumn) {
  std::map<int, int> seen;
  for (int32_t n = 1; n < z->imageCount; n++) {
    int axis = -1;
    for (int32_t p = 0; p < z->pixelsPerImage; p++) {
      int v = z->images[n].pixels[p];
      if (!v) continue;
      v -= 1;
      int x = v % 8, y = (v / 8) % 8;
      int here = constantColumn ? x : y;
      if (axis < 0) axis = here;
      EXPECT_EQ(axis, here) << "plane " << n;
      seen[v]++;
    }
  }
  EXPECT_EQ((size_t)kN * kN * kSlices, seen.size());
  for (auto& e : seen) EXPECT_EQ(1, e.second);
}

TEST_F(ReformatStudyTest, BothDirectionsCutTheVolumeAlongTheSourceAxes) {
  StudyRecord* source = LoadStudyFromPath(WriteSource(dir_, "axial"));
  ASSERT_NE(source, nullptr);
  source->softwareVersion = 7.1;
  int c1 = -1, c2 = -1;
  ASSERT_TRUE(GetReformatOrientations(source, &c1, &c2));
  // Axial source: the planes across its rows are sagittal, across its columns coronal.
  EXPECT_EQ(PlaneSagittal, c1);
  EXPECT_EQ(PlaneCoronal, c2);
  for (int direction = 1; direction <= 2; direction++) {
    StudyRecord* z = BuildReformatStudy(source, direction);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(kN, z->columns);
    EXPECT_EQ(kN + 1, z->imageCount);
    ASSERT_NE(z->scanChunk, nullptr);
    EXPECT_STREQ("Reformatted Study", z->scanChunk->derivation);
    EXPECT_EQ(kN, z->scanChunk->slices);
    ASSERT_NE(z->images[0].scoutChunk, nullptr);
    for (int32_t n = 1; n < z->imageCount; n++) {
      ASSERT_NE(z->images[n].imageChunk, nullptr);
      EXPECT_EQ(n, z->images[n].imageChunk->sliceNumber);
    }
    CheckPlanes(z, direction == 1);
    CloseStudy(z);
  }
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(ReformatStudyTest, SourceStaysOpenAtTheOpenStudyLimit) {
  SetMaxOpenStudies(2);
  StudyRecord* older = LoadStudyFromPath(WriteSource(dir_, "older"));
  StudyRecord* source = LoadStudyFromPath(WriteSource(dir_, "source"));
  ASSERT_NE(older, nullptr);
  ASSERT_NE(source, nullptr);
  ImageRecord* images = source->images;
  ASSERT_EQ(1, ReformatStudy(source, 1));
  // The older study made room; the source is open as it was, the result current.
  EXPECT_EQ(StudyFree, older->kind);
  EXPECT_EQ(images, source->images);
  EXPECT_NE(StudyFree, source->kind);
  ASSERT_NE(gActiveStudy, nullptr);
  EXPECT_EQ(StudyMip, gActiveStudy->kind);
  // At the limit with the source the oldest: the source itself goes once the result is made.
  ASSERT_EQ(1, ReformatStudy(source, 2));
  EXPECT_EQ(StudyMip, gActiveStudy->kind);
}

TEST_F(ReformatStudyTest, SlicesWithoutSpanAreRefused) {
  StudyRecord* source = LoadStudyFromPath(WriteSource(dir_, "flat"));
  ASSERT_NE(source, nullptr);
  for (int32_t i = 0; i < source->imageCount; i++) source->images[i].imageChunk->sliceCentre3 = 5;
  EXPECT_EQ(nullptr, BuildReformatStudy(source, 1));
  ASSERT_EQ(1u, boxes_.BoxCount());
}

}  // namespace

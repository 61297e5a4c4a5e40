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

// An axial study of columns x rows slices, spacing mm apart and thick, 1 pixel per
// mm, release 7.1, its pixels pixel(slice, row, column).
template <typename Pixel>
std::string WriteAxial(const TempDir& dir, const char* name, int columns, int rows, int slices, float spacing,
                       Pixel pixel) {
  SiStudy study;
  MakeSiStudy(&study, slices, 1, false);
  memset(study.scan.softwareRelease, 0, sizeof(study.scan.softwareRelease));
  memcpy(study.scan.softwareRelease, "7.1", 3);
  study.scan.reconMatrixFactor = 1.0f;
  study.scan.reconMatrixPhase = (int16_t)columns;
  for (size_t i = 0; i < study.images.size(); i++) {
    ImageChunk& c = study.images[i];
    c.columns = (int16_t)columns;
    c.rows = (int16_t)rows;
    c.pixelsPerMm = 1.0f;
    c.fovCm = columns / 10.0f;
    c.sliceThickness = spacing;
    c.planeAngle1 = c.planeAngle2 = c.planeAngle3 = 0;
    c.sliceCentre1 = 0;
    c.sliceCentre2 = 0;
    c.sliceCentre3 = (float)i * spacing;
    double plane[6] = {1, 0, 0, 0, 1, 0};
    memcpy(c.acquiredPlane, plane, sizeof(plane));
    c.flipFlags = 0;
  }
  std::vector<int16_t> pixels;
  for (int s = 0; s < slices; s++)
    for (int y = 0; y < rows; y++)
      for (int x = 0; x < columns; x++) pixels.push_back(pixel(s, y, x));
  std::string base = dir.File(name);
  EXPECT_TRUE(WriteStudyPair(base, study, pixels));
  return base;
}

std::string WriteSource(const TempDir& dir, const char* name) {
  return WriteAxial(dir, name, kN, kN, kSlices, 1.0f, Encode);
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

// A source whose slices all hold the same picture (value 1 + 64 x row + column)
// restacks into a volume whose every slice is that picture, whatever the spline.
std::string WriteFlatSource(const TempDir& dir, const char* name, int columns, int rows, int slices, float spacing) {
  return WriteAxial(dir, name, columns, rows, slices, spacing, [](int, int y, int x) { return (int16_t)(1 + 64 * y + x); });
}

// When the restacked volume has more slices than the source has columns, the result
// images are wider than the volume's slices: the scout is the middle slice at its own
// size and nothing of it lands in the planes.
TEST_F(ReformatStudyTest, ScoutKeepsItsOwnSizeWhenTheVolumeOutgrowsTheColumns) {
  struct Case {
    int columns, rows, slices;
    float spacing;
  } cases[] = {{32, 32, 12, 4.0f}, {31, 20, 9, 5.0f}, {21, 13, 5, 6.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << ", " << c.slices << " slices");
    StudyRecord* source =
        LoadStudyFromPath(WriteFlatSource(dir_, ("flat" + std::to_string(c.columns)).c_str(), c.columns, c.rows,
                                          c.slices, c.spacing));
    ASSERT_NE(source, nullptr);
    source->softwareVersion = 7.1;
    int volumeSlices = (int)(c.slices * c.spacing); // (span + thickness) x 1 pixel per mm
    int size = volumeSlices > c.columns ? volumeSlices : c.columns;
    ASSERT_GT(volumeSlices, c.columns);
    for (int direction = 1; direction <= 2; direction++) {
      SCOPED_TRACE(direction);
      StudyRecord* z = BuildReformatStudy(source, direction);
      ASSERT_NE(z, nullptr);
      ASSERT_EQ(size, z->columns);
      ASSERT_EQ(c.columns + 1, z->imageCount);
      // The scout: columns wide (the word at 54) and rows high (at 52), its pixels
      // the source picture row by row.
      const ImageRecord& scout = z->images[0];
      ASSERT_NE(scout.scoutChunk, nullptr);
      int shownWidth = scout.scoutChunk->image.rows, shownHeight = scout.scoutChunk->image.columns;
      EXPECT_EQ(c.columns, shownWidth);
      EXPECT_EQ(c.rows, shownHeight);
      ASSERT_EQ(c.columns * c.rows, z->scoutPixels);
      ASSERT_NE(scout.dibHeader, nullptr);
      int dibWidth = scout.dibHeader->header.width, dibHeight = scout.dibHeader->header.height;
      EXPECT_EQ(c.columns, dibWidth);
      EXPECT_EQ(c.rows, dibHeight);
      int wrong = 0;
      for (int y = 0; y < c.rows; y++)
        for (int x = 0; x < c.columns; x++)
          if (scout.pixels[y * c.columns + x] != 1 + 64 * y + x) wrong++;
      EXPECT_EQ(0, wrong) << "scout pixels";
      // The planes: each holds one source column (direction 1) or row (direction 2),
      // and every source pixel appears once per volume slice, nothing else.
      std::map<int, int> seen;
      for (int32_t n = 1; n < z->imageCount; n++) {
        int axis = -1, stray = 0;
        for (int32_t p = 0; p < z->pixelsPerImage; p++) {
          int v = z->images[n].pixels[p];
          if (!v) continue;
          int x = (v - 1) % 64, y = (v - 1) / 64;
          if (x >= c.columns || y >= c.rows) {
            stray++;
            continue;
          }
          int here = direction == 1 ? x : y;
          if (axis < 0) axis = here;
          if (here != axis) stray++;
          seen[v]++;
        }
        EXPECT_EQ(0, stray) << "plane " << n;
      }
      EXPECT_EQ((size_t)c.columns * c.rows, seen.size());
      int miscounted = 0;
      for (auto& e : seen)
        if (e.second != volumeSlices) miscounted++;
      EXPECT_EQ(0, miscounted);
      CloseStudy(z);
    }
    CloseStudy(source);
  }
}

TEST_F(ReformatStudyTest, SlicesWithoutSpanAreRefused) {
  StudyRecord* source = LoadStudyFromPath(WriteSource(dir_, "flat"));
  ASSERT_NE(source, nullptr);
  for (int32_t i = 0; i < source->imageCount; i++) source->images[i].imageChunk->sliceCentre3 = 5;
  EXPECT_EQ(nullptr, BuildReformatStudy(source, 1));
  ASSERT_EQ(1u, boxes_.BoxCount());
}

}  // namespace

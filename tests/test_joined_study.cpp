// Two studies cut from one volume with a known overlap, joined through the store:
// the check passes them and reports a changed comment, the overlap search finds the
// overlap, and the joined study equals the volume over it with the chunks of the top
// images used. At the open-study limit both studies stay open while they are read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "process/derived_slots.h"
#include "process/joined_study.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const int kN = 32, kSlices = 5, kTotalRows = 52, kOverlap = 12;

int16_t Voxel(int s, int r, int c) {
  uint32_t h = (uint32_t)(s * 7919 + r * 131 + c * 17 + 12345);
  h ^= h >> 13;
  h *= 2654435761u;
  return (int16_t)(1 + (h >> 8) % 4000);
}

// Rows firstRow.. of the volume; slices shifted by sliceShift.
std::string WriteCut(const TempDir& dir, const char* name, int firstRow, int sliceShift) {
  SiStudy study;
  MakeSiStudy(&study, kSlices, 1, false);
  for (size_t i = 0; i < study.images.size(); i++) {
    ImageChunk& c = study.images[i];
    c.columns = c.rows = kN;
    c.pixelsPerMm = 0.5f; // search radius 10 pixels
    c.fovCm = 6.4f;
    c.sliceThickness = 2.0f;
    c.planeAngle1 = c.planeAngle2 = c.planeAngle3 = 0;
    c.sliceCentre1 = 0;
    c.sliceCentre2 = (float)firstRow;
    c.sliceCentre3 = (float)(i + sliceShift) * 2;
    c.flipFlags = 0;
  }
  std::vector<int16_t> pixels;
  for (int s = 0; s < kSlices; s++)
    for (int r = 0; r < kN; r++)
      for (int c = 0; c < kN; c++) pixels.push_back(Voxel(s + sliceShift, firstRow + r, c));
  std::string base = dir.File(name);
  EXPECT_TRUE(WriteStudyPair(base, study, pixels));
  return base;
}

class JoinedStudyTest : public ::testing::Test {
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
  void Open() {
    top_ = LoadStudyFromPath(WriteCut(dir_, "upper", 0, 0));
    bottom_ = LoadStudyFromPath(WriteCut(dir_, "lower", kN - kOverlap, 1));
    ASSERT_NE(top_, nullptr);
    ASSERT_NE(bottom_, nullptr);
  }
  TempDir dir_;
  MessageBoxRecorder boxes_;
  char savedTemp_[260];
  StudyRecord* top_ = nullptr;
  StudyRecord* bottom_ = nullptr;
};

TEST_F(JoinedStudyTest, CheckPassesMatchingStudiesAndReportsAComment) {
  Open();
  EXPECT_EQ(1, CheckJoinStudies(top_, bottom_));
  EXPECT_EQ(0u, boxes_.BoxCount());
  snprintf(bottom_->patientChunk->comments, sizeof(bottom_->patientChunk->comments), "Other");
  char report[4096];
  BuildJoinReport(top_, bottom_, report, sizeof(report));
  EXPECT_STREQ("This operation cannot proceed because the following\r\nstudy parameters did not match:\r\n"
               "Comments 1 = Synthetic study, Comments 2 = Other\r\n",
               report);
  bottom_->scanChunk->bedPosition = (int16_t)(top_->scanChunk->bedPosition + 3);
  EXPECT_EQ(0, CheckJoinStudies(top_, bottom_));
  EXPECT_EQ(1u, boxes_.BoxCount());
}

TEST_F(JoinedStudyTest, OverlapFoundAndJoinedStudyEqualsTheVolume) {
  Open();
  // Display copies the size of the images; mark 1 at top row 26 = volume row 26,
  // mark 2 two rows and one column off the matching bottom row 6.
  int32_t dy = 0, dx = 0, dv = 0;
  ASSERT_TRUE(FindJoinOverlap(top_, bottom_, 2, 16, 26, 17, 4, 2, kN, &dy, &dx, &dv));
  EXPECT_EQ(2, dy);
  EXPECT_EQ(-1, dx);
  EXPECT_EQ(-1, dv); // bottom image 1 holds volume slice 2
  // The dialog's alignment: bottom shifted up by the overlap, border at its top.
  int32_t by = 26 - (4 + kN) - dy; // mark 1 y - mark 2 y (dialog) - dy
  ASSERT_EQ(-kOverlap, by);
  StudyRecord* joined = CreateJoinedStudy(top_, bottom_, 0, 0, 0, by, 0, 2, 2 + dv, kN, kN);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(kTotalRows, joined->columns);
  ASSERT_EQ(kSlices - 1, joined->imageCount);
  int column = (0 + kTotalRows - (kN - 1) - 1) / 2;
  for (int k = 0; k < joined->imageCount; k++) {
    const int16_t* p = joined->images[k].pixels;
    for (int r = 0; r < kTotalRows; r++)
      for (int c = 0; c < kN; c++)
        ASSERT_EQ(Voxel(k + 1, r, c), p[r * kTotalRows + column + c]) << k << " " << r << " " << c;
    // The chunk of the top image used: its slice position.
    ASSERT_NE(joined->images[k].imageChunk, nullptr);
    EXPECT_FLOAT_EQ((float)(k + 1) * 2, joined->images[k].imageChunk->sliceCentre3);
    EXPECT_EQ(k + 1, joined->images[k].imageChunk->sliceNumber);
  }
  EXPECT_STREQ("Joined Studies", joined->scanChunk->derivation);
  EXPECT_EQ(0u, boxes_.BoxCount());
}

// The dialog's display copies are rarely as wide as the images: shifts in display
// pixels that are an exact number of image rows must give that number of rows, so
// that the joined study is the volume over both cuts, no row twice.
TEST_F(JoinedStudyTest, AJoinAtANonIntegerDisplayScaleKeepsExactRows) {
  Open();
  for (int32_t w : {400, 392, 784, 824}) {
    SCOPED_TRACE(w);
    ASSERT_EQ(0, kOverlap * w % kN);
    int32_t by = -kOverlap * w / kN; // the overlap in display pixels
    StudyRecord* joined = CreateJoinedStudy(top_, bottom_, 0, 0, 0, by, 0, 2, 1, w, w);
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(kTotalRows, joined->columns);
    ASSERT_EQ(kSlices - 1, joined->imageCount);
    int column = (kTotalRows - kN) / 2;
    int wrong = 0;
    for (int k = 0; k < joined->imageCount; k++) {
      const int16_t* p = joined->images[k].pixels;
      for (int r = 0; r < kTotalRows; r++)
        for (int c = 0; c < kTotalRows; c++) {
          int16_t want = c >= column && c < column + kN ? Voxel(k + 1, r, c - column) : 0;
          if (p[r * kTotalRows + c] != want) wrong++;
        }
    }
    EXPECT_EQ(0, wrong);
    CloseStudy(joined);
  }
  EXPECT_EQ(0u, boxes_.BoxCount());
}

// Shifts that leave nothing to join make nothing, and say which part is missing.
TEST_F(JoinedStudyTest, ImpossibleGeometryIsRefusedWithItsReason) {
  Open();
  struct Case {
    int32_t tx, ty, bx, by, border;
    const char* text;
  } cases[] = {
      {kN / 2, 0, -kN / 2, 0, 0, "Cannot join: the shifts leave the two studies side by side, with no column in common."},
      {0, 0, 0, -2 * kN, 0, "Cannot join: the shifts leave no row of the bottom study below the border."},
      {0, 0, 0, 0, -kN - 1, "Cannot join: the shifts leave no row of the top study above the border."},
  };
  for (const Case& c : cases) {
    boxes_.Clear();
    EXPECT_EQ(nullptr, CreateJoinedStudy(top_, bottom_, c.tx, c.ty, c.bx, c.by, c.border, 2, 2, kN, kN)) << c.text;
    std::vector<RecordedBox> shown = boxes_.Boxes();
    ASSERT_EQ(1u, shown.size()) << c.text;
    EXPECT_EQ(c.text, shown[0].text);
    EXPECT_EQ(0u, shown[0].caption.rfind("Join Studies error", 0)) << shown[0].caption;
  }
  for (int i = 0; i < kDiskStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) EXPECT_TRUE(&gStudyTable[i] == top_ || &gStudyTable[i] == bottom_) << i;
}

TEST_F(JoinedStudyTest, BothInputsStayOpenAtTheOpenStudyLimit) {
  SetMaxOpenStudies(2);
  Open();
  ImageRecord* topImages = top_->images;
  StudyRecord* joined = CreateJoinedStudy(top_, bottom_, 0, 0, 0, -kOverlap, 0, 2, 1, kN, kN);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(topImages, top_->images);
  EXPECT_NE(StudyFree, top_->kind);
  EXPECT_NE(StudyFree, bottom_->kind);
  // Once made, the limit holds again: the oldest input goes, the result stays.
  ApplyOpenStudyLimit(joined);
  EXPECT_EQ(StudyFree, top_->kind);
  EXPECT_NE(StudyFree, joined->kind);
  EXPECT_NE(StudyFree, bottom_->kind);
}

}  // namespace

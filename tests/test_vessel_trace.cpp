// The vessel trace on synthetic tubes through a stack: the tube is followed to both
// ends and kept, bright pixels off the tube on traced slices become 0, slices never
// reached keep their pixels, a split is followed down both branches, and a trace
// without ROI 1, or with nothing inside it, changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "process/region_segment.h"
#include "process/vessel_trace.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const int32_t kN = 64, kSlices = 10;

bool InDisc(int x, int y, int cx, int cy, int r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }

// A tube at (30, 30) through slices 2..8, and a stray blob at (50, 10) on slice 3.
int16_t Tube(int32_t slice, int32_t x, int32_t y) {
  if (slice >= 2 && slice <= 8 && InDisc(x, y, 30, 30, 4)) return 2000;
  if (slice == 3 && InDisc(x, y, 50, 10, 3)) return 2500;
  return 150 + (int16_t)((x * 7 + y * 13 + slice) % 20);
}

// One tube from slice 0 to 4 that splits into two from slice 5 on.
int16_t Fork(int32_t slice, int32_t x, int32_t y) {
  if (slice <= 4 && InDisc(x, y, 30, 30, 4)) return 2000;
  int shift = (slice - 4) * 2;
  if (slice >= 5 && (InDisc(x, y, 30 - shift, 30, 3) || InDisc(x, y, 30 + shift, 30, 3))) return 2000;
  return 150;
}

class VesselTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    snprintf(saved_, sizeof(saved_), "%s", gAnalyzeFolder);
    snprintf(gAnalyzeFolder, sizeof(gAnalyzeFolder), "%s", dir_.Path().c_str());
  }
  void TearDown() override {
    if (study_) CloseStudy(study_);
    snprintf(gAnalyzeFolder, sizeof(gAnalyzeFolder), "%s", saved_);
  }
  void Make(PixelFunction pixels) {
    study_ = MakeMemoryStudy(kN, kN, kSlices, 1, pixels);
    ASSERT_NE(study_, nullptr);
  }
  void Roi(int32_t slice, int left, int top, int right, int bottom) {
    RectRoi& roi = study_->images[slice].rectRois[0];
    roi.left = left;
    roi.top = top;
    roi.right = right;
    roi.bottom = bottom;
    roi.present = 1;
  }
  int16_t At(int32_t slice, int x, int y) { return study_->images[slice].pixels[(size_t)y * kN + x]; }
  MessageBoxRecorder boxes_;
  TempDir dir_;
  char saved_[260];
  StudyRecord* study_ = nullptr;
};

TEST_F(VesselTraceTest, TubeIsFollowedBothWaysAndTheRestMasked) {
  Make(Tube);
  Roi(5, 20, 20, 40, 40);
  VesselTrace(study_, &study_->images[5]);
  for (int32_t s = 2; s <= 8; s++) EXPECT_EQ(At(s, 30, 30), 2000) << "tube kept on slice " << s;
  EXPECT_EQ(At(3, 50, 10), 0) << "the stray blob on a traced slice goes";
  EXPECT_EQ(At(5, 5, 5), 0) << "background of a traced slice goes";
  EXPECT_NE(At(0, 5, 5), 0) << "a slice never segmented keeps its pixels";
  EXPECT_EQ(At(9, 30, 30), 0) << "the slice after the tube was segmented and holds no vessel";
  for (int32_t s = 0; s < kSlices; s++) EXPECT_EQ(study_->images[s].regionData, nullptr);
  ASSERT_GE(boxes_.BoxCount(), 1u);
  EXPECT_NE(dir_.ReadText("analyze.txt").find("OBJECT:  1  blue"), std::string::npos);
}

TEST_F(VesselTraceTest, RoiOnTheFirstSliceTracesTowardsTheLast) {
  Make(Fork);
  Roi(0, 20, 20, 40, 40);
  VesselTrace(study_, &study_->images[0]);
  EXPECT_EQ(At(0, 30, 30), 2000);
  EXPECT_EQ(At(4, 30, 30), 2000);
  // Both branches reach the last slice.
  int shift = (kSlices - 1 - 4) * 2;
  EXPECT_EQ(At(kSlices - 1, 30 - shift, 30), 2000);
  EXPECT_EQ(At(kSlices - 1, 30 + shift, 30), 2000);
  EXPECT_EQ(At(kSlices - 1, 5, 5), 0);
}

// ROI 1 around background only: nothing is traced, so nothing is masked, and the
// box says so instead of reporting a completed trace.
TEST_F(VesselTraceTest, AnRoiWithoutObjectsChangesNothingAndSaysSo) {
  Make(Tube);
  Roi(5, 2, 2, 14, 9);
  VesselTrace(study_, &study_->images[5]);
  int changed = 0;
  for (int32_t s = 0; s < kSlices; s++)
    for (int y = 0; y < kN; y++)
      for (int x = 0; x < kN; x++)
        if (At(s, x, y) != Tube(s, x, y)) changed++;
  EXPECT_EQ(changed, 0);
  for (int32_t s = 0; s < kSlices; s++) EXPECT_EQ(study_->images[s].regionData, nullptr);
  std::vector<RecordedBox> shown = boxes_.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption.rfind("Vessel Trace", 0), 0u) << shown[0].caption;
  EXPECT_EQ(shown[0].text, "VesselTrace found no vessel inside ROI 1.\n\nNo image was changed.");
}

TEST_F(VesselTraceTest, WithoutRoiOneNothingChanges) {
  Make(Tube);
  VesselTrace(study_, &study_->images[5]);
  EXPECT_EQ(At(5, 5, 5), Tube(5, 5, 5));
  EXPECT_EQ(At(3, 50, 10), 2500);
  ASSERT_GE(boxes_.BoxCount(), 2u);
}

}  // namespace

// The paging rules of Next Page and Previous Page: the next top image in slice and
// echo order, the stacked studies' step by scroll mode, tile pages, the scout
// series index, and the bright-pixel clean-up of its fixed patch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display_settings.h"
#include "display/screen_formats.h"
#include "shell/bright_pixels.h"
#include "state/display_state.h"
#include "shell/study_paging.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

namespace {

// A disk study of slices x echoes images (plus the scout) without files: only the
// records the paging rules read.
struct PagedStudy {
  ScanChunk scan;
  std::vector<ImageRecord> images;
  std::vector<ImageChunk> chunks;
};

class PagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    gDisplayByEcho = 0;
    gScrollMode = ScrollAll;
    gCrossReference = -1;
  }
  void TearDown() override {
    for (int i = 0; i < kStudySlots; i++) {
      gStudyTable[i].scanChunk = nullptr;
      gStudyTable[i].images = nullptr;
    }
    InitStudyTable();
    gDisplayByEcho = 0;
  }

  StudyRecord* Add(int slot, int slices, int echoes, bool scout, int top) {
    PagedStudy* p = &studies_[slot];
    memset(&p->scan, 0, sizeof(p->scan));
    p->scan.slices = (int16_t)slices;
    p->scan.imagesPerSlice = (int16_t)echoes;
    p->scan.scoutFlag = scout ? 1 : 0;
    int n = slices * echoes + (scout ? 1 : 0);
    p->images.assign(n, ImageRecord());
    p->chunks.assign(n, ImageChunk());
    for (int i = 0; i < n; i++) {
      memset(&p->images[i], 0, sizeof(ImageRecord));
      memset(&p->chunks[i], 0, sizeof(ImageChunk));
      int k = i - (scout ? 1 : 0);
      p->chunks[i].echoNumber = (int16_t)(k < 0 ? 1 : k % echoes + 1);
      p->chunks[i].sliceNumber = (int16_t)(k < 0 ? 1 : k / echoes + 1);
      p->images[i].imageChunk = &p->chunks[i];
    }
    StudyRecord* s = &gStudyTable[slot];
    s->kind = StudyFromFile;
    s->scanChunk = &p->scan;
    s->images = p->images.data();
    s->imageCount = n;
    s->topImage = top;
    return s;
  }

  PagedStudy studies_[kDiskStudySlots];
};

TEST_F(PagingTest, SliceOrderStepsByOne) {
  StudyRecord* s = Add(0, 3, 2, false, 2);
  EXPECT_EQ(3, NextTopImage(s, 1));
  EXPECT_EQ(1, NextTopImage(s, -1));
  s->topImage = 5;
  EXPECT_EQ(6, NextTopImage(s, 1));  // past the end: the caller refuses it
  s->scanChunk = nullptr;
  EXPECT_EQ(-1, NextTopImage(s, 1));
  EXPECT_EQ(-1, NextTopImage(nullptr, 1));
}

TEST_F(PagingTest, EchoOrderRunsThroughOneEchoThenTheNext) {
  gDisplayByEcho = 1;
  StudyRecord* s = Add(0, 3, 2, false, 0);
  // Forward: 0 -> 2 -> 4, then the next echo's first image, 1 -> 3 -> 5, then the end.
  const int32_t forward[] = {2, 4, 1, 3, 5};
  for (int32_t expected : forward) {
    int32_t next = NextTopImage(s, 1);
    EXPECT_EQ(expected, next) << "from " << s->topImage;
    s->topImage = next;
  }
  EXPECT_EQ(6, NextTopImage(s, 1));
  // Back: 5 -> 3 -> 1, then the previous echo's last image, 4 -> 2 -> 0, then none.
  const int32_t back[] = {3, 1, 4, 2, 0};
  for (int32_t expected : back) {
    int32_t next = NextTopImage(s, -1);
    EXPECT_EQ(expected, next) << "from " << s->topImage;
    s->topImage = next;
  }
  EXPECT_EQ(-1, NextTopImage(s, -1));
}

TEST_F(PagingTest, EchoOrderWithAScout) {
  gDisplayByEcho = 1;
  StudyRecord* s = Add(0, 3, 2, true, 0);  // scout 0, then images 1..6
  EXPECT_EQ(1, NextTopImage(s, 1));
  EXPECT_EQ(-1, NextTopImage(s, -1));
  const int32_t forward[] = {1, 3, 5, 2, 4, 6};
  s->topImage = 0;
  for (int32_t expected : forward) {
    int32_t next = NextTopImage(s, 1);
    EXPECT_EQ(expected, next) << "from " << s->topImage;
    s->topImage = next;
  }
  EXPECT_EQ(7, NextTopImage(s, 1));
  s->topImage = 2;  // first slice, second echo: back to the first echo's last image
  EXPECT_EQ(5, NextTopImage(s, -1));
  s->topImage = 1;
  EXPECT_EQ(0, NextTopImage(s, -1));
}

TEST_F(PagingTest, EchoOrderNeedsTwoSlicesAndTwoEchoes) {
  gDisplayByEcho = 1;
  StudyRecord* one = Add(0, 1, 4, false, 1);
  EXPECT_EQ(2, NextTopImage(one, 1));
  StudyRecord* single = Add(1, 5, 1, false, 1);
  EXPECT_EQ(2, NextTopImage(single, 1));
}

TEST_F(PagingTest, ScrollOneMovesOnlyTheActiveStudy) {
  StudyRecord* a = Add(0, 4, 1, false, 1);
  StudyRecord* b = Add(1, 4, 1, false, 1);
  gActiveStudy = b;
  gScrollMode = ScrollOne;
  EXPECT_EQ(StackStepActiveOnly, StepStackStudies(1));
  EXPECT_EQ(1, a->topImage);
  EXPECT_EQ(2, b->topImage);
  gCrossReference = 1;
  EXPECT_EQ(StackStepAll, StepStackStudies(1));
  EXPECT_EQ(3, b->topImage);
  EXPECT_EQ(StackStepRefused, StepStackStudies(1));
  EXPECT_EQ(3, b->topImage);
}

TEST_F(PagingTest, ScrollAllMovesEveryStudyThatCan) {
  StudyRecord* a = Add(0, 4, 1, false, 3);  // at its last image
  StudyRecord* b = Add(2, 4, 1, false, 1);
  StudyRecord* hidden = Add(3, 4, 1, false, 1);
  hidden->kind = StudyMipParent;
  StudyRecord* building = Add(4, 4, 1, false, 1);
  building->kind = StudyBuilding;
  gActiveStudy = a;
  gScrollMode = ScrollAll;
  EXPECT_EQ(StackStepAll, StepStackStudies(1));
  EXPECT_EQ(3, a->topImage);
  EXPECT_EQ(2, b->topImage);
  EXPECT_EQ(1, hidden->topImage);
  EXPECT_EQ(1, building->topImage);
  b->topImage = 3;
  EXPECT_EQ(StackStepRefused, StepStackStudies(1));
}

TEST_F(PagingTest, ScrollLinkedMovesAllOrNone) {
  StudyRecord* a = Add(0, 4, 1, false, 3);
  StudyRecord* b = Add(1, 6, 1, false, 1);
  gActiveStudy = b;
  gScrollMode = ScrollLinked;
  EXPECT_EQ(StackStepRefused, StepStackStudies(1));
  EXPECT_EQ(3, a->topImage);
  EXPECT_EQ(1, b->topImage);
  EXPECT_EQ(StackStepAll, StepStackStudies(-1));
  EXPECT_EQ(2, a->topImage);
  EXPECT_EQ(0, b->topImage);
}

TEST_F(PagingTest, OtherScrollModesAndNoActiveStudyMoveNothing) {
  StudyRecord* a = Add(0, 4, 1, false, 1);
  gActiveStudy = a;
  gScrollMode = 7;
  EXPECT_EQ(StackStepRefused, StepStackStudies(1));
  gScrollMode = ScrollAll;
  gActiveStudy = nullptr;
  EXPECT_EQ(StackStepRefused, StepStackStudies(1));
  EXPECT_EQ(1, a->topImage);
}

TEST_F(PagingTest, TilePageMovesWithinItsCount) {
  gScreenFormat = 3;
  gFormatTable[3].pageCount = 3;
  gFormatTable[3].page = 0;
  EXPECT_TRUE(CanMoveFormatPage(1));
  EXPECT_FALSE(CanMoveFormatPage(-1));
  gFormatTable[3].page = 2;
  EXPECT_FALSE(CanMoveFormatPage(1));
  EXPECT_TRUE(CanMoveFormatPage(-1));
  gFormatTable[3].pageCount = 0;
  gFormatTable[3].page = 0;
  EXPECT_FALSE(CanMoveFormatPage(1));
  gScreenFormat = 9;
  EXPECT_FALSE(CanMoveFormatPage(1));
  gScreenFormat = 3;
}

TEST(ScoutStepIndex, StepsWithinTheSeries) {
  // 4 slices x 2 echoes; the scout is slice 2 echo 1 (series index 2).
  EXPECT_EQ(3, ScoutStepIndex(2, 2, 1, 1, 4));
  EXPECT_EQ(1, ScoutStepIndex(2, 2, 1, -1, 4));
  EXPECT_EQ(0, ScoutStepIndex(2, 1, 1, -1, 4));
  EXPECT_EQ(7, ScoutStepIndex(2, 4, 2, 1, 4));
  EXPECT_EQ(7, ScoutStepIndex(2, 30, 2, 1, 4));
  EXPECT_EQ(-1, ScoutStepIndex(0, 1, 1, 1, 4));
  EXPECT_EQ(-1, ScoutStepIndex(2, 1, 1, 1, 0));
}

TEST(ClampBrightPixels, PatchLosesItsBrightPixels) {
  std::vector<int16_t> pixels(256 * 256, 100);
  auto at = [&](int r, int c) -> int16_t& { return pixels[(size_t)r * 256 + c]; };
  at(120, 200) = 4000;    // inside: surrounded by 100s
  at(100, 200) = 4000;    // row above the patch
  at(120, 150) = 4000;    // column left of it
  at(130, 220) = 299;     // below 300 counts, 300 does not
  at(130, 221) = 1000;
  at(130, 222) = 300;
  ClampBrightPixels(pixels.data(), pixels.size(), 256, 256);
  EXPECT_EQ(100, at(120, 200));
  EXPECT_EQ(4000, at(100, 200));
  EXPECT_EQ(4000, at(120, 150));
  EXPECT_EQ(300, at(130, 222));  // not above 300
  // 49 neighbours of 130,221: itself (1000) and 300 do not count, 299 and 46 x 100 do.
  EXPECT_EQ((299 + 46 * 100) / 47, at(130, 221));
}

TEST(ClampBrightPixels, EarlierReplacementsCountAndNoneGivesZero) {
  std::vector<int16_t> pixels(256 * 256, 100);
  // A block of bright pixels wider than the window: the first has no dim neighbour
  // and becomes 0, which then counts for the next one.
  for (int r = 112; r <= 142; r++)
    for (int c = 187; c <= 255; c++) pixels[(size_t)r * 256 + c] = 1000;
  ClampBrightPixels(pixels.data(), pixels.size(), 256, 256);
  EXPECT_EQ(0, pixels[(size_t)115 * 256 + 190]);
  EXPECT_EQ(0, pixels[(size_t)115 * 256 + 191]);
}

TEST(ClampBrightPixels, SmallBuffersAreLeftAlone) {
  // A 128 x 128 image does not reach the patch; nothing is read past it (ASan).
  std::vector<int16_t> small(128 * 128, 4000);
  ClampBrightPixels(small.data(), small.size(), 256, 256);
  EXPECT_EQ(4000, small[0]);
  std::vector<int16_t> narrow(200 * 256, 4000);
  ClampBrightPixels(narrow.data(), narrow.size(), 200, 256);
  EXPECT_EQ(4000, narrow[120 * 200 + 199]);
  ClampBrightPixels(nullptr, 0, 256, 256);
}

}  // namespace

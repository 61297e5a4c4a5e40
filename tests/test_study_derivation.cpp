// Studies made from others: interleaves and copies in memory (including an input
// closed by the open-study limit while the slot is taken), and the study file pair
// made from a frame selection with its checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "process/flip_rotate.h"
#include "store/image_flips.h"
#include "store/si_file.h"
#include "display/study_derivation.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// The hundreds carry the image number and the rest the position: image 3 at (4, 5) gives 309. The
// position part stays below 50, so two images never share a value.
int16_t ByImage(int32_t image, int32_t x, int32_t y) { return (int16_t)(image * 100 + (x + y) % 50); }
// Starts at 2000, above anything ByImage gives for the 10 or 11 images used here (at most 1049),
// so a frame taken from the wrong study shows at once.
int16_t ByImagePlus(int32_t image, int32_t x, int32_t y) { return (int16_t)(2000 + image * 100 + (x + y) % 50); }

class DerivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    // The temp folder is a global that outlives the test, so its value is kept here for TearDown
    // to put back.
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir_.File("qmvtemp").c_str());
  }
  void TearDown() override {
    CloseAllStudies();
    // The limit is global too. Resetting it here also covers a test that raised it and then ended
    // early on a failed ASSERT.
    SetMaxOpenStudies(1);
    SetTempStudyFolder(savedTemp_);
  }
  StudyRecord* WriteAndLoad(const std::string& name, int slices, int echoes) {
    SiStudy s;
    MakeSiStudy(&s, slices, echoes, false);
    std::string base = dir_.File(name);
    // One image is 256 x 256 = 65536 pixels. EXPECT is used because ASSERT can't stand in a
    // function that returns a value.
    EXPECT_TRUE(WriteStudyPair(base, s, PatternPixels((size_t)slices * echoes * 65536)));
    return LoadStudyFromPath(base);
  }
  TempDir dir_;
  char savedTemp_[260];
};

TEST_F(DerivationTest, InterleaveAlternatesAndRefusesUnequalStudies) {
  StudyRecord* a = MakeMemoryStudy(8, 8, 10, 1, ByImage);
  StudyRecord* b = MakeMemoryStudy(8, 8, 10, 1, ByImagePlus);
  StudyRecord* c = MakeMemoryStudy(8, 8, 11, 1, ByImage);
  ASSERT_TRUE(a && b && c);
  // Set on one image only, to show that settings travel with the pixels: image 3 of the first
  // study becomes image 2 * 3 = 6 of the result.
  a->images[3].windowLevel = 1234;
  StudyRecord* m = InterleaveStudies(a, b);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(StudyInMemory, m->kind);
  ASSERT_EQ(20, m->imageCount);
  for (int i = 0; i < 20; i++) {
    // Even images come from a and odd ones from b, each at half the index: image 7 is image 3 of
    // b. 128 bytes are the 8 x 8 pixels of two bytes each.
    const StudyRecord* from = (i % 2) ? b : a;
    EXPECT_EQ(0, memcmp(from->images[i / 2].pixels, m->images[i].pixels, 128)) << i;
  }
  EXPECT_EQ(1234, m->images[6].windowLevel);
  EXPECT_EQ(nullptr, InterleaveStudies(a, c));
  EXPECT_EQ(nullptr, InterleaveStudies(a, nullptr));

  // The caller takes the slot first and DuplicateStudy fills it.
  StudyRecord* copy = GetNewStudy(1);
  ASSERT_NE(nullptr, copy);
  ASSERT_EQ(1, DuplicateStudy(b, copy));
  EXPECT_EQ(StudyInMemory, copy->kind);
  ASSERT_EQ(10, copy->imageCount);
  EXPECT_EQ(0, memcmp(b->images[9].pixels, copy->images[9].pixels, 128));
}

// At the open-study limit taking the slot closes the oldest study, here an input:
// the interleave gives nothing instead of reading its freed images.
TEST_F(DerivationTest, InterleaveNeverReadsAnInputClosedForItsSlot) {
  StudyRecord* a = WriteAndLoad("a", 2, 1);
  StudyRecord* b = WriteAndLoad("b", 2, 1);
  ASSERT_TRUE(a && b);
  SetMaxOpenStudies(2);
  MessageBoxRecorder boxes;
  EXPECT_EQ(nullptr, InterleaveStudies(a, b));
  // A refused interleave must also give back any slot it took; StudyBuilding marks one taken but
  // not finished.
  for (int i = 0; i < kDiskStudySlots; i++) EXPECT_NE(StudyBuilding, gStudyTable[i].kind) << i;
}

TEST_F(DerivationTest, SelectionStudies) {
  StudyRecord* s = WriteAndLoad("five", 5, 1);
  ASSERT_NE(nullptr, s);
  MessageBoxRecorder boxes;
  // Replaces the whole selection, so no step inherits frames from the one before. Only the
  // ImageSelected bit changes. The numbers are image indexes from 0, not slice numbers.
  auto select = [&](std::vector<int> images) {
    for (int32_t i = 0; i < s->imageCount; i++) s->images[i].flags &= ~ImageSelected;
    for (int i : images) s->images[i].flags |= ImageSelected;
  };
  char path[260];
  select({2, 3, 4});
  ASSERT_EQ(SelectionWritten, WriteSelectionStudy(s, 1, path, sizeof(path)));
  ScanChunk* scan = nullptr;
  ImageChunk* images = nullptr;
  // The returned path has no extension: the chunks are in path plus ".si", the pixels in path
  // itself. The chunks loaded here belong to the test, which frees them below.
  ASSERT_EQ(1, LoadSiChunks((std::string(path) + ".si").c_str(), nullptr, &scan, nullptr, &images));
  EXPECT_EQ(3, (int)scan->slices);
  // The slices are numbered afresh from 1, although the selection began at image 2.
  for (int k = 0; k < 3; k++) EXPECT_EQ(k + 1, (int)images[k].sliceNumber);
  FreeSiChunks(nullptr, &scan, nullptr, &images);
  Bytes pixels = ReadFileBytes(path);
  ASSERT_EQ((size_t)3 * 65536 * 2, pixels.size());
  // Compares the second byte of the first pixel. Image 2 of the source starts at byte 2 * 65536 *
  // 2 = 262144, so offset 262145 there must match offset 1 here.
  EXPECT_EQ(ReadFileBytes(dir_.File("five")).at(2 * 65536 * 2 + 1), pixels.at(1));

  select({2, 4});
  EXPECT_EQ(SelectionRefused, WriteSelectionStudy(s, 1, path, sizeof(path)));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Please select a slice range without gaps.", boxes.Boxes()[0].text);
  // The same gapped selection is written when the second argument is 0, so the gap check depends
  // on that argument.
  EXPECT_EQ(SelectionWritten, WriteSelectionStudy(s, 0, path, sizeof(path)));

  select({});
  EXPECT_EQ(SelectionNothing, WriteSelectionStudy(s, 1, path, sizeof(path)));
  s->softwareVersion = 7.1;
  select({1});
  // The flip has to succeed, or the next check would run on an unflipped image. A selection
  // holding just this flipped image gives SelectionNothing, not SelectionRefused.
  ASSERT_EQ(1, FlipImageAndFlags(&s->images[1], FlipSideToSide));
  EXPECT_EQ(SelectionNothing, WriteSelectionStudy(s, 1, path, sizeof(path)));
}

TEST_F(DerivationTest, EveryEchoOfTheFirstSliceOnEverySlice) {
  StudyRecord* s = WriteAndLoad("echoes", 5, 2);
  ASSERT_NE(nullptr, s);
  MessageBoxRecorder boxes;
  // Both echoes of slice 3, only echo 1 of slice 4.
  for (int i : {4, 5, 6}) s->images[i].flags |= ImageSelected;
  char path[260];
  EXPECT_EQ(SelectionRefused, WriteSelectionStudy(s, 1, path, sizeof(path)));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Please select the same slices for each echo.", boxes.Boxes()[0].text);
  // With two echoes the images lie in pairs, so 7 is echo 2 of slice 4. Slices 3 and 4 are now
  // selected in both echoes.
  s->images[7].flags |= ImageSelected;
  EXPECT_EQ(SelectionWritten, WriteSelectionStudy(s, 1, path, sizeof(path)));
}

}  // namespace

// The enhancement drivers: the split between the caller and the worker, the marks,
// the refusals and received studies filtered as they arrive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "process/enhance_drivers.h"
#include "process/enhance_state.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Rows are packed kSide pixels apart, so pixel (x, y) is at y * kSide + x in each buffer used
// here. The step in Noisy lies at column 17 - i, which stays inside a width of 32 for the image
// numbers these tests use (0 to 5).
const int kSide = 32;

// The pixel depends on nothing but (i, x, y), so Expected and Unchanged can rebuild an original
// image instead of keeping a copy. The two levels give 500 to 650 left of the step and 2200 to
// 2350 right of it, well inside 12 bits.
int16_t Noisy(int32_t i, int32_t x, int32_t y) {
  uint32_t h = (uint32_t)(i * 7919 + x * 104729 + y * 1299709);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return (int16_t)((x + i > 16 ? 2200 : 500) + (int)((h >> 8) % 151));
}

// Each test runs against a private ini file in a temporary directory. The drivers read their
// settings from globals, so the path, gAutoEnhance and gActiveStudy are put back after each test.
// gEnhanceWholeStudy is not reset here: a test that depends on it sets it just before the call.
class Drivers : public ::testing::Test {
 protected:
  void SetUp() override {
    snprintf(savedIni, sizeof(savedIni), "%s", gProgramIniPath);
    // ParamSetNum counts from 0 while the keys count from 1: set 1 is Param2, QMV_1523, and set 2
    // is Param3, QMV_0000.
    UseIni("[Enhance]\nParamSetNum=1\nParam1=QMV_A06\nParam2=QMV_1523\nParam3=QMV_0000\n");
    gAutoEnhance = 0;
  }
  void TearDown() override {
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni);
    gAutoEnhance = 0;
    // The tests close their study themselves, so a pointer left here would outlive the record it
    // points to.
    gActiveStudy = nullptr;
  }
  void UseIni(const std::string& text) {
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", dir.WriteText("Zrt.ini", text).c_str());
  }
  // What one thread makes of image i with the named set.
  std::vector<int16_t> Expected(const char* set, int32_t image) {
    // Runs the engine directly on a rebuilt original, bypassing the drivers. A driver result that
    // differs by a single pixel therefore points to the way the work was split or repeated, since
    // the filter and its parameters are the same.
    std::vector<int16_t> v(kSide * kSide);
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) v[y * kSide + x] = Noisy(image, x, y);
    EnhanceParams p;
    DecodeParamSetName(set, &p);
    std::unique_ptr<KernelTable> t(new KernelTable);
    BuildKernelTable(t.get(), p.AlongSigmaStart, p.AlongSigmaEnd, p.AcrossSigmaStart, p.AcrossSigmaEnd, 40);
    EXPECT_TRUE(EnhancePixels(v.data(), kSide, kSide, &p, t.get()));
    return v;
  }
  bool Unchanged(StudyRecord* s, int32_t i) {
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++)
        if (s->images[i].pixels[y * kSide + x] != Noisy(i, x, y)) return false;
    return true;
  }
  // Compares bytes, two per pixel; this holds because neither buffer has padding between rows.
  bool Same(StudyRecord* s, int32_t i, const std::vector<int16_t>& v) {
    return memcmp(s->images[i].pixels, v.data(), v.size() * 2) == 0;
  }
  TempDir dir;
  char savedIni[260];
};

}  // namespace

TEST_F(Drivers, TwoThreadsGiveWhatOneThreadGivesAndTheStudyIsMarked) {
  // One image leaves nothing to share between two threads, two split evenly and five leave an odd
  // one over.
  for (int count : {1, 2, 5}) {
    for (bool scout : {false, true}) {
      // With a scout, image 0 is skipped, so a study of one would have nothing to filter.
      if (scout && count < 2) continue;
      StudyRecord* study = MakeMemoryStudy(kSide, kSide, count, 1, Noisy);
      ASSERT_TRUE(study);
      study->firstImage = scout ? 1 : 0;
      gActiveStudy = study;
      gEnhanceWholeStudy = 1;
      // A fresh recorder for each pass: the count of one below also shows that neither the first
      // check nor the run itself raised a box.
      MessageBoxRecorder boxes;
      EXPECT_EQ(CheckEnhanceAllowed(study), 0);
      ASSERT_EQ(EnhanceImageMain(nullptr, 1), 1);
      EXPECT_EQ(gEnhanceState, 1);
      for (int32_t i = 0; i < count; i++) {
        if (scout && i == 0)
          EXPECT_TRUE(Unchanged(study, 0));
        else
          EXPECT_TRUE(Same(study, i, Expected("QMV_1523", i))) << count << " " << scout << " " << i;
      }
      // The chunk field is 20 bytes wide, so the comparison is bounded and does not rely on a
      // terminator.
      EXPECT_EQ(strncmp(study->scanChunk->filterName, "QMV_1523", 20), 0);
      EXPECT_STREQ(study->enhancementSet, "QMV_1523");
      // A second enhancement is refused.
      EXPECT_EQ(CheckEnhanceAllowed(study), 1);
      ASSERT_EQ(boxes.BoxCount(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].text, "This study was already enhanced.\n\nEnhancement cannot be performed again.");
      CloseStudy(study);
    }
  }
}

TEST_F(Drivers, NoEnhancementSetAndSingleImages) {
  StudyRecord* study = MakeMemoryStudy(kSide, kSide, 3, 1, Noisy);
  ASSERT_TRUE(study);
  gActiveStudy = study;
  gEnhanceWholeStudy = 1;
  ASSERT_EQ(EnhanceImageMain(nullptr, 2), 1); // "QMV_0000"
  for (int i = 0; i < 3; i++) EXPECT_TRUE(Unchanged(study, i));
  EXPECT_EQ(strncmp(study->scanChunk->filterName, "QMV_0000", 20), 0); // still marked
  // Clears both marks by hand so that the single-image part below starts from an unmarked study;
  // the pixels are still the originals, because QMV_0000 changed nothing.
  memset(study->scanChunk->filterName, 0, 20);
  memset(study->enhancementSet, 0, 20);

  // Set to 1 on purpose: passing an image must override it, and the driver is expected to leave it
  // at 0.
  gEnhanceWholeStudy = 1;
  ASSERT_EQ(EnhanceImageMain(&study->images[1], 0), 1);
  EXPECT_EQ(gEnhanceWholeStudy, 0);
  EXPECT_TRUE(Unchanged(study, 0));
  EXPECT_TRUE(Same(study, 1, Expected("QMV_A06", 1)));
  EXPECT_TRUE(Unchanged(study, 2));
  // One image leaves the scan chunk unmarked, but the study keeps the set of its
  // last run.
  EXPECT_EQ(study->scanChunk->filterName[0], 0);
  EXPECT_STREQ(study->enhancementSet, "QMV_A06");
  // A copy outside the study (the custom preview's) is filtered and leaves the
  // study's set alone.
  std::vector<int16_t> copyPixels(study->images[2].pixels, study->images[2].pixels + kSide * kSide);
  // The record borrows the header of image 2 but has its own pixel buffer. Image 2 has not been
  // filtered so far, so the copy starts from original pixels and Expected(..., 2) applies.
  ImageRecord copy;
  memset(&copy, 0, sizeof(copy));
  copy.pixels = copyPixels.data();
  copy.dibHeader = study->images[2].dibHeader;
  ASSERT_EQ(EnhanceImageMain(&copy, 1), 1);
  EXPECT_TRUE(copyPixels == Expected("QMV_1523", 2));
  EXPECT_TRUE(Unchanged(study, 2));
  EXPECT_STREQ(study->enhancementSet, "QMV_A06");
  EXPECT_EQ(study->scanChunk->filterName[0], 0);
  CloseStudy(study);
}

TEST_F(Drivers, BrightBalancedStudiesAreRefused) {
  StudyRecord* study = MakeMemoryStudy(kSide, kSide, 1, 1, Noisy);
  ASSERT_TRUE(study);
  memcpy(study->scanChunk->derivation, "Bright", 6);
  MessageBoxRecorder boxes;
  EXPECT_EQ(CheckEnhanceAllowed(study), 1);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "This study was Bright Balanced.\n\nEnhancement must be done first.");
  // Position 0 means the caption starts with these words; more text may follow them.
  EXPECT_EQ(boxes.Boxes()[0].caption.find("Image Enhancement"), 0u);
  // The server thread's check says nothing on screen.
  EXPECT_EQ(CheckEnhanceAllowedWith(study, 0), 1);
  EXPECT_EQ(boxes.BoxCount(), 1u);
  // No study is not a refusal: the result is 0, as for a study that may be enhanced.
  EXPECT_EQ(CheckEnhanceAllowed(nullptr), 0);
  CloseStudy(study);
}

TEST_F(Drivers, ReceivedImagesAreFilteredExactlyOnceAsTheyArrive) {
  gAutoEnhance = 1;
  for (int count : {1, 2, 5, 6}) {
    for (bool scout : {false, true}) {
      if (scout && count < 2) continue;
      StudyRecord* study = MakeMemoryStudy(kSide, kSide, count, 1, Noisy);
      ASSERT_TRUE(study);
      study->firstImage = scout ? 1 : 0;
      ReceivedEnhancement state;
      ASSERT_TRUE(BeginReceivedEnhancement(&state, study));
      int32_t ready = 0;
      // Plays the receiver: g is the image that has just arrived, and the result is how many
      // images may be shown. The newest may be held back, so with five images g = 3 may give 3 or
      // 4, but the count must not fall, and the last arrival must give all five.
      for (int32_t g = 0; g < count; g++) {
        int32_t now = ReceivedImagesReady(&state, g);
        EXPECT_GE(now, ready);
        EXPECT_TRUE(now == g || now == g + 1);
        ready = now;
      }
      EXPECT_EQ(ready, count);
      // Ends the run before any pixels are compared, so the checks below read finished images.
      EndReceivedEnhancement(&state);
      for (int32_t i = 0; i < count; i++) {
        if (scout && i == 0)
          EXPECT_TRUE(Unchanged(study, 0));
        else
          EXPECT_TRUE(Same(study, i, Expected("QMV_1523", i))) << count << " " << scout << " " << i;
      }
      EXPECT_EQ(strncmp(study->scanChunk->filterName, "QMV_1523", 20), 0);
      // Already enhanced: the next receipt of it is shown as it came.
      EXPECT_FALSE(BeginReceivedEnhancement(&state, study));
      EXPECT_EQ(ReceivedImagesReady(&state, 0), 1);
      CloseStudy(study);
    }
  }
  // With the switch off even an unmarked study is not filtered.
  gAutoEnhance = 0;
  StudyRecord* study = MakeMemoryStudy(kSide, kSide, 1, 1, Noisy);
  ReceivedEnhancement state;
  EXPECT_FALSE(BeginReceivedEnhancement(&state, study));
  CloseStudy(study);
}

TEST_F(Drivers, AStudyMayAskForItsSet) {
  StudyRecord* study = MakeMemoryStudy(kSide, kSide, 1, 1, Noisy);
  ASSERT_TRUE(study);
  // A name after a plus sign in the filter field is a request. The valid ones are stored as
  // Param7, which is index 6, and seven characters of the name count, so "+QMV_A03xyz" stores
  // QMV_A03.
  struct {
    const char* field;
    int32_t set;
    const char* param7;
  } cases[] = {
      {"+QMV_1234", 6, "QMV_1234"},
      {"+QMV_A03", 6, "QMV_A03"},
      {"+QMV_A03xyz", 6, "QMV_A03"},
      {"+QMV_..\\x", 1, ""},     // not a set name: not written, ParamSetNum used
      {"+QMV_12", 1, ""},
      {"", 1, ""},
  };
  for (auto& c : cases) {
    // Written anew for each case, since a valid request adds Param7 to the file and the next
    // refused case would otherwise find it there.
    UseIni("[Enhance]\nParamSetNum=1\n");
    memset(study->scanChunk->filterName, 0, 20);
    memcpy(study->scanChunk->filterName, c.field, strlen(c.field));
    EXPECT_EQ(AutoEnhanceSetIndex(study), c.set) << c.field;
    char value[kIniTextSize];
    ReadIniString(gProgramIniPath, "Enhance", "Param7", "", 0, value);
    EXPECT_STREQ(value, c.param7) << c.field;
  }
  CloseStudy(study);
}

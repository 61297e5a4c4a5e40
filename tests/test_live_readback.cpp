// Scout images read while the scanner writes them: the series paths (an ID that
// could climb out is refused), images read from the raw pixel file as it grows, the
// sub-scan gate of the exam file, paging through a series, and the scan time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "planning/live_readback.h"
#include "store/si_chunks.h"
#include "store/study_record.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// A scanner stand-in: appends image k (8 x 8, big-endian words k * 100 + i) to the
// raw pixel file.
void WriteImage(const std::string& path, int k, bool truncate = false) {
  FILE* f = fopen(path.c_str(), truncate ? "wb" : "ab");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 64; i++) {
    int v = k * 100 + i + 1;
    uint8_t w[2] = {(uint8_t)(v >> 8), (uint8_t)v};
    fwrite(w, 1, 2, f);
  }
  fclose(f);
}

struct LiveFixture : ::testing::Test {
  void SetUp() override {
    InitStudyTable();
    study = MakeMemoryStudy(8, 8, 4, 1, nullptr);
    ASSERT_NE(study, nullptr);
    pixels = dir.File("7.1");
    exam = dir.File("7.1.exam");
  }
  void TearDown() override {
    if (study) CloseStudy(study);
  }
  StudyRecord* study = nullptr;
  TempDir dir;
  std::string pixels, exam;
};

}  // namespace

TEST(LiveReadback, SeriesPathsRefuseIdsThatLeadElsewhere) {
  char e[260], p[260];
  ASSERT_TRUE(LiveSeriesPaths("D:\\Pix\\", "PAT01", 40, 7, e, sizeof(e), p, sizeof(p)));
  EXPECT_STREQ(e, "D:\\Pix\\PAT01\\40.7.exam");
  EXPECT_STREQ(p, "D:\\Pix\\PAT01\\40.7");
  for (const char* id : {"..", "a\\..\\b", "x/y", "C:", "", "up..here"}) {
    EXPECT_FALSE(LiveSeriesPaths("D:\\Pix\\", id, 40, 7, e, sizeof(e), p, sizeof(p))) << id;
    EXPECT_STREQ(e, "");
    EXPECT_STREQ(p, "");
  }
  char small[12];
  EXPECT_FALSE(LiveSeriesPaths("D:\\Pix\\", "PAT01", 40, 7, small, sizeof(small), p, sizeof(p)));
}

TEST_F(LiveFixture, ImagesAppearAsTheScannerWritesThem) {
  // Without a scout the image block ends at the end of the file: with only two of
  // four images written the offset of image 0 lies before the start.
  WriteImage(pixels, 0, true);
  WriteImage(pixels, 1);
  EXPECT_FALSE(ReadLiveImage(study, &study->images[0], pixels.c_str()));
  EXPECT_EQ(study->images[0].pixels[0], 0);
  WriteImage(pixels, 2);
  WriteImage(pixels, 3);
  ASSERT_TRUE(ReadLiveImage(study, &study->images[2], pixels.c_str()));
  EXPECT_EQ(study->images[2].pixels[0], 201);  // swapped to host order
  EXPECT_EQ(study->images[2].pixels[63], 264);
  EXPECT_GT(study->images[2].windowWidth, 0);
  // A missing file is no image.
  EXPECT_FALSE(ReadLiveImage(study, &study->images[1], dir.File("none").c_str()));

  // The exam file holds image 3 back until its sub-scan is complete: offered (empty)
  // before the reference is set, refused after.
  dir.WriteText("7.1.exam", "[SubScans]\r\nLastCompleted=2\r\nSlice3=3\r\n");
  EXPECT_TRUE(EnsureImageAcquired(study, 3, 0, exam.c_str(), pixels.c_str()));
  EXPECT_FALSE(EnsureImageAcquired(study, 3, 1, exam.c_str(), pixels.c_str()));
  EXPECT_EQ(study->images[3].pixels[0], 0);
  // Completed: read at once.
  dir.WriteText("7.1.exam", "[SubScans]\r\nLastCompleted=5\r\nSlice3=3\r\n");
  EXPECT_TRUE(EnsureImageAcquired(study, 3, 1, exam.c_str(), pixels.c_str()));
  EXPECT_EQ(study->images[3].pixels[0], 301);

  // With a scout first the images follow it; one only partly written is no image.
  study->scoutChunk = (ScoutChunk*)calloc(1, sizeof(ScoutChunk));
  ASSERT_NE(study->scoutChunk, nullptr);
  study->scoutChunk->image.rows = study->scoutChunk->image.columns = 8;
  WriteImage(pixels, 9, true);  // the scout
  WriteImage(pixels, 5);        // slice 1
  FILE* half = fopen(pixels.c_str(), "ab");
  ASSERT_NE(half, nullptr);
  fwrite("\x01\x02\x03\x04", 1, 4, half);  // slice 2 begun
  fclose(half);
  ASSERT_TRUE(ReadLiveImage(study, &study->images[0], pixels.c_str()));
  EXPECT_EQ(study->images[0].pixels[0], 501);
  memset(study->images[1].pixels, 0, 128);
  EXPECT_FALSE(ReadLiveImage(study, &study->images[1], pixels.c_str()));
  free(study->scoutChunk);
  study->scoutChunk = nullptr;
}

TEST_F(LiveFixture, PagingStopsAtTheEndsAndSkipsOtherViews) {
  for (int k = 0; k < 4; k++) WriteImage(pixels, k, k == 0);
  for (int i = 0; i < 4; i++) study->images[i].imageChunk->planeAngle2 = (int16_t)(i == 2 ? 90 : 0);
  int32_t index = 0;
  ASSERT_TRUE(FindNextFrameImage(study, &index, 1, 1, 1, "", pixels.c_str()));
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(FindNextFrameImage(study, &index, 1, 1, 1, "", pixels.c_str()));
  EXPECT_EQ(index, 3);  // image 2 is of another view
  EXPECT_FALSE(FindNextFrameImage(study, &index, 1, 1, 1, "", pixels.c_str()));
  EXPECT_EQ(index, 3);
  ASSERT_TRUE(FindNextFrameImage(study, &index, -1, 0, 1, "", pixels.c_str()));
  EXPECT_EQ(index, 2);
}

TEST(LiveReadback, ScanTimeRoundsBeforeSplitting) {
  struct Case {
    int slabs;
    double sub, ratio;
    const char* text;
  } cases[] = {
      {2, 59.8, 1.0, "T Time 02:00  "},  // 119.6 s: never "01:60"
      {3, 20, 1.0, "T Time 01:00  "},
      {2, 10.2, 1.5, "T Time 00:31  "},
      {1, 60, 1.0, "T"},                 // one slab: nothing
      {4, 0, 1.0, "T"},
  };
  for (const Case& c : cases) {
    char text[32] = "T";
    AppendScanTime(text, sizeof(text), c.slabs, c.sub, c.ratio);
    EXPECT_STREQ(text, c.text) << c.slabs << " " << c.sub;
  }
  char tiny[8] = "T";
  AppendScanTime(tiny, sizeof(tiny), 2, 60, 1);
  EXPECT_EQ(strlen(tiny), 7u);  // cut at the buffer
}

// Segmentation of bright objects and their statistics on synthetic images: discs of
// known size, an empty rectangle, an object the box must grow to, the size filter
// that keeps earlier objects, and the failures that must not end the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process/region_segment.h"
#include "store/si_chunks.h"
#include "tests/support/temp_dir.h"

namespace {

const int32_t kN = 64;

// Centre column, centre row and radius, in pixels.
struct Disc {
  int cx, cy, r;
};

// Discs of 2000 on a background of 100.
std::vector<int16_t> Picture(const std::vector<Disc>& discs, int* areas = nullptr) {
  // Row-major, kN pixels per row, the layout the tests state when they pass kN right after the
  // pixel pointer.
  std::vector<int16_t> p((size_t)kN * kN, 100);
  for (size_t d = 0; d < discs.size(); d++) {
    int area = 0;
    // The distance test includes the rim, so radius r spans 2r + 1 pixels: a disc at column 30
    // with radius 6 covers columns 24 to 36. Parts outside the image are neither drawn nor
    // counted.
    for (int y = 0; y < kN; y++)
      for (int x = 0; x < kN; x++)
        if ((x - discs[d].cx) * (x - discs[d].cx) + (y - discs[d].cy) * (y - discs[d].cy) <= discs[d].r * discs[d].r) {
          p[(size_t)y * kN + x] = 2000;
          area++;
        }
    // The caller's array needs one entry per disc. Overlapping discs would each count the shared
    // pixels.
    if (areas) areas[d] = area;
  }
  return p;
}

// The report folder is a global, so it is redirected to a temporary directory for each test and
// put back afterwards. Segmentation state hangs on image_.regionData and carries over between
// calls within one test.
class RegionSegment : public ::testing::Test {
 protected:
  void SetUp() override {
    snprintf(saved_, sizeof(saved_), "%s", gAnalyzeFolder);
    snprintf(gAnalyzeFolder, sizeof(gAnalyzeFolder), "%s", dir_.Path().c_str());
    // A null regionData means no segmentation has run yet; garbage here would be taken for a
    // context.
    memset(&image_, 0, sizeof(image_));
    memset(&chunk_, 0, sizeof(chunk_));
    chunk_.sliceNumber = 7;
    // The chunk is a member of the fixture, so it must not be freed through the image.
    image_.imageChunk = &chunk_;
  }
  void TearDown() override {
    FreeRegionContext(&image_);
    snprintf(gAnalyzeFolder, sizeof(gAnalyzeFolder), "%s", saved_);
  }
  // The file is written in text mode: CR LF line ends on Windows.
  std::string Analyze() {
    std::string text = dir_.ReadText("analyze.txt"), plain;
    for (char c : text)
      if (c != '\r') plain += c;
    return plain;
  }
  // Indexed by object number, which starts at 1. Call it only after a successful segmentation,
  // since regionData is null before that.
  const ObjectStats* Stats(int k) { return ((RegionContext*)image_.regionData)->stats[k]; }
  TempDir dir_;
  char saved_[260];
  ImageRecord image_;
  ImageChunk chunk_;
};

TEST_F(RegionSegment, DiscIsOneObjectOfItsOwnSize) {
  int area[1];
  std::vector<int16_t> p = Picture({{30, 28, 6}}, area);
  int32_t objects[10];
  ASSERT_EQ(1, SegmentRegion(&image_, nullptr, p.data(), kN, 10, 50, 10, 50, 10, objects, 1164));
  EXPECT_EQ(objects[0], 1);
  const ObjectStats* s = Stats(1);
  EXPECT_EQ(s->area, area[0]);
  EXPECT_NEAR(s->centroidX, 30, 1e-9);
  EXPECT_NEAR(s->centroidY, 28, 1e-9);
  // Radius 6 gives 2 x 6 + 1 = 13 columns.
  EXPECT_EQ(s->xLength, 13);
  EXPECT_EQ(s->minIntensity, 2000);
  EXPECT_NEAR(s->averageIntensity, 2000, 1e-9);
  EXPECT_NEAR(s->majorAxis, s->minorAxis, 0.5);
  EXPECT_EQ((int)s->surroundAverage, 100);
  std::string text = Analyze();
  EXPECT_NE(text.find("\n\nSLICE:  7\nOBJECT:  1  blue\n    Area:  " + std::to_string(area[0]) + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("    Number of objects = 1\n"), std::string::npos);
}

TEST_F(RegionSegment, EmptyRectangleWritesAnEmptySummary) {
  std::vector<int16_t> p = Picture({});
  int32_t objects[10];
  EXPECT_EQ(0, SegmentRegion(&image_, nullptr, p.data(), kN, 5, 20, 5, 20, 10, objects, 1164));
  std::string text = Analyze();
  // With no objects the average is written as zero instead of being divided by the count.
  EXPECT_NE(text.find("    Number of objects = 0\n    Average area = 0.000000\n"), std::string::npos) << text;
}

TEST_F(RegionSegment, BoxGrowsToTheWholeObject) {
  int area[1];
  std::vector<int16_t> p = Picture({{20, 20, 7}}, area);
  int32_t objects[10];
  // The box holds only the disc's lower right quarter.
  ASSERT_EQ(1, SegmentRegion(&image_, nullptr, p.data(), kN, 20, 40, 20, 40, 10, objects, 1164));
  EXPECT_EQ(Stats(1)->area, area[0]);
  RegionContext* c = (RegionContext*)image_.regionData;
  // The disc reaches from 20 - 7 = 13 in both directions, so the stored box must start there or
  // earlier although the request started at 20.
  EXPECT_LE(c->top, 13);
  EXPECT_LE(c->left, 13);
}

TEST_F(RegionSegment, SizeFilterKeepsTheLargestNewAndEveryEarlierObject) {
  int area[4];
  std::vector<int16_t> p = Picture({{8, 8, 3}, {30, 10, 5}, {50, 10, 2}, {40, 40, 4}}, area);
  int32_t objects[10];
  ASSERT_EQ(1, SegmentRegion(&image_, nullptr, p.data(), kN, 2, 15, 2, 15, 10, objects, 1164));
  // Three new ones, a limit of two: the smallest (radius 2) goes.
  ASSERT_EQ(2, SegmentRegion(&image_, nullptr, p.data(), kN, 3, 50, 22, 60, 2, objects, 1164));
  // Numbering continues from the first call, whose object keeps number 1.
  EXPECT_EQ(objects[0], 2);
  EXPECT_EQ(objects[1], 3);
  RegionContext* c = (RegionContext*)image_.regionData;
  EXPECT_EQ(c->objectCount, 3);
  EXPECT_EQ(ObjectAt(c, 8, 8), 1);
  // ObjectAt takes the row before the column, so this is the dropped disc at x 50, y 10.
  EXPECT_EQ(ObjectAt(c, 10, 50), 0);
  // Which of the two kept discs is 2 and which is 3 is left open.
  EXPECT_NE(ObjectAt(c, 10, 30), 0);
  EXPECT_NE(ObjectAt(c, 40, 40), 0);
}

TEST_F(RegionSegment, FailuresStopTheOperationWithoutEndingTheProgram) {
  // Isolated bright pixels two apart: more components than temporary labels.
  const int32_t n = 256;
  // A dot on every second row and column gives 128 x 128 = 16384 separate components.
  std::vector<int16_t> dots((size_t)n * n, 100);
  for (int y = 0; y < n; y += 2)
    for (int x = 0; x < n; x += 2) dots[(size_t)y * n + x] = 3000;
  int32_t objects[10];
  EXPECT_EQ(SegmentTooManyLabels, SegmentRegion(&image_, nullptr, dots.data(), n, 0, n, 0, n, 10, objects, 1164));
  EXPECT_EQ(image_.regionData, nullptr);

  // The folder does not exist, so the report cannot be opened there.
  snprintf(gAnalyzeFolder, sizeof(gAnalyzeFolder), "%s", dir_.File("no such folder").c_str());
  std::vector<int16_t> p = Picture({{30, 28, 6}});
  EXPECT_EQ(SegmentCannotWrite, SegmentRegion(&image_, nullptr, p.data(), kN, 10, 50, 10, 50, 10, objects, 1164));
}

}  // namespace

// The film requests' blocks byte for byte, the film program's command lines and the
// film-selection rules of received scout slices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "film/film_program.h"
#include "film/film_requests.h"
#include "film/film_services.h"
#include "state/operating_mode.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/film_block_bytes.h"
#include "tests/support/study_fixtures.h"

namespace {

int16_t Zero(int32_t, int32_t, int32_t) { return 0; }

typedef HandValuesRecord Expected;

const Expected kNoMarks = {0, 0, 0, 0, 0, 1.0f, 0, 0, -1, -1, -1, -1, -1, -1, -1,
                           {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}, 0};

class FilmRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    study_ = MakeMemoryStudy(64, 64, 3, 1, Zero);
    ASSERT_NE(study_, nullptr);
    snprintf(study_->studyPath, sizeof(study_->studyPath), "C:\\si\\dir&1234\\abc");
    for (int32_t i = 0; i < 3; i++) {
      ImageRecord& m = study_->images[i];
      m.windowLevel = 100 + i;
      m.windowWidth = 200 + i;
      m.sourceX = 0, m.sourceY = 0, m.sourceWidth = 64, m.sourceHeight = 64;
    }
    // Image 1: zoomed by 2 around (40, 24), inverted, a rectangle ROI, two arrows.
    ImageRecord& m = study_->images[1];
    m.sourceX = 24, m.sourceY = 8, m.sourceWidth = 32, m.sourceHeight = 32;
    m.invert = 1;
    m.rectRois[1].present = 1;
    m.rectRois[1].left = 10, m.rectRois[1].top = 20, m.rectRois[1].right = 15, m.rectRois[1].bottom = 31;
    m.rectRois[1].windowLevel = 7, m.rectRois[1].windowWidth = 9;
    m.arrows[0] = {};
    m.arrows[0].tipX = 5, m.arrows[0].tipY = 6, m.arrows[0].angle = 30, m.arrows[0].length = 10;
    m.arrows[3] = {};
    m.arrows[3].tipX = 50, m.arrows[3].tipY = 60, m.arrows[3].angle = -45, m.arrows[3].length = 4;
    // Image 2: an ellipse ROI, flipped side to side.
    ImageRecord& e = study_->images[2];
    e.circRois[0].present = 1;
    e.circRois[0].left = 10, e.circRois[0].top = 10, e.circRois[0].right = 13, e.circRois[0].bottom = 20;
    e.circRois[0].windowLevel = 1, e.circRois[0].windowWidth = 2;
    e.imageChunk->flipFlags = 1;
    // Arrows at both edge columns of the flipped image.
    e.arrows[0] = {};
    e.arrows[0].tipX = 0, e.arrows[0].tipY = 7, e.arrows[0].angle = 30, e.arrows[0].length = 5;
    e.arrows[1] = {};
    e.arrows[1].tipX = 63, e.arrows[1].tipY = 40, e.arrows[1].angle = -90, e.arrows[1].length = 5;
  }
  void TearDown() override {
    CloseAllStudies();
    OperatingMode = ModeIdle;
  }

  // The name after the first &, in host form.
  Bytes Header(char command) { return FilmBlockHeader(command, "1234/abc", 0, 0); }

  StudyRecord* study_ = nullptr;
};

TEST_F(FilmRequestsTest, FilmValuesBlockMatchesTheLayout) {
  static MsgBlock block;
  study_->images[2].flags |= ImageSelected;
  ASSERT_EQ(FillFilmValuesBlock(&block, study_, 2, 12, 1), FilmBlockDone);

  Bytes b = Header('F');
  b[536] = 2;
  b[537] = 12;
  // No scout: ordinals from 1. Frame selection: images 0 and 1 are not selected.
  Expected e0 = kNoMarks;
  e0.ordinal = 1, e0.number = 1, e0.level = -100, e0.width = -200, e0.cx = 32, e0.cy = 32;
  PutValuesRecord(&b, 538, e0);
  Expected e1 = kNoMarks;
  e1.ordinal = 2, e1.number = 2, e1.invert = 1, e1.level = -101, e1.width = -201, e1.zoom = 2.0f;
  e1.cx = 40, e1.cy = 24;
  e1.roiKind = 1, e1.roiX = 12, e1.roiY = 25, e1.roiW = 5, e1.roiH = 11, e1.roiLevel = 7, e1.roiWindow = 9;
  int a1[4][4] = {{0, 5, 6, -30}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {3, 50, 60, 45}};
  memcpy(e1.arrows, a1, sizeof(a1));
  PutValuesRecord(&b, 538 + 66, e1);
  Expected e2 = kNoMarks;
  e2.ordinal = 3, e2.number = 3, e2.level = 102, e2.width = 202, e2.cx = 32, e2.cy = 32;
  // Ellipse centre: trunc((10 + 13 + 1) x 0.5) = 12, trunc((10 + 20 + 1) x 0.5) = 15.
  e2.roiKind = 2, e2.roiX = 12, e2.roiY = 15, e2.roiW = 3, e2.roiH = 10, e2.roiLevel = 1, e2.roiWindow = 2;
  e2.orientation = 1;
  // 'F' sends the arrows as shown.
  int a2[4][4] = {{0, 0, 7, -30}, {1, 63, 40, 90}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
  memcpy(e2.arrows, a2, sizeof(a2));
  PutValuesRecord(&b, 538 + 132, e2);
  PutValuesTerminator(&b, 538 + 198);

  Bytes got((uint8_t*)&block, (uint8_t*)&block + sizeof(block));
  for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(got[i], b[i]) << "byte " << i;
  // The shown values are not touched.
  EXPECT_EQ(study_->images[0].windowLevel, 100);
  EXPECT_EQ(study_->images[1].windowWidth, 201);
}

TEST_F(FilmRequestsTest, StudyValuesBlockUnflipsAndRounds) {
  static MsgBlock block;
  // A scout first numbers the records from 0.
  study_->images[0].scoutChunk = (ScoutChunk*)study_->images[0].imageChunk;
  ASSERT_EQ(FillStudyValuesBlock(&block, study_), FilmBlockDone);
  study_->images[0].scoutChunk = nullptr;

  Bytes b = Header('S');
  Expected e0 = kNoMarks;
  e0.ordinal = 0, e0.number = 1, e0.level = 100, e0.width = 200, e0.cx = 32, e0.cy = 32;
  PutValuesRecord(&b, 538, e0);
  Expected e1 = kNoMarks;
  // 'S' carries no invert flag; centres rounded: (10 + 15) / 2 + 0.5 -> 13.
  e1.ordinal = 1, e1.number = 2, e1.level = 101, e1.width = 201, e1.zoom = 2.0f, e1.cx = 40, e1.cy = 24;
  e1.roiKind = 1, e1.roiX = 13, e1.roiY = 26, e1.roiW = 5, e1.roiH = 11, e1.roiLevel = 7, e1.roiWindow = 9;
  int a1[4][4] = {{0, 5, 6, -30}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {3, 50, 60, 45}};
  memcpy(e1.arrows, a1, sizeof(a1));
  PutValuesRecord(&b, 538 + 66, e1);
  Expected e2 = kNoMarks;
  // Side to side on 64 columns: x 10..13 becomes 51..54, centre 52.5 + 0.5 -> 53.
  e2.ordinal = 2, e2.number = 3, e2.level = 102, e2.width = 202, e2.cx = 32, e2.cy = 32;
  e2.roiKind = 2, e2.roiX = 53, e2.roiY = 15, e2.roiW = 3, e2.roiH = 10, e2.roiLevel = 1, e2.roiWindow = 2;
  e2.orientation = 1;
  // Arrow tips are pixels: column 0 of 64 goes back to column 63 and 63 to 0 (never
  // 64, outside the image); the angles -30 and 90 as sent become 180 - a.
  int a2[4][4] = {{0, 63, 7, -150}, {1, 0, 40, 90}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
  memcpy(e2.arrows, a2, sizeof(a2));
  PutValuesRecord(&b, 538 + 132, e2);
  PutValuesTerminator(&b, 538 + 198);
  Bytes got((uint8_t*)&block, (uint8_t*)&block + sizeof(block));
  for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(got[i], b[i]) << "byte " << i;
}

TEST_F(FilmRequestsTest, ExposeBlockAndTheLimits) {
  static MsgBlock block;
  FillExposeFilmBlock(&block);
  Bytes b(66072, 0);
  b[4] = 'E';
  EXPECT_EQ(0, memcmp(&block, b.data(), b.size()));

  // A path without '&' is sent whole, in host form.
  snprintf(study_->studyPath, sizeof(study_->studyPath), "D:\\pix\\scan");
  ASSERT_EQ(FillStudyValuesBlock(&block, study_), FilmBlockDone);
  EXPECT_STREQ(block.path, "/pix/scan");

  // 991 images fit with their terminator; 992 do not.
  int32_t real = study_->imageCount;
  std::vector<ImageRecord> many(992);
  for (ImageRecord& m : many) m = study_->images[0];
  ImageRecord* own = study_->images;
  study_->images = many.data();
  study_->imageCount = 991;
  EXPECT_EQ(FillFilmValuesBlock(&block, study_, 1, 4, 0), FilmBlockDone);
  EXPECT_EQ(GetWire16((uint8_t*)&block + 538 + 991 * 66), -1);
  study_->imageCount = 992;
  EXPECT_EQ(FillFilmValuesBlock(&block, study_, 1, 4, 0), FilmBlockTooManyImages);
  EXPECT_EQ(FillStudyValuesBlock(&block, study_), FilmBlockTooManyImages);
  study_->images = own;
  study_->imageCount = real;
}

// UnflipPoint maps ROI corners, which are edges between pixels (c - x); arrow tips
// are pixels and go through the study file's arrow mapping (the block test above).
TEST(FilmUnflip, AnglesWrapAndPointsFollowTheFlips) {
  struct Case {
    int16_t flips;
    int32_t x, y, wantX, wantY, angle, wantAngle;
  } cases[] = {
      {0, 3, 4, 3, 4, 30, 30},     {1, 3, 4, 61, 4, 30, 150},   {2, 3, 4, 3, 28, 30, -30},
      {4, 3, 4, 4, 3, 30, -120},   {3, 3, 4, 61, 28, 170, -10},  {1, 0, 0, 64, 0, -170, -10},
  };
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    UnflipPoint(c.flips, 64, 32, &x, &y);
    EXPECT_EQ(x, c.wantX) << c.flips;
    EXPECT_EQ(y, c.wantY) << c.flips;
    EXPECT_EQ(UnflipAngle(c.flips, c.angle), c.wantAngle) << c.flips;
  }
}

TEST(FilmCommandLines, TheFilmProgramsBytes) {
  char line[512];
  ASSERT_TRUE(BuildScriptArguments(line, sizeof(line), nullptr, 0, 20));
  EXPECT_STREQ(line, "-SaveFormat 0");
  ASSERT_TRUE(BuildScriptArguments(line, sizeof(line), "-Laser 2", 1, 16));
  EXPECT_STREQ(line, "-Laser 2 -SaveFormat 16");
  char args[64];
  BuildScriptArguments(args, sizeof(args), nullptr, 0, 20);
  ASSERT_TRUE(BuildFilmCommandLine(line, sizeof(line), "C:\\film\\fp.exe", "c:\\FilmTemp.1", 12, 2, args));
  EXPECT_STREQ(line, "C:\\film\\fp.exe c:\\FilmTemp.1 -FilmFormat 12 -FilmCopies 2 -SaveFormat 0 ");
  // An empty script text still adds its blank.
  ASSERT_TRUE(BuildFilmCommandLine(line, sizeof(line), "fp.exe", "t", 4, 2, ""));
  EXPECT_STREQ(line, "fp.exe t -FilmFormat 4 -FilmCopies 2  ");
  ASSERT_TRUE(BuildFilmCommandLine(line, sizeof(line), "fp.exe", "t", 4, 2, nullptr));
  EXPECT_STREQ(line, "fp.exe t -FilmFormat 4 -FilmCopies 2 ");

  ASSERT_TRUE(BuildStackFilmCommandLine(line, sizeof(line), "fp.exe", "c:\\s\\a_0", 3, 20, 1, 1));
  EXPECT_STREQ(line, "fp.exe c:\\s\\a_0 -OnlyPos 3 -FilmFormat 20 -FilmCopies 1 -MixFiles 2 -ScoutFirst 0 "
                     "-InfoFirst 0 -InfoLast 0 ");
  ASSERT_TRUE(BuildStackFilmCommandLine(line, sizeof(line), "fp.exe", "b", 0, 20, 1, 1));
  EXPECT_STREQ(line, "fp.exe b -OnlyPos 0 -FilmFormat 20 -FilmCopies 1 -MixFiles 2 -InfoFirst 0 -InfoLast 0 ");
  ASSERT_TRUE(BuildFlushCommandLine(line, sizeof(line), "fp.exe", 6, 3));
  EXPECT_STREQ(line, "fp.exe -Flush -1 -FilmFormat 6 -FilmCopies 3 ");
  // Cut lines are refused, never sent half.
  EXPECT_FALSE(BuildFilmCommandLine(line, 20, "C:\\film\\fp.exe", "c:\\FilmTemp.1", 12, 2, nullptr));

  char folder[64], name[64];
  ASSERT_TRUE(SplitProgramPath("C:\\film\\bin\\fp.exe", folder, sizeof(folder), name, sizeof(name)));
  EXPECT_STREQ(folder, "C:\\film\\bin\\");
  EXPECT_STREQ(name, "fp.exe");
  ASSERT_TRUE(SplitProgramPath("fp.exe", folder, sizeof(folder), name, sizeof(name)));
  EXPECT_STREQ(folder, "");
  EXPECT_STREQ(name, "fp.exe");
}

TEST_F(FilmRequestsTest, ScoutSliceSelectionNeedsOrthogonalSlices) {
  study_->kind = StudyScoutSlices;
  study_->firstSlice = 2;
  study_->lastSlice = 3;
  SelectAllFrames(study_, 0);
  EXPECT_FALSE(study_->images[0].flags & ImageSelected);
  EXPECT_TRUE(study_->images[1].flags & ImageSelected);
  EXPECT_TRUE(study_->images[2].flags & ImageSelected);
  // An oblique slice in the range selects nothing.
  study_->images[2].imageChunk->planeAngle2 = 45;
  SelectAllFrames(study_, 0);
  for (int32_t i = 0; i < 3; i++) EXPECT_FALSE(study_->images[i].flags & ImageSelected) << i;
  // Outside the range an oblique slice does not matter; other kinds take every image.
  study_->kind = StudyInMemory;
  SelectAllFrames(study_, 0);
  for (int32_t i = 0; i < 3; i++) EXPECT_TRUE(study_->images[i].flags & ImageSelected) << i;
  SelectNoFrames(study_, 0);
  for (int32_t i = 0; i < 3; i++) EXPECT_FALSE(study_->images[i].flags & ImageSelected) << i;
}

}  // namespace

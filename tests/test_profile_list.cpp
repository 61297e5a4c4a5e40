// The profile screen's state without a window: the first profile, Reset Profile's
// quarter turns, the list operations and their colour indexes, the cursors, and no
// record left behind over many image steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "measure/profile_list.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

namespace {

const double kPi = std::acos(-1.0);

struct ProfileFixture : ::testing::Test {
  std::vector<int16_t> pixels;
  StudyRecord study = {};
  ImageChunk chunk = {};
  ImageRecord image = {};

  void SetUp() override {
    pixels.resize(256 * 256);
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 256; x++) pixels[y * 256 + x] = (int16_t)(x * 10 + 100);
    study.columns = study.rows = 256;
    study.pixelsPerImage = 256 * 256;
    chunk.columns = chunk.rows = 256;
    chunk.pixelsPerMm = 1.0f;
    image.pixels = pixels.data();
    image.imageChunk = &chunk;
    image.study = &study;
    image.sourceWidth = image.sourceHeight = 256;
    memset(&gProfile, 0, sizeof(gProfile));
    SetProfileImage(&image, ProfileQuadrantSide(1023), 1280, 1023);
    ASSERT_EQ(1, InitProfileList());
    SampleAllProfiles();
  }
  void TearDown() override { FreeProfileList(); }
};

TEST_F(ProfileFixture, FirstProfileAndItsLimits) {
  EXPECT_EQ(510, gProfile.side);  // trunc(511.5) = 511, made even
  ProfileRecord* r = gProfile.active;
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, r->angle);
  EXPECT_EQ(r->y1, r->y2);
  EXPECT_EQ(255, r->y1);
  EXPECT_NEAR(gProfile.m * r->length * 10, 510, 1);  // as long as the quadrant is high
  EXPECT_NEAR(gProfile.m * r->thickness, 20, 0.01);
  EXPECT_EQ(255, r->outline[0]);
  EXPECT_EQ(r, r->next);
  // Sampled along the column ramp: rising by 10 per image pixel.
  ASSERT_GT(r->sampleCount, 10);
  EXPECT_NEAR(10, r->first[r->sampleCount / 2], 1e-9);
  EXPECT_NEAR(3 / gProfile.m, gProfile.thickMin, 1e-12);
  EXPECT_NEAR(0.15 * 510 / gProfile.m, gProfile.lengthMax, 1e-12);
}

TEST_F(ProfileFixture, ResetProfileTurnsAQuarterEachTime) {
  const double turns[] = {3 * kPi / 2, kPi, kPi / 2, 0};
  for (double expected : turns) {
    ResetActiveProfile();
    double a = gProfile.active->angle;
    EXPECT_TRUE(std::fabs(a - expected) < 0.01 || std::fabs(a - expected - 2 * kPi) < 0.01) << a;
  }
  EXPECT_NEAR(0, ProfileAngleDegrees(gProfile.active->angle), 0.01);
  // A moved profile goes back to its defaults instead.
  MoveProfileCentre(100, 120);
  ResetActiveProfile();
  EXPECT_NEAR(255, gProfile.cx, 1);
  EXPECT_NEAR(255, gProfile.cy, 1);
  EXPECT_NEAR(0, gProfile.active->angle, 0.01);
}

TEST_F(ProfileFixture, ListOperationsAndColourIndexes) {
  EXPECT_EQ(gProfile.active, DeleteActiveProfile());  // the only one stays
  EXPECT_EQ(1, ProfileCount());
  for (int i = 0; i < 7; i++) ASSERT_EQ(1, AddProfile(gProfile.active));
  SampleAllProfiles();
  EXPECT_EQ(8, ProfileCount());
  EXPECT_EQ(0, gProfile.tail->colourIndex);  // the eighth is white again
  EXPECT_EQ(6, gProfile.tail->prior->colourIndex);
  ProfileRecord* before = gProfile.active->prior;
  ProfileRecord* next = DeleteActiveProfile();
  EXPECT_EQ(gProfile.head, next);  // the tail's next
  EXPECT_EQ(before, gProfile.tail);
  EXPECT_EQ(7, ProfileCount());
}

TEST_F(ProfileFixture, CursorsAddDeleteAndFollowTheLength) {
  int32_t k = -1;
  ASSERT_EQ(1, AddCursorPair(&k));
  EXPECT_EQ(0, k);
  ASSERT_EQ(1, AddCursorPair(&k));
  EXPECT_EQ(2, k);
  EXPECT_EQ(0, AddCursorPair(&k));
  ProfileRecord* r = gProfile.active;
  EXPECT_EQ(-r->cursors[0].offset, r->cursors[1].offset);
  EXPECT_GT(r->cursors[3].offset, r->cursors[1].offset);
  // Shortening pulls the outer pair onto the ends.
  int32_t x, y;
  ProfileValueToMouse(ProfileDragLength, gProfile.lengthMin * 4, &x, &y);
  SetProfileLengthFromMouse(x, y);
  double half = gProfile.m * r->length * 5 * gProfile.sampling.vw / gProfile.side;
  EXPECT_LE(std::abs(r->cursors[3].offset), (int)std::lround(half));
  // The delete row removes 3-4 first; the arrow keys then do nothing.
  ASSERT_EQ(1, DeleteCursorPair());
  EXPECT_EQ(0, r->cursors[2].present);
  EXPECT_EQ(1, r->cursors[0].present);
  int32_t before = r->cursors[0].offset;
  NudgeActiveCursor(1);
  EXPECT_EQ(before, r->cursors[0].offset);
  gProfile.activeCursor = 0;
  NudgeActiveCursor(1);
  EXPECT_EQ(before + 1, r->cursors[0].offset);
}

TEST_F(ProfileFixture, LengthDragStopsAtItsMaximumPastTheEdges) {
  ProfileRecord* r = gProfile.active;
  // A pointer far beyond the screen edge (many wraps) gives the maximum, flagged.
  gProfile.lengthWraps = {-50, 0};
  SetProfileLengthFromMouse(10, 255);
  EXPECT_DOUBLE_EQ(gProfile.lengthMax, r->length);
  EXPECT_EQ(1, gProfile.atLimit);
  gProfile.thickWraps = {0, 0};
  SetProfileThicknessFromMouse(0, 0);
  EXPECT_DOUBLE_EQ(gProfile.thickMin, r->thickness);
}

TEST_F(ProfileFixture, ManyImageStepsLeaveNoRecordBehind) {
  int32_t baseline = gProfileRecordCount;
  for (int step = 0; step < 200; step++) {
    AddProfile(gProfile.active);
    AddProfile(gProfile.active);
    ASSERT_EQ(1, InitProfileList());
    SampleAllProfiles();
    ASSERT_EQ(baseline, gProfileRecordCount);
  }
}

TEST_F(ProfileFixture, HandlesHitInOrder) {
  PlaceProfileHandles();
  ProfileRecord* r = gProfile.active;
  EXPECT_EQ(ProfileDragLength, HitProfileHandle(r->x1, r->y1));
  EXPECT_EQ(ProfileDragMove, HitProfileHandle((r->x1 + r->x2) / 2, (r->y1 + r->y2) / 2));
  // The second end lies on the quadrant's right border: the rotation handle sits just inside.
  int32_t rx = (r->rotationHandle.left + r->rotationHandle.right) / 2;
  EXPECT_LE(rx, gProfile.side);
  EXPECT_EQ(ProfileDragRotate, HitProfileHandle(rx, r->y2));
  EXPECT_EQ(0, HitProfileHandle(5, 5));
}

}  // namespace

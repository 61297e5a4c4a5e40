// Flips and quarter turns: the flag table, every sequence of commands carried back
// to the identity with pixels, every ROI kind, an arrow and the plane, the undoing
// used for saving, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "process/flip_rotate.h"
#include "store/geometry.h"
#include "store/image_flips.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"

namespace {

// The sequence tests index this array with base-4 digits of a counter, so its four entries let the
// loops run through every combination of commands.
const int32_t kCommands[4] = {FlipRotateClockwise, FlipRotateCounterClockwise, FlipTopToBottom, FlipSideToSide};

// In a 16 x 16 image no two pixels share a value: 37 * dy + 3 * dx = 0 would need a dx of at least
// 37. A single misplaced pixel therefore shows in a comparison.
int16_t Pattern(int32_t image, int32_t x, int32_t y) { return (int16_t)((image * 7 + y * 37 + x * 3) % 4096); }

// The quarter turns undo each other and each mirror undoes itself. A sequence is undone by
// applying the inverses from the last command to the first.
int32_t Inverse(int32_t command) {
  if (command == FlipRotateClockwise) return FlipRotateCounterClockwise;
  if (command == FlipRotateCounterClockwise) return FlipRotateClockwise;
  return command;
}

// Holds copies of the pixels and polygon points, not pointers, because the flips change the
// image's own buffers in place.
struct Snapshot {
  std::vector<int16_t> pixels;
  RectRoi rect[2];
  CircRoi circ[2];
  std::vector<RoiPoint> points;
  ArrowRecord arrow;
  double displayed[6];
  int16_t flags;
};

class FlipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    study_ = MakeMemoryStudy(16, 16, 2, 1, Pattern);
    // A fatal failure here makes googletest skip the test body, so image_ is not used unset;
    // TearDown still runs.
    ASSERT_NE(nullptr, study_);
    study_->softwareVersion = 7.1;
    image_ = &study_->images[1];
    image_->rectRois[0] = RectRoi{};
    image_->rectRois[0].left = 1; image_->rectRois[0].top = 2;
    image_->rectRois[0].right = 5; image_->rectRois[0].bottom = 9;
    image_->rectRois[0].present = 1;
    // This rectangle spans the full width, with right = 16, one past the last pixel. It exercises
    // edges lying exactly on the border.
    image_->rectRois[1].left = 0; image_->rectRois[1].top = 0;
    image_->rectRois[1].right = 16; image_->rectRois[1].bottom = 3;
    image_->rectRois[1].present = 1;
    for (int k = 0; k < 2; k++) {
      image_->circRois[k].left = 3 + k; image_->circRois[k].top = 4;
      image_->circRois[k].right = 11; image_->circRois[k].bottom = 14 - k;
      image_->circRois[k].present = 1;
    }
    ArbitRoi& a = image_->arbitRois[0];
    a.points = (RoiPoint*)calloc(4, sizeof(RoiPoint));
    RoiPoint pts[4] = {{0, 0}, {15, 1}, {9, 12}, {2, 15}};
    memcpy(a.points, pts, sizeof(pts));
    // The index of the last point, not the count: 3 for four points.
    a.lastIndex = 3;
    a.present = 1;
    ArrowRecord& arrow = image_->arrows[0];
    arrow.tipX = 3; arrow.tipY = 12; arrow.angle = 170; arrow.length = 5;
    // An oblique plane: row and column vectors of unequal components.
    double plane[6] = {0.8, 0.6, 0.0, -0.36, 0.48, 0.8};
    // Both vectors have length 1 and are perpendicular (-0.288 + 0.288 = 0). The chunk and the
    // image record get the same plane.
    memcpy(image_->imageChunk->acquiredPlane, plane, sizeof(plane));
    memcpy(image_->acquiredPlane, plane, sizeof(plane));
    // Fills displayedPlane before a test takes its first snapshot.
    UpdateImageOrientation(image_, study_, 0);
  }
  void TearDown() override { CloseAllStudies(); }

  Snapshot Take() {
    Snapshot s;
    s.pixels.assign(image_->pixels, image_->pixels + 256);
    memcpy(s.rect, image_->rectRois, sizeof(s.rect));
    memcpy(s.circ, image_->circRois, sizeof(s.circ));
    s.points.assign(image_->arbitRois[0].points, image_->arbitRois[0].points + 4);
    s.arrow = image_->arrows[0];
    memcpy(s.displayed, image_->displayedPlane, sizeof(s.displayed));
    s.flags = image_->imageChunk->flipFlags;
    return s;
  }

  // Integers must match exactly, including the arrow angle, which has to come back as 170 and not
  // as an equivalent such as -190. Only the plane components get a tolerance.
  void ExpectSame(const Snapshot& a, const Snapshot& b, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(a.pixels, b.pixels);
    for (int k = 0; k < 2; k++) {
      EXPECT_EQ(a.rect[k].left, b.rect[k].left); EXPECT_EQ(a.rect[k].top, b.rect[k].top);
      EXPECT_EQ(a.rect[k].right, b.rect[k].right); EXPECT_EQ(a.rect[k].bottom, b.rect[k].bottom);
      EXPECT_EQ(a.circ[k].left, b.circ[k].left); EXPECT_EQ(a.circ[k].top, b.circ[k].top);
      EXPECT_EQ(a.circ[k].right, b.circ[k].right); EXPECT_EQ(a.circ[k].bottom, b.circ[k].bottom);
    }
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(a.points[k].x, b.points[k].x);
      EXPECT_EQ(a.points[k].y, b.points[k].y);
    }
    EXPECT_EQ(a.arrow.tipX, b.arrow.tipX);
    EXPECT_EQ(a.arrow.tipY, b.arrow.tipY);
    EXPECT_EQ(a.arrow.angle, b.arrow.angle);
    for (int k = 0; k < 6; k++) EXPECT_NEAR(a.displayed[k], b.displayed[k], 1e-9);
    EXPECT_EQ(a.flags, b.flags);
  }

  // FlipImageAndFlags moves the pixels and updates the flags; the second call then brings
  // displayedPlane into line with them. Its last argument is 0 because the pixels are already
  // turned and must not be turned again.
  void Apply(int32_t command) {
    ASSERT_EQ(1, FlipImageAndFlags(image_, command));
    UpdateImageOrientation(image_, study_, 0);
  }

  StudyRecord* study_ = nullptr;
  // Points into study_->images, so it must not be used after the studies are closed.
  ImageRecord* image_ = nullptr;
};

TEST(FlipTable, ClockwiseTurnsAndSideToSideOnTranspose) {
  int32_t f = 0;
  // Bit 1 negates the row vector, bit 2 the column vector, and bit 4 swaps them afterwards. One
  // clockwise turn makes the row the negated column, which is 4 + 2 = 6; a half turn negates both,
  // which is 3.
  const int32_t expected[4] = {6, 3, 5, 0};
  for (int k = 0; k < 4; k++) {
    f = NextFlipFlags(f, FlipRotateClockwise);
    EXPECT_EQ(expected[k], f);
  }
  // With the axes swapped, the displayed row is the acquired column, so mirroring side to side
  // toggles bit 2 instead of bit 1.
  EXPECT_EQ(6, NextFlipFlags(4, FlipSideToSide));
  // Flags of 8 lie outside the three bits and are refused with -1.
  EXPECT_EQ(-1, NextFlipFlags(8, FlipSideToSide));
  EXPECT_EQ(-1, NextFlipFlags(0, 4112));
}

// Every sequence of up to three commands: the flags reached, the undoing used for
// saving gives the acquired pixels, and the inverse sequence gives everything back.
TEST_F(FlipTest, EverySequenceReturnsToTheIdentity) {
  Snapshot start = Take();
  bool reached[8] = {};
  for (int length = 1; length <= 3; length++) {
    int combos = 1;
    for (int k = 0; k < length; k++) combos *= 4;
    for (int code = 0; code < combos; code++) {
      int32_t seq[3];
      // Digit k of code in base 4 picks command k. For length 2, code 6 gives digits 2 and 1: top
      // to bottom, then counterclockwise.
      for (int k = 0, c = code; k < length; k++, c /= 4) seq[k] = kCommands[c % 4];
      for (int k = 0; k < length; k++) Apply(seq[k]);
      int16_t flags = image_->imageChunk->flipFlags;
      reached[flags] = true;
      std::vector<int16_t> acquired(256);
      // The undoing writes to a separate buffer, so the image stays as displayed for the checks
      // and inverse commands that follow.
      ASSERT_TRUE(UndoFlipsIntoBuffer(image_, acquired.data(), acquired.size()));
      EXPECT_EQ(start.pixels, acquired) << "flags " << flags;
      double row[3], column[3];
      FlipPlaneVectors(image_->acquiredPlane, image_->acquiredPlane + 3, flags, row, column);
      for (int k = 0; k < 3; k++) {
        EXPECT_DOUBLE_EQ(row[k], image_->displayedPlane[k]);
        EXPECT_DOUBLE_EQ(column[k], image_->displayedPlane[3 + k]);
      }
      EXPECT_EQ(flags != 0, IsImageFlipped(image_));
      // Turns and mirrors do not commute, so the order is reversed. This also leaves the image at
      // the identity for the next sequence.
      for (int k = length - 1; k >= 0; k--) Apply(Inverse(seq[k]));
      ExpectSame(start, Take(), "after the inverse sequence");
    }
  }
  for (int f = 0; f < 8; f++) EXPECT_TRUE(reached[f]) << f;
}

TEST_F(FlipTest, NamedCases) {
  image_->rectRois[0].left = 10; image_->rectRois[0].top = 20;
  image_->rectRois[0].right = 50; image_->rectRois[0].bottom = 60;
  // The size is passed in, so 256 need not match the fixture's image. The new left is 256 - 60 =
  // 196 and the new right 256 - 20 = 236, while top and bottom take the old left and right.
  FlipRoiCoordinates(image_, FlipRotateClockwise, 256, 256);
  EXPECT_EQ(196, image_->rectRois[0].left);
  EXPECT_EQ(10, image_->rectRois[0].top);
  EXPECT_EQ(236, image_->rectRois[0].right);
  EXPECT_EQ(50, image_->rectRois[0].bottom);
  image_->arrows[0].angle = 170;
  FlipArrowCoordinates(image_, FlipSideToSide, 16, 16);
  // Mirroring gives 180 - 170 = 10.
  EXPECT_EQ(10, image_->arrows[0].angle);
  image_->arrows[0].angle = 170;
  FlipArrowCoordinates(image_, FlipRotateClockwise, 16, 16);
  // The turn adds 90, and 260 wraps to -100.
  EXPECT_EQ(-100, image_->arrows[0].angle);
}

// The saved arrow record (tip, minus the angle) of a turned image, mapped back, is the
// record of the acquired arrow for every orientation.
TEST_F(FlipTest, ArrowRecordsUnflipToTheAcquiredArrow) {
  const ArrowRecord acquired = image_->arrows[0];
  for (int code = 0; code < 16; code++) {
    int32_t seq[2] = {kCommands[code % 4], kCommands[code / 4]};
    Apply(seq[0]);
    Apply(seq[1]);
    int16_t records[12];
    for (int k = 0; k < 4; k++) {
      records[3 * k] = image_->arrows[k].tipX;
      records[3 * k + 1] = image_->arrows[k].tipY;
      // The record holds the negated angle, hence the sum with acquired.angle below.
      records[3 * k + 2] = (int16_t)-image_->arrows[k].angle;
    }
    UnflipArrowRecords(image_, records);
    EXPECT_EQ(acquired.tipX, records[0]) << code;
    EXPECT_EQ(acquired.tipY, records[1]) << code;
    // Compares modulo a full turn. The added 360 is needed because % keeps the sign of a negative
    // sum.
    EXPECT_EQ(0, ((records[2] + acquired.angle) % 360 + 360) % 360) << code;
    Apply(Inverse(seq[1]));
    Apply(Inverse(seq[0]));
  }
}

// Stored flips applied to freshly loaded (acquired) pixels give the displayed ones.
TEST_F(FlipTest, LoadAppliesStoredFlips) {
  Apply(FlipRotateClockwise);
  Apply(FlipSideToSide);
  Snapshot shown = Take();
  std::vector<int16_t> acquired(256);
  ASSERT_TRUE(UndoFlipsIntoBuffer(image_, acquired.data(), acquired.size()));
  // 512 bytes are 256 pixels of two bytes. The flags stay set, as they would be for a flipped
  // image just loaded.
  memcpy(image_->pixels, acquired.data(), 512);
  // Cleared so that the comparison below can pass only if the next call writes the plane anew.
  memset(image_->displayedPlane, 0, sizeof(image_->displayedPlane));
  // With 1 as the last argument the stored flips are applied to the pixels too.
  UpdateImageOrientation(image_, study_, 1);
  EXPECT_EQ(shown.pixels, std::vector<int16_t>(image_->pixels, image_->pixels + 256));
  for (int k = 0; k < 6; k++) EXPECT_NEAR(shown.displayed[k], image_->displayedPlane[k], 1e-9);
}

TEST(FlipRefusals, NonSquareTurnsAreRefusedWithABox) {
  InitStudyTable();
  StudyRecord* s = MakeMemoryStudy(16, 8, 1, 1, Pattern);
  ASSERT_NE(nullptr, s);
  // 16 * 8 = 128 pixels, copied to show that a refused turn changes nothing.
  std::vector<int16_t> before(s->images[0].pixels, s->images[0].pixels + 128);
  MessageBoxRecorder boxes;
  EXPECT_EQ(0, FlipImageAndFlags(&s->images[0], FlipRotateClockwise));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Flip Image Error.  ", boxes.Boxes()[0].caption);
  EXPECT_EQ(before, std::vector<int16_t>(s->images[0].pixels, s->images[0].pixels + 128));
  EXPECT_EQ(0, (int)s->images[0].imageChunk->flipFlags);
  // Mirroring needs no square.
  EXPECT_EQ(1, FlipImageAndFlags(&s->images[0], FlipTopToBottom));
  // From flags 0, top to bottom negates only the column vector, which is bit 2.
  EXPECT_EQ(2, (int)s->images[0].imageChunk->flipFlags);
  CloseAllStudies();
}

}  // namespace

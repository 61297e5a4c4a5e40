// The join's pixel work on two studies cut from one textured volume with a known
// overlap: the search finds the overlap, the layout and the copy rebuild the volume
// over it, ties go to the last placement, and windows and copies stay inside
// images of unequal sizes.
#include <gtest/gtest.h>

#include <vector>

#include "process/join_overlap.h"

namespace {

const int32_t kSlices = 6, kRows = 40, kColumns = 16;

int16_t Voxel(int32_t s, int32_t r, int32_t c) {
  uint32_t h = (uint32_t)(s * 7919 + r * 131 + c * 17 + 12345);
  h ^= h >> 13;
  h *= 2654435761u;
  return (int16_t)(1 + (h >> 8) % 4000);
}

// Rows first..first+count-1 of volume slice s.
std::vector<int16_t> Cut(int32_t s, int32_t first, int32_t count) {
  std::vector<int16_t> out((size_t)count * kColumns);
  for (int32_t r = 0; r < count; r++)
    for (int32_t c = 0; c < kColumns; c++) out[(size_t)r * kColumns + c] = Voxel(s, first + r, c);
  return out;
}

TEST(JoinOverlap, FindsTheOverlapOfTwoStudiesCutFromOneVolume) {
  // Top: rows 0..23 of slices 0..5; bottom image k: rows 16..39 of slice k + 1.
  std::vector<std::vector<int16_t>> top, bottom;
  for (int32_t s = 0; s < kSlices; s++) top.push_back(Cut(s, 0, 24));
  for (int32_t s = 0; s < kSlices - 1; s++) bottom.push_back(Cut(s + 1, 16, 24));
  // Shown: top image 3, bottom image 3; the marks are one row and one column off.
  int32_t a = 8, b = 20, c = 9, d = 2;
  JoinImage topImage = {top[3].data(), 24, kColumns};
  std::vector<JoinImage> bottoms;
  int32_t back = 2, forward = 1;
  for (int32_t v = -back; v <= forward; v++) bottoms.push_back({bottom[3 + v].data(), 24, kColumns});
  JoinRanges ranges = JoinSearchRanges(a, b, c, d, 3, topImage, bottoms[back]);
  EXPECT_EQ(2, ranges.up); // the mark near the top edge limits the upward range
  EXPECT_EQ(3, ranges.down);
  int32_t i = 99, j = 99, v = 99;
  ASSERT_TRUE(FindJoinOverlapPixels(topImage, bottoms.data(), back, forward, a, b, c, d, ranges, &i, &j, &v,
                                    nullptr, nullptr));
  EXPECT_EQ(2, i);
  EXPECT_EQ(-1, j);
  EXPECT_EQ(-1, v);

  // The join from that overlap: bottom slice moved by v, its rows from the 8th on.
  int32_t topStart = 0, bottomStart = 0, count = 0;
  PairJoinSlices(3, 3 + v, 0, 0, kSlices, kSlices - 1, &topStart, &bottomStart, &count);
  EXPECT_EQ(1, topStart);
  EXPECT_EQ(0, bottomStart);
  EXPECT_EQ(kSlices - 1, count);
  JoinLayout layout;
  ASSERT_TRUE(ComputeJoinLayout(0, 0, 0, -8, 0, kColumns, 24, kColumns, 24, kColumns, 24, kColumns, &layout));
  EXPECT_EQ(kRows, layout.height);
  EXPECT_EQ(kColumns, layout.width);
  ASSERT_EQ(kRows, layout.size);
  int32_t column = (0 + kRows - (kColumns - 1) - 1) / 2;
  for (int32_t k = 0; k < count; k++) {
    std::vector<int16_t> joined((size_t)layout.size * layout.size, 0);
    JoinImage t = {top[topStart + k].data(), 24, kColumns}, s = {bottom[bottomStart + k].data(), 24, kColumns};
    CopyJoinedImage(t, s, layout, joined.data());
    for (int32_t r = 0; r < kRows; r++)
      for (int32_t x = 0; x < layout.size; x++) {
        int16_t want = x >= column && x < column + kColumns ? Voxel(topStart + k, r, x - column) : 0;
        ASSERT_EQ(want, joined[(size_t)r * layout.size + x]) << "image " << k << " row " << r << " col " << x;
      }
  }
}

TEST(JoinOverlap, EqualScoresGoToTheLastPlacement) {
  std::vector<int16_t> flat(20 * 20, 100);
  JoinImage image = {flat.data(), 20, 20};
  JoinImage bottoms[3] = {image, image, image};
  JoinRanges ranges = JoinSearchRanges(10, 10, 10, 10, 2, image, image);
  int32_t i, j, v;
  ASSERT_TRUE(FindJoinOverlapPixels(image, bottoms, 1, 1, 10, 10, 10, 10, ranges, &i, &j, &v, nullptr, nullptr));
  EXPECT_EQ(2, i);
  EXPECT_EQ(2, j);
  EXPECT_EQ(1, v);
}

TEST(JoinOverlap, ZeroWindowsAndSmallImagesAreNotScored) {
  std::vector<int16_t> zero(20 * 20, 0), flat(20 * 20, 50), small(6 * 30, 50);
  JoinImage top = {flat.data(), 20, 20}, blank = {zero.data(), 20, 20};
  JoinRanges ranges = JoinSearchRanges(10, 10, 10, 10, 3, top, blank);
  int32_t i, j, v;
  EXPECT_FALSE(FindJoinOverlapPixels(top, &blank, 0, 0, 10, 10, 10, 10, ranges, &i, &j, &v, nullptr, nullptr));
  // A bottom image shorter than the windows: no read leaves it.
  JoinImage low = {small.data(), 6, 30};
  ranges = JoinSearchRanges(10, 10, 5, 3, 5, top, low);
  EXPECT_EQ(2, ranges.down);
  FindJoinOverlapPixels(top, &low, 0, 0, 10, 10, 5, 3, ranges, &i, &j, &v, nullptr, nullptr);
}

// Display bounds that are whole image rows or columns at a non-integer scale stay
// whole: 249 display rows of a 498-wide copy of a 64-wide image are 32 image rows.
TEST(JoinOverlap, LayoutAtANonIntegerScaleByHand) {
  struct Case {
    int32_t tx, ty, bx, by, w, imageWidth;
    int32_t bottomFirstRow, topFirstColumn, bottomLastColumn, height;
  } cases[] = {
      // rows: top 0..63, bottom 32..63 -> 96
      {0, 0, 0, -249, 498, 64, 32, 0, 63, 96},
      // 996 wide: 249 display rows are 16 image rows; last row 995 x 64 / 996 = 63
      {0, 0, 0, -249, 996, 64, 16, 0, 63, 112},
      // bx - tx = 249 display columns = 32 image columns: top from 32, bottom to 31
      {0, 0, 249, -249, 498, 64, 32, 32, 31, 96},
      {-83, 0, 166, -166, 332, 64, 32, 48, 15, 96},
  };
  for (const Case& c : cases) {
    JoinLayout L;
    ASSERT_TRUE(ComputeJoinLayout(c.tx, c.ty, c.bx, c.by, 0, c.w, c.w, c.imageWidth, 64, 64, 64, 64, &L)) << c.w;
    EXPECT_EQ(c.bottomFirstRow, L.bottomFirstRow) << c.w << " " << c.by;
    EXPECT_EQ(c.topFirstColumn, L.topFirstColumn) << c.w << " " << c.bx;
    EXPECT_EQ(c.bottomLastColumn, L.bottomLastColumn) << c.w << " " << c.bx;
    EXPECT_EQ(63, L.topLastRow);
    EXPECT_EQ(c.height, L.height) << c.w << " " << c.by;
  }
}

TEST(JoinOverlap, LayoutOfShiftedStudiesKeepsCopiesInside) {
  JoinLayout L;
  // bx = tx + 10: w - 10 columns of each, both parts at the same target column.
  ASSERT_TRUE(ComputeJoinLayout(0, 0, 10, 0, 0, 64, 64, 64, 64, 64, 64, 64, &L));
  EXPECT_EQ(54, L.topLastColumn - L.topFirstColumn + 1);
  EXPECT_EQ(54, L.bottomLastColumn - L.bottomFirstColumn + 1);
  // The other way round the width formula falls short of the copied width.
  ASSERT_TRUE(ComputeJoinLayout(10, 0, 0, 0, 0, 64, 64, 64, 64, 64, 64, 64, &L));
  EXPECT_GE(L.width, 54);
  // A bottom study narrower and shorter than the top one: the copy stays inside both.
  std::vector<int16_t> a(64 * 64, 1), b(20 * 30, 2);
  ASSERT_TRUE(ComputeJoinLayout(0, 0, 0, -10, 0, 64, 64, 64, 64, 64, 20, 30, &L));
  std::vector<int16_t> out((size_t)L.size * L.size, 0);
  CopyJoinedImage({a.data(), 64, 64}, {b.data(), 20, 30}, L, out.data());
  EXPECT_FALSE(ComputeJoinLayout(0, 0, 0, -100, 0, 64, 64, 64, 64, 64, 20, 30, &L));
}

}  // namespace

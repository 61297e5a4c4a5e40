// The reformat arithmetic: sizes from the usual axial study, the reduced-field crop,
// one-slice centres, and the axis exchange of a volume whose voxels encode their own
// coordinates, for every code combination and for sizes that would overflow.
#include <gtest/gtest.h>

#include <vector>

#include "process/reformat_sampling.h"

namespace {

int16_t Encode(int32_t c, int32_t r, int32_t i) { return (int16_t)(1 + c * 256 + r * 16 + i); }

TEST(ReformatSizes, AxialStudyOfTwentySlices) {
  // 20 slices 5 mm apart: centres 95 mm apart, 5 mm thick, 1 pixel per mm.
  int32_t b = InterpolatedSliceCount(95.0, 5.0, 1.0);
  EXPECT_EQ(100, b);
  EXPECT_EQ(78, ReformatShift(256, b, 1));
  EXPECT_EQ(-78, ReformatShift(256, b, -1));
  EXPECT_EQ(-3, ReformatShift(4, 10, 1));
  EXPECT_EQ(1, InterpolatedSliceCount(0.0, 0.0, 1.0));
  int32_t count = 0, crop = 0;
  ReformatPlaneCount(256, 0.75, true, &count, &crop);
  EXPECT_EQ(192, count);
  EXPECT_EQ(32, crop);
  ReformatPlaneCount(256, 0.75, false, &count, &crop);
  EXPECT_EQ(256, count);
  EXPECT_EQ(0, crop);
}

TEST(ReformatSizes, SliceCentreOfOneSliceVolume) {
  EXPECT_FLOAT_EQ(7.0f, InterpolateSliceCoordinate(7.0f, 9.0f, 1, 0));
  EXPECT_FLOAT_EQ(8.0f, InterpolateSliceCoordinate(7.0f, 9.0f, 3, 1));
  EXPECT_FLOAT_EQ(9.0f, InterpolateSliceCoordinate(7.0f, 9.0f, 3, 2));
}

struct Volume {
  int32_t slices, rows, columns;
  std::vector<int16_t> voxels;
  Volume(int32_t s, int32_t r, int32_t c) : slices(s), rows(r), columns(c), voxels((size_t)s * r * c) {
    for (int32_t k = 0; k < s; k++)
      for (int32_t y = 0; y < r; y++)
        for (int32_t x = 0; x < c; x++) voxels[((size_t)k * r + y) * c + x] = Encode(k, y, x);
  }
};

int32_t Expected(int32_t code, bool forRow, int32_t c, int32_t r, int32_t i, const Volume& v) {
  switch (code) {
    case 0: return c;
    case 1: return v.slices - 1 - c;
    case 2: return forRow ? i : r;
    case 3: return forRow ? v.columns - 1 - i : v.rows - 1 - r;
    case 4: return forRow ? r : i;
    default: return forRow ? v.rows - 1 - r : v.columns - 1 - i;
  }
}

// Every voxel lands where its codes put it, nothing else is written, and no write
// leaves the images (the sanitizers watch the last part).
void CheckExchange(const Volume& v, const ReformatAxes& axes, int32_t shift, int32_t crop, int32_t count,
                   int32_t size) {
  std::vector<std::vector<int16_t>> images(count, std::vector<int16_t>((size_t)size * size, 0));
  std::vector<int16_t*> out;
  for (auto& im : images) out.push_back(im.data());
  ResampleReformatVolume(v.voxels.data(), v.slices, v.rows, v.columns, axes, shift, crop, count, size, out.data());
  std::vector<std::vector<int16_t>> expect(count, std::vector<int16_t>((size_t)size * size, 0));
  bool alongColumns = axes.imageCode < 2;
  for (int32_t c = 0; c < v.slices; c++)
    for (int32_t r = 0; r < v.rows; r++)
      for (int32_t i = 0; i < v.columns; i++) {
        int32_t axis = alongColumns ? i : r, extent = alongColumns ? v.columns : v.rows;
        if (axis < crop || axis > extent - 1 - crop) continue;
        int32_t n = (axes.imageCode % 2 == 0 ? axis : extent - 1 - axis) - crop;
        if (n > count - 1) n = count - 1;
        int32_t y = Expected(axes.rowCode, true, c, r, i, v) + (shift < 0 ? -shift : 0);
        int32_t x = Expected(axes.columnCode, false, c, r, i, v) + (shift > 0 ? shift : 0);
        if (y >= size || x >= size) continue;
        expect[n][(size_t)y * size + x] = Encode(c, r, i);
      }
  for (int32_t n = 0; n < count; n++) ASSERT_EQ(expect[n], images[n]) << "image " << n;
}

TEST(ReformatExchange, EveryCodeCombinationPlacesEveryVoxel) {
  Volume v(6, 5, 5);
  // The plane perpendicular to the rows (image = column) takes row/slice pairs, the
  // one perpendicular to the columns (image = row) column/slice pairs.
  for (int32_t image = 0; image < 4; image++)
    for (int32_t a = 0; a < 6; a++)
      for (int32_t b = 0; b < 6; b++) {
        ReformatAxes axes = {image, a, b};
        CheckExchange(v, axes, 0, 0, 5, 6);
      }
}

TEST(ReformatExchange, ShiftCentresTheShorterAxisAndCropSkipsTheSides) {
  Volume v(4, 8, 8); // 4 slices across 8 pixels: the slice axis moved by 2
  ReformatAxes byColumn = {0, 0, 4}; // image = column, row = slice, column = row
  int32_t shift = ReformatShift(8, 4, 1);
  ASSERT_EQ(2, shift);
  CheckExchange(v, byColumn, -shift, 0, 8, 8);
  CheckExchange(v, byColumn, shift, 0, 8, 8);
  CheckExchange(v, byColumn, shift, 2, 4, 8);
  ReformatAxes byRow = {3, 4, 1};
  CheckExchange(v, byRow, 3, 1, 6, 8);
}

TEST(ReformatExchange, NonSquareSourceStaysInsideTheResult) {
  // Rows far longer than the result image: places past its edge are skipped.
  Volume v(3, 4, 12);
  ReformatAxes axes = {2, 2, 0}; // row from the column index, up to 11
  CheckExchange(v, axes, 0, 0, 4, 5);
  CheckExchange(v, axes, 4, 0, 4, 5);
  CheckExchange(v, axes, -4, 0, 4, 5);
}

TEST(ReformatAxesChoice, AxialSourceGivesCoronalAndSagittalExchanges) {
  // Axial source: rows along +x, columns along +y, slices stepping in z.
  double R[3] = {1, 0, 0}, C[3] = {0, 1, 0};
  float first[3] = {0, 0, 0}, last[3] = {0, 0, 95};
  // Direction 1: (normal, row, column) = (R, C, N).
  double N[3] = {0, 0, 1};
  ReformatAxes axes;
  ASSERT_TRUE(ChooseReformatAxes(2, R, C, N, R, C, first, last, &axes));
  EXPECT_EQ(1, axes.imageCode); // class 2, R's y component is 0
  EXPECT_EQ(3, axes.columnCode); // row vector along +C
  EXPECT_EQ(1, axes.rowCode);    // column along N, z rising
  // Direction 2: (C, N, R).
  ASSERT_TRUE(ChooseReformatAxes(1, C, N, R, R, C, first, last, &axes));
  EXPECT_EQ(3, axes.imageCode);  // class 1, C's z component is 0
  EXPECT_EQ(1, axes.columnCode); // row along N, class 1, x not rising
  EXPECT_EQ(3, axes.rowCode);    // column along +R
  double skew[3] = {0.6, 0.8, 0};
  EXPECT_FALSE(ChooseReformatAxes(1, skew, N, R, R, C, first, last, &axes));
}

}  // namespace

// Cubic-spline resampling of 12-bit pixels and 8-bit DIB data: exact samples at the
// rectangle's grid, values held in range, edges, odd sizes, and no read beyond the
// source (the sources are heap blocks of exactly their size, so ASan sees any).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/portals.h"
#include "display/interpolation.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"

namespace {

std::vector<int16_t> RandomImage(int rows, int columns, unsigned seed) {
  std::vector<int16_t> v((size_t)rows * columns);
  for (size_t i = 0; i < v.size(); i++) {
    seed = seed * 1103515245u + 12345u;
    v[i] = (int16_t)((seed >> 16) % 4096);
  }
  return v;
}

// The resampler as the algorithm reads, one output column at a time, from the
// public spline steps.
void ReferenceResample16(int rows, int columns, int newRows, int newColumns, int h, int w, int x, int y,
                         const int16_t* src, int16_t* out) {
  std::vector<double> rowValues((size_t)rows * columns), rowSecond((size_t)rows * columns);
  for (size_t i = 0; i < rowValues.size(); i++) rowValues[i] = src[i];
  for (int j = 0; j < rows; j++)
    SplineSecondDerivatives16(&rowValues[(size_t)j * columns], columns, &rowSecond[(size_t)j * columns]);
  std::vector<double> column(rows), columnSecond(rows);
  for (int i = 0; i < newColumns; i++) {
    double px = newColumns > 1 ? x + (double)i * (w - 1) / (newColumns - 1) : x;
    int j0 = (int)px;
    double t = px - j0;
    for (int j = 0; j < rows; j++) {
      const double* r = &rowValues[(size_t)j * columns];
      const double* s = &rowSecond[(size_t)j * columns];
      column[j] = j0 + 1 < columns ? SplineEvaluate16(r[j0], r[j0 + 1], s[j0], s[j0 + 1], t)
                                   : SplineEvaluate16(r[j0], r[j0], 0, 0, 0);
    }
    SplineSecondDerivatives16(column.data(), rows, columnSecond.data());
    for (int q = 0; q < newRows; q++) {
      double py = newRows > 1 ? y + (double)q * (h - 1) / (newRows - 1) : y;
      int k0 = (int)py;
      double u = py - k0;
      out[(size_t)q * newColumns + i] =
          (int16_t)(k0 + 1 < rows ? SplineEvaluate16(column[k0], column[k0 + 1], columnSecond[k0],
                                                     columnSecond[k0 + 1], u)
                                  : (int32_t)column[k0]);
    }
  }
}

// Resamples through the spline with a scratch of exactly the size it asks for.
bool Resample(int rows, int columns, int newRows, int newColumns, int h, int w, int x, int y,
              const std::vector<int16_t>& src, std::vector<int16_t>* out) {
  out->assign((size_t)newRows * newColumns, -1);
  std::vector<double> scratch(SplineScratchDoubles(rows, columns, newRows, newColumns));
  return SplineResample16(rows, columns, newRows, newColumns, h, w, x, y, src.data(), scratch.data(),
                          scratch.size(), out->data());
}

TEST(SplineSteps, SecondDerivativesAndEvaluation) {
  const double two[2] = {5, 900};
  double s[3] = {7, 7, 7};
  SplineSecondDerivatives16(two, 2, s);
  EXPECT_EQ(0, s[0]);
  EXPECT_EQ(0, s[1]);
  const double line[5] = {0, 10, 20, 30, 40};
  double sl[5];
  SplineSecondDerivatives8(line, 5, sl);
  for (double v : sl) EXPECT_EQ(0, v); // a straight line bends nowhere
  // A peak: the solve's first pivot is 4 - 1/4, as the program has always had it.
  const double peak[3] = {0, 6, 0};
  SplineSecondDerivatives16(peak, 3, s);
  EXPECT_EQ(0, s[0]);
  EXPECT_DOUBLE_EQ(-72 / 3.75, s[1]);
  EXPECT_EQ(0, s[2]);

  EXPECT_EQ(100, SplineEvaluate16(100, 200, 3, -4, 0));
  EXPECT_EQ(200, SplineEvaluate16(100, 200, 3, -4, 1));
  EXPECT_EQ(150, SplineEvaluate16(100, 200, 0, 0, 0.5));
  EXPECT_EQ(4095, SplineEvaluate16(5000, 5000, 0, 0, 0.5));
  EXPECT_EQ(255, SplineEvaluate8(300, 300, 0, 0, 0.5));
  EXPECT_EQ(0, SplineEvaluate16(-10, -10, 0, 0, 0.5));
  EXPECT_EQ(0, SplineEvaluate8(NAN, 1, 0, 0, 0.5));
  EXPECT_EQ(12, SplineEvaluate16(12.9, 12.9, 0, 0, 0.3)); // cut toward zero
}

TEST(SplineResample16, SameSizeReproducesTheRectangle) {
  std::vector<int16_t> src = RandomImage(64, 80, 1);
  std::vector<int16_t> out;
  ASSERT_TRUE(Resample(64, 80, 64, 80, 64, 80, 0, 0, src, &out));
  EXPECT_EQ(src, out);
  // A part of the image at its own size.
  ASSERT_TRUE(Resample(64, 80, 20, 30, 20, 30, 50, 44, src, &out));
  for (int r = 0; r < 20; r++)
    for (int i = 0; i < 30; i++) ASSERT_EQ(src[(size_t)(44 + r) * 80 + 50 + i], out[(size_t)r * 30 + i]);
}

TEST(SplineResample16, ConstantStaysConstant) {
  struct Case {
    int newRows, newColumns;
  } cases[] = {{256, 256}, {17, 300}, {300, 17}, {5, 5}, {1, 1}, {2, 999}};
  std::vector<int16_t> src((size_t)48 * 64, 1234);
  for (const Case& k : cases) {
    std::vector<int16_t> out;
    ASSERT_TRUE(Resample(48, 64, k.newRows, k.newColumns, 48, 64, 0, 0, src, &out));
    for (int16_t v : out) ASSERT_EQ(1234, v) << k.newRows << "x" << k.newColumns;
  }
}

TEST(SplineResample16, ValuesStayWithin12Bits) {
  // A checkerboard of 0 and 4095 overshoots both ways when splined.
  std::vector<int16_t> src((size_t)16 * 16);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++) src[(size_t)r * 16 + c] = ((r + c) & 1) ? 4095 : 0;
  std::vector<int16_t> out;
  ASSERT_TRUE(Resample(16, 16, 97, 101, 16, 16, 0, 0, src, &out));
  int zeros = 0, tops = 0;
  for (int16_t v : out) {
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 4095);
    zeros += v == 0;
    tops += v == 4095;
  }
  EXPECT_GT(zeros, 0);
  EXPECT_GT(tops, 0);
  // Out-of-range source words (a damaged file) come out in range too.
  std::vector<int16_t> bad((size_t)4 * 4, 30000);
  bad[5] = -30000;
  ASSERT_TRUE(Resample(4, 4, 9, 9, 4, 4, 0, 0, bad, &out));
  for (int16_t v : out) {
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 4095);
  }
}

TEST(SplineResample16, LinearRampStaysLinear) {
  std::vector<int16_t> src((size_t)32 * 256);
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 256; c++) src[(size_t)r * 256 + c] = (int16_t)(c * 15 + r);
  std::vector<int16_t> out;
  ASSERT_TRUE(Resample(32, 256, 95, 1021, 32, 256, 0, 0, src, &out));
  for (int q = 0; q < 95; q++)
    for (int i = 0; i < 1021; i++) {
      double expected = 15.0 * i * 255 / 1020 + (double)q * 31 / 94;
      ASSERT_NEAR(expected, out[(size_t)q * 1021 + i], 2.0) << q << "," << i;
    }
}

// Up and down, square and not, rectangles inside and at the edges: the same as the
// algorithm computed one column at a time.
TEST(SplineResample16, MatchesTheColumnByColumnAlgorithm) {
  struct Case {
    int rows, columns, newRows, newColumns, h, w, x, y;
  } cases[] = {
      {192, 256, 512, 512, 192, 256, 0, 0},  // non-square source, its own row length
      {64, 64, 200, 150, 64, 64, 0, 0},
      {64, 64, 20, 30, 64, 64, 0, 0},        // down
      {64, 64, 100, 20, 40, 50, 10, 12},     // mixed
      {40, 50, 73, 91, 10, 7, 43, 30},       // rectangle at the right and bottom edges
      {3, 3, 7, 7, 3, 3, 0, 0},
  };
  for (const Case& k : cases) {
    std::vector<int16_t> src = RandomImage(k.rows, k.columns, (unsigned)k.newRows);
    std::vector<int16_t> out, expected((size_t)k.newRows * k.newColumns);
    ASSERT_TRUE(Resample(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, src, &out));
    ReferenceResample16(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, src.data(),
                        expected.data());
    // Equal; a rounding of the last bit on the 32-bit build may move a value by one.
    for (size_t i = 0; i < out.size(); i++)
      ASSERT_NEAR(expected[i], out[i], 1) << k.rows << "x" << k.columns << " -> " << k.newRows << "x"
                                          << k.newColumns << " at " << i;
  }
}

TEST(SplineResample16, EdgesLandOnTheRectangle) {
  std::vector<int16_t> src = RandomImage(40, 50, 9);
  std::vector<int16_t> out;
  // The rectangle at the right and bottom edges: the corners are its edge samples.
  ASSERT_TRUE(Resample(40, 50, 33, 45, 15, 20, 30, 25, src, &out));
  EXPECT_EQ(src[(size_t)25 * 50 + 30], out[0]);
  EXPECT_EQ(src[(size_t)25 * 50 + 49], out[44]);
  EXPECT_EQ(src[(size_t)39 * 50 + 30], out[(size_t)32 * 45]);
  EXPECT_EQ(src[(size_t)39 * 50 + 49], out[(size_t)32 * 45 + 44]);
}

TEST(SplineResample16, OnePixelCases) {
  std::vector<int16_t> src = RandomImage(10, 12, 3);
  std::vector<int16_t> out;
  // One output column: the rectangle's first column, resampled down.
  ASSERT_TRUE(Resample(10, 12, 10, 1, 10, 12, 4, 0, src, &out));
  for (int r = 0; r < 10; r++) EXPECT_EQ(src[(size_t)r * 12 + 4], out[r]);
  // One output row: the rectangle's first row.
  ASSERT_TRUE(Resample(10, 12, 1, 12, 10, 12, 0, 6, src, &out));
  for (int i = 0; i < 12; i++) EXPECT_EQ(src[(size_t)6 * 12 + i], out[i]);
  // One output pixel: the rectangle's top-left sample.
  ASSERT_TRUE(Resample(10, 12, 1, 1, 5, 5, 3, 2, src, &out));
  EXPECT_EQ(src[(size_t)2 * 12 + 3], out[0]);
  // A rectangle one column wide: every output column is that column.
  ASSERT_TRUE(Resample(10, 12, 10, 7, 10, 1, 11, 0, src, &out));
  for (int r = 0; r < 10; r++)
    for (int i = 0; i < 7; i++) EXPECT_EQ(src[(size_t)r * 12 + 11], out[(size_t)r * 7 + i]);
  // A one-pixel source.
  std::vector<int16_t> dot(1, 777);
  ASSERT_TRUE(Resample(1, 1, 5, 6, 1, 1, 0, 0, dot, &out));
  for (int16_t v : out) EXPECT_EQ(777, v);
  // A single source row.
  std::vector<int16_t> row = {0, 100, 200, 300};
  ASSERT_TRUE(Resample(1, 4, 3, 7, 1, 4, 0, 0, row, &out));
  for (int q = 0; q < 3; q++)
    for (int i = 0; i < 7; i++) EXPECT_EQ(i * 50, out[(size_t)q * 7 + i]);
}

TEST(SplineResample16, RectangleIsCutToTheSource) {
  std::vector<int16_t> src = RandomImage(20, 20, 5);
  std::vector<int16_t> out, cut;
  // A rectangle running past the right and bottom edges reads the part inside.
  ASSERT_TRUE(Resample(20, 20, 30, 30, 50, 50, 12, 15, src, &out));
  ASSERT_TRUE(Resample(20, 20, 30, 30, 5, 8, 12, 15, src, &cut));
  EXPECT_EQ(cut, out);
  // Negative origins are cut at 0.
  ASSERT_TRUE(Resample(20, 20, 30, 30, 25, 25, -5, -5, src, &out));
  ASSERT_TRUE(Resample(20, 20, 30, 30, 20, 20, 0, 0, src, &cut));
  EXPECT_EQ(cut, out);
  // Nothing left: nothing written.
  EXPECT_FALSE(Resample(20, 20, 30, 30, 5, 5, 20, 0, src, &out));
  EXPECT_EQ(-1, out[0]);
  EXPECT_FALSE(Resample(20, 20, 30, 30, 0, 5, 0, 0, src, &out));
}

TEST(SplineResample16, RefusesShortScratchAndBadSizes) {
  std::vector<int16_t> src = RandomImage(8, 8, 2);
  std::vector<int16_t> out(16 * 16, -1);
  size_t need = SplineScratchDoubles(8, 8, 16, 16);
  ASSERT_GT(need, 0u);
  std::vector<double> scratch(need);
  EXPECT_FALSE(SplineResample16(8, 8, 16, 16, 8, 8, 0, 0, src.data(), scratch.data(), need - 1, out.data()));
  EXPECT_EQ(-1, out[0]);
  EXPECT_FALSE(SplineResample16(8, 8, 16, 16, 8, 8, 0, 0, src.data(), nullptr, need, out.data()));
  EXPECT_EQ(0u, SplineScratchDoubles(0, 8, 16, 16));
  EXPECT_EQ(0u, SplineScratchDoubles(8, 8, -1, 16));
  EXPECT_EQ(0u, SplineScratchDoubles(8, 8, 16, 100000));
}

TEST(ResamplePixels16, EngineByMethod) {
  std::vector<int16_t> src = RandomImage(30, 40, 4);
  std::vector<int16_t> spline, out((size_t)50 * 60, -1);
  ASSERT_TRUE(Resample(30, 40, 50, 60, 20, 30, 5, 6, src, &spline));
  int32_t saved = gInterpolationMethod;
  for (int method = 0; method <= 2; method++) {
    gInterpolationMethod = method;
    std::fill(out.begin(), out.end(), -1);
    ASSERT_TRUE(ResamplePixels16(src.data(), 30, 40, 5, 6, 30, 20, 50, 60, out.data())) << method;
    EXPECT_EQ(spline, out) << method;
  }
  gInterpolationMethod = 3;
  std::fill(out.begin(), out.end(), -1);
  EXPECT_FALSE(ResamplePixels16(src.data(), 30, 40, 5, 6, 30, 20, 50, 60, out.data()));
  EXPECT_EQ(-1, out[0]);
  gInterpolationMethod = saved;
}

// An 8-bit DIB of the given size, bottom-up, padded rows; the padding holds 0xEE.
std::vector<uint8_t> RandomDib(int rows, int columns, unsigned seed) {
  int stride = DibRowBytes(columns);
  std::vector<uint8_t> v((size_t)rows * stride, 0xEE);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++) {
      seed = seed * 1103515245u + 12345u;
      v[(size_t)r * stride + c] = (uint8_t)(seed >> 16);
    }
  return v;
}

TEST(SplineResample8, PaddedRowsBothWays) {
  const int rows = 9, columns = 10; // stride 12
  std::vector<uint8_t> src = RandomDib(rows, columns, 7);
  // Same size: the rows come back, the output padding untouched.
  std::vector<uint8_t> out((size_t)rows * 12, 0xAB);
  std::vector<double> scratch(SplineScratchDoubles(rows, columns, rows, columns));
  ASSERT_TRUE(SplineResample8(rows, columns, rows, columns, rows, columns, 0, 0, src.data(), scratch.data(),
                              scratch.size(), out.data()));
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < columns; c++) ASSERT_EQ(src[(size_t)r * 12 + c], out[(size_t)r * 12 + c]);
    EXPECT_EQ(0xAB, out[(size_t)r * 12 + 10]);
    EXPECT_EQ(0xAB, out[(size_t)r * 12 + 11]);
  }
  // Enlarged to 13 columns (stride 16): the source padding never enters, values stay
  // within 0..255, corners are the source's.
  std::vector<uint8_t> big((size_t)21 * 16, 0xAB);
  scratch.assign(SplineScratchDoubles(rows, columns, 21, 13), 0);
  ASSERT_TRUE(SplineResample8(rows, columns, 21, 13, rows, columns, 0, 0, src.data(), scratch.data(),
                              scratch.size(), big.data()));
  EXPECT_EQ(src[0], big[0]);
  EXPECT_EQ(src[9], big[12]);
  EXPECT_EQ(src[(size_t)8 * 12 + 9], big[(size_t)20 * 16 + 12]);
  for (int r = 0; r < 21; r++) EXPECT_EQ(0xAB, big[(size_t)r * 16 + 13]);
  // The same with other padding bytes gives the same pixels.
  std::vector<uint8_t> other = src;
  for (int r = 0; r < rows; r++) other[(size_t)r * 12 + 10] = other[(size_t)r * 12 + 11] = 0x00;
  std::vector<uint8_t> big2((size_t)21 * 16, 0xAB);
  ASSERT_TRUE(SplineResample8(rows, columns, 21, 13, rows, columns, 0, 0, other.data(), scratch.data(),
                              scratch.size(), big2.data()));
  EXPECT_EQ(big, big2);
}

TEST(ResampleDib8, RectangleFromTheTop) {
  const int rows = 20, columns = 16;
  std::vector<uint8_t> src = RandomDib(rows, columns, 11);
  // Visible rectangle 4 x 5 at (3, 2) from the top, at its own size: DIB rows
  // 20 - 2 - 5 = 13 .. 17 in bottom-up order.
  std::vector<uint8_t> out((size_t)5 * DibRowBytes(4), 0);
  int32_t saved = gInterpolationMethod;
  gInterpolationMethod = 0;
  ASSERT_TRUE(ResampleDib8(src.data(), rows, columns, 3, 2, 4, 5, 5, 4, out.data()));
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(src[(size_t)(13 + r) * 16 + 3 + c], out[(size_t)r * 4 + c]);
  gInterpolationMethod = 9;
  EXPECT_FALSE(ResampleDib8(src.data(), rows, columns, 3, 2, 4, 5, 5, 4, out.data()));
  gInterpolationMethod = saved;
}

TEST(NewDib8Bit, HeaderAndZeroedBits) {
  DibInfo* dib = NewDib8Bit(3, 5);
  ASSERT_NE(nullptr, dib);
  EXPECT_EQ(40u, dib->header.size);
  EXPECT_EQ(5, dib->header.width);
  EXPECT_EQ(3, dib->header.height);
  EXPECT_EQ(1, dib->header.planes);
  EXPECT_EQ(8, dib->header.bitCount);
  EXPECT_EQ(0u, dib->header.compression);
  EXPECT_EQ(24u, dib->header.sizeImage); // 3 rows of 8 bytes
  EXPECT_EQ(256u, dib->header.clrUsed);
  EXPECT_EQ(0u, dib->header.clrImportant);
  EXPECT_EQ(0, dib->colours[255].red);
  uint8_t* bits = DibBitsOf(dib);
  EXPECT_EQ((uint8_t*)dib + 1064, bits);
  for (int i = 0; i < 24; i++) EXPECT_EQ(0, bits[i]);
  free(dib);
  EXPECT_EQ(nullptr, NewDib8Bit(0, 5));
  EXPECT_EQ(nullptr, NewDib8Bit(5, -1));
  EXPECT_EQ(nullptr, DibBitsOf(nullptr));
}

// Interp: a private copy of an image record gets pixels, DIB and bitmap of the
// portal's size from its visible rectangle; the study's buffers stay as they were.
TEST(Interp, CopyOfARecordTakesThePortalSize) {
  InitStudyTable();
  StudyRecord* s = MakeMemoryStudy(64, 48, 1, 1, [](int32_t, int32_t x, int32_t y) -> int16_t {
    return (int16_t)(x * 40 + y * 20);
  });
  ASSERT_NE(s, nullptr);
  ImageRecord* image = &s->images[0];
  image->sourceX = 8;
  image->sourceY = 4;
  image->sourceWidth = 32;
  image->sourceHeight = 24;
  std::vector<int16_t> before(image->pixels, image->pixels + 64 * 48);
  PortalRecord saved = gPortalTable[7];
  gPortalTable[7].left = 10;
  gPortalTable[7].top = 20;
  gPortalTable[7].right = 10 + 100;
  gPortalTable[7].bottom = 20 + 70;
  ImageRecord copy = *image;
  Interp(&copy, 7);
  ASSERT_NE(copy.pixels, image->pixels);
  ASSERT_NE(copy.dibHeader, image->dibHeader);
  EXPECT_EQ(copy.dibHeader->header.width, 100);
  EXPECT_EQ(copy.dibHeader->header.height, 70);
  EXPECT_EQ(copy.sourceX, 0);
  EXPECT_EQ(copy.sourceWidth, 100);
  EXPECT_EQ(copy.sourceHeight, 70);
  EXPECT_NE(copy.deviceBitmap, nullptr);
  // The corners land on the rectangle's corners, and the DIB is the lookup table's
  // rendering of the new pixels (bottom-up rows of 100 bytes).
  EXPECT_EQ(copy.pixels[0], before[4 * 64 + 8]);
  EXPECT_EQ(copy.pixels[69 * 100 + 99], before[27 * 64 + 39]);
  for (int r = 0; r < 70; r += 23)
    for (int c = 0; c < 100; c += 33)
      EXPECT_EQ(copy.dibBits[(69 - r) * 100 + c], image->lut[copy.pixels[r * 100 + c] & 0xFFF]) << r << " " << c;
  EXPECT_EQ(std::vector<int16_t>(image->pixels, image->pixels + 64 * 48), before);
  free(copy.pixels);
  free(copy.dibHeader);
  // A portal without a size changes nothing.
  gPortalTable[7].right = gPortalTable[7].left;
  ImageRecord same = *image;
  Interp(&same, 7);
  EXPECT_EQ(same.pixels, image->pixels);
  EXPECT_EQ(same.dibHeader, image->dibHeader);
  gPortalTable[7] = saved;
  CloseAllStudies();
}

}  // namespace

// The vector routines against the plain one: byte for byte, over up and down scales,
// square and not, odd sizes, one-pixel edges, rectangles inside, at and beyond the
// edges, and extreme 16-bit words.
namespace routines {

struct Case {
  int rows, columns, newRows, newColumns, h, w, x, y;
};
const Case kCases[] = {
    {256, 256, 1024, 1024, 256, 256, 0, 0},  // the portal's enlargement
    {192, 256, 700, 513, 192, 256, 0, 0},    // non-square, odd output
    {512, 512, 300, 301, 512, 512, 0, 0},    // down
    {37, 101, 999, 211, 37, 101, 0, 0},      // odd both ways
    {64, 64, 100, 20, 40, 50, 10, 12},       // mixed, a rectangle inside
    {40, 50, 73, 91, 10, 7, 43, 30},         // rectangle at the right and bottom edges
    {20, 20, 30, 30, 50, 50, 12, 15},        // rectangle beyond the edges
    {20, 20, 31, 29, 25, 25, -5, -5},        // negative origin
    {128, 96, 128, 96, 128, 96, 0, 0},       // same size
    {1, 1, 5, 6, 1, 1, 0, 0},                // one source pixel
    {1, 40, 3, 77, 1, 40, 0, 0},             // one source row
    {40, 1, 77, 3, 40, 1, 0, 0},             // one source column
    {2, 2, 9, 9, 2, 2, 0, 0},
    {3, 3, 7, 7, 3, 3, 0, 0},
    {10, 12, 10, 1, 10, 12, 4, 0},           // one output column
    {10, 12, 1, 12, 10, 12, 0, 6},           // one output row
    {10, 12, 1, 1, 5, 5, 3, 2},              // one output pixel
    {33, 17, 19, 1023, 33, 17, 0, 0},
    {17, 33, 1023, 19, 17, 33, 0, 0},
    {50, 70, 11, 13, 30, 1, 69, 20},         // a rectangle one column wide
};

// Random 12-bit words, the extremes of 16 bits, and a checkerboard that overshoots.
std::vector<int16_t> Image(int rows, int columns, int kind, unsigned seed) {
  std::vector<int16_t> v((size_t)rows * columns);
  for (size_t i = 0; i < v.size(); i++) {
    seed = seed * 1103515245u + 12345u;
    int r = (int)(i / columns), c = (int)(i % columns);
    v[i] = kind == 0 ? (int16_t)((seed >> 16) % 4096)
         : kind == 1 ? (int16_t)((seed >> 16) & 1 ? 32767 : -32768)
                     : (int16_t)(((r / 3 + c / 3) & 1) ? 4095 : 0);
  }
  return v;
}

int Routines() { return SplineKernelOfProcessor() + 1; }

struct KernelScope {
  int32_t saved = gSplineKernel;
  ~KernelScope() { gSplineKernel = saved; }
};

TEST(SplineRoutines, SameBytesAsThePlainRoutine16) {
  KernelScope scope;
  for (const Case& k : kCases)
    for (int kind = 0; kind < 3; kind++) {
      std::vector<int16_t> src = Image(k.rows, k.columns, kind, (unsigned)(k.newRows * 7 + kind));
      size_t n = SplineScratchDoubles(k.rows, k.columns, k.newRows, k.newColumns);
      std::vector<double> scratch(n);
      std::vector<int16_t> plain((size_t)k.newRows * k.newColumns, -1);
      gSplineKernel = 0;
      ASSERT_TRUE(SplineResample16(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, src.data(),
                                   scratch.data(), n, plain.data()));
      for (int routine = 1; routine < Routines(); routine++) {
        std::vector<int16_t> fast(plain.size(), -1);
        gSplineKernel = routine;
        ASSERT_TRUE(SplineResample16(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, src.data(),
                                     scratch.data(), n, fast.data()));
        ASSERT_EQ(0, memcmp(plain.data(), fast.data(), plain.size() * sizeof(int16_t)))
            << "routine " << routine << " kind " << kind << ": " << k.rows << "x" << k.columns << " -> "
            << k.newRows << "x" << k.newColumns << " rect " << k.w << "x" << k.h << "+" << k.x << "+" << k.y;
      }
    }
}

TEST(SplineRoutines, SameBytesAsThePlainRoutine8) {
  KernelScope scope;
  for (const Case& k : kCases) {
    std::vector<uint8_t> src = RandomDib(k.rows, k.columns, (unsigned)k.newColumns);
    size_t n = SplineScratchDoubles(k.rows, k.columns, k.newRows, k.newColumns);
    std::vector<double> scratch(n);
    // The output's padding bytes hold 0xAB, which must stay.
    std::vector<uint8_t> plain((size_t)k.newRows * DibRowBytes(k.newColumns), 0xAB);
    gSplineKernel = 0;
    ASSERT_TRUE(SplineResample8(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, src.data(),
                                scratch.data(), n, plain.data()));
    for (int routine = 1; routine < Routines(); routine++) {
      std::vector<uint8_t> fast(plain.size(), 0xAB);
      gSplineKernel = routine;
      ASSERT_TRUE(SplineResample8(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, src.data(),
                                  scratch.data(), n, fast.data()));
      ASSERT_EQ(plain, fast) << "routine " << routine << ": " << k.rows << "x" << k.columns << " -> " << k.newRows
                             << "x" << k.newColumns;
    }
  }
}

// The values the native build has always computed (in double precision), which the
// 32-bit build must give too, with or without SSE2: a digest of whole outputs.
uint32_t Digest(const std::vector<int16_t>& v) {
  uint32_t h = 2166136261u;
  for (int16_t w : v) {
    h ^= (uint16_t)w;
    h *= 16777619u;
  }
  return h;
}

TEST(SplineRoutines, DoublePrecisionValuesInEveryBuild) {
  KernelScope scope;
  struct Known {
    int rows, columns, newRows, newColumns, kind;
    uint32_t digest;
  } known[] = {
      {256, 256, 1024, 1024, 0, 0x294b2ad9u},
      {256, 256, 1024, 1024, 2, 0xe765f7ffu},  // extreme words: x87's extended precision gave 2bc0670a
      {512, 512, 300, 301, 0, 0x940a9c3cu},
  };
  for (const Known& k : known) {
    // The images of the digests: one generator run over every case in turn.
    std::vector<int16_t> src((size_t)k.rows * k.columns);
    unsigned seed = k.kind == 2 ? 0x5eedu : 1u;
    for (size_t i = 0; i < src.size(); i++) {
      seed = seed * 1103515245u + 12345u;
      int r = (int)(seed >> 16);
      src[i] = k.kind == 2 ? (int16_t)((r & 1) ? 32767 : -32768) : (int16_t)(r % 4096);
    }
    std::vector<double> scratch(SplineScratchDoubles(k.rows, k.columns, k.newRows, k.newColumns));
    for (int routine = 0; routine < Routines(); routine++) {
      std::vector<int16_t> out((size_t)k.newRows * k.newColumns);
      gSplineKernel = routine;
      ASSERT_TRUE(SplineResample16(k.rows, k.columns, k.newRows, k.newColumns, k.rows, k.columns, 0, 0, src.data(),
                                   scratch.data(), scratch.size(), out.data()));
      EXPECT_EQ(k.digest, Digest(out)) << std::hex << Digest(out) << std::dec << " routine " << routine << " " << k.rows << " -> " << k.newRows;
    }
  }
}

// The engines keep their scratch between calls: sizes up, down and up again give
// what a scratch of the exact size gives; a routine number beyond the processor's
// runs the best it has, a negative one the plain one.
TEST(SplineRoutines, KeptScratchAndRoutineNumbers) {
  KernelScope scope;
  const Case sizes[] = {{30, 40, 50, 60, 20, 30, 5, 6}, {64, 64, 300, 257, 64, 64, 0, 0}, {9, 7, 3, 5, 9, 7, 0, 0}};
  for (int32_t routine : {99, -1, 0}) {
    gSplineKernel = routine;
    for (int pass = 0; pass < 2; pass++)
      for (const Case& k : sizes) {
        std::vector<int16_t> src = Image(k.rows, k.columns, 0, (unsigned)k.rows);
        std::vector<int16_t> expected, out((size_t)k.newRows * k.newColumns, -1);
        ASSERT_TRUE(Resample(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, src, &expected));
        ASSERT_TRUE(IplResample(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, src.data(),
                                out.data()));
        ASSERT_EQ(expected, out) << routine << " " << k.newRows << "x" << k.newColumns;
        std::vector<uint8_t> dib = RandomDib(k.rows, k.columns, (unsigned)k.columns);
        std::vector<uint8_t> expected8((size_t)k.newRows * DibRowBytes(k.newColumns), 0xAB), out8(expected8);
        std::vector<double> scratch(SplineScratchDoubles(k.rows, k.columns, k.newRows, k.newColumns));
        ASSERT_TRUE(SplineResample8(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, dib.data(),
                                    scratch.data(), scratch.size(), expected8.data()));
        ASSERT_TRUE(IplResample8(k.rows, k.columns, k.newRows, k.newColumns, k.h, k.w, k.x, k.y, dib.data(),
                                 out8.data()));
        ASSERT_EQ(expected8, out8) << routine << " " << k.newRows << "x" << k.newColumns;
      }
  }
}

}  // namespace routines

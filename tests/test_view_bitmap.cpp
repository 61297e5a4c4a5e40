// The colour bitmap a dialog saves: header fields, bottom-up rows padded to 4 bytes,
// the caller's row stride honoured, bad sizes and paths refused.
#include "process/view_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/si_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Each byte is widened to unsigned before shifting, since a byte of 128 or more moved up 24 bits
// would reach the sign bit of an int.
uint32_t Le32(const Bytes& b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

TEST(ViewBitmap, HeaderAndPaddedBottomUpRows) {
  TempDir dir;
  // 5 x 3 pixels with a stride of 20 bytes; pixel (x, y) = (x, y, 100 + x + 10 y).
  const int w = 5, h = 3;
  // Five pixels take 15 bytes, so 5 bytes of 0xEE filler end each source row and would show up if
  // the writer ignored the stride.
  const size_t stride = 20;
  std::vector<uint8_t> pixels(stride * h, 0xEE);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &pixels[y * stride + x * 3];
      // The values encode the position, so a shifted row or swapped channel is noticed: pixel (4,
      // 2) is 4, 2, 124.
      p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = (uint8_t)(100 + x + 10 * y);
    }
  std::string path = dir.File("view.bmp");
  ASSERT_TRUE(WriteColourBitmap(path.c_str(), pixels.data(), w, h, stride));
  Bytes b = ReadFileBytes(path);
  const size_t rowBytes = 16;  // 15 rounded up to 4
  // A 14-byte file header and a 40-byte info header precede the pixels: 54 + 16 * 3 = 102 bytes.
  ASSERT_EQ(b.size(), 54 + rowBytes * h);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(Le32(b, 2), b.size());
  EXPECT_EQ(Le32(b, 10), 54u);
  EXPECT_EQ(Le32(b, 14), 40u);
  EXPECT_EQ(Le32(b, 18), (uint32_t)w);
  EXPECT_EQ(Le32(b, 22), (uint32_t)h);
  EXPECT_EQ(b[26] | b[27] << 8, 1);
  EXPECT_EQ(b[28] | b[29] << 8, 24);
  EXPECT_EQ(Le32(b, 30), 0u);
  EXPECT_EQ(Le32(b, 34), rowBytes * h);
  for (int y = 0; y < h; y++) {
    // The top row is stored last: y = 0 starts at 54 + 2 * 16 = 86, and y = 2 at 54.
    size_t row = 54 + (size_t)(h - 1 - y) * rowBytes;
    for (int x = 0; x < w; x++) {
      EXPECT_EQ(b[row + x * 3], x);
      EXPECT_EQ(b[row + x * 3 + 1], y);
      EXPECT_EQ(b[row + x * 3 + 2], 100 + x + 10 * y);
    }
    EXPECT_EQ(b[row + 15], 0) << "padding";
  }
}

TEST(ViewBitmap, RefusesBadInput) {
  TempDir dir;
  std::vector<uint8_t> pixels(3 * 4 * 4, 0);
  std::string path = dir.File("bad.bmp");
  EXPECT_FALSE(WriteColourBitmap(path.c_str(), pixels.data(), 0, 4, 12));
  // The buffer holds only 48 bytes, so the size must be refused before any rows are read.
  EXPECT_FALSE(WriteColourBitmap(path.c_str(), pixels.data(), 4, kMaxViewBitmapSide + 1, 12));
  // Four pixels need 12 bytes, so a stride of 11 is one too short.
  EXPECT_FALSE(WriteColourBitmap(path.c_str(), pixels.data(), 4, 4, 11));
  EXPECT_FALSE(WriteColourBitmap(path.c_str(), nullptr, 4, 4, 12));
  EXPECT_TRUE(ReadFileBytes(path).empty());
  // The image arguments are valid here, so only the nonexistent folder can cause the failure.
  EXPECT_FALSE(WriteColourBitmap(dir.File("missing/sub/x.bmp").c_str(), pixels.data(), 4, 4, 12));
}

}  // namespace

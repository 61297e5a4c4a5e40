// The ROI graph's arithmetic and its bitmap file: the value range that always holds
// 0, the frame, the image positions, the file numbering and the BMP layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "measure/roi_graph.h"
#include "platform/os.h"
#include "store/numeric.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(RoiGraph, RangeHoldsZero) {
  int32_t drawn[kRoiGraphColumns] = {1, 0, 1, 0, 0};
  for (int i = 0; i < 3; i++) {
    gRoiGraphSeries[0][i] = 10 + i;
    gRoiGraphSeries[1][i] = 1000; // not drawn
    gRoiGraphSeries[2][i] = 5;
  }
  double max, min;
  RoiGraphRange(drawn, 3, &max, &min);
  EXPECT_EQ(12.0, max);
  EXPECT_EQ(0.0, min); // all positive: the image axis at the bottom
  gRoiGraphSeries[0][1] = -4;
  gRoiGraphSeries[2][0] = gRoiGraphSeries[2][1] = gRoiGraphSeries[2][2] = -2;
  gRoiGraphSeries[0][0] = gRoiGraphSeries[0][2] = -3;
  RoiGraphRange(drawn, 3, &max, &min);
  EXPECT_EQ(0.0, max);
  EXPECT_EQ(-4.0, min);
  RoiGraphRange(drawn, 0, &max, &min);
  EXPECT_EQ(0.0, max);
  EXPECT_EQ(0.0, min);
}

TEST(RoiGraph, FrameAndPositions) {
  RoiGraphFrame f = RoiGraphFrameOf(700, 500);
  EXPECT_EQ(100, f.top);
  EXPECT_EQ(450, f.bottom);
  EXPECT_EQ(140, f.x0);
  EXPECT_EQ(135, f.y0); // top + round(35)
  EXPECT_EQ(630, f.l + f.x0);
  // A constant series: every value at y0, every tick the value.
  EXPECT_EQ(f.y0, RoiGraphValueY(&f, 7, 7, 7));
  EXPECT_EQ(7.0, RoiGraphTickValue(4, 7, 7));
  EXPECT_EQ(f.y0, RoiGraphValueY(&f, 10, 10, 0));
  EXPECT_EQ(f.y0 + RoundToInt(0.8 * f.a), RoiGraphValueY(&f, 0, 10, 0));
  EXPECT_DOUBLE_EQ(5.0, RoiGraphTickValue(5, 10, 0));
  // One image sits on the value axis; n images spread over 0.8 L.
  EXPECT_EQ(f.x0, RoiGraphImageX(&f, 0, 1));
  EXPECT_EQ(f.x0 + RoundToInt(0.8 * f.l), RoiGraphImageX(&f, 9, 10));
}

TEST(RoiGraph, FileNumberingAndBitmap) {
  TempDir dir;
  char path[600];
  ASSERT_EQ(1, ChooseRoiGraphFile(dir.Path().c_str(), 41001, 2, path, sizeof(path)));
  EXPECT_NE(nullptr, strstr(path, "41001.2.0.bmp"));
  // Three pixels wide: rows padded to 12 bytes; blue, green, red; bottom row first.
  const uint32_t px[6] = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203};
  std::string file = dir.File("g.bmp");
  ASSERT_EQ(1, WriteRoiGraphBitmap(file.c_str(), 3, 2, px));
  FILE* f = fopen(file.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  std::vector<uint8_t> b(200);
  size_t n = fread(b.data(), 1, b.size(), f);
  fclose(f);
  ASSERT_EQ(54u + 24u, n);
  EXPECT_EQ('B', b[0]);
  EXPECT_EQ('M', b[1]);
  EXPECT_EQ(78, b[2]);
  EXPECT_EQ(54, b[10]);
  EXPECT_EQ(40, b[14]);
  EXPECT_EQ(3, b[18]);
  EXPECT_EQ(2, b[22]);
  EXPECT_EQ(24, b[28]);
  // First row in the file: the bottom row (0xAABBCC first).
  EXPECT_EQ(0xCC, b[54]);
  EXPECT_EQ(0xBB, b[55]);
  EXPECT_EQ(0xAA, b[56]);
  EXPECT_EQ(0, b[63]);
  EXPECT_EQ(0x33, b[66]);
  // The names already taken are skipped; 200 taken: none left.
  for (int k = 0; k < 200; k++) {
    char name[600];
    snprintf(name, sizeof(name), "%s", dir.File("41001.2." + std::to_string(k) + ".bmp").c_str());
    FILE* t = fopen(name, "wb");
    ASSERT_NE(nullptr, t);
    fclose(t);
    if (k == 0) {
      ASSERT_EQ(1, ChooseRoiGraphFile(dir.Path().c_str(), 41001, 2, path, sizeof(path)));
      EXPECT_NE(nullptr, strstr(path, "41001.2.1.bmp"));
    }
  }
  EXPECT_EQ(0, ChooseRoiGraphFile(dir.Path().c_str(), 41001, 2, path, sizeof(path)));
}

TEST(RoiGraph, SafeNamePieces) {
  for (const char* ok : {"QMV-PH-001", "12345", "A B"}) EXPECT_TRUE(IsSafeNamePiece(ok)) << ok;
  for (const char* bad : {"", "..", "..\\x", "a/b", "c:d", "CON", ".hidden", "a*b"})
    EXPECT_FALSE(IsSafeNamePiece(bad)) << bad;
}

} // namespace

// The spine table outputs: bitmap files, numbered measurement pictures, names of
// the companions, the quad drawing's frame and the quad statistics text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "spine/spine_outputs.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads four bytes, lowest first: 54, 0, 0, 0 gives 54. The top byte is widened before its shift
// because a value of 128 or more moved up 24 bits would not fit a signed int. The caller must make
// sure that at + 3 lies inside the data.
uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

TEST(SpineOutputs, Bitmap24IsBottomUpWithPaddedRows) {
  TempDir dir;
  // 3 x 2: top row red, bottom row blue.
  uint8_t rows[2 * 3 * 3];
  // The input rows run top to bottom without padding, 9 bytes each, so the bottom row starts at
  // byte 9. Each pixel is blue, green, red, which makes 255 in the third byte red.
  for (int x = 0; x < 3; x++) {
    uint8_t* top = rows + x * 3;
    uint8_t* bottom = rows + 9 + x * 3;
    top[0] = 0, top[1] = 0, top[2] = 255;
    bottom[0] = 255, bottom[1] = 0, bottom[2] = 0;
  }
  std::string path = dir.File("p.bmp");
  ASSERT_EQ(BitmapWritten, WriteBitmap24(path.c_str(), 3, 2, rows));
  Bytes b = ReadFileBytes(path);
  // Rows in the file are padded to a multiple of four bytes: 9 becomes 12, for 54 + 24 = 78 in
  // all. A wrong size stops the test here, before the fixed offsets below are read.
  ASSERT_EQ(54u + 12u * 2, b.size());
  EXPECT_EQ('B', b[0]);
  EXPECT_EQ('M', b[1]);
  EXPECT_EQ(b.size(), Le32(b, 2));
  EXPECT_EQ(54u, Le32(b, 10));
  EXPECT_EQ(40u, Le32(b, 14));
  EXPECT_EQ(3u, Le32(b, 18));
  // A positive height is what marks the rows as stored bottom-up.
  EXPECT_EQ(2u, Le32(b, 22));
  EXPECT_EQ(24, b[28]);
  EXPECT_EQ(255, b[54]);      // first stored row is the bottom one: blue
  EXPECT_EQ(255, b[54 + 12 + 2]); // then the top one: red
  EXPECT_EQ(0, b[54 + 9]);    // padding
}

TEST(SpineOutputs, MeasurementPicturesAreNumbered) {
  TempDir dir;
  MessageBoxRecorder boxes;
  uint8_t pixel[3] = {1, 2, 3};
  char path[600];
  // The folder is passed with its closing separator, in the style the temporary path already uses,
  // so that the returned path can equal dir.File exactly.
  std::string folder = dir.Path() + (dir.Path().find('\\') != std::string::npos ? "\\" : "/");
  ASSERT_EQ(1, SaveMeasurementPicture(nullptr, folder.c_str(), 1234, 5, 7, 1, 1, pixel, path, sizeof(path)));
  EXPECT_EQ(dir.File("1234.5.7.0.bmp"), path);
  // The same numbers again: the name ending in 0 is taken, so the picture gets 1 and the first
  // file keeps its name.
  ASSERT_EQ(1, SaveMeasurementPicture(nullptr, folder.c_str(), 1234, 5, 7, 1, 1, pixel, path, sizeof(path)));
  EXPECT_EQ(dir.File("1234.5.7.1.bmp"), path);
  ASSERT_EQ(2u, boxes.BoxCount());
  EXPECT_EQ("Stored Image  ", boxes.Boxes()[1].caption);
  EXPECT_EQ(path, boxes.Boxes()[1].text);

  char quad[600];
  ASSERT_TRUE(QuadImageName("C:\\t\\1234.5.7.0.bmp", quad, sizeof(quad)));
  EXPECT_STREQ("C:\\t\\1234.5.7.0a.bmp", quad);
  char text[600];
  // Only the part after the last dot is replaced; the earlier dots belong to the name.
  ASSERT_TRUE(ReplaceExtension("C:\\t\\PAT.2007.03.14.U.1000.0.ini", "txt", text, sizeof(text)));
  EXPECT_STREQ("C:\\t\\PAT.2007.03.14.U.1000.0.txt", text);
  char small[8];
  // The result would need 14 bytes with its terminator. A buffer of 8 is refused rather than given
  // a shortened path.
  EXPECT_FALSE(ReplaceExtension("C:\\t\\long.ini", "bmp", small, sizeof(small)));
}

TEST(SpineOutputs, QuadDrawingFillsEightyPercentAndSurvivesAPoint) {
  std::unique_ptr<SpineTableStats> t(new SpineTableStats);
  memset(t.get(), 0, sizeof(*t));
  t->NumQuads = 2;
  double xy[2][4][2] = {{{100, 50}, {140, 50}, {140, 90}, {100, 90}}, {{100, 100}, {140, 100}, {140, 150}, {100, 150}}};
  memcpy(t->cornerXY, xy, sizeof(xy));
  // The corners span 40 across and 100 down. 80 percent of 500 is 400, and 400 / 100 gives the
  // scale of 4. The drawing is centred: 160 wide starts at 250 - 80 = 170, and 400 high starts at
  // 250 - 200 = 50.
  QuadDrawingFrame f = ComputeQuadDrawingFrame(*t, 500, 500);
  // Height 100 is the larger extent: 400 pixels of the 500.
  EXPECT_NEAR(4.0, f.scale, 1e-12);
  EXPECT_NEAR(100, f.minX, 1e-12);
  EXPECT_NEAR(50, f.minY, 1e-12);
  EXPECT_NEAR(250 - 80, f.offsetX, 1e-12);
  EXPECT_NEAR(50, f.offsetY, 1e-12);
  // Every corner in one place: no division by a zero extent.
  for (int q = 0; q < 2; q++)
    for (int c = 0; c < 4; c++) t->cornerXY[q][c][0] = t->cornerXY[q][c][1] = 7;
  // With no extent to divide by, the scale falls back to 1 and the point lands in the middle, at
  // 250.
  f = ComputeQuadDrawingFrame(*t, 500, 500);
  EXPECT_EQ(1.0, f.scale);
  EXPECT_EQ(250, f.offsetX);
}

TEST(SpineOutputs, QuadStatisticsRowsPerDiscSpace) {
  std::unique_ptr<SpineMeasurementSet> set(new SpineMeasurementSet);
  ClearSpineSet(set.get());
  set->quadCount = 3;
  set->quadCornersPlaced = 4;
  for (int q = 0; q < 3; q++) {
    snprintf(set->quads[q].label, sizeof(set->quads[q].label), "%s", kVertebraLabelTable[q]);
    // The quads cover 80 to 120, 130 to 170 and 180 to 220. Each gap is 10 pixels, which at the
    // 2.0 pixels per mm passed below reads 5.0 mm.
    double top = 80 + q * 50;
    SpinePoint c[4] = {{100, top}, {110, top}, {110, top + 40}, {100, top + 40}};
    memcpy(set->quads[q].corners, c, sizeof(c));
    // The patient coordinate is the negated y, with corners 0 and 1 on top and 2 and 3 at the
    // bottom: -80 and -120 for the first quad.
    for (int k = 0; k < 4; k++) set->quads[q].patient[k][0] = -(k >= 2 ? top + 40 : top);
  }
  set->diameterCount = 2;
  set->diameters[0].type = DiameterCanal;
  set->diameters[0].value1 = 12.5;
  set->diameters[0].value2 = 16.0;
  // Halfway between the first quad's bottom at -120 and the second's top at -130, which places
  // this diameter in the A/B row.
  set->diameters[0].centre[0] = -125; // the A/B disc
  set->diameters[1].type = DiameterLForamen;
  set->diameters[1].value1 = 8.0;
  set->diameters[1].value2 = 6.0;
  set->diameters[1].centre[0] = -175; // the B/C disc
  std::string text = ComposeQuadStatsText(set.get(), "PAT01", 1234, "Mar 14 10:00:00 2007", 2.0);
  EXPECT_EQ(0u, text.find("QMV (TM) Version "));
  EXPECT_NE(std::string::npos, text.find("Measured Mar 14 10:00:00 2007:  PatientID=PAT01, Study=1234"));
  EXPECT_NE(std::string::npos, text.find("\r\n\r\nSpace Ht A(mm) Ht P(mm) Shift(mm) Can A/P(mm)"));
  EXPECT_NE(std::string::npos, text.find("A/B   5.0      5.0      +0.0      12.5        16.0"));
  EXPECT_NE(std::string::npos, text.find("B/C   5.0      5.0      +0.0"));
  size_t rows = 0;
  // Stepping on by 2 skips the pair just counted, so the two line ends around the blank line count
  // separately.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) rows++;
  EXPECT_EQ(2u + 2u + 2u, rows); // blank, header, underline ends, two rows
}

} // namespace

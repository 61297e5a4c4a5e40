// The exported bitmap: its side from the resolution and print size, the bounds on
// what is typed, the file's headers and rows, and the resampling of the shown
// region only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/bitmap_export.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

uint32_t U32(const std::string& s, size_t at) {
  return (uint8_t)s[at] | ((uint8_t)s[at + 1] << 8) | ((uint8_t)s[at + 2] << 16) | ((uint32_t)(uint8_t)s[at + 3] << 24);
}

int16_t Ramp(int32_t, int32_t x, int32_t y) { return (int16_t)((x < 32 && y < 32) ? 4000 : 100); }

TEST(BitmapExport, SideAndResolution) {
  EXPECT_EQ(1500, ComputeBitmapSide(256, 300, 5.0));
  EXPECT_EQ(11811, BitmapPelsPerMeter(1500, 5.0));
  EXPECT_EQ(2052, ComputeBitmapSide(2050, 300, 5.0));
  EXPECT_EQ(260, ComputeBitmapSide(257, 10, 1.0));
  // Bounded: nothing for zero or negative values, nor for a size past the limit.
  EXPECT_EQ(0, ComputeBitmapSide(256, 0, 5.0));
  EXPECT_EQ(0, ComputeBitmapSide(256, 300, 0.0));
  EXPECT_EQ(0, ComputeBitmapSide(256, -300, 5.0));
  EXPECT_EQ(0, ComputeBitmapSide(256, 2000000000, 5.0));
  EXPECT_EQ(0, ComputeBitmapSide(256, 300, 1e30));
  EXPECT_EQ(kMaxBitmapSide, ComputeBitmapSide(256, 8192, 1.0));
}

class BitmapFileTest : public ::testing::Test {
 protected:
  void SetUp() override { InitStudyTable(); }
  void TearDown() override {
    CloseAllStudies();
    gProgramIniPath[0] = 0;
  }
  TempDir dir_;
};

TEST_F(BitmapFileTest, SettingsDefaultsAndUnreadablePrintSize) {
  std::string ini = dir_.WriteText("Zrt.ini", "[MenuSettings]\nBmpPrintInches=abc\n");
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
  int32_t dpi = 0;
  double inches = 0;
  ReadBitmapSettings(&dpi, &inches);
  EXPECT_EQ(300, dpi);
  EXPECT_DOUBLE_EQ(5.0, inches);
  dir_.WriteText("Zrt.ini", "[MenuSettings]\nBmpDpi=100\nBmpPrintInches=2.5\n");
  ReadBitmapSettings(&dpi, &inches);
  EXPECT_EQ(100, dpi);
  EXPECT_DOUBLE_EQ(2.5, inches);
}

TEST_F(BitmapFileTest, WritesHeadersTableAndTheShownRegionOnly) {
  StudyRecord* study = MakeMemoryStudy(64, 64, 2, 1, Ramp);
  ASSERT_TRUE(study != nullptr);
  ImageRecord* image = &study->images[0];
  // Zoomed onto the bright corner: every pixel of the bitmap is bright.
  image->sourceX = image->sourceY = 0;
  image->sourceWidth = image->sourceHeight = 16;
  // A narrow window: the corner's 4000 is white, the 100 around it black.
  image->windowLevel = 1000;
  image->windowWidth = 200;
  BuildWindowLut(image->lut, 1000, 200);
  std::string path = dir_.File("out.bmp");
  ASSERT_EQ(BitmapWritten, WriteBitmapFileSized(path.c_str(), image, 10, 4.0));
  std::string bytes = dir_.ReadText("out.bmp");
  ASSERT_EQ(40u * 40u + 1078u, bytes.size());
  EXPECT_EQ("BM", bytes.substr(0, 2));
  EXPECT_EQ(40u * 40u + 1078u, U32(bytes, 2));
  EXPECT_EQ(1078u, U32(bytes, 10));
  EXPECT_EQ(40u, U32(bytes, 14));
  EXPECT_EQ(40u, U32(bytes, 18));
  EXPECT_EQ(40u, U32(bytes, 22));
  EXPECT_EQ(8u, (uint8_t)bytes[28]);
  EXPECT_EQ(40u * 40u, U32(bytes, 34));
  EXPECT_EQ((uint32_t)BitmapPelsPerMeter(40, 4.0), U32(bytes, 38));
  EXPECT_EQ(0x00C8C8C8u, U32(bytes, 54 + 4 * 200));
  uint8_t bright = image->lut[4000];
  for (size_t i = 1078; i < bytes.size(); i++) ASSERT_EQ(bright, (uint8_t)bytes[i]) << i;

  // The whole image: the bright corner is the top-left, so the last rows written.
  image->sourceWidth = image->sourceHeight = 64;
  ASSERT_EQ(BitmapWritten, WriteBitmapFileSized(path.c_str(), image, 16, 4.0));
  bytes = dir_.ReadText("out.bmp");
  ASSERT_EQ(64u * 64u + 1078u, bytes.size());
  EXPECT_EQ(bright, (uint8_t)bytes[1078 + 63 * 64 + 2]);
  EXPECT_EQ(image->lut[100], (uint8_t)bytes[1078 + 2]);
}

// An independent reader: ImageMagick's identify gives the size and the resolution.
TEST_F(BitmapFileTest, IdentifyReadsTheChosenSizeAndResolution) {
  if (system("identify -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's identify is not installed";
  StudyRecord* study = MakeMemoryStudy(64, 64, 1, 1, Ramp);
  ASSERT_TRUE(study != nullptr);
  // 150 dpi over 2 inches: 300 x 300, 5906 pixels per metre = 59.06 per centimetre.
  std::string path = dir_.File("identify.bmp");
  ASSERT_EQ(BitmapWritten, WriteBitmapFileSized(path.c_str(), &study->images[0], 150, 2.0));
  std::string command = "identify -format '%w %h %x %U %z' '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe != nullptr);
  char line[200] = "";
  ASSERT_TRUE(fgets(line, sizeof(line), pipe) != nullptr);
  EXPECT_EQ(0, pclose(pipe));
  int width = 0, height = 0, depth = 0;
  double resolution = 0;
  char units[40] = "";
  ASSERT_EQ(5, sscanf(line, "%d %d %lf %39s %d", &width, &height, &resolution, units, &depth)) << line;
  EXPECT_EQ(300, width);
  EXPECT_EQ(300, height);
  EXPECT_NEAR(59.06, resolution, 0.005);
  EXPECT_STREQ("PixelsPerCentimeter", units);
  EXPECT_EQ(8, depth);
}

TEST_F(BitmapFileTest, FailuresAreToldApart) {
  StudyRecord* study = MakeMemoryStudy(32, 32, 1, 1, Ramp);
  ASSERT_TRUE(study != nullptr);
  EXPECT_EQ(BitmapBadSize, WriteBitmapFileSized(dir_.File("a.bmp").c_str(), &study->images[0], 0, 5.0));
  EXPECT_EQ(BitmapWriteFailed,
            WriteBitmapFileSized(dir_.File("no-such-folder/a.bmp").c_str(), &study->images[0], 8, 4.0));
}

}  // namespace

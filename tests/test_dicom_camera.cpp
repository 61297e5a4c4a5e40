// The DICOM camera output's portable parts: film.def lookups, the test bitmap and
// its file name.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "film/dicom_camera.h"
#include "store/si_chunks.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the camera output without a camera: film.def text is parsed into fixed-size fields, and a
// film page is turned into bitmap bytes and a file name. ParseFilmDefFile reads the file named by
// gFilmDefPathOverride when that is set, while ParseFilmDefText takes the text directly. The
// bitmap and name tests build their input in memory, so nothing is written to the paths they name.
TEST(FilmDef, LookupsByKey) {
  std::string text =
      "-DicomPort 104\r\n"
      "-DicomPort 105\r\n"
      "  -Medium clear\r\n"
      "-dicomip 10.0.0.1\r\n"
      "-DicomIP 127.0.0.1\n"
      "-LocalAE A_LOCAL_TITLE_THAT_IS_TOO_LONG\r\n"
      "-RemoteAE\r\n"
      "-Copies 3\r\n";
  FilmDefValues v;
  ParseFilmDefText(text.c_str(), text.size(), &v);
  EXPECT_STREQ(v.port, "104");      // the first of two lines wins
  EXPECT_STREQ(v.medium, "clear");  // leading blanks skipped
  EXPECT_STREQ(v.ip, "127.0.0.1");  // keys are case-sensitive
  EXPECT_STREQ(v.localAe, "A_LOCAL_TITLE_THAT_");  // cut to its 19 characters
  EXPECT_STREQ(v.remoteAe, "");     // a key without a value is not found
  EXPECT_EQ(GetFilmDefInt(text.c_str(), text.size(), "Copies"), 3);
  // INT_MAX marks a key that was not found, so it can't be mistaken for a small setting.
  EXPECT_EQ(GetFilmDefInt(text.c_str(), text.size(), "Missing"), INT_MAX);
  std::string lower = "-dicomport 104\r\n";
  // v still holds port 104 from the first parse, so the empty result also shows that a parse
  // clears old values.
  ParseFilmDefText(lower.c_str(), lower.size(), &v);
  EXPECT_STREQ(v.port, "");
}

TEST(FilmDef, MissingFileStopsWithItsBox) {
  TempDir dir;
  std::string missing = dir.File("film.def");
  // The override keeps a pointer into this string, so it is reset before the string goes out of
  // scope.
  gFilmDefPathOverride = missing.c_str();
  MessageBoxRecorder boxes;
  FilmDefValues v;
  EXPECT_EQ(ParseFilmDefFile(&v), 0);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "ParseFilmDefFile Error  ");
  EXPECT_EQ(boxes.Boxes()[0].text, "CreateFile call failed.\r\n");
  dir.WriteText("film.def", "-DicomPort 4000\r\n-DicomIP 127.0.0.1\r\n");
  EXPECT_EQ(ParseFilmDefFile(&v), 1);
  EXPECT_STREQ(v.port, "4000");
  gFilmDefPathOverride = nullptr;
}

TEST(DicomTestBitmap, HeadersAndBottomUpRows) {
  // 3 x 2 top-down: rows {1,2,3} then {4,5,6}.
  uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> bmp = BuildTestBitmap(pixels, 3, 2);
  // 54 is the 14-byte file header plus the 40-byte info header; two rows of 12 bytes make 78 in
  // all.
  ASSERT_EQ(bmp.size(), 54u + 12 * 2); // 9 bytes a row padded to 12
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(bmp[2], 78);
  EXPECT_EQ(bmp[10], 54);
  EXPECT_EQ(bmp[14], 40);
  EXPECT_EQ(bmp[18], 3);
  EXPECT_EQ(bmp[22], 2); // positive height: bottom-up
  EXPECT_EQ(bmp[28], 24);
  // The file's first row is the film's last.
  EXPECT_EQ(bmp[54], 4);
  // Each grey value is repeated for the three colour bytes of its pixel.
  EXPECT_EQ(bmp[55], 4);
  EXPECT_EQ(bmp[56], 4);
  EXPECT_EQ(bmp[62], 6);
  EXPECT_EQ(bmp[63], 0); // padding
  // 54 + 12 is the start of the second file row, which holds the film's top row.
  EXPECT_EQ(bmp[66], 1);
}

TEST(DicomTestBitmap, FileNames) {
  ScanChunk scan;
  memset(&scan, 0, sizeof(scan));
  scan.studyNumber = 1234;
  scan.scanNumber = 5;
  ImageChunk chunk;
  memset(&chunk, 0, sizeof(chunk));
  uint16_t seven = 7;
  // The image number is read from byte 16 of the chunk and becomes the third part of the name.
  memcpy((uint8_t*)&chunk + 16, &seven, 2);
  StudyRecord study;
  memset(&study, 0, sizeof(study));
  study.scanChunk = &scan;
  ImageRecord image;
  memset(&image, 0, sizeof(image));
  image.study = &study;
  image.imageChunk = &chunk;
  EXPECT_EQ(TestBitmapName("C:\\DicomTest\\", &image, 0), "C:\\DicomTest\\1234.5.7.0.bmp");
  EXPECT_EQ(TestBitmapName("C:\\DicomTest\\", &image, 1), "C:\\DicomTest\\1234.5.7.1.bmp");
  std::vector<uint8_t> scout(kScoutChunkSize, 0);
  int32_t a = 99;
  int16_t b = 3;
  uint16_t c = 2;
  // Offset 259 is not aligned for an int32_t, hence memcpy.
  memcpy(&scout[259], &a, 4);
  memcpy(&scout[263], &b, 2);
  memcpy(&scout[16], &c, 2);
  // With a scout chunk set, its 99, 3 and 2 replace 1234, 5 and 7 in the name.
  image.scoutChunk = (ScoutChunk*)scout.data();
  EXPECT_EQ(TestBitmapName("x\\", &image, 4), "x\\99.3.2.4.bmp");
}

}  // namespace

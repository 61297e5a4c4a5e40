// Private copies of image records: deep copies own everything, portal copies own
// only their resampled pixels, DIB and bitmap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "display/portals.h"
#include "process/image_copies.h"
#include "display/interpolation.h"
#include "store/si_chunks.h"

namespace {

// An image of columns x rows with every owned part filled with a pattern.
struct SourceImage {
  // The record merely points at the chunk, pixels and table below, so this object must outlive
  // every use of the record and must not be copied.
  ImageRecord record;
  ImageChunk chunk;
  int16_t* pixels;
  uint8_t lut[4096];
  SourceImage(int32_t columns, int32_t rows) {
    memset(&record, 0, sizeof(record));
    memset(&chunk, 0, sizeof(chunk));
    chunk.columns = (int16_t)columns;
    chunk.rows = (int16_t)rows;
    chunk.sliceNumber = 7;
    pixels = (int16_t*)malloc((size_t)columns * rows * 2);
    // The values stay within 0 to 4095 and start at 0. Pixel 111 gives 4107, which wraps to 11.
    for (int32_t i = 0; i < columns * rows; i++) pixels[i] = (int16_t)((i * 37) % 4096);
    for (int i = 0; i < 4096; i++) lut[i] = (uint8_t)(i >> 4);
    record.dibHeader = NewDib8Bit(rows, columns);
    record.dibBits = DibBitsOf(record.dibHeader);
    // The fill counts DibRowBytes and not columns, so the padding at the end of each row also
    // holds a pattern that a copy must carry over.
    for (int32_t i = 0; i < DibRowBytes(columns) * rows; i++) record.dibBits[i] = (uint8_t)(i * 13);
    record.dibHeader->colours[9].red = 99;
    record.pixels = pixels;
    record.lut = lut;
    record.imageChunk = &chunk;
    record.sourceWidth = columns;
    record.sourceHeight = rows;
    record.windowLevel = 1000;
    record.windowWidth = 2000;
  }
  ~SourceImage() {
    // The DIB bits lie in the same block as the header, so freeing the header frees both. The
    // table and the chunk are members and need no free.
    free(pixels);
    free(record.dibHeader);
  }
};

// Compares raw bytes, padding included, so the record passed in should have been cleared with
// memset.
bool AllZero(const ImageRecord& r) {
  static const ImageRecord zero = {};
  return memcmp(&r, &zero, sizeof(r)) == 0;
}

}  // namespace

TEST(ImageCopies, CloneOwnsEqualCopiesOfEveryPart) {
  // DIB rows are padded to four bytes: 30 columns need two bytes of padding, 32 need none and 1
  // needs three.
  for (int32_t columns : {30, 32, 1}) {
    SourceImage src(columns, 17);
    ImageRecord copy;
    memset(&copy, 0, sizeof(copy));
    copy.windowLevel = 55;  // set by the caller, left alone
    ASSERT_EQ(CloneImage(&copy, &src.record), 1);
    EXPECT_EQ(copy.windowLevel, 55);
    ASSERT_TRUE(copy.pixels && copy.dibHeader && copy.lut && copy.imageChunk && copy.palette && copy.deviceBitmap);
    EXPECT_NE(copy.pixels, src.record.pixels);
    EXPECT_NE(copy.lut, src.record.lut);
    EXPECT_NE((void*)copy.imageChunk, (void*)src.record.imageChunk);
    // The bits follow the 40-byte header and 256 colours of four bytes each: 40 + 1024 = 1064. The
    // copy must point into its own block, not into the source's.
    EXPECT_EQ((uint8_t*)copy.dibBits, (uint8_t*)copy.dibHeader + 1064);
    EXPECT_EQ(memcmp(copy.pixels, src.pixels, (size_t)columns * 17 * 2), 0);
    EXPECT_EQ(memcmp(copy.lut, src.lut, 4096), 0);
    EXPECT_EQ(memcmp(copy.imageChunk, &src.chunk, sizeof(ImageChunk)), 0);
    EXPECT_EQ(memcmp(copy.dibHeader, src.record.dibHeader, 1064), 0);
    EXPECT_EQ(memcmp(copy.dibBits, src.record.dibBits, (size_t)DibRowBytes(columns) * 17), 0);
    // Changing the copy leaves the source alone.
    copy.pixels[0] = 4095;
    copy.lut[0] = 200;
    copy.imageChunk->sliceNumber = 1;
    // The source patterns begin with 0 in both the pixels and the table, so any other value here
    // would mean that the copy shares memory.
    EXPECT_EQ(src.pixels[0], 0);
    EXPECT_EQ(src.lut[0], 0);
    EXPECT_EQ(src.chunk.sliceNumber, 7);
    // Freeing also clears the pointers it owned, which is what makes the second call below
    // harmless. Fields set by the caller stay.
    FreeClonedImage(&copy);
    EXPECT_FALSE(copy.pixels || copy.dibHeader || copy.dibBits || copy.lut || copy.imageChunk || copy.palette ||
                 copy.deviceBitmap);
    EXPECT_EQ(copy.windowLevel, 55);
    // A second free finds nothing left to free.
    FreeClonedImage(&copy);
  }
}

TEST(ImageCopies, FreeOnEmptyOrNullRecordsChangesNothing) {
  ImageRecord zero;
  memset(&zero, 0, sizeof(zero));
  FreeClonedImage(&zero);
  EXPECT_TRUE(AllZero(zero));
  FreeClonedImage(nullptr);
}

TEST(ImageCopies, ACloneThatCannotBeMadeLeavesTheDestinationEmpty) {
  SourceImage src(16, 16);
  ImageRecord copy;
  memset(&copy, 0, sizeof(copy));
  copy.windowWidth = 12;
  // No DIB to copy.
  ImageRecord noDib = src.record;
  noDib.dibHeader = nullptr;
  noDib.dibBits = nullptr;
  EXPECT_EQ(CloneImage(&copy, &noDib), 0);
  // A DIB without rows.
  ImageRecord empty = src.record;
  // The header is copied to the stack so that its height can be zeroed without touching the
  // source, whose destructor still frees the real block.
  DibInfo header = *src.record.dibHeader;
  header.header.height = 0;
  empty.dibHeader = &header;
  EXPECT_EQ(CloneImage(&copy, &empty), 0);
  EXPECT_EQ(CloneImage(&copy, nullptr), 0);
  EXPECT_FALSE(copy.pixels || copy.dibHeader || copy.lut || copy.imageChunk || copy.palette || copy.deviceBitmap);
  EXPECT_EQ(copy.windowWidth, 12);
  FreeClonedImage(&copy);
}

TEST(ImageCopies, PortalCopyIsResampledToThePortalAndSharesTheRest) {
  SourceImage src(32, 32);
  const int32_t portal = 57;
  // The portal table is global, so the entry is saved here and put back at the end for the tests
  // that follow.
  PortalRecord saved = gPortalTable[portal];
  gPortalTable[portal].left = 10;
  gPortalTable[portal].top = 20;
  gPortalTable[portal].right = 74;
  gPortalTable[portal].bottom = 84;
  ImageRecord copy;
  // The rectangle spans 74 - 10 = 64 columns and 84 - 20 = 64 rows, so the 32 x 32 source doubles
  // in both directions.
  ASSERT_EQ(InterpolatePortalImage(&src.record, &copy, portal), 1);
  EXPECT_EQ(gPortalTable[portal].image, &copy);
  EXPECT_EQ(copy.dibHeader->header.width, 64);
  EXPECT_EQ(copy.dibHeader->header.height, 64);
  EXPECT_EQ(copy.sourceWidth, 64);
  EXPECT_EQ(copy.sourceHeight, 64);
  EXPECT_NE(copy.pixels, src.record.pixels);
  EXPECT_TRUE(copy.deviceBitmap);
  // The table and the chunk are the source's own pointers. They are members of src and not heap
  // blocks, so FreePortalImageCopy must not free them.
  EXPECT_EQ(copy.lut, src.record.lut);
  EXPECT_EQ((void*)copy.imageChunk, (void*)src.record.imageChunk);
  EXPECT_EQ(copy.windowLevel, 1000);
  // The corners land on the source's corners.
  EXPECT_EQ(copy.pixels[0], src.pixels[0]);
  // The last source pixel is number 1023: 1023 * 37 = 37851, and modulo 4096 that is 987.
  EXPECT_EQ(copy.pixels[64 * 64 - 1], src.pixels[32 * 32 - 1]);
  FreePortalImageCopy(&copy);
  EXPECT_FALSE(copy.pixels || copy.dibHeader || copy.deviceBitmap);

  // A null copy does nothing; an unusable portal leaves the portal alone.
  gPortalTable[portal].image = nullptr;
  EXPECT_EQ(InterpolatePortalImage(&src.record, nullptr, portal), 0);
  // Equal left and right edges give a portal of no width.
  gPortalTable[portal].right = gPortalTable[portal].left;
  EXPECT_EQ(InterpolatePortalImage(&src.record, &copy, portal), 0);
  // kPortals is one past the last usable portal number, so it must be refused before the table is
  // touched.
  EXPECT_EQ(InterpolatePortalImage(&src.record, &copy, kPortals), 0);
  EXPECT_EQ(gPortalTable[portal].image, nullptr);
  EXPECT_FALSE(copy.pixels || copy.dibHeader || copy.deviceBitmap);
  gPortalTable[portal] = saved;
}

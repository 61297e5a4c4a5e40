// The fast paths of loading and rendering against the plain ones, byte for byte:
// the byte swap, window tables served from the per-thread cache, the window ramp
// over every 16-bit pixel value, whole renders of studies of odd sizes with and
// without ROI windows, and whole loads of study file pairs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "display/render.h"
#include "display/study_load.h"
#include "store/render_kernels.h"
#include "store/si_chunk_io.h"
#include "store/study_block.h"
#include "store/study_table.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

struct Window {
  int32_t level, width;
};

// The edges: zero and negative widths, the step at the level, windows beyond the
// 12-bit range on either side, reversed windows, the int32 extremes.
const Window kEdgeWindows[] = {
    {0, 0},          {100, 0},         {2048, 4096},     {1000, 100},       {1000, 20},
    {-5, 3},         {4095, 1},        {4096, 10},       {5000, 100},       {-3000, 2000},
    {0, -1},         {2048, -4096},    {700, -33},       {2047, 255},       {2048, 256},
    {100000, 5},     {-100000, 200000}, {40000, 60000},   {-40000, 30000},   {0, 1},
    {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN},
    {INT32_MAX, 0},  {INT32_MIN, 0},   {0, INT32_MAX},   {0, INT32_MIN},
};
const int32_t kGreyLevels[] = {256, 128, 64, 32, 16, 8, 4, 2, 3, 0};

class RenderKernelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    gGrayLevels = 256;
    gRenderKernelLevel = -1;
  }
  void TearDown() override {
    CloseAllStudies();
    gGrayLevels = 256;
    gRenderKernelLevel = -1;
  }
  // Whether this machine runs the SSE2 routines at all; without them the fast and
  // plain paths are the same code.
  bool Fast() { return ProcessorHasSse2(); }
};

std::vector<uint16_t> EveryWord() {
  std::vector<uint16_t> words(65536);
  for (size_t i = 0; i < words.size(); i++) words[i] = (uint16_t)i;
  return words;
}

// The DIB of every 16-bit value (256 x 256) through the table, fast and plain; or,
// with twelveBits, of every 12-bit value (64 x 64).
void ExpectSameMapping(const uint8_t* table, const char* what, bool twelveBits = false) {
  static const std::vector<uint16_t> words = EveryWord();
  int32_t side = twelveBits ? 64 : 256;
  std::vector<uint8_t> fast((size_t)side * side, 0xCD), plain((size_t)side * side, 0xCD);
  gRenderKernelLevel = -1;
  MapPixelsToDib((const int16_t*)words.data(), fast.data(), table, side, side);
  gRenderKernelLevel = 0;
  MapPixelsToDib((const int16_t*)words.data(), plain.data(), table, side, side);
  gRenderKernelLevel = -1;
  ASSERT_EQ(0, memcmp(fast.data(), plain.data(), fast.size())) << what;
}

TEST_F(RenderKernelsTest, ByteSwapMatchesThePlainSwapAtEveryLengthAndOffset) {
  std::vector<uint16_t> source(1000);
  uint32_t seed = 7;
  for (uint16_t& w : source) {
    seed = seed * 1103515245u + 12345u;
    w = (uint16_t)(seed >> 12);
  }
  for (size_t offset : {0, 1, 3}) {
    for (size_t count : {0, 1, 7, 8, 9, 15, 16, 17, 64, 997}) {
      std::vector<uint16_t> fast(source), plain(source);
      gRenderKernelLevel = -1;
      SwapPixelWords(fast.data() + offset, count);
      SwapPixelWordsPlain(plain.data() + offset, count);
      ASSERT_EQ(fast, plain) << "offset " << offset << " count " << count;
      SwapPixelWords(fast.data() + offset, count);
      ASSERT_EQ(fast, source) << "swapped twice";
    }
  }
}

// Tables served from the cache equal tables built afresh, for every grey level and
// edge window; the cache never serves a table across a change of the grey levels.
TEST_F(RenderKernelsTest, CachedTablesEqualFreshOnesAndFollowTheGreyLevels) {
  uint8_t fresh[4096], cached[4096], other[4096];
  for (int32_t levels : kGreyLevels) {
    gGrayLevels = levels;
    for (const Window& w : kEdgeWindows) {
      BuildWindowLut(other, w.level ^ 1, w.width ^ 1); // a different window in between
      BuildWindowLut(fresh, w.level, w.width);
      BuildWindowLut(cached, w.level, w.width);
      ASSERT_EQ(0, memcmp(fresh, cached, sizeof(fresh))) << levels << " " << w.level << " " << w.width;
    }
  }
  gGrayLevels = 256;
  BuildWindowLut(fresh, 2048, 4096);
  gGrayLevels = 2;
  BuildWindowLut(cached, 2048, 4096);
  for (int i = 0; i < 4096; i++) ASSERT_TRUE(cached[i] == 0 || cached[i] == 255) << i;
  EXPECT_NE(0, memcmp(fresh, cached, sizeof(fresh)));
}

// The table's values at the int32 extremes are those of the exact window: the
// subtraction no longer overflows.
TEST_F(RenderKernelsTest, ExtremeWindowsGiveTheExactTable) {
  uint8_t table[4096];
  BuildWindowLut(table, INT32_MAX, INT32_MAX); // low about 2^30: everything below it
  for (int i = 0; i < 4096; i++) ASSERT_EQ(0, table[i]) << i;
  BuildWindowLut(table, INT32_MIN, INT32_MAX); // low about -3 x 2^30: m about 382
  for (int i = 0; i < 4096; i++) ASSERT_EQ(255, table[i]) << i;
  BuildWindowLut(table, INT32_MIN, 0); // a step far below the range: all white
  for (int i = 0; i < 4096; i++) ASSERT_EQ(255, table[i]) << i;
}

TEST_F(RenderKernelsTest, MappingMatchesThePlainPathForEveryWindowAndGreyLevel) {
  uint8_t table[4096];
  for (int32_t levels : kGreyLevels) {
    gGrayLevels = levels;
    for (const Window& w : kEdgeWindows) {
      BuildWindowLut(table, w.level, w.width);
      std::string what = std::to_string(levels) + " levels, window " + std::to_string(w.level) + " / " +
                         std::to_string(w.width);
      ExpectSameMapping(table, what.c_str());
    }
  }
  // Every width of the 12-bit range at a few levels, and both directions.
  gGrayLevels = 256;
  int ramps = 0, tried = 0;
  for (int32_t level : {0, 2047, 3001}) {
    for (int32_t width = -4096; width <= 4096; width += (width > -300 && width < 300) ? 1 : 13) {
      BuildWindowLut(table, level, width);
      ExpectSameMapping(table, (std::to_string(level) + " / " + std::to_string(width)).c_str(), true);
      if (HasFatalFailure()) return;
      WindowRamp ramp;
      FindWindowRamp(table, level, width, &ramp);
      ramps += ramp.valid;
      tried++;
    }
  }
  // Most windows go through the arithmetic form where the processor has it; the
  // rest through the table.
  if (Fast()) {
    EXPECT_GT(ramps, tried * 9 / 10);
  }
}

// A table that merely resembles the cached one is mapped through itself.
TEST_F(RenderKernelsTest, AChangedTableIsNeverMappedByAStaleRamp) {
  uint8_t table[4096];
  BuildWindowLut(table, 2048, 4096);
  table[1000] ^= 0x55;
  std::vector<uint16_t> words = EveryWord();
  std::vector<uint8_t> out(65536);
  MapPixelsToDib((const int16_t*)words.data(), out.data(), table, 256, 256);
  for (size_t i = 0; i < words.size(); i++)
    ASSERT_EQ(table[words[i] & 0xFFF], out[(255 - i / 256) * 256 + i % 256]) << i;
}

int16_t Noise(int32_t image, int32_t x, int32_t y) {
  uint32_t v = (uint32_t)(image * 7919 + x * 131 + y * 977);
  v ^= v >> 7;
  v *= 2654435761u;
  return (int16_t)((v >> 13) & (image % 3 == 0 ? 0xFFFF : 0x0FFF)); // some with high bits set
}

// Whole renders of studies of odd sizes: every DIB (with its padding) and table of
// the fast path equals the plain path's, with and without ROI windows.
TEST_F(RenderKernelsTest, StudyRendersMatchThePlainPath) {
  const int32_t sizes[][2] = {{1, 1}, {3, 5}, {17, 2}, {250, 9}, {255, 4}, {257, 3}, {16, 16}, {31, 33}};
  for (const auto& size : sizes) {
    int32_t columns = size[0], rows = size[1];
    StudyRecord* study = MakeMemoryStudy(columns, rows, 6, 1, Noise);
    ASSERT_NE(nullptr, study);
    size_t dibBytes = (size_t)rows * DibRowBytes(columns);
    // Mask the even images: an ROI window over the middle column block.
    for (int32_t i = 0; i < study->imageCount; i += 2) {
      ImageRecord* image = &study->images[i];
      image->roiMask = (uint8_t*)calloc((size_t)columns * rows, 1);
      ASSERT_NE(nullptr, image->roiMask);
      for (int32_t p = 0; p < columns * rows; p++) image->roiMask[p] = (uint8_t)(p % 3 == 1 ? 3 : 0);
      image->circRois[0].present = 1;
      image->circRois[0].windowLevel = 500;
      image->circRois[0].windowWidth = 300;
    }
    for (int32_t levels : {256, 16, 2}) {
      gGrayLevels = levels;
      for (const Window& w : kEdgeWindows) {
        std::vector<uint8_t> plain;
        for (int pass = 0; pass < 2; pass++) {
          gRenderKernelLevel = pass == 0 ? 0 : -1;
          for (int32_t i = 0; i < study->imageCount; i++) {
            ImageRecord* image = &study->images[i];
            image->windowLevel = w.level;
            image->windowWidth = w.width;
            memset(image->dibBits, 0xEE, dibBytes); // the padding must come out as it went in
            RenderImage(image);
            const uint8_t* bits = image->dibBits;
            if (pass == 0) {
              plain.insert(plain.end(), bits, bits + dibBytes);
              plain.insert(plain.end(), image->lut, image->lut + 4096);
            } else {
              size_t at = (size_t)i * (dibBytes + 4096);
              ASSERT_EQ(0, memcmp(plain.data() + at, bits, dibBytes))
                  << columns << " x " << rows << " image " << i << " levels " << levels << " window "
                  << w.level << " / " << w.width;
              ASSERT_EQ(0, memcmp(plain.data() + at + dibBytes, image->lut, 4096));
            }
          }
        }
      }
    }
    CloseStudy(study);
  }
}

// Whole loads of a file pair, with and without the load's threads: pixels,
// renderings, tables and windows equal those of a load on the plain path.
TEST_F(RenderKernelsTest, StudyLoadsMatchThePlainPath) {
  TempDir dir;
  SetMaxOpenStudies(4);
  struct Case {
    int slices;
    bool scout;
    int extraWords; // the pixel file's length beyond (or short of) its images
  };
  const Case cases[] = {{37, true, 0}, {9, false, -1000}, {64, false, 333}};
  for (const Case& c : cases) {
    SiStudy si;
    MakeSiStudy(&si, c.slices, 1, c.scout);
    std::string base = dir.File("load" + std::to_string(c.slices));
    size_t words = (size_t)(c.slices + (c.scout ? 1 : 0)) * 256 * 256 + c.extraWords;
    std::vector<int16_t> pixels(words);
    for (size_t i = 0; i < words; i++) pixels[i] = Noise((int32_t)(i / 65536), (int32_t)(i % 256), (int32_t)(i / 256 % 256));
    ASSERT_TRUE(WriteStudyPair(base, si, pixels));
    std::vector<uint8_t> reference;
    for (int pass = 0; pass < 3; pass++) {
      gRenderKernelLevel = pass == 0 ? 0 : -1;
      gLoadThreadsRefused = pass == 2;
      StudyRecord* study = LoadStudyFromPath(base);
      gLoadThreadsRefused = false;
      ASSERT_NE(nullptr, study) << c.slices;
      int64_t size = GetStudyBlockSize(study);
      const uint8_t* block = (const uint8_t*)study->block;
      // Everything before the image records, then each record's window.
      std::vector<uint8_t> got(block, block + (size_t)((const uint8_t*)study->images - block));
      for (int32_t i = 0; i < study->imageCount; i++) {
        const int32_t window[2] = {study->images[i].windowLevel, study->images[i].windowWidth};
        got.insert(got.end(), (const uint8_t*)window, (const uint8_t*)(window + 2));
      }
      EXPECT_GT(size, 0);
      if (pass == 0)
        reference = got;
      else
        ASSERT_EQ(reference, got) << c.slices << " slices, pass " << pass;
      CloseStudy(study);
    }
  }
}

// A load into the block a closed study left behind gives what a load into fresh
// memory gives: the old study's bytes never show, not even past a short pixel file;
// and a block handed out zero-filled is zero throughout.
TEST_F(RenderKernelsTest, ReusedBlocksShowNothingOfTheStudyBefore) {
  TempDir dir;
  SetMaxOpenStudies(4);
  SiStudy si;
  MakeSiStudy(&si, 12, 1, false);
  std::string before = dir.File("before"), after = dir.File("after");
  std::vector<int16_t> loud(12 * 65536, 0x0FFF), quiet(12 * 65536 - 70000);
  for (size_t i = 0; i < quiet.size(); i++) quiet[i] = (int16_t)(i % 97);
  ASSERT_TRUE(WriteStudyPair(before, si, loud));
  ASSERT_TRUE(WriteStudyPair(after, si, quiet));
  std::vector<uint8_t> results[2];
  for (int reuse = 0; reuse < 2; reuse++) {
    gKeepSpareStudyBlock = reuse == 1;
    FreeSpareStudyBlock();
    StudyRecord* study = LoadStudyFromPath(before);
    ASSERT_NE(nullptr, study);
    CloseStudy(study);
    study = LoadStudyFromPath(after);
    ASSERT_NE(nullptr, study);
    const uint8_t* block = (const uint8_t*)study->block;
    results[reuse].assign(block, block + (size_t)((const uint8_t*)study->images - block));
    CloseStudy(study);
  }
  gKeepSpareStudyBlock = true;
  EXPECT_EQ(results[0], results[1]);

  StudyRecord* loaded = LoadStudyFromPath(before);
  ASSERT_NE(nullptr, loaded);
  int64_t bytes = GetStudyBlockSize(loaded);
  CloseStudy(loaded);
  const uint8_t* block = (const uint8_t*)AllocStudyBlock((size_t)bytes, 0);
  ASSERT_NE(nullptr, block);
  size_t nonzero = 0;
  for (int64_t i = 0; i < bytes; i++) nonzero += block[i] != 0;
  EXPECT_EQ(0u, nonzero);
  FreeStudyBlock((void*)block);
  FreeSpareStudyBlock();
}

// A load into a spare block whose every byte was left dirty gives, up to the image
// records, the bytes of a load into fresh memory: the areas the load leaves unzeroed
// (the read pixels, the lookup tables, renderings without row padding) are written
// whole, and the rest is zero, for studies with and without a scout, rows with and
// without padding, and a pixel file that ends inside the images.
TEST_F(RenderKernelsTest, SpareBlocksLeftDirtyGiveTheFreshLoadsBytes) {
  TempDir dir;
  SetMaxOpenStudies(4);
  struct Case {
    int slices, columns, rows;
    bool scout;
    int scoutWidth, scoutHeight;  // the scout's displayed width and height
    int missingWords;             // cut from the pixel file's end
  };
  const Case cases[] = {{7, 256, 256, false, 0, 0, 0},  {5, 250, 37, false, 0, 0, 0},
                        {6, 64, 48, true, 64, 40, 0},   {6, 64, 48, true, 62, 40, 0},
                        {9, 128, 96, false, 0, 0, 30001}, {4, 36, 17, true, 20, 12, 700}};
  for (const Case& c : cases) {
    SiStudy si;
    MakeSiStudy(&si, c.slices, 1, c.scout);
    for (ImageChunk& image : si.images) image.columns = (int16_t)c.columns, image.rows = (int16_t)c.rows;
    if (c.scout) si.scout.image.rows = (int16_t)c.scoutWidth, si.scout.image.columns = (int16_t)c.scoutHeight;
    std::string base = dir.File("dirty" + std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                                (c.scout ? "s" + std::to_string(c.scoutWidth) : ""));
    size_t words = (size_t)c.slices * c.columns * c.rows + (c.scout ? (size_t)c.scoutWidth * c.scoutHeight : 0) -
                   (size_t)c.missingWords;
    std::vector<int16_t> pixels(words);
    for (size_t i = 0; i < words; i++) pixels[i] = (int16_t)(i % 7 == 0 ? 0 : (i * 2654435761u >> 20) & 0xFFF);
    ASSERT_TRUE(WriteStudyPair(base, si, pixels));
    std::vector<uint8_t> fresh, reused;
    for (int pass = 0; pass < 2; pass++) {
      gKeepSpareStudyBlock = true;
      if (pass == 0) FreeSpareStudyBlock();
      StudyRecord* study = LoadStudyFromPath(base);
      ASSERT_NE(nullptr, study) << base;
      const uint8_t* block = (const uint8_t*)study->block;
      std::vector<uint8_t>& got = pass == 0 ? fresh : reused;
      got.assign(block, block + (size_t)((const uint8_t*)study->images - block));
      // What the next load of the same sizes gets back: every byte before the
      // records dirty (the records hold what closing the study frees).
      memset(study->block, 0xA5, got.size());
      CloseStudy(study);
    }
    EXPECT_TRUE(fresh == reused) << base;
  }
  FreeSpareStudyBlock();
}

// The image chunks of a load come in one read; each is taken or refused exactly as
// its own read would: a bad tag, a file that ends inside a chunk, numbers beyond
// the index, and the old layouts, which are read chunk by chunk.
TEST_F(RenderKernelsTest, ImageChunksInOneReadMatchSingleReads) {
  TempDir dir;
  SiStudy si;
  MakeSiStudy(&si, 8, 1, false);
  std::string path = dir.File("chunks.si");
  ASSERT_TRUE(SaveSiStudy(path, si));
  Bytes good = ReadFileBytes(path);
  const size_t firstImage = 2268;
  struct Variant {
    const char* name;
    Bytes bytes;
  };
  std::vector<Variant> variants = {{"intact", good}, {"bad tag", good}, {"cut", good}, {"02.00", {}}, {"00.00", {}}};
  PutText(&variants[1].bytes, firstImage + 3 * 259 + 2, "!XXX03", 6);
  variants[2].bytes.resize(firstImage + 6 * 259 + 100);
  variants[3].bytes = BuildOldStudyFile("02.00").bytes;
  variants[4].bytes = BuildOldStudyFile("00.00").bytes;
  for (const Variant& v : variants) {
    ASSERT_TRUE(WriteFileBytes(path, v.bytes));
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    IndChunk index;
    ASSERT_EQ(1, GetIndChunk(0, file, &index)) << v.name;
    for (int32_t first : {0, 2}) {
      const int32_t count = 10;
      std::vector<ImageChunk> batch(count), single(count);
      uint8_t read[count];
      int32_t got = GetImageChunks(&index, first, count, file, batch.data(), read);
      int32_t expected = 0;
      for (int32_t k = 0; k < count; k++) {
        int one = GetImageChunk(&index, first + k, file, &single[k]);
        expected += one;
        ASSERT_EQ(one, read[k]) << v.name << " chunk " << first + k;
        if (one) {
          ASSERT_EQ(0, memcmp(&single[k], &batch[k], sizeof(ImageChunk))) << v.name << " chunk " << first + k;
        }
      }
      EXPECT_EQ(expected, got) << v.name;
      EXPECT_GT(expected, 0) << v.name;
    }
    fclose(file);
  }
}

}  // namespace

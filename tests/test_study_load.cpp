// Loading study file pairs: sizes and the layout of the study block, the scout,
// raw pixel files without their ".si" file, unreadable image chunks, the forced
// partition counts, the byte swap, and a table of malformed studies that must be
// refused with their box, leaving no file open, nothing allocated (the native build
// runs under LeakSanitizer) and the study table as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <filesystem>
#endif

#include "display/screen_formats.h"
#include "display/render.h"
#include "display/study_load.h"
#include "store/si_update.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const size_t kImagesNoScout = 2268;   // first image chunk of a file without a scout
const size_t kImagesWithScout = 3456; // and with one
const size_t kScoutAt = 2268;
const int kImageEntryNoScout = 3;     // IND PAT SCN IMG
const int kPixelsPerImage = 256 * 256;

// Open descriptors of the process, natively; -1 where they cannot be counted.
int OpenFileCount() {
#ifndef _WIN32
  int n = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    n++;
  return error ? -1 : n;
#else
  return -1;
#endif
}

// On Windows a file the program still holds open cannot be renamed.
bool CanRename(const std::string& path) {
  std::string moved = path + ".moved";
  if (std::rename(path.c_str(), moved.c_str()) != 0) return false;
  return std::rename(moved.c_str(), path.c_str()) == 0;
}

bool Exists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// The parts of the study table a failed load must not change.
struct TableSnapshot {
  int32_t kinds[kStudySlots];
  StudyRecord* open[kDiskStudySlots];
  StudyRecord* active;
  int32_t current;
};

TableSnapshot Snapshot() {
  TableSnapshot t;
  for (int i = 0; i < kStudySlots; i++) t.kinds[i] = gStudyTable[i].kind;
  memcpy(t.open, gOpenStudies, sizeof(t.open));
  t.active = gActiveStudy;
  t.current = gCurrentStudySlot;
  return t;
}

void ExpectSameTable(const TableSnapshot& a, const TableSnapshot& b) {
  for (int i = 0; i < kStudySlots; i++) EXPECT_EQ(a.kinds[i], b.kinds[i]) << "slot " << i;
  EXPECT_EQ(0, memcmp(a.open, b.open, sizeof(a.open)));
  EXPECT_EQ(a.active, b.active);
  EXPECT_EQ(a.current, b.current);
}

class StudyLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    SetMaxOpenStudies(1);
  }
  void TearDown() override { CloseAllStudies(); }

  // A study file pair of slices x 1 echo, optionally with a 256 x 256 scout; the
  // pixel file holds scout (when present) then images, pattern words.
  std::string WriteStudy(const std::string& name, int slices, bool scout, SiStudy* out = nullptr) {
    SiStudy study;
    MakeSiStudy(&study, slices, 1, scout);
    std::string base = dir.File(name);
    std::vector<int16_t> pixels = PatternPixels((size_t)(slices + (scout ? 1 : 0)) * kPixelsPerImage);
    EXPECT_TRUE(WriteStudyPair(base, study, pixels));
    if (out) *out = study;
    return base;
  }

  TempDir dir;
  MessageBoxRecorder boxes;
};

TEST_F(StudyLoadTest, TwentyImagesOf256) {
  std::string base = WriteStudy("twenty", 20, false);
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_EQ(256, s->columns);
  EXPECT_EQ(256, s->rows);
  EXPECT_EQ(2, s->bytesPerPixel);
  EXPECT_EQ(65536, s->pixelsPerImage);
  EXPECT_EQ(131072, s->pixelBytesPerImage);
  EXPECT_EQ(66600, s->dibBytesPerImage);
  EXPECT_EQ(4096, s->lutBytesPerImage);
  EXPECT_EQ(20, s->imageCount);
  EXPECT_EQ(20 * 131072, s->pixelFileSize);
  EXPECT_EQ(0, s->firstImage);
  const int64_t block = 20 * (66600 + 131072 + 4096 + (int64_t)sizeof(ImageRecord));
  EXPECT_EQ(block, GetStudyBlockSize(s));

  uint8_t* b = (uint8_t*)s->block;
  EXPECT_EQ((void*)(b + 20 * (131072 + 66600 + 4096)), (void*)s->images);
  std::vector<int16_t> expected = PatternPixels(20 * (size_t)kPixelsPerImage);
  for (int i = 0; i < 20; i++) {
    ImageRecord* im = &s->images[i];
    EXPECT_EQ((void*)(b + (size_t)i * 131072), (void*)im->pixels);
    EXPECT_EQ((void*)(b + 20 * 131072 + (size_t)i * 66600), (void*)im->dibHeader);
    EXPECT_EQ(im->dibBits, (uint8_t*)im->dibHeader + 1064);
    EXPECT_EQ(b + 20 * (131072 + 66600) + (size_t)i * 4096, im->lut);
    EXPECT_EQ(i, im->imageIndex);
    EXPECT_EQ(s, im->study);
    EXPECT_EQ(s->patientChunk, im->patientChunk);
    EXPECT_EQ(-1, im->activeRoi);
    EXPECT_EQ(nullptr, im->scoutChunk);
    ASSERT_NE(nullptr, im->imageChunk);
    EXPECT_EQ(i + 1, (int)im->imageChunk->sliceNumber);
    EXPECT_EQ(256, im->sourceWidth);
    EXPECT_EQ(256, im->dibHeader->header.width);
    EXPECT_EQ(nullptr, im->deviceBitmap);
    EXPECT_EQ(s->images[0].palette, im->palette);
    int32_t level, width;
    ComputeAutoWindow(im->pixels, 256, 256, &level, &width);
    EXPECT_EQ(level, im->windowLevel);
    EXPECT_EQ(width, im->windowWidth);
  }
  ASSERT_EQ(0, memcmp(expected.data(), s->images[0].pixels, expected.size() * 2));
  // Rendered during the load: pixel row 0 is the last DIB row.
  EXPECT_EQ(s->images[5].lut[s->images[5].pixels[3] & 0xFFF], s->images[5].dibBits[255 * 256 + 3]);

  EXPECT_EQ(StudyFromFile, s->kind);
  EXPECT_EQ(s, gOpenStudies[0]);
  EXPECT_EQ(s, gActiveStudy);
  EXPECT_EQ(s->slotIndex, gCurrentStudySlot);
  EXPECT_STREQ("Smooth 1", s->enhancementSet);
  EXPECT_NE(nullptr, s->pixelFile);
  EXPECT_NE(nullptr, s->siFile);
  const int pages[kScreenFormats] = {20, 10, 5, 4, 2, 1};
  for (int f = 0; f < kScreenFormats; f++) {
    EXPECT_EQ(pages[f], gFormatTable[f].pageCount) << f;
    EXPECT_EQ(0, gFormatTable[f].page);
  }
  float third = 0, second = 0, first = 0;
  ASSERT_EQ(1, GetImageShifts(s, &third, &second, &first));
  EXPECT_FLOAT_EQ(-20.0f, third);
  EXPECT_FLOAT_EQ(0.0f, first);
}

TEST_F(StudyLoadTest, ScoutIsImageZero) {
  std::string base = WriteStudy("scout", 20, true);
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(21, s->imageCount);
  EXPECT_EQ(1, s->firstImage);
  EXPECT_EQ(65536, s->scoutPixels);
  EXPECT_EQ(131072, s->scoutPixelBytes);
  EXPECT_EQ(66600, s->scoutDibBytes);
  ImageRecord* scout = &s->images[0];
  EXPECT_EQ(s->scoutChunk, scout->scoutChunk);
  EXPECT_EQ((void*)s->scoutChunk, (void*)scout->imageChunk);
  EXPECT_EQ(s->block, (void*)scout->pixels);
  std::vector<int16_t> pixels = PatternPixels(21 * (size_t)kPixelsPerImage);
  EXPECT_EQ(0, memcmp(pixels.data(), scout->pixels, 131072));
  EXPECT_EQ((uint8_t*)s->block + 131072, (uint8_t*)s->images[1].pixels);
  EXPECT_EQ(0, memcmp(pixels.data() + kPixelsPerImage, s->images[1].pixels, 131072));
  EXPECT_EQ(nullptr, s->images[1].scoutChunk);
  ASSERT_NE(nullptr, s->images[1].imageChunk);
  EXPECT_EQ(1, (int)s->images[1].imageChunk->sliceNumber);
  ASSERT_NE(nullptr, s->images[20].imageChunk);
  EXPECT_EQ(20, (int)s->images[20].imageChunk->sliceNumber);
  EXPECT_EQ(4, gFormatTable[3].pageCount); // 21 images in 6 up: the scout counts
}

TEST_F(StudyLoadTest, ScoutIsShownRowsWideAndColumnsHigh) {
  SiStudy study;
  MakeSiStudy(&study, 2, 1, true);
  study.scout.image.columns = 128; // height
  study.scout.image.rows = 200;    // width
  std::string base = dir.File("tall");
  std::vector<int16_t> pixels = PatternPixels(128 * 200 + 2 * (size_t)kPixelsPerImage);
  ASSERT_TRUE(WriteStudyPair(base, study, pixels));
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(3, s->imageCount);
  EXPECT_EQ(2 * 128 * 200, s->scoutPixelBytes);
  EXPECT_EQ(1064 + 128 * 200, s->scoutDibBytes);
  ImageRecord* scout = &s->images[0];
  EXPECT_EQ(200, scout->dibHeader->header.width);
  EXPECT_EQ(128, scout->dibHeader->header.height);
  EXPECT_EQ(200, scout->sourceWidth);
  EXPECT_EQ(128, scout->sourceHeight);
  EXPECT_EQ((uint8_t*)s->block + 2 * 128 * 200, (uint8_t*)s->images[1].pixels);
  EXPECT_EQ((uint8_t*)scout->dibHeader + 1064 + 128 * 200, (uint8_t*)s->images[1].dibHeader);
  EXPECT_EQ(0, memcmp(pixels.data() + 128 * 200, s->images[1].pixels, 131072));
}

// A saved view of a non-square scout comes back as it was saved.
TEST_F(StudyLoadTest, SavedScoutViewOfANonSquareScoutRoundTrips) {
  SiStudy study;
  MakeSiStudy(&study, 2, 1, true);
  memcpy(study.scan.displayValuesMarker, "fpval", 6);
  study.scout.image.columns = 128; // height
  study.scout.image.rows = 200;    // width
  std::string base = dir.File("view");
  ASSERT_TRUE(WriteStudyPair(base, study, PatternPixels(128 * 200 + 2 * (size_t)kPixelsPerImage)));
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  ImageRecord* scout = &s->images[0];
  scout->sourceX = 30;
  scout->sourceY = 10;
  scout->sourceWidth = scout->sourceHeight = 100;
  ASSERT_EQ(1, TotalOfUpdateScoutChunk(s->siFile, scout, nullptr));
  CloseStudy(s);
  s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  scout = &s->images[0];
  EXPECT_EQ(100, scout->sourceWidth);
  EXPECT_EQ(100, scout->sourceHeight);
  EXPECT_EQ(30, scout->sourceX);
  EXPECT_EQ(10, scout->sourceY);
}

// The index is known by its kind, "!IND"; the two version digits are not checked.
TEST_F(StudyLoadTest, IndexTagIsCheckedByItsKindOnly) {
  std::string base = WriteStudy("ind99", 2, false);
  Bytes si = ReadFileBytes(base + ".si");
  PutText(&si, 2, "!IND99", 6);
  ASSERT_TRUE(WriteFileBytes(base + ".si", si));
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(2, s->imageCount);
  EXPECT_EQ(0u, boxes.BoxCount());
}

// Without threads the load reads and renders on the calling thread.
TEST_F(StudyLoadTest, LoadWithoutThreadsReadsOnTheCallingThread) {
  std::string base = WriteStudy("nothreads", 20, false);
  gLoadThreadsRefused = true;
  StudyRecord* s = LoadStudyFromPath(base);
  gLoadThreadsRefused = false;
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(20, s->imageCount);
  std::vector<int16_t> pixels = PatternPixels(20 * (size_t)kPixelsPerImage);
  EXPECT_EQ(0, memcmp(pixels.data(), s->block, pixels.size() * 2));
  int32_t level, width;
  ComputeAutoWindow(s->images[19].pixels, 256, 256, &level, &width);
  EXPECT_EQ(level, s->images[19].windowLevel);
}

TEST_F(StudyLoadTest, PixelFileWithoutItsSiFile) {
  std::string base = dir.File("raw");
  std::vector<int16_t> pixels = PatternPixels(3 * (size_t)kPixelsPerImage + kPixelsPerImage / 2);
  FILE* f = fopen(base.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  for (int16_t p : pixels) {
    fputc((p >> 8) & 0xFF, f);
    fputc(p & 0xFF, f);
  }
  fclose(f);
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_EQ(3, s->imageCount);
  EXPECT_EQ(256, s->columns);
  EXPECT_EQ(nullptr, s->siFile);
  EXPECT_EQ(nullptr, s->indexChunk);
  EXPECT_EQ(nullptr, s->scanChunk);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(nullptr, s->images[i].imageChunk);
    int32_t level, width;
    ComputeAutoWindow(s->images[i].pixels, 256, 256, &level, &width);
    EXPECT_EQ(level, s->images[i].windowLevel);
    EXPECT_EQ(width, s->images[i].windowWidth);
  }
  EXPECT_EQ(0, memcmp(pixels.data(), s->images[0].pixels, 3 * 131072));
}

TEST_F(StudyLoadTest, UnreadableImageChunkGetsNoCopy) {
  SiStudy study;
  std::string base = WriteStudy("chunk3", 6, false, &study);
  Bytes si = ReadFileBytes(base + ".si");
  PutText(&si, kImagesNoScout + 3 * 259 + 2, "!XXX03", 6);
  ASSERT_TRUE(WriteFileBytes(base + ".si", si));
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  for (int i = 0; i < 6; i++) EXPECT_EQ(i == 3, s->images[i].imageChunk == nullptr) << i;
  int32_t level, width;
  ComputeAutoWindow(s->images[3].pixels, 256, 256, &level, &width);
  EXPECT_EQ(level, s->images[3].windowLevel);
  EXPECT_EQ(width, s->images[3].windowWidth);
}

TEST_F(StudyLoadTest, SavedWindowsOfAnFpvalStudy) {
  SiStudy study;
  MakeSiStudy(&study, 3, 1, false);
  memcpy(study.scan.displayValuesMarker, "fpval", 6);
  for (int i = 0; i < 3; i++) {
    study.images[(size_t)i].windowLevel = (int16_t)(1000 + i);
    study.images[(size_t)i].windowWidth = (int16_t)(500 + i);
  }
  study.images[1].windowLevel = 5000; // refused: automatic window
  std::string base = dir.File("fpval");
  ASSERT_TRUE(WriteStudyPair(base, study, PatternPixels(3 * (size_t)kPixelsPerImage)));
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1000, s->images[0].windowLevel);
  EXPECT_EQ(500, s->images[0].windowWidth);
  EXPECT_EQ(1002, s->images[2].windowLevel);
  int32_t level, width;
  ComputeAutoWindow(s->images[1].pixels, 256, 256, &level, &width);
  EXPECT_EQ(level, s->images[1].windowLevel);
}

TEST_F(StudyLoadTest, PartitionCounts) {
  struct Row {
    int16_t acquired, reconstructed, expected;
  };
  const Row rows[] = {{300, 300, 1}, {4, 2, 1}, {4, 4, 4}, {0, 1, 1}, {256, 256, 256}, {257, 300, 1}, {2, -1, 1}};
  for (const Row& r : rows) {
    ScanChunk scan;
    memset(&scan, 0, sizeof(scan));
    scan.acquiredPartitions = r.acquired;
    scan.reconPartitions = r.reconstructed;
    NormalizeScanCounts(&scan, nullptr);
    EXPECT_EQ(r.expected, (int)scan.acquiredPartitions) << r.acquired << "/" << r.reconstructed;
  }
  // The scout's count only when the scan says there is a scout.
  ScanChunk scan;
  ScoutChunk scout;
  memset(&scan, 0, sizeof(scan));
  memset(&scout, 0, sizeof(scout));
  scan.acquiredPartitions = scan.reconPartitions = 1;
  scout.scoutAcquiredPartitions = 300;
  NormalizeScanCounts(&scan, &scout);
  EXPECT_EQ(300, (int)scout.scoutAcquiredPartitions);
  scan.scoutFlag = 1;
  NormalizeScanCounts(&scan, &scout);
  EXPECT_EQ(1, (int)scout.scoutAcquiredPartitions);

  // And through a load.
  SiStudy study;
  MakeSiStudy(&study, 2, 1, true);
  study.scan.acquiredPartitions = 300;
  study.scan.reconPartitions = 300;
  study.scout.scoutAcquiredPartitions = 0;
  std::string base = dir.File("partitions");
  ASSERT_TRUE(WriteStudyPair(base, study, PatternPixels(3 * (size_t)kPixelsPerImage)));
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1, (int)s->scanChunk->acquiredPartitions);
  EXPECT_EQ(1, (int)s->scoutChunk->scoutAcquiredPartitions);
}

TEST_F(StudyLoadTest, ConsoleScoutStudyStaysOutOfTheOpenOrder) {
  std::string base = WriteStudy("console", 2, true);
  StudyRecord* s = GetNewStudy(0);
  ASSERT_NE(nullptr, s);
  s->kind = StudyConsoleScout;
  snprintf(s->studyPath, sizeof(s->studyPath), "%s", base.c_str());
  gActiveStudy = s;
  ASSERT_EQ(1, SetStudyParams());
  EXPECT_EQ(StudyConsoleScout, s->kind);
  for (int i = 0; i < kDiskStudySlots; i++) EXPECT_EQ(nullptr, gOpenStudies[i]);
  EXPECT_EQ(s, gActiveStudy);
}

TEST_F(StudyLoadTest, ByteSwapOfKnownValues) {
  std::string base = dir.File("swap");
  const uint8_t bytes[] = {0x01, 0x23, 0x0F, 0xFF, 0x08, 0x00, 0x00, 0x01, 0xAB, 0xCD};
  std::vector<uint8_t> file(131072, 0);
  memcpy(file.data(), bytes, sizeof(bytes));
  ASSERT_TRUE(WriteFileBytes(base, Bytes(file.begin(), file.end())));
  StudyRecord* s = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(1, s->imageCount);
  const uint16_t* p = (const uint16_t*)s->images[0].pixels;
  EXPECT_EQ(0x0123, p[0]);
  EXPECT_EQ(0x0FFF, p[1]);
  EXPECT_EQ(0x0800, p[2]);
  EXPECT_EQ(0x0001, p[3]);
  EXPECT_EQ(0xABCD, p[4]); // kept whole; rendering takes the low 12 bits
  EXPECT_EQ(0, p[5]);
}

// Malformed and odd studies.
enum Base { NoScout, WithScout, RawOnly };

struct Row {
  const char* name;
  Base base;
  int slices;
  void (*study)(SiStudy* s);   // before writing, may be null
  void (*si)(Bytes* b);        // on the written ".si", may be null
  int64_t pixelWords;          // -1: exactly the images; -2: no pixel file
  const char* caption;         // null: the study loads
  const char* text;            // null: any text
  int listed;                  // the images the index lists, when not the slices (and scout)
};

void AllColumns(SiStudy* s, int16_t columns) {
  for (ImageChunk& c : s->images) c.columns = columns;
}
void AllRows(SiStudy* s, int16_t rows) {
  for (ImageChunk& c : s->images) c.rows = rows;
}

const char kData[] = "Data Error.";
const char kDataCaption[] = "GetStudy Error.  ";

const Row kRows[] = {
    {"columns 0", NoScout, 3, [](SiStudy* s) { AllColumns(s, 0); }, nullptr, -1, kDataCaption, kData},
    {"columns -1", NoScout, 3, [](SiStudy* s) { AllColumns(s, -1); }, nullptr, -1, kDataCaption, kData},
    {"columns 30000", NoScout, 3, [](SiStudy* s) { AllColumns(s, 30000); }, nullptr, -1, kDataCaption, kData},
    {"columns 4097", NoScout, 3, [](SiStudy* s) { AllColumns(s, 4097); }, nullptr, -1, kDataCaption, kData},
    {"rows 0", NoScout, 3, [](SiStudy* s) { AllRows(s, 0); }, nullptr, -1, kDataCaption, kData},
    {"rows -32768", NoScout, 3, [](SiStudy* s) { AllRows(s, -32768); }, nullptr, -1, kDataCaption, kData},
    {"too many images", NoScout, 3, nullptr,
     [](Bytes* b) { PutBe16(b, IndEntryAt(kImageEntryNoScout) + 6, 4097); }, -1, kDataCaption, kData},
    {"no images", NoScout, 3, nullptr, [](Bytes* b) { PutBe16(b, IndEntryAt(kImageEntryNoScout) + 6, 0); },
     -1, kDataCaption, kData},
    {"negative image count", NoScout, 3, nullptr,
     [](Bytes* b) { PutBe16(b, IndEntryAt(kImageEntryNoScout) + 6, -6); }, -1, kDataCaption, kData},
    {"negative image count with a scout", WithScout, 3, nullptr,
     [](Bytes* b) { PutBe16(b, IndEntryAt(kImageEntryNoScout + 1) + 6, -6); }, -1, kDataCaption, kData},
    {"block above the limit", NoScout, 100,
     [](SiStudy* s) {
       AllColumns(s, 4096);
       AllRows(s, 4096);
     },
     nullptr, 16, kDataCaption, kData},
    {"scout width 0", WithScout, 3, [](SiStudy* s) { s->scout.image.rows = 0; }, nullptr, -1, kDataCaption, kData},
    {"scout height 9000", WithScout, 3, [](SiStudy* s) { s->scout.image.columns = 9000; }, nullptr, -1,
     kDataCaption, kData},
    {"raw file shorter than one image", RawOnly, 0, nullptr, nullptr, 100, kDataCaption, kData},
    {"empty raw file", RawOnly, 0, nullptr, nullptr, 0, kDataCaption, kData},
    // Chunks that cannot be read.
    {"empty si file", NoScout, 3, nullptr, [](Bytes* b) { b->clear(); }, -1, "GetIndChunk error  ",
     "GetIndChunk failed in GetStudy."},
    {"index tag", NoScout, 3, nullptr, [](Bytes* b) { PutText(b, 2, "!INX00", 6); }, -1, "GetIndChunk error  ",
     "GetIndChunk failed in GetStudy."},
    {"unknown version", NoScout, 3, nullptr, [](Bytes* b) { PutText(b, 18, "04.00", 6); }, -1,
     "GetScanChunk error  ", "GetScanChunk failed in GetStudy."},
    {"scan tag", NoScout, 3, nullptr, [](Bytes* b) { PutText(b, 1370 + 2, "!SCT03", 6); }, -1,
     "GetScanChunk error  ", "GetScanChunk failed in GetStudy."},
    {"patient tag", NoScout, 3, nullptr, [](Bytes* b) { PutText(b, 512 + 2, "!PAT02", 6); }, -1,
     "GetPatientChunk error  ", "GetPatientChunk failed in GetStudy."},
    {"scout tag", WithScout, 3, nullptr, [](Bytes* b) { PutText(b, kScoutAt + 2, "!IMG03", 6); }, -1,
     "GetScoutChunk error  ", "GetScoutChunk failed in GetStudy."},
    {"scout flag without a scout", NoScout, 3, nullptr, [](Bytes* b) { (*b)[1370 + 26] = 1; }, -1,
     "GetScoutChunk error  ", "GetScoutChunk failed in GetStudy."},
    {"si file cut in the scan", NoScout, 3, nullptr, [](Bytes* b) { b->resize(1500); }, -1,
     "GetScanChunk error  ", "GetScanChunk failed in GetStudy."},
    {"missing pixel file", NoScout, 3, nullptr, nullptr, -2, "GetStudy Error.  ", nullptr},
    // Pixel files of the wrong size load: a short one leaves black images, a long one
    // is read up to the pixel area.
    {"pixel file too short", NoScout, 3, nullptr, nullptr, kPixelsPerImage + 1000, nullptr, nullptr},
    {"pixel file too long", NoScout, 3, nullptr, nullptr, 3 * kPixelsPerImage + 5000, nullptr, nullptr},
    // Longer than the whole block of one image: a read past the pixel area would
    // leave the allocation.
    {"pixel file twice the image", NoScout, 1, nullptr, nullptr, 2 * kPixelsPerImage, nullptr, nullptr},
    {"pixel file of an odd size", WithScout, 3, nullptr, nullptr, -3, nullptr, nullptr},
    // An index naming thousands of images beside a pixel file of three: every image
    // is kept, those past the pixels black, and they share one black image's memory.
    {"index names far more images than the pixels", NoScout, 3, nullptr,
     [](Bytes* b) { PutBe16(b, IndEntryAt(kImageEntryNoScout) + 6, 3457); }, -1, nullptr, nullptr, 3457},
    {"index names far more images, with a scout", WithScout, 3, nullptr,
     [](Bytes* b) { PutBe16(b, IndEntryAt(kImageEntryNoScout + 1) + 6, 3000); }, -1, nullptr, nullptr, 3001},
    {"no pixels past the scout", WithScout, 3, nullptr, nullptr, kPixelsPerImage, nullptr, nullptr},
};

TEST_F(StudyLoadTest, MalformedStudiesAreRefusedCleanly) {
  // A good study stays open throughout: its slot, its place in the order and the
  // current slot must survive every refused load.
  StudyRecord* keep = LoadStudyFromPath(WriteStudy("keep", 2, false));
  ASSERT_NE(nullptr, keep);
  int n = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::string base = dir.File("case" + std::to_string(n++));
    int images = row.slices + (row.base == WithScout ? 1 : 0);
    if (row.base != RawOnly) {
      SiStudy study;
      MakeSiStudy(&study, row.slices, 1, row.base == WithScout);
      if (row.study) row.study(&study);
      ASSERT_TRUE(SaveSiStudy(base + ".si", study));
      if (row.si) {
        Bytes b = ReadFileBytes(base + ".si");
        row.si(&b);
        ASSERT_TRUE(WriteFileBytes(base + ".si", b));
      }
    }
    int64_t words = row.pixelWords == -1 ? (int64_t)images * kPixelsPerImage : row.pixelWords;
    if (row.pixelWords == -3) words = (int64_t)images * kPixelsPerImage;
    std::vector<int16_t> pixels = PatternPixels((size_t)(words < 0 ? 0 : words));
    if (row.pixelWords != -2) {
      Bytes raw;
      raw.reserve(pixels.size() * 2 + 1);
      for (int16_t p : pixels) {
        raw.push_back((uint8_t)((uint16_t)p >> 8));
        raw.push_back((uint8_t)p);
      }
      if (row.pixelWords == -3) raw.push_back(0x7F);
      ASSERT_TRUE(WriteFileBytes(base, raw));
    }

    boxes.Clear();
    TableSnapshot before = Snapshot();
    int filesBefore = OpenFileCount();
    StudyRecord* s = GetNewStudy(0);
    ASSERT_NE(nullptr, s);
    snprintf(s->studyPath, sizeof(s->studyPath), "%s", base.c_str());
    gActiveStudy = s;
    int result = SetStudyParams();

    if (!row.caption) {
      ASSERT_EQ(1, result);
      EXPECT_EQ(0u, boxes.BoxCount());
      // Every image the index lists is kept; what the pixel file does not reach is
      // black.
      int listed = row.listed ? row.listed : images;
      ASSERT_EQ(listed, s->imageCount);
      // Memory for the images the pixels reach into (the scout and one at least),
      // one black image, and each image's own table and record.
      int64_t reached = ((int64_t)pixels.size() + kPixelsPerImage - 1) / kPixelsPerImage;
      int64_t least = row.base == WithScout ? 2 : 1;
      int64_t filled = reached < least ? least : (reached < listed ? reached : listed);
      const int64_t kWhole = kPixelsPerImage * 2 + 1064 + 65536 + 4096 + 4096;
      EXPECT_LE(GetStudyBlockSize(s), (filled + 1) * kWhole + (int64_t)listed * (4096 + 4096));
      const int16_t* blackSeen = nullptr;
      for (int i = 0; i < listed; i++) {
        const int16_t* got = s->images[i].pixels;
        ASSERT_NE(nullptr, got) << i;
        bool black = (size_t)i * kPixelsPerImage >= pixels.size();
        // Black images may share their pixels: one look at them is enough.
        bool looked = black && got == blackSeen;
        if (black) blackSeen = got;
        for (size_t k = 0; !looked && k < (size_t)kPixelsPerImage; k++) {
          size_t at = (size_t)i * kPixelsPerImage + k;
          int16_t want = at < pixels.size() ? pixels[at] : 0;
          if (got[k] != want) {
            ADD_FAILURE() << "image " << i << " pixel " << k << ": " << got[k] << " for " << want;
            break;
          }
        }
        // Rendered, each with its own table.
        ASSERT_NE(nullptr, s->images[i].dibHeader) << i;
        EXPECT_EQ(256, s->images[i].dibHeader->header.width) << i;
        if (i > 0) EXPECT_NE(s->images[i].lut, s->images[i - 1].lut) << i;
      }
      CloseStudy(s);
      gActiveStudy = before.active;
      SetCurrentStudy(before.current);
      continue;
    }

    EXPECT_EQ(0, result);
    std::vector<RecordedBox> shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(row.caption, shown[0].caption);
    if (row.text) {
      EXPECT_EQ(row.text, shown[0].text);
    } else {
      EXPECT_FALSE(shown[0].text.empty());
    }
    // Nothing is left behind in the slot.
    EXPECT_EQ(nullptr, s->block);
    EXPECT_EQ(nullptr, s->images);
    EXPECT_EQ(nullptr, s->pixelFile);
    EXPECT_EQ(nullptr, s->siFile);
    EXPECT_EQ(nullptr, s->indexChunk);
    EXPECT_EQ(nullptr, s->scanChunk);
    EXPECT_EQ(nullptr, s->patientChunk);
    EXPECT_EQ(nullptr, s->scoutChunk);
    // The caller frees the slot and puts its own active study back.
    FreeStudySlot(s);
    gActiveStudy = before.active;
    ExpectSameTable(before, Snapshot());
    EXPECT_EQ(filesBefore, OpenFileCount());
    if (Exists(base)) {
      EXPECT_TRUE(CanRename(base));
    }
    if (Exists(base + ".si")) {
      EXPECT_TRUE(CanRename(base + ".si"));
    }
  }
  EXPECT_EQ(StudyFromFile, keep->kind);
  EXPECT_EQ(keep, gOpenStudies[0]);
  EXPECT_EQ(nullptr, gOpenStudies[1]);
}

// Four images of 96 x 80 beside a pixel file of two and a bit: the study keeps all
// four, the third with what the file holds of it, the fourth black; each is shown
// and windowed on its own.
TEST_F(StudyLoadTest, ShortPixelFileKeepsEveryImageOfTheIndex) {
  const int columns = 96, rows = 80, per = columns * rows;
  for (bool scout : {false, true}) {
    SCOPED_TRACE(scout);
    SiStudy study;
    MakeSiStudy(&study, 4, 1, scout);
    for (ImageChunk& c : study.images) {
      c.columns = columns;
      c.rows = rows;
    }
    std::string base = dir.File(scout ? "short_scout" : "short");
    size_t scoutWords = scout ? (size_t)study.scout.image.rows * study.scout.image.columns : 0;
    std::vector<int16_t> pixels = PatternPixels(scoutWords + 2 * per + 37);
    ASSERT_TRUE(WriteStudyPair(base, study, pixels));
    StudyRecord* s = LoadStudyFromPath(base);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(4 + (scout ? 1 : 0), s->imageCount);
    size_t at = 0;
    for (int i = 0; i < s->imageCount; i++) {
      size_t words = scout && i == 0 ? scoutWords : (size_t)per;
      const int16_t* got = s->images[i].pixels;
      for (size_t k = 0; k < words; k++, at++) {
        int16_t want = at < pixels.size() ? pixels[at] : 0;
        if (got[k] != want) {
          ADD_FAILURE() << "image " << i << " pixel " << k << ": " << got[k] << " for " << want;
          break;
        }
      }
      ASSERT_NE(nullptr, s->images[i].dibHeader);
      EXPECT_EQ(scout && i == 0 ? (int)study.scout.image.rows : columns, s->images[i].dibHeader->header.width);
    }
    // The black images are windowed apart: one's window does not move the other's.
    ImageRecord* last = &s->images[s->imageCount - 1];
    ImageRecord* before = &s->images[s->imageCount - 2];
    int32_t level = before->windowLevel;
    last->windowLevel += 100;
    EXPECT_EQ(level, before->windowLevel);
    CloseStudy(s);
  }
}

TEST_F(StudyLoadTest, AllocationRefusesSizesBeyondTheLimits) {
  StudyRecord s;
  memset(&s, 0, sizeof(s));
  s.slotIndex = 39;
  s.columns = s.rows = 256;
  s.pixelBytesPerImage = 131072;
  s.dibBytesPerImage = 66600;
  s.lutBytesPerImage = 4096;
  s.imageCount = 20;
  EXPECT_EQ(20 * (66600 + 131072 + 4096 + (int64_t)sizeof(ImageRecord)), GetStudyBlockSize(&s));
  // A DIB or pixel block too small for the matrix, or too many images, is refused.
  s.dibBytesPerImage = 66599;
  EXPECT_EQ(-1, GetStudyBlockSize(&s));
  s.dibBytesPerImage = 66600;
  s.pixelBytesPerImage = 131070;
  EXPECT_EQ(-1, GetStudyBlockSize(&s));
  s.pixelBytesPerImage = 131072;
  s.imageCount = 4097;
  EXPECT_EQ(-1, GetStudyBlockSize(&s));
  s.imageCount = 0;
  EXPECT_EQ(-1, GetStudyBlockSize(&s));
  boxes.Clear();
  EXPECT_EQ(0, AllocateStudyMemory(&s));
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("calloc error  ", shown[0].caption);
  EXPECT_EQ("AllocateStudyMemory allocation failure.", shown[0].text);
  EXPECT_EQ(nullptr, s.block);

  // Odd areas: the image records still start on their own alignment.
  s.imageCount = 3;
  s.columns = s.rows = 3;
  s.pixelBytesPerImage = 18;
  s.dibBytesPerImage = 1064 + 3 * 4;
  int64_t size = GetStudyBlockSize(&s);
  ASSERT_GT(size, 0);
  ASSERT_EQ(1, AllocateStudyMemory(&s));
  LayoutStudyMemory(&s);
  ASSERT_NE(nullptr, s.images);
  EXPECT_EQ(0u, (uintptr_t)s.images % alignof(ImageRecord));
  EXPECT_LE((uint8_t*)(s.images + 3), (uint8_t*)s.block + size);
  // A layout for other sizes than the block was made for places nothing.
  s.imageCount = 4;
  LayoutStudyMemory(&s);
  EXPECT_EQ(nullptr, s.images);
  free(s.block);
}

}  // namespace

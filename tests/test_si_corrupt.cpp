// Damaged study files: each is derived from a good one and must be refused by
// LoadSiChunks with 0 and every out null, without a crash or a leak (the native
// build runs under AddressSanitizer and LeakSanitizer). A few rows are damage the
// format tolerates and must still load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/si_file.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Good files the rows start from: 3 slices x 2 echoes "03.00" with a scout (index,
// patient 512, scan 1370, scout 2268, images 3456..; entries IND PAT SCN SCT IMG),
// the same without a scout (images at 2268; entries IND PAT SCN IMG), and the
// hand-built "02.00" file.
enum Base { WithScout, NoScout, Old02 };

// Zero-based byte positions in the file with a scout: index 512 + patient 858 = 1370, + scan 898 =
// 2268, + scout 1188 = 3456. Six images of 259 bytes then end the file at 5010. The offsets stored
// in index entries are one larger, because they count from 1.
const size_t kScan = 1370;
const size_t kScout = 2268;
const size_t kImages = 3456;

// The new layouts go through the real writer and are read back from disk; the old one is built in
// memory. A failed save is reported with EXPECT, because ASSERT cannot be used in a function that
// returns a value. good.si is overwritten on each such call, so a caller must use another name for
// its own copy.
static Bytes GoodFile(Base base, const TempDir& dir) {
  if (base == Old02) return BuildOldStudyFile("02.00").bytes;
  SiStudy study;
  MakeSiStudy(&study, 3, 2, base == WithScout);
  std::string p = dir.File("good.si");
  EXPECT_TRUE(SaveSiStudy(p, study));
  return ReadFileBytes(p);
}

// Little-endian stores into a "03.00" chunk body.
static void PutLe16(Bytes* b, size_t at, int v) {
  (*b)[at] = (uint8_t)v;
  (*b)[at + 1] = (uint8_t)((unsigned)v >> 8);
}

// One damage case. The damage is a plain function pointer, so the lambdas in the table cannot
// capture anything and must find their positions from constants and IndEntryAt.
struct Row {
  const char* name;
  Base base;
  void (*damage)(Bytes* b);
  bool loads; // tolerated damage
};

// Index and chunk headers are big-endian, hence PutBe; the scan body is little-endian in "03.00"
// but big-endian in "02.00". Within an entry the count is at +6, the first offset at +8 and the
// size at +16. Offsets count from 1: 5011 is the first byte after a 5010-byte file, and 4210
// starts inside it but needs 858 bytes, ending at 5067. An entry count of 4 cuts off the fifth
// entry, the images, while 24 and 32767 still load because the table's 23 slots are all that is
// searched.
const Row kRows[] = {
    // Index.
    {"empty file", WithScout, [](Bytes* b) { b->clear(); }, false},
    {"index tag", WithScout, [](Bytes* b) { PutText(b, 2, "!INX00", 6); }, false},
    {"index size word", WithScout, [](Bytes* b) { PutBe16(b, 0, 511); }, false},
    {"entry count 0", WithScout, [](Bytes* b) { PutBe16(b, 24, 0); }, false},
    {"entry count negative", WithScout, [](Bytes* b) { PutBe16(b, 24, -1); }, false},
    {"entry count hides the images", WithScout, [](Bytes* b) { PutBe16(b, 24, 4); }, false},
    {"entry count 24", WithScout, [](Bytes* b) { PutBe16(b, 24, 24); }, true},
    {"entry count 32767", WithScout, [](Bytes* b) { PutBe16(b, 24, 32767); }, true},
    {"unknown version", WithScout, [](Bytes* b) { PutText(b, 18, "04.00", 6); }, false},
    {"version without terminator", WithScout, [](Bytes* b) { PutText(b, 18, "03.000", 6); }, false},
    {"empty version", WithScout, [](Bytes* b) { PutText(b, 18, "", 6); }, false},
    // Entries.
    {"patient entry offset 0", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(1) + 8, 0); }, false},
    {"patient entry offset 1", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(1) + 8, 1); }, false},
    {"patient entry offset negative", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(1) + 8, -400); }, false},
    {"patient past the end", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(1) + 8, 5011); }, false},
    {"patient across the end", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(1) + 8, 5010 - 800); }, false},
    {"patient offset huge", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(1) + 8, 0x7fffffff); }, false},
    {"patient entry renamed", WithScout, [](Bytes* b) { PutText(b, IndEntryAt(1), "!PAT02", 6); }, false},
    {"patient entry size 0", WithScout, [](Bytes* b) { PutBe16(b, IndEntryAt(1) + 16, 0); }, false},
    {"scan entry size 899", WithScout, [](Bytes* b) { PutBe16(b, IndEntryAt(2) + 16, 899); }, false},
    {"scan entry offset past the end", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(2) + 8, 99999); }, false},
    {"scout entry size", WithScout, [](Bytes* b) { PutBe16(b, IndEntryAt(3) + 16, 804); }, false},
    {"scout entry renamed", WithScout, [](Bytes* b) { PutText(b, IndEntryAt(3), "!XXX03", 6); }, false},
    {"image entry size 258", WithScout, [](Bytes* b) { PutBe16(b, IndEntryAt(4) + 16, 258); }, false},
    {"image entry size 260", WithScout, [](Bytes* b) { PutBe16(b, IndEntryAt(4) + 16, 260); }, false},
    {"image entry offset 0", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(4) + 8, 0); }, false},
    {"image entry at the scan", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(4) + 8, (int)kScan + 1); }, false},
    {"image entry off by one", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(4) + 8, (int)kImages + 2); }, false},
    {"image entry past the end", WithScout, [](Bytes* b) { PutBe32(b, IndEntryAt(4) + 8, 5000); }, false},
    {"image count below the scan's", WithScout, [](Bytes* b) { PutBe16(b, IndEntryAt(4) + 6, 5); }, false},
    {"image count negative", WithScout, [](Bytes* b) { PutBe16(b, IndEntryAt(4) + 6, -6); }, false},
    {"image count above the file", WithScout,
     [](Bytes* b) {
       // Index count and scan agree on 4 x 2 = 8 images, so a comparison of the two finds nothing
       // wrong. The file length must refuse it: 3456 + 8 * 259 = 5528, past 5010.
       PutBe16(b, IndEntryAt(4) + 6, 8);
       PutLe16(b, kScan + 22, 4);
     },
     false},
    // Chunk headers.
    {"patient tag", WithScout, [](Bytes* b) { PutText(b, 512 + 2, "!PAT02", 6); }, false},
    {"patient size word", WithScout, [](Bytes* b) { PutBe16(b, 512, 857); }, false},
    {"scan tag", WithScout, [](Bytes* b) { PutText(b, kScan + 2, "!SCT03", 6); }, false},
    {"scan size word negative", WithScout, [](Bytes* b) { PutBe16(b, kScan, -898); }, false},
    {"scout tag", WithScout, [](Bytes* b) { PutText(b, kScout + 2, "!IMG03", 6); }, false},
    {"scout size word", WithScout, [](Bytes* b) { PutBe16(b, kScout, 1187); }, false},
    {"fourth image tag", WithScout, [](Bytes* b) { PutText(b, kImages + 3 * 259 + 2, "!IMG02", 6); }, false},
    {"last image size word 0", WithScout, [](Bytes* b) { PutBe16(b, kImages + 5 * 259, 0); }, false},
    {"image links scrambled", WithScout,
     [](Bytes* b) {
       // Overwrites the previous and next links of the second image. The row still loads, so the
       // links must not decide where image chunks are read from.
       PutBe32(b, kImages + 259 + 8, 12345);
       PutBe32(b, kImages + 259 + 12, -7);
     },
     true},
    {"bytes after the last chunk", WithScout, [](Bytes* b) { b->resize(b->size() + 100, 0xAB); }, true},
    // Scan counts (little-endian body).
    {"slices 0", WithScout, [](Bytes* b) { PutLe16(b, kScan + 22, 0); }, false},
    {"slices negative", WithScout, [](Bytes* b) { PutLe16(b, kScan + 22, -3); }, false},
    {"echoes 0", WithScout, [](Bytes* b) { PutLe16(b, kScan + 24, 0); }, false},
    {"echoes negative", WithScout, [](Bytes* b) { PutLe16(b, kScan + 24, -2); }, false},
    {"slices and echoes huge", WithScout,
     [](Bytes* b) {
       // The product 1073676289 still fits 32 bits, but times 259 bytes it is about 278 billion,
       // so the size arithmetic has to be done in a wider type or be preceded by a limit.
       PutLe16(b, kScan + 22, 32767);
       PutLe16(b, kScan + 24, 32767);
     },
     false},
    {"more images than allowed", WithScout,
     [](Bytes* b) {
       // The index count is raised along with the slices so that the two agree. At 259 bytes an
       // image, 4097 images would take 1061123 bytes.
       PutLe16(b, kScan + 22, 4097);
       PutLe16(b, kScan + 24, 1);
       PutBe16(b, IndEntryAt(4) + 6, 4097);
     },
     false},
    {"negative slices times negative echoes", WithScout,
     [](Bytes* b) {
       // -2 * -3 = 6 is exactly the image count in the index, so testing the product alone would
       // accept this; the sign of each factor has to be checked.
       PutLe16(b, kScan + 22, -2);
       PutLe16(b, kScan + 24, -3);
     },
     false},
    {"fewer images than the file holds", WithScout, [](Bytes* b) { PutLe16(b, kScan + 22, 2); }, true},
    {"scout flag without a scout", NoScout, [](Bytes* b) { PutLe16(b, kScan + 26, 1); }, false},
    // The old layout.
    {"02.00 truncated in the scout", Old02, [](Bytes* b) { b->resize(512 + 447 + 401 + 500); }, false},
    {"02.00 scan tag", Old02, [](Bytes* b) { PutText(b, 512 + 447 + 2, "!SCN03", 6); }, false},
    {"02.00 slices above the images", Old02, [](Bytes* b) { PutBe16(b, 512 + 447 + 20, 4); }, false},
    {"02.00 patient entry size", Old02, [](Bytes* b) { PutBe16(b, IndEntryAt(1) + 16, 858); }, false},
};

// Loads with every out asked for; checks the outs against the expected outcome.
static void ExpectLoad(const std::string& path, bool loads, const char* name) {
  // Adds the row name to failures below, since all rows run inside one test.
  SCOPED_TRACE(name);
  // The outs start out pointing at real objects instead of null. A loader that returns 0 without
  // touching them then fails the null checks below, while null starting values would hide that.
  PatientChunk sentinelPatient;
  ScanChunk sentinelScan;
  ScoutChunk sentinelScout;
  ImageChunk sentinelImage;
  PatientChunk* patient = &sentinelPatient;
  ScanChunk* scan = &sentinelScan;
  ScoutChunk* scout = &sentinelScout;
  ImageChunk* images = &sentinelImage;
  int result = LoadSiChunks(path.c_str(), &patient, &scan, &scout, &images);
  if (loads) {
    EXPECT_EQ(1, result);
    // The scout is left out of this check because a file without one loads with a null scout.
    EXPECT_TRUE(patient && scan && images);
    // Freeing is tied to a successful load: after an unexpected 0 the outs may still point at the
    // stack objects above, which must not be freed.
    if (result == 1) FreeSiChunks(&patient, &scan, &scout, &images);
    return;
  }
  EXPECT_EQ(0, result);
  EXPECT_EQ(nullptr, patient);
  EXPECT_EQ(nullptr, scan);
  EXPECT_EQ(nullptr, scout);
  EXPECT_EQ(nullptr, images);
}

// Every row starts from a freshly made good file, so damage never adds up from one row to the
// next.
TEST(SiCorrupt, TableOfDamagedFiles) {
  TempDir dir;
  for (const Row& row : kRows) {
    Bytes b = GoodFile(row.base, dir);
    // The damage functions write at fixed positions without a bounds check, so an empty base must
    // stop the test here.
    ASSERT_FALSE(b.empty());
    row.damage(&b);
    std::string p = dir.File("damaged.si");
    ASSERT_TRUE(WriteFileBytes(p, b));
    ExpectLoad(p, row.loads, row.name);
  }
}

// The control for the other tests: the undamaged bases load, so a refusal elsewhere comes from the
// damage and not from the fixtures.
TEST(SiCorrupt, GoodFilesLoad) {
  TempDir dir;
  for (Base base : {WithScout, NoScout, Old02}) {
    std::string p = dir.File("good-copy.si");
    ASSERT_TRUE(WriteFileBytes(p, GoodFile(base, dir)));
    ExpectLoad(p, true, "good");
  }
}

// Any proper prefix of a good file must be refused, wherever the cut falls.
TEST(SiCorrupt, TruncatedAnywhere) {
  TempDir dir;
  for (Base base : {WithScout, Old02}) {
    Bytes good = GoodFile(base, dir);
    // These cuts bracket the edges of the layout with a scout: the 16-byte header, the ends of
    // index, patient, scan and scout at 512, 1370, 2268 and 3456, the end of the first image at
    // 3715 and the start of the last at 4751. For the old layout they are simply further
    // positions.
    std::vector<size_t> cuts = {0, 1, 15, 16, 17, 51, 52, 511, 512, 513, 1369, 1370, 1371, 2267, 2268, 2269,
                                3455, 3456, 3457, 3715, 3716, 4751, 4752};
    // Adds cuts inside the chunk bodies at a regular step, and the line after the loop adds the
    // file that lacks just its last byte.
    for (size_t at = 0; at < good.size(); at += 61) cuts.push_back(at);
    cuts.push_back(good.size() - 1);
    for (size_t cut : cuts) {
      // A fixed cut may lie beyond a shorter base, and one equal to the size would leave the file
      // whole, which must load.
      if (cut >= good.size()) continue;
      Bytes b(good.begin(), good.begin() + (long)cut);
      std::string p = dir.File("cut.si");
      ASSERT_TRUE(WriteFileBytes(p, b));
      std::string name = "cut at " + std::to_string(cut);
      ExpectLoad(p, false, name.c_str());
    }
  }
}

TEST(SiCorrupt, MissingFileAndFolder) {
  TempDir dir;
  ExpectLoad(dir.File("none.si"), false, "missing file");
  // On POSIX systems a folder can often be opened for reading, and the error shows up at the first
  // read, so checking the open alone is not enough.
  ExpectLoad(dir.Path(), false, "a folder");
  // The scan is the one required out, so it is passed here and the null path is the sole reason
  // for the refusal.
  ScanChunk* scan = nullptr;
  EXPECT_EQ(0, LoadSiChunks(nullptr, nullptr, &scan, nullptr, nullptr));
}

}  // namespace

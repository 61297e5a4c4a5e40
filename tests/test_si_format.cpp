// The "03.00" study file: layout of written files, index lookups, chunk reads and
// writes, byte order, the in-place updaters and the orientation labels they use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "store/geometry.h"
#include "store/si_byte_order.h"
#include "store/si_chunk_io.h"
#include "store/si_file.h"
#include "store/si_index.h"
#include "store/si_update.h"
#include "store/study_table.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// A written study in its own folder.
class SiFormat : public ::testing::Test {
 protected:
  // Keeps study_ as the in-memory reference that tests compare the file against. A failed ASSERT
  // in this helper leaves the helper, not the calling test.
  void Write(int slices, int echoes, bool scout) {
    MakeSiStudy(&study_, slices, echoes, scout);
    path_ = dir_.File("study.si");
    ASSERT_TRUE(SaveSiStudy(path_, study_));
  }
  // "r+b" updates in place: it neither creates nor truncates, so a missing file gives null. The
  // caller closes the stream.
  FILE* OpenReadWrite() { return fopen(path_.c_str(), "r+b"); }

  TempDir dir_;
  SiStudy study_;
  std::string path_;
};

// Pins the layout to fixed numbers: 512 + 858 + 898 + 1188 + 6 * 259 = 5010. The numbers are
// written out here instead of taken from the structs, so a change in a struct's size or packing
// shows up as a failure.
TEST_F(SiFormat, WorkedExampleLayout) {
  Write(3, 2, true);
  Bytes b = ReadFileBytes(path_);
  // Must be an ASSERT, because the checks below index into the bytes without testing the length.
  ASSERT_EQ(5010u, b.size());
  EXPECT_EQ(5010, SiFileSize(3, 2, true));

  // Index header and entries, big-endian.
  EXPECT_EQ(512, GetBe16(b, 0));
  EXPECT_EQ(0, memcmp(&b[2], "!IND00", 6));
  EXPECT_EQ(1, GetBe16(b, 16));
  EXPECT_EQ(0, memcmp(&b[18], "03.00", 6));
  EXPECT_EQ(5, GetBe16(b, 24));
  EXPECT_EQ(0, memcmp(&b[26], "!IND00", 6));

  // first and last are the starts of the first and last chunk of a kind, counted from 1. For the
  // images that is 3456 + 1 = 3457 and 3457 + 5 * 259 = 4752; a kind with one chunk has both
  // equal.
  struct Entry {
    const char* tag;
    int count, first, last, size;
  } want[] = {
      {"!IND00", 1, 1, 1, 512},     {"!PAT03", 1, 513, 513, 858},   {"!SCN03", 1, 1371, 1371, 898},
      {"!SCT03", 1, 2269, 2269, 1188}, {"!IMG03", 6, 3457, 4752, 259},
  };
  for (int i = 0; i < 5; i++) {
    size_t at = IndEntryAt(i);
    SCOPED_TRACE(want[i].tag);
    EXPECT_EQ(0, memcmp(&b[at], want[i].tag, 6));
    EXPECT_EQ(want[i].count, GetBe16(b, at + 6));
    EXPECT_EQ(want[i].first, GetBe32(b, at + 8));
    EXPECT_EQ(want[i].last, GetBe32(b, at + 12));
    EXPECT_EQ(want[i].size, GetBe16(b, at + 16));
  }

  // Chunk headers at their positions.
  struct At {
    // Zero-based, so one less than the first offset in the matching index entry.
    size_t position;
    int size;
    const char* tag;
  } chunks[] = {{512, 858, "!PAT03"}, {1370, 898, "!SCN03"}, {2268, 1188, "!SCT03"}, {3456, 259, "!IMG03"}};
  for (const At& c : chunks) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(c.size, GetBe16(b, c.position));
    EXPECT_EQ(0, memcmp(&b[c.position + 2], c.tag, 6));
  }

  // Image links: previous and next of each image chunk.
  for (int n = 0; n < 6; n++) {
    size_t at = 3456 + 259 * (size_t)n;
    // Links count from 1 like the index offsets, which leaves 0 free to mean no neighbour. Image 1
    // lies at 3715, so it is 3716 to its neighbours and links back to 3457 and on to 3975.
    int32_t self = (int32_t)at + 1;
    EXPECT_EQ(n ? self - 259 : 0, GetBe32(b, at + 8)) << n;
    EXPECT_EQ(n < 5 ? self + 259 : 0, GetBe32(b, at + 12)) << n;
  }
  // The bodies are little-endian: slices at scan byte 22.
  EXPECT_EQ(3, b[1370 + 22]);
  // The high byte comes second: 3 is stored as 03 00, whereas the big-endian headers would store
  // 00 03.
  EXPECT_EQ(0, b[1370 + 23]);
}

// Leaving out the scout leaves no gap: the images move up to 2268, the image entry takes slot 3,
// and the index counts four entries instead of five.
TEST_F(SiFormat, WithoutScoutTheImagesFollowTheScan) {
  Write(2, 1, false);
  Bytes b = ReadFileBytes(path_);
  ASSERT_EQ(2268u + 2 * 259, b.size());
  EXPECT_EQ(4, GetBe16(b, 24));
  EXPECT_EQ(0, memcmp(&b[IndEntryAt(3)], "!IMG03", 6));
  EXPECT_EQ(2269, GetBe32(b, IndEntryAt(3) + 8));
}

// Checks both directions: the loaded bodies equal the study in memory, and saving what was loaded
// gives the same file byte for byte, links and index included.
TEST_F(SiFormat, ReadsBackAndRewritesIdentically) {
  Write(3, 2, true);
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* scout = nullptr;
  ImageChunk* images = nullptr;
  ASSERT_EQ(1, LoadSiChunks(path_.c_str(), &patient, &scan, &scout, &images));
  ASSERT_TRUE(patient && scan && scout && images);

  // Bodies equal what was written; headers carry size and tag.
  EXPECT_EQ(0, memcmp((uint8_t*)patient + 16, (uint8_t*)&study_.patient + 16, sizeof(PatientChunk) - 16));
  // The comparison skips the 16-byte header, because size, tag and links are filled in for the
  // file and need not match the study in memory.
  EXPECT_EQ(0, memcmp((uint8_t*)scan + 16, (uint8_t*)&study_.scan + 16, sizeof(ScanChunk) - 16));
  EXPECT_EQ(0, memcmp((uint8_t*)scout + 16, (uint8_t*)&study_.scout + 16, sizeof(ScoutChunk) - 16));
  for (int n = 0; n < 6; n++)
    EXPECT_EQ(0, memcmp((uint8_t*)&images[n] + 16, (uint8_t*)&study_.images[n] + 16, 259 - 16)) << n;
  // The unary plus passes a copy of the value. EXPECT_EQ takes its arguments by reference, which a
  // field of a packed struct may not allow.
  EXPECT_EQ(858, +patient->header.size);
  EXPECT_EQ(0, memcmp(scout->image.header.tag, "!SCT03", 6));
  // The loaded link is in host order and still counts from 1: the first image starts at byte 3456.
  EXPECT_EQ(3457, +images[1].header.previous);
  EXPECT_FLOAT_EQ(1.5f, scout->scoutReconMatrixFactor);
  EXPECT_EQ(3, +scout->scoutReconPartitions);

  std::string again = dir_.File("again.si");
  ASSERT_EQ(1, SaveSiChunks(again.c_str(), patient, scan, scout, images));
  EXPECT_EQ(ReadFileBytes(path_), ReadFileBytes(again));
  FreeSiChunks(&patient, &scan, &scout, &images);
  // FreeSiChunks takes the addresses of the pointers so that it can null them, which keeps a
  // caller from using a freed chunk through them.
  EXPECT_TRUE(!patient && !scan && !scout && !images);
}

// A null out means that chunk is not wanted, except for the scan, without which the load fails.
TEST_F(SiFormat, LoadSkipsWhatIsNotAskedFor) {
  Write(1, 1, true);
  ScanChunk* scan = nullptr;
  ASSERT_EQ(1, LoadSiChunks(path_.c_str(), nullptr, &scan, nullptr, nullptr));
  // The flag tells that the file has a scout even though none was requested.
  EXPECT_EQ(1, +scan->scoutFlag);
  FreeSiChunks(nullptr, &scan, nullptr, nullptr);
  // The scan is required.
  PatientChunk* patient = (PatientChunk*)&study_;
  EXPECT_EQ(0, LoadSiChunks(path_.c_str(), &patient, nullptr, nullptr, nullptr));
  // The pointer started non-null, so this shows that outs are cleared on the refusal for a missing
  // scan out as well.
  EXPECT_EQ(nullptr, patient);
}

TEST_F(SiFormat, NoScoutFlagGivesNullScout) {
  Write(2, 1, false);
  ScanChunk* scan = nullptr;
  // Starts non-null on purpose: a successful load of a file without a scout must store null here
  // and not leave the old value.
  ScoutChunk* scout = (ScoutChunk*)&study_;
  ASSERT_EQ(1, LoadSiChunks(path_.c_str(), nullptr, &scan, &scout, nullptr));
  EXPECT_EQ(nullptr, scout);
  FreeSiChunks(nullptr, &scan, &scout, nullptr);
}

// The refusals cover a scan flagged as having a scout but given none, a missing patient, missing
// images, and zero slices.
TEST_F(SiFormat, SaveRefusesWhatItCannotWrite) {
  MakeSiStudy(&study_, 2, 2, true);
  std::string p = dir_.File("refused.si");
  EXPECT_EQ(0, SaveSiChunks(p.c_str(), &study_.patient, &study_.scan, nullptr, study_.images.data()));
  EXPECT_EQ(0, SaveSiChunks(p.c_str(), nullptr, &study_.scan, &study_.scout, study_.images.data()));
  EXPECT_EQ(0, SaveSiChunks(p.c_str(), &study_.patient, &study_.scan, &study_.scout, nullptr));
  study_.scan.slices = 0;
  EXPECT_EQ(0, SaveSiChunks(p.c_str(), &study_.patient, &study_.scan, &study_.scout, study_.images.data()));
  // The arguments must be checked before the file is created, or a refused save would leave an
  // empty or partial one behind.
  EXPECT_FALSE(OsFileExists(p.c_str()));
}

// Header contents in memory are not trusted by the save: wrong sizes and tags are replaced by
// those of the chunk's kind.
TEST_F(SiFormat, SaveStampsSizeAndTag) {
  MakeSiStudy(&study_, 1, 2, false);
  SetChunkSizeAndTag(&study_.images[1], 100, "!XXX99");
  SetChunkSizeAndTag(&study_.patient, 3, "garbag");
  path_ = dir_.File("stamped.si");
  ASSERT_TRUE(SaveSiStudy(path_, study_));
  Bytes b = ReadFileBytes(path_);
  // The false size of 100 in the second image must not shorten what is written; two images still
  // take 2 * 259 bytes after 2268.
  ASSERT_EQ(2268u + 2 * 259, b.size());
  EXPECT_EQ(0, memcmp(&b[512 + 2], "!PAT03", 6));
  EXPECT_EQ(259, GetBe16(b, 2268 + 259));
  EXPECT_EQ(0, memcmp(&b[2268 + 259 + 2], "!IMG03", 6));
}

// An index in host order with the given entries after the index's own.
static IndChunk MakeIndex(const char* const* tags, const int* counts, int n) {
  IndChunk index;
  memset(&index, 0, sizeof(index));
  // Sets up the index's own entry in slot 0, which is why the given entries start at slot 1.
  InitIndChunk(&index);
  for (int i = 0; i < n; i++) {
    IndEntry& e = index.entries[1 + i];
    // Tags fill all six bytes and carry no terminator, so they are copied and compared by length.
    memcpy(e.tag, tags[i], 6);
    e.count = (int16_t)counts[i];
    // Gives every entry a different offset, so that a test can tell which one a lookup found: 1001
    // is the second given entry.
    e.first = 1000 + i;
    e.size = 259;
  }
  index.entryCount = (int16_t)(1 + n);
  return index;
}

// The two lookups differ in strictness: the count compares four characters and so finds "!IMG02"
// for "!IMG03", while the offset and the entry need all six to match.
TEST(SiIndex, CountMatchesFourCharactersOffsetAllSix) {
  const char* tags[] = {"!PAT00", "!IMG02"};
  int counts[] = {1, 9};
  IndChunk index = MakeIndex(tags, counts, 2);
  EXPECT_EQ(9, GetChunkCount(&index, "!IMG03"));
  EXPECT_EQ(9, GetChunkCount(&index, "!IMG"));
  // 0 stands for not found; real offsets count from 1, so there is no clash.
  EXPECT_EQ(0, GetChunkOffset(&index, "!IMG03"));
  EXPECT_EQ(1001, GetChunkOffset(&index, "!IMG02"));
  EXPECT_EQ(nullptr, GetIndEntry(&index, "!IMG03"));
  EXPECT_EQ(nullptr, GetIndEntry(&index, "!IMG")); // a short tag finds nothing
  // Three characters are fewer than the four compared, so nothing matches, not even as a prefix.
  EXPECT_EQ(0, GetChunkCount(&index, "!SC"));
  EXPECT_EQ(0, GetChunkCount(nullptr, "!IMG"));

  // With a count of 0 even the index's own entry in slot 0 is out of reach, and a negative count
  // is treated the same way.
  index.entryCount = 0;
  EXPECT_EQ(nullptr, GetIndEntry(&index, "!IND00"));
  EXPECT_EQ(0, GetChunkCount(&index, "!IMG"));
  index.entryCount = -5;
  EXPECT_EQ(0, GetSiImageSize(&index));
}

// The table has 23 slots, so a larger count is cut to 23 instead of reading past the struct.
TEST(SiIndex, EntryCountAboveTheTableUsesTheFirst23) {
  const char* tags[] = {"!IMG03"};
  int counts[] = {4};
  IndChunk index = MakeIndex(tags, counts, 1);
  // Slot 22 is the last in the table. Finding it shows that the limit does not stop one short.
  memcpy(index.entries[22].tag, "!ZZZ00", 6);
  index.entries[22].count = 1;
  index.entries[22].size = 10;
  index.entryCount = 30000;
  EXPECT_NE(nullptr, GetIndEntry(&index, "!ZZZ00"));
  EXPECT_EQ(23, IndEntriesInUse(&index));
  // 512 + 1036 + 10 = 1558. The zeroed slots between the image entry and the last one add nothing.
  EXPECT_EQ(512 + 4 * 259 + 10, GetSiImageSize(&index));
}

TEST(SiIndex, ImageSizeInEitherByteOrder) {
  const char* tags[] = {"!PAT03", "!IMG03"};
  int counts[] = {1, 6};
  IndChunk index = MakeIndex(tags, counts, 2);
  // MakeIndex gives every entry the image size 259, so the patient entry gets its real size here.
  index.entries[1].size = 858;
  int64_t host = GetSiImageSize(&index);
  EXPECT_EQ(512 + 858 + 6 * 259, host);
  // Swapped, the count 6 reads as 1536 and the size 259 as 769, so the total can match only if the
  // function allows for the foreign order.
  SwapIndChunk(&index);
  EXPECT_EQ(host, GetSiImageSize(&index));
}

TEST(SiIndex, IsChunkTag) {
  SiChunkHeader h;
  memset(&h, 0, sizeof(h));
  memcpy(h.tag, "!IMG03", 6);
  EXPECT_TRUE(IsChunkTag(&h, "!IMG", 4));
  EXPECT_TRUE(IsChunkTag(&h, "!IMG03", 6));
  EXPECT_FALSE(IsChunkTag(&h, "!IMG02", 6));
  EXPECT_FALSE(IsChunkTag(&h, "!IM", 4)); // a tag shorter than the length compared
  EXPECT_FALSE(IsChunkTag(nullptr, "!IMG", 4));
}

TEST(SiByteOrder, Swaps) {
  EXPECT_EQ((int16_t)0x3412, Swap16(0x1234));
  // A value with its top bit set: a swap that shifts the sign along would give 0xffff instead of
  // 0x00ff.
  EXPECT_EQ((int16_t)0x00ff, Swap16((int16_t)0xff00));
  EXPECT_EQ((int32_t)0x78563412, Swap32(0x12345678));
  EXPECT_EQ((int32_t)0x000000ff, Swap32((int32_t)0xff000000));
  float f = 1.0f;
  SwapFloat(&f);
  // 1.0f is 0x3f800000, which a little-endian host stores as 00 00 80 3f, so after the swap 3f and
  // 80 come first. The bytes are looked at directly because the swapped value is no longer a
  // meaningful float.
  uint8_t bytes[4];
  memcpy(bytes, &f, 4);
  EXPECT_EQ(0x3f, bytes[0]);
  EXPECT_EQ(0x80, bytes[1]);

  IndChunk index;
  memset(&index, 0, sizeof(index));
  InitIndChunk(&index);
  IndChunk copy = index;
  SwapIndChunk(&copy);
  EXPECT_EQ(0, memcmp(copy.version, "03.00", 6)); // texts stay
  EXPECT_EQ(0x0100, (uint16_t)copy.byteOrder);
  // 512 is 0x0200, which swaps to 0x0002.
  EXPECT_EQ(0x0002, (uint16_t)copy.header.size);
  SwapIndChunk(&copy);
  // Swapping twice must restore every byte, so no number may be missed on one pass or swapped
  // twice within it.
  EXPECT_EQ(0, memcmp(&copy, &index, sizeof(index)));
}

TEST(SiAddChunk, TwentyFourthKindIsRefused) {
  // Room for 30 chunks of 20 bytes while 22 are added, so the later refusal comes from the full
  // table and not from lack of space.
  const int64_t size = 512 + 30 * 20;
  std::unique_ptr<uint8_t[]> image(new uint8_t[size]());
  InitIndChunk((IndChunk*)image.get());
  uint8_t chunk[20] = {};
  // The index's own entry takes one of the 23 slots, which leaves 22 for other kinds, 1 to 22.
  for (int k = 1; k < 23; k++) {
    // Six tag characters plus the terminator that snprintf writes, for example "!K0100".
    char tag[7];
    snprintf(tag, sizeof(tag), "!K%02d00", k);
    SetChunkSizeAndTag(chunk, 20, tag);
    ASSERT_NE(nullptr, AddChunk(image.get(), size, chunk)) << k;
  }
  IndChunk* index = (IndChunk*)image.get();
  EXPECT_EQ(23, +index->entryCount);
  SetChunkSizeAndTag(chunk, 20, "!K2300");
  EXPECT_EQ(nullptr, AddChunk(image.get(), size, chunk));
  EXPECT_EQ(23, +index->entryCount);
  EXPECT_EQ(nullptr, GetIndEntry(index, "!K2300"));
  // A known kind still goes in.
  SetChunkSizeAndTag(chunk, 20, "!K0500");
  // A kind that already has an entry needs no new slot, just a higher count, so a full table does
  // not stop it.
  EXPECT_NE(nullptr, AddChunk(image.get(), size, chunk));
  EXPECT_EQ(2, +GetIndEntry(index, "!K0500")->count);
}

TEST(SiAddChunk, RefusesWhatDoesNotFitOrDisagrees) {
  // Leaves 40 bytes after the index: enough for one chunk of 30 but not for two.
  const int64_t size = 512 + 40;
  std::unique_ptr<uint8_t[]> image(new uint8_t[size]());
  InitIndChunk((IndChunk*)image.get());
  IndChunk* index = (IndChunk*)image.get();
  uint8_t chunk[64] = {};
  SetChunkSizeAndTag(chunk, 30, "!AAA00");
  uint8_t* first = (uint8_t*)AddChunk(image.get(), size, chunk);
  // The first chunk goes directly behind the 512-byte index, and the returned pointer is its place
  // inside the image.
  ASSERT_EQ(image.get() + 512, first);
  EXPECT_EQ(nullptr, AddChunk(image.get(), size, chunk)); // no room for a second
  // A refused chunk must not be counted, or the index would describe a chunk that is not there.
  EXPECT_EQ(1, +GetIndEntry(index, "!AAA00")->count);
  SetChunkSizeAndTag(chunk, 8, "!BBB00"); // smaller than a header
  EXPECT_EQ(nullptr, AddChunk(image.get(), size, chunk));
  SetChunkSizeAndTag(chunk, 10, "!AAA00"); // size unlike its kind's
  EXPECT_EQ(nullptr, AddChunk(image.get(), size, chunk));
  // The index's own entry and "!AAA00"; the refused "!BBB00" must not have left an entry behind.
  EXPECT_EQ(2, +index->entryCount);
}

// Image numbers count from 0, so with two images 0 and 1 are valid and 2 is the first one refused.
TEST_F(SiFormat, ChunkReadersAndWriters) {
  Write(2, 1, true);
  FILE* f = OpenReadWrite();
  ASSERT_NE(nullptr, f);
  IndChunk index;
  ASSERT_EQ(1, GetIndChunk(0, f, &index));
  EXPECT_EQ(SiVersion03, GetSiVersion(&index));

  ImageChunk c;
  ASSERT_EQ(1, GetImageChunk(&index, 1, f, &c));
  EXPECT_EQ(2, +c.sliceNumber);
  EXPECT_EQ(0, GetImageChunk(&index, 2, f, &c));
  EXPECT_EQ(0, GetImageChunk(&index, -1, f, &c));
  EXPECT_EQ(0, GetImageChunk(nullptr, 0, f, &c));
  EXPECT_EQ(0, GetImageChunk(&index, 0, nullptr, &c));
  EXPECT_EQ(0, GetImageChunk(&index, 0, f, nullptr));

  // Writing image n == count fails and leaves the file alone.
  fclose(f);
  // Taken while the stream is closed, so no buffered data is missing from the reference copy.
  Bytes before = ReadFileBytes(path_);
  f = OpenReadWrite();
  c.windowLevel = 1234;
  EXPECT_EQ(0, PutImageChunk(&index, 2, f, &c));
  EXPECT_EQ(0, PutImageChunk(&index, -1, f, &c));
  // Closing flushes the stream, so a stray write by the refused calls would reach the file and
  // show in the comparison.
  fclose(f);
  EXPECT_EQ(before, ReadFileBytes(path_));

  f = OpenReadWrite();
  EXPECT_EQ(1, PutImageChunk(&index, 1, f, &c));
  ImageChunk back;
  // Reads right after a write on the same stream. C requires a seek or a flush between the two, so
  // the reader has to position the stream itself.
  ASSERT_EQ(1, GetImageChunk(&index, 1, f, &back));
  EXPECT_EQ(1234, +back.windowLevel);
  EXPECT_EQ(0, memcmp(&c, &back, sizeof(c)));

  // A file opened for reading only cannot be written.
  fclose(f);
  f = fopen(path_.c_str(), "rb");
  // The failed write on a read-only stream must come back as 0, not be lost; the reads on the same
  // stream still work.
  EXPECT_EQ(0, PutImageChunk(&index, 0, f, &c));
  ScanChunk scan;
  ASSERT_EQ(1, GetScanChunk(&index, f, &scan));
  EXPECT_EQ(0, PutScanChunk(&index, f, &scan));
  fclose(f);
}

TEST_F(SiFormat, UnknownVersionReadsAndWritesNothing) {
  Write(1, 1, false);
  FILE* f = OpenReadWrite();
  IndChunk index;
  ASSERT_EQ(1, GetIndChunk(0, f, &index));
  // Changed in memory alone; the file stays a valid "03.00" one. The refusals therefore come from
  // the version in the index that is passed in.
  memcpy(index.version, "04.00", 6);
  PatientChunk p;
  EXPECT_EQ(0, GetPatientChunk(&index, f, &p));
  EXPECT_EQ(0, PutPatientChunk(&index, f, &study_.patient));
  // The text starts with a known version but fills all six bytes, so a comparison of the first
  // five characters would wrongly accept it.
  memcpy(index.version, "03.00x", 6); // no terminator
  EXPECT_EQ(SiVersionUnknown, GetSiVersion(&index));
  fclose(f);
}

// The image records the updaters see.
struct UpdaterStudy {
  // The records and the chunks they point to live in one object, so they share a lifetime and the
  // fixture frees them together.
  StudyRecord study;
  ImageRecord scoutImage;
  ImageRecord image;
  ImageChunk ownChunk;
  ScoutChunk scoutChunk;
  ScanChunk scanChunk;
};

// Builds the linked records the updaters work on from copies of the written study, so that a test
// can change them without altering study_. It also makes the study the active one and keeps one
// stream open for updaters and checks.
class SiUpdaters : public SiFormat {
 protected:
  void SetUp() override {
    Write(2, 2, true);
    u_.reset(new UpdaterStudy());
    // Has to come before the pointers are set, since it would wipe them. It also leaves
    // image.scoutChunk null, which is what marks that record as not being a scout.
    memset(u_.get(), 0, sizeof(UpdaterStudy));
    u_->scanChunk = study_.scan;
    u_->scoutChunk = study_.scout;
    // The last of the 2 x 2 images. Tests also pass other image numbers, so the record's chunk and
    // the chunk updated in the file need not be the same image.
    u_->ownChunk = study_.images[3];
    u_->study.scanChunk = &u_->scanChunk;
    u_->study.scoutChunk = &u_->scoutChunk;
    // Below 7, so the tests take the older label path unless they raise it.
    u_->study.softwareVersion = 6.2;
    u_->scoutImage.scoutChunk = &u_->scoutChunk;
    // Points into the scout chunk itself, so a change made through this record is a change to
    // scoutChunk.
    u_->scoutImage.imageChunk = &u_->scoutChunk.image;
    u_->scoutImage.study = &u_->study;
    u_->image.imageChunk = &u_->ownChunk;
    u_->image.study = &u_->study;
    // The active study is a global. It is saved here and put back in TearDown, so that no later
    // test is left with a pointer into this freed object.
    savedActive_ = gActiveStudy;
    gActiveStudy = &u_->study;
    file_ = OpenReadWrite();
    ASSERT_NE(nullptr, file_);
    ASSERT_EQ(1, GetIndChunk(0, file_, &index_));
  }
  void TearDown() override {
    // Runs even when SetUp stopped early, so the file may never have been opened; a test that
    // closes it itself sets it to null.
    if (file_) fclose(file_);
    gActiveStudy = savedActive_;
  }
  // Uses EXPECT because it returns a value. The chunk is zeroed first, so a failed read leads to
  // defined comparisons and not to uninitialised bytes.
  ImageChunk ReadImage(int n) {
    ImageChunk c;
    memset(&c, 0, sizeof(c));
    EXPECT_EQ(1, GetImageChunk(&index_, n, file_, &c));
    return c;
  }

  std::unique_ptr<UpdaterStudy> u_;
  StudyRecord* savedActive_ = nullptr;
  // Owned by the fixture and closed in TearDown.
  FILE* file_ = nullptr;
  IndChunk index_;
};

// The window comes from the image record but the flips from the chunk that record points to, so
// both are set before the call.
TEST_F(SiUpdaters, UpdateImageChunkWritesWindowAndFlips) {
  u_->image.windowLevel = 900;
  u_->image.windowWidth = 1800;
  u_->ownChunk.flipFlags = 5;
  ImageChunk before = ReadImage(3);
  ASSERT_EQ(1, UpdateImageChunk(file_, &u_->image, 3));
  ImageChunk after = ReadImage(3);
  EXPECT_EQ(900, +after.windowLevel);
  EXPECT_EQ(1800, +after.windowWidth);
  EXPECT_EQ(5, +after.flipFlags);
  // Puts the three expected changes back, so that the whole-chunk comparison proves that nothing
  // else in the image was altered.
  after.windowLevel = before.windowLevel;
  after.windowWidth = before.windowWidth;
  after.flipFlags = before.flipFlags;
  EXPECT_EQ(0, memcmp(&before, &after, sizeof(before)));
  // 2 x 2 images are numbered 0 to 3, so 4 is just past the end.
  EXPECT_EQ(0, UpdateImageChunk(file_, &u_->image, 4));
}

// The two updaters run one after the other on the same chunk: the scan number from the first must
// survive the second, which takes its texts from the active study.
TEST_F(SiUpdaters, ScanUpdaters) {
  ASSERT_EQ(1, UpdateScanChunk(file_, 77));
  memset(u_->study.enhancementSet, 0, sizeof(u_->study.enhancementSet));
  memcpy(u_->study.enhancementSet, "Edge 2", 6);
  // The length of 14 includes the terminator after the 13 characters.
  memcpy(u_->scanChunk.derivation, "MIP of scan 4", 14);
  ASSERT_EQ(1, SetScanChunk(file_));
  ScanChunk scan;
  ASSERT_EQ(1, GetScanChunk(&index_, file_, &scan));
  EXPECT_EQ(77, +scan.scanNumber);
  EXPECT_STREQ("fpval", scan.displayValuesMarker);
  EXPECT_STREQ("Edge 2", scan.filterName);
  EXPECT_STREQ("MIP of scan 4", scan.derivation);
  EXPECT_EQ(+study_.scan.studyNumber, +scan.studyNumber);

  // Without an active study there is nothing to copy from, so the call fails. TearDown restores
  // the global afterwards.
  gActiveStudy = nullptr;
  EXPECT_EQ(0, SetScanChunk(file_));
}

// Below version 7 the labels passed by the caller are stored as given. Image 1 is updated while
// the record's own chunk is a copy of image 3, so the flips seen afterwards come from the record.
TEST_F(SiUpdaters, TotalUpdateOfImageChunkOlderSoftwareTakesGivenLabels) {
  // The first value ends up as the ROI kind and the last as its window.
  int16_t roi[7] = {2, 100, 110, 40, 30, 700, 1400};
  // Four arrows of three values each, stored row by row: the sixth value, -90, is arrows[1][2].
  int16_t arrows[12] = {10, 11, -45, 20, 21, -90, -1, -1, -1, -1, -1, -1};
  u_->ownChunk.flipFlags = 2;
  ASSERT_EQ(1, TotalUpdateOfImageChunk(file_, 1000, 2000, 2.0f, 64, 65, roi, arrows, 7, 1, "SI", "LRAP",
                                       &u_->image));
  ImageChunk c = ReadImage(1);
  EXPECT_EQ(1000, +c.windowLevel);
  EXPECT_EQ(2000, +c.windowWidth);
  EXPECT_FLOAT_EQ(2.0f, c.zoom);
  EXPECT_EQ(64, +c.viewCentreX);
  EXPECT_EQ(65, +c.viewCentreY);
  // A shorter label is padded with zeros to four bytes, so nothing of an earlier, longer label
  // remains.
  EXPECT_EQ(0, memcmp(c.label1, "SI\0\0", 4));
  EXPECT_EQ(0, memcmp(c.label2, "LRAP", 4)); // a full field keeps no terminator
  EXPECT_EQ(2, +c.flipFlags);
  EXPECT_EQ(2, +c.roiKind);
  EXPECT_EQ(1400, +c.roiWindow);
  EXPECT_EQ(-90, +c.arrows[1][2]);
  // The argument was 7 and the field holds 1: a nonzero value is stored as a plain flag.
  EXPECT_EQ(1, +c.invert);

  // No ROI record: the file's ROI stays.
  ASSERT_EQ(1, TotalUpdateOfImageChunk(file_, 1, 2, 1.0f, 0, 0, nullptr, arrows, 0, 1, "A", "R",
                                       &u_->image));
  c = ReadImage(1);
  EXPECT_EQ(2, +c.roiKind);
  // The second call passed 0, so the flag is cleared again, unlike the ROI, which a null pointer
  // leaves alone.
  EXPECT_EQ(0, +c.invert);
}

// From version 7 the labels are worked out from the image plane, so the "X" and "Y" passed below
// must not reach the file.
TEST_F(SiUpdaters, TotalUpdateOfImageChunkVersion7UsesThePlane) {
  u_->study.softwareVersion = 7.0;
  // Axial, row toward the patient's left, column toward posterior.
  ImageChunk& own = u_->ownChunk;
  for (int k = 0; k < 6; k++) own.acquiredPlane[k] = 0;
  // The six values are the row direction (1, 0, 0) followed by the column direction (0, 1, 0).
  own.acquiredPlane[0] = 1.0;
  own.acquiredPlane[4] = 1.0;
  own.planeAngle1 = own.planeAngle2 = own.planeAngle3 = 0;
  int16_t arrows[12];
  for (int i = 0; i < 12; i++) arrows[i] = -1;
  ASSERT_EQ(1, TotalUpdateOfImageChunk(file_, 1, 2, 1.0f, 0, 0, nullptr, arrows, 0, 2, "X", "Y", &u_->image));
  ImageChunk c = ReadImage(2);
  // Labels name the edges the directions point away from: a column running to posterior has A at
  // the top, and a row running to the left has R at the left edge. The string is built from
  // exactly four bytes because a full field has no terminator.
  EXPECT_STREQ("A", std::string(c.label1, 4).c_str());
  EXPECT_STREQ("R", std::string(c.label2, 4).c_str());
}

TEST_F(SiUpdaters, ScoutUpdaters) {
  u_->scoutImage.windowLevel = 321;
  u_->scoutImage.windowWidth = 654;
  ASSERT_EQ(1, UpdateScoutChunk(file_, &u_->scoutImage));
  EXPECT_EQ(321, +u_->scoutChunk.image.windowLevel); // in memory too
  ScoutChunk s;
  ASSERT_EQ(1, GetScoutChunk(&index_, file_, &s));
  EXPECT_EQ(321, +s.image.windowLevel);
  EXPECT_EQ(654, +s.image.windowWidth);

  // Zoom and view centre from the shown part; the scout is 256 wide.
  u_->scoutImage.sourceX = 10;
  u_->scoutImage.sourceY = 20;
  u_->scoutImage.sourceWidth = 128;
  u_->scoutImage.sourceHeight = 100;
  int16_t roi[7] = {1, 50, 60, 10, 12, 300, 600};
  ASSERT_EQ(1, TotalOfUpdateScoutChunk(file_, &u_->scoutImage, roi));
  ASSERT_EQ(1, GetScoutChunk(&index_, file_, &s));
  // 256 / 128 = 2 for the zoom. The centre is the start of the shown part plus half its size: 10 +
  // 64 = 74 and 20 + 50 = 70.
  EXPECT_FLOAT_EQ(2.0f, s.image.zoom);
  EXPECT_EQ(74, +s.image.viewCentreX);
  EXPECT_EQ(70, +s.image.viewCentreY);
  EXPECT_EQ(1, +s.image.roiKind);
  EXPECT_EQ(600, +s.image.roiWindow);
  // File and memory must agree on the whole body after an update; the header is left out.
  EXPECT_EQ(0, memcmp((uint8_t*)&s + 16, (uint8_t*)&u_->scoutChunk + 16, sizeof(s) - 16));

  // This record has a null scoutChunk, so the scout updater must refuse it instead of following
  // the pointer.
  ImageRecord notScout = u_->image;
  EXPECT_EQ(0, UpdateScoutChunk(file_, &notScout));
}

// The comment field has 80 bytes, so appended text may reach 79 characters and a terminator.
TEST_F(SiUpdaters, PatientCommentStaysWithin79) {
  const char* marker = " NOT FOR DIAGNOSIS!";
  ASSERT_EQ(19u, strlen(marker));
  PatientChunk p;
  ASSERT_EQ(1, GetPatientChunk(&index_, file_, &p));
  memset(p.comments, 0, sizeof(p.comments));
  memset(p.comments, 'c', 70);
  ASSERT_EQ(1, PutPatientChunk(&index_, file_, &p));

  ASSERT_EQ(1, TotalUpdateOfPatientChunk(file_, marker));
  ASSERT_EQ(1, GetPatientChunk(&index_, file_, &p));
  // 70 characters leave room for 9, so the marker is cut after " NOT FOR " to reach 79.
  EXPECT_EQ(std::string(70, 'c') + " NOT FOR ", std::string(p.comments));
  EXPECT_EQ(79u, strlen(p.comments));

  // Containing the marker: nothing changes.
  memset(p.comments, 0, sizeof(p.comments));
  snprintf(p.comments, sizeof(p.comments), "Motion.%s", marker);
  ASSERT_EQ(1, PutPatientChunk(&index_, file_, &p));
  // ReadFileBytes opens the file by its path and would not see data still buffered in file_.
  fflush(file_);
  Bytes before = ReadFileBytes(path_);
  ASSERT_EQ(1, TotalUpdateOfPatientChunk(file_, marker));
  fflush(file_);
  EXPECT_EQ(before, ReadFileBytes(path_));

  // A full 80-character field gets nothing appended and is not cut.
  memset(p.comments, 'x', sizeof(p.comments));
  ASSERT_EQ(1, PutPatientChunk(&index_, file_, &p));
  ASSERT_EQ(1, TotalUpdateOfPatientChunk(file_, marker));
  ASSERT_EQ(1, GetPatientChunk(&index_, file_, &p));
  // Compared by length because all 80 bytes are text, with no terminator to stop at.
  EXPECT_EQ(std::string(80, 'x'), std::string(p.comments, 80));

  // Short comments get the whole marker.
  memset(p.comments, 0, sizeof(p.comments));
  memcpy(p.comments, "Ok", 2);
  ASSERT_EQ(1, PutPatientChunk(&index_, file_, &p));
  ASSERT_EQ(1, TotalUpdateOfPatientChunk(file_, marker));
  ASSERT_EQ(1, GetPatientChunk(&index_, file_, &p));
  // 2 + 19 = 21 characters, well inside the limit, so nothing is cut.
  EXPECT_STREQ("Ok NOT FOR DIAGNOSIS!", p.comments);
}

// The updaters read a chunk before changing it, so a chunk that fails its tag check must end the
// update without a write.
TEST_F(SiUpdaters, NothingIsWrittenWhenTheReadFails) {
  fclose(file_);
  Bytes b = ReadFileBytes(path_);
  // Damages the chunk header and not the index, so the index lookup still succeeds and the failure
  // comes from the chunk itself.
  PutText(&b, 1370 + 2, "!SCN99", 6); // the scan chunk no longer reads
  ASSERT_TRUE(WriteFileBytes(path_, b));
  file_ = OpenReadWrite();
  EXPECT_EQ(0, UpdateScanChunk(file_, 5));
  EXPECT_EQ(0, SetScanChunk(file_));
  fclose(file_);
  // Keeps TearDown from closing the stream a second time.
  file_ = nullptr;
  EXPECT_EQ(b, ReadFileBytes(path_));
}

// Plane labels: the class and the direction the plane's third vector names.
TEST(OrientationLabels, PlaneLabelTable) {
  struct Case {
    double a, b, c;
    // Capitals stand for a plane exactly along the axes, with angles of 0 or 90 in this table. A
    // tilt, such as 10 or 80 degrees, gives lower case and an arrow in place of the letters.
    const char* label;
  } cases[] = {
      {0, 0, 0, "AXI A/P"},  {0, 0, 90, "AXI L/R"},  {90, 0, 0, "SAG A/P"}, {90, 0, 90, "SAG S/I"},
      {0, 90, 0, "COR S/I"}, {0, 90, 90, "COR L/R"}, {0, 10, 0, "axi /\\"}, {0, 10, 90, "axi ->"},
      {80, 0, 0, "sag ->"}, {0, 80, 0, "cor /\\"},
  };
  for (const Case& k : cases) {
    char text[16];
    FormatPlaneLabel(k.a, k.b, k.c, text, sizeof(text));
    EXPECT_STREQ(k.label, text) << k.a << " " << k.b << " " << k.c;
  }
}

TEST(OrientationLabels, ClassAndCodes) {
  double p[3], q[3], r[3];
  int cls, cI, cL, cA;
  RotationMatrixFromAngles(p, q, r, 0, 0, 0);
  ClassifyPlaneOrientation(p, q, r, &cls, &cI, &cL, &cA);
  EXPECT_EQ(PlaneAxial, cls);
  EXPECT_EQ(1, cI);
  EXPECT_EQ(2, cL);
  EXPECT_EQ(3, cA);
  RotationMatrixFromAngles(p, q, r, 90, 0, 0);
  // Compared with a tolerance because the cosine of 90 degrees does not come out as exactly 0 in
  // floating point.
  EXPECT_NEAR(1.0, p[1], 1e-12);
  EXPECT_NEAR(-1.0, q[0], 1e-12);
  EXPECT_NEAR(1.0, r[2], 1e-12);
  ClassifyPlaneOrientation(p, q, r, &cls, &cI, &cL, &cA);
  EXPECT_EQ(PlaneSagittal, cls);
  // The codes fit signed vector numbers, one for each patient axis, with p = 1, q = 2 and r = 3.
  // After the 90 degree turn the first axis lies along -q, the second along p and the third along
  // r, which gives -2, 1 and 3.
  EXPECT_EQ(-2, cI);
  EXPECT_EQ(1, cL);
  EXPECT_EQ(3, cA);
}

TEST(OrientationLabels, EdgeLettersTable) {
  struct Case {
    // Row and column direction of the image. Each edge takes the letters opposite to its
    // direction, larger component first: u = (0.8, 0.6, 0) runs mainly left and partly posterior,
    // so the left edge reads "RA". A component of 0.17 is still named, one of 0.01 is not.
    double u[3], v[3];
    // The angles give the plane text, apart from the arrow of an oblique plane: the last two rows
    // share their angles and differ only in u and v, yet their arrows differ.
    double a, b, c;
    const char* top;
    const char* left;
    const char* plane;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 0, 0, 0, "A", "R", "AXI A/P"},
      {{-1, 0, 0}, {0, -1, 0}, 0, 0, 0, "P", "L", "AXI A/P"},
      {{0, -1, 0}, {0, 0, 1}, 90, 0, 0, "I", "P", "SAG A/P"},
      {{0.8, 0.6, 0}, {0, 0, -1}, 0, 0, 0, "S", "RA", "AXI A/P"},
      {{0.01, 0, 0}, {0, 0, 0}, 0, 0, 0, "", "", "AXI A/P"}, // too small to name
      // Oblique axial: the arrow follows whether R lies along the row or column.
      {{1, 0, 0}, {0, 1, 0}, 0, 10, 0, "A", "R", "axi ->"},
      {{1, 0, 0}, {0, -0.98480775301220802, -0.17364817766693033}, 0, 10, 0, "PS", "R", "axi /\\"},
  };
  for (const Case& k : cases) {
    // The edge labels in the table have at most two letters, so four bytes hold them with the
    // terminator.
    char top[4], left[4], plane[16];
    FormatImageOrientationLabels(k.u, k.v, k.a, k.b, k.c, top, sizeof(top), left, sizeof(left), plane,
                                 sizeof(plane));
    EXPECT_STREQ(k.top, top) << k.plane;
    EXPECT_STREQ(k.left, left) << k.plane;
    EXPECT_STREQ(k.plane, plane);
  }
}

}  // namespace

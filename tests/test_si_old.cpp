// Study files of the older versions "02.00" and "00.00": reading through the
// converters, writing "02.00" back, refusing writes to "00.00", and the text and
// time conversions between the layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/si_chunk_io.h"
#include "store/si_file.h"
#include "store/si_old.h"
#include "store/si_text.h"
#include "store/si_update.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Owns the four results of one load. The destructor also runs when a failed ASSERT leaves the test
// early, so no test frees chunks itself. A test that compares two files needs two of these.
struct Loaded {
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* scout = nullptr;
  ImageChunk* images = nullptr;
  ~Loaded() { FreeSiChunks(&patient, &scan, &scout, &images); }
  int Load(const std::string& path) { return LoadSiChunks(path.c_str(), &patient, &scan, &scout, &images); }
};

class SiOld : public ::testing::Test {
 protected:
  // Keeps the generated bytes and record offsets in fixture_, so a test can later compare the file
  // on disk with them. A second call replaces fixture_ and path_, but the version is part of the
  // file name, so the earlier file stays. The return type must be void, because a failed
  // ASSERT_TRUE leaves through a plain return.
  void Write(const char* version) {
    fixture_ = BuildOldStudyFile(version);
    path_ = dir_.File(std::string("old-") + version + ".si");
    ASSERT_TRUE(WriteFileBytes(path_, fixture_.bytes));
  }
  TempDir dir_;
  OldFixture fixture_;
  std::string path_;
};

// Record text fields may be full and then have no terminator, so the length search stops at the
// field's size. Constructing a string straight from the pointer could run on into the next field.
static std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

TEST_F(SiOld, Version02ReadsAsCurrentRecords) {
  Write("02.00");
  Loaded l;
  ASSERT_EQ(1, l.Load(path_));

  const PatientChunk& p = *l.patient;
  // The unary plus hands EXPECT_EQ a temporary instead of the field itself. EXPECT_EQ takes its
  // arguments by const reference, and such a reference can't be bound to a misaligned field of a
  // packed record. It also promotes small integers, so a failure prints numbers. EXPECT_FLOAT_EQ
  // takes values and needs no plus.
  EXPECT_EQ(858, +p.header.size);
  EXPECT_EQ(0, memcmp(p.header.tag, "!PAT03", 6));
  EXPECT_EQ(0, +p.header.previous);
  // A full old field is copied to its end and no further: the ID after it stays out.
  EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", Field(p.patientName, sizeof(p.patientName)));
  EXPECT_EQ("OLD-0042", Field(p.patientId, sizeof(p.patientId)));
  EXPECT_EQ("07/04/1950", Field(p.birthDate, sizeof(p.birthDate)));
  EXPECT_EQ("Dr. Old Reading", Field(p.readingPhysician, sizeof(p.readingPhysician)));
  EXPECT_EQ("SYS-OLD", Field(p.systemText, sizeof(p.systemText)));
  EXPECT_EQ("carried-230", Field(p.carried385, sizeof(p.carried385)));
  EXPECT_EQ("c8", Field(p.carried452, sizeof(p.carried452)));
  EXPECT_EQ("12/26/2026", Field(p.studyDate, sizeof(p.studyDate)));
  EXPECT_EQ("01:05 PM", Field(p.studyTime, sizeof(p.studyTime)));
  EXPECT_EQ("KNEE", Field(p.studyRegion, sizeof(p.studyRegion)));
  EXPECT_EQ("carried-351", Field(p.carried502, sizeof(p.carried502)));
  EXPECT_EQ("Old comment", Field(p.comments, sizeof(p.comments)));
  EXPECT_EQ(0.0f, +p.weightKg);

  const ScanChunk& s = *l.scan;
  EXPECT_EQ(0, memcmp(s.header.tag, "!SCN03", 6));
  // 40000 is above 32767: read as a signed 16-bit value it would come out as 40000 - 65536 =
  // -25536. The scout's own study number is 39999, so taking one for the other also fails.
  EXPECT_EQ(40000, +s.studyNumber); // unsigned in the old layout
  EXPECT_EQ(7, +s.scanNumber);
  EXPECT_EQ(3, +s.slices);
  EXPECT_EQ(1, +s.imagesPerSlice);
  EXPECT_EQ(1, +s.scoutFlag);
  EXPECT_EQ("12/26/26", Field(s.seriesDate, sizeof(s.seriesDate)));
  EXPECT_EQ("FSE", Field(s.pulseSequence, sizeof(s.pulseSequence)));
  EXPECT_EQ("carried-226", Field(s.carried230, sizeof(s.carried230)));
  EXPECT_EQ(1015, +s.bedPosition);
  EXPECT_EQ(160, +s.acqMatrixPhase);
  EXPECT_FLOAT_EQ(2.0f, s.acquisitions);
  EXPECT_EQ(13, +s.carried288[2]);
  EXPECT_EQ(2, +s.patientOrientation);
  EXPECT_EQ(14, +s.carried298);
  EXPECT_EQ(15, +s.carried300);
  EXPECT_EQ(192, +s.reconMatrixPhase);
  EXPECT_EQ("Sharp", Field(s.filterName, sizeof(s.filterName)));
  EXPECT_EQ(100, +s.carried324);
  EXPECT_EQ(101, +s.tuningVaractor1);
  EXPECT_EQ(103, +s.receiverFineGain1);
  EXPECT_EQ(105, +s.calibrationFlags);
  EXPECT_EQ("5.1", Field(s.softwareRelease, sizeof(s.softwareRelease)));
  EXPECT_EQ(21, +s.siteNumber);
  EXPECT_EQ("fpval", Field(s.displayValuesMarker, sizeof(s.displayValuesMarker)));
  EXPECT_EQ(2, +s.elapsedImageNumber);
  EXPECT_EQ(45, +s.elapsedImageTime);
  // The receiver gains here are expected at -1, while the power amplifier value and centre
  // frequency below are expected at 0. A record that was merely zero-filled would therefore not
  // pass.
  EXPECT_EQ(-1, +s.receiverCoarseGain1);
  EXPECT_EQ(-1, +s.receiverFineGain2);
  EXPECT_EQ(-1, +s.receiverCoarseGain2);
  EXPECT_EQ(0, +s.powerAmpValue);
  EXPECT_EQ(0.0, +s.centreFrequency);

  const ScoutChunk& c = *l.scout;
  EXPECT_EQ(1188, +c.image.header.size);
  EXPECT_EQ(0, memcmp(c.image.header.tag, "!SCT03", 6));
  EXPECT_FLOAT_EQ(0.5f, c.image.pixelsPerMm);
  EXPECT_EQ(90, +c.image.planeAngle1);
  EXPECT_EQ(39999, +c.scoutStudyNumber);
  EXPECT_EQ(3, +c.scoutSlices);
  EXPECT_EQ("SCOUT", Field(c.scoutPulseSequence, sizeof(c.scoutPulseSequence)));
  EXPECT_EQ("carried-206", Field(c.carried319, sizeof(c.carried319)));
  EXPECT_EQ(204, +c.scoutMatrixValues[4]);
  EXPECT_FLOAT_EQ(1.0f, c.scoutAcquisitions);
  EXPECT_EQ("00:12", Field(c.scoutAcquisitionTime, sizeof(c.scoutAcquisitionTime)));
  EXPECT_EQ(128, +c.scoutAcqMatrixPhase);
  EXPECT_EQ(333, +c.carried445);
  EXPECT_EQ(300, +c.carried467[0]);
  EXPECT_EQ(305, +c.scoutAcquiredPartitions);
  EXPECT_EQ(306, +c.scoutImageNumber);
  EXPECT_EQ(307, +c.scoutImageTime);
  // Checks both ends of the table. Element [47][3] is number 47 * 4 + 3 = 191 counted from 0, and
  // 191 - 96 = 95, which fits a count running up from -96. A wrong stride or a lost sign shows at
  // one end or the other.
  EXPECT_EQ(-96, +c.scoutGroups[0][0]);
  EXPECT_EQ(95, +c.scoutGroups[47][3]);
  EXPECT_EQ(0.0f, +c.scoutReconMatrixFactor);

  for (int n = 0; n < 3; n++) {
    const ImageChunk& i = l.images[n];
    SCOPED_TRACE(n);
    EXPECT_EQ(259, +i.header.size);
    EXPECT_EQ(0, memcmp(i.header.tag, "!IMG03", 6));
    EXPECT_EQ(0, +i.header.next); // links are not carried over
    EXPECT_EQ(n + 1, +i.sliceNumber);
    EXPECT_EQ(1, +i.echoNumber);
    EXPECT_FLOAT_EQ(25.6f, i.fovCm);
    EXPECT_FLOAT_EQ(-2.5f, i.sliceCentre2);
    // This value differs per image (0, 5, 10), so together with the slice number it shows that the
    // records arrive in order and that one record isn't read three times.
    EXPECT_FLOAT_EQ(5.0f * n, i.sliceCentre3);
    EXPECT_FLOAT_EQ(7.25f, i.carried44);
    EXPECT_EQ(256, +i.columns);
    EXPECT_FLOAT_EQ(15.0f, i.te);
    EXPECT_FLOAT_EQ(500.0f, i.tr);
    EXPECT_EQ(111, +i.carried68);
    EXPECT_EQ(800, +i.windowLevel);
    EXPECT_EQ(1600, +i.windowWidth);
    EXPECT_EQ(222, +i.carried76);
    EXPECT_EQ("A", Field(i.label1, 4));
    EXPECT_EQ("RL", Field(i.label2, 4));
    EXPECT_FLOAT_EQ(90.0f, i.flipAngle);
    EXPECT_FLOAT_EQ(3.5f, i.carried90);
    EXPECT_FLOAT_EQ(1.0f, i.zoom);
    EXPECT_EQ(128, +i.viewCentreY);
    EXPECT_EQ(-1, +i.roiKind);
    EXPECT_EQ(-1, +i.arrows[3][2]);
    EXPECT_EQ(0.0, +i.pixelSlope);
    EXPECT_EQ(0, +i.flipFlags);
  }
}

TEST_F(SiOld, Version00ReadsLikeVersion02) {
  Write("02.00");
  Loaded two;
  ASSERT_EQ(1, two.Load(path_));
  Write("00.00");
  Loaded zero;
  ASSERT_EQ(1, zero.Load(path_));
  // Compares whole records, so every byte counts, including fields no other test names. Anything
  // that depends on the file's version must not leak into the converted records.
  EXPECT_EQ(0, memcmp(two.patient, zero.patient, sizeof(PatientChunk)));
  EXPECT_EQ(0, memcmp(two.scan, zero.scan, sizeof(ScanChunk)));
  EXPECT_EQ(0, memcmp(two.scout, zero.scout, sizeof(ScoutChunk)));
  EXPECT_EQ(0, memcmp(two.images, zero.images, 3 * sizeof(ImageChunk)));
}

TEST_F(SiOld, Version02WritesBackUnchangedRecordsByteForByte) {
  Write("02.00");
  FILE* f = fopen(path_.c_str(), "r+b");
  ASSERT_NE(nullptr, f);
  IndChunk index;
  // The index comes first: the Get and Put calls below all take it along with the open file.
  ASSERT_EQ(1, GetIndChunk(0, f, &index));
  PatientChunk p;
  ScanChunk s;
  ScoutChunk c;
  ASSERT_EQ(1, GetPatientChunk(&index, f, &p));
  ASSERT_EQ(1, GetScanChunk(&index, f, &s));
  ASSERT_EQ(1, GetScoutChunk(&index, f, &c));
  EXPECT_EQ(1, PutPatientChunk(&index, f, &p));
  EXPECT_EQ(1, PutScanChunk(&index, f, &s));
  EXPECT_EQ(1, PutScoutChunk(&index, f, &c));
  for (int n = 0; n < 3; n++) {
    ImageChunk i;
    ASSERT_EQ(1, GetImageChunk(&index, n, f, &i));
    EXPECT_EQ(1, PutImageChunk(&index, n, f, &i));
  }
  // Closing flushes the buffered writes. ReadFileBytes gets only the path, so it would miss
  // anything still held in this stream's buffer.
  fclose(f);
  // Unconverted bytes and the old links survive.
  EXPECT_EQ(fixture_.bytes, ReadFileBytes(path_));
}

TEST_F(SiOld, Version02WritesConvertedValues) {
  Write("02.00");
  FILE* f = fopen(path_.c_str(), "r+b");
  ASSERT_NE(nullptr, f);
  IndChunk index;
  ASSERT_EQ(1, GetIndChunk(0, f, &index));

  // TE, TR, TI: the integer part of value + 0.5.
  struct Whole {
    float value;
    // Worked through: 14.6 + 0.5 = 15.1 gives 15, 14.4 + 0.5 = 14.9 gives 14, and 14.5 + 0.5 =
    // 15.0 gives 15. 1e9 doesn't fit a signed 16-bit field and is held at its maximum, 32767.
    int written;
  } cases[] = {{14.6f, 15}, {14.4f, 14}, {14.5f, 15}, {0.0f, 0}, {1e9f, 32767}};
  // Old image records are 148 bytes each and lie back to back, so this is the file offset of the
  // second one, index 1.
  size_t image1 = fixture_.imageAt + 148;
  for (const Whole& w : cases) {
    ImageChunk i;
    ASSERT_EQ(1, GetImageChunk(&index, 1, f, &i));
    i.te = w.value;
    i.tr = w.value;
    ASSERT_EQ(1, PutImageChunk(&index, 1, f, &i));
    fflush(f);
    Bytes b = ReadFileBytes(path_);
    EXPECT_EQ(w.written, GetBe16(b, image1 + 56)) << w.value;
    EXPECT_EQ(w.written, GetBe16(b, image1 + 58)) << w.value;
    EXPECT_EQ(0xA5, b[image1 + 72]); // unconverted
    // The expected link works out to imageAt + 1, the start of image record 0 plus one. The
    // converted record has no such link to give back, so the write must leave the bytes already in
    // the file.
    EXPECT_EQ((int32_t)image1 + 1 - 148, GetBe32(b, image1 + 8)); // link kept
  }

  // Study time back to 24 hours; a long name cut to the old field.
  struct Time {
    const char* stored;
    // Hours after noon gain 12 (1 + 12 = 13). Noon is stored as hour 00 with PM, so "00:30 PM"
    // becomes 12:30, while "00:30 AM" stays 00:30.
    const char* old;
  } times[] = {{"01:05 PM", "13:05"}, {"00:30 PM", "12:30"}, {"00:30 AM", "00:30"}, {"09:15 AM", "09:15"}};
  for (const Time& t : times) {
    PatientChunk p;
    ASSERT_EQ(1, GetPatientChunk(&index, f, &p));
    CopySiText(p.studyTime, sizeof(p.studyTime), t.stored, strlen(t.stored));
    // Fills the whole current field and leaves no terminator. The old name field covers bytes 16
    // to 55 of the record and the ID starts at 56, so a copy one byte too long would damage the ID
    // checked below.
    memset(p.patientName, 'N', sizeof(p.patientName));
    ASSERT_EQ(1, PutPatientChunk(&index, f, &p));
    fflush(f);
    Bytes b = ReadFileBytes(path_);
    // Six bytes take in the five characters and the terminator, so leftovers of a longer text
    // would be noticed.
    EXPECT_EQ(0, memcmp(&b[fixture_.patientAt + 321], t.old, 6)) << t.stored;
    EXPECT_EQ(std::string(40, 'N'), std::string((const char*)&b[fixture_.patientAt + 16], 40));
    EXPECT_EQ("OLD-0042", std::string((const char*)&b[fixture_.patientAt + 56]));
    EXPECT_EQ(0xC3, b[fixture_.patientAt + 305]);
    // And reads back as the stored time.
    ASSERT_EQ(1, GetPatientChunk(&index, f, &p));
    EXPECT_EQ(t.stored, Field(p.studyTime, sizeof(p.studyTime)));
  }

  // The study number keeps its low 16 bits.
  ScanChunk s;
  ASSERT_EQ(1, GetScanChunk(&index, f, &s));
  s.studyNumber = 70000;
  ASSERT_EQ(1, PutScanChunk(&index, f, &s));
  ASSERT_EQ(1, GetScanChunk(&index, f, &s));
  // 70000 - 65536 = 4464 is what comes back: the excess is dropped, not held at a maximum as with
  // TE and TR.
  EXPECT_EQ(70000 & 0xffff, +s.studyNumber);
  fclose(f);
  Bytes b = ReadFileBytes(path_);
  EXPECT_EQ(0xEE, b[fixture_.scanAt + 296]);
  EXPECT_EQ(0x77, b[fixture_.scanAt + 400]);
}

TEST_F(SiOld, Version02TakesTheUpdaters) {
  Write("02.00");
  FILE* f = fopen(path_.c_str(), "r+b");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(1, UpdateScanChunk(f, 99));
  // The text begins with a space because it is joined directly to the existing comment.
  ASSERT_EQ(1, TotalUpdateOfPatientChunk(f, " NOT FOR DIAGNOSIS!"));
  fclose(f);
  Loaded l;
  ASSERT_EQ(1, l.Load(path_));
  EXPECT_EQ(99, +l.scan->scanNumber);
  EXPECT_EQ("Old comment NOT FOR DIAGNOSIS!", Field(l.patient->comments, sizeof(l.patient->comments)));
}

TEST_F(SiOld, Version00RefusesEveryWrite) {
  Write("00.00");
  FILE* f = fopen(path_.c_str(), "r+b");
  ASSERT_NE(nullptr, f);
  IndChunk index;
  ASSERT_EQ(1, GetIndChunk(0, f, &index));
  EXPECT_EQ(SiVersion00, GetSiVersion(&index));
  PatientChunk p;
  ScanChunk s;
  ScoutChunk c;
  ImageChunk i;
  // All four reads must succeed first. The zeros from the Put calls then come from the refusal to
  // write, not from records that couldn't be found.
  ASSERT_EQ(1, GetPatientChunk(&index, f, &p));
  ASSERT_EQ(1, GetScanChunk(&index, f, &s));
  ASSERT_EQ(1, GetScoutChunk(&index, f, &c));
  ASSERT_EQ(1, GetImageChunk(&index, 0, f, &i));
  EXPECT_EQ(0, PutPatientChunk(&index, f, &p));
  EXPECT_EQ(0, PutScanChunk(&index, f, &s));
  EXPECT_EQ(0, PutScoutChunk(&index, f, &c));
  EXPECT_EQ(0, PutImageChunk(&index, 0, f, &i));
  EXPECT_EQ(0, UpdateScanChunk(f, 5));
  EXPECT_EQ(0, TotalUpdateOfPatientChunk(f, " NOT FOR DIAGNOSIS!"));
  fclose(f);
  // Returning 0 isn't enough: the file must also be untouched, so a write that starts and then
  // gives up fails here.
  EXPECT_EQ(fixture_.bytes, ReadFileBytes(path_));
}

TEST_F(SiOld, UnreadableImageRecordFailsTheRead) {
  // Each case breaks one thing in a fresh fixture. Tag "!IMG03" and size 259 are those of a
  // current image record, so these cases make an old file claim the newer layout in one place. The
  // offset imageAt + 148 + 2 is the tag of record 1, since the tag follows the 2-byte size word.
  struct Damage {
    const char* name;
    void (*apply)(OldFixture* f);
    int failing; // the record that no longer reads
  } cases[] = {
      {"truncated in the last record", [](OldFixture* f) { f->bytes.resize(f->bytes.size() - 10); }, 2},
      {"wrong tag", [](OldFixture* f) { PutText(&f->bytes, f->imageAt + 148 + 2, "!IMG03", 6); }, 1},
      {"size word", [](OldFixture* f) { PutBe16(&f->bytes, f->imageAt, 259); }, 0},
      {"entry size", [](OldFixture* f) { PutBe16(&f->bytes, IndEntryAt(4) + 16, 259); }, 0},
      {"entry offset 1", [](OldFixture* f) { PutBe32(&f->bytes, IndEntryAt(4) + 8, 1); }, 0},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    OldFixture fx = BuildOldStudyFile("02.00");
    d.apply(&fx);
    std::string p = dir_.File("damaged.si");
    ASSERT_TRUE(WriteFileBytes(p, fx.bytes));
    FILE* f = fopen(p.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    IndChunk index;
    // The index must still load even where the damage is in one of its entries; the error shows
    // only when the image record is fetched.
    ASSERT_EQ(1, GetIndChunk(0, f, &index));
    ImageChunk i;
    EXPECT_EQ(0, GetImageChunk(&index, d.failing, f, &i));
    fclose(f);
    Loaded l;
    EXPECT_EQ(0, l.Load(p));
    // A load is all or nothing: one bad image record leaves even the scan pointer null, although
    // the scan record wasn't damaged.
    EXPECT_EQ(nullptr, +l.images);
    EXPECT_EQ(nullptr, +l.scan);
  }
}

TEST(SiOldLayout, SwapsAreTheirOwnInverse) {
  OldFixture fx = BuildOldStudyFile("02.00");
  ScanChunk02 scan;
  memcpy(&scan, &fx.bytes[fx.scanAt], sizeof(scan));
  ScanChunk02 again = scan;
  // The fixture bytes are in file order, big-endian. The first swap yields usable numbers, and the
  // second must restore every byte, which would fail if a field were swapped twice or with the
  // wrong width.
  SwapScanChunk02(&again);
  EXPECT_EQ(40000, +again.studyNumber);
  EXPECT_EQ(2, +again.patientOrientation);
  EXPECT_FLOAT_EQ(2.0f, again.acquisitions);
  SwapScanChunk02(&again);
  EXPECT_EQ(0, memcmp(&scan, &again, sizeof(scan)));

  ScoutChunk02 scout;
  memcpy(&scout, &fx.bytes[fx.scoutAt], sizeof(scout));
  ScoutChunk02 s2 = scout;
  SwapScoutChunk02(&s2);
  EXPECT_EQ(804, +s2.image.header.size);
  EXPECT_EQ(-96, +s2.scoutGroups[0][0]);
  EXPECT_EQ(0x99, +s2.unconverted370[0]); // not numeric: left as it is
  SwapScoutChunk02(&s2);
  EXPECT_EQ(0, memcmp(&scout, &s2, sizeof(scout)));

  int16_t four[4] = {0x0102, 0x0304, 0x0506, 0x0708};
  SwapFourShorts(four);
  EXPECT_EQ(0x0201, four[0]);
  EXPECT_EQ(0x0807, four[3]);
}

TEST(SiOldLayout, ToOldKeepsWhatItDoesNotConvert) {
  ImageChunk image;
  memset(&image, 0, sizeof(image));
  image.te = 14.6f;
  memcpy(image.label1, "ABCD", 4);
  ImageChunk02 old;
  // The 0xEE filler marks whatever the conversion doesn't touch. Size, tag, TE and label must
  // replace it, while the unconverted areas and the previous link must still hold it.
  memset(&old, 0xEE, sizeof(old));
  ImageChunkToOld(&image, &old);
  EXPECT_EQ(148, +old.header.size);
  EXPECT_EQ(0, memcmp(old.header.tag, "!IMG02", 6));
  EXPECT_EQ(15, +old.te);
  EXPECT_EQ(0, memcmp(old.label1, "ABCD", 4));
  EXPECT_EQ(0xEE, +old.unconverted72[5]);
  EXPECT_EQ(0xEE, +old.unconverted142[0]);
  EXPECT_EQ((int32_t)0xEEEEEEEE, +old.header.previous);
}

TEST(SiText, BoundedCopies) {
  struct Case {
    const char* src;
    size_t srcSize, dstSize;
    const char* want; // dstSize bytes
  } cases[] = {
      {"ABCDEF", 6, 4, "ABCD"},           // destination shorter: cut, no terminator
      {"ABCDEFGH", 4, 6, "ABCD\0\0"},     // full source field: copied to its end only
      {"AB\0DEF", 6, 6, "AB\0\0\0\0"},    // stops at the terminator, zero-filled
      {"", 1, 3, "\0\0\0"},
  };
  for (const Case& c : cases) {
    char dst[8];
    // The filler serves as a guard. The largest dstSize is 6 of 8 bytes, so dst[dstSize] exists in
    // every case and must still be 'x' after the copy.
    memset(dst, 'x', sizeof(dst));
    CopySiText(dst, c.dstSize, c.src, c.srcSize);
    EXPECT_EQ(0, memcmp(dst, c.want, c.dstSize)) << c.src;
    EXPECT_EQ('x', +dst[c.dstSize]);
  }
}

TEST(SiText, TimeTo12Hour) {
  struct Case {
    const char* old;
    const char* want;
  } cases[] = {
      {"13:05", "01:05 PM"}, {"12:30", "00:30 PM"}, {"09:15", "09:15 AM"}, {"00:30", "00:30 AM"},
      {"23:59", "11:59 PM"}, {"9:15", "09:15 AM"},  {"24:00", "24:00"},    {"12:60", "12:60"},
      {"ab:cd", "ab:cd"},    {"", ""},              {"1305", "1305"},
  };
  for (const Case& c : cases) {
    char out[10];
    // With the buffer pre-filled, a result lacking its terminator would show trailing x characters
    // in the comparison.
    memset(out, 'x', sizeof(out));
    TimeTo12Hour(c.old, 6, out, sizeof(out));
    EXPECT_EQ(std::string(c.want), Field(out, sizeof(out))) << c.old;
  }
  // Only five characters are taken from the old field.
  char out[10];
  TimeTo12Hour("13:05:59", 8, out, sizeof(out));
  EXPECT_STREQ("01:05 PM", out);
}

TEST(SiText, TimeTo24Hour) {
  struct Case {
    const char* time;
    const char* want;
  } cases[] = {
      {"01:05 PM", "13:05"},  {"00:30 PM", "12:30"}, {"12:30 PM", "12:30"}, {"12:30 AM", "00:30"},
      {"00:30 AM", "00:30"},  {"09:15 am", "09:15"}, {"1:05pm", "13:05"},   {"13:05", "13:05"},
      {"01:05:30 PM", "13:05"}, {"13:05 PM", "13:05 PM"}, {"01:05 XM", "01:05 XM"}, {"01:5 PM", "01:5 PM"},
      {"01:05 PM x", "01:05 PM x"}, {" 01:05", " 01:05"}, {"01:05  ", "01:05"}, {"", ""},
  };
  for (const Case& c : cases) {
    char out[12];
    // The size passed includes the terminator. Text that doesn't parse as a time comes back
    // unchanged, such as "13:05 PM", whose hour is too large for a 12-hour clock; seconds are
    // dropped from a time that does parse.
    TimeTo24Hour(c.time, strlen(c.time) + 1, out, sizeof(out));
    EXPECT_STREQ(c.want, out) << c.time;
  }
}

// This depends on noon and midnight staying distinct in the 12-hour form: 12:30 becomes "00:30 PM"
// and 00:30 becomes "00:30 AM". ASSERT stops at the first bad minute instead of reporting up to
// 1440.
TEST(SiText, TwelveHourFormRoundTrips) {
  // Every minute of the day survives old -> 12-hour -> old.
  for (int h = 0; h < 24; h++)
    for (int m = 0; m < 60; m++) {
      char old[6], twelve[10], back[12];
      snprintf(old, sizeof(old), "%02d:%02d", h, m);
      TimeTo12Hour(old, sizeof(old), twelve, sizeof(twelve));
      TimeTo24Hour(twelve, sizeof(twelve), back, sizeof(back));
      ASSERT_STREQ(old, back) << twelve;
    }
}

}  // namespace

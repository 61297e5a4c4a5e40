// The orientation check of opened studies: the software version from the release
// text, the per-image test of studies older than 4.0, the warning box and the
// comment marker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display_settings.h"
#include "display/orientation_check.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/record_study.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Nineteen characters, the leading blank included, so it can follow existing comment text
// directly; the cut-off table below counts on that length.
const char kMarker[] = " NOT FOR DIAGNOSIS!";

// Clears the field first so nothing of an earlier, longer text remains. Text that reaches the
// field's size is cut there and gets no terminator.
void SetText(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  memcpy(field, text, strnlen(text, size));
}
// Takes the size from the argument, so it must be a real char array; with a pointer, sizeof would
// give the pointer's size.
#define SET(field, text) SetText(field, sizeof(field), text)

// Stops at the first zero or at the field's end, so a field filled to the last byte can still be
// read.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
#define TEXT(field) Field(field, sizeof(field))

// A plane on which the two derivations of the flip code part.
void MakeOblique(ImageChunk* chunk) {
  chunk->planeAngle1 = 0;
  chunk->planeAngle2 = 50;
  chunk->planeAngle3 = 50;
}

TEST(SoftwareVersion, ParseTable) {
  struct Case {
    const char* release;
    double version;
  } cases[] = {
      {"V6.5", 6.5},       {"R7.0", 7.0},   {"V3.51", 3.51}, {"V6.5T", 6.5}, // a trailing unit is dropped
      {"X 4.0 B", 4.0},    {"V", 0.0},      {"", 0.0},       {"VERSION", 0.0},
      {"6.2", 0.2},        // the first character is the release letter, whatever it is
  };
  for (const Case& k : cases) {
    char field[10];
    SET(field, k.release);
    // The number is read from the second character on: "6.2" leaves ".2", hence 0.2, and "VERSION"
    // leaves no digits, hence 0.0.
    EXPECT_DOUBLE_EQ(k.version, ParseSoftwareVersion(field, sizeof(field))) << k.release;
  }
  // A full field has no terminator; nothing beyond its ten characters is read.
  char full[12] = {'V', '6', '.', '5', '0', '0', '0', '0', '0', '0', '9', '9'};
  // Reading on into the two nines would give 6.500000099, which this comparison tells apart from
  // 6.5.
  EXPECT_DOUBLE_EQ(6.5, ParseSoftwareVersion(full, 10));
  EXPECT_DOUBLE_EQ(0.0, ParseSoftwareVersion(nullptr, 10));
}

class OrientationCheck : public ::testing::Test {
 protected:
  // Three images plus a scout, with a release below 4.0 so that the check is not skipped. With a
  // scout present, Chunk(0) is the scout and the images start at Chunk(1).
  OrientationCheck() : s(3, 1, true) { SET(s.si.scan.softwareRelease, "V3.5"); }
  RecordStudy s;
  MessageBoxRecorder boxes;
};

TEST_F(OrientationCheck, StandardCodesPassSilently) {
  CheckStudyOriCodes(1, &s.study);
  EXPECT_DOUBLE_EQ(3.5, s.study.softwareVersion);
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_EQ("Synthetic study", TEXT(s.si.patient.comments));
  EXPECT_EQ("A", TEXT(s.si.images[0].label1));
  EXPECT_EQ("S", TEXT(s.si.scout.image.label1)); // the scout's own letters stay
}

TEST_F(OrientationCheck, NonStandardCodesWarnOnceAndMark) {
  MakeOblique(s.Chunk(1));
  MakeOblique(s.Chunk(3));
  CheckStudyOriCodes(1, &s.study);

  ASSERT_EQ(1u, boxes.BoxCount()); // one box for the whole study
  RecordedBox box = boxes.Boxes()[0];
  EXPECT_EQ("Display Warning!  ", box.caption);
  // The scan is named by study number, a dot and scan number.
  EXPECT_EQ("Some or all images in scan 40123.4 have non-standard orientation.\nDo not use for diagnosis!", box.text);
  EXPECT_EQ((unsigned)(QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK), box.type);

  // Only the failing images get unknown letters.
  EXPECT_EQ("???", TEXT(s.Chunk(1)->label1));
  EXPECT_EQ("???", TEXT(s.Chunk(1)->label2));
  EXPECT_EQ("???", TEXT(s.Chunk(3)->label1));
  EXPECT_EQ("A", TEXT(s.Chunk(2)->label1));
  EXPECT_EQ("R", TEXT(s.Chunk(2)->label2));
  EXPECT_EQ("S", TEXT(s.Chunk(0)->label1));

  EXPECT_EQ(std::string("Synthetic study") + kMarker, TEXT(s.si.patient.comments));
}

TEST_F(OrientationCheck, SecondCheckWarnsAgainButMarksOnce) {
  MakeOblique(s.Chunk(2));
  CheckStudyOriCodes(1, &s.study);
  CheckStudyOriCodes(1, &s.study);
  // The warning follows from the angles, which are still oblique, while the marker is left out
  // once the comments contain it.
  EXPECT_EQ(2u, boxes.BoxCount());
  EXPECT_EQ(std::string("Synthetic study") + kMarker, TEXT(s.si.patient.comments));
}

TEST_F(OrientationCheck, MarkerCutToSeventyNineCharacters) {
  MakeOblique(s.Chunk(1));
  struct Case {
    size_t length;   // comments before
    size_t appended; // characters of the marker after
  } cases[] = {{0, 19}, {60, 19}, {61, 18}, {70, 9}, {78, 1}, {79, 0}};
  // The field has 80 bytes, one kept for the terminator, so 79 minus the old length is what
  // remains for the marker: 61 characters leave 18, and the marker loses its exclamation mark.
  for (const Case& k : cases) {
    std::string before(k.length, 'c');
    SET(s.si.patient.comments, before.c_str());
    CheckStudyOriCodes(1, &s.study);
    std::string after = TEXT(s.si.patient.comments);
    EXPECT_EQ(before + std::string(kMarker, k.appended), after) << k.length;
    EXPECT_LE(after.size(), 79u);
    EXPECT_EQ(0, s.si.patient.comments[after.size()]) << "terminated";
  }
  // Comments that fill the whole field, unterminated, are left alone.
  memset(s.si.patient.comments, 'x', sizeof(s.si.patient.comments));
  CheckStudyOriCodes(1, &s.study);
  EXPECT_EQ(std::string(80, 'x'), TEXT(s.si.patient.comments));
  // The marker already there, anywhere: nothing added.
  SET(s.si.patient.comments, "before NOT FOR DIAGNOSIS! after");
  CheckStudyOriCodes(1, &s.study);
  EXPECT_EQ("before NOT FOR DIAGNOSIS! after", TEXT(s.si.patient.comments));
}

TEST_F(OrientationCheck, SkippedCases) {
  // A row is checked when the switch is on, the derivation does not start with "ID" or "id", and
  // the version is below 4.0. An empty release reads as 0.0 and therefore counts as old.
  struct Case {
    const char* what;
    int32_t checkSwitch;
    const char* derivation;
    const char* release;
    bool checked;
  } cases[] = {
      {"switch off", 0, "", "V3.5", false},
      {"ID text", 1, "ID0042", "V3.5", false},
      {"id text", 1, "id", "V3.5", false},
      {"Id is no ID text", 1, "Id", "V3.5", true},
      {"release 4.0", 1, "", "V4.0", false},
      {"release 6.5", 1, "", "A6.5", false},
      {"release 3.99", 1, "", "V3.99", true},
      {"no release number", 1, "", "", true},
  };
  for (const Case& k : cases) {
    // A new study for each row, because a check changes letters and comments. It has no scout, so
    // Chunk(0) is the first image here.
    RecordStudy t(2, 1, false);
    MakeOblique(t.Chunk(0));
    SET(t.si.scan.derivation, k.derivation);
    SET(t.si.scan.softwareRelease, k.release);
    // The recorder is shared by all rows; without this the counts would add up.
    boxes.Clear();
    CheckStudyOriCodes(k.checkSwitch, &t.study);
    EXPECT_EQ(k.checked ? 1u : 0u, boxes.BoxCount()) << k.what;
    EXPECT_EQ(k.checked ? "???" : "A", TEXT(t.Chunk(0)->label1)) << k.what;
    EXPECT_EQ(k.checked, TEXT(t.si.patient.comments).find(kMarker) != std::string::npos) << k.what;
  }
}

TEST_F(OrientationCheck, TheProgramSwitchIsPassedThrough) {
  MakeOblique(s.Chunk(1));
  int32_t saved = gCheckOriCodes;
  gCheckOriCodes = 0;
  CheckStudyOriCodes(gCheckOriCodes, &s.study);
  // Put back because the switch is global and other tests in the same process would see the
  // change.
  gCheckOriCodes = saved;
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_DOUBLE_EQ(3.5, s.study.softwareVersion); // the version is set all the same
}

TEST_F(OrientationCheck, NoScanRecordNothingChecked) {
  MakeOblique(s.Chunk(1));
  s.study.scanChunk = nullptr;
  // A value that "V3.5" cannot produce, so finding it again proves the version was not written.
  s.study.softwareVersion = 9.25;
  CheckStudyOriCodes(1, &s.study);
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_DOUBLE_EQ(9.25, s.study.softwareVersion);
  EXPECT_EQ("A", TEXT(s.Chunk(1)->label1));
  // No expectation follows: the call passes by returning without a crash.
  CheckStudyOriCodes(1, nullptr);
}

TEST_F(OrientationCheck, NoPatientRecordStillWarns) {
  MakeOblique(s.Chunk(1));
  // The marker has nowhere to go now, but the letters and the box must not depend on it.
  s.study.patientChunk = nullptr;
  CheckStudyOriCodes(1, &s.study);
  EXPECT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("???", TEXT(s.Chunk(1)->label1));
}

TEST_F(OrientationCheck, NegativeScanNumberPrintedAsItsWord) {
  MakeOblique(s.Chunk(1));
  s.si.scan.studyNumber = 7;
  // The number is printed as an unsigned 16-bit word, so -1 comes out as 65535.
  s.si.scan.scanNumber = -1;
  CheckStudyOriCodes(1, &s.study);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ(0u, boxes.Boxes()[0].text.find("Some or all images in scan 7.65535 have"));
}

// The same through the loader: a study file pair with one oblique image.
TEST(OrientationCheckLoaded, LoadedStudy) {
  TempDir dir;
  SiStudy si;
  MakeSiStudy(&si, 3, 1, true);
  SET(si.scan.softwareRelease, "V3.2");
  MakeOblique(&si.images[1]);
  std::string base = dir.File("oblique");
  // Four planes of 256 by 256: the scout and three images.
  ASSERT_TRUE(WriteStudyPair(base, si, PatternPixels((size_t)256 * 256 * 4)));
  InitStudyTable();
  MessageBoxRecorder boxes;
  StudyRecord* study = LoadStudyFromPath(base);
  ASSERT_NE(nullptr, study);
  CheckStudyOriCodes(1, study);
  EXPECT_DOUBLE_EQ(3.2, study->softwareVersion);
  ASSERT_EQ(1u, boxes.BoxCount());
  // Must hold before the indexing below. The scout takes entry 0, which shifts the images up by
  // one against the chunk array.
  ASSERT_EQ(4, study->imageCount);
  EXPECT_EQ("???", TEXT(study->images[2].imageChunk->label1)); // image record 2: chunk 1
  EXPECT_EQ("A", TEXT(study->images[1].imageChunk->label1));
  EXPECT_EQ(std::string("Synthetic study") + kMarker, TEXT(study->patientChunk->comments));
  CloseStudy(study);
}

} // namespace

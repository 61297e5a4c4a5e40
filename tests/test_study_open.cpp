// Opening studies without a window: what the open dialog's buffer holds (folder and
// names, or one path) and how it is walked within its size, the opening order of
// the names, study paths from ".si" names, page counts per screen format, the stack
// top image, the study information text and a study's own enhancement set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/screen_formats.h"
#include "state/display_state.h"
#include "store/si_chunks.h"
#include "shell/study_open.h"
#include "store/study_table.h"

namespace {

// A dialog answer from its texts: each followed by its terminator, then the empty
// text that ends the list.
std::vector<char> Selection(const std::vector<std::string>& texts) {
  std::vector<char> buffer;
  for (const std::string& t : texts) {
    buffer.insert(buffer.end(), t.begin(), t.end());
    buffer.push_back(0);
  }
  buffer.push_back(0);
  return buffer;
}

std::vector<std::string> Names(const std::vector<char>& buffer, size_t size) {
  std::vector<std::string> names;
  for (const char* n = FirstSelectedName(buffer.data(), size); n; n = NextSelectedName(buffer.data(), size, n))
    names.push_back(n);
  return names;
}

TEST(SelectionBuffer, FolderAndNamesAreWalkedInOrder) {
  std::vector<char> b = Selection({"C:\\data\\acc12", "7.1.si", "7.2.si", "notes.si"});
  int32_t offset = (int32_t)strlen("C:\\data\\acc12") + 1;
  EXPECT_TRUE(IsMultipleSelection(b.data(), b.size(), offset));
  EXPECT_EQ((std::vector<std::string>{"7.1.si", "7.2.si", "notes.si"}), Names(b, b.size()));
}

TEST(SelectionBuffer, SingleFullPathIsNotMultiple) {
  std::vector<char> b = Selection({"C:\\data\\acc12\\7.1.si"});
  // The dialog's offset of the file name lies inside the one text.
  int32_t offset = (int32_t)strlen("C:\\data\\acc12\\");
  EXPECT_FALSE(IsMultipleSelection(b.data(), b.size(), offset));
  EXPECT_TRUE(Names(b, b.size()).empty());
  // Even an offset past the text is no multiple selection without a second text.
  EXPECT_FALSE(IsMultipleSelection(b.data(), b.size(), 100));
}

TEST(SelectionBuffer, EmptyBufferHoldsNothing) {
  std::vector<char> b(16, 0);
  EXPECT_FALSE(IsMultipleSelection(b.data(), b.size(), 1));
  EXPECT_EQ(nullptr, FirstSelectedName(b.data(), b.size()));
  EXPECT_EQ(0, SortSelectedStudyNames(b.data(), b.size()));
  EXPECT_FALSE(IsMultipleSelection(nullptr, 0, 1));
}

// Every cut of a buffer whose last name is not terminated inside the cut: nothing
// past the cut is read (the native build runs under AddressSanitizer, and each cut
// is copied into an allocation of exactly that size).
TEST(SelectionBuffer, NothingIsReadPastTheBuffer) {
  std::vector<char> full = Selection({"C:\\f", "1.1.si", "2.2.si"});
  for (size_t size = 1; size <= full.size(); size++) {
    char* cut = (char*)malloc(size);
    memcpy(cut, full.data(), size);
    std::vector<std::string> names;
    for (const char* n = FirstSelectedName(cut, size); n; n = NextSelectedName(cut, size, n)) names.push_back(n);
    size_t complete = size >= 19 ? 2 : size >= 12 ? 1 : 0;  // "C:\f\0" 5, "1.1.si\0" to 12, "2.2.si\0" to 19
    EXPECT_EQ(complete, names.size()) << "cut at " << size;
    IsMultipleSelection(cut, size, 5);
    SortSelectedStudyNames(cut, size);
    free(cut);
  }
}

TEST(SelectionBuffer, NextNameOfAForeignPointerIsNull) {
  std::vector<char> b = Selection({"C:\\f", "1.1.si"});
  char other[8] = "x";
  EXPECT_EQ(nullptr, NextSelectedName(b.data(), b.size(), other));
  EXPECT_EQ(nullptr, NextSelectedName(b.data(), b.size(), nullptr));
}

struct SortCase {
  std::vector<std::string> given;
  std::vector<std::string> expected;
};

TEST(SortSelectedStudyNames, PlainNamesFirstThenByBothNumbers) {
  const SortCase cases[] = {
      {{"12.3", "4.10", "notes", "4.2"}, {"notes", "4.2", "4.10", "12.3"}},
      {{"12.3.si", "4.10.si", "notes.si", "4.2.si"}, {"notes.si", "4.2.si", "4.10.si", "12.3.si"}},
      {{"b.si", "2.1.si", "a.si", "1.9.si"}, {"b.si", "a.si", "1.9.si", "2.1.si"}},
      // Equal numbers keep their order.
      {{"3.1.si", "3.1.SI", "2.5.si"}, {"2.5.si", "3.1.si", "3.1.SI"}},
      // One number only, or none after the point, is not a numbered name.
      {{"7.si", "7.x.si", "1.1.si"}, {"7.si", "7.x.si", "1.1.si"}},
      {{"-1.2.si", "0.0.si"}, {"-1.2.si", "0.0.si"}},
      {{"99999999999.1.si", "5.1.si"}, {"5.1.si", "99999999999.1.si"}},
  };
  for (const SortCase& c : cases) {
    std::vector<std::string> texts = {"C:\\pix"};
    texts.insert(texts.end(), c.given.begin(), c.given.end());
    std::vector<char> b = Selection(texts);
    std::vector<char> before = b;
    EXPECT_EQ((int)c.given.size(), SortSelectedStudyNames(b.data(), b.size()));
    EXPECT_EQ(c.expected, Names(b, b.size())) << c.given[0];
    EXPECT_STREQ("C:\\pix", b.data());
    EXPECT_EQ(before.size(), b.size());
    EXPECT_EQ(0, b.back());
  }
}

TEST(SortSelectedStudyNames, OneNameOrOnePathIsLeftAlone) {
  std::vector<char> one = Selection({"C:\\pix", "9.9.si"});
  std::vector<char> copy = one;
  EXPECT_EQ(1, SortSelectedStudyNames(one.data(), one.size()));
  EXPECT_EQ(copy, one);
  std::vector<char> path = Selection({"C:\\pix\\9.9.si"});
  EXPECT_EQ(1, SortSelectedStudyNames(path.data(), path.size()));
}

TEST(StudyPaths, SiEndingIsDroppedInAnyCase) {
  const char* names[][2] = {
      {"7.1.si", "7.1"}, {"7.1.SI", "7.1"}, {"7.1.Si", "7.1"}, {"7.1", "7.1"}, {"x.sim", "x.sim"}, {".si", ""},
  };
  for (auto& n : names) {
    char out[64];
    EXPECT_TRUE(StudyPathFromSiName(n[0], out, sizeof(out)));
    EXPECT_STREQ(n[1], out) << n[0];
  }
  char small[4];
  EXPECT_FALSE(StudyPathFromSiName("abcd.si", small, sizeof(small)));
  EXPECT_STREQ("", small);
  EXPECT_TRUE(StudyPathFromSiName("abc.si", small, sizeof(small)));
  EXPECT_STREQ("abc", small);
}

TEST(StudyPaths, FolderAndNameAreJoinedOnceWithABackslash) {
  char out[64];
  EXPECT_TRUE(JoinStudyPath("C:\\data", "7.1.si", out, sizeof(out)));
  EXPECT_STREQ("C:\\data\\7.1", out);
  EXPECT_TRUE(JoinStudyPath("C:\\", "7.1.SI", out, sizeof(out)));
  EXPECT_STREQ("C:\\7.1", out);
  // A path that does not fit is refused, never cut.
  char small[12];
  EXPECT_FALSE(JoinStudyPath("C:\\data", "12345.si", small, sizeof(small)));
  EXPECT_STREQ("", small);
  EXPECT_TRUE(JoinStudyPath("C:\\data", "123.si", small, sizeof(small)));
  EXPECT_STREQ("C:\\data\\123", small);
}

TEST(StudyPaths, FolderIsThePathUpToItsLastSeparator) {
  char out[64];
  GetPathFolder("C:\\data\\acc12\\7.1", out, sizeof(out));
  EXPECT_STREQ("C:\\data\\acc12", out);
  GetPathFolder("/tmp/x/7.1", out, sizeof(out));
  EXPECT_STREQ("/tmp/x", out);
  GetPathFolder("7.1", out, sizeof(out));
  EXPECT_STREQ("", out);
  char small[4];
  GetPathFolder("C:\\data\\x", small, sizeof(small));
  EXPECT_STREQ("C:\\", small);
}

// A study record with only what page counting and the information box read.
struct BareStudy {
  StudyRecord study;
  ScanChunk scan;
  ScoutChunk scout;
  PatientChunk patient;
  BareStudy(int32_t images, bool withScout) {
    memset(&study, 0, sizeof(study));
    memset(&scan, 0, sizeof(scan));
    memset(&scout, 0, sizeof(scout));
    memset(&patient, 0, sizeof(patient));
    study.imageCount = images;
    study.columns = 256;
    study.rows = 192;
    study.scanChunk = &scan;
    study.scoutChunk = withScout ? &scout : nullptr;
    scan.scoutFlag = withScout ? 1 : 0;
  }
};

TEST(CountStudyPages, PagesPerFormat) {
  struct Case {
    int32_t images;
    bool scout;
    int format;
    int pages;
  };
  const Case cases[] = {
      {20, true, 3, 4},   // 19 images, 5 per page in 6 up
      {20, true, 0, 20},  // the scout is page 0 in 1 up
      {13, false, 4, 2},  // 12 up
      {12, false, 4, 1},  {1, false, 0, 1},  {1, true, 3, 1},
      {1, true, 0, 2},    // a scout alone counts as one image besides the scout
      {10, true, 2, 3},   // 4 up with a scout: 3 per page
      {21, false, 5, 2},  {20, false, 5, 1}, {2, true, 1, 1},
  };
  for (const Case& c : cases) {
    BareStudy s(c.images, c.scout);
    gFormatTable[c.format].page = 7;
    EXPECT_EQ(1, CountStudyPages(&s.study));
    EXPECT_EQ(c.pages, gFormatTable[c.format].pageCount) << c.images << " images, format " << c.format;
    EXPECT_EQ(0, gFormatTable[c.format].page);
  }
}

TEST(CountStudyPages, NullStudyChangesNothing) {
  gFormatTable[2].page = 3;
  gFormatTable[2].pageCount = 9;
  EXPECT_EQ(0, CountStudyPages(nullptr));
  EXPECT_EQ(3, gFormatTable[2].page);
  EXPECT_EQ(9, gFormatTable[2].pageCount);
}

TEST(CenterStackTopImage, MiddleSliceInStackModeOnly) {
  BareStudy s(19, true);
  s.scan.slices = 9;
  s.scan.imagesPerSlice = 2;
  StudyRecord* saved = gActiveStudy;
  gActiveStudy = &s.study;
  gStackMode = 0;
  CenterStackTopImage();
  EXPECT_EQ(0, s.study.topImage);
  gStackMode = 1;
  CenterStackTopImage();
  EXPECT_EQ(9, s.study.topImage);
  // A scan chunk that claims more than the study holds keeps the top image inside.
  s.scan.slices = 40;
  CenterStackTopImage();
  EXPECT_EQ(18, s.study.topImage);
  s.study.scanChunk = nullptr;
  s.study.topImage = 3;
  CenterStackTopImage();
  EXPECT_EQ(3, s.study.topImage);
  gStackMode = 0;
  gActiveStudy = saved;
}

TEST(FormatStudyInformation, CountsSizesScoutAndPatient) {
  BareStudy s(20, true);
  s.scout.image.columns = 512;
  s.scout.image.rows = 384;
  s.study.patientChunk = &s.patient;
  snprintf(s.patient.patientName, sizeof(s.patient.patientName), "DOE^JOHN");
  memcpy(s.patient.birthDate, "12-DEC-1961X", 12);  // a full field without terminator
  memcpy(s.patient.sex, "MF", 2);
  char text[512];
  ASSERT_EQ(1, FormatStudyInformation(&s.study, 1, text, sizeof(text)));
  EXPECT_STREQ(
      "Number of Images 20\nImage Size 256x192\nStudy has a Scout\n Scout Size 512x384\n"
      "\nPatient Name  DOE, JOHN\nDOB              12-DEC-1961X\nPatient Sex    MF\n",
      text);
  ASSERT_EQ(1, FormatStudyInformation(&s.study, 0, text, sizeof(text)));
  std::string hidden = std::string("Patient Name  ") + std::string(14, ' ') + "\nDOB";
  EXPECT_NE(nullptr, strstr(text, hidden.c_str()));
}

TEST(FormatStudyInformation, WithoutScoutOrPatientAndCut) {
  BareStudy s(3, false);
  char text[512];
  ASSERT_EQ(1, FormatStudyInformation(&s.study, 1, text, sizeof(text)));
  EXPECT_STREQ("Number of Images 3\nImage Size 256x192\n", text);
  char small[10];
  ASSERT_EQ(1, FormatStudyInformation(&s.study, 1, small, sizeof(small)));
  EXPECT_STREQ("Number of", small);
  EXPECT_EQ(0, FormatStudyInformation(nullptr, 1, text, sizeof(text)));
  EXPECT_STREQ("", text);
}

TEST(GetOwnEnhancementSet, PlusQmvNamesGiveTheirSet) {
  struct Case {
    const char* name;
    bool own;
    const char* set;
  };
  const Case cases[] = {
      {"+QMV_A01", true, "QMV_A01"},   {"+QMV_A01xyz", true, "QMV_A01"}, {"+QMV_1234567", true, "QMV_1234"},
      {"+QMV_", true, "QMV_"},         {"QMV_A01", false, ""},           {"+qmv_A01", false, ""},
      {"", false, ""},                 {"+QMV", false, ""},
  };
  for (const Case& c : cases) {
    char field[20] = {};
    memcpy(field, c.name, strlen(c.name));
    char out[16];
    EXPECT_EQ(c.own, GetOwnEnhancementSet(field, sizeof(field), out, sizeof(out))) << c.name;
    EXPECT_STREQ(c.set, out) << c.name;
  }
  // A full field without a terminator is read within its 20 characters.
  char field[20];
  memcpy(field, "+QMV_9ABCDEFGHIJKLMN", 20);
  char out[16];
  EXPECT_TRUE(GetOwnEnhancementSet(field, sizeof(field), out, sizeof(out)));
  EXPECT_STREQ("QMV_9ABC", out);
}

}  // namespace

// Dates and ages, and caret-separated patient names rewritten for display, with
// every text read and written within its field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/patient_text.h"
#include "store/si_chunks.h"

namespace {

int Age(const char* birth, const char* reference) {
  return ComputeAgeYears(birth, strlen(birth) + 1, reference, strlen(reference) + 1);
}

TEST(Dates, AgeTable) {
  struct Case {
    const char* birth;
    const char* reference;
    int age;
  } cases[] = {
      {"12-DEC-61", "11-DEC-99", 37},   // the birthday has not come
      {"12-DEC-61", "12-DEC-99", 38},
      {"12-DEC-1961", "01-JAN-05", 43}, // reference year 2005
      {"12-DEC-1961", "01-JAN-76", 114}, // 76 and below: 20xx
      {"12-DEC-1961", "01-JAN-77", 15}, // above 76: 19xx
      {"DEC-12-1961", "dec-13-2001", 40}, // month first, any case
      {" 12-Dec- 1961", "\t13-DEC-2001", 40}, // blanks before a part
      {"01-JAN-05", "01-FEB-10", 5},    // two-digit birth years are 19xx, age modulo 100
      {"01-JAN-99", "01-FEB-05", 6},
      {"15-MAR-1990", "14-MAR-2000", 9},
      {"15-MAR-1990", "15-APR-2000", 10},
      {"12DEC1961", "01-JAN-05", -1},  // no "-": no year
      {"12-XYZ-1961", "01-JAN-05", -1}, // no month
      {"00-DEC-1961", "01-JAN-05", -1}, // day 0
      {"32-DEC-1961", "01-JAN-05", -1}, // day 32
      {"12-DEC-", "01-JAN-05", -1},     // no year digits
      {"", "01-JAN-05", -1},
      {"12-DEC-1961", "01-JAN-99999999999", -1}, // a year beyond int
  };
  for (const Case& k : cases) EXPECT_EQ(k.age, Age(k.birth, k.reference)) << k.birth << " / " << k.reference;
}

TEST(Dates, PartsTable) {
  struct Case {
    const char* text;
    int ok, year, month, day;
  } cases[] = {
      {"12-DEC-1961", 1, 1961, 12, 12},
      {"DEC-12-1961", 1, 1961, 12, 12},
      {"7-jul-03", 1, 3, 7, 7},         // "7-" gives 7
      {"JUL-7-03", 1, 3, 7, 7},
      {"31-AUG-2000", 1, 2000, 8, 31},
      {"12-DE", 0, 0, 0, 0},            // a month of two letters
      {"JAN", 0, 0, 0, 0},
      {"-", 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    int y = -1, m = -1, d = -1;
    EXPECT_EQ(k.ok, ParseDate(k.text, &y, &m, &d)) << k.text;
    if (k.ok) {
      EXPECT_EQ(k.year, y) << k.text;
      EXPECT_EQ(k.month, m) << k.text;
      EXPECT_EQ(k.day, d) << k.text;
    } else {
      EXPECT_EQ(-1, y) << k.text; // untouched
    }
  }
  EXPECT_EQ(0, ParseDateMonth("12-"));
  EXPECT_EQ(0, ParseDateDay("DEC-"));
  EXPECT_EQ(5, ParseDateMonth("may"));
  int y = 0;
  EXPECT_EQ(1, ParseDateYear("a-b-  1999x", &y));
  EXPECT_EQ(1999, y);
  EXPECT_STREQ("x ", SkipBlanks(" \t x "));
}

// Dates in the fixed chunk fields, filled to the last byte without a terminator.
TEST(Dates, ChunkFieldsWithoutTerminator) {
  PatientChunk patient;
  ScanChunk scan;
  memset(&patient, 'X', sizeof(patient));
  memset(&scan, 'Y', sizeof(scan));
  memcpy(patient.birthDate, "12-DEC-19610", 12); // 12 characters, no terminator
  memcpy(scan.seriesDate, "12-DEC-20010", 12);
  // Only the field is read: the year is 19610 and 20010, not run into what follows.
  EXPECT_EQ(400, ComputeAgeYears(patient.birthDate, sizeof(patient.birthDate), scan.seriesDate,
                                 sizeof(scan.seriesDate)));
  // A heap copy of exactly the field's size: ASan sees any read past it.
  std::vector<char> birth(patient.birthDate, patient.birthDate + 12);
  std::vector<char> reference(scan.seriesDate, scan.seriesDate + 12);
  EXPECT_EQ(400, ComputeAgeYears(birth.data(), birth.size(), reference.data(), reference.size()));
}

// Every field of the parts filled to its width and beyond.
TEST(Names, SplitTable) {
  struct Case {
    const char* name;
    int split;
    const char* family;
    const char* given;
    const char* middle;
    const char* prefix;
    const char* suffix;
  } cases[] = {
      {"DOE^JOHN^Q^DR^JR", 1, "DOE", "JOHN", "", "DR", "JR"}, // single-character middle dropped
      {"DOE^JOHN", 1, "DOE", "JOHN", "", "", ""},
      {"DOE^", 1, "DOE", "", "", "", ""},
      {"DOE^J", 1, "DOE", "J", "", "", ""},                  // the last part whatever its length
      {"DOE^J^QUINCY", 1, "DOE", "", "QUINCY", "", ""},      // single-character given dropped
      {"DOE^JOHN^QUINCY^MR^III", 1, "DOE", "JOHN", "QUINCY", "MR", "III"},
      {"DOE^JOHN^QUINCY^MR^III^X", 1, "DOE", "JOHN", "QUINCY", "MR", ""}, // a fifth caret: no suffix
      {"^JOHN", 1, "", "JOHN", "", "", ""},
      {"DOE^^Q", 1, "DOE", "", "Q", "", ""},
      {"DOE", 0, "", "", "", "", ""},
      {"", 0, "", "", "", "", ""},
      // Parts longer than their fields are cut to them.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789^abcdefghijklmnopqrstuvwxyz0123456789^MIDDLENAME12^PREFIX7^SUFFIX123456",
       1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "abcdefghijklmnopqrstuvwxyz012345", "MIDDLENAME", "PREFI",
       "SUFFIX1234"},
  };
  for (const Case& k : cases) {
    PatientNameParts parts;
    memset(&parts, 'Z', sizeof(parts));
    EXPECT_EQ(k.split, SplitPatientName(k.name, strlen(k.name), &parts)) << k.name;
    EXPECT_STREQ(k.family, parts.family) << k.name;
    EXPECT_STREQ(k.given, parts.given) << k.name;
    EXPECT_STREQ(k.middle, parts.middle) << k.name;
    EXPECT_STREQ(k.prefix, parts.prefix) << k.name;
    EXPECT_STREQ(k.suffix, parts.suffix) << k.name;
  }
  // The length bounds the reading: carets beyond it are not seen.
  PatientNameParts parts;
  EXPECT_EQ(0, SplitPatientName("DOE^JOHN", 3, &parts));
  EXPECT_EQ(1, SplitPatientName("DOE^JOHN", 6, &parts));
  EXPECT_STREQ("JO", parts.given);
}

TEST(Names, NormalizeTable) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"DOE^JOHN^Q^DR^JR", "DOE, JOHN, DR, JR"},
      {"DOE^JOHN", "DOE, JOHN"},
      {"DOE^", "DOE"},
      {"DOE JOHN", "DOE JOHN"},           // no caret: unchanged
      {"DOE^JOHN^QUINCY", "DOE, JOHN,QUINCY"}, // the middle name follows a bare comma
      {"DOE, ^JOHN ^", "DOE, , JOHN"},    // trailing blanks and commas removed
      {"^JOHN", ", JOHN"},
      {"", ""},
  };
  for (const Case& k : cases) {
    char out[kPatientNameTextSize];
    memset(out, 'Q', sizeof(out));
    NormalizePatientName(k.name, strlen(k.name) + 1, out, sizeof(out));
    EXPECT_STREQ(k.shown, out) << k.name;
  }
}

TEST(Names, NormalizeKeepsWithinBuffers) {
  char out[kPatientNameTextSize];
  // A name field of 70 characters with no terminator, in a heap block of exactly
  // that size: nothing past it is read.
  std::string seventy = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF^abcdefghijklmnopqrstuvwxyzabcdef^ABCD";
  ASSERT_EQ(70u, seventy.size());
  std::vector<char> field(seventy.begin(), seventy.end());
  NormalizePatientName(field.data(), field.size(), out, sizeof(out));
  // Joined it has 71 characters; the buffer keeps 69.
  EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF, abcdefghijklmnopqrstuvwxyzabcdef,AB", out);
  // Seventy characters without a caret come back cut to the 69 the buffer holds.
  std::string plain(70, 'N');
  std::vector<char> plainField(plain.begin(), plain.end());
  NormalizePatientName(plainField.data(), plainField.size(), out, sizeof(out));
  EXPECT_EQ(std::string(69, 'N'), std::string(out));
  // Longer than 70: empty.
  std::string longer(71, 'N');
  memset(out, 'Q', sizeof(out));
  NormalizePatientName(longer.c_str(), longer.size() + 1, out, sizeof(out));
  EXPECT_STREQ("", out);
  // A joined form longer than the buffer is cut, and a cut that ends on a
  // separator loses it.
  char small[12];
  NormalizePatientName("DOE^JOHNATHAN", 14, small, sizeof(small));
  EXPECT_STREQ("DOE, JOHNAT", small);
  char tiny[5];
  NormalizePatientName("DOE^JOHN", 9, tiny, sizeof(tiny));
  EXPECT_STREQ("DOE", tiny); // "DOE," cut, then the comma removed
  char one[1] = {'Q'};
  NormalizePatientName("DOE^JOHN", 9, one, sizeof(one));
  EXPECT_EQ(0, one[0]);
  NormalizePatientName(nullptr, 0, out, sizeof(out)); // nothing happens
  NormalizePatientName("DOE", 4, nullptr, 0);
}

TEST(Names, JoinAndCaretTest) {
  PatientNameParts parts;
  memset(&parts, 0, sizeof(parts));
  strcpy(parts.family, "DOE");
  strcpy(parts.suffix, "JR");
  char out[kPatientNameTextSize];
  JoinPatientName(out, sizeof(out), &parts);
  EXPECT_STREQ("DOE, JR", out);
  // Parts filled to the last byte of their fields without terminators are read
  // only within them.
  memset(&parts, 'A', sizeof(parts));
  char wide[200];
  JoinPatientName(wide, sizeof(wide), &parts);
  EXPECT_EQ(33u + 2 + 33 + 1 + 11 + 2 + 6 + 2 + 11, strlen(wide));

  EXPECT_EQ(1, NameHasNoCaret("DOE", 4));
  EXPECT_EQ(1, NameHasNoCaret("", 1));
  EXPECT_EQ(1, NameHasNoCaret(nullptr, 0));
  EXPECT_EQ(0, NameHasNoCaret("DOE^JOHN", 9));
  EXPECT_EQ(1, NameHasNoCaret("DOE^JOHN", 3)); // the caret lies beyond the field
}

}  // namespace

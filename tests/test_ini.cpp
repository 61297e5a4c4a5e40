// Typed ini access. Runs natively over our own private-profile code and under Wine
// over the system's, so the same expectations hold for both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os.h"
#include "store/ini.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"

static const unsigned kErrorBoxType = QMB_SYSTEMMODAL | QMB_ICONWARNING | QMB_OK;

// Each test gets its own temporary folder and its own recorder, so neither files nor boxes carry
// over from one test to the next.
class IniTest : public ::testing::Test {
 protected:
  // The name is the same on each call, so a second Write in one test replaces the first file.
  std::string Write(const std::string& text) { return dir_.WriteText("t.ini", text); }
  // Builds the full text of an error box. The key is the one that the failing step worked with:
  // the bare template when building it failed, the built key such as Row[7] when the lookup
  // failed.
  std::string Report(const char* message, const std::string& path, const char* section,
                     const char* key) {
    return std::string(message) + ":  Path = " + path + ", Section = " + section + ", Key = " + key;
  }
  // The recorder keeps counting through a test, so a test that expects a second box must call
  // Clear first. The ASSERT leaves just this helper, which keeps boxes[0] from being read when
  // there is none.
  void ExpectOneErrorBox(const std::string& text) {
    auto boxes = boxes_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error  ");
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].type, kErrorBoxType);
  }
  // Reads the key as required, so a missing key fails the check and shows a box. Index -1 takes
  // the key text as it stands, which lets callers pass a finished key such as TE[3].
  std::string ReadBack(const std::string& path, const char* section, const char* key) {
    char out[kIniTextSize] = "unchanged";
    EXPECT_TRUE(ReadIni(out, path.c_str(), section, key, "", 1, -1));
    return out;
  }

  TempDir dir_;
  MessageBoxRecorder boxes_;
};

// A negative index, down to the smallest int, copies the template unchanged and succeeds even
// without brackets. From 0 up, the text between the last pair of brackets is replaced, so
// A[x]B[y]C with 7 becomes A[x]B[7]C. When the key cannot be built, the result is false but the
// output still holds the template.
TEST(IniKey, TemplatesTakeTheIndexBetweenTheLastBrackets) {
  const std::string longPrefix(126, 'a'), tooLongPrefix(127, 'a');
  const std::string longSuffix(126, 'b'), tooLongSuffix(127, 'b');
  struct Case {
    std::string keyTemplate;
    int index;
    std::string key;
    bool built;
  } cases[] = {
      {"TE[]", 15, "TE[15]", true},
      {"SliceThickness[0]", -1, "SliceThickness[0]", true},
      {"Left[0]", 12, "Left[12]", true},
      {"Gain", 0, "Gain", false},
      {"Gain", -1, "Gain", true},
      {"A[x]B[y]C", 7, "A[x]B[7]C", true},
      {"Open[", 3, "Open[", false},
      {"K[]", -2147483647 - 1, "K[]", true},
      {"K[]", 2147483647, "K[2147483647]", true},
      // The parts before and after the brackets fit in 127 characters each.
      {longPrefix + "[]", 1, longPrefix + "[1]", true},
      {tooLongPrefix + "[]", 1, tooLongPrefix + "[]", false},
      {"K[]" + longSuffix, 1, "K[1]" + longSuffix, true},
      {"K[]" + tooLongSuffix, 1, "K[]" + tooLongSuffix, false},
  };
  for (const Case& c : cases) {
    char key[kIniTextSize];
    // Filling the buffer first shows that the terminator is written by MakeIniKey and was not
    // there by chance.
    memset(key, 'Z', sizeof(key));
    EXPECT_EQ(MakeIniKey(c.keyTemplate.c_str(), key, sizeof(key), c.index), c.built) << c.keyTemplate;
    EXPECT_EQ(std::string(key), c.key) << c.keyTemplate;
  }
}

// The buffer holds 299 characters and the terminator. With 300 characters the call reports failure
// yet leaves the first 299, terminated, so the key must not be used without looking at the result.
TEST(IniKey, TemplateLongerThanTheKeyBufferIsCutAndFails) {
  std::string fits(299, 'k'), tooLong(300, 'k');
  char key[kIniTextSize];
  EXPECT_TRUE(MakeIniKey(fits.c_str(), key, sizeof(key), -1));
  EXPECT_EQ(std::string(key), fits);
  EXPECT_FALSE(MakeIniKey(tooLong.c_str(), key, sizeof(key), -1));
  EXPECT_EQ(std::string(key), fits);
}

TEST_F(IniTest, IndexedKeysReadTheBuiltKey) {
  std::string path = Write("[Exam]\r\nTE[15]=42\r\nSliceThickness[0]=5.5\r\nLeft[12]=7.25\r\n");
  int16_t te = 0;
  EXPECT_EQ(ReadIniShortIndexed(path.c_str(), "Exam", "TE[]", &te, 15), 1);
  EXPECT_EQ(te, 42);
  char out[kIniTextSize];
  // With index -1 the [0] is part of the literal key name, not a place for an index.
  EXPECT_TRUE(ReadIni(out, path.c_str(), "Exam", "SliceThickness[0]", "", 1, -1));
  EXPECT_STREQ(out, "5.5");
  float left = 0;
  // The 0 in the template is just a placeholder: index 12 replaces it and Left[12] is read.
  EXPECT_EQ(ReadIniFloatIndexed(path.c_str(), "Exam", "Left[0]", &left, 12), 1);
  EXPECT_EQ(left, 7.25f);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// With required set, a key that cannot be built ends the read with a box and leaves the output
// alone. Without it, the read goes on with the template itself as the key, which here finds
// Gain=5.
TEST_F(IniTest, TemplateWithoutBracketsFailsOnlyWhenRequired) {
  std::string path = Write("[S]\r\nGain=5\r\n");
  int16_t gain = -1;
  EXPECT_EQ(ReadIniShortIndexed(path.c_str(), "S", "Gain", &gain, 0), 0);
  EXPECT_EQ(gain, -1);
  ExpectOneErrorBox(Report("ReadIni() MakeIniKey", path, "S", "Gain"));

  boxes_.Clear();
  char out[kIniTextSize] = "unchanged";
  EXPECT_TRUE(ReadIni(out, path.c_str(), "S", "Gain", "", 0, 0));
  EXPECT_STREQ(out, "5");
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// The default is given as text and goes through the same conversion as a value from the file, so
// the typed reads return 1 for it as well.
TEST_F(IniTest, MissingKeyGivesTheDefaultWhenNotRequired) {
  std::string path = Write("[S]\r\nOther=1\r\n");
  int32_t timeout = 0;
  EXPECT_EQ(ReadIniInt(path.c_str(), "S", "TimeOut", "10000", 0, &timeout), 1);
  EXPECT_EQ(timeout, 10000);
  char out[kIniTextSize];
  EXPECT_TRUE(ReadIniString(path.c_str(), "NoSection", "Other", "fallback", 0, out));
  EXPECT_STREQ(out, "fallback");
  // A missing file reads as missing keys.
  std::string missing = dir_.File("none.ini");
  double d = 0;
  EXPECT_EQ(ReadIniDouble(missing.c_str(), "S", "Other", "2.5", 0, &d), 1);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// A key that is present but empty is not a missing key, so the default is not used. A required
// read fails and leaves the output alone; otherwise the empty text is handed back.
TEST_F(IniTest, EmptyValueFailsWhenRequiredAndIsEmptyOtherwise) {
  std::string path = Write("[S]\r\nEmpty=\r\n");
  char out[kIniTextSize] = "unchanged";
  EXPECT_FALSE(ReadIniStringRequired(path.c_str(), "S", "Empty", out));
  EXPECT_STREQ(out, "unchanged");
  ExpectOneErrorBox(Report("ReadIni() NULL value", path, "S", "Empty"));

  boxes_.Clear();
  EXPECT_TRUE(ReadIniString(path.c_str(), "S", "Empty", "default", 0, out));
  EXPECT_STREQ(out, "");
  int32_t value = 77;
  // The typed reads return 1 when a number was stored, 0 when the text is no number and -1 when
  // the text is empty. In the last two cases the variable keeps its old value, so callers must set
  // it beforehand or check for 1.
  EXPECT_EQ(ReadIniInt(path.c_str(), "S", "Empty", "5", 0, &value), -1);
  EXPECT_EQ(value, 77);
  float f = 1.5f;
  EXPECT_EQ(ReadIniFloat(path.c_str(), "S", "Empty", "5", 0, &f), -1);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// The failed read returns 0 and does not store anything, so the caller's value survives the error.
TEST_F(IniTest, RequiredMissingKeyShowsTheErrorBox) {
  std::string path = Write("[S]\r\nOther=1\r\n");
  int32_t value = 33;
  EXPECT_EQ(ReadIniIntRequired(path.c_str(), "S", "Missing", &value), 0);
  EXPECT_EQ(value, 33);
  ExpectOneErrorBox("ReadIni() Key not found:  Path = " + path + ", Section = S, Key = Missing");
}

// A missing key is recognised by the text kIniKeyNotFound, so a file that really holds this text
// as a value cannot be told from one without the key.
TEST_F(IniTest, ValueEqualToTheSentinelCountsAsMissing) {
  std::string path = Write(std::string("[S]\r\nOdd=") + kIniKeyNotFound + "\r\n");
  char out[kIniTextSize];
  EXPECT_TRUE(ReadIniString(path.c_str(), "S", "Odd", "default", 0, out));
  EXPECT_STREQ(out, "default");
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  EXPECT_FALSE(ReadIniStringRequired(path.c_str(), "S", "Odd", out));
  ExpectOneErrorBox(Report("ReadIni() Key not found", path, "S", "Odd"));
}

// The output has room for 300 characters with the terminator. The cut is silent: the read
// succeeds, and the last character kept is number 298 counting from 0, an m.
TEST_F(IniTest, LongValueIsCutTo299Characters) {
  std::string value;
  for (int i = 0; i < 350; i++) value += (char)('a' + i % 26);
  std::string path = Write("[S]\r\nLong=" + value + "\r\n");
  char out[kIniTextSize];
  EXPECT_TRUE(ReadIniString(path.c_str(), "S", "Long", "", 1, out));
  EXPECT_EQ(std::string(out), value.substr(0, 299));
}

// Blanks around names and values go, and then one matching pair of outer quotes. The doubled
// quotes around inner therefore lose one pair and keep the other, while a quote without a partner
// stays in the value.
TEST_F(IniTest, NamesMatchInAnyCaseAndValuesLoseBlanksAndQuotes) {
  std::string path = Write(
      "[Display]\r\n"
      "  xStart  =   12  \r\n"
      "Title=\"quoted text\"\r\n"
      "Single='single'\r\n"
      "Nested=\"\"inner\"\"\r\n"
      "Half=\"open\r\n"
      "[Second]\r\n"
      "xStart=99\r\n");
  int32_t x = 0;
  // The same key also stands in [Second] with 99, so reading 12 shows that the search stays inside
  // its section.
  EXPECT_EQ(ReadIniInt(path.c_str(), "DISPLAY", "XSTART", "", 1, &x), 1);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(ReadBack(path, "display", "title"), "quoted text");
  EXPECT_EQ(ReadBack(path, "Display", "Single"), "single");
  EXPECT_EQ(ReadBack(path, "Display", "Nested"), "\"inner\"");
  EXPECT_EQ(ReadBack(path, "Display", "Half"), "\"open");
  EXPECT_EQ(ReadBack(path, "second", "xstart"), "99");
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

#ifndef _WIN32
TEST_F(IniTest, AFileChangedBetweenReadsIsReadAgain) {
  std::string path = Write("[S]\r\nk=1\r\nOther=a\r\n");
  EXPECT_EQ(ReadBack(path, "S", "k"), "1");
  // The same size, written behind the reader's back at once (the system's own cache
  // may go by the file time, so this is the native stand-in's check).
  Write("[S]\r\nk=2\r\nOther=a\r\n");
  // Size alone cannot reveal this change, and the file time may not have moved either, so a reader
  // that relied on them would still answer 1.
  EXPECT_EQ(ReadBack(path, "S", "k"), "2");
  // A write through the profile code must be seen by the next read too, and must leave the other
  // key of the section in place.
  ASSERT_TRUE(OsWriteProfileString("S", "k", "3", path.c_str()));
  EXPECT_EQ(ReadBack(path, "S", "k"), "3");
  EXPECT_EQ(ReadBack(path, "S", "Other"), "a");
}

// The section name stands twice on purpose. Lookups stop at the first one, so Later is not found
// although it is in the text.
static const char kMemoryIni[] = "[Mem]\r\nKey=from memory\r\n[Mem]\r\nLater=second section\r\n";
// Returning false hands the path back to the normal disk read. The size leaves out the terminator
// of the literal, which is no part of the file's text.
static bool MemoryFile(const char* path, const char** bytes, size_t* size) {
  if (strcmp(path, "memory.ini") != 0) return false;
  *bytes = kMemoryIni;
  *size = sizeof(kMemoryIni) - 1;
  return true;
}

TEST_F(IniTest, AFileSourceServesReadsFromMemoryAndTheFirstSectionHolds) {
  std::string path = Write("[Mem]\r\nKey=from disk\r\n");
  // The source is a global hook, so it has to be cleared again before the test ends or later reads
  // would still go through it.
  gProfileFileSource = MemoryFile;
  char out[64] = "";
  OsGetProfileString("mem", "key", "none", out, sizeof(out), "memory.ini");
  EXPECT_STREQ(out, "from memory");
  OsGetProfileString("Mem", "Later", "none", out, sizeof(out), "memory.ini");
  EXPECT_STREQ(out, "none");
  // Other paths still come from the disk.
  OsGetProfileString("Mem", "Key", "none", out, sizeof(out), path.c_str());
  EXPECT_STREQ(out, "from disk");
  // A flush drops what was kept; the next read is the same.
  EXPECT_TRUE(OsWriteProfileString(nullptr, nullptr, nullptr, nullptr));
  OsGetProfileString("Mem", "Key", "none", out, sizeof(out), "memory.ini");
  EXPECT_STREQ(out, "from memory");
  gProfileFileSource = nullptr;
  // With the hook gone the name stands for a file that does not exist, so the default comes back.
  // Contents kept from the memory source must not outlive it.
  OsGetProfileString("Mem", "Key", "none", out, sizeof(out), "memory.ini");
  EXPECT_STREQ(out, "none");
}
#endif

// The count is the size of the field, not of a string. A shorter value is filled up with zeros to
// that count, a longer one is cut and gets no terminator, and bytes past the count are not
// touched.
TEST_F(IniTest, StringNPadsShortValuesAndCutsLongOnes) {
  std::string path = Write("[S]\r\nShort=abc\r\nLong=abcdefgh\r\n");
  char field[8];
  memset(field, 'Z', sizeof(field));
  EXPECT_TRUE(ReadIniStringN(path.c_str(), "S", "Short", "", 1, 6, field));
  // The length is given to both strings because the field holds zeros, at which a plain C string
  // comparison would stop. With a count of 6, three letters and three zeros are written and the
  // last two Z remain.
  EXPECT_EQ(std::string(field, 8), std::string("abc\0\0\0ZZ", 8));
  memset(field, 'Z', sizeof(field));
  EXPECT_TRUE(ReadIniStringNRequired(path.c_str(), "S", "Long", 4, field));
  // Four characters fill the field completely, so a caller must not treat it as a terminated
  // string.
  EXPECT_EQ(std::string(field, 8), "abcdZZZZ");
  memset(field, 'Z', sizeof(field));
  // A failed read does not even pad the field, so its former contents remain.
  EXPECT_FALSE(ReadIniStringNRequired(path.c_str(), "S", "Missing", 4, field));
  EXPECT_EQ(std::string(field, 8), "ZZZZZZZZ");
}

TEST_F(IniTest, TypedReadsScanTheirWidth) {
  std::string path = Write(
      "[S]\r\nShort=-123\r\nInt=2000000000\r\nLong=-2000000000\r\nFloat=0.25\r\n"
      "Double=1.0000000000000002\r\nWord=abc\r\n");
  int16_t s = 0;
  int32_t i = 0, l = 0;
  float f = 0;
  double d = 0;
  EXPECT_EQ(ReadIniShortRequired(path.c_str(), "S", "Short", &s), 1);
  EXPECT_EQ(s, -123);
  EXPECT_EQ(ReadIniIntRequired(path.c_str(), "S", "Int", &i), 1);
  EXPECT_EQ(i, 2000000000);
  EXPECT_EQ(ReadIniLongRequired(path.c_str(), "S", "Long", &l), 1);
  EXPECT_EQ(l, -2000000000);
  EXPECT_EQ(ReadIniFloatRequired(path.c_str(), "S", "Float", &f), 1);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(ReadIniDoubleRequired(path.c_str(), "S", "Double", &d), 1);
  // This is the next double above 1. A value that passed through a float on the way would come
  // back as exactly 1.
  EXPECT_EQ(d, 1.0000000000000002);
  int32_t kept = 5;
  // Required covers a missing or empty key, not the form of the value: text that is no number
  // returns 0 without a box, so the caller must check the result.
  EXPECT_EQ(ReadIniIntRequired(path.c_str(), "S", "Word", &kept), 0);
  EXPECT_EQ(kept, 5);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// Row[7] is left out of the file. Its element keeps the -1 set before the call, the rows after it
// are still read, and the gap is reported once.
TEST_F(IniTest, DoubleArrayGoesOnPastAMissingKey) {
  std::string text = "[Rows]\r\n";
  for (int i = 0; i < 16; i++) {
    if (i == 7) continue;
    char line[64];
    snprintf(line, sizeof(line), "Row[%d]=%g\r\n", i, i * 0.5);
    text += line;
  }
  std::string path = Write(text);
  double rows[17];
  for (double& r : rows) r = -1;
  ReadIniDoubleArray(path.c_str(), "Rows", "Row[]", rows, 0, 16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(rows[i], i == 7 ? -1 : i * 0.5) << i;
  // The element past the count guards against a write beyond the 16 asked for.
  EXPECT_EQ(rows[16], -1);
  ExpectOneErrorBox(Report("ReadIni() Key not found", path, "Rows", "Row[7]"));

  boxes_.Clear();
  double two[2] = {-1, -1};
  // The last two arguments are the first index and the count. Row[3] and Row[4] land in elements 0
  // and 1, so the array is filled from its start whatever the first index is.
  ReadIniDoubleArray(path.c_str(), "Rows", "Row[]", two, 3, 2);
  EXPECT_EQ(two[0], 1.5);
  EXPECT_EQ(two[1], 2.0);
  // Row[7] is missing, so the absence of a box shows that a count of 0 reads nothing at all.
  ReadIniDoubleArray(path.c_str(), "Rows", "Row[]", two, 7, 0);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

TEST_F(IniTest, WritesCreateTheFileAndSectionAndReadBack) {
  std::string path = dir_.File("new.ini");
  ASSERT_FALSE(OsFileExists(path.c_str()));
  WriteIniString(path.c_str(), "First", "Name", "value one");
  EXPECT_TRUE(OsFileExists(path.c_str()));
  WriteIniFloat(path.c_str(), "Second", "Half", 2.5f);
  WriteIniFloat(path.c_str(), "Second", "Three", 3.0f);
  WriteIniDouble(path.c_str(), "Second", "Tenth", 0.1);
  WriteIniShort(path.c_str(), "Second", "Short", (int16_t)-5);
  WriteIniInt(path.c_str(), "Second", "Int", 123456);
  // Writing builds its key as reading does: index 3 turns TE[] into TE[3], which is read back
  // below by its full name.
  WriteIni(path.c_str(), "Second", "TE[]", "9", 3);
  EXPECT_EQ(ReadBack(path, "First", "Name"), "value one");
  EXPECT_EQ(ReadBack(path, "Second", "Half"), "2.5");
  // A whole number keeps a point and one zero in the file, so 3 is written as 3.0.
  EXPECT_EQ(ReadBack(path, "Second", "Three"), "3.0");
  EXPECT_EQ(ReadBack(path, "Second", "Tenth"), "0.1");
  EXPECT_EQ(ReadBack(path, "Second", "Short"), "-5");
  EXPECT_EQ(ReadBack(path, "Second", "Int"), "123456");
  EXPECT_EQ(ReadBack(path, "Second", "TE[3]"), "9");
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// Names match in any case when writing as well. If they did not, the first write would add a
// second section or key and leave the old value in the file, which the search for old below would
// find.
TEST_F(IniTest, WriteReplacesAValueAndKeepsTheOtherLines) {
  std::string path = Write("[A]\r\n; kept comment\r\nKey=old\r\nOther=1\r\n[B]\r\nKey=b\r\n");
  WriteIniString(path.c_str(), "a", "KEY", "new");
  WriteIniString(path.c_str(), "A", "Added", "2");
  EXPECT_EQ(ReadBack(path, "A", "Key"), "new");
  EXPECT_EQ(ReadBack(path, "A", "Other"), "1");
  EXPECT_EQ(ReadBack(path, "A", "Added"), "2");
  EXPECT_EQ(ReadBack(path, "B", "Key"), "b");
  std::string text = dir_.ReadText("t.ini");
  EXPECT_NE(text.find("; kept comment"), std::string::npos) << text;
  EXPECT_EQ(text.find("old"), std::string::npos) << text;
  // The new key joined its own section, not the end of the file.
  EXPECT_LT(text.find("Added"), text.find("[B]")) << text;
}

// There are two separate failures: a key that cannot be built, reported with its template, and a
// file that cannot be written because its folder does not exist.
TEST_F(IniTest, WriteFailuresAreReported) {
  std::string path = Write("[S]\r\n");
  WriteIni(path.c_str(), "S", "NoBrackets", "1", 0);
  ExpectOneErrorBox(Report("WriteIni() MakeIniKey", path, "S", "NoBrackets"));

  boxes_.Clear();
  std::string nowhere = dir_.File("no-such-folder") + "/x.ini";
  EXPECT_EQ(WriteIniString(nowhere.c_str(), "S", "Key", "1"), 1);
  ExpectOneErrorBox(Report("WriteIni() ERROR", nowhere, "S", "Key"));
}

TEST_F(IniTest, CheckFileExistsReportsAMissingFile) {
  std::string path = Write("[S]\r\n");
  EXPECT_TRUE(CheckFileExists(path.c_str()));
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  std::string missing = dir_.File("missing.exam");
  EXPECT_FALSE(CheckFileExists(missing.c_str()));
  ExpectOneErrorBox("File error:  " + missing);
}

// Nothing but the required value 1 is shown to raise a box. The values 0 and -3 come straight back
// as the result, while with 1 the result is the button that closed the box.
TEST_F(IniTest, LogIniErrorIsSilentUnlessRequired) {
  EXPECT_EQ(LogIniError("m", "p", "s", "k", 0), 0);
  EXPECT_EQ(LogIniError("m", "p", "s", "k", -3), -3);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  boxes_.Answer(QID_OK);
  EXPECT_EQ(LogIniError("m", "p", "s", "k", 1), QID_OK);
  ExpectOneErrorBox("m:  Path = p, Section = s, Key = k");
}

// Unlike the ReadIni calls, this one returns the number itself, so the caller cannot tell a
// fallback from a value in the file. Empty text falls back too, where ReadIniFloat returns -1.
TEST_F(IniTest, ProfileFloatFallsBackWhenNotANumber) {
  std::string path = Write("[S]\r\nGood=2.25\r\nBad=abc\r\nEmpty=\r\n");
  EXPECT_EQ(GetProfileFloat("S", "Good", 9.0f, path.c_str()), 2.25f);
  EXPECT_EQ(GetProfileFloat("S", "Bad", 9.0f, path.c_str()), 9.0f);
  EXPECT_EQ(GetProfileFloat("S", "Empty", 9.0f, path.c_str()), 9.0f);
  EXPECT_EQ(GetProfileFloat("S", "Missing", 9.0f, path.c_str()), 9.0f);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// The exponent as this build's run time prints it ("e+10" or "e+010").
static std::string ExponentText(double value) {
  char text[64];
  // The # flag keeps the point and the trailing zeros, so 1.5e10 prints as 1.500000e followed by
  // the exponent. The part from the e on is taken from the run time because the number of exponent
  // digits differs between run times.
  snprintf(text, sizeof(text), "%#.7g", value);
  const char* e = strchr(text, 'e');
  // A value printed without an exponent gives an empty string.
  return e ? e : "";
}

// Floats are written with seven significant digits and then trimmed: 2.5 starts as 2.500000 and
// ends as 2.5. 1234567 uses up all seven digits before the point, so it ends in a bare point with
// no fraction digit.
TEST(IniNumberText, FloatsAndDoublesKeepOneFractionDigit) {
  struct Case {
    float value;
    std::string text;
  } floats[] = {
      {2.5f, "2.5"},     {3.0f, "3.0"},         {0.5f, "0.5"},         {100.0f, "100.0"},
      {0.0f, "0.0"},     {-1.25f, "-1.25"},     {1234567.0f, "1234567."},
      {1.5e10f, "1.5" + ExponentText(1.5e10)},
  };
  for (const Case& c : floats) {
    char out[kIniTextSize];
    FormatIniFloat(c.value, out, sizeof(out));
    EXPECT_EQ(std::string(out), c.text) << c.value;
  }
  char out[kIniTextSize];
  FormatIniDouble(0.1, out, sizeof(out));
  EXPECT_STREQ(out, "0.1");
  FormatIniDouble(123.456, out, sizeof(out));
  EXPECT_STREQ(out, "123.456");
}

// Zeros go from the end of the fraction until one digit is left after the point, and an exponent
// moves up behind it: 1.2300e+05 becomes 1.23e+05. Text without a point, or with nothing after it,
// is left as it is.
TEST(IniNumberText, TrimTrailingZerosLeavesTheExponent) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2.000", "2.0"},         {"1.2300e+05", "1.23e+05"}, {"1.000000e+010", "1.0e+010"},
      {"12.", "12."},           {"no point", "no point"},   {"7.5", "7.5"},
      {"", ""},                 {"0.0001000", "0.0001"},
  };
  for (const Case& c : cases) {
    // The trimming works in place, so the literal is copied to a buffer that may be written to.
    char text[32];
    snprintf(text, sizeof(text), "%s", c.in);
    TrimTrailingZeros(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
}

// The number comes back both as the result and through the pointer. Text without a number gives 0,
// so a bare unit such as T cannot be told from a real zero.
TEST(IniNumberText, ParseDoubleWithUnitDropsTrailingLetters) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1.5T", 1.5}, {"1.5 T", 1.5}, {"T", 0.0}, {"0.35tesla", 0.35}, {"", 0.0}, {"3", 3.0},
      {"-2.5 mm", -2.5},
  };
  for (const Case& c : cases) {
    // Starting from 99 shows that the zero for empty text is really stored and not just returned.
    double out = 99;
    EXPECT_EQ(ParseDoubleWithUnit(c.text, &out), c.value) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
  std::string huge(400, '7');
  double out = 0;
  // 400 digits are beyond the range of a double, which ends near 1.8e308. The check asks just for
  // a very large result, so it accepts infinity as well as the value of a shortened text.
  EXPECT_GT(ParseDoubleWithUnit(huge.c_str(), &out), 1e250);
}

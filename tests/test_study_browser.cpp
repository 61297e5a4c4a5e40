// The study browser's rows, sort order, summary and returned selection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/study_browser.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the browser's data rules without its dialog. Rows are built by hand for the comparison
// tests and read from study files by MakeStudyItem for the column tests; MergeSummary then folds
// such rows into one summary. Columns are addressed by index throughout: 0 is the file name, 3 the
// date, 5 the patient's name and 10 the scan number. The last test covers the zero-separated
// buffer in which chosen files are returned.
BrowserItem Study(const char* name, const char* scan, const char* date = "") {
  BrowserItem item;
  item.kind = BrowserStudy;
  item.texts[0] = name;
  item.texts[10] = scan;
  item.dateValid = date[0] && ParseBrowserDate(date, "00:00", &item.date);
  // The parser is not called for an empty date, so the value has to be set here.
  if (!date[0]) item.date = 0;
  return item;
}

TEST(StudyBrowser, ScanNumbersSortAsNumbersAndParentStaysOnTop) {
  BrowserItem nine = Study("b.si", "9"), ten = Study("a.si", "10"), derived = Study("c.si", "12 < 7");
  // As text "10" would come before "9"; the column compares the numbers. The last argument is the
  // direction, and -1 turns the result round.
  EXPECT_LT(CompareBrowserItems(nine, ten, 10, 1), 0);
  EXPECT_GT(CompareBrowserItems(nine, ten, 10, -1), 0);
  // The leading number decides: 12 is above 10, whereas the source number 7 would have put this
  // row first.
  EXPECT_GT(CompareBrowserItems(derived, ten, 10, 1), 0);
  EXPECT_GT(CompareBrowserItems(nine, ten, 0, 1), 0);  // by name: a before b
  BrowserItem up, folder;
  MakeFolderItem("..", BrowserParent, 0, false, &up);
  MakeFolderItem("Zed", BrowserFolder, 0, false, &folder);
  // The direction must not move the parent entry or mix folders with studies, so both directions
  // expect the same signs.
  for (int direction : {1, -1}) {
    EXPECT_LT(CompareBrowserItems(up, nine, 10, direction), 0);
    EXPECT_GT(CompareBrowserItems(nine, up, 0, direction), 0);
    EXPECT_LT(CompareBrowserItems(up, folder, 0, direction), 0);
    // Folders before studies.
    EXPECT_LT(CompareBrowserItems(folder, nine, 0, direction), 0);
  }
  BrowserItem early = Study("x.si", "1", "01/02/2020"), late = Study("y.si", "1", "12/31/2019");
  // Compared as text, "01/02/2020" would come before "12/31/2019"; the date values put 2020 later.
  EXPECT_GT(CompareBrowserItems(early, late, 3, 1), 0);
}

TEST(StudyBrowser, DatesReadAndWrite) {
  double value = 0;
  ASSERT_TRUE(ParseBrowserDate("12/26/2026", "13:05:12", &value));
  EXPECT_EQ("12/26/2026 13:05", FormatBrowserDate(value));
  ASSERT_TRUE(ParseBrowserDate("01/01/1900", "", &value));
  // The value counts days from 30 December 1899, so 1 January 1900 is day 2. An empty time means
  // midnight and adds no fraction.
  EXPECT_DOUBLE_EQ(2.0, value);
  // The month is read first and 13 is refused; day and month are not exchanged to rescue the date.
  EXPECT_FALSE(ParseBrowserDate("13/01/2026", "", &value));
}

// Dates are read in the forms the system reads them in (month names in any case,
// the month first when all are numbers, the year first when it has four digits,
// two-digit years from 1930 to 2029); each gives the column's own form.
TEST(StudyBrowser, DatesInTheFormsTheSystemReads) {
  struct Case {
    const char* date;
    const char* time;
    const char* shown;  // null: not a date
  } cases[] = {
      {"05-MAR-2021", "08:30", "03/05/2021 08:30"},
      {"5-Mar-2021", "", "03/05/2021 00:00"},
      {"05 mar 2021", "23:59:59", "03/05/2021 23:59"},
      {"March 5, 2021", "1:02 PM", "03/05/2021 13:02"},
      {"5 September 1999", "12:00 AM", "09/05/1999 00:00"},
      {"SEPT 30 2001", "", "09/30/2001 00:00"},
      {"2026-12-26", "13:05:12", "12/26/2026 13:05"},
      {"2026/02/28", "", "02/28/2026 00:00"},
      {"12-26-2026", "", "12/26/2026 00:00"},
      {"3.7.2020", "", "03/07/2020 00:00"},
      {"05-MAR-21", "", "03/05/2021 00:00"},
      {"05-MAR-30", "", "03/05/1930 00:00"},
      {"29-FEB-2024", "", "02/29/2024 00:00"},
      {"29-FEB-2023", "", nullptr},
      {"31-APR-2021", "", nullptr},
      {"05-MRZ-2021", "", nullptr},
      {"05-MAR", "", nullptr},
      {"MAR-2021", "", nullptr},
      {"", "", nullptr},
      {"05-MAR-2021-07", "", nullptr},
  };
  for (const Case& c : cases) {
    double value = -1;
    // A partial date such as "05-MAR" must fail instead of being completed, and a day the month
    // lacks, such as 31 April, must not roll over into the next month.
    bool parsed = ParseBrowserDate(c.date, c.time, &value);
    EXPECT_EQ(c.shown != nullptr, parsed) << c.date;
    if (parsed && c.shown) {
      EXPECT_EQ(c.shown, FormatBrowserDate(value)) << c.date;
    }
  }
}

TEST(StudyBrowser, RowsFromStudyFilesAndTheSummary) {
  TempDir dir;
  SiStudy s;
  MakeSiStudy(&s, 2, 1, true);
  // A source scan number other than 0 is shown after the scan's own, giving "4 < 2". For b it is
  // set to 0 and the column shows just "4".
  s.scan.scanNumber = 4;
  s.scan.sourceScanNumber = 2;
  ASSERT_TRUE(SaveSiStudy(dir.File("a.si"), s));
  // The same record is reused, so b differs from a in the coil and source scan alone. The field is
  // cleared because "BODY" is copied without a terminator.
  memset(s.scan.receiverCoil, 0, sizeof(s.scan.receiverCoil));
  memcpy(s.scan.receiverCoil, "BODY", 4);
  s.scan.sourceScanNumber = 0;
  ASSERT_TRUE(SaveSiStudy(dir.File("b.si"), s));
  dir.WriteText("bad.si", "not a study");

  BrowserItem a, b, bad;
  ASSERT_TRUE(MakeStudyItem(dir.Path(), "a.si", 1, &a));
  ASSERT_TRUE(MakeStudyItem(dir.Path(), "b.si", 1, &b));
  EXPECT_FALSE(MakeStudyItem(dir.Path(), "bad.si", 1, &bad));
  EXPECT_EQ("a.si", a.texts[0]);
  EXPECT_EQ("12/26/2026 13:05", a.texts[3]);
  EXPECT_EQ("Mustermann^Erika^^Dr.", a.texts[5]);
  EXPECT_EQ("QMV-000123", a.texts[6]);
  EXPECT_EQ("HEAD COIL", a.texts[9]);
  EXPECT_EQ("4 < 2", a.texts[10]);
  EXPECT_EQ("4", b.texts[10]);
  EXPECT_EQ("T2 axial", a.texts[8]);
  // A series date written with the month's name fills the column too.
  memset(s.scan.seriesDate, 0, sizeof(s.scan.seriesDate));
  memcpy(s.scan.seriesDate, "05-MAR-2021", 11);
  ASSERT_TRUE(SaveSiStudy(dir.File("named.si"), s));
  BrowserItem named;
  ASSERT_TRUE(MakeStudyItem(dir.Path(), "named.si", 1, &named));
  EXPECT_TRUE(named.dateValid);
  EXPECT_EQ("03/05/2021 13:05", named.texts[3]);

  BrowserSummary summary;
  summary.studies = 0;
  MergeSummary(&summary, a);
  MergeSummary(&summary, b);
  EXPECT_EQ("Mustermann^Erika^^Dr.", summary.values[0]);
  EXPECT_EQ("QMV-000123", summary.values[1]);
  // A value on which the merged rows disagree is left blank, while equal ones stay.
  EXPECT_EQ("", summary.values[4]);
  EXPECT_EQ(2, summary.studies);

  // Names hidden: neither the column nor the summary shows them.
  BrowserItem hidden;
  // The third argument 0 hides the patient's name; the patient number in column 6 still reaches
  // the summary.
  ASSERT_TRUE(MakeStudyItem(dir.Path(), "a.si", 0, &hidden));
  EXPECT_EQ("", hidden.texts[5]);
  BrowserSummary noNames;
  noNames.studies = 0;
  MergeSummary(&noNames, hidden);
  EXPECT_EQ("", noNames.values[0]);
  EXPECT_EQ("QMV-000123", noNames.values[1]);
}

TEST(StudyBrowser, SelectionInTheOpenDialogsForm) {
  char buffer[64];
  ASSERT_TRUE(CollectSelectionInto("C:\\pix", {"7.1.si"}, buffer, sizeof(buffer)));
  EXPECT_STREQ("C:\\pix\\7.1.si", buffer);
  // A single file is returned as one full path, for which the offset is 0.
  EXPECT_EQ(0, SelectionFileOffset(buffer, sizeof(buffer)));
  ASSERT_TRUE(CollectSelectionInto("C:\\pix\\", {"7.1.si", "7.2.si"}, buffer, sizeof(buffer)));
  // The literal is split so that \0 followed by 7 is not read as one octal character. The 22 bytes
  // are 7 for the folder, 7 for the first name and 8 for the second with its double zero. The
  // folder's closing backslash is dropped.
  EXPECT_EQ(0, memcmp("C:\\pix\0" "7.1.si\0" "7.2.si\0\0", buffer, 22));
  EXPECT_EQ(7, SelectionFileOffset(buffer, sizeof(buffer)));
  // What does not fit ends the collection; the part written stays.
  char small[16];
  // Folder and first name take 14 of the 16 bytes, so the second name no longer fits.
  EXPECT_FALSE(CollectSelectionInto("C:\\pix", {"7.1.si", "7.2.si"}, small, sizeof(small)));
  EXPECT_STREQ("C:\\pix", small);
  // The folder alone has 16 characters, which leaves no room even for its terminator.
  EXPECT_FALSE(CollectSelectionInto("C:\\a-long-folder", {"7.1.si"}, small, sizeof(small)));
}

}  // namespace

// The image annotation as text: every corner block over a matrix of study records,
// the measurement read-outs, the date and time of the upper-right block, the
// orientation letters, the scale-bar table, the colour and font tables, the
// upper-right note, the slice-number placement and colours of the scout lines,
// and the print sizes with the note's escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/text_overlay.h"
#include "display/print_metrics.h"
#include "store/ini.h"
#include "store/patient_text.h"
#include "store/si_chunks.h"
#include "store/si_text.h"
#include "tests/support/overlay_fixtures.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Counts the terminator in the source length, so a shorter text ends inside its field. The field
// must be a real array: sizeof of a pointer would give the pointer's size. The text argument is
// evaluated twice, so pass one without side effects.
#define SET_TEXT(field, text) CopySiText((field), sizeof(field), (text), strlen(text) + 1)

// Returns the text as a std::string so that the tests compare contents, not pointers. The buffer
// starts uninitialised: the formatter has to write a terminated text itself, even when it has
// little to show.
std::string UpperLeft(const ImageRecord* image, int shown) {
  char out[kOverlayTextSize];
  FormatUpperLeftText(out, sizeof(out), image, shown);
  return out;
}

std::string LowerLeft(const ImageRecord* image, int vox) {
  char out[kOverlayTextSize];
  FormatLowerLeftText(out, sizeof(out), image, vox);
  return out;
}

std::string LowerRight(const ImageRecord* image, bool thumb) {
  char out[kOverlayTextSize];
  FormatLowerRightText(out, sizeof(out), image, thumb);
  return out;
}

std::string UpperRight(const ImageRecord* image, int subMode) {
  char out[kOverlayTextSize];
  FormatUpperRightText(out, sizeof(out), image, subMode);
  return out;
}

// The last two arguments matter to sub-mode 4, where a centering image and the bed offsets come
// in; the other read-outs use the defaults.
std::string Readout(const ImageRecord* image, int subMode, const ImageRecord* centering = nullptr,
                    const char* offsets = "") {
  // The buffer must start as an empty string, because the read-out is appended to whatever text is
  // already there.
  char out[kOverlayTextSize] = "";
  AppendMeasureReadout(out, sizeof(out), image, subMode, centering, offsets);
  return out;
}

// ---- the upper-left block ----

TEST(UpperLeftText, ConditionMatrix) {
  // Two echoes: image 1 is slice 1 echo 2; image 2 slice 2 echo 1.
  OverlayStudy s(3, 2, true);
  // Image 2 of 3 after 100 seconds: 100 s is 1:40, so the time line becomes "04:16 (2, 1:40)".
  // Both values are in range here; the steps further down push one of them out of range at a time.
  s.si.scan.elapsedImageNumber = 2;
  s.si.scan.elapsedImageTime = 100;
  EXPECT_EQ("DOE, JOHN   65/F\nQMV-000123   40123.4  \n1/3 2/2\n04:16 (2, 1:40)\nSynthetic study",
            UpperLeft(s.Image(2), 1));
  EXPECT_EQ("DOE, JOHN   65/F\nQMV-000123   40123.4  \n2/3 1/2\n04:16 (2, 1:40)\nSynthetic study",
            UpperLeft(s.Image(3), 1));
  // Names hidden: 14 blanks.
  EXPECT_EQ("                 65/F\nQMV-000123   40123.4  \n2/3 1/2\n04:16 (2, 1:40)\nSynthetic study",
            UpperLeft(s.Image(3), 0));
  // The elapsed-image number out of range, or longer than the acquisition: nothing.
  s.si.scan.elapsedImageNumber = 3;
  // With three slices the number 3 is already out of range: 1 and 2 are accepted. Only the bracket
  // goes, the acquisition time stays on its line.
  EXPECT_EQ("DOE, JOHN   65/F\nQMV-000123   40123.4  \n2/3 1/2\n04:16\nSynthetic study", UpperLeft(s.Image(3), 1));
  s.si.scan.elapsedImageNumber = 1;
  s.si.scan.elapsedImageTime = 257; // 04:16 is 256 s
  EXPECT_EQ("DOE, JOHN   65/F\nQMV-000123   40123.4  \n2/3 1/2\n04:16\nSynthetic study", UpperLeft(s.Image(3), 1));
  // Equal to the acquisition time is still accepted: 256 s gives "4:16", while 257 s above dropped
  // the bracket.
  s.si.scan.elapsedImageTime = 256;
  EXPECT_EQ("DOE, JOHN   65/F\nQMV-000123   40123.4  \n2/3 1/2\n04:16 (1, 4:16)\nSynthetic study",
            UpperLeft(s.Image(3), 1));
  // Comparison texts: the echo line's (640) and the time line's (540).
  ImageRecord* image = s.Image(3);
  // The texts are planted at fixed offsets of one shared block. The leading blank belongs to the
  // text, since the formatter puts nothing between the line and its comparison text.
  strcpy(image->shownComparisonText + 640, " *E");
  strcpy(image->shownComparisonText + 540, " *T");
  EXPECT_EQ("DOE, JOHN   65/F\nQMV-000123   40123.4  \n2/3 1/2 *E\n04:16 (1, 4:16) *T\nSynthetic study",
            UpperLeft(image, 1));
  // An unreadable birth date: "-".
  SET_TEXT(s.si.patient.birthDate, "03/14/1961");
  // Position 0 means the block starts with this line. The birth date now has a layout that the age
  // calculation does not read, so the age turns into "-" while the sex is still shown.
  EXPECT_EQ(0u, UpperLeft(image, 1).find("DOE, JOHN   -/F\n"));
}

TEST(UpperLeftText, OneEchoAndNoPatientRecord) {
  OverlayStudy s(4, 1, false);
  // With one echo there is no echo pair, but the blank after the slice count remains: "3/4 " and
  // not "3/4".
  EXPECT_EQ("DOE, JOHN   65/F\nQMV-000123   40123.4  \n3/4 \n04:16\nSynthetic study", UpperLeft(s.Image(2), 1));
  // Both pointers are cleared, so neither the image nor its study offers a patient record. The
  // name then takes its 14 blanks, the age is "-", the sex and ID are empty, and the line breaks
  // stay, so the later lines keep their rows.
  s.Image(2)->patientChunk = nullptr;
  s.study.patientChunk = nullptr;
  EXPECT_EQ("                 -/\n   40123.4  \n3/4 \n04:16\n", UpperLeft(s.Image(2), 1));
}

TEST(UpperLeftText, ScoutTakesItsOwnScanValues) {
  OverlayStudy s(3, 1, true);
  // The scout has its own acquisition time, image number and seconds: 00:20, image 1 and 10 s give
  // "00:20 (1, 0:10)". The block ends after that line, without the study comment that the other
  // images show.
  SET_TEXT(s.si.scout.scoutAcquisitionTime, "00:20");
  s.si.scout.scoutImageNumber = 1;
  s.si.scout.scoutImageTime = 10;
  strcpy(s.Image(0)->shownComparisonText + 540, " *T"); // not shown on a scout
  EXPECT_EQ("DOE, JOHN   65/F\nQMV-000123   40120.1  \n1/3 \n00:20 (1, 0:10)\n", UpperLeft(s.Image(0), 1));
}

TEST(UpperLeftText, UnterminatedFieldsStayInside) {
  OverlayStudy s(2, 1, false);
  PatientChunk& p = s.si.patient;
  // Fills the fields to their last byte without a terminator. A formatter that trusted a
  // terminator would run on into the next field, so each read has to be bounded by the size of its
  // field.
  memset(p.patientId, 'I', sizeof(p.patientId));
  memset(p.sex, 'X', sizeof(p.sex));
  memset(p.comments, 'C', sizeof(p.comments));
  memset(s.si.scan.acquisitionTime, '9', sizeof(s.si.scan.acquisitionTime));
  std::string text = UpperLeft(s.Image(1), 1);
  // The sex shows as exactly two letters and the ID as exactly 65, each followed by the text that
  // belongs after it. One letter more would break the match.
  EXPECT_NE(std::string::npos, text.find("65/XX\n" + std::string(65, 'I') + "   40123.4"));
  EXPECT_NE(std::string::npos, text.find("\n" + std::string(10, '9') + "\n" + std::string(80, 'C')));
  // The 80 letters of the comment must be the very end of the block; anything read from beyond the
  // field would make the text longer.
  EXPECT_EQ(text.size(), text.find(std::string(80, 'C')) + 80);
}

TEST(StudyPathText, StudyWithoutFile) {
  OverlayStudy s(5, 1, false);
  char out[64];
  FormatStudyPathText(out, sizeof(out), s.Image(2));
  EXPECT_STREQ("C:\\studies\\s1\n\n3/5", out);
  // Eight bytes hold seven characters and the terminator, so the path is cut to "C:\stud" and the
  // count is lost.
  char small[8];
  FormatStudyPathText(small, sizeof(small), s.Image(2));
  EXPECT_STREQ("C:\\stud", small);
}

// ---- the measurement read-outs ----

TEST(MeasureReadout, CursorsByCount) {
  // The values are set before a cursor is present. The read-out depends on the present flags and
  // on the sub-mode, so values left over from an earlier measurement do not appear by themselves.
  OverlayStudy s(1, 1, false);
  ImageRecord* image = s.Image(0);
  MeasureReadouts& r = image->readouts;
  r.CursorPixelValue = 100;
  r.LengthAB = 12.34;
  r.LengthCD = 56.78;
  r.CursorAngle = 45;
  r.CursorXmm = 1.5;
  r.CursorYmm = -2;
  r.CursorS = 3;
  r.CursorA = 4;
  r.CursorL = 5;
  const std::string position = "X=   1.5\nY=  -2.0\nS=   3.0\nA=   4.0\nL=   5.0";
  EXPECT_EQ("", Readout(image, 1));
  image->cursors[0].present = 1;
  EXPECT_EQ("\n\nPixel Value=  100\n" + position, Readout(image, 1));
  SET_TEXT(image->imageChunk->pixelUnit, "ms");
  // The calibrated value is slope times pixel plus intercept: 2 x 100 + 1 = 201.000, with the unit
  // behind it. The test sets the unit first, then expects the bracket.
  image->imageChunk->pixelSlope = 2.0;
  image->imageChunk->pixelIntercept = 1.0;
  EXPECT_EQ("\n\nPixel Value=  100, (201.000 ms)\n" + position, Readout(image, 1));
  // Two cursors make a line, so the distance AB and the angle appear. The bracket with the
  // calibrated value is gone although the unit is still set: it belongs to the single cursor.
  image->cursors[1].present = 1;
  EXPECT_EQ("\n\nDistance=  12.3 mm\nAngle=  45.0\nPixel Value=  100\n" + position, Readout(image, 1));
  // A third cursor starts a second line that has no end yet, so neither length, angle nor pixel
  // value is shown, only the position.
  image->cursors[2].present = 1;
  EXPECT_EQ("\n\n" + position, Readout(image, 1));
  image->cursors[3].present = 1;
  // The letters of the angle come from the cursor indices: 0 is A and 3 is D, hence "AxD". With
  // the other index at -1 its letter becomes "?".
  image->ActiveCursor = 0;
  image->OtherCursor = 3;
  EXPECT_EQ("\n\nAB=  12.3, CD=  56.8 mm\nAngle (AxD)=  45.0\nPixel Value=  100\n" + position, Readout(image, 1));
  image->OtherCursor = -1; // no other line yet
  EXPECT_EQ("\n\nAB=  12.3, CD=  56.8 mm\nAngle (Ax?)=  45.0\nPixel Value=  100\n" + position, Readout(image, 1));
  // Other sub-modes show nothing of the cursors.
  EXPECT_EQ("", Readout(image, 0));
  EXPECT_EQ("", Readout(image, 3));
}

TEST(MeasureReadout, RectangleCursorCenteringCursorAndRoi) {
  OverlayStudy s(2, 1, false);
  ImageRecord* image = s.Image(0);
  MeasureReadouts& r = image->readouts;
  r.RectLengthMm = 200;
  r.RectWidthMm = 5;
  r.CursorAngle = 30;
  r.CursorXmm = 1;
  r.CursorYmm = 2;
  r.CursorS = 3;
  r.CursorA = 4;
  r.CursorL = 5;
  // Sub-mode 3 stays empty until the rectangle cursor is present, whatever the read-out values
  // hold.
  EXPECT_EQ("", Readout(image, 3));
  image->rectCursor.present = 1;
  EXPECT_EQ("\n\nFoV= 200.00\nThk=   5.00\nAng=  30.00\nX=   1.00\nY=   2.00\nS=   3.00\nA=   4.00\nL=   5.00",
            Readout(image, 3));

  char offsets[64];
  // The second offset is shown with its sign turned: 5.0 becomes "Slab= -5.0". The first keeps its
  // sign and is rounded, 12.34 to 12.3.
  FormatBedOffsetsText(offsets, sizeof(offsets), 12.34, 5.0);
  EXPECT_STREQ("Rail= 12.3\nSlab= -5.0", offsets);
  EXPECT_EQ("", Readout(image, 4, image, offsets));
  image->centeringCursor.present = 1;
  const std::string position = "\n\nX=   1.00\nY=   2.00\nS=   3.00\nA=   4.00\nL=   5.00\n";
  EXPECT_EQ(position + "Rail= 12.3\nSlab= -5.0", Readout(image, 4, image, offsets));
  // The centering image passed in is a different one, so the bed offsets are left off and the
  // position stands alone. They appear when the image is itself the centering image.
  EXPECT_EQ(position, Readout(image, 4, s.Image(1), offsets));

  // This ROI number leads to circRois[1], the second ellipse. Selecting it is not enough: the
  // read-out is empty until that record is present.
  image->activeRoi = RoiEllipse2;
  EXPECT_EQ("", Readout(image, 2)); // not present
  CircRoi& roi = image->circRois[1];
  roi.present = 1;
  roi.windowLevel = 300;
  roi.windowWidth = 40;
  roi.stats.area = 78.5;
  roi.stats.mean = 1000.25;
  roi.stats.stdDev = 12.5;
  roi.stats.maximum = 1200;
  roi.stats.minimum = 800;
  roi.stats.width = 10;
  roi.stats.height = 10;
  roi.stats.centreX = -3;
  roi.stats.centreY = 4;
  EXPECT_EQ("\nArea=  78.50\nMean=1000.25\nSD=  12.50\nMax= 1200\nMin=  800\nW=  10.00\nH=  10.00\nX=  -3.00\nY=   4.00",
            Readout(image, 2));
  SET_TEXT(image->imageChunk->pixelUnit, "mM");
  // Slope 0.5 and intercept -10.02 give 1000.25 x 0.5 - 10.02 = 490.105, shown as 490.1; the
  // maximum 1200 gives 589.98, shown as 590.0. The standard deviation gets no calibrated value,
  // nor do the area and the sizes.
  image->imageChunk->pixelSlope = 0.5;
  image->imageChunk->pixelIntercept = -10.02;
  EXPECT_EQ("\nArea=  78.50\nMean=1000.25, (490.1 mM)\nSD=  12.50\nMax= 1200, (590.0)\nMin=  800, (390.0)\nW=  "
            "10.00\nH=  10.00\nX=  -3.00\nY=   4.00",
            Readout(image, 2));
  // The window lines show the ROI's own window in sub-mode 2 only.
  int32_t level = 0, width = 0;
  GetOverlayWindow(image, 2, &level, &width);
  EXPECT_EQ(300, level);
  EXPECT_EQ(40, width);
  GetOverlayWindow(image, 1, &level, &width);
  EXPECT_EQ(500, level);
  EXPECT_EQ(1000, width);
  // These numbers name no present ROI, so the read-out is empty instead of showing the ellipse's
  // figures again. The 8 belongs here only while arbitRois[4] is absent; the next step makes it
  // present.
  for (int roiNumber : {0, 1, 4, 8, 9, 17, -1}) {
    image->activeRoi = roiNumber;
    EXPECT_EQ("", Readout(image, 2)) << roiNumber;
  }
  // Number 8 leads to arbitRois[4]. The calibration from above is still set, so the maximum 7
  // becomes 7 x 0.5 - 10.02 = -6.52, shown as -6.5.
  image->activeRoi = 8;
  image->arbitRois[4].present = 1;
  image->arbitRois[4].stats.maximum = 7;
  EXPECT_NE(std::string::npos, Readout(image, 2).find("\nMax=    7, (-6.5)\n"));
}

// ---- the upper-right block ----

TEST(UpperRightText, WindowTimeDateAndZoom) {
  OverlayStudy s(2, 1, false);
  ImageRecord* image = s.Image(1);
  EXPECT_EQ("L 500\nW 1000\n01:05:12 PM\nDec-26-2026\n", UpperRight(image, 0));
  image->sourceWidth = 254; // 256 / 254 = 1.0079
  EXPECT_EQ("L 500\nW 1000\n01:05:12 PM\nDec-26-2026\nZ    1.01\n", UpperRight(image, 0));
  image->sourceWidth = 255; // 1.0039: not shown
  EXPECT_EQ("L 500\nW 1000\n01:05:12 PM\nDec-26-2026\n", UpperRight(image, 0));
  // Zoom is the image's width over the part shown: 256 / 64 = 4.00. It is measured on sourceWidth
  // alone here, the height being left as it was.
  image->sourceWidth = 64;
  EXPECT_EQ("L 500\nW 1000\n01:05:12 PM\nDec-26-2026\nZ    4.00\n", UpperRight(image, 0));
  // No acquisition text: the series time and date of the scan.
  image->sourceWidth = 256;
  // The fallback prints the scan's own texts as they are, "13:05:12" and "26-DEC-2026", without
  // turning them into the 12-hour clock and month-first date used above.
  memset(image->imageChunk->acquisitionDateTime, 0, sizeof(image->imageChunk->acquisitionDateTime));
  EXPECT_EQ("L 500\nW 1000\n13:05:12\n26-DEC-2026\n", UpperRight(image, 0));
  // An unreadable one: empty lines.
  SET_TEXT(image->imageChunk->acquisitionDateTime, "2026122613051");
  // A text that is present but too short does not fall back to the scan's time and date. Both
  // lines stay empty, and their line breaks keep the zoom line in its row.
  EXPECT_EQ("L 500\nW 1000\n\n\n", UpperRight(image, 0));
}

TEST(AcquisitionDateTime, Table) {
  struct Case {
    const char* text;
    const char* date;
    const char* time;
  } cases[] = {
      {"20210305140709.000", "Mar-05-2021", "02:07:09 PM"},
      {"20210305000709.000", "Mar-05-2021", "12:07:09 AM"},
      {"20210305120000.000", "Mar-05-2021", "12:00:00 PM"},
      {"20210305115959.999", "Mar-05-2021", "11:59:59 AM"},
      {"20211231235959.000", "Dec-31-2021", "11:59:59 PM"},
      {"19990101010101x123", "Jan-01-1999", "01:01:01 AM"}, // separator and fraction unused
      {"20210305140709.0000", "Mar-05-2021", "02:07:09 PM"}, // longer
      {"20210305140709.00", "", ""},                           // 17 characters
      {"", "", ""},
      {"00000305140709.000", "", ""}, // year 0
      {"20210005140709.000", "", ""}, // month 0
      {"20211305140709.000", "", ""}, // month 13
      {"20210300140709.000", "", ""}, // day 0
      {"20210332140709.000", "", ""}, // day 32
      {"20210305240709.000", "", ""}, // hour 24
      {"20210305146009.000", "", ""}, // minute 60
      {"2021-3-05140709.000", "", ""},
  };
  // Both outputs start as "old", so an empty expected text proves that an unreadable input clears
  // them. The date and the time fall together: a bad hour also empties a good date.
  for (const Case& k : cases) {
    char date[32] = "old", time[32] = "old";
    FormatAcquisitionDateTime(k.text, strlen(k.text) + 1, date, sizeof(date), time, sizeof(time));
    EXPECT_STREQ(k.date, date) << k.text;
    EXPECT_STREQ(k.time, time) << k.text;
  }
  // Read within its field only: 17 characters of a longer text are too short.
  const char* text = "20210305140709.000";
  char date[32], time[32];
  // The length argument sets the limit, not the terminator of the literal. The text has exactly 18
  // characters, so a limit of 17 loses the last one and the whole text is refused, while 18 is
  // enough without any terminator.
  FormatAcquisitionDateTime(text, 17, date, sizeof(date), time, sizeof(time));
  EXPECT_STREQ("", date);
  FormatAcquisitionDateTime(text, 18, date, sizeof(date), time, sizeof(time));
  EXPECT_STREQ("Mar-05-2021", date);
  // Small outputs are cut.
  char d4[4], t4[4];
  FormatAcquisitionDateTime(text, 30, d4, sizeof(d4), t4, sizeof(t4));
  EXPECT_STREQ("Mar", d4);
  EXPECT_STREQ("02:", t4);
}

TEST(ElapsedTime, Table) {
  struct Case {
    int number, seconds, count;
    const char* time;
    const char* out;
  } cases[] = {
      {1, 75, 3, "2:00", " (1, 1:15)"},
      {2, 120, 3, "2:00", " (2, 2:00)"},
      {2, 121, 3, "2:00", "set"},  // longer than the acquisition: left
      {1, -1, 3, "2:00", "set"},   // negative seconds: left
      {1, 10, 3, "garbage", "set"}, // unreadable time: left
      {0, 10, 3, "2:00", ""},      // number out of range
      {3, 10, 3, "2:00", ""},
      {-1, 10, 3, "2:00", ""},
      {1, 0, 2, "0:00", " (1, 0:00)"},
  };
  // The output starts as "set" to tell two results apart: an image number outside 1 to count - 1
  // empties it, while bad seconds or an unreadable time leave it untouched. A caller therefore has
  // to prepare its buffer first.
  for (const Case& k : cases) {
    char out[32] = "set";
    FormatElapsedTime(out, sizeof(out), k.number, k.seconds, k.count, k.time, strlen(k.time) + 1);
    EXPECT_STREQ(k.out, out) << k.number << " " << k.seconds << " " << k.time;
  }
}

TEST(TposLabel, Table) {
  // The code is the angle plus 1000. 996 to 1004 read as "Hor", 1081 to 1089 as "Ver", and other
  // angles as a number: 995 is -5 and 1030 is 30. The rows on both sides of each limit fix where
  // it lies; 994 and 1361 give no label.
  struct Case {
    int code;
    const char* label;
  } cases[] = {{1000, "tPOS=Hor"}, {1004, "tPOS=Hor"}, {996, "tPOS=Hor"},  {995, "tPOS=-5"},
               {994, ""},          {1005, "tPOS=5"},    {1030, "tPOS=30"}, {1081, "tPOS=Ver"},
               {1086, "tPOS=Ver"}, {1089, "tPOS=Ver"},  {1090, "tPOS=90"}, {1080, "tPOS=80"},
               {1360, "tPOS=360"}, {1361, ""},          {990, ""},         {2000, ""},
               {0, ""}};
  for (const Case& k : cases) {
    char out[32] = "old";
    TposAngleLabel(k.code, out, sizeof(out));
    EXPECT_STREQ(k.label, out) << k.code;
  }
}

// ---- the lower blocks ----

TEST(LowerRightText, PositionBlockAndThumbLayout) {
  // The three position lines come from different fields: sliceCentre2 is the A line and
  // sliceCentre1 the L line, with S printed first. Mixing up the two would swap -3.5 and 12.3.
  OverlayStudy s(3, 1, true);
  ImageRecord* image = s.Image(2); // slice 2: S = -15
  image->imageChunk->sliceCentre1 = 12.3f;
  image->imageChunk->sliceCentre2 = -3.5f;
  snprintf(image->planeLabel, sizeof(image->planeLabel), "AXI A/P");
  EXPECT_EQ("\ntPOS=Hor\n-15.0 S\n -3.5 A\n 12.3 L\nAXI A/P\nQuarvel Test Site", LowerRight(image, false));
  // With the thumbnail the table angle moves from above the position lines to below them; the
  // other lines keep their order.
  EXPECT_EQ("\n-15.0 S\n -3.5 A\n 12.3 L\ntPOS=Hor\nAXI A/P\nQuarvel Test Site", LowerRight(image, true));
  // This comparison text goes in front of the plane label, so its blank stands at the end, unlike
  // the texts that follow their line.
  strcpy(image->shownComparisonText + 280, "* ");
  s.si.scan.bedPosition = 1030;
  EXPECT_EQ("\ntPOS=30\n-15.0 S\n -3.5 A\n 12.3 L\n* AXI A/P\nQuarvel Test Site", LowerRight(image, false));
  // The thumbnail stands in only for non-scout images of a study with a scout.
  EXPECT_TRUE(UsesScoutThumb(image, 1));
  // The setting has to be exactly 1: both 0 and 2 refuse the thumbnail.
  EXPECT_FALSE(UsesScoutThumb(image, 0));
  EXPECT_FALSE(UsesScoutThumb(image, 2));
  EXPECT_FALSE(UsesScoutThumb(s.Image(0), 1));
  OverlayStudy plain(3, 1, false);
  EXPECT_FALSE(UsesScoutThumb(plain.Image(1), 1));
}

TEST(LowerLeftText, SequenceValuesMatrix) {
  OverlayStudy s(2, 1, false);
  ImageRecord* image = s.Image(0);
  ImageChunk& c = *image->imageChunk;
  EXPECT_EQ("\nT   5.0\nF  25.6\nN   2\nM   256 x 192\nTR 2000.0\nTE 20.0  FA  90.0\nQUARVEL QMV-1", LowerLeft(image, 0));
  // The voxel layout drops the T line, moves the matrix down and adds V. The field of 25.6 cm over
  // 256 columns is 1.00 mm, the phase direction 192 / 256 of it is 0.75 mm, and with the 5.0 mm
  // slice the volume is 3.75.
  EXPECT_EQ("\nN   2\nF    25.6\nTR 2000.0\nTE 20.0  FA  90.0\nM   256 x 192\nV   1.00x0.75x5.0=3.75\nQUARVEL QMV-1",
            LowerLeft(image, 1));

  struct Case {
    float ti, flip, te, tr;
    const char* tail; // the TR and TE lines
  } cases[] = {
      {300, 90, 20, 2000, "TR 2000.0\nTE 20.0  TI 300.0 FA  90.0"},
      {300, 0, 20, 2000, "TR 2000.0\nTE 20.0  TI 300.0"},
      {300, 0.05f, 20, 2000, "TR 2000.0\nTE 20.0  TI 300.0"},
      {0, 0, 20, 2000, "TR 2000.0\nTE 20.0  "},
      {0, 12, 5, 9.998f, "TR 9.998\nTE 5.000  FA  12.0"},
      {0, 12, 9.9995f, 9.9995f, "TR 10.0\nTE 10.0  FA  12.0"},
  };
  // A value of zero leaves out TI or FA, and so does a flip angle of 0.05. Below 10, TR and TE get
  // three decimals, as in "9.998", but 9.9995 would round up to 10.000 and is therefore written
  // "10.0". The line breaks in the search make sure that the lines hold nothing more.
  for (const Case& k : cases) {
    c.ti = k.ti;
    c.flipAngle = k.flip;
    c.te = k.te;
    c.tr = k.tr;
    EXPECT_NE(std::string::npos, LowerLeft(image, 0).find(std::string("\n") + k.tail + "\nQUARVEL ")) << k.tail;
  }
  // Puts the sequence values back to ordinary ones, since the full-block comparisons further down
  // expect TR 2000.0, TE 20.0 and FA 90.0.
  c.ti = 0;
  c.flipAngle = 90;
  c.te = 20;
  c.tr = 2000;

  // Reconstruction factor, partitions and a scan without a column FFT size.
  s.si.scan.reconMatrixFactor = 2.0f;
  EXPECT_NE(std::string::npos, LowerLeft(image, 1).find("\nzM 256 x 192\nV   2.00x1.50x5.0=15.00\n"));
  s.si.scan.reconMatrixFactor = 0.0f; // counts as 1
  EXPECT_NE(std::string::npos, LowerLeft(image, 1).find("\nM   256 x 192\nV   1.00x0.75x5.0=3.75\n"));
  // Four acquired partitions rebuilt as eight scale the slice figure by 8 / 4: 5.0 becomes 10.0
  // and the volume 1.00 x 0.75 x 10.0 = 7.50.
  s.si.scan.acquiredPartitions = 4;
  s.si.scan.reconPartitions = 8;
  EXPECT_NE(std::string::npos, LowerLeft(image, 1).find("V   1.00x0.75x10.0=7.50"));
  s.si.scan.reconPartitions = 2; // fewer than the partitions: factor 1
  EXPECT_NE(std::string::npos, LowerLeft(image, 1).find("V   1.00x0.75x5.0=3.75"));
  // Without a phase size the ratio 192 / 256 cannot be formed. The phase then counts as equal to
  // the columns: a matrix of 256 x 256 and square pixels of 1.00 mm.
  s.si.scan.reconMatrixPhase = 0;
  EXPECT_NE(std::string::npos, LowerLeft(image, 1).find("\nM   256 x 256\nV   1.00x1.00x5.0=5.00\n"));
  // No columns would mean a division by zero for the pixel size. The block shows zeros for the
  // matrix, the sizes and the volume instead.
  c.columns = 0;
  EXPECT_NE(std::string::npos, LowerLeft(image, 1).find("\nM   0 x 0\nV   0.00x0.00x5.0=0.00\n"));
  c.columns = 256;
  s.si.scan.reconMatrixPhase = 256;

  // Comparison texts in their places.
  const int offsets[] = {0, 60, 80, 100, 120, 150, 180, 200, 220};
  // Each slot holds its own offset as its text, so the expected strings show directly which slot
  // follows which value. Slot 100 goes with the T line and 150 with the V line, so each of them
  // appears in one layout only.
  for (int off : offsets) snprintf(image->shownComparisonText + off, 8, "<%d>", off);
  EXPECT_EQ("<0>\nT   5.0<100>\nF  25.6<80>\nN   2<60>\nM   256 x 192<120>\nTR 2000.0<180>\nTE 20.0<200>  FA  "
            "90.0<220>\nQUARVEL QMV-1",
            LowerLeft(image, 0));
  EXPECT_EQ("<0>\nN   2<60>\nF    25.6<80>\nTR 2000.0<180>\nTE 20.0<200>  FA  90.0<220>\nM   256 x 192<120>\nV   "
            "1.00x0.75x5.0=3.75<150>\nQUARVEL QMV-1",
            LowerLeft(image, 1));
}

TEST(LowerLeftText, ScoutUsesItsScoutChunk) {
  OverlayStudy s(2, 1, true);
  // Acquisitions, matrix and slice thickness are set in the scout chunk, the last in the image
  // record inside it. The phase ratio 64 / 128 halves 256 to 128 and the 2.00 mm pixel to 1.00 mm,
  // so 2 x 1 x 10 = 20.00.
  ScoutChunk& sc = s.si.scout;
  sc.scoutAcquisitions = 4;
  sc.scoutMatrixValues[4] = 128;
  sc.scoutAcqMatrixPhase = 64;
  sc.scoutReconMatrixFactor = 1.0f;
  sc.image.sliceThickness = 10;
  // 51.2 cm over 256: 2 mm; phase 64 / 128.
  EXPECT_EQ("\nN   4\nF    51.2\nTR 300.0\nTE 10.0  \nM   256 x 128\nV   2.00x1.00x10.0=20.00\nQUARVEL QMV-1",
            LowerLeft(s.Image(0), 1));
}

TEST(ComparisonText, ReadUpToTheNextOffset) {
  OverlayStudy s(1, 1, false);
  ImageRecord* image = s.Image(0);
  memset(image->shownComparisonText + 60, 'x', 20); // fills its slot, no terminator
  strcpy(image->shownComparisonText + 80, "F");
  char out[64];
  // Slot 60 is 20 bytes long, up to the next offset, 80. With no terminator in it the copy must
  // stop there, or the "F" of the next slot would be added.
  GetComparisonText(image, 60, out, sizeof(out));
  EXPECT_EQ(std::string(20, 'x'), out);
  GetComparisonText(image, 80, out, sizeof(out));
  EXPECT_STREQ("F", out);
  memset(image->shownComparisonText + 640, 'e', 60); // the last slot, to the end of the block
  GetComparisonText(image, 640, out, sizeof(out));
  EXPECT_EQ(std::string(60, 'e'), out);
  // Offset 700 lies just behind the last slot, which runs from 640 for 60 bytes, so there is
  // nothing to read. A null image is answered with an empty text in the same way.
  GetComparisonText(image, 700, out, sizeof(out));
  EXPECT_STREQ("", out);
  GetComparisonText(nullptr, 0, out, sizeof(out));
  EXPECT_STREQ("", out);
}

// ---- letters, names ----

TEST(OrientationLetters, WithinTheirFields) {
  OverlayStudy s(1, 1, false);
  ImageRecord* image = s.Image(0);
  char top[8], left[8];
  GetTopLetter(image, top, sizeof(top));
  GetLeftLetter(image, left, sizeof(left));
  EXPECT_STREQ("A", top);
  EXPECT_STREQ("R", left);
  // Four letters fill the field and leave no terminator. The reader must stop after the fourth, or
  // the left letter would be shown as part of the top one.
  memcpy(image->imageChunk->label1, "SAPL", 4); // full field, runs into label2
  GetTopLetter(image, top, sizeof(top));
  EXPECT_STREQ("SAPL", top);
  // Two bytes hold one letter and the terminator.
  char two[2];
  GetTopLetter(image, two, sizeof(two));
  EXPECT_STREQ("S", two);
}

TEST(PatientName, ShownHiddenMissing) {
  OverlayStudy s(1, 1, false);
  ImageRecord* image = s.Image(0);
  char out[kPatientNameTextSize];
  GetPatientNameText(1, out, sizeof(out), image);
  EXPECT_STREQ("DOE, JOHN", out);
  GetPatientNameText(0, out, sizeof(out), image);
  // A hidden patient name is replaced by 14 blanks, so the text after it does not start at the
  // margin. A hidden referring physician gives an empty text instead.
  EXPECT_STREQ("              ", out);
  SET_TEXT(s.si.patient.referringPhysician, "WHO^DOCTOR");
  // The caret between the parts of a name is shown as a comma and a blank.
  GetReferringPhysicianText(1, out, sizeof(out), image);
  EXPECT_STREQ("WHO, DOCTOR", out);
  GetReferringPhysicianText(0, out, sizeof(out), image);
  EXPECT_STREQ("", out);
  memset(s.si.patient.patientName, 'N', sizeof(s.si.patient.patientName)); // 70, unterminated
  // The 70 bytes without a terminator give 69 letters: one place goes to the terminator.
  GetPatientNameText(1, out, sizeof(out), image);
  EXPECT_EQ(std::string(69, 'N'), out);
  // A missing record looks just like a hidden one, blanks for the patient and nothing for the
  // physician, even though showing is asked for.
  image->patientChunk = nullptr;
  s.study.patientChunk = nullptr;
  GetPatientNameText(1, out, sizeof(out), image);
  EXPECT_STREQ("              ", out);
  GetReferringPhysicianText(1, out, sizeof(out), image);
  EXPECT_STREQ("", out);
  char small[5];
  GetPatientNameText(0, small, sizeof(small), image);
  EXPECT_STREQ("    ", small);
}

// ---- scale bar ----

TEST(ScaleBar, LengthTable) {
  struct Case {
    double q, length, tick;
  } cases[] = {{100, 50, 5},   {25, 50, 5},    {24.99, 25, 2.5}, {10, 25, 2.5},    {9.99, 10, 1},
               {5, 10, 1},     {4.99, 5, 0.5}, {2, 5, 0.5},      {1.99, 2, 0.2},   {1, 2, 0.2},
               {0.99, 1, 0.1}, {0.5, 1, 0.1},  {0.49, 0.5, 0.05}, {0.01, 0.5, 0.05}};
  // The lower limit of each step belongs to it: 25 gives a bar of 50 and 24.99 one of 25. The tick
  // is a tenth of the bar throughout, and below 0.5 the bar stays at half a millimetre. The start
  // values of -1 show that both results are written.
  for (const Case& k : cases) {
    double length = -1, tick = -1;
    ScaleBarLengths(k.q, &length, &tick);
    EXPECT_EQ(k.length, length) << k.q;
    EXPECT_EQ(k.tick, tick) << k.q;
  }
}

TEST(ScaleBar, OneUpPortalOfA256Matrix) {
  // 256 mm in 256 pixels shown on 512: 2 display pixels per mm, q = 36.6.
  ScaleBar bar;
  // The arguments are the portal size, the image pixels per mm and the image pixels shown. The q
  // of 36.6 is the 256 mm field divided by 7, which selects the 50 mm bar.
  ASSERT_TRUE(ComputeScaleBar(512, 1.0, 256, &bar));
  EXPECT_DOUBLE_EQ(2.0, bar.pixelsPerMm);
  EXPECT_EQ(50, bar.lengthMm);
  EXPECT_EQ(5, bar.tickMm);
  // The bar is 50 mm x 2 = 100 pixels long and centred on row 256, so it runs from 206 to 306,
  // three pixels inside the right edge. The six ticks divide it into fifths of 20 pixels, and a
  // tick is as long as 5 mm, 10 pixels.
  EXPECT_EQ(509, bar.x);
  EXPECT_EQ(206, bar.top);
  EXPECT_EQ(306, bar.bottom);
  const int ticks[6] = {206, 226, 246, 266, 286, 306};
  for (int i = 0; i < 6; i++) EXPECT_EQ(ticks[i], bar.tickY[i]) << i;
  EXPECT_EQ(10, bar.tickLength);
  EXPECT_EQ(472, bar.label.left);
  EXPECT_EQ(316, bar.label.top);
  EXPECT_EQ(509, bar.label.right);
  EXPECT_EQ(386, bar.label.bottom);
  EXPECT_STREQ("50\nmm", bar.labelText);
}

TEST(ScaleBar, ZoomedAndSmallFields) {
  ScaleBar bar;
  // Zoomed 4 times: 64 of 256 pixels on 256: 4 display pixels per mm, q = 9.1.
  ASSERT_TRUE(ComputeScaleBar(256, 1.0, 64, &bar));
  EXPECT_EQ(10, bar.lengthMm);
  EXPECT_EQ(108, bar.top);
  EXPECT_EQ(148, bar.bottom);
  EXPECT_EQ(4, bar.tickLength);
  EXPECT_STREQ("10\nmm", bar.labelText);
  // A 2.56 mm field: q = 0.37, half a millimetre.
  ASSERT_TRUE(ComputeScaleBar(256, 100.0, 256, &bar));
  EXPECT_EQ(0.5, bar.lengthMm);
  EXPECT_STREQ("0.5\nmm", bar.labelText);
  // 256 pixels at 20 per mm are 12.8 mm, and a seventh of that is 1.8. The single digit is padded
  // to two places, so the label starts with a blank.
  ASSERT_TRUE(ComputeScaleBar(256, 20.0, 256, &bar)); // q = 1.8
  EXPECT_STREQ(" 2\nmm", bar.labelText);
  // Nothing known: no bar.
  EXPECT_FALSE(ComputeScaleBar(256, 0.0, 256, &bar));
  EXPECT_FALSE(ComputeScaleBar(256, -1.0, 256, &bar));
  EXPECT_FALSE(ComputeScaleBar(256, 1.0, 0, &bar));
  EXPECT_FALSE(ComputeScaleBar(0, 1.0, 256, &bar));
  EXPECT_FALSE(ComputeScaleBar(256, std::numeric_limits<double>::infinity(), 256, &bar));
}

// ---- colours and fonts ----

TEST(Colours, CodeTable) {
  const int expected[9][3] = {{255, 255, 255}, {0, 0, 0},     {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                              {0, 0, 255},     {0, 255, 255}, {255, 0, 255},   {255, 255, 0}};
  // The row number is the colour code. The start values of -1 are no valid components, so a
  // component that was not written would show.
  for (int code = 0; code < 9; code++) {
    int32_t r = -1, g = -1, b = -1;
    GetColorComponents(code, &r, &g, &b);
    EXPECT_EQ(expected[code][0], r) << code;
    EXPECT_EQ(expected[code][1], g) << code;
    EXPECT_EQ(expected[code][2], b) << code;
  }
  // An unknown code leaves the caller's colour as it was. Callers can therefore set a default
  // first.
  for (int code : {-1, 9, 100}) {
    int32_t r = 7, g = 8, b = 9;
    GetColorComponents(code, &r, &g, &b);
    EXPECT_EQ(7, r);
    EXPECT_EQ(8, g);
    EXPECT_EQ(9, b);
  }
}

TEST(Colours, TextBackground) {
  struct Case {
    int setting, mode, level;
  } cases[] = {{0, QBK_TRANSPARENT, 0}, {1, QBK_OPAQUE, 0}, {2, QBK_OPAQUE, 255}, {3, QBK_OPAQUE, 128}};
  int32_t saved = gFontBackground;
  for (const Case& k : cases) {
    gFontBackground = k.setting;
    int32_t mode = -1, r = -1, g = -1, b = -1;
    GetFontBackground(&mode, &r, &g, &b);
    EXPECT_EQ(k.mode, mode) << k.setting;
    EXPECT_EQ(k.level, r);
    EXPECT_EQ(k.level, g);
    EXPECT_EQ(k.level, b);
  }
  // A setting outside the table changes neither the mode nor the colour, so the values set by the
  // caller stay.
  gFontBackground = 4;
  int32_t mode = 5, r = 6, g = 7, b = 8;
  GetFontBackground(&mode, &r, &g, &b);
  EXPECT_EQ(5, mode);
  EXPECT_EQ(6, r);
  // The setting is global to the program and would otherwise reach the tests that run afterwards.
  gFontBackground = saved;
}

TEST(Fonts, TableAndRequests) {
  const int heights[kFontFormats] = {12, 11, 10, 9, 9, 8, 12, 8, 7, 30};
  const int widths[kFontFormats] = {7, 6, 6, 5, 5, 5, 0, 0, 0, 14};
  for (int f = 0; f < kFontFormats; f++) {
    EXPECT_EQ(heights[f], GetFontHeight(f)) << f;
    EXPECT_EQ(widths[f], GetFontWidth(f)) << f;
    FontRequest req;
    // Formats 6 to 8 are print formats: their heights are points, turned into device pixels by the
    // resolution, 12 x 300 / 72 = 50. The others ignore the 300. In Windows font requests a
    // positive height is a cell height and a negative one a character height, so the sign matters.
    SizedFontRequest(f, 300, &req);
    EXPECT_STREQ("Arial", req.face);
    if (f >= 6 && f <= 8) {
      EXPECT_EQ(heights[f] * 300 / 72, req.height) << f; // a cell height
      EXPECT_EQ(1000, req.weight);
    } else {
      EXPECT_EQ(-heights[f], req.height) << f; // a character height
      EXPECT_EQ(widths[f], req.width);
      EXPECT_EQ(100, req.weight);
    }
  }
  // A format outside the table gets the height of format 0.
  EXPECT_EQ(12, GetFontHeight(-1));
  EXPECT_EQ(12, GetFontHeight(10));
  FontRequest req;
  // The scale applies to both measures and the fraction is cut: 12 x 1.5 = 18 and 7 x 1.5 = 10.5,
  // which becomes 10. The minus sign still asks for a character height.
  ScaledFontRequest(12, 7, "Times New Roman", 3, 1.5, &req);
  EXPECT_EQ(-18, req.height);
  EXPECT_EQ(10, req.width);
  EXPECT_EQ(100, req.weight);
  EXPECT_STREQ("Times New Roman", req.face);
  ScaledFontRequest(10, 10, "Arial", 0, 0.7, &req); // 0.7 x 10 is 7 in doubles, in every build
  EXPECT_EQ(-7, req.height);
  EXPECT_EQ(7, req.width);
  ScaledFontRequest(50, 0, "A face name that is much longer than a font face may be", 7, 2.0, &req);
  EXPECT_EQ(50, req.height); // print formats ignore the scale
  EXPECT_EQ(1000, req.weight);
  // Windows limits a face name to 32 characters with its terminator, so 31 remain of the long
  // name.
  EXPECT_EQ(31u, strlen(req.face));
}

// ---- the upper-right note ----

TEST(UpperRightNote, ShownByBedAngleAndFormat) {
  OverlayStudy s(1, 1, false);
  UpperRightNote saved = gUpperRightNote;
  memset(&gUpperRightNote, 0, sizeof(gUpperRightNote));
  // Marks the note as already loaded, so that the test works on the values set here and not on an
  // ini file.
  gUpperRightNote.loaded = 1;
  snprintf(gUpperRightNote.text, sizeof(gUpperRightNote.text), "Note");
  for (int i = 0; i < 6; i++) gUpperRightNote.scale[i] = 1.0;
  gUpperRightNote.scale[2] = 0;
  s.si.scan.bedPosition = 1000; // angle 0 is not above URParam1 0
  EXPECT_FALSE(UpperRightNoteShown(&s.study, 0));
  s.si.scan.bedPosition = 1010;
  EXPECT_TRUE(UpperRightNoteShown(&s.study, 0));
  EXPECT_TRUE(UpperRightNoteShown(&s.study, 5));
  EXPECT_FALSE(UpperRightNoteShown(&s.study, 2)); // scale 0
  EXPECT_FALSE(UpperRightNoteShown(&s.study, 6)); // print formats: no note
  EXPECT_FALSE(UpperRightNoteShown(&s.study, -1));
  // The bed angle has to lie above the limit, not on it: code 1010 is 10 degrees, so a limit of 10
  // hides the note and 9 shows it.
  gUpperRightNote.minBedAngle = 10;
  EXPECT_FALSE(UpperRightNoteShown(&s.study, 0));
  gUpperRightNote.minBedAngle = 9;
  EXPECT_TRUE(UpperRightNoteShown(&s.study, 0));
  s.study.scanChunk = nullptr;
  EXPECT_FALSE(UpperRightNoteShown(&s.study, 0));
  gUpperRightNote.text[0] = 0;
  // The scan record is put back so that the empty text is the only reason left for hiding the
  // note.
  s.study.scanChunk = &s.si.scan;
  EXPECT_FALSE(UpperRightNoteShown(&s.study, 0));
  gUpperRightNote = saved;
}

TEST(UpperRightNote, ReadOnceFromTheProgramIni) {
  TempDir dir;
  std::string ini = dir.WriteText("Zrt.ini",
                                  "[Display]\nURText1=Quarvel?r?bScanner?t\nURParam1=5\nFontStyle=Times New Roman\n"
                                  "FontScale1=0.8\nFontScale3=0\nVoxVolume=1\n");
  // The ini path and the note are globals of the program. Both are kept here and put back at the
  // end, because the path points into a temporary directory.
  char savedPath[sizeof(gProgramIniPath)];
  memcpy(savedPath, gProgramIniPath, sizeof(savedPath));
  UpperRightNote saved = gUpperRightNote;
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
  // Clearing the record also clears its loaded flag; without that the load below would keep the
  // old note.
  memset(&gUpperRightNote, 0, sizeof(gUpperRightNote));
  LoadUpperRightNote();
  // The escapes are expanded while loading: "?r" and "?t" become the signs \xAE and \x99, and "?b"
  // a blank. A blank could not be told from padding at some places of an ini value, while the
  // escape can.
  EXPECT_STREQ("Quarvel\xAE Scanner\x99", gUpperRightNote.text);
  EXPECT_EQ(5, gUpperRightNote.minBedAngle);
  EXPECT_STREQ("Times New Roman", gUpperRightNote.face);
  // The number in the FontScale key is the index in the table. FontScale0 is not in the file, so
  // it takes the default 1.0; the 0 of FontScale3 is kept as a real value, which hides the note in
  // that format.
  EXPECT_EQ(1.0, gUpperRightNote.scale[0]);
  EXPECT_EQ(0.8, gUpperRightNote.scale[1]);
  EXPECT_EQ(0.0, gUpperRightNote.scale[3]);
  EXPECT_EQ(1, ReadVoxVolumeSetting());
  // Read once: a changed file does not change the note, VoxVolume is read again.
  dir.WriteText("Zrt.ini", "[Display]\nURText1=Other\nVoxVolume=0\n");
  LoadUpperRightNote();
  EXPECT_STREQ("Quarvel\xAE Scanner\x99", gUpperRightNote.text);
  EXPECT_EQ(0, ReadVoxVolumeSetting());
  // Defaults.
  dir.WriteText("Zrt.ini", "[Display]\n");
  memset(&gUpperRightNote, 0, sizeof(gUpperRightNote));
  LoadUpperRightNote();
  EXPECT_STREQ("", gUpperRightNote.text);
  EXPECT_STREQ("Arial", gUpperRightNote.face);
  EXPECT_EQ(0, gUpperRightNote.minBedAngle);
  for (int i = 0; i < 6; i++) EXPECT_EQ(1.0, gUpperRightNote.scale[i]);
  memcpy(gProgramIniPath, savedPath, sizeof(savedPath));
  gUpperRightNote = saved;
}

// ---- scout lines ----

TEST(ScoutLines, EndsMovedToTheZoomedPortal) {
  // A 256 scout on a 512 portal (f = 2) showing 128 rows from (64, 32): z = 2.
  IntPoint e = {256, 256};
  ScoutLineToPortal(&e, 2.0, 2.0, 64, 32);
  EXPECT_EQ(256, e.x); // (128 - 64) x 4
  EXPECT_EQ(384, e.y); // (128 - 32) x 4
  IntPoint same = {100, 50};
  // Without zoom and offset the point is only divided by the factor and multiplied by it again, so
  // it comes back unchanged.
  ScoutLineToPortal(&same, 2.0, 1.0, 0, 0);
  EXPECT_EQ(100, same.x);
  EXPECT_EQ(50, same.y);
}

TEST(ScoutLines, SliceNumberPlaces) {
  IntPoint a = {0, 100}, b = {200, 100}, p;
  // The places repeat after four slices: 14 from one end, 14 from the other (186), then 28 from
  // each (28 and 172). Neighbouring slice numbers thus do not cover each other.
  const int along[8] = {14, 186, 28, 172, 14, 186, 28, 172};
  for (int n = 1; n <= 8; n++) {
    SliceNumberPoint(n, 1, a, b, 200, &p);
    EXPECT_EQ(along[n - 1], p.x) << n;
    EXPECT_EQ(100, p.y) << n;
  }
  // With the second argument at 0 the number goes to the middle of the line, whatever the slice.
  SliceNumberPoint(3, 0, a, b, 200, &p);
  EXPECT_EQ(100, p.x);
  EXPECT_EQ(100, p.y);
  // Ends beyond the square are brought onto its edges first.
  IntPoint far1 = {-100, 100}, far2 = {300, 100};
  // The ends -100 and 300 become 0 and 200 first, so the places are the same 14 and 186 as above.
  // Measured from the far ends, the numbers would fall outside the square.
  SliceNumberPoint(1, 1, far1, far2, 200, &p);
  EXPECT_EQ(14, p.x);
  SliceNumberPoint(2, 1, far1, far2, 200, &p);
  EXPECT_EQ(186, p.x);
}

TEST(ScoutLines, ClipEndToSquareTriesEdgesInOrder) {
  struct Case {
    IntPoint end, other, out;
  } cases[] = {
      {{-100, 100}, {100, 100}, {0, 100}},  // left
      {{300, 100}, {100, 100}, {200, 100}}, // right
      {{100, -50}, {100, 100}, {100, 0}},   // top
      {{100, 250}, {100, 100}, {100, 200}}, // bottom
      {{-50, -10}, {150, 190}, {0, 40}},    // beyond top and left: the top crossing is off its edge
      {{-10, -50}, {190, 150}, {40, 0}},    // beyond top and left: the top crossing holds
      {{50, 50}, {150, 150}, {50, 50}},     // inside: unchanged
      {{-10, 300}, {-10, -300}, {-10, 300}}, // left of the square: the bottom crossing is off its edge, the left edge parallel
  };
  // In the first diagonal row y = x + 40, so the top edge is met at x = -40, outside it, and the
  // left edge at y = 40 is used. In the second y = x - 40 meets the top at x = 40, which holds.
  // The end is copied because the call moves it in place.
  for (const Case& k : cases) {
    IntPoint e = k.end;
    ClipEndToSquare(&e, k.other, 200);
    EXPECT_EQ(k.out.x, e.x) << k.end.x << "," << k.end.y;
    EXPECT_EQ(k.out.y, e.y) << k.end.x << "," << k.end.y;
  }
}

// A 6-up page (portals 7..12) with the scout in portal 7.
struct Page {
  PortalRecord portals[kPortals];
  OverlayStudy study;
  ImageRecord blank;
  // The study is built with a scout, so image 0 is the scout and the slices start at image 1.
  // After the clearing the portals hold null images, which count differently from the blank one.
  // The portals point into the page itself, so a page must not be copied.
  Page(int slices, int echoes) : study(slices, echoes, true) {
    memset(portals, 0, sizeof(portals));
    memset(&blank, 0, sizeof(blank));
  }
  void Show(int portal, int image) { portals[portal].image = image < 0 ? &blank : study.Image(image); }
};

TEST(ScoutLines, ColoursOfTheSlicesOnThePage) {
  Page page(10, 1);
  page.Show(7, 0);
  for (int p = 8; p <= 12; p++) page.Show(p, p - 7); // images 1..5
  const int first = 7, count = 6, active = 9;
  for (int slice = 1; slice <= 10; slice++) {
    // The active portal 9 shows image 2, so slice 2 is cyan. Slices 1, 3, 4 and 5 are on the page
    // and red; slices 6 to 10 are not on it and stay white.
    int expected = slice == 2 ? ScoutLineCyan : slice <= 5 ? ScoutLineRed : ScoutLineWhite;
    EXPECT_EQ(expected, ScoutLineRole(page.portals, 7, first, count, active, &page.study.study, slice, 1)) << slice;
  }
  // No other portal on the page, or the scout in the last portal: all white.
  EXPECT_EQ(ScoutLineWhite, ScoutLineRole(page.portals, 7, first, 1, active, &page.study.study, 1, 1));
  EXPECT_EQ(ScoutLineWhite, ScoutLineRole(page.portals, 12, first, count, active, &page.study.study, 5, 1));
  // The blank image and another study's image mark nothing; a portal that was never
  // given an image counts by its position on the page.
  page.Show(10, -1);
  EXPECT_EQ(ScoutLineWhite, ScoutLineRole(page.portals, 7, first, count, active, &page.study.study, 3, 1));
  Page other(10, 1);
  // The image has the right number but belongs to another study, so slice 4 must not be marked by
  // it.
  page.portals[11].image = other.study.Image(4);
  EXPECT_EQ(ScoutLineWhite, ScoutLineRole(page.portals, 7, first, count, active, &page.study.study, 4, 1));
  page.portals[11].image = nullptr; // position 4
  EXPECT_EQ(ScoutLineRed, ScoutLineRole(page.portals, 7, first, count, active, &page.study.study, 4, 1));
}

TEST(ScoutLines, EchoesOfASlice) {
  Page page(3, 2);
  page.Show(7, 0);
  for (int p = 8; p <= 12; p++) page.Show(p, p - 7); // images 1..5: slices 1, 1, 2, 2, 3
  EXPECT_EQ(ScoutLineRed, ScoutLineRole(page.portals, 7, 7, 6, 12, &page.study.study, 1, 2));
  // With two echoes, images 3 and 4 belong to slice 2. Portal 11 shows image 4, so that slice is
  // cyan although the active image is its second echo; with portal 12 or 8 active, slice 3 or
  // slice 1 takes that role.
  EXPECT_EQ(ScoutLineCyan, ScoutLineRole(page.portals, 7, 7, 6, 11, &page.study.study, 2, 2));
  EXPECT_EQ(ScoutLineCyan, ScoutLineRole(page.portals, 7, 7, 6, 12, &page.study.study, 3, 2));
  EXPECT_EQ(ScoutLineRed, ScoutLineRole(page.portals, 7, 7, 6, 8, &page.study.study, 3, 2));
}

TEST(ScoutLines, SlabImagesOfThePage) {
  Page page(1, 1);
  // A 3-D study of 8 partitions: 9 images with the scout.
  OverlayStudy slab(8, 1, true);
  PortalRecord portals[kPortals];
  memset(portals, 0, sizeof(portals));
  portals[7].image = slab.Image(0);
  portals[8].image = slab.Image(3);
  portals[9].image = slab.Image(4);
  portals[10].image = slab.Image(6);
  portals[11].image = &page.blank;
  int32_t next, last, active;
  // The three results are image numbers: 3 stands in the portal after the scout, 6 is the last
  // slab image on the page, and 4 is in the active portal 9.
  MatchSlabImages(portals, 7, 7, 6, 9, &slab.study, &next, &last, &active);
  EXPECT_EQ(3, next);
  EXPECT_EQ(6, last);
  EXPECT_EQ(4, active);
  MatchSlabImages(portals, 7, 7, 6, 7, &slab.study, &next, &last, &active); // the scout is active
  EXPECT_EQ(-1, active);
  // With the blank right after the scout, the first result is -1, although portal 9 still holds a
  // slab image: the search does not move on to it. The last one is still found as 6, and without
  // an active portal the third is -1 too.
  portals[8].image = &page.blank;
  MatchSlabImages(portals, 7, 7, 6, -1, &slab.study, &next, &last, &active);
  EXPECT_EQ(-1, next);
  EXPECT_EQ(6, last);
  EXPECT_EQ(-1, active);
}

// ---- print sizes and escapes ----

TEST(PrintMetrics, SizesByDevice) {
  struct Case {
    int format, pixels, mm, pen, arrow, mark;
  } cases[] = {
      {kDicomFilmFormat, 2480, 210, 2, 32, 26}, // a DICOM film page, whatever the device
      {kDicomFilmFormat, 0, 0, 2, 32, 26},
      {6, 2480, 210, 1, 23, 23},                // A4 at 300 dpi: 11.8 pixels per mm
      {7, 4960, 210, 3, 47, 47},                // 600 dpi
      {0, 1280, 338, 1, 7, 7},                  // a screen: 0.57 becomes 1
      {6, 4000, 200, 3, 40, 40},                // exactly 3: cut the same in every build
      {6, 400, 60, 1, 13, 13},                  // exactly 1
      {6, 2480, 0, 1, 12, 6},                   // no size reported: the screen's sizes
      {6, 0, 210, 1, 12, 6},
      {6, -5, -5, 1, 12, 6},
      {6, 2000000000, 1, 300000000, 2147483647, 2147483647}, // saturates
  };
  // The pen is 0.15 mm and the marks are 2 mm, cut to whole pixels: 2480 / 210 = 11.81 pixels per
  // mm gives 1.77, cut to 1, and 23.6, cut to 23. The pen is never thinner than 1, and sizes too
  // large for an int stop at its maximum.
  for (const Case& k : cases) {
    EXPECT_EQ(k.pen, PrintPenWidthFromMetrics(k.format, k.pixels, k.mm)) << k.format << " " << k.pixels << " " << k.mm;
    EXPECT_EQ(k.arrow, PrintArrowHeadSizeFromMetrics(k.format, k.pixels, k.mm)) << k.pixels << " " << k.mm;
    EXPECT_EQ(k.mark, PrintCursorMarkSizeFromMetrics(k.format, k.pixels, k.mm)) << k.pixels << " " << k.mm;
  }
}

TEST(PrintMetrics, ExpandTextEscapes) {
  // The expected strings are split after the hex escapes on purpose: in C++ a hex escape takes all
  // hex digits that follow, so "\x95B" would be read as one character.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"?bA?dB?rC?tD", " A\x95" "B\xAE" "C\x99" "D"},
      {"no escapes", "no escapes"},
      {"a?xb", "axb"},
      {"??", "?"},
      {"???b", "? "},
      {"end?", "end"},
      {"?", ""},
      {"", ""},
  };
  for (const Case& k : cases) {
    char text[64];
    snprintf(text, sizeof(text), "%s", k.in);
    ExpandTextEscapes(text, sizeof(text));
    EXPECT_STREQ(k.out, text) << k.in;
  }
  // At most 255 characters, and never beyond the buffer.
  char longText[400];
  memset(longText, 'x', sizeof(longText) - 1);
  longText[sizeof(longText) - 1] = 0;
  ExpandTextEscapes(longText, sizeof(longText));
  EXPECT_EQ(255u, strlen(longText));
  char unterminated[6] = {'a', '?', 'b', 'c', 'd', 'e'};
  // The last byte is needed for the terminator, so the "e" is given up first and "a?bcd" is
  // expanded to "a cd".
  ExpandTextEscapes(unterminated, sizeof(unterminated));
  EXPECT_STREQ("a cd", unterminated);
  char escapeAtTheCut[4] = {'a', 'b', '?', 'r'};
  // The cut takes the "r" away, and the question mark left at the end is dropped like any other
  // without a partner.
  ExpandTextEscapes(escapeAtTheCut, sizeof(escapeAtTheCut));
  EXPECT_STREQ("ab", escapeAtTheCut);
  // A null text must be accepted and ignored; the test passes if the call returns.
  ExpandTextEscapes(nullptr, 10);
}

} // namespace

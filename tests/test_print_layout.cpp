// The printed page's numbers: cells and gaps, render formats, the frames a print
// takes, justification, the scan date, postures, bitmap header checks, the film
// dialogs' rules and the scan-information frame's text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "film/film_dialog_rules.h"
#include "film/print_layout.h"
#include "film/scan_info_frame.h"
#include "state/operating_mode.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"

namespace {

const PrintDevice kA4 = {2479, 3508, 209, 297, 300, 300};

TEST(PrintLayout, GeometryOfAnA4Page) {
  PrintSettings s = {4, 3, 1.75, 0.0, 0.0, 0};
  PrintGeometry g;
  ASSERT_TRUE(ComputePrintGeometry(kA4, s, &g));
  // Floating pixels per mm: 2479 / 209 = 11.86 (an integer division would give 11).
  EXPECT_NEAR(g.pixelsPerMm, 11.861, 0.001);
  EXPECT_EQ(g.headerHeight, 527); // 1.75 in x 25.4 x 11.861
  EXPECT_EQ(g.cell, 745);          // min(2479 / 3, (3508 - 527) / 4)
  EXPECT_EQ(g.left, (2479 - 3 * 745) / 2);
  EXPECT_EQ(g.renderFormat, 7);    // min(209 / 3, 297 / 4) = 69 mm
  int32_t r[4];
  PrintCellRect(kA4, s, g, g.cell, 0, 1, 2, r);
  EXPECT_EQ(r[0], 2479 / 2 - 3 * 745 / 2 + 2 * 745);
  EXPECT_EQ(r[1], 527 + 745);
  EXPECT_EQ(r[2], r[0] + 744);
  EXPECT_EQ(r[3], r[1] + 744);

  // Render formats by cell size on paper.
  EXPECT_EQ(PrintRenderFormat(121), 6);
  EXPECT_EQ(PrintRenderFormat(120), 7);
  EXPECT_EQ(PrintRenderFormat(51), 7);
  EXPECT_EQ(PrintRenderFormat(50), 8);

  // A device that reports no millimetres still lays out, from its pixels per inch.
  PrintDevice noSize = {2479, 3508, 0, 0, 300, 300};
  ASSERT_TRUE(ComputePrintGeometry(noSize, s, &g));
  EXPECT_NEAR(g.pixelsPerMm, 300 / 25.4, 1e-9);
  PrintDevice empty = {0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(ComputePrintGeometry(empty, s, &g));
  PrintSettings none = {0, 3, 0, 0, 0, 0};
  EXPECT_FALSE(ComputePrintGeometry(kA4, none, &g));
}

TEST(PrintLayout, GapsEveryAndInTheMiddle) {
  // Outside the DLT layout the centre gap counts as 0: every gap is the same.
  PrintSettings s = {1, 4, 0.0, 0.1, 0.5, 0};
  PrintGeometry g;
  ASSERT_TRUE(ComputePrintGeometry(kA4, s, &g));
  int32_t ge = g.gapEvery;
  EXPECT_EQ(ge, 30);
  EXPECT_EQ(g.gapCenter, 0);
  EXPECT_EQ(g.totalGap, 3 * ge);
  int32_t x[4];
  for (int c = 0; c < 4; c++) {
    int32_t r[4];
    PrintCellRect(kA4, s, g, g.cell, 0, 0, c, r);
    x[c] = r[0];
  }
  EXPECT_EQ(x[1] - x[0], g.cell + ge);
  EXPECT_EQ(x[2] - x[1], g.cell + ge);
  // The DLT layout with an even column count: the middle gap is the larger one.
  s.dlt = 1;
  ASSERT_TRUE(ComputePrintGeometry(kA4, s, &g));
  EXPECT_EQ(g.gapCenter, 151);
  EXPECT_EQ(g.totalGap, 3 * ge + (151 - ge));
  for (int c = 0; c < 4; c++) {
    int32_t r[4];
    PrintCellRect(kA4, s, g, g.cell, 20, 0, c, r);
    x[c] = r[0];
    EXPECT_EQ(r[1], 20);
  }
  EXPECT_EQ(x[1] - x[0], g.cell + ge);
  EXPECT_EQ(x[2] - x[1], g.cell + 151);
  EXPECT_EQ(x[3] - x[2], g.cell + ge);
}

// The grid the DLT border goes round: the full cells from the grid's left edge to its
// right edge, on the page whichever side limits the cell.
TEST(PrintLayout, TheGridRectangleLiesOnThePage) {
  struct Case {
    PrintSettings settings;
    int32_t rect[4];
  } cases[] = {
      // DLT 1 x 3, gaps of 0.05 in (15 pixels): cells of (2479 - 30) / 3 = 816.
      {{1, 3, 1.75, 0.05, 0.0, 1}, {0, 527, 3 * 816 + 30, 527 + 816}},
      // 3 x 1 under the header: the height limits the cell to (3508 - 527) / 3 = 993,
      // and the grid is centred, (2479 - 993) / 2 = 743 from the left.
      {{3, 1, 1.75, 0.0, 0.0, 1}, {743, 527, 743 + 993, 527 + 3 * 993}},
      // DLT 2 x 4 with the wider centre gap: 3 x 15 + (151 - 15) = 181 of gaps.
      {{2, 4, 1.0, 0.05, 0.5, 1}, {(2479 - 4 * 574 - 181) / 2, 301, (2479 - 4 * 574 - 181) / 2 + 4 * 574 + 181,
                                   301 + 2 * 574}},
  };
  for (const Case& c : cases) {
    PrintGeometry g;
    ASSERT_TRUE(ComputePrintGeometry(kA4, c.settings, &g));
    int32_t r[4];
    PrintGridRect(c.settings, g, r);
    for (int k = 0; k < 4; k++) EXPECT_EQ(r[k], c.rect[k]) << c.settings.rows << "x" << c.settings.cols << " " << k;
    EXPECT_GE(r[0], 0);
    EXPECT_LE(r[2], kA4.width);
    EXPECT_LE(r[3], kA4.height);
  }
}

// The scan-information frame's font: made smaller in proportion until the measured
// text fits its cell; left as it is when it fits.
TEST(PrintLayout, TheScanInformationFontFitsItsCell) {
  struct Case {
    int32_t box[2], text[2], size[2], want[2];
  } cases[] = {
      {{1237, 1237}, {1160, 1170}, {45, 20}, {45, 20}},  // fits
      {{1237, 1237}, {1363, 1170}, {45, 20}, {40, 18}},  // too wide: 1237 / 1363
      {{825, 825}, {1100, 1170}, {45, 20}, {31, 14}},    // too tall: 825 / 1170
      {{1024, 1024}, {986, 936}, {36, 17}, {36, 17}},    // the film page
      {{10, 10}, {1000, 1000}, {45, 20}, {1, 1}},        // never below 1 x 1
      {{0, 0}, {1000, 1000}, {45, 20}, {1, 1}},
  };
  for (const Case& c : cases) {
    int32_t h = c.size[0], w = c.size[1];
    FitScanInfoFont(c.box[0], c.box[1], c.text[0], c.text[1], &h, &w);
    EXPECT_EQ(h, c.want[0]) << c.box[0] << " " << c.text[0] << "x" << c.text[1];
    EXPECT_EQ(w, c.want[1]) << c.box[0] << " " << c.text[0] << "x" << c.text[1];
  }
}

TEST(PrintLayout, JustificationDatesAndPostures) {
  EXPECT_EQ(JustifyX(100, 1000, 200, 0.0), 100 + 500 - 100);
  EXPECT_EQ(JustifyX(100, 1000, 200, 1.0), 900);
  EXPECT_EQ(JustifyX(100, 1000, 200, -1.0), 100);
  // -0.5: the text's centre at a quarter of the width; a text wider than half the
  // area starts at its left edge, never left of it.
  EXPECT_EQ(JustifyX(0, 1000, 200, -0.5), 150);
  EXPECT_EQ(JustifyX(0, 1000, 600, -0.5), 0);
  EXPECT_EQ(JustifyX(0, 1000, 200, 0.5), 650);

  char out[64];
  FormatScanDate(out, sizeof(out), "Mar-05-2021");
  EXPECT_STREQ(out, "March 05, 2021");
  FormatScanDate(out, sizeof(out), "dec-31-1999");
  EXPECT_STREQ(out, "December 31, 1999");
  for (const char* same : {"05-Mar-2021", "Mar-05-1899", "Mar-00-2021", "Xyz-05-2021", "", "2021"}) {
    FormatScanDate(out, sizeof(out), same);
    EXPECT_STREQ(out, same);
  }

  EXPECT_TRUE(MatchPostureComment("recumbent lumbar   ", 0));
  EXPECT_TRUE(MatchPostureComment("L-spine /rec  ", 0));
  EXPECT_TRUE(MatchPostureComment("Neutral", 1));
  EXPECT_TRUE(MatchPostureComment("x/NS", 1));
  EXPECT_TRUE(MatchPostureComment("flexion", 2));
  EXPECT_TRUE(MatchPostureComment("c-spine/ext", 3));
  EXPECT_FALSE(MatchPostureComment("sitting", 1));
  EXPECT_FALSE(MatchPostureComment("REC", 0));
  EXPECT_FALSE(MatchPostureComment(nullptr, 0));
}

TEST(PrintLayout, FullPageImageFitsSmallPages) {
  int32_t x, y, size;
  // A page larger than the fixed square keeps it, placed as the image says.
  PlaceFullPageImage(6000, 8000, 256, 256, &x, &y, &size);
  EXPECT_EQ(size, 4800);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 1000);
  // An A4 page at 300 dpi gets a square that fits it, centred.
  PlaceFullPageImage(2479, 3508, 256, 256, &x, &y, &size);
  EXPECT_EQ(size, 2479);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, (3508 - 2479) / 2);
  PlaceFullPageImage(0, 0, 256, 256, &x, &y, &size);
  EXPECT_EQ(size, 0);
}

std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t offset, size_t pixelBytes) {
  std::vector<uint8_t> b(offset + pixelBytes, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, (uint32_t)b.size());
  put32(10, offset);
  put32(14, 40);
  put32(18, (uint32_t)width);
  put32(22, (uint32_t)height);
  b[26] = 1;
  b[28] = (uint8_t)bits;
  return b;
}

TEST(PrintLayout, BitmapHeadersAreCheckedAgainstTheFile) {
  BmpLayout layout;
  const char* why = nullptr;
  std::vector<uint8_t> good = Bmp(3, 2, 24, 54, 2 * 12);
  ASSERT_TRUE(CheckBmpHeaders(good.data(), good.size(), &layout, &why));
  EXPECT_EQ(layout.width, 3);
  EXPECT_EQ(layout.pixelOffset, 54u);
  EXPECT_EQ(layout.pixelBytes, 24u);
  std::vector<uint8_t> eight = Bmp(4, 4, 8, 54 + 1024, 16);
  EXPECT_TRUE(CheckBmpHeaders(eight.data(), eight.size(), &layout, &why));

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  std::vector<Case> bad;
  bad.push_back({"short rows", Bmp(3, 2, 24, 54, 23), "read data: %s\n"});
  std::vector<uint8_t> b = good;
  b[0] = 'X';
  bad.push_back({"type", b, "bf.bfType != 0x4d42: %s\n"});
  b = good;
  b[10] = 200;  // pixels past the end of the file
  bad.push_back({"offset", b, "read BITMAPINFO: %s\n"});
  b = good;
  b[14] = 12;
  bad.push_back({"info size", b, "wrong size for BITMAPINFOHEADER: %s\n"});
  b = good;
  b[26] = 2;
  bad.push_back({"planes", b, "bmih->biPlanes != 1: %s\n"});
  bad.push_back({"no palette room", Bmp(4, 4, 8, 54, 16), "read BITMAPINFO: %s\n"});
  bad.push_back({"huge", Bmp(0x7FFFFFFF, 1, 24, 54, 4), "read BITMAPINFO: %s\n"});
  bad.push_back({"tiny", std::vector<uint8_t>(10, 0), "read BITMAPFILEHEADER: %s\n"});
  for (const Case& c : bad) {
    EXPECT_FALSE(CheckBmpHeaders(c.bytes.data(), c.bytes.size(), &layout, &why)) << c.name;
    EXPECT_STREQ(why, c.why) << c.name;
  }
}

int16_t Zero(int32_t, int32_t, int32_t) { return 0; }

class PrintFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    a_ = MakeMemoryStudy(16, 16, 5, 1, Zero);
    b_ = MakeMemoryStudy(16, 16, 3, 1, Zero);
    ASSERT_TRUE(a_ && b_);
    studies_[0] = a_;
    studies_[1] = b_;
  }
  void TearDown() override {
    CloseAllStudies();
    OperatingMode = ModeIdle;
    for (StudyRecord*& s : gOpenStudies) s = nullptr;
  }
  StudyRecord* a_ = nullptr;
  StudyRecord* b_ = nullptr;
  StudyRecord* studies_[3] = {nullptr, nullptr, nullptr};
};

TEST_F(PrintFramesTest, TheFramesInPrintOrder) {
  PrintFrame f[16];
  EXPECT_EQ(CollectPrintFrames(studies_, 3, a_, 0, 1, f, 16), 6);
  EXPECT_EQ(f[5].image, -1);
  EXPECT_EQ(f[5].study, a_);
  // Two studies with two selected images each: image, image, scan info, twice.
  a_->images[1].flags |= ImageSelected;
  a_->images[3].flags |= ImageSelected;
  b_->images[0].flags |= ImageSelected;
  b_->images[2].flags |= ImageSelected;
  ASSERT_EQ(CollectPrintFrames(studies_, 3, a_, 1, 1, f, 16), 6);
  int want[6][2] = {{0, 1}, {0, 3}, {0, -1}, {1, 0}, {1, 2}, {1, -1}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(f[i].study, studies_[want[i][0]]) << i;
    EXPECT_EQ(f[i].image, want[i][1]) << i;
  }
  // Without scan information; a study with nothing selected adds nothing.
  b_->images[0].flags = b_->images[2].flags = 0;
  EXPECT_EQ(CollectPrintFrames(studies_, 3, a_, 1, 0, f, 16), 2);
  // Counting only.
  EXPECT_EQ(CollectPrintFrames(studies_, 3, a_, 0, 0, nullptr, 0), 5);

  int id, date, site;
  snprintf(a_->scanChunk->seriesDate, sizeof(a_->scanChunk->seriesDate), "Mar-05-2021");
  b_->images[0].flags |= ImageSelected;
  CompareSelectedStudies(studies_, 3, &id, &date, &site);
  EXPECT_EQ(date, 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(site, 1);
  b_->scanChunk->siteNumber = 4;
  CompareSelectedStudies(studies_, 3, &id, &date, &site);
  EXPECT_EQ(site, 0);
}

TEST_F(PrintFramesTest, FilmDialogRules) {
  char sheets[64], count[64], last[80];
  SheetCountTexts(7, 4, 2, sheets, sizeof(sheets), count, sizeof(count), last, sizeof(last));
  EXPECT_STREQ(sheets, "4 Sheets (2 per copy)");
  EXPECT_STREQ(count, "Number of frames: 7");
  EXPECT_STREQ(last, "The last sheet uses 3 of 4 frames");
  SheetCountTexts(4, 4, 1, sheets, sizeof(sheets), count, sizeof(count), last, sizeof(last));
  EXPECT_STREQ(sheets, "1 Sheet");
  EXPECT_STREQ(last, "The sheet is full");
  SheetCountTexts(0, 4, 3, sheets, sizeof(sheets), count, sizeof(count), last, sizeof(last));
  EXPECT_STREQ(sheets, "0 Sheets");
  EXPECT_STREQ(count, "");
  EXPECT_STREQ(last, "");

  EXPECT_EQ(ClampCopies(0), 1);
  EXPECT_EQ(ClampCopies(25), 10);
  EXPECT_EQ(ClampCopies(7), 7);
  EXPECT_EQ(FilmFormatIndex(7), -1);
  EXPECT_EQ(FilmFormatIndex(20), 2);

  // Auto format, 12 Up with max 20 Up: max radios for 9 Up and fewer off, min radios
  // for 30 and 24 Up off.
  bool minOn[kFilmFormatCount], maxOn[kFilmFormatCount];
  int32_t maxIndex = FilmFormatIndex(20);
  FilmRadioStates(FilmFormatIndex(12), &maxIndex, 1, minOn, maxOn);
  for (int i = 0; i < kFilmFormatCount; i++) {
    EXPECT_EQ(maxOn[i], i <= 5) << i;
    EXPECT_EQ(minOn[i], i >= 2) << i;
  }
  // Choosing 9 Up keeps max 20 Up and enables max 9 Up; then max 16 Up turns the
  // min radios for 20 Up and more off.
  FilmRadioStates(FilmFormatIndex(9), &maxIndex, 1, minOn, maxOn);
  EXPECT_EQ(maxIndex, 2);
  EXPECT_TRUE(maxOn[6]);
  maxIndex = FilmFormatIndex(16);
  FilmRadioStates(FilmFormatIndex(9), &maxIndex, 1, minOn, maxOn);
  EXPECT_FALSE(minOn[2]);
  EXPECT_TRUE(minOn[3]);
  // A max with fewer images than the format follows the format down.
  maxIndex = 8;
  FilmRadioStates(3, &maxIndex, 1, minOn, maxOn);
  EXPECT_EQ(maxIndex, 3);

  // Frames for the DICOM dialog.
  gActiveStudy = a_;
  EXPECT_EQ(CountFilmFrames(0), 5);
  EXPECT_EQ(CountFilmFrames(1), 6);
  OperatingMode = ModeFrameSelection;
  gOpenStudies[0] = a_;
  gOpenStudies[1] = b_;
  a_->images[0].flags |= ImageSelected;
  b_->images[1].flags |= ImageSelected;
  b_->images[2].flags |= ImageSelected;
  EXPECT_EQ(CountFilmFrames(0), 3);
  EXPECT_EQ(CountFilmFrames(1), 5);
  gActiveStudy = nullptr;
}

TEST_F(PrintFramesTest, ScanInformationFrameText) {
  char text[4096];
  EXPECT_FALSE(BuildScanInfoFrameText(a_, 1, text, sizeof(text)));  // no patient record
  PatientChunk patient = {};
  snprintf(patient.siteName, sizeof(patient.siteName), "North Clinic");
  memcpy(patient.systemText, "SYS-0042XX", 10);
  snprintf(patient.patientId, sizeof(patient.patientId), "ID-77");
  patient.weightKg = 71.25f;
  a_->patientChunk = &patient;
  ScanChunk* s = a_->scanChunk;
  s->studyNumber = 1234;
  s->scanNumber = 5;
  s->calibrationFlags = 2 | 4;
  s->tuningVaractor1 = 3277;
  s->tuningVaractor2 = -1;
  s->patientOrientation = 9;
  s->siteNumber = 12;
  ASSERT_TRUE(BuildScanInfoFrameText(a_, 1, text, sizeof(text)));
  a_->patientChunk = nullptr;
  std::string t(text);
  EXPECT_EQ(t.find("\n North Clinic\n QUARVEL MRI SYS-0042XX\n\n PATIENT..... "), 0u) << t;
  EXPECT_NE(t.find(" ID.......... ID-77\n"), std::string::npos);
  EXPECT_NE(t.find("WEIGHT.. 71.2 (Kg)\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" STUDY....... 1234            SCAN.. 5\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" TUNING...... C-G (1.00, -1)\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" PAT ORIENT.. ORIENT_INVAL  BED"), std::string::npos) << t;
  EXPECT_NE(t.find("STORAGE MATRIX.. 16\n\n SITE: 12   "), std::string::npos) << t;

  int32_t h, w;
  ScanInfoFrameFont(9, &h, &w);
  EXPECT_EQ(h, 36);
  EXPECT_EQ(w, 17);
  ScanInfoFrameFont(6, &h, &w);
  EXPECT_EQ(h, 60);
}

}  // namespace

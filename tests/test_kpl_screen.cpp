// Portable pieces of the interventional screen: the exam-button layout with Pause
// in the middle, the view kept or centred on a new image, the line band, the drag
// values, the control mode text, the status text and the joystick steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "planning/interventional.h"
#include "planning/interventional_screen.h"
#include "store/exam_file.h"
#include "tests/support/message_box_recorder.h"

namespace {

TEST(KplScreen, ExamButtonsStayInsideTheirBox) {
  // Three names (Pause the second): one row, columns 1 and 3 used, all inside.
  ExamButtonLayout l[10];
  LayoutExamButtons(3, 50, 20, 0, 0, 200, 60, l);
  // Three slots: gap (200 - 150) / 4 = 12.
  EXPECT_EQ(l[0].x, 12);
  EXPECT_EQ(l[2].x, 12 * 3 + 2 * 50);
  EXPECT_LE(l[2].x + 50, 200);
  EXPECT_EQ(l[0].y, 20);  // (60 - 20) / 2
  // Ten names: four rows, the last one alone.
  LayoutExamButtons(10, 50, 10, 0, 0, 200, 100, l);
  for (int k = 0; k < 10; k++) {
    EXPECT_GE(l[k].x, 0) << k;
    EXPECT_LE(l[k].x + 50, 200) << k;
    EXPECT_LE(l[k].y + 10, 100) << k;
  }
}

// The box grows left for three Cancel-sized buttons, never past the limit; where
// the limit stops it the buttons narrow; the laid-out buttons then lie inside.
TEST(KplScreen, ExamBoxIsSizedToItsButtons) {
  struct Case {
    int n, w, h;
    int32_t box[4];
    int32_t limit;
    int32_t wantLeft;
    int wantW, wantH;
  } cases[] = {
      // The dialog's own box (1067 .. 1260, 104 high) and 88 x 23 buttons, the image
      // square ending at 1002: the box reaches 1004 and three buttons of
      // (250 - 4 x 4) / 3 = 78 fit.
      {3, 88, 23, {1067, 884, 1260, 988}, 1004, 1004, 78, 23},
      // Room enough: the box grows only as far as needed, 3 x 88 + 4 x 4 + 6.
      {3, 88, 23, {1067, 884, 1260, 988}, 900, 1260 - 286, 88, 23},
      // Wide enough already: unchanged.
      {3, 50, 20, {0, 0, 300, 100}, 0, 0, 50, 20},
      // Two names need two columns only: 2 x 88 + 3 x 4 + 6 = 194, one more.
      {2, 88, 23, {1067, 884, 1260, 988}, 900, 1066, 88, 23},
      // Ten names in four rows: lower buttons, (84 - 5 x 2) / 4 = 18.
      {10, 88, 23, {1067, 884, 1260, 988}, 1004, 1004, 78, 18},
      // A limit right of the box never moves it right.
      {3, 88, 23, {1067, 884, 1260, 988}, 1100, 1067, 57, 23},
  };
  for (const Case& c : cases) {
    int32_t box[4] = {c.box[0], c.box[1], c.box[2], c.box[3]};
    int w = c.w, h = c.h;
    FitExamBox(c.n, &w, &h, box, c.limit);
    SCOPED_TRACE(c.n);
    EXPECT_EQ(box[0], c.wantLeft);
    EXPECT_EQ(box[1], c.box[1]);
    EXPECT_EQ(box[2], c.box[2]);
    EXPECT_EQ(box[3], c.box[3]);
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
    ExamButtonLayout l[10];
    LayoutExamButtons(c.n, w, h, box[0] + 3, box[1] + 17, box[2] - 3, box[3] - 3, l);
    for (int k = 0; k < c.n; k++) {
      EXPECT_GE(l[k].x, box[0] + 3) << k;
      EXPECT_LE(l[k].x + w, box[2] - 3) << k;
      EXPECT_GE(l[k].y, box[1] + 17) << k;
      EXPECT_LE(l[k].y + h, box[3] - 3) << k;
      for (int j = 0; j < k; j++) {
        bool apart = l[j].x + w <= l[k].x || l[k].x + w <= l[j].x || l[j].y + h <= l[k].y || l[k].y + h <= l[j].y;
        EXPECT_TRUE(apart) << j << " " << k;
      }
    }
  }
}

TEST(KplScreen, ViewKeepsItsOffsetOrIsCentred) {
  int32_t view[4] = {10, 20, 64, 64};
  int32_t recentre = 0;
  PlaceViewOnImage(view, 256, 256, 128, 128, &recentre);
  EXPECT_EQ(view[0], 10 + 64);
  EXPECT_EQ(view[1], 20 + 64);
  recentre = 1;
  PlaceViewOnImage(view, 256, 128, 256, 256, &recentre);
  EXPECT_EQ(view[0], 96);
  EXPECT_EQ(view[1], 32);
  EXPECT_EQ(recentre, 0);
}

TEST(KplScreen, LineBandAndDragValues) {
  PlaneLine line = {100, 100, 200, 100, 0, 0, {}};
  UpdateLineGeometry(&line);
  EXPECT_DOUBLE_EQ(line.length, 100);
  EXPECT_DOUBLE_EQ(line.angle, 0);
  const int32_t band[4][2] = {{100, 110}, {100, 90}, {200, 90}, {200, 110}};
  EXPECT_EQ(memcmp(line.band, band, sizeof(band)), 0);
  EXPECT_EQ(ShiftDragValue(100, 800), 100);
  EXPECT_EQ(ShiftDragValue(5, 0), 0);  // no client height: no division
  EXPECT_EQ(RotationDragValue(90, 360), 100);
  EXPECT_EQ(RotationDragValue(1000, 360), 180);
  EXPECT_EQ(RotationDragValue(1, 0), 0);
}

TEST(KplScreen, ControlModeAndTexts) {
  EXPECT_EQ(ControlModeFromText(""), 0);
  EXPECT_EQ(ControlModeFromText("Screen"), 0);
  EXPECT_EQ(ControlModeFromText("MiddleButton"), 1);
  EXPECT_EQ(ControlModeFromText("JoyStick"), 2);
  EXPECT_EQ(ControlModeFromText("joystick"), -1);
  char text[512];
  FormatStatusText("Image Plane:\tGreen", 9, 2, 3, 125, 100, 200, 1.0, 1, 12.34, "Scan A", text, sizeof(text));
  EXPECT_STREQ(text,
               "Image Plane:\tGreen\nMode:\t\tHorizontal Rot\nFrame [mm:ss]:\t3  [2:05]\nWindow:\t100, 200\n"
               "Zoom:\t\t1.00   \nInterpolation:\tON\nLine:\t\t12.3    mm\nExam:\t\tScan A");
  PlaneSwapState s;
  memset(&s, 0, sizeof(s));
  s.blue = 1;
  FormatImagePlaneText(&s, text, sizeof(text));
  EXPECT_STREQ(text, "Image Plane:\tBlue");
  s.green = 1;
  FormatImagePlaneText(&s, text, sizeof(text));
  EXPECT_STREQ(text, "Image Plane:\tGreen");
}

TEST(KplScreen, JoystickSteps) {
  EXPECT_EQ(JoystickStep(1000, 1000), 25);
  EXPECT_EQ(JoystickStep(-200, 1000), -1);
  EXPECT_EQ(JoystickStep(0, 1000), 0);
  EXPECT_EQ(JoystickStep(100, 0), 0);
}

TEST(KplScreen, ExamLinkChecks) {
  long n = 0;
  EXPECT_EQ(ExamAccession("C:\\images\\4321.img", &n), 1);
  EXPECT_EQ(n, 4321);
  EXPECT_EQ(ExamAccession("4321.img", &n), 0);      // no folder
  EXPECT_EQ(ExamAccession("C:\\images\\4321", &n), 0);  // no extension
  EXPECT_EQ(ExamAccession("C:\\im.ages\\4321", &n), 0); // the dot before the folder
  EXPECT_EQ(ExamAccession("C:\\images\\abc.img", &n), 0);

  MessageBoxRecorder boxes;
  ExamRecord* exam = new ExamRecord();
  snprintf(exam->imgPathName, sizeof(exam->imgPathName), "C:\\images\\4321.img");
  EXPECT_EQ(CompareExamInfo(exam, nullptr), 0);
  StudyRecord study;
  memset(&study, 0, sizeof(study));
  ScanChunk scan;
  memset(&scan, 0, sizeof(scan));
  study.scanChunk = &scan;
  // The accession of the exam is the study number of the scan record (int32 at
  // byte 16); the RIS accession text at byte 362 is another number altogether.
  struct Case {
    int32_t studyNumber;
    const char* risText;
    int expected;
  };
  const Case cases[] = {
      {4321, "ACC-0001", 1},  // the console's study: its RIS text is not the accession
      {4321, "", 1},
      {4322, "4321", 0},      // a RIS text that looks like the accession does not make it one
      {0, "4321", 0},
  };
  size_t refused = 1;  // the box for no first study above
  for (const Case& c : cases) {
    scan.studyNumber = c.studyNumber;
    snprintf(scan.accession, sizeof(scan.accession), "%s", c.risText);
    EXPECT_EQ(CompareExamInfo(exam, &study), c.expected) << c.studyNumber << " " << c.risText;
    refused += c.expected ? 0 : 1;
  }
  ASSERT_EQ(boxes.BoxCount(), refused);
  EXPECT_NE(boxes.Boxes().back().text.find("do not belong to the current study"), std::string::npos);
  delete exam;
}

}  // namespace

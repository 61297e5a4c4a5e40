// The error reporter and the program-wide message box, answered by the recorder.
#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"
#include "store/errors.h"
#include "tests/support/message_box_recorder.h"

// Checks the error reporters by what they hand to the recorder, which logs each box and exit
// request so that a test can go on and inspect them. A test first sets the state that the
// reporters read, such as the last error, the box centre or the button to answer with, then makes
// the call and compares captions, texts, types and exit codes. The box centre is a pair of globals
// shared by the whole program, so the fixture keeps their values and puts them back, or a centre
// set in one test would move the boxes of later ones.
class ErrorsTest : public ::testing::Test {
 protected:
  ErrorsTest() : savedX_(gMessageBoxCenterX), savedY_(gMessageBoxCenterY) {}
  ~ErrorsTest() override {
    gMessageBoxCenterX = savedX_;
    gMessageBoxCenterY = savedY_;
  }
  int32_t savedX_, savedY_;
  MessageBoxRecorder boxes_;
};

TEST_F(ErrorsTest, ReportErrorFlags) {
  struct Case {
    int flags;
    size_t boxCount;
    size_t exitCount;
  } cases[] = {
      {ReportTrace, 0, 0},
      {ReportTrace | ReportSystemText, 0, 0},
      {ReportTrace | ReportBox, 1, 0},
      {ReportTrace | ReportExit, 0, 1},
      {ReportTrace | ReportBox | ReportExit, 1, 1},
  };
  for (const Case& c : cases) {
    // One recorder serves all the rows, so without this the counts of earlier rows would add to
    // the next.
    boxes_.Clear();
    // A last error is pending in each row, yet the expected box text stays bare, because no row
    // combines ReportBox with ReportSystemText.
    OsSetLastError(2);
    ReportError("GetStudy", "Data Error.", c.flags);
    auto boxes = boxes_.Boxes();
    auto exits = boxes_.Exits();
    ASSERT_EQ(boxes.size(), c.boxCount) << c.flags;
    ASSERT_EQ(exits.size(), c.exitCount) << c.flags;
    if (c.boxCount) {
      EXPECT_EQ(boxes[0].caption, "GetStudy  ");
      EXPECT_EQ(boxes[0].text, "Data Error.");
      EXPECT_EQ(boxes[0].type, (unsigned)(QMB_SYSTEMMODAL | QMB_ICONWARNING | QMB_OK));
      EXPECT_TRUE(boxes[0].placed);
      EXPECT_EQ(boxes[0].centre, 1);
    }
    if (c.exitCount) {
      EXPECT_EQ(exits[0], 0);
    }
  }
}

TEST_F(ErrorsTest, ReportErrorReturnsTheButton) {
  boxes_.Answer(QID_CANCEL);
  EXPECT_EQ(ReportError("Where", "What", ReportTrace | ReportBox), QID_CANCEL);
  // Without ReportBox there is no button to return, so the result is 0 even though an answer was
  // set.
  EXPECT_EQ(ReportError("Where", "What", ReportTrace), 0);
}

TEST_F(ErrorsTest, ErrorBoxIsTitledError) {
  ShowErrorBox("Something is missing");
  auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error  ");
  EXPECT_EQ(boxes[0].text, "Something is missing");
  EXPECT_EQ(boxes[0].type, (unsigned)(QMB_SYSTEMMODAL | QMB_ICONWARNING | QMB_OK));
}

TEST_F(ErrorsTest, LongCaptionIsCutToLeaveRoomForTheBlanks) {
  std::string caption(2000, 'c');
  ShowMessageBox(nullptr, "text", caption.c_str(), QMB_OK);
  auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // 1021 characters and the two blanks make 1023, which with the terminating zero fills 1024
  // bytes.
  EXPECT_EQ(boxes[0].caption, std::string(1021, 'c') + "  ");
}

TEST(MessageBoxCenter, DefaultDependsOnScreenAndVersion) {
  struct Case {
    int width, height;
    double version;
    int x, y;
  } cases[] = {
      {1920, 1200, 6.1, 960, 600}, {1920, 1200, 5.0, 480, 600}, {1920, 1200, 5.1, 960, 600},
      {1281, 1025, 10.0, 640, 512}, {1280, 1024, 4.9, 320, 512},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0;
    DefaultMessageBoxCenter(c.width, c.height, c.version, &x, &y);
    EXPECT_EQ(x, c.x) << c.width << " " << c.version;
    EXPECT_EQ(y, c.y) << c.height;
  }
}

TEST_F(ErrorsTest, BoxesUseTheDefaultCentreUntilACentreIsSet) {
  // -1 in both globals means that no centre is set, so the first box falls back to the screen's
  // default.
  gMessageBoxCenterX = -1;
  gMessageBoxCenterY = -1;
  int width = 0, height = 0;
  OsScreenSize(&width, &height);
  // The expected width / 2 below holds only above version 5.0.
  ASSERT_GT(OsPlatformVersion(), 5.0);
  ShowMessageBox(nullptr, "before", "Start", QMB_OK);

  gMessageBoxCenterX = 300;
  gMessageBoxCenterY = 200;
  ShowMessageBoxEx(nullptr, "after", "Start", QMB_YESNO, 0);

  auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].x, width / 2);
  EXPECT_EQ(boxes[0].y, height / 2);
  EXPECT_EQ(boxes[0].centre, 1);
  EXPECT_EQ(boxes[1].x, 300);
  EXPECT_EQ(boxes[1].y, 200);
  EXPECT_EQ(boxes[1].type, (unsigned)QMB_YESNO);
}

// The first word is the caller's name as the tests pass it to CheckBitmapCreated, so the two must
// change together.
static const char kBitmapText[] =
    "PaintPortal\n\nThis operation cannot be completed because too many images are open.\n"
    "Click CANCEL to exit the QMV program and then restart it.\n"
    "Click OK to skip.\n";

TEST_F(ErrorsTest, BitmapCheckIsSilentForAValidBitmap) {
  // The address of a plain int is enough as a non-null handle.
  int object = 0;
  CheckBitmapCreated(&object, "PaintPortal");
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  EXPECT_TRUE(boxes_.Exits().empty());
}

TEST_F(ErrorsTest, BitmapCheckCancelEndsTheProgram) {
  boxes_.Answer(QID_CANCEL);
  CheckBitmapCreated(nullptr, "PaintPortal");
  auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "CreateCompatibleBitmap error  ");
  EXPECT_EQ(boxes[0].text, kBitmapText);
  EXPECT_EQ(boxes[0].type, (unsigned)(QMB_OKCANCEL | QMB_ICONSTOP | QMB_SYSTEMMODAL));
  // The exit code here is -1, whereas ReportError exits with 0.
  EXPECT_EQ(boxes_.Exits(), std::vector<int>{-1});
}

TEST_F(ErrorsTest, BitmapCheckOkReturnsToTheCaller) {
  boxes_.Answer(QID_OK);
  CheckBitmapCreated(nullptr, "PaintPortal");
  EXPECT_EQ(boxes_.BoxCount(), 1u);
  EXPECT_TRUE(boxes_.Exits().empty());
}

TEST_F(ErrorsTest, ResultCheckShowsAPlainBoxOnlyOnFailureWithText) {
  // A code equal to the limit counts as success; 2 is below 33 and fails. Null or empty text
  // suppresses the box but not the false result.
  EXPECT_TRUE(CheckResultCode(33, 33, "Open", "failed"));
  EXPECT_FALSE(CheckResultCode(2, 33, "Open", nullptr));
  EXPECT_FALSE(CheckResultCode(2, 33, "Open", ""));
  EXPECT_EQ(boxes_.BoxCount(), 0u);

  OsSetLastError(0);
  EXPECT_FALSE(CheckResultCode(2, 33, "Open", "failed"));
  char system[512];
  OsSystemMessage(2, system, sizeof(system));
  // The last error, 5, differs on purpose from the result code, 2, so the text shows which of the
  // two was looked up.
  OsSetLastError(5);
  EXPECT_FALSE(CheckResultCode(2, 33, "Open", "failed"));

  auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Open");
  EXPECT_EQ(boxes[0].text, "failed");
  EXPECT_EQ(boxes[0].type, (unsigned)QMB_OK);
  EXPECT_FALSE(boxes[0].placed);
  // The system text is that of the result code, joined when a last error is set.
  EXPECT_EQ(boxes[1].text, std::string("failed\n") + system);
}

TEST_F(ErrorsTest, FailureBoxCarriesTheLastErrorText) {
  OsSetLastError(0);
  EXPECT_FALSE(ShowFailureBox("Launch", "could not start"));
  char system[512];
  OsSystemMessage(2, system, sizeof(system));
  // Set after the lookup of the expected text, so that nothing in between can change the last
  // error.
  OsSetLastError(2);
  EXPECT_FALSE(ShowFailureBox("Launch", "could not start"));
  // The last error outlives the box, so a caller can still read it afterwards.
  EXPECT_EQ(OsLastError(), 2u);

  auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Launch");
  EXPECT_EQ(boxes[0].text, "could not start");
  EXPECT_EQ(boxes[1].text, std::string("could not start\n") + system);
}

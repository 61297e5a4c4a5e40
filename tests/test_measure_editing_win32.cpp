// The measurement editors driven through the real main window: each ROI kind drawn,
// selected, moved and resized with mouse messages; the distance cursor, the
// rectangle cursor and an arrow placed and dragged; the read-outs the text overlay
// shows read back; and Copy ROIs writing its report under a safe name for a
// hostile patient ID; and Copy ROIs on an image without an ROI writing nothing. The
// editors that map screen points to image points run on a square, a wide and a tall
// study.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/portal_paint.h"
#include "display/text_overlay.h"
#include "measure/arrow_edit.h"
#include "measure/arrows.h"
#include "measure/cursors.h"
#include "measure/iso_cursor.h"
#include "measure/roi_edit.h"
#include "measure/roi_graph_win32.h"
#include "shell/measure_mouse_win32.h"
#include "store/si_chunks.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

class MeasureEditingTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (HasFatalFailure()) return;
    if (columns_ != 64 || rows_ != 64) RemakeStudy(columns_, rows_);
    if (HasFatalFailure()) return;
    // The painters draw only on studies read from a study file.
    study_->indexChunk = (IndChunk*)calloc(1, sizeof(IndChunk));
    ASSERT_TRUE(study_->indexChunk != nullptr);
    gLabeling = 1;
    SelectPortal(0);
    image_ = Shown(0);
    p_ = gPortalTable[first_];
    // The portal shows the image's shown rectangle stretched over its square: the
    // screen pixels per image pixel across and down.
    double side = p_.right - p_.left;
    zoomX_ = side / image_->sourceWidth;
    zoomY_ = side / image_->sourceHeight;
    ASSERT_GT(zoomX_, 1.0);
    ASSERT_GT(zoomY_, 1.0);
  }
  void TearDown() override {
    gAnnotateArrowResponder = nullptr;
    MainWindowTest::TearDown();
  }
  void Send(UINT msg, WPARAM keys, int32_t x, int32_t y) { SendMessageA(window_, msg, keys, MAKELPARAM(x, y)); }
  // Client point of an image point of the first portal.
  int32_t X(double column) { return p_.left + (int32_t)((column - image_->sourceX) * zoomX_ + 0.5); }
  int32_t Y(double row) { return p_.top + (int32_t)((row - image_->sourceY) * zoomY_ + 0.5); }
  void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, WPARAM extra = 0) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON | extra, x0, y0);
    for (int i = 1; i <= 4; i++)
      Send(WM_MOUSEMOVE, MK_LBUTTON | extra, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    Send(WM_LBUTTONUP, extra, x1, y1);
  }
  std::string Readout() {
    PaintPortal(first_);
    char text[1024] = "";
    AppendMeasureReadout(text, sizeof(text), image_, gSubMode, gIsoCursorList, "");
    return text;
  }
  int32_t columns_ = 64, rows_ = 64;
  ImageRecord* image_ = nullptr;
  PortalRecord p_ = {};
  double zoomX_ = 1.0, zoomY_ = 1.0;
};

// The editors that map screen points to image points, on a square study, a wide
// one and a tall one of odd sizes.
class MeasureMapping : public MeasureEditingTest, public ::testing::WithParamInterface<StudySize> {
 protected:
  void SetUp() override {
    columns_ = GetParam().columns;
    rows_ = GetParam().rows;
    MeasureEditingTest::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(Sizes, MeasureMapping, ::testing::ValuesIn(kMappingSizes), StudySizeName);

TEST_P(MeasureMapping, RectangleIsDrawnSelectedMovedAndResized) {
  Command(CmdRoiRectangle1);
  ASSERT_EQ(ModePlaceRectRoi, OperatingMode);
  Drag(X(10), Y(12), X(30), Y(28));
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, IsOpModeLocked());
  RectRoi& r = image_->rectRois[0];
  ASSERT_TRUE(r.present);
  EXPECT_EQ(10, r.left);
  EXPECT_EQ(12, r.top);
  EXPECT_EQ(30, r.right);
  EXPECT_EQ(28, r.bottom);
  EXPECT_DOUBLE_EQ(20 * 16, r.stats.area);
  ASSERT_NE(nullptr, image_->roiMask);

  // The right button selects it; the overlay shows its statistics.
  Send(WM_RBUTTONDOWN, MK_RBUTTON, X(20), Y(20));
  EXPECT_EQ(RoiRect1, image_->activeRoi);
  EXPECT_EQ(2, gSubMode);
  std::string text = Readout();
  EXPECT_NE(std::string::npos, text.find("Area= 320.00")) << text;
  EXPECT_NE(std::string::npos, text.find("W=  20.00")) << text;

  // Moved by its body 5 image pixels right and 3 down.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(20), Y(20));
  ASSERT_EQ(ModeRoiMove, OperatingMode);
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(22), Y(21));
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(25), Y(23));
  Send(WM_LBUTTONUP, 0, X(25), Y(23));
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(15, r.left);
  EXPECT_EQ(15, r.top);
  EXPECT_EQ(35, r.right);
  EXPECT_EQ(31, r.bottom);
  EXPECT_TRUE(r.present);

  // Resized by the handle just outside its bottom-right corner.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(36), Y(32));
  ASSERT_EQ(ModeRoiResize, OperatingMode);
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(40), Y(40));
  Send(WM_LBUTTONUP, 0, X(40), Y(40));
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_TRUE(r.present);
  EXPECT_EQ(39, r.right);
  EXPECT_EQ(39, r.bottom);
  EXPECT_EQ(RoiRect1, image_->activeRoi);
  EXPECT_NE(std::string::npos, Readout().find("W=  24.00"));

  // Its command again deletes it.
  Command(CmdRoiRectangle1);
  EXPECT_FALSE(r.present);
  EXPECT_EQ(nullptr, image_->roiMask);
  EXPECT_EQ(ModeIdle, OperatingMode);
}

TEST_F(MeasureEditingTest, WindowRoiSetsTheRoisOwnWindowAndEndsOnTheRightButton) {
  Command(CmdRoiRectangle1);
  Drag(X(10), Y(10), X(30), Y(30));
  Send(WM_RBUTTONDOWN, MK_RBUTTON, X(20), Y(20));
  ASSERT_EQ(RoiRect1, image_->activeRoi);
  int32_t level = image_->windowLevel, width = image_->windowWidth;
  Command(CmdWindowImage);
  ASSERT_EQ(ModeWindowRectRoi, OperatingMode);
  int32_t x = gImageAreaLeft + 100, y = gImageAreaLeft + 200;
  Send(WM_MOUSEMOVE, 0, x, y);
  EXPECT_EQ(RoundToInt(100 * gScreenScaleX), image_->rectRois[0].windowLevel);
  EXPECT_EQ(RoundToInt(200 * gScreenScaleY), image_->rectRois[0].windowWidth);
  EXPECT_EQ(level, image_->windowLevel);  // the image keeps its own
  EXPECT_EQ(width, image_->windowWidth);
  // Inside the ROI the pixels follow its window, outside the image's.
  Send(WM_RBUTTONDOWN, MK_RBUTTON, x, y);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(2, gSubMode);
  EXPECT_EQ(0, IsOpModeLocked());
}

TEST_P(MeasureMapping, CancelledDragsPutTheRoiBack) {
  Command(CmdRoiEllipse1);
  Drag(X(10), Y(10), X(30), Y(30));
  CircRoi& c = image_->circRois[0];
  ASSERT_TRUE(c.present);
  CircRoi before = c;
  // Moving (the ellipse is hidden while the rubber band shows it), then abandoned.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(20), Y(20));
  ASSERT_EQ(ModeRoiMove, OperatingMode);
  EXPECT_FALSE(c.present);
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(25), Y(25));
  CancelMeasureEdit();
  OperatingMode = ModeIdle;
  UnlockOpMode();
  EXPECT_TRUE(c.present);
  EXPECT_EQ(before.left, c.left);
  EXPECT_EQ(before.bottom, c.bottom);
  EXPECT_DOUBLE_EQ(before.stats.area, c.stats.area);
  // Resizing by the ring, abandoned the same way.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(5), Y(20));
  ASSERT_EQ(ModeRoiResize, OperatingMode);
  EXPECT_FALSE(c.present);
  CancelMeasureEdit();
  OperatingMode = ModeIdle;
  UnlockOpMode();
  EXPECT_TRUE(c.present);
  EXPECT_EQ(before.left, c.left);
  EXPECT_EQ(before.right, c.right);
  // A rectangle chosen but never drawn leaves nothing behind.
  Command(CmdRoiRectangle2);
  ASSERT_EQ(ModePlaceRectRoi, OperatingMode);
  CancelMeasureEdit();
  OperatingMode = ModeIdle;
  UnlockOpMode();
  EXPECT_FALSE(image_->rectRois[1].present);
  EXPECT_EQ(RoiNone, image_->activeRoi);
}

TEST_P(MeasureMapping, EllipseWithShiftIsACircleAndMovesWhole) {
  Command(CmdRoiEllipse1);
  ASSERT_EQ(ModePlaceEllipseRoi, OperatingMode);
  // With Shift the shorter drag decides both sides: a circle in the image, whatever
  // the screen stretches it to.
  Drag(X(10), Y(10), X(40), Y(22), MK_SHIFT);
  CircRoi& c = image_->circRois[0];
  ASSERT_TRUE(c.present);
  EXPECT_EQ(10, c.left);
  EXPECT_EQ(10, c.top);
  EXPECT_EQ(22, c.bottom);
  EXPECT_EQ(c.right - c.left, c.bottom - c.top);
  int32_t width = c.right - c.left;
  Send(WM_RBUTTONDOWN, MK_RBUTTON, X(16), Y(16));
  EXPECT_EQ(RoiEllipse1, image_->activeRoi);
  EXPECT_NE(std::string::npos, Readout().find("Area=")) << Readout();

  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(16), Y(16));
  ASSERT_EQ(ModeRoiMove, OperatingMode);
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(26), Y(16));
  Send(WM_LBUTTONUP, 0, X(26), Y(16));
  EXPECT_TRUE(c.present);
  EXPECT_EQ(20, c.left);
  EXPECT_EQ(width, c.right - c.left);
}

TEST_P(MeasureMapping, FreehandOutlineIsClosedAndCounted) {
  Command(CmdRoiArbitrary);
  ASSERT_EQ(ModePlaceArbitRoi, OperatingMode);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(10), Y(10));
  ASSERT_EQ(ModeDrawArbitRoi, OperatingMode);
  const int pts[][2] = {{30, 10}, {30, 30}, {10, 30}};
  for (auto& q : pts) Send(WM_MOUSEMOVE, MK_LBUTTON, X(q[0]), Y(q[1]));
  Send(WM_LBUTTONUP, 0, X(10), Y(30));
  EXPECT_EQ(ModeIdle, OperatingMode);
  ArbitRoi& a = image_->arbitRois[0];
  ASSERT_TRUE(a.present);
  EXPECT_EQ(3, a.lastIndex);
  EXPECT_NEAR(400, a.stats.area, 45);  // the square traced, its edges by the platform's rule
  Send(WM_RBUTTONDOWN, MK_RBUTTON, X(20), Y(20));
  EXPECT_EQ(RoiArbitrary1, image_->activeRoi);
}

TEST_P(MeasureMapping, RegionClickGrowsFromTheShownPoint) {
  // Two bright blocks on a dark ground; the click lands in the middle of the second.
  struct Block {
    int32_t left, top, right, bottom;
  } a = {columns_ * 6 / 100, rows_ * 10 / 100, columns_ * 25 / 100, rows_ * 40 / 100},
    b = {columns_ * 60 / 100, rows_ * 55 / 100, columns_ * 90 / 100, rows_ * 90 / 100};
  for (int32_t y = 0; y < rows_; y++)
    for (int32_t x = 0; x < columns_; x++) {
      bool in = (x >= a.left && x < a.right && y >= a.top && y < a.bottom) ||
                (x >= b.left && x < b.right && y >= b.top && y < b.bottom);
      image_->pixels[(size_t)y * columns_ + x] = (int16_t)(in ? 2000 : 100);
    }
  Command(CmdRegionClick);
  ASSERT_EQ(ModeRegionClick, OperatingMode);
  int32_t roi = image_->activeRoi;
  ASSERT_GE(roi, RoiArbitrary1 + 1);
  int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(cx), Y(cy));
  Send(WM_LBUTTONUP, 0, X(cx), Y(cy));
  EXPECT_EQ(ModeIdle, OperatingMode);
  ASSERT_TRUE(RoiIsPresent(image_, roi));
  // The grown outline lies on the second block, about the point clicked.
  IntRect box;
  ASSERT_TRUE(RoiBox(image_, roi, &box));
  EXPECT_GE(box.left, b.left - 1);
  EXPECT_GE(box.top, b.top - 1);
  EXPECT_LE(box.right, b.right + 1);
  EXPECT_LE(box.bottom, b.bottom + 1);
  EXPECT_LE(box.left, cx);
  EXPECT_GT(box.right, cx);
  EXPECT_LE(box.top, cy);
  EXPECT_GT(box.bottom, cy);
}

TEST_P(MeasureMapping, DistancePointIsDraggedAndReadBack) {
  Command(CmdDistance);
  ASSERT_TRUE(image_->cursors[0].present && image_->cursors[1].present);
  EXPECT_EQ(image_->cursors[0].x, image_->cursors[1].x);
  EXPECT_NE(std::string::npos, Readout().find("Distance=")) << Readout();
  // Placed at 20.4 % and 79.6 % of the portal's height, in the middle column.
  EXPECT_NEAR(image_->sourceWidth / 2.0, image_->cursors[0].x, 0.5 + 1e-9);
  EXPECT_NEAR(0.204 * image_->sourceHeight, image_->cursors[0].y, 0.5 + 1e-9);
  EXPECT_NEAR(0.796 * image_->sourceHeight, image_->cursors[1].y, 0.5 + 1e-9);
  // Point A dragged 10 image pixels left and 3 up.
  int32_t ax = image_->cursors[0].x, ay = image_->cursors[0].y;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(ax), Y(ay));
  ASSERT_EQ(ModeCursorPointDrag, OperatingMode);
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(ax - 10), Y(ay - 3));
  Send(WM_LBUTTONUP, 0, X(ax - 10), Y(ay - 3));
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(0, IsOpModeLocked());
  EXPECT_EQ(ax - 10, image_->cursors[0].x);
  EXPECT_EQ(ay - 3, image_->cursors[0].y);
  Readout();
  double dy = image_->cursors[1].y - (ay - 3);
  EXPECT_NEAR(std::sqrt(100 + dy * dy), image_->readouts.LengthAB, 1e-9);
  Command(CmdDeleteCursors);
  EXPECT_FALSE(image_->cursors[0].present);
}

TEST_P(MeasureMapping, CursorCommandsToggleByTheirMarks) {
  auto count = [&]() { return PresentCursorCount(image_); };
  Command(CmdTwoLineAngle);
  EXPECT_EQ(4, count());
  EXPECT_NE(std::string::npos, Readout().find("Angle")) << Readout();
  EXPECT_NEAR(90.0, image_->readouts.CursorAngle, 1e-9);
  Command(CmdDistance);  // replaces the angle: Distance was not checked
  EXPECT_EQ(2, count());
  Command(CmdDistance);  // now it was: removed
  EXPECT_EQ(0, count());
  Command(CmdCursor1);
  Command(CmdCursor2);
  EXPECT_EQ(2, count());
  EXPECT_EQ(1, image_->ActiveCursor);
  Command(CmdCursor2);  // removing Cursor 2 leaves Cursor 1 active
  EXPECT_EQ(1, count());
  EXPECT_EQ(0, image_->ActiveCursor);
  EXPECT_NE(std::string::npos, Readout().find("Pixel Value=")) << Readout();
  EXPECT_EQ(image_->pixels[image_->cursors[0].y * columns_ + image_->cursors[0].x], image_->readouts.CursorPixelValue);
  // Cursor 1 was placed at the portal's centre: the image's centre, read as 0 mm
  // both ways (within half a pixel on an odd side).
  const CursorSlot& c = image_->cursors[0];
  EXPECT_NEAR(columns_ / 2.0, c.x, 0.5 + 1e-9);
  EXPECT_NEAR(rows_ / 2.0, c.y, 0.5 + 1e-9);
  EXPECT_DOUBLE_EQ(c.x - columns_ / 2.0, image_->readouts.CursorXmm);
  EXPECT_DOUBLE_EQ(rows_ / 2.0 - c.y, image_->readouts.CursorYmm);
}

TEST_P(MeasureMapping, RectangleCursorCentreIsDragged) {
  Command(CmdRectangleCursor);
  ASSERT_TRUE(image_->rectCursor.present);
  EXPECT_EQ((columns_ + 1) / 2, image_->rectCursor.centreX);
  EXPECT_EQ((rows_ + 1) / 2, image_->rectCursor.centreY);
  std::string text = Readout();  // the paint stores the handles
  EXPECT_NE(std::string::npos, text.find("X=")) << text;
  const IntRect& h = image_->rectCursor.centreHandle;
  int32_t cx = (h.left + h.right) / 2, cy = (h.top + h.bottom) / 2;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, cx, cy);
  ASSERT_EQ(ModeRectCursorDragFirst, OperatingMode);
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(20), Y(24));
  Send(WM_LBUTTONUP, 0, X(20), Y(24));
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(20, image_->rectCursor.centreX);
  EXPECT_EQ(24, image_->rectCursor.centreY);
  Readout();
  EXPECT_NEAR(20 - columns_ / 2.0, image_->readouts.CursorXmm, 1e-9);
  EXPECT_NEAR(rows_ / 2.0 - 24, image_->readouts.CursorYmm, 1e-9);
  Command(CmdRectangleCursor);
  EXPECT_FALSE(image_->rectCursor.present);
}

int NameLesion(ImageRecord*, int32_t, char* label, int32_t size) {
  snprintf(label, (size_t)size, "%s", "Lesion");
  return 1;
}

TEST_P(MeasureMapping, ArrowIsAddedLabelledAndMovedByItsMidpoint) {
  gAnnotateArrowResponder = NameLesion;
  Command(CmdAddArrow);
  ArrowRecord& a = image_->arrows[0];
  ASSERT_GT(a.length, 0);
  EXPECT_STREQ("Lesion", a.label);
  EXPECT_EQ(columns_ / 2, a.tipX);
  EXPECT_EQ(rows_ / 2, a.tipY);
  Readout();  // the paint stores the label's place
  EXPECT_GT(a.labelRight, a.labelLeft);
  // The tip is drawn where its image point is shown.
  IntPoint tip = ArrowTipPoint(image_, 0);
  EXPECT_EQ(X(a.tipX) - p_.left, tip.x);
  EXPECT_EQ(Y(a.tipY) - p_.top, tip.y);
  int32_t tipX = a.tipX, tipY = a.tipY;
  IntPoint mid = ArrowMidPoint(image_, 0);
  int32_t mx = p_.left + mid.x, my = p_.top + mid.y;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, mx, my);
  ASSERT_EQ(ModeArrowDragFirst, OperatingMode);
  // Moved by its midpoint 8 image pixels right and 5 down.
  int32_t tx = mx + RoundToInt(8 * zoomX_), ty = my + RoundToInt(5 * zoomY_);
  Send(WM_MOUSEMOVE, MK_LBUTTON, tx, ty);
  Send(WM_LBUTTONUP, 0, tx, ty);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_NEAR(tipX + 8, a.tipX, 1);
  EXPECT_NEAR(tipY + 5, a.tipY, 1);
  Command(CmdDeleteArrow);
  EXPECT_EQ(0, a.length);
}

// The real Annotate Arrow dialog, answered from a timer inside its modal loop.
std::string sOfferedLabels;
void CALLBACK AnswerArrowDialog(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = FindWindowA(nullptr, "Annotate Arrow");
  if (!dialog) return;
  KillTimer(nullptr, id);
  HWND combo = GetDlgItem(dialog, 1394);
  int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
  sOfferedLabels.clear();
  for (int i = 0; i < n; i++) {
    char text[64] = "";
    SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)text);
    sOfferedLabels += text;
    sOfferedLabels += ";";
  }
  SetWindowTextA(combo, "A label longer than twenty characters");
  SendMessageA(dialog, WM_COMMAND, IDOK, 0);
}

TEST_F(MeasureEditingTest, AnnotateArrowDialogOffersTheIniLabels) {
  WriteIniString(gProgramIniPath, "Arrows", "Label0", "Disc");
  WriteIniString(gProgramIniPath, "Arrows", "Label1", "Cyst");
  UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerArrowDialog);
  Command(CmdAddArrow);
  KillTimer(nullptr, timer);
  EXPECT_EQ("Disc;Cyst;", sOfferedLabels);
  ArrowRecord& a = image_->arrows[0];
  ASSERT_GT(a.length, 0);
  EXPECT_EQ(20u, strlen(a.label));
  EXPECT_EQ(0, IsQmvLocked());
}

TEST_F(MeasureEditingTest, CopyRoisWritesTheReportUnderASafeName) {
  study_->patientChunk = (PatientChunk*)calloc(1, sizeof(PatientChunk));
  ASSERT_TRUE(study_->patientChunk != nullptr);
  snprintf(study_->patientChunk->patientId, sizeof(study_->patientChunk->patientId), "%s", "..\\..\\evil");
  study_->scanChunk->studyNumber = 7;
  study_->scanChunk->scanNumber = 3;
  snprintf(image_->imageChunk->pixelUnit, sizeof(image_->imageChunk->pixelUnit), "%s", "ms");
  image_->imageChunk->pixelSlope = 2.0;
  WriteIniString(gProgramIniPath, "MenuSettings", "RoiDir", dir_.Path().c_str());
  Command(CmdRoiRectangle1);
  Drag(X(10), Y(10), X(20), Y(20));
  ASSERT_TRUE(image_->rectRois[0].present);
  // The ROI graph that follows the report is answered at once.
  static int graphs = 0;
  graphs = 0;
  gRoiGraphResponder = []() { return ++graphs; };
  Command(CmdCopyRois);
  gRoiGraphResponder = nullptr;
  EXPECT_EQ(1, graphs);
  EXPECT_EQ(0, IsQmvLocked());
  for (int32_t i = 1; i < study_->imageCount; i++) {
    EXPECT_TRUE(study_->images[i].rectRois[0].present) << i;
    EXPECT_EQ(10, study_->images[i].rectRois[0].left) << i;
  }
  std::string report = dir_.ReadText("___.._evil_7.3.txt");
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(0u, report.find("Measured "));
  EXPECT_NE(std::string::npos, report.find("PatientID=..\\..\\evil, Study=7, Scan=3"));
  // Header, blank, three rulers, then one line per image.
  size_t lines = 0;
  for (char ch : report) lines += ch == '\n';
  EXPECT_EQ(5u + study_->imageCount, lines);
  std::string data = dir_.ReadText("___.._evil_7.3_Data.txt");
  EXPECT_NE(std::string::npos, data.find("(ms)"));
}

TEST_F(MeasureEditingTest, CopyRoisWithoutAnRoiKeepsTheLastReport) {
  study_->scanChunk->studyNumber = 7;
  study_->scanChunk->scanNumber = 3;
  snprintf(image_->imageChunk->pixelUnit, sizeof(image_->imageChunk->pixelUnit), "%s", "ms");
  WriteIniString(gProgramIniPath, "MenuSettings", "RoiDir", dir_.Path().c_str());
  Command(CmdRoiRectangle1);
  Drag(X(10), Y(10), X(20), Y(20));
  ASSERT_TRUE(image_->rectRois[0].present);
  static int graphs = 0;
  graphs = 0;
  gRoiGraphResponder = []() { return ++graphs; };
  Command(CmdCopyRois);
  ASSERT_EQ(1, graphs);
  ASSERT_TRUE(study_->images[1].rectRois[0].present);
  // The last report stands for the ROIs measured (no patient ID: "_" names it); the
  // image then loses its ROI.
  ASSERT_EQ(0u, dir_.ReadText("__7.3.txt").find("Measured "));
  ASSERT_FALSE(dir_.ReadText("__7.3_Data.txt").empty());
  dir_.WriteText("__7.3.txt", "last report\n");
  dir_.WriteText("__7.3_Data.txt", "last data\n");
  Command(CmdRoiRectangle1);
  ASSERT_FALSE(image_->rectRois[0].present);
  Command(CmdCopyRois);
  gRoiGraphResponder = nullptr;
  EXPECT_EQ(1, graphs);  // no graph of blank blocks
  EXPECT_EQ("last report\n", dir_.ReadText("__7.3.txt"));
  EXPECT_EQ("last data\n", dir_.ReadText("__7.3_Data.txt"));
  EXPECT_TRUE(study_->images[1].rectRois[0].present);  // nothing copied either
  EXPECT_EQ(0, IsQmvLocked());
}

}  // namespace

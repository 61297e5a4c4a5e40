// The reformat and join commands in the real main window: a release-7 study
// reformatted into both planes and shown; two overlapping studies joined through the
// Join Studies dialog, its mark order enforced, and the joined study made current;
// swapped, the former bottom study goes on top.
#include "tests/support/main_window_fixture_win32.h"

#include <cstring>

#include "process/join_dialog.h"
#include "store/temp_folder.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"

namespace {

const int kN = 32, kSlices = 5;

std::string WriteStudy(const TempDir& dir, const char* name, int firstRow, int columns = kN, int rows = kN) {
  SiStudy study;
  MakeSiStudy(&study, kSlices, 1, false);
  memset(study.scan.softwareRelease, 0, sizeof(study.scan.softwareRelease));
  memcpy(study.scan.softwareRelease, "7.1", 3);
  for (size_t i = 0; i < study.images.size(); i++) {
    ImageChunk& c = study.images[i];
    c.columns = (int16_t)columns;
    c.rows = (int16_t)rows;
    c.pixelsPerMm = 0.5f;
    c.fovCm = columns * 0.2f;
    c.sliceThickness = 2.0f;
    c.planeAngle1 = c.planeAngle2 = c.planeAngle3 = 0;
    c.sliceCentre1 = 0;
    c.sliceCentre2 = (float)firstRow;
    c.sliceCentre3 = (float)i * 2;
    double plane[6] = {1, 0, 0, 0, 1, 0};
    memcpy(c.acquiredPlane, plane, sizeof(plane));
    c.flipFlags = 0;
  }
  std::vector<int16_t> pixels;
  for (int s = 0; s < kSlices; s++)
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < columns; c++) pixels.push_back((int16_t)(1 + (s * 31 + (firstRow + r) * 7 + c * 3) % 4000));
  std::string base = dir.File(name);
  EXPECT_TRUE(WriteStudyPair(base, study, pixels));
  return base;
}

class JoinReformatCommands : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir_.File("temp").c_str());
    gJoinDialogModule = module_;
  }
  void TearDown() override {
    gJoinDialogHook = nullptr;
    gJoinDialogModule = nullptr;
    MainWindowTest::TearDown();
    SetTempStudyFolder(savedTemp_);
  }
  char savedTemp_[260];
};

TEST_F(JoinReformatCommands, ReformatMakesBothPlanesAndShowsThem) {
  StudyRecord* source = LoadStudyFromPath(WriteStudy(dir_, "axial", 0));
  ASSERT_NE(source, nullptr);
  source->softwareVersion = 7.1;
  for (int command : {CmdReformat1, CmdReformat2}) {
    gActiveStudy = SetCurrentStudy(source->slotIndex);
    MessageBoxRecorder boxes;
    boxes.Answer(QID_YES);
    Command(command);
    ASSERT_GE(boxes.BoxCount(), 1u);
    EXPECT_EQ(0u, boxes.Boxes()[0].caption.find("Auto Save Notification."));
    ASSERT_NE(gActiveStudy, source);
    ASSERT_NE(gActiveStudy, nullptr);
    EXPECT_STREQ("Reformatted Study", gActiveStudy->scanChunk->derivation);
    EXPECT_EQ(kN + 1, gActiveStudy->imageCount);
    EXPECT_NE(StudyFree, source->kind);
  }
}

// Images taller than wide do not fit the reformatted images: the command says so
// in its refusal box, asks nothing and makes nothing.
TEST_F(JoinReformatCommands, ReformatOfTallImagesIsRefusedWithItsReason) {
  std::string base = WriteStudy(dir_, "tall", 0, 48, 64);
  StudyRecord* source = LoadStudyFromPath(base);
  ASSERT_NE(source, nullptr);
  source->softwareVersion = 7.1;
  for (int command : {CmdReformat1, CmdReformat2}) {
    gActiveStudy = SetCurrentStudy(source->slotIndex);
    MessageBoxRecorder boxes;
    boxes.Answer(QID_YES);
    Command(command);
    std::vector<RecordedBox> shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(0u, shown[0].caption.rfind("Command Ignored", 0)) << shown[0].caption;
    EXPECT_NE(std::string::npos, shown[0].text.find("Cannot reformat images with more rows than columns."))
        << shown[0].text;
    EXPECT_EQ(source, gActiveStudy);
  }
  for (int i = 0; i < kDiskStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) EXPECT_EQ(&gStudyTable[i], source);
}

HWND gDialog = nullptr;
bool gBorderEnabled = false;
void MarkInBottomFirstThenClose(WindowHandle dialog) {
  HWND d = (HWND)dialog;
  gDialog = d;
  SendMessageA(d, WM_COMMAND, 1354, 0); // Mark
  RECT client;
  GetClientRect(d, &client);
  int w = (client.bottom / 4) * 4 / 2;
  SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, w + 5));
  // The mark goes into the top image; the second into the bottom one.
  SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(w / 2, w - 20));
  SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(w / 2, w + 20));
  SendMessageA(d, WM_COMMAND, 1309, 0); // Join
  // The bottom study moved up a line, the lines and the green plane shown, painted.
  SendMessageA(d, WM_VSCROLL, SB_LINEUP, (LPARAM)GetDlgItem(d, 1300));
  gBorderEnabled = IsWindowEnabled(GetDlgItem(d, 1305)) != 0;
  SendMessageA(d, WM_COMMAND, 1304, 0);
  SendMessageA(d, WM_COMMAND, 1344, 0);
  // Windowing the top image changes the dialog's window, not the study's.
  SendMessageA(d, WM_COMMAND, 1283, 0);
  SendMessageA(d, WM_MOUSEMOVE, 0, MAKELPARAM(200, 100));
  SendMessageA(d, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(200, 100));
  InvalidateRect(d, nullptr, FALSE);
  UpdateWindow(d);
  PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(JoinReformatCommands, JoinThroughTheDialogMakesTheJoinedStudyCurrent) {
  StudyRecord* top = LoadStudyFromPath(WriteStudy(dir_, "upper", 0));
  StudyRecord* bottom = LoadStudyFromPath(WriteStudy(dir_, "lower", 20));
  ASSERT_NE(top, nullptr);
  ASSERT_NE(bottom, nullptr);
  int32_t level = top->images[2].windowLevel;
  MessageBoxRecorder boxes;
  gJoinDialogHook = MarkInBottomFirstThenClose;
  Command(CmdJoinStudies);
  ASSERT_NE(gDialog, nullptr);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("First mark must be in top image.", shown[0].text);
  ASSERT_NE(gActiveStudy, nullptr);
  ASSERT_NE(gActiveStudy->scanChunk, nullptr);
  EXPECT_STREQ("Joined Studies", gActiveStudy->scanChunk->derivation);
  EXPECT_GE(gActiveStudy->imageCount, 1);
  EXPECT_NE(StudyFree, top->kind);
  EXPECT_NE(StudyFree, bottom->kind);
  EXPECT_EQ(level, top->images[2].windowLevel);
  EXPECT_TRUE(gBorderEnabled); // the border bar opens once the bottom study moved
}

}  // namespace

namespace {

void SwapThenClose(WindowHandle dialog) {
  SendMessageA((HWND)dialog, WM_COMMAND, 1278, 0); // Swap Top and Bottom
  PostMessageA((HWND)dialog, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(JoinReformatCommands, SwappedStudiesJoinTheFormerBottomOnTop) {
  StudyRecord* upper = LoadStudyFromPath(WriteStudy(dir_, "upper", 0));
  StudyRecord* lower = LoadStudyFromPath(WriteStudy(dir_, "lower", 20));
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  MessageBoxRecorder boxes;
  gJoinDialogHook = SwapThenClose;
  Command(CmdJoinStudies);
  StudyRecord* joined = gActiveStudy;
  ASSERT_NE(joined, nullptr);
  ASSERT_NE(joined, upper);
  ASSERT_NE(joined, lower);
  // Unshifted: both whole images one above the other, centred in 64 x 64.
  ASSERT_EQ(2 * kN, joined->columns);
  const int16_t* p = joined->images[0].pixels;
  EXPECT_EQ(lower->images[0].pixels[0], p[16]);
  EXPECT_EQ(upper->images[0].pixels[0], p[kN * 2 * kN + 16]);
  EXPECT_EQ(0u, boxes.BoxCount());
}

}  // namespace

namespace {

int gHalf = 0;
std::string gBottomYLabel;
// The bottom study pushed up far past its bar's end, then Save and Close.
void PushBottomUpThenClose(WindowHandle dialog) {
  HWND d = (HWND)dialog;
  RECT client;
  GetClientRect(d, &client);
  gHalf = (client.bottom / 4) * 4 / 2 / 2;
  for (int i = 0; i < 700; i++) SendMessageA(d, WM_VSCROLL, SB_LINEUP, (LPARAM)GetDlgItem(d, 1300));
  char text[32] = "";
  GetDlgItemTextA(d, 1301, text, sizeof(text));
  gBottomYLabel = text;
  PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
}

// The bottom shift stops at its bar's end (half the display copy), and Save and Close
// joins with that shift: the bottom study's lower half below the whole top study.
TEST_F(JoinReformatCommands, BottomShiftStopsAtItsBarAndTheJoinIsMade) {
  StudyRecord* top = LoadStudyFromPath(WriteStudy(dir_, "upper", 0));
  StudyRecord* bottom = LoadStudyFromPath(WriteStudy(dir_, "lower", 20));
  ASSERT_NE(top, nullptr);
  ASSERT_NE(bottom, nullptr);
  MessageBoxRecorder boxes;
  gJoinDialogHook = PushBottomUpThenClose;
  Command(CmdJoinStudies);
  ASSERT_GT(gHalf, 0);
  EXPECT_EQ(std::to_string(-gHalf), gBottomYLabel);
  EXPECT_EQ(0u, boxes.BoxCount());
  StudyRecord* joined = gActiveStudy;
  ASSERT_NE(joined, nullptr);
  ASSERT_NE(joined, top);
  ASSERT_NE(joined, bottom);
  // Top rows 0..31, bottom rows 16..31 below them: 48 rows, the columns from 8.
  ASSERT_EQ(48, joined->columns);
  ASSERT_EQ(kSlices, joined->imageCount);
  int wrong = 0;
  for (int k = 0; k < kSlices; k++)
    for (int r = 0; r < 48; r++)
      for (int c = 0; c < 48; c++) {
        int16_t want = 0;
        if (c >= 8 && c < 8 + kN) {
          int source = r < kN ? r : r - kN + 16;
          int firstRow = r < kN ? 0 : 20;
          want = (int16_t)(1 + (k * 31 + (firstRow + source) * 7 + (c - 8) * 3) % 4000);
        }
        if (joined->images[k].pixels[r * 48 + c] != want) wrong++;
      }
  EXPECT_EQ(0, wrong);
}

}  // namespace

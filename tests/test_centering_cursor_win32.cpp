// The centering cursor on the real main window: placed on an image of the patient
// on the bed, dragged, and its [BedOffsets] written to the maker's ini on release;
// cancelled with an empty time stamp; refused for another patient; with the bypass
// set, a cursor the check cancels writes nothing; a press beside the cursor, or one
// refused on it, windows nothing; and on square, wide and tall studies the cursor,
// its offsets and the travel-limit outline follow both axes of the image.
#include "tests/support/main_window_fixture_win32.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "measure/iso_cursor.h"

namespace {

std::string MakerIniPath() {
  char folder[MAX_PATH] = "";
  GetWindowsDirectoryA(folder, sizeof(folder));
  return std::string(folder) + "\\Quarvel.ini";
}

std::string Maker(const char* section, const char* key) {
  char text[300] = "";
  GetPrivateProfileStringA(section, key, "<none>", text, sizeof(text), gMakerIniName);
  return text;
}

void SetMaker(const char* section, const char* key, const char* value) {
  WritePrivateProfileStringA(section, key, value, gMakerIniName);
}

class CenteringCursorTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (HasFatalFailure()) return;
    if (columns_ != 64 || rows_ != 64) RemakeStudy(columns_, rows_);
    if (HasFatalFailure()) return;
    // The maker's ini lives in the Windows folder; it is put back as it was.
    std::ifstream in(MakerIniPath(), std::ios::binary);
    hadIni_ = in.good();
    if (hadIni_) {
      std::stringstream s;
      s << in.rdbuf();
      savedIni_ = s.str();
    }
    in.close();
    for (const char* section : {"LastPatient", "BedEncoders", "BedOffsets"})
      WritePrivateProfileStringA(section, nullptr, nullptr, gMakerIniName);
    SetMaker("LastPatient", "ID", "pat-7");
    SetMaker("LastPatient", "Study", "42");
    SetMaker("BedEncoders", "Rail", "100");
    SetMaker("BedEncoders", "Slab", "50");
    SetMaker("BedEncoders", "Rotation", "-90");
    SetMaker("BedEncoders", "SlabLimitUp", "-100");
    SetMaker("BedEncoders", "SlabLimitDown", "100");
    SetMaker("BedEncoders", "RailLimitIn", "110");  // S from -10 mm up is within reach
    SetMaker("BedEncoders", "RailLimitOut", "-200");
    SetMaker("BedOffsets", "IsoCursorCheckBypass", "0");

    patient_ = (PatientChunk*)calloc(1, sizeof(PatientChunk));
    snprintf(patient_->patientId, sizeof(patient_->patientId), "PAT-7");
    study_->patientChunk = patient_;
    ScanChunk* scan = study_->scanChunk;
    scan->studyNumber = 42;
    scan->bedPosition = 1000;
    scan->rotationReading = -90;
    scan->railPosition = 100;
    scan->slabPosition = 50;
    scan->patientOrientation = 0;  // head first supine
    // A coronal plane: S up the image, L to the right, A the slice's own 12 mm.
    for (int32_t i = 0; i < study_->imageCount; i++) {
      ImageRecord* image = &study_->images[i];
      image->labelValid = 1;
      const double plane[6] = {1, 0, 0, 0, 0, -1};
      memcpy(image->displayedPlane, plane, sizeof(plane));
      image->imageChunk->sliceCentre2 = 12;
    }
    SelectPortal(1);
  }

  void TearDown() override {
    if (study_) study_->patientChunk = nullptr;
    free(patient_);
    gIsoCursorList = nullptr;
    MainWindowTest::TearDown();
    if (hadIni_) {
      std::ofstream out(MakerIniPath(), std::ios::binary | std::ios::trunc);
      out << savedIni_;
    } else {
      DeleteFileA(MakerIniPath().c_str());
    }
  }

  // Client point of an image point: the portal stretches the image's shown
  // rectangle over its square.
  POINT ClientPoint(const ImageRecord* image, double column, double row) {
    const PortalRecord& p = gPortalTable[gActivePortal];
    double side = p.right - p.left;
    return {(LONG)(side / image->sourceWidth * (column - image->sourceX) + p.left + 0.5),
            (LONG)(side / image->sourceHeight * (row - image->sourceY) + p.top + 0.5)};
  }
  POINT CursorClientPoint(const ImageRecord* image) {
    return ClientPoint(image, image->centeringCursor.x, image->centeringCursor.y);
  }
  void Mouse(UINT msg, LONG x, LONG y) {
    SendMessageA(window_, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
  }

  int32_t columns_ = 64, rows_ = 64;
  bool hadIni_ = false;
  std::string savedIni_;
  PatientChunk* patient_ = nullptr;
};

TEST_F(CenteringCursorTest, PlacedDraggedWrittenAndCancelled) {
  MessageBoxRecorder boxes;
  ImageRecord* image = Shown(1);
  Command(CmdCenteringCursor);
  ASSERT_EQ(1, image->centeringCursor.present);
  EXPECT_EQ(image, gIsoCursorList);
  EXPECT_EQ(4, gSubMode);
  EXPECT_EQ(0u, boxes.BoxCount());
  // The reachable part is bounded by the rail's inner limit: an outline across the image.
  ASSERT_GT(gBedLimitCount, 0);
  for (int32_t i = 0; i < gBedLimitCount; i++) EXPECT_LT(gBedLimits[2 * i + 1], 64) << i;

  POINT at = CursorClientPoint(image);
  Mouse(WM_LBUTTONDOWN, at.x, at.y);
  ASSERT_EQ(ModeCenteringDrag, OperatingMode);
  Mouse(WM_MOUSEMOVE, at.x + 30, at.y - 30);
  Mouse(WM_LBUTTONUP, at.x + 30, at.y - 30);
  EXPECT_EQ(ModeIdle, OperatingMode);

  // By hand: the cursor's place in mm, S = Y up the image, A = the slice's 12 mm; a
  // level bed with the rotation reading -90 moves rail -S and slab -A.
  double y = (64 / 2.0 - image->centeringCursor.y) / 1.0;
  char rail[32], slab[32];
  snprintf(rail, sizeof(rail), "%.1f", -y);
  snprintf(slab, sizeof(slab), "%.1f", -12.0);
  EXPECT_GT(y, 0);
  EXPECT_EQ(rail, Maker("BedOffsets", "Rail"));
  EXPECT_EQ(slab, Maker("BedOffsets", "Slab"));
  EXPECT_EQ("PAT-7", Maker("BedOffsets", "ID"));
  EXPECT_EQ("42", Maker("BedOffsets", "Study"));
  std::string stamp = Maker("BedOffsets", "TimeStamp");
  int year, month, day, hour, minute, second;
  ASSERT_EQ(6, sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second)) << stamp;
  EXPECT_EQ(':', stamp[stamp.size() - 3]);

  // A second command removes it: the stamp empty, the offsets kept.
  Command(CmdCenteringCursor);
  EXPECT_EQ(0, image->centeringCursor.present);
  EXPECT_EQ("", Maker("BedOffsets", "TimeStamp"));
  EXPECT_EQ(rail, Maker("BedOffsets", "Rail"));
}

TEST_F(CenteringCursorTest, AnotherPatientIsRefused) {
  MessageBoxRecorder boxes;
  SetMaker("LastPatient", "ID", "OTHER");
  ImageRecord* image = Shown(1);
  Command(CmdCenteringCursor);
  EXPECT_EQ(0, image->centeringCursor.present);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ(0u, boxes.Boxes()[0].caption.find("Centering Cursor Not Available"));
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("The Patient ID and/or Study # has changed."));
  EXPECT_EQ(std::string::npos, boxes.Boxes()[0].text.find("IsoCursorCheckBypass"));
  EXPECT_EQ("<none>", Maker("BedOffsets", "Rail"));
}

TEST_F(CenteringCursorTest, WithTheBypassACancelledCursorWritesNothing) {
  MessageBoxRecorder boxes;
  SetMaker("BedOffsets", "IsoCursorCheckBypass", "1");
  ImageRecord* image = Shown(1);
  Command(CmdCenteringCursor);
  ASSERT_EQ(1, image->centeringCursor.present);
  ASSERT_EQ(0u, boxes.BoxCount());
  // The patient changes under the shown cursor: the press reports it, with the
  // bypass named, and cancels the cursor; nothing is dragged or written.
  SetMaker("LastPatient", "ID", "OTHER");
  POINT at = CursorClientPoint(image);
  Mouse(WM_LBUTTONDOWN, at.x, at.y);
  EXPECT_NE(ModeCenteringDrag, OperatingMode);
  Mouse(WM_LBUTTONUP, at.x, at.y);
  EXPECT_EQ(0, image->centeringCursor.present);
  ASSERT_GE(boxes.BoxCount(), 1u);
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("IsoCursorCheckBypass"));
  EXPECT_EQ("<none>", Maker("BedOffsets", "Rail"));
  EXPECT_EQ("", Maker("BedOffsets", "TimeStamp"));
  // Placing again with the bypass: the box, and the cursor placed all the same.
  Command(CmdCenteringCursor);
  EXPECT_EQ(1, image->centeringCursor.present);
}

TEST_F(CenteringCursorTest, APressBesideOrRefusedOnTheCursorWindowsNothing) {
  MessageBoxRecorder boxes;
  ImageRecord* image = Shown(1);
  Command(CmdCenteringCursor);
  ASSERT_EQ(1, image->centeringCursor.present);
  std::vector<std::pair<int32_t, int32_t>> windows;
  for (int32_t i = 0; i < study_->imageCount; i++)
    windows.push_back({study_->images[i].windowLevel, study_->images[i].windowWidth});
  auto unchanged = [&]() {
    for (int32_t i = 0; i < study_->imageCount; i++) {
      EXPECT_EQ(windows[i].first, study_->images[i].windowLevel) << i;
      EXPECT_EQ(windows[i].second, study_->images[i].windowWidth) << i;
    }
  };
  POINT at = CursorClientPoint(image);
  // Beside the cursor, far from the zoom corner: nothing more happens.
  Mouse(WM_LBUTTONDOWN, at.x - 20, at.y - 20);
  EXPECT_EQ(ModeIdle, OperatingMode);
  Mouse(WM_MOUSEMOVE, at.x + 150, at.y + 120);
  Mouse(WM_LBUTTONUP, at.x + 150, at.y + 120);
  EXPECT_EQ(ModeIdle, OperatingMode);
  EXPECT_EQ(1, image->centeringCursor.present);
  unchanged();
  // The patient changes: the press on the cursor is refused with the box, the
  // cursor goes, and the press ends there.
  SetMaker("LastPatient", "ID", "OTHER");
  Mouse(WM_LBUTTONDOWN, at.x, at.y);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ(0u, boxes.Boxes()[0].caption.find("Centering Cursor Not Available"));
  EXPECT_EQ(0, image->centeringCursor.present);
  EXPECT_EQ(ModeIdle, OperatingMode);
  Mouse(WM_MOUSEMOVE, at.x + 150, at.y + 120);
  Mouse(WM_LBUTTONUP, at.x + 150, at.y + 120);
  EXPECT_EQ(ModeIdle, OperatingMode);
  unchanged();
  EXPECT_EQ("<none>", Maker("BedOffsets", "Rail"));
}

TEST_F(CenteringCursorTest, ScoutImagesAreRefused) {
  MessageBoxRecorder boxes;
  ImageRecord* image = Shown(1);
  ScoutChunk scout = {};
  image->scoutChunk = &scout;
  Command(CmdCenteringCursor);
  image->scoutChunk = nullptr;
  EXPECT_EQ(0, image->centeringCursor.present);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ(0u, boxes.Boxes()[0].caption.find("Function Not Available"));
}

}  // namespace

namespace {

// The cursor on a square, a wide and a tall study (odd sides among them).
class CenteringCursorSizes : public CenteringCursorTest, public ::testing::WithParamInterface<StudySize> {
 protected:
  void SetUp() override {
    columns_ = GetParam().columns;
    rows_ = GetParam().rows;
    CenteringCursorTest::SetUp();
  }
};

double MakerNumber(const char* key) { return atof(Maker("BedOffsets", key).c_str()); }

TEST_P(CenteringCursorSizes, OffsetsAndTravelLimitsFollowBothAxes) {
  MessageBoxRecorder boxes;
  // A sagittal plane: A to the right of the image, S up it, the slice centre at the
  // origin; 0.8 pixels per mm. A level bed read -90 moves rail -S and slab -A.
  const double p = (double)0.8f;  // the chunk holds a float
  for (int32_t i = 0; i < study_->imageCount; i++) {
    ImageRecord* image = &study_->images[i];
    const double plane[6] = {0, -1, 0, 0, 0, -1};
    memcpy(image->displayedPlane, plane, sizeof(plane));
    image->imageChunk->sliceCentre2 = 0;
    image->imageChunk->pixelsPerMm = (float)p;
  }
  // Reachable where S >= -10.4 mm: rows up to rows / 2 + 8.32 pixels.
  SetMaker("BedEncoders", "RailLimitIn", "110.4");
  ImageRecord* image = Shown(1);
  Command(CmdCenteringCursor);
  ASSERT_EQ(1, image->centeringCursor.present);
  ASSERT_EQ(0u, boxes.BoxCount());
  // Placed at the portal's centre: the image's centre, read as 0 mm both ways.
  int32_t cx = image->centeringCursor.x, cy = image->centeringCursor.y;
  EXPECT_NEAR(columns_ / 2.0, cx, 0.5 + 1e-9);
  EXPECT_NEAR(rows_ / 2.0, cy, 0.5 + 1e-9);
  EXPECT_NEAR((cx - columns_ / 2.0) / p, image->readouts.CursorXmm, 1e-9);
  EXPECT_NEAR((rows_ / 2.0 - cy) / p, image->readouts.CursorYmm, 1e-9);

  // The outline of the reach: the last reachable row across the image.
  int32_t edgeRow = (int32_t)(rows_ / 2.0 + 10.4 * p);
  ASSERT_EQ(columns_ - 2, gBedLimitCount);
  for (int32_t i = 0; i < gBedLimitCount; i++) {
    EXPECT_EQ(1 + i, gBedLimits[2 * i]) << i;
    EXPECT_EQ(edgeRow, gBedLimits[2 * i + 1]) << i;
  }

  // Pressed and released where it is: the offsets of the image centre.
  POINT at = CursorClientPoint(image);
  Mouse(WM_LBUTTONDOWN, at.x, at.y);
  ASSERT_EQ(ModeCenteringDrag, OperatingMode);
  Mouse(WM_LBUTTONUP, at.x, at.y);
  EXPECT_NEAR(-(rows_ / 2.0 - cy) / p, MakerNumber("Rail"), 0.05 + 1e-9);
  EXPECT_NEAR(-(cx - columns_ / 2.0) / p, MakerNumber("Slab"), 0.05 + 1e-9);

  // Dragged 7 image pixels right and 5 up.
  Mouse(WM_LBUTTONDOWN, at.x, at.y);
  ASSERT_EQ(ModeCenteringDrag, OperatingMode);
  POINT to = ClientPoint(image, cx + 7, cy - 5);
  Mouse(WM_MOUSEMOVE, to.x, to.y);
  Mouse(WM_LBUTTONUP, to.x, to.y);
  EXPECT_EQ(cx + 7, image->centeringCursor.x);
  EXPECT_EQ(cy - 5, image->centeringCursor.y);
  double s = (rows_ / 2.0 - (cy - 5)) / p, a = (cx + 7 - columns_ / 2.0) / p;
  EXPECT_NEAR(-s, MakerNumber("Rail"), 0.05 + 1e-9);
  EXPECT_NEAR(-a, MakerNumber("Slab"), 0.05 + 1e-9);
  EXPECT_EQ(0u, boxes.BoxCount());
}

INSTANTIATE_TEST_SUITE_P(Sizes, CenteringCursorSizes, ::testing::ValuesIn(kMappingSizes), StudySizeName);

}  // namespace

// Paging the scout frames on the real main window: images of a series still being
// acquired are read from the scanner's raw pixel file as a scanner stand-in writes
// it image by image (held back by the exam file until their sub-scan completes),
// the single frame's stacks keep their place in the patient, and on the three
// frames only the frame to scroll pages, past images of another view, each frame
// within the console's series it shows.
#include <cstdio>
#include <set>

#include "planning/scout_stacks.h"
#include "planning/stack_drawing.h"
#include "planning/scouting.h"
#include "tests/support/main_window_fixture_win32.h"
#include "planning/scouting_screen_win32.h"

namespace {

const int kSide = 64;

// Pixels of the scout (image 0) and of slice 1 (image 1), already in the study when
// scouting starts; the rest is still with the scanner.
int16_t FirstImages(int32_t image, int32_t x, int32_t y) {
  return image <= 1 ? (int16_t)(200 + image * 300 + x * 7 + y * 3) : 0;
}

// The scanner: keeps the raw pixel file of the series open while it writes it, the
// scout first, then slice after slice as each is acquired; and the exam file's
// sub-scan state.
class ScannerStandIn {
 public:
  ScannerStandIn(const std::string& pixels, const std::string& exam) : exam_(exam) {
    file_ = CreateFileA(pixels.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~ScannerStandIn() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  bool Open() const { return file_ != INVALID_HANDLE_VALUE; }
  void WriteScout() { Append(0); }
  void WriteSlice(int slice) { Append(slice); }
  void Completed(int lastSubScan, int slice, int subScan) {
    char a[16], b[16], key[16];
    snprintf(a, sizeof(a), "%d", lastSubScan);
    snprintf(b, sizeof(b), "%d", subScan);
    snprintf(key, sizeof(key), "Slice%d", slice - 1);
    WritePrivateProfileStringA("SubScans", "LastCompleted", a, exam_.c_str());
    WritePrivateProfileStringA("SubScans", key, b, exam_.c_str());
  }
  static int Value(int slice, int x, int y) { return 1000 + slice * 100 + (x + y) % 50; }

 private:
  void Append(int slice) {
    unsigned char image[kSide * kSide * 2];
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) {
        int v = Value(slice, x, y);
        image[2 * (y * kSide + x)] = (unsigned char)(v >> 8);
        image[2 * (y * kSide + x) + 1] = (unsigned char)v;
      }
    DWORD written = 0;
    WriteFile(file_, image, sizeof(image), &written, nullptr);
    FlushFileBuffers(file_);
  }
  HANDLE file_;
  std::string exam_;
};

class ScoutPagingTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // The maker ini names the scanner's pixel folder; its keys are put back after.
    for (int i = 0; i < 2; i++) {
      char value[MAX_PATH] = "";
      had_[i] = GetPrivateProfileStringA("FilePaths", kKeys[i], "\x01", value, sizeof(value), gMakerIniName) > 0 &&
                value[0] != '\x01';
      saved_[i] = value;
    }
    std::string home = scanner_.Path() + "\\";
    WritePrivateProfileStringA("FilePaths", "HomePath", home.c_str(), gMakerIniName);
    WritePrivateProfileStringA("FilePaths", "PixFiles", "pix\\", gMakerIniName);
    std::string patient = home + "pix\\PAT-LIVE";
    CreateDirectoryA((home + "pix").c_str(), nullptr);
    CreateDirectoryA(patient.c_str(), nullptr);
    pixels_ = patient + "\\40.7";
    exam_ = patient + "\\40.7.exam";
  }
  void TearDown() override {
    if (ScoutScreenUp()) EndScouting();
    gScoutSeries[0] = gScoutSeries[1] = gScoutSeries[2] = nullptr;
    for (int i = 0; i < 2; i++)
      WritePrivateProfileStringA("FilePaths", kKeys[i], had_[i] ? saved_[i].c_str() : nullptr, gMakerIniName);
    DeleteFileA(pixels_.c_str());
    DeleteFileA(exam_.c_str());
    MainWindowTest::TearDown();
  }
  // A series of a scout and four axial slices 10 mm apart, each slice's centre 8
  // mm further to the patient's left, of which only the scout and slice 1 have
  // arrived; it becomes the active study.
  void MakeLiveSeries() {
    live_ = MakeMemoryStudy(kSide, kSide, 5, 1, FirstImages);
    ASSERT_NE(live_, nullptr);
    live_->scoutChunk = (ScoutChunk*)calloc(1, sizeof(ScoutChunk));
    live_->scoutChunk->image.rows = kSide;
    live_->scoutChunk->image.columns = kSide;
    live_->patientChunk = (PatientChunk*)calloc(1, sizeof(PatientChunk));
    snprintf(live_->patientChunk->patientId, sizeof(live_->patientChunk->patientId), "PAT-LIVE");
    live_->scanChunk->studyNumber = 40;
    live_->scanChunk->scanNumber = 7;
    live_->scanChunk->slices = 4;
    live_->scanChunk->imagesPerSlice = 1;
    for (int i = 0; i < 5; i++) {
      ImageChunk* c = live_->images[i].imageChunk;
      c->sliceNumber = (int16_t)(i > 0 ? i : 1);
      c->fovCm = 6.4f;
      c->sliceThickness = 5.0f;
      c->sliceCentre3 = (float)(10 * i);
      c->sliceCentre1 = (float)(8 * i);
    }
    gActiveStudy = SetCurrentStudy(live_->slotIndex);
    ASSERT_EQ(gActiveStudy, live_);
  }
  void Open(StudyRecord* study, std::initializer_list<int> images) {
    if (study == study_)
      for (int i = 0; i < study->imageCount; i++) study->images[i].imageChunk->fovCm = 6.4f;
    for (int i : images) study->images[i].flags |= ImageSelected;
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    OperatingMode = ModeFrameSelection;
    gMouseMode = ModeFrameSelection;
    Command(CmdScout);
  }
  // Non-black pixels of the portal in a band between the frame's edge and its
  // middle, clear of the stack drawn across the middle.
  int LitPixels() {
    HDC dc = GetDC(window_);
    int side = ScoutPortalSide(), n = 0;
    for (int y = side / 8; y < side / 4; y += 3)
      for (int x = side / 4; x < side * 3 / 4; x += 3) n += GetPixel(dc, x, y) != RGB(0, 0, 0);
    ReleaseDC(window_, dc);
    return n;
  }

  static constexpr const char* kKeys[2] = {"HomePath", "PixFiles"};
  bool had_[2] = {false, false};
  std::string saved_[2];
  TempDir scanner_;
  std::string pixels_, exam_;
  StudyRecord* live_ = nullptr;  // closed with the fixture's studies
  MessageBoxRecorder boxes_;
};

}  // namespace

TEST_F(ScoutPagingTest, ImagesStillBeingAcquiredAreReadAsTheScannerWritesThem) {
  ScannerStandIn scanner(pixels_, exam_);
  ASSERT_TRUE(scanner.Open());
  scanner.WriteScout();
  scanner.WriteSlice(1);
  MakeLiveSeries();
  if (HasFatalFailure()) return;
  Open(live_, {1});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gScoutFrames[0].imageIndex, 1);
  ASSERT_EQ(gActiveStack->RefImgNum, 1);  // the reference is set: only images read are offered
  int lines = gActiveStack->LinesInStack;
  float sup = gActiveStack->lines[lines / 2].Sup, ant = gActiveStack->lines[lines / 2].Ant,
        left = gActiveStack->lines[lines / 2].Left;
  IntPoint start = gActiveStack->lines[lines / 2].Start;

  // Nothing further written: paging finds nothing and the frame stays.
  Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, 1);
  EXPECT_EQ(live_->images[2].pixels[0], 0);

  // Slice 2 arrives: read from the pixel file, windowed and shown.
  scanner.WriteSlice(2);
  Command(CmdNextPage);
  ASSERT_EQ(gScoutFrames[0].imageIndex, 2);
  EXPECT_EQ(live_->images[2].pixels[0], ScannerStandIn::Value(2, 0, 0));
  EXPECT_EQ(live_->images[2].pixels[kSide * kSide - 1], ScannerStandIn::Value(2, kSide - 1, kSide - 1));
  EXPECT_GT(live_->images[2].windowWidth, 0);
  PaintScoutPortal();
  EXPECT_GT(LitPixels(), 100);
  // The stack stays where it is in the patient; on the new image, 8 mm further
  // left, it is drawn 8 mm (8 x the frame's pixels per mm) across.
  const StackLine& m = gActiveStack->lines[lines / 2];
  EXPECT_FLOAT_EQ(m.Sup, sup);
  EXPECT_FLOAT_EQ(m.Ant, ant);
  EXPECT_FLOAT_EQ(m.Left, left);
  double perMm = ScoutPortalSide() / 64.0;
  EXPECT_NEAR(abs(m.Start.x - start.x), 8 * perMm, 1.5);
  EXPECT_EQ(m.Start.y, start.y);

  // Slice 3 is in the file but the exam file says its sub-scan is not complete:
  // held back; complete, it is read.
  scanner.WriteSlice(3);
  scanner.Completed(2, 3, 2);
  Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, 2);
  EXPECT_EQ(live_->images[3].pixels[0], 0);
  scanner.Completed(3, 3, 2);
  Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, 3);
  EXPECT_EQ(live_->images[3].pixels[5], ScannerStandIn::Value(3, 5, 0));
  // Slice 4 never written: the end of what there is.
  Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, 3);
  // Back down to the scout's neighbour, never onto the scout.
  Command(CmdPreviousPage);
  Command(CmdPreviousPage);
  Command(CmdPreviousPage);
  EXPECT_EQ(gScoutFrames[0].imageIndex, 1);
  EXPECT_TRUE(ScoutScreenUp());
}

TEST_F(ScoutPagingTest, OnThreeFramesOnlyTheFrameToScrollPagesWithinItsView) {
  Open(study_, {2, 7});
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gMultiFrame, 1);
  int32_t first = gScoutFrames[1].imageIndex, second = gScoutFrames[2].imageIndex;
  // Before a reference image is set every image is offered.
  gFrameToScroll = 1;
  Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[1].imageIndex, first);
  EXPECT_EQ(gScoutFrames[2].imageIndex, second + 1);
  // With one, images of another view are passed over.
  gCurrentRefImage = first;
  study_->images[second + 2].imageChunk->planeAngle2 = 90;
  Command(CmdNextPage);
  EXPECT_EQ(gScoutFrames[2].imageIndex, second + 3);
  // Frame 1 pages when it is the frame to scroll.
  gFrameToScroll = 0;
  Command(CmdPreviousPage);
  EXPECT_EQ(gScoutFrames[1].imageIndex, first - 1);
  EXPECT_EQ(gScoutFrames[2].imageIndex, second + 3);
}

TEST_F(ScoutPagingTest, WithTheConsolesSeriesEachFrameShowsAndPagesItsOwn) {
  // Series 2: three empty (even) images, against the 13 patterned images of series 1.
  StudyRecord* second = MakeMemoryStudy(kSide, kSide, 3, 1, nullptr);
  ASSERT_NE(second, nullptr);
  for (int i = 0; i < 3; i++) second->images[i].imageChunk->fovCm = 6.4f;
  for (int i = 0; i < study_->imageCount; i++) study_->images[i].imageChunk->fovCm = 6.4f;
  gScoutSeries[0] = study_;
  gScoutSeries[1] = second;
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  OperatingMode = ModeScouting;
  // Frame 2's index, as a prescription file of a longer series may give it, is held
  // to series 2's images.
  StartScouting(4, 9, -1, 0);
  ASSERT_TRUE(ScoutScreenUp());
  ASSERT_EQ(gMultiFrame, 1);
  EXPECT_EQ(gScoutFrames[1].image, study_->images[4].imageChunk);
  EXPECT_EQ(gScoutFrames[2].imageIndex, 2);
  EXPECT_EQ(gScoutFrames[2].image, second->images[2].imageChunk);
  // Frame 1 shows its patterned image, frame 2 its even one.
  PaintScoutPortal();
  int half = ScoutPortalSide() / 2;
  auto shades = [&](int x0) {
    HDC dc = GetDC(window_);
    std::set<COLORREF> seen;
    for (int y = half / 8; y < half / 4; y += 3)
      for (int x = x0 + half / 8; x < x0 + half / 3; x += 3) seen.insert(GetPixel(dc, x, y));
    ReleaseDC(window_, dc);
    return seen.size();
  };
  EXPECT_GT(shades(0), 5u);
  EXPECT_EQ(shades(half), 1u);
  // Frame 2 pages within series 2: down from its last image and not past its first.
  gFrameToScroll = 1;
  Command(CmdPreviousPage);
  EXPECT_EQ(gScoutFrames[2].imageIndex, 1);
  Command(CmdPreviousPage);
  Command(CmdPreviousPage);
  EXPECT_EQ(gScoutFrames[2].imageIndex, 0);
  EXPECT_EQ(gScoutFrames[2].image, second->images[0].imageChunk);
  EXPECT_EQ(gScoutFrames[1].imageIndex, 4);
  EndScouting();
  gScoutSeries[0] = gScoutSeries[1] = nullptr;
}

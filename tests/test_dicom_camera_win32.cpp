// The DICOM camera command in a real main window: the active study filmed on dcmprscp
// with the stored pixels equal to the rendered film images, refusals told to the user
// with the workstation still running, frame selection, and the test bitmaps.
#include "tests/support/main_window_fixture_win32.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <memory>

#include "film/dicom/print_job.h"
#include "film/dicom/print_sop.h"
#include "film/dicom_camera.h"
#include "film/film_services.h"
#include "net/net_io.h"
#include "store/image_render.h"
#include "tests/support/dcmprscp_peer.h"
#include "tests/support/dicom_scripted_scp.h"

namespace fs = std::filesystem;

namespace {

// The 8-bit grey of a study pixel through a window: the plain linear window,
// computed here on its own (the program's table is within two levels of it).
int WindowGrey(int32_t value, int32_t level, int32_t width) {
  double low = level - width / 2;
  double g = width > 0 ? (value - low) * 255.0 / width : (value >= level ? 255 : 0);
  return g < 0 ? 0 : (g > 255 ? 255 : (int)g);
}

// The hardcopy images a camera stored.
std::vector<std::vector<unsigned char>> StoredFrames(const DcmprscpPeer& peer) {
  std::vector<std::vector<unsigned char>> stored;
  for (const std::string& file : peer.StoredFiles())
    if (fs::path(file).filename().string().rfind("HG_", 0) == 0) stored.push_back(peer.PixelData(file));
  return stored;
}

// Committed private memory of this process, counted region by region.
size_t CommittedPrivateBytes() {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION m;
  uint8_t* at = nullptr;
  while (VirtualQuery(at, &m, sizeof(m)) == sizeof(m)) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += m.RegionSize;
    uint8_t* next = (uint8_t*)m.BaseAddress + m.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}
size_t gPeakCommitted = 0;
void SampleMemory(const uint8_t*, int) {
  size_t now = CommittedPrivateBytes();
  if (now > gPeakCommitted) gPeakCommitted = now;
}

std::vector<std::vector<uint8_t>> gFrames;
void KeepFrame(const uint8_t* frame, int side) { gFrames.emplace_back(frame, frame + (size_t)side * side); }

ScpScript gScript;
ScpRecord gRecord;
DicomSocket* MakeScp() { return new ScriptedScp(gScript, &gRecord); }

class DicomCamera : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    gFrames.clear();
    gDicomFrameObserver = KeepFrame;
    WriteIni("Print", "DicomFormat", "4");
    WriteIni("Print", "DicomScanInfo", "0");
    UseCamera(104);
  }
  void TearDown() override {
    gDicomFrameObserver = nullptr;
    gDicomSocketFactory = nullptr;
    gFilmDefPathOverride = nullptr;
    study_->indexChunk = nullptr;
    MainWindowTest::TearDown();
  }
  void WriteIni(const char* section, const char* key, const char* value) {
    WritePrivateProfileStringA(section, key, value, gProgramIniPath);
  }
  void UseCamera(int port) {
    filmDef_ = dir_.WriteText("film.def", "QMV camera\r\n-DicomPort " + std::to_string(port) +
                                              "\r\n-DicomIP 127.0.0.1\r\n-RemoteAE QMVCAMERA\r\n-LocalAE QMV\r\n-Medium BLUE\r\n");
    gFilmDefPathOverride = filmDef_.c_str();
  }
  std::string filmDef_;
};

TEST_F(DicomCamera, FilmsTheActiveStudyOnTheCamera) {
  if (!DcmprscpPeer::Available()) GTEST_SKIP() << "dcmprscp is not available";
  TempDir peerDir;
  DcmprscpPeer peer(peerDir.Path());
  ASSERT_TRUE(peer.Start());
  UseCamera(peer.Port());
  MessageBoxRecorder boxes;
  EXPECT_EQ(PrintToDicomCamera(), 1);
  EXPECT_EQ(boxes.BoxCount(), 0u) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  ASSERT_EQ(gFrames.size(), (size_t)study_->imageCount);
  for (const auto& f : gFrames) ASSERT_EQ(f.size(), (size_t)kDicomFilmSide * kDicomFilmSide);
  EXPECT_NE(gFrames[0], gFrames[1]);
  EXPECT_EQ(gRenderFormat, 3); // restored
  // Every rendered film image was stored by the camera, byte for byte.
  std::vector<std::vector<unsigned char>> stored;
  for (const std::string& file : peer.StoredFiles())
    if (fs::path(file).filename().string().rfind("HG_", 0) == 0) stored.push_back(peer.PixelData(file));
  ASSERT_EQ(stored.size(), gFrames.size());
  size_t matched = 0;
  for (const auto& f : gFrames)
    for (const auto& s : stored)
      if (s.size() == f.size() && memcmp(s.data(), f.data(), f.size()) == 0) {
        matched++;
        break;
      }
  EXPECT_EQ(matched, gFrames.size());
}

TEST_F(DicomCamera, RefusalsAreToldAndTheWorkstationGoesOn) {
  struct Case {
    const char* name;
    void (*script)(ScpScript*);
    const char* text;
  } cases[] = {
      {"refused film box", [](ScpScript* s) { s->filmBoxCreateStatus = 0x0106; },
       "PrintFilm(0) failed.\nInvalid Attribute Value or Memory Requested Unavailable (status 0106)"},
      {"abort on print", [](ScpScript* s) { s->abortOnAction = true; }, "PrintFilm(0) failed.\nPDU::Read() failed"},
      {"refused association", [](ScpScript* s) { s->rejectAssociation = true; }, "Connect failed"},
  };
  gDicomSocketFactory = MakeScp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gScript = ScpScript();
    gRecord = ScpRecord();
    c.script(&gScript);
    MessageBoxRecorder boxes;
    PrintToDicomCamera();
    ASSERT_EQ(boxes.BoxCount(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, c.text);
    EXPECT_EQ(boxes.Boxes()[0].caption.rfind("Print to DICOM Camera", 0), 0u);
    EXPECT_TRUE(boxes.Exits().empty());
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_EQ(gRenderFormat, 3);
  }
}

TEST_F(DicomCamera, FrameSelectionFilmsTheSelectedFrames) {
  gDicomSocketFactory = MakeScp;
  gScript = ScpScript();
  gRecord = ScpRecord();
  OperatingMode = ModeFrameSelection;
  {
    MessageBoxRecorder boxes;
    PrintToDicomCamera();
    ASSERT_EQ(boxes.BoxCount(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "You must select a frame in frame selection mode.");
    EXPECT_EQ(gRecord.associations, 0);
  }
  study_->images[2].flags |= ImageSelected;
  study_->images[5].flags |= ImageSelected;
  MessageBoxRecorder boxes;
  PrintToDicomCamera();
  EXPECT_EQ(boxes.BoxCount(), 0u);
  ASSERT_EQ(gFrames.size(), 2u);
  int sets = 0;
  for (const ScpRequest& r : gRecord.requests) sets += r.command == 0x0120;
  EXPECT_EQ(sets, 2);
  // A selected frame carries its white frame on film: the top-left corner is white.
  EXPECT_EQ(gFrames[0][0], 255);
  OperatingMode = ModeIdle;
}

TEST_F(DicomCamera, TestModeSavesBitmaps) {
  WriteIni("DicomValues", "TestDicomFilmFlag", "1");
  TempDir out;
  snprintf(gDicomTestFolder, sizeof(gDicomTestFolder), "%s\\bmp\\", out.Path().c_str());
  gDicomSocketFactory = MakeScp;
  gRecord = ScpRecord();
  {
    // A study that did not come from a study file has nothing to name its files by.
    MessageBoxRecorder boxes;
    PrintToDicomCamera();
    ASSERT_GE(boxes.BoxCount(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Si file not found.");
  }
  IndChunk index;
  memset(&index, 0, sizeof(index));
  study_->indexChunk = &index;
  MessageBoxRecorder boxes;
  PrintToDicomCamera();
  EXPECT_EQ(boxes.BoxCount(), 0u);
  PrintToDicomCamera(); // the second run takes the next counters
  size_t files = 0;
  for (auto& e : fs::directory_iterator(out.Path() + "\\bmp")) {
    files++;
    EXPECT_EQ(fs::file_size(e.path()), 54u + 3u * kDicomFilmSide * kDicomFilmSide);
  }
  EXPECT_EQ(files, 2u * study_->imageCount);
  EXPECT_EQ(gRecord.associations, 0); // nothing goes to the camera
  snprintf(gDicomTestFolder, sizeof(gDicomTestFolder), "C:\\DicomTest\\");
}

// The film of every image against the study itself: each 64 x 64 pixel is a 16 x 16
// block of the 1024 x 1024 film with the grey of its value through the image's
// window, rows from the top, columns from the left. The marks are on film only
// with the labels on, where they are on the screen and on paper.
TEST_F(DicomCamera, TheStoredFilmIsTheStudyThroughItsWindowWithItsMarks) {
  if (!DcmprscpPeer::Available()) GTEST_SKIP() << "dcmprscp is not available";
  int32_t savedInterpolation = gInterpolation, savedLabeling = gLabeling;
  gInterpolation = 0;
  gActivePortal = -1;
  gDicomFrameObserver = nullptr;
  // Marks are drawn on images of studies from a study file.
  IndChunk index;
  memset(&index, 0, sizeof(index));
  study_->indexChunk = &index;
  // One window for every image, so that each film tells its image apart.
  for (int32_t i = 0; i < study_->imageCount; i++) {
    study_->images[i].windowLevel = 2000;
    study_->images[i].windowWidth = 4000;
    RenderImage(&study_->images[i]);
  }
  ImageRecord& marked = study_->images[0];
  marked.rectRois[0] = RectRoi();
  marked.rectRois[0].left = 10, marked.rectRois[0].top = 20, marked.rectRois[0].right = 40,
  marked.rectRois[0].bottom = 30;
  marked.rectRois[0].present = 1;
  marked.rectRois[0].windowLevel = marked.windowLevel, marked.rectRois[0].windowWidth = marked.windowWidth;
  auto reference = [&](int32_t i, int32_t x, int32_t y) {
    const ImageRecord& m = study_->images[i];
    return WindowGrey(Pixel(i, x / 16, y / 16), m.windowLevel, m.windowWidth);
  };
  // How many block centres of a stored film hold image i's grey (within the two
  // or three levels the rendering's table may differ by); 4096 is all of them.
  auto agreement = [&](const std::vector<unsigned char>& film, int32_t i) {
    int same = 0;
    for (int32_t y = 8; y < 1024; y += 16)
      for (int32_t x = 8; x < 1024; x += 16) same += std::abs((int)film[(size_t)y * 1024 + x] - reference(i, x, y)) <= 3;
    return same;
  };
  for (int labels = 0; labels < 2; labels++) {
    SCOPED_TRACE(labels ? "labels on" : "labels off");
    gLabeling = labels;
    TempDir peerDir;
    DcmprscpPeer peer(peerDir.Path());
    ASSERT_TRUE(peer.Start());
    UseCamera(peer.Port());
    MessageBoxRecorder boxes;
    PrintToDicomCamera();
    EXPECT_EQ(boxes.BoxCount(), 0u) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
    std::vector<std::vector<unsigned char>> stored = StoredFrames(peer);
    ASSERT_EQ(stored.size(), (size_t)study_->imageCount);
    // Without labels every film is its image, block for block; with them the texts
    // cover the film's edges, and the middle is compared.
    for (int32_t i = 0; i < study_->imageCount; i++) {
      int best = -1;
      const std::vector<unsigned char>* film = nullptr;
      for (const auto& s : stored) {
        if (s.size() != (size_t)1024 * 1024) continue;
        int d = agreement(s, i);
        if (d > best) best = d, film = &s;
      }
      ASSERT_NE(film, nullptr);
      if (!labels) {
        EXPECT_EQ(best, 4096) << "image " << i;
      } else {
        EXPECT_GT(best, 4096 * 9 / 10) << "image " << i;
      }
      if (i != 0) continue;
      // The ROI's top edge runs along film row 320 from column 160 to 640.
      int marks = 0;
      for (int32_t x = 176; x < 624; x++) {
        bool white = false;
        for (int32_t y = 314; y <= 326; y++) white = white || ((*film)[(size_t)y * 1024 + x] == 255 && reference(0, x, y) < 250);
        marks += white;
      }
      if (labels)
        EXPECT_GT(marks, (624 - 176) * 9 / 10) << "the ROI is on the film";
      else
        EXPECT_EQ(marks, 0) << "no marks with the labels off";
    }
  }
  marked.rectRois[0].present = 0;
  gInterpolation = savedInterpolation;
  gLabeling = savedLabeling;
}

// A study far longer than one film box: the frames are held film box by film box,
// never the whole study at once, and all of them reach the camera.
TEST_F(DicomCamera, ALongStudyIsFilmedInBoundedMemory) {
  if (!DcmprscpPeer::Available()) GTEST_SKIP() << "dcmprscp is not available";
  StudyRecord* other = study_;
  StudyRecord* big = MakeMemoryStudy(64, 48, 60, 1, Pixel);
  ASSERT_NE(big, nullptr);
  gActiveStudy = SetCurrentStudy(big->slotIndex);
  TempDir peerDir;
  DcmprscpPeer peer(peerDir.Path());
  ASSERT_TRUE(peer.Start());
  UseCamera(peer.Port());
  gDicomFrameObserver = SampleMemory;
  size_t before = CommittedPrivateBytes();
  gPeakCommitted = before;
  MessageBoxRecorder boxes;
  PrintToDicomCamera();
  gDicomFrameObserver = nullptr;
  EXPECT_EQ(boxes.BoxCount(), 0u) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  EXPECT_EQ(StoredFrames(peer).size(), 60u);
  // Four frames of 1 MiB per film box; the whole study would be 60 MiB.
  EXPECT_LT(gPeakCommitted - before, (size_t)24 << 20) << "peak growth " << ((gPeakCommitted - before) >> 20) << " MiB";
  EXPECT_NE(other->kind, StudyFree);
  gActiveStudy = SetCurrentStudy(other->slotIndex);
}

// A camera that takes the connection and never answers: after a second a window
// lets the person give the wait up; the job then ends at once with one box, and the
// main window takes input again.
TEST_F(DicomCamera, ASilentCameraCanBeGivenUp) {
  SockStartup();
  NetSocket silent = SockCreateStream();
  ASSERT_NE(silent, kNoSocket);
  ASSERT_TRUE(SockBind(silent, SockLoopbackAddress(), 0));
  ASSERT_TRUE(SockListen(silent, 2));
  UseCamera(SockLocalPort(silent));
  struct Helper {
    bool found = false;
    std::atomic<bool> stop{false};
  } helper;
  std::thread canceller([&helper, &silent] {
    for (int i = 0; i < 250 && !helper.stop; i++) {
      HWND wait = FindWindowA("QmvCameraWait", nullptr);
      if (wait && IsWindowVisible(wait)) {
        helper.found = true;
        PostMessageA(wait, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      Sleep(20);
    }
    // No way to give up: end the wait from the camera's side.
    SockClose(silent);
    silent = kNoSocket;
  });
  MessageBoxRecorder boxes;
  DWORD start = GetTickCount();
  PrintToDicomCamera();
  DWORD took = GetTickCount() - start;
  helper.stop = true;
  canceller.join();
  if (silent != kNoSocket) SockClose(silent);
  EXPECT_TRUE(helper.found) << "no window to give the wait up";
  EXPECT_LT(took, 10000u);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The wait for the DICOM camera was given up.\nThe film may not have been made.");
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_EQ(FindWindowA("QmvCameraWait", nullptr), nullptr);
}

// The test bitmaps need no camera: without film.def they are written all the same.
TEST_F(DicomCamera, TestModeWithoutFilmDefWritesTheBitmaps) {
  WriteIni("DicomValues", "TestDicomFilmFlag", "1");
  TempDir out;
  snprintf(gDicomTestFolder, sizeof(gDicomTestFolder), "%s\\bmp\\", out.Path().c_str());
  std::string missing = dir_.File("absent\\film.def");
  gFilmDefPathOverride = missing.c_str();
  IndChunk index;
  memset(&index, 0, sizeof(index));
  study_->indexChunk = &index;
  MessageBoxRecorder boxes;
  PrintToDicomCamera();
  ASSERT_GE(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption.rfind("ParseFilmDefFile Error", 0), 0u) << boxes.Boxes()[0].caption;
  size_t files = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(out.Path() + "\\bmp", ec)) {
    (void)e;
    files++;
  }
  EXPECT_EQ(files, (size_t)study_->imageCount);
  snprintf(gDicomTestFolder, sizeof(gDicomTestFolder), "C:\\DicomTest\\");
}

}  // namespace

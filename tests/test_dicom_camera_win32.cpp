// The DICOM camera command in a real main window: the active study filmed on dcmprscp
// with the stored pixels equal to the rendered film images, refusals told to the user
// with the workstation still running, frame selection, and the test bitmaps.
#include "tests/support/main_window_fixture_win32.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "film/dicom/print_job.h"
#include "film/dicom/print_sop.h"
#include "film/dicom_camera.h"
#include "film/film_services.h"
#include "tests/support/dcmprscp_peer.h"
#include "tests/support/dicom_scripted_scp.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace

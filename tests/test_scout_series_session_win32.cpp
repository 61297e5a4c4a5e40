// A console scout-list session with the real program: the console stand-in sends
// 'M' naming three scout series of the exam file, the screen opens on them ordered
// by view for the planned axial exam, OK writes the exam levels and the
// prescription file and sends the 'C' readback the host stand-in decodes; the next
// 'M', with the exam resuming, puts the series back in the frames the file names.
// First: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scout_geometry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/host_records.h"
#include "net/net_io.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/scout_session_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

void Put16(uint8_t* p, int16_t v) {
  p[0] = (uint8_t)((uint16_t)v >> 8);
  p[1] = (uint8_t)v;
}
// 3 slices (1 .. 20), FoV 20 cm (5 .. 40), thickness 5 mm (1 .. 10), interval 6 mm
// (1 .. 20), 3 images, one per slice, gap factor 1.
void FillLimits(uint8_t* w) {
  memset(w, 0, 70);
  Put16(w + 0, 3);
  Put16(w + 2, 1);
  Put16(w + 4, 20);
  const float values[9] = {20, 5, 40, 5, 1, 10, 6, 1, 20};
  for (int i = 0; i < 9; i++) PutFloat(w + 6 + 4 * i, values[i]);
  Put16(w + 62, 3);
  Put16(w + 64, 1);
  PutFloat(w + 66, 1.0f);
}

void SetView(ImageChunk* c, int view) {
  static const int16_t steps[] = {0, 90};
  for (int16_t a : steps)
    for (int16_t b : steps)
      for (int16_t d : steps)
        if (ViewOfAngles(a, b, d) == view) {
          c->planeAngle1 = a;
          c->planeAngle2 = b;
          c->planeAngle3 = d;
          return;
        }
}

std::string Profile(const std::string& path, const char* section, const char* key) {
  char text[300] = "";
  GetPrivateProfileStringA(section, key, "<none>", text, sizeof(text), path.c_str());
  return text;
}

// Every key the screen reads as required from a console exam file.
const char kExam[] =
    "[Initializations]\r\nResumeScoutingClicked=%d\r\nScoutDoubleClick=0\r\nSubScanTime=0.0\r\n"
    "[ExamGeometry]\r\nTheta[0]=0\r\nPhi[0]=0\r\nPsi[0]=0\r\nSliceThickness[0]=5\r\n"
    "[ExamLevels]\r\ninner=1\r\nPRFovRatio=1.0\r\n"
    "[ExamLimits]\r\nchg_p2fft=0\r\nMinSlabThick=1\r\nMaxSlabThick=100\r\n"
    "[ExamMisc]\r\nMustCoverage=0\r\nMustStep=0\r\nInnerThick=10\r\nNSlices=2\r\np3_def_nfft=2\r\n"
    "[ScoutList]\r\nSeries0=7.1\r\nSeries1=7.2\r\nSeries2=7.3\r\n";

void ExpectSeriesReadback(const Bytes& got) {
  ASSERT_EQ(got.size(), (size_t)kMsgBlockSize);
  ASSERT_EQ(GetWire16(&got[536]), 2);
  EXPECT_EQ(GetWire16(&got[538]), 2);
  EXPECT_EQ(GetWire16(&got[540]), 1);
  EXPECT_EQ(GetWire16(&got[7710]), 3);
  EXPECT_EQ(GetWire32(&got[7712]), ReadbackByteSum(got.data()));
  ReadbackSlice slices[2];
  for (int i = 0; i < 2; i++) GetReadbackSlice(&got[542 + 28 * (size_t)i], &slices[i]);
  const double sup[2] = {-21, -15};
  for (int i = 0; i < 2; i++) {
    EXPECT_FLOAT_EQ(slices[i].Thick, 5) << i;
    EXPECT_FLOAT_EQ(slices[i].Fov, 20) << i;
    EXPECT_NEAR(slices[i].Sup, sup[i], 0.1) << i;
    EXPECT_NEAR(slices[i].Ant, 0, 0.1) << i;
    EXPECT_NEAR(slices[i].Left, 0, 0.1) << i;
  }
}

class ScoutSeriesSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SockStartup());
    // The console's files lie in its own folder, which name 1 names as the console
    // does: "/"-separated, without the drive (the program's own).
    folder_ = consoleDir_.Path() + "\\si\\40\\";
    CreateDirectoryA((consoleDir_.Path() + "\\si").c_str(), nullptr);
    CreateDirectoryA(folder_.c_str(), nullptr);
    consoleName_ = folder_.substr(folder_[1] == ':' ? 2 : 0);
    for (char& c : consoleName_)
      if (c == '\\') c = '/';
    consoleName_ += "ref.1";
    // Series 1 axial, 2 coronal, 3 sagittal, scans 1 .. 3.
    for (int k = 0; k < 3; k++) {
      SiStudy s;
      MakeSiStudy(&s, 3, 1, false);
      s.scan.scanNumber = (int16_t)(k + 1);
      for (ImageChunk& c : s.images) SetView(&c, k);
      ASSERT_TRUE(WriteStudyPair(folder_ + "7." + std::to_string(k + 1), s, PatternPixels(3 * 256 * 256)));
    }
    exam_ = dir_.File("scout.exam");
    prescription_ = dir_.File("rx.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("FilePaths", "ScanFile", exam_.c_str(), "Quarvel.ini"));
  }
  void TearDown() override {
    WritePrivateProfileStringA("FilePaths", "ScanFile", nullptr, "Quarvel.ini");
    for (int k = 1; k <= 3; k++) {
      DeleteFileA((folder_ + "7." + std::to_string(k)).c_str());
      DeleteFileA((folder_ + "7." + std::to_string(k) + ".si").c_str());
    }
  }
  void WriteExam(int resume) {
    char text[2048];
    snprintf(text, sizeof(text), kExam, resume);
    dir_.WriteText("scout.exam", text);
  }
  // One program run: an 'M' launch, the screen up, OK pressed, the program closed;
  // the 'C' block the host stand-in received.
  Bytes LaunchAndAccept() {
    int port = FreePort();
    EXPECT_GT(port, 0);
    HostStandIn host;
    std::string ini = "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=" + std::to_string(port) +
                      "\r\nConsoleAddresses=127.0.0.1\r\nTimeOut=3000\r\nHostAddress=127.0.0.1\r\nUnixServerPort=" +
                      std::to_string(host.Port()) + "\r\n[Scouting]\r\nPrescriptionFile=" + prescription_ + "\r\n";
    TempDir programDir;
    QmvProcess qmv(programDir.Path(), ini);
    EXPECT_TRUE(qmv.Start());
    HWND main = qmv.MainWindow();
    EXPECT_NE(main, nullptr);
    if (!main) return Bytes();
    ConsoleStandIn console(port);
    EXPECT_TRUE(console.WaitUntilListening(15000));
    ConsoleHeader h;
    h.command = 'M';
    h.fileCount = 1;
    h.name1 = consoleName_;
    h.size1 = 0;
    FillLimits(h.limits);
    ConsoleSession session;
    session.send = BuildConsoleHeader(h);
    ConsoleOutcome out = console.Run(session);
    EXPECT_TRUE(out.connected);
    Bytes got;
    // The controls are made in their order: the last one says they all are there.
    FindControl(main, "BUTTON", "Bright Balance", 15000);
    HWND presat = FindControl(main, "BUTTON", "Presat", 1000);
    EXPECT_NE(presat, nullptr) << "the scouting screen did not open";
    if (presat) {
      // Three frames: the frame choice is there, the single-frame modes are not.
      EXPECT_NE(FindWindowExA(main, nullptr, "BUTTON", "3rd"), nullptr);
      EXPECT_EQ(FindWindowExA(main, nullptr, "BUTTON", "Radial"), nullptr);
      StandInScript script;
      script.expectBytes = kMsgBlockSize;
      script.reply = {0, 0, 2, 0};
      host.Serve({script});
      PostMessageA(main, WM_COMMAND, 0, 0);
      std::vector<StandInConnection> seen = host.Finish();
      for (int i = 0; i < 100 && IsWindow(presat); i++) Sleep(50);
      EXPECT_FALSE(IsWindow(presat));
      if (seen.size() == 1) got = seen[0].received;
    }
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(qmv.WaitExit(20000), 0);
    return got;
  }
  TempDir dir_;
  TempDir consoleDir_;
  std::string folder_, consoleName_, exam_, prescription_;
};

}  // namespace

TEST_F(ScoutSeriesSession, SeriesFramedByViewThenResumedFromTheFile) {
  WriteExam(0);
  Bytes got = LaunchAndAccept();
  ASSERT_EQ(got.size(), (size_t)kMsgBlockSize);
  EXPECT_EQ(got[4], 'C');
  // An axial exam: frame 1 the sagittal series (scan 3), frame 2 coronal, frame 3
  // axial; each at its middle slice. The readback names frame 1's series.
  std::string s0 = Profile(prescription_, "General", "Series0");
  std::string s1 = Profile(prescription_, "General", "Series1");
  std::string s2 = Profile(prescription_, "General", "Series2");
  ASSERT_GT(s0.size(), 2u);
  ASSERT_GT(s2.size(), 2u);
  EXPECT_EQ(s0.substr(s0.size() - 2), ".3") << s0;
  EXPECT_EQ(s1.substr(s1.size() - 2), ".2") << s1;
  EXPECT_EQ(s2.substr(s2.size() - 2), ".1") << s2;
  EXPECT_EQ(Profile(prescription_, "General", "ImageIndex0"), "1");
  EXPECT_EQ(Profile(prescription_, "General", "nSeries"), "3");
  EXPECT_EQ(Profile(prescription_, "General", "ReadbackType"), "OK");
  std::string name((const char*)&got[8]);
  EXPECT_NE(name.find("7.3"), std::string::npos) << name;
  // The readback itself: the exam's two slices, laid across frame 1's scout (the
  // sagittal series' middle image, index 1: slice 2, image number 1, Superior -15,
  // Left 0, Anterior 0) as axial slices one interval (6 mm) apart, the lower first;
  // the console's total of 3 images and the checksum over the block.
  ExpectSeriesReadback(got);
  // The exam levels of the accepted console prescription.
  EXPECT_DOUBLE_EQ(atof(Profile(exam_, "ExamMisc", "InnerThick").c_str()), 10.0);
  EXPECT_DOUBLE_EQ(atof(Profile(exam_, "ExamLevels", "PRFovRatio").c_str()), 1.0);
  EXPECT_NE(Profile(exam_, "ExamMisc", "p3_def_nfft"), "<none>");

  // Resuming: the file's names say which series goes where, whatever the views (the
  // coronal series to frame 1, the sagittal to frame 2: the stacks stay across
  // both), and its image indexes are held to the series.
  WriteExam(1);
  WritePrivateProfileStringA("General", "Series0", s1.c_str(), prescription_.c_str());
  WritePrivateProfileStringA("General", "Series1", s0.c_str(), prescription_.c_str());
  WritePrivateProfileStringA("General", "ImageIndex0", "77", prescription_.c_str());
  got = LaunchAndAccept();
  ASSERT_EQ(got.size(), (size_t)kMsgBlockSize);
  EXPECT_EQ(Profile(prescription_, "General", "Series0"), s1);
  EXPECT_EQ(Profile(prescription_, "General", "Series1"), s0);
  EXPECT_EQ(Profile(prescription_, "General", "Series2"), s2);
  EXPECT_EQ(Profile(prescription_, "General", "ImageIndex0"), "2");
  name = (const char*)&got[8];
  EXPECT_NE(name.find("7.2"), std::string::npos) << name;
  // The stacks came back from the file as they were accepted; the scout slice is
  // the image held to the series, index 2 (slice 3).
  EXPECT_EQ(GetWire16(&got[538]), 3);
  EXPECT_EQ(GetWire16(&got[536]), 2);
}

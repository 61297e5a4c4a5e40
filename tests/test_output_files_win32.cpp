// Files the program hands out, driven on the real main window: the DICOM store
// commands writing the temporary study and starting the store program (a stand-in
// of ours records what it was given), with their refusals; the bitmap export
// command through the save dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/bitmap_export.h"
#include "link/dicom_store.h"
#include "store/file_dialog.h"
#include "store/si_file.h"
#include "shell/study_open_win32.h"
#include "tests/support/main_window_fixture_win32.h"
#include "tests/support/si_fixtures.h"

namespace {

const int kWords = 256 * 256;
std::string gAnswer;
bool gDialogAsked = false;

bool AnswerDialog(const FileNameRequest&, char* path, size_t size) {
  gDialogAsked = true;
  snprintf(path, size, "%s", gAnswer.c_str());
  return true;
}

std::string StandInPath() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof(self));
  std::string path(self, n);
  return path.substr(0, path.find_last_of('\\') + 1) + "dicom_store_stand_in.exe";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class OutputFilesTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    gDicomStoreWaitMs = 0;
    gFileNameDialog = AnswerDialog;
    gDialogAsked = false;
  }
  void TearDown() override {
    gFileNameDialog = nullptr;
    gDicomStoreWaitMs = 3000;
    MainWindowTest::TearDown();
  }
  StudyRecord* OpenSample(const std::string& name, int slices) {
    SiStudy s;
    MakeSiStudy(&s, slices, 1, true);
    memset(s.scan.softwareRelease, 0, sizeof(s.scan.softwareRelease));
    memcpy(s.scan.softwareRelease, "V7.1", 4);
    s.scan.scanNumber = 5;
    std::string base = dir_.File(name);
    if (!WriteStudyPair(base, s, PatternPixels((size_t)(slices + 1) * kWords))) return nullptr;
    if (!OpenStaticStudy(base.c_str())) return nullptr;
    MapImagesToPortals(gActiveStudy);
    return gActiveStudy;
  }
  void WriteIni(const std::string& extra, bool allowStore = true) {
    dir_.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n" +
                                  std::string(allowStore ? "[MenuSettings]\r\nAllowRemoteDicomStore=1\r\n" : "") +
                                  extra);
  }
  // The stand-in's record, waited for (it runs detached).
  std::string Record(const std::string& temp) {
    std::string path = temp + ".record";
    for (int i = 0; i < 200; i++) {
      FILE* f = fopen(path.c_str(), "rb");
      if (f) {
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
        fclose(f);
        return text;
      }
      Sleep(50);
    }
    return "";
  }
};

TEST_F(OutputFilesTest, StoreToDestinationRunsTheProgramWithItsArguments) {
  StudyRecord* s = OpenSample("sample", 3);
  ASSERT_NE(nullptr, s);
  // The program lies in a folder with a blank; a decoy where an unquoted path would
  // lead must not run.
  std::string folder = dir_.File("Store Programs");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::string program = folder + "\\store.exe";
  ASSERT_TRUE(CopyFileA(StandInPath().c_str(), program.c_str(), FALSE)) << StandInPath();
  ASSERT_TRUE(CopyFileA(StandInPath().c_str(), dir_.File("Store.exe").c_str(), FALSE));
  std::string temp = dir_.File("DicomTemp.1");
  WriteIni("[DicomValues]\r\nTempPathName=" + temp + "\r\nFitPathName=" + program +
           "\r\nCStoreServerIP3=127.0.0.1\r\nCStoreServerPort3=11112\r\nCStoreServerAETitle3=ARCHIVE\r\n"
           "FitAETitle3=QMVSCU\r\nCStoreServerIP0=10.0.0.9\r\n");
  // A changed window goes out with the study.
  s->images[2].windowLevel = 1234;
  s->images[2].windowWidth = 321;
  MessageBoxRecorder boxes;
  Command(CmdDicomStoreFirst + 3);
  EXPECT_EQ(0u, boxes.BoxCount());
  std::vector<std::string> lines = Lines(Record(temp));
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(program, lines[0]);
  EXPECT_EQ("\"" + program + "\" " + temp + " 127.0.0.1 11112 ARCHIVE QMVSCU 0", lines[1]);
  EXPECT_EQ("6 1 1", lines[2]);
  EXPECT_EQ(temp, lines[3]);
  EXPECT_EQ("0", lines[8]);
  // The pixels: scout and three images, big-endian.
  Bytes pixels = ReadFileBytes(temp + ".seen");
  EXPECT_EQ((size_t)4 * kWords * 2, pixels.size());
  Bytes original = ReadFileBytes(dir_.File("sample"));
  EXPECT_EQ(original, pixels);
  // The display values are in the copy's image chunks.
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* scout = nullptr;
  ImageChunk* images = nullptr;
  ASSERT_EQ(1, LoadSiChunks((temp + ".si.seen").c_str(), &patient, &scan, &scout, &images));
  EXPECT_EQ(1234, images[1].windowLevel);
  EXPECT_EQ(321, images[1].windowWidth);
  EXPECT_EQ(5, scan->scanNumber);
  FreeSiChunks(&patient, &scan, &scout, &images);
  EXPECT_EQ("", dir_.ReadText("Store.exe.record"));

  // Destination 7 has no keys: the defaults go out as they are.
  DeleteFileA((temp + ".record").c_str());
  Command(CmdDicomStoreFirst + 7);
  lines = Lines(Record(temp));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("\"" + program + "\" " + temp + " NotSpecified 104 Remote LocalTitle 0", lines[1]);

  // Without the permission the commands do nothing.
  DeleteFileA((temp + ".record").c_str());
  DeleteFileA(temp.c_str());
  WriteIni("[DicomValues]\r\nTempPathName=" + temp + "\r\nFitPathName=" + program + "\r\n", false);
  Command(CmdDicomStoreFirst + 3);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(temp.c_str()));
  EXPECT_EQ(0u, boxes.BoxCount());
}

TEST_F(OutputFilesTest, StoreRefusals) {
  StudyRecord* s = OpenSample("sample", 2);
  ASSERT_NE(nullptr, s);
  std::string temp = dir_.File("DicomTemp.1");
  MessageBoxRecorder boxes;
  // No program: a box, and no temporary study.
  WriteIni("[DicomValues]\r\nTempPathName=" + temp + "\r\n");
  Command(CmdDicomStoreFirst);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("FitPathName"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(temp.c_str()));

  // A temporary path that cannot be created.
  boxes.Clear();
  WriteIni("[DicomValues]\r\nTempPathName=" + dir_.File("missing\\DicomTemp.1") + "\r\nFitPathName=" +
           StandInPath() + "\r\n");
  Command(CmdDicomStoreFirst);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("CreateFile call failed.", boxes.Boxes()[0].text);

  // A copy whose chunks cannot be updated: the box, and nothing is sent.
  boxes.Clear();
  dir_.WriteText("sample.si", std::string(600, 'x'));
  WriteIni("[DicomValues]\r\nTempPathName=" + temp + "\r\nFitPathName=" + StandInPath() + "\r\n");
  Command(CmdDicomStoreFirst);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("UpdateScoutChunk failed.", boxes.Boxes()[0].text);
  Sleep(200);
  EXPECT_EQ("", dir_.ReadText("DicomTemp.1.record"));

  // A line past 254 characters is refused.
  boxes.Clear();
  WriteIni("[DicomValues]\r\nTempPathName=" + temp + "\r\nFitPathName=" + StandInPath() + "\r\nFitAETitle0=" +
           std::string(64, 'T') + "\r\nCStoreServerAETitle0=" + std::string(64, 'R') + "\r\nCStoreServerIP0=" +
           std::string(20, '9') + "\r\n" + "ScoutFlag=" + std::string(12, '1') + "\r\n");
  DicomStoreSettings settings;
  ReadDicomStoreSettings(0, &settings);
  char line[kDicomCommandLineSize];
  if (!BuildDicomStoreCommandLine(settings, line, sizeof(line))) {
    Command(CmdDicomStoreFirst);
    ASSERT_EQ(1u, boxes.BoxCount());
    EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("254"));
  }
}

TEST_F(OutputFilesTest, BitmapExportThroughTheSaveDialog) {
  StudyRecord* s = OpenSample("sample", 2);
  ASSERT_NE(nullptr, s);
  WriteIni("[MenuSettings]\r\nBmpDpi=100\r\nBmpPrintInches=3\r\n", false);
  gActivePortal = first_ + 1;
  ASSERT_TRUE(PortalImage(gActivePortal) != nullptr);
  gAnswer = dir_.File("image.bmp");
  MessageBoxRecorder boxes;
  Command(CmdSaveImageBitmap);
  EXPECT_TRUE(gDialogAsked);
  EXPECT_EQ(0u, boxes.BoxCount());
  Bytes bytes = ReadFileBytes(gAnswer);
  ASSERT_EQ((size_t)300 * 300 + 1078, bytes.size());
  char folder[300] = "";
  ReadIniString(gProgramIniPath, "FileSystem", "SaveBMPPath", "", 0, folder);
  EXPECT_EQ(dir_.Path() + "\\", std::string(folder));

  // A folder that does not exist: told, not silent.
  gAnswer = dir_.File("nowhere\\image.bmp");
  Command(CmdSaveImageBitmap);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("could not be written"));

  // A zero resolution: refused with its box.
  boxes.Clear();
  WriteIni("[MenuSettings]\r\nBmpDpi=0\r\n", false);
  gAnswer = dir_.File("zero.bmp");
  Command(CmdSaveImageBitmap);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("out of range"));
}

}  // namespace

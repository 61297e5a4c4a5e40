// Filming from the command table on a real main window: the film program (this test
// program itself, copied and started as a stand-in that records its command line
// and what it was given), and the 'F' and 'S' blocks the host stand-in receives.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "film/film_dialogs_win32.h"
#include "film/film_requests.h"
#include "film/film_services.h"
#include "film/film_storage.h"
#include "net/net_io.h"
#include "state/display_state.h"
#include "process/flip_rotate.h"
#include "display/orientation_check.h"
#include "film/film_program.h"
#include "store/image_flips.h"
#include "store/si_file.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/film_block_bytes.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

// ---- The stand-in film program ----

// Started as the film program (its command line carries -FilmFormat): appends one
// line to calls.txt beside itself: the command line, then "|" and for the file its
// first argument names "exists <size>" or "missing". With "hang.txt" beside it, a
// stack run (-OnlyPos) hangs instead: it notes its process id in hung.pid and, should
// its input be deleted while it still runs, says so in calls.txt.
int RunAsFilmProgram() {
  const char* line = GetCommandLineA();
  if (!strstr(line, "-FilmFormat ")) return 0;
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof(self));
  std::string folder(self);
  folder = folder.substr(0, folder.find_last_of('\\') + 1);
  std::string args(line);
  std::string given;
  size_t blank = args.find(' ');
  if (blank != std::string::npos) {
    size_t end = args.find(' ', blank + 1);
    given = args.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
  }
  std::string seen = "missing";
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!given.empty() && given[0] != '-' && GetFileAttributesExA(given.c_str(), GetFileExInfoStandard, &data))
    seen = "exists " + std::to_string(data.nFileSizeLow);
  if (strstr(line, "-OnlyPos ") && GetFileAttributesA((folder + "hang.txt").c_str()) != INVALID_FILE_ATTRIBUTES) {
    FILE* pid = fopen((folder + "hung.pid").c_str(), "wb");
    if (pid) {
      fprintf(pid, "%lu", (unsigned long)GetCurrentProcessId());
      fclose(pid);
    }
    for (int i = 0; i < 3000; i++) {
      if (GetFileAttributesA(given.c_str()) == INVALID_FILE_ATTRIBUTES) {
        FILE* f = fopen((folder + "calls.txt").c_str(), "ab");
        if (f) {
          fprintf(f, "deleted while running: %s\n", given.c_str());
          fclose(f);
        }
        ExitProcess(2);
      }
      Sleep(20);
    }
    ExitProcess(3);
  }
  // Long enough that a cleanup which does not wait would catch the files gone.
  Sleep(300);
  FILE* f = fopen((folder + "calls.txt").c_str(), "ab");
  if (f) {
    fprintf(f, "%s|%s\n", line, seen.c_str());
    fclose(f);
  }
  ExitProcess(0);
}
const int gFilmProgramStandIn = RunAsFilmProgram();

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

Bytes Ack(uint8_t rqst) { return Bytes{0, rqst, 2, 0}; }

// A record of an image without a ROI or arrows, from the image's shown values.
HandValuesRecord PlainRecord(const ImageRecord& m, int ordinal) {
  HandValuesRecord r = {};
  r.ordinal = ordinal;
  r.number = m.imageChunk->sliceNumber;
  r.level = m.windowLevel, r.width = m.windowWidth;
  r.zoom = (float)m.imageChunk->columns / (float)m.sourceWidth;
  r.cx = m.sourceX + m.sourceWidth / 2, r.cy = m.sourceY + m.sourceHeight / 2;
  r.roiKind = r.roiX = r.roiY = r.roiW = r.roiH = r.roiLevel = r.roiWindow = -1;
  for (auto& a : r.arrows)
    for (int& v : a) v = -1;
  r.orientation = m.imageChunk->flipFlags;
  return r;
}

// The first differing byte, or -1.
long FirstDifference(const Bytes& got, const Bytes& want) {
  if (got.size() != want.size()) return (long)std::min(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i]) return (long)i;
  return -1;
}

class FilmCommandTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof(self));
    program_ = dir_.File("filmprog.exe");
    ASSERT_TRUE(CopyFileA(self, program_.c_str(), FALSE));
    // The study's own files, which the film copy is made from.
    base_ = dir_.File("study&77\\scan");
    CreateDirectoryA(dir_.File("study&77").c_str(), nullptr);
    // A real study file for the memory study: 13 images of 64 x 64.
    SiStudy si;
    MakeSiStudy(&si, 13, 1, false);
    for (ImageChunk& c : si.images) c.columns = 64, c.rows = 64;
    ASSERT_TRUE(SaveSiStudy(base_ + ".si", si));
    snprintf(study_->studyPath, sizeof(study_->studyPath), "%s", base_.c_str());
    savedStack_ = gSaveFilmStack;
    EXPECT_EQ(InitApp(), 1);
  }
  void TearDown() override {
    gSaveFilmStack = savedStack_;
    gStackMode = 0;
    MainWindowTest::TearDown();
  }

  void WriteIni(const std::string& film, int port) {
    std::string ini = "[Communications]\r\nSERV_TCP_PORT=0\r\nHostAddress=127.0.0.1\r\n"
                      "UnixServerPort=" + std::to_string(port) + "\r\nTimeOut=3000\r\n"
                      "[FilmDefaultValues]\r\n" + film;
    dir_.WriteText("Zrt.ini", ini);
    ReadServerAddress();
    ClearNetFailure();
  }

  // The stand-in's calls, waiting for count of them.
  std::vector<std::string> Calls(size_t count) {
    for (int i = 0; i < 100; i++) {
      std::vector<std::string> calls = Lines(dir_.ReadText("calls.txt"));
      if (calls.size() >= count) return calls;
      Sleep(100);
    }
    return Lines(dir_.ReadText("calls.txt"));
  }

  std::string program_, base_;
  int (*savedStack_)(const char*, uint32_t*) = nullptr;
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(FilmCommandTest, FilmRunsTheProgramOnATempCopyAfterSendingTheStudyValues) {
  HostStandIn host;
  ASSERT_NE(host.Port(), 0);
  host.Serve({{66072, Ack(0), true}});
  std::string temp = dir_.File("FilmTemp.1");
  WriteIni("FilmProgramPath=" + program_ + "\r\nTempPathName=" + temp +
               "\r\nCopies=2\r\nFormat=12\r\nScriptIndex=0\r\nAutoFormat=0\r\nFilmScriptText0=-Laser 3\r\n",
           host.Port());
  study_->flags |= 1; // sent to the host: its display values go first
  // Image 5 zoomed by 2 with a rectangle ROI and an arrow, image 8 inverted.
  ImageRecord& marked = study_->images[5];
  marked.sourceX = 16, marked.sourceY = 8, marked.sourceWidth = 32, marked.sourceHeight = 32;
  marked.rectRois[0] = RectRoi();
  marked.rectRois[0].present = 1;
  marked.rectRois[0].left = 10, marked.rectRois[0].top = 20, marked.rectRois[0].right = 15, marked.rectRois[0].bottom = 31;
  marked.rectRois[0].windowLevel = 700, marked.rectRois[0].windowWidth = 900;
  marked.arrows[2] = ArrowRecord();
  marked.arrows[2].tipX = 5, marked.arrows[2].tipY = 6, marked.arrows[2].angle = 30, marked.arrows[2].length = 10;
  study_->images[8].invert = 1;
  MessageBoxRecorder boxes;
  Command(CmdFilm);
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u);
  // 'S': ordinals from 1 (no scout), no invert flag; the ROI's centre rounded,
  // (10 + 15) / 2 + 0.5 -> 13 and (20 + 31) / 2 + 0.5 -> 26; the arrow as stored,
  // minus its angle.
  std::vector<HandValuesRecord> records;
  for (int32_t i = 0; i < study_->imageCount; i++) records.push_back(PlainRecord(study_->images[i], i + 1));
  HandValuesRecord& r5 = records[5];
  r5.zoom = 2.0f, r5.cx = 32, r5.cy = 24;
  r5.roiKind = 1, r5.roiX = 13, r5.roiY = 26, r5.roiW = 5, r5.roiH = 11, r5.roiLevel = 700, r5.roiWindow = 900;
  int arrow[4] = {2, 5, 6, -30};
  memcpy(r5.arrows[2], arrow, sizeof(arrow));
  Bytes block = FilmBlock('S', "77/scan", 0, 0, records);
  EXPECT_EQ(FirstDifference(seen[0].received, block), -1);
  marked.rectRois[0].present = 0;
  marked.arrows[2] = ArrowRecord();
  study_->images[8].invert = 0;

  std::vector<std::string> calls = Calls(1);
  ASSERT_EQ(calls.size(), 1u);
  // 13 images of 64 x 64 big-endian words.
  std::string want = program_ + " " + temp + " -FilmFormat 12 -FilmCopies 2 -SaveFormat 0 |exists " +
                     std::to_string(13 * 64 * 64 * 2);
  EXPECT_EQ(calls[0], want);
  // The film copy's ".si" is the study's own with its display values patched in;
  // the names are shown, so they stay.
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ASSERT_EQ(1, LoadSiChunks((temp + ".si").c_str(), &patient, &scan, nullptr, nullptr));
  EXPECT_STREQ(patient->patientName, "Mustermann^Erika^^Dr.");
  EXPECT_EQ(0, memcmp(scan->displayValuesMarker, "fpval", 5));
  FreeSiChunks(&patient, &scan, nullptr, nullptr);
  // The pixels big-endian, image by image.
  Bytes pixels = ReadFileBytes(temp);
  ASSERT_EQ(pixels.size(), (size_t)13 * 64 * 64 * 2);
  for (int32_t i = 0; i < 13; i++)
    for (int32_t y = 0; y < 64; y += 21)
      for (int32_t x = 0; x < 64; x += 9) {
        size_t at = (((size_t)i * 64 + y) * 64 + x) * 2;
        ASSERT_EQ((int16_t)(pixels[at] << 8 | pixels[at + 1]), Pixel(i, x, y)) << i << " " << x << " " << y;
      }
  EXPECT_EQ(boxes.BoxCount(), 0u);

  // A film script: its text alone, without -SaveFormat; no host request now.
  study_->flags = 0;
  Command(CmdFilmScriptFirst);
  calls = Calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(EndsWith(calls[1], " -FilmFormat 12 -FilmCopies 2 -Laser 3 |exists " +
                                     std::to_string(13 * 64 * 64 * 2)))
      << calls[1];
  // The current folder is restored after the start.
  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof(folder), folder);
  EXPECT_NE(std::string(folder) + "\\", dir_.Path() + "\\");
}

TEST_F(FilmCommandTest, WithoutAProgramTheHostFilmsAndARefusalIsShown) {
  // Never sent to the host: nothing at all happens.
  HostStandIn idle;
  WriteIni("Copies=3\r\nFormat=6\r\n", idle.Port());
  MessageBoxRecorder boxes;
  Command(CmdFilm);
  EXPECT_EQ(boxes.BoxCount(), 0u);

  HostStandIn host;
  ASSERT_NE(host.Port(), 0);
  host.Serve({{66072, Ack(0), true}, {66072, Ack(2), true}});
  WriteIni("Copies=3\r\nFormat=6\r\n", host.Port());
  study_->flags |= 1;
  // Frame selection: the unselected images go with negated windows.
  OperatingMode = ModeFrameSelection;
  study_->images[4].flags |= ImageSelected;
  study_->images[2].invert = 1;
  Command(CmdFilm);
  // 'F': 3 copies, format 6; the invert flag; the unselected images' windows negated.
  std::vector<HandValuesRecord> records;
  for (int32_t i = 0; i < study_->imageCount; i++) {
    records.push_back(PlainRecord(study_->images[i], i + 1));
    if (i != 4) records.back().level = -records.back().level, records.back().width = -records.back().width;
  }
  records[2].invert = 1;
  Bytes want = FilmBlock('F', "77/scan", 3, 6, records);
  // In frame selection the command first asks whether the whole study is meant.
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Film Command Functionality  ");
  // The host refuses the second one.
  Command(CmdFilm);
  OperatingMode = ModeIdle;
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(FirstDifference(seen[0].received, want), -1);
  study_->images[2].invert = 0;
  EXPECT_EQ(seen[0].received[4], 'F');
  EXPECT_EQ(seen[0].received[536], 3);
  EXPECT_EQ(seen[0].received[537], 6);
  EXPECT_LT((int16_t)GetWire16(&seen[0].received[538 + 6]), 0);
  EXPECT_GT((int16_t)GetWire16(&seen[0].received[538 + 4 * 66 + 6]), 0);
  EXPECT_EQ(study_->images[0].windowLevel, study_->images[0].windowLevel);
  std::vector<RecordedBox> shown;
  for (const RecordedBox& b : boxes.Boxes())
    if (b.caption != "Film Command Functionality  ") shown.push_back(b);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "TransmitFilmValues error  ");
  EXPECT_NE(shown[0].text.find("did not accept"), std::string::npos);

  // 'E' goes out bare; its answer means nothing.
  HostStandIn expose;
  expose.Serve({{66072, Ack(2), true}});
  WriteIni("", expose.Port());
  Command(CmdExposeFilm);
  seen = expose.Finish();
  ASSERT_EQ(seen.size(), 1u);
  Bytes e(66072, 0);
  e[4] = 'E';
  EXPECT_EQ(seen[0].received, e);
  // Nothing more was shown: the refusal and the two frame-selection questions.
  EXPECT_EQ(boxes.BoxCount(), 3u);
}

// The stack the fake writer makes: two studies in the stack's folder, the second
// with a scout.
std::string gStackStudyA, gStackStudyB;
int WriteTestStack(const char* stackPath, uint32_t* scoutMask) {
  std::string folder(stackPath);
  folder = folder.substr(0, folder.size() - 4) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  gStackStudyA = folder + "a_0";
  gStackStudyB = folder + "b_1";
  for (const std::string& p : {gStackStudyA, gStackStudyB}) {
    FILE* f = fopen(p.c_str(), "wb");
    fwrite("0123456789", 1, 10, f);
    fclose(f);
  }
  FILE* f = fopen(stackPath, "wb");
  fprintf(f, "[StackedStudyInfo]\r\n\r\nNStudies= 2\r\n\r\nStudyPath0=%s\r\nTopImage0=0\r\n\r\nStudyPath1=%s\r\n"
             "TopImage1=4\r\n\r\n", gStackStudyA.c_str(), gStackStudyB.c_str());
  fclose(f);
  if (scoutMask) *scoutMask = 2;
  return 1;
}

TEST_F(FilmCommandTest, AStackIsFilmedStudyByStudyThenFlushedAndItsFilesRemovedAfterwards) {
  WriteIni("FilmProgramPath=" + program_ + "\r\nCopies=1\r\nFormat=20\r\n", 0);
  gSaveFilmStack = WriteTestStack;
  gStackMode = 1;
  dir_.WriteText("camhold", "x");
  MessageBoxRecorder boxes;
  Command(CmdFilm);
  std::vector<std::string> calls = Calls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], program_ + " " + gStackStudyA +
                          " -OnlyPos 1 -FilmFormat 20 -FilmCopies 1 -MixFiles 2 -InfoFirst 0 -InfoLast 0 |exists 10");
  EXPECT_EQ(calls[1], program_ + " " + gStackStudyB +
                          " -OnlyPos 4 -FilmFormat 20 -FilmCopies 1 -MixFiles 2 -ScoutFirst 0 -InfoFirst 0 "
                          "-InfoLast 0 |exists 10");
  EXPECT_EQ(calls[2], program_ + " -Flush -1 -FilmFormat 20 -FilmCopies 1 |missing");
  // The stack is gone once the film program is done; the hold file too.
  std::string folder = gStackStudyA.substr(0, gStackStudyA.find("\\TempStackFilm\\"));
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << folder;
  EXPECT_EQ(GetFileAttributesA(dir_.File("camhold").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(FilmCommandTest, TheFilmSetupDialogFilmsWithItsScriptAndFormat) {
  std::string temp = dir_.File("FilmTemp.1");
  WriteIni("FilmProgramPath=" + program_ + "\r\nTempPathName=" + temp +
               "\r\nCopies=2\r\nFormat=12\r\nMaxFormat=16\r\nFilmScriptTitle0=Laser\r\nFilmScriptText0=-Laser 3\r\n",
           0);
  MessageBoxRecorder boxes;
  HWND d = CreateDialogParamA(module_, MAKEINTRESOURCEA(106), window_, FilmSetupDlgProc, 0);
  ASSERT_NE(d, nullptr);
  SendDlgItemMessageA(d, 1154, CB_SETCURSEL, 1, 0);
  CheckDlgButton(d, 1150, BST_CHECKED);
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(1150, BN_CLICKED), (LPARAM)GetDlgItem(d, 1150));
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(1016, BN_CLICKED), (LPARAM)GetDlgItem(d, 1016));
  DestroyWindow(d);
  std::vector<std::string> calls = Calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], program_ + " " + temp + " -FilmFormat 12 -FilmCopies 2 -Laser 3 -SaveFormat 16 |exists " +
                          std::to_string(13 * 64 * 64 * 2));
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(FilmCommandTest, AProgramThatCannotStartIsReported) {
  WriteIni("FilmProgramPath=" + dir_.File("absent.exe") + "\r\nTempPathName=" + dir_.File("t.1") + "\r\n", 0);
  MessageBoxRecorder boxes;
  Command(CmdFilm);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "CreateProcess Error  ");
}

TEST_F(FilmCommandTest, TheFilmCopyHidesHiddenNamesAndKeepsTheShownOrientation) {
  // A study from its file, 3 images of 256 x 256, its names known.
  SiStudy si;
  MakeSiStudy(&si, 3, 1, false);
  memset(si.scan.softwareRelease, 0, sizeof(si.scan.softwareRelease));
  memcpy(si.scan.softwareRelease, "V7.1", 4);
  std::string base = dir_.File("study&77\\real");
  std::vector<int16_t> original = PatternPixels((size_t)3 * 256 * 256);
  ASSERT_TRUE(WriteStudyPair(base, si, original));
  StudyRecord* real = LoadStudyFromPath(base);
  ASSERT_NE(real, nullptr);
  CheckStudyOriCodes(0, real);
  ApplyOpenedStudyOrientation(real);
  gActiveStudy = SetCurrentStudy(real->slotIndex);
  MapImagesToPortals(real);
  ASSERT_EQ(gPortalTable[first_].image, &real->images[0]);
  SelectPortal(0);
  std::string labelsBefore = std::string(real->images[0].imageChunk->label1) + "|" + real->images[0].imageChunk->label2;
  Command(CmdFlipSideToSide);
  ASSERT_EQ(real->images[0].imageChunk->flipFlags & 7, 1);
  std::string shownLabels = std::string(real->images[0].imageChunk->label1) + "|" + real->images[0].imageChunk->label2;
  ASSERT_NE(shownLabels, labelsBefore);

  std::string temp = dir_.File("FilmTemp.1");
  WriteIni("FilmProgramPath=" + program_ + "\r\nTempPathName=" + temp + "\r\nCopies=1\r\nFormat=4\r\n", 0);
  int32_t savedNames = gPatientNameShown;
  gPatientNameShown = 0; // the names are hidden
  MessageBoxRecorder boxes;
  Command(CmdFilm);
  gPatientNameShown = savedNames;
  EXPECT_EQ(boxes.BoxCount(), 0u) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  ASSERT_EQ(Calls(1).size(), 1u);

  // No hidden name reaches the film.
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ImageChunk* images = nullptr;
  ASSERT_EQ(1, LoadSiChunks((temp + ".si").c_str(), &patient, &scan, nullptr, &images));
  EXPECT_EQ(patient->patientName[0], 0);
  EXPECT_EQ(patient->referringPhysician[0], 0);
  // Image 0 as the file pair gives it back: its stored pixels with its stored flips
  // are the image as shown (the original mirrored), and its labels are those of the
  // stored pixels (the acquired ones when the flip is recorded, else the shown ones).
  int16_t fileFlips = images[0].flipFlags & 7;
  EXPECT_EQ(std::string(images[0].label1) + "|" + images[0].label2, (fileFlips & 1) ? labelsBefore : shownLabels);
  FreeSiChunks(&patient, &scan, nullptr, &images);
  Bytes bytes = ReadFileBytes(temp);
  ASSERT_EQ(bytes.size(), (size_t)3 * 256 * 256 * 2);
  int wrong = 0;
  for (int32_t y = 0; y < 256; y++)
    for (int32_t x = 0; x < 256; x++) {
      int32_t sx = (fileFlips & 1) ? 255 - x : x;
      int32_t sy = (fileFlips & 2) ? 255 - y : y;
      size_t at = ((size_t)sy * 256 + sx) * 2;
      int16_t stored = (int16_t)(bytes[at] << 8 | bytes[at + 1]);
      wrong += stored != original[(size_t)y * 256 + (255 - x)];
    }
  EXPECT_EQ(wrong, 0) << "file flips " << fileFlips;
  MapImagesToPortals(study_);
}

TEST_F(FilmCommandTest, AHungFilmProgramIsWaitedForOnceToldOnceAndEndedBeforeItsFilesGo) {
  WriteIni("FilmProgramPath=" + program_ + "\r\nCopies=1\r\nFormat=20\r\n", 0);
  gSaveFilmStack = WriteTestStack;
  gStackMode = 1;
  dir_.WriteText("hang.txt", "1");
  int32_t savedPolls = gFilmWaitPolls;
  gFilmWaitPolls = 8; // two seconds
  MessageBoxRecorder boxes;
  DWORD start = GetTickCount();
  Command(CmdFilm);
  DWORD took = GetTickCount() - start;
  gFilmWaitPolls = savedPolls;
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Camera not responding, termininating filming");
  EXPECT_LT(took, 4000u) << "one wait of two seconds";
  // The hung program was ended; its input was not deleted under it.
  unsigned long pid = strtoul(dir_.ReadText("hung.pid").c_str(), nullptr, 10);
  ASSERT_NE(pid, 0ul);
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)pid);
  if (p) {
    EXPECT_EQ(WaitForSingleObject(p, 0), WAIT_OBJECT_0) << "the film program still runs";
    if (WaitForSingleObject(p, 0) != WAIT_OBJECT_0) TerminateProcess(p, 9);
    CloseHandle(p);
  }
  Sleep(200);
  EXPECT_EQ(dir_.ReadText("calls.txt").find("deleted while running"), std::string::npos) << dir_.ReadText("calls.txt");
  std::string folder = gStackStudyA.substr(0, gStackStudyA.find("\\TempStackFilm\\"));
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << folder;
}

TEST_F(FilmCommandTest, ALostHostReplyIsToldAndATooLargeStudyIsRefusedUnderItsCaption) {
  struct Case {
    const char* name;
    StandInScript script;
    WPARAM command;
    const char* caption;
    const char* text;
  } cases[] = {
      {"silent", {66072, {}, false}, CmdFilm, "TransmitFilmValues error  ",
       "The host did not answer.\nThe film may not have been made."},
      {"closed", {66072, {}, true}, CmdFilm, "TransmitFilmValues error  ",
       "The host did not answer.\nThe film may not have been made."},
      {"short", {66072, {0, 0}, true}, CmdFilm, "TransmitFilmValues error  ",
       "The host did not answer.\nThe film may not have been made."},
      {"closed on S", {66072, {}, true}, CmdSaveSettings, "SaveStudyValues error.  ",
       "The host did not answer.\nThe study values may not have been saved."},
  };
  study_->flags |= 1;
  SelectPortal(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostStandIn host;
    ASSERT_NE(host.Port(), 0);
    host.Serve({c.script});
    WriteIni("Copies=1\r\nFormat=4\r\n", host.Port());
    MessageBoxRecorder boxes;
    Command(c.command);
    std::vector<StandInConnection> seen = host.Finish();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].received.size(), 66072u);
    std::vector<RecordedBox> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, c.caption);
    EXPECT_EQ(shown[0].text, c.text);
  }
  // 992 images do not fit the block: refused before any connection, under the
  // request's caption.
  StudyRecord* large = MakeMemoryStudy(8, 6, 992, 1, Pixel);
  ASSERT_NE(large, nullptr);
  large->flags |= 1;
  snprintf(large->studyPath, sizeof(large->studyPath), "%s", base_.c_str());
  gActiveStudy = SetCurrentStudy(large->slotIndex);
  HostStandIn idle;
  WriteIni("Copies=1\r\nFormat=4\r\n", idle.Port());
  MessageBoxRecorder boxes;
  Command(CmdFilm);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "TransmitFilmValues error  ");
  EXPECT_NE(shown[0].text.find("992 images"), std::string::npos) << shown[0].text;
  gActiveStudy = SetCurrentStudy(study_->slotIndex);
}

}  // namespace

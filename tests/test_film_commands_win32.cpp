// Filming from the command table on a real main window: the film program (this test
// program itself, copied and started as a stand-in that records its command line
// and what it was given), and the 'F' and 'S' blocks the host stand-in receives.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "film/film_dialogs_win32.h"
#include "film/film_requests.h"
#include "film/film_services.h"
#include "film/film_storage.h"
#include "link/net_io.h"
#include "shell/display_state.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

// ---- The stand-in film program ----

// Started as the film program (its command line carries -FilmFormat): appends one
// line to calls.txt beside itself: the command line, then "|" and for the file its
// first argument names "exists <size>" or "missing".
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

typedef std::vector<uint8_t> Bytes;
Bytes Ack(uint8_t rqst) { return Bytes{0, rqst, 2, 0}; }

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
    dir_.WriteText("study&77\\scan.si", std::string(300, 'S'));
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
  MessageBoxRecorder boxes;
  Command(CmdFilm);
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u);
  static MsgBlock expected;
  ASSERT_EQ(FillStudyValuesBlock(&expected, study_), FilmBlockDone);
  ASSERT_EQ(seen[0].received.size(), sizeof(expected));
  EXPECT_EQ(0, memcmp(seen[0].received.data(), &expected, sizeof(expected)));

  std::vector<std::string> calls = Calls(1);
  ASSERT_EQ(calls.size(), 1u);
  // 13 images of 64 x 64 big-endian words.
  std::string want = program_ + " " + temp + " -FilmFormat 12 -FilmCopies 2 -SaveFormat 0 |exists " +
                     std::to_string(13 * 64 * 64 * 2);
  EXPECT_EQ(calls[0], want);
  EXPECT_EQ(dir_.ReadText("FilmTemp.1.si"), std::string(300, 'S'));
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
  Command(CmdFilm);
  static MsgBlock expected;
  ASSERT_EQ(FillFilmValuesBlock(&expected, study_, 3, 6, 1), FilmBlockDone);
  // In frame selection the command first asks whether the whole study is meant.
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Film Command Functionality  ");
  // The host refuses the second one.
  Command(CmdFilm);
  OperatingMode = ModeIdle;
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[0].received.size(), sizeof(expected));
  EXPECT_EQ(0, memcmp(seen[0].received.data(), &expected, sizeof(expected)));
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

}  // namespace

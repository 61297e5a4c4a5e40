// The cine player on the real main window: a study plays as a movie until a right
// click, pixel-replicated and interpolated; the frames are painted in the middle of
// the window; the mode at exit is kept in the ini; a command and a quit request
// posted during playback take effect after it; the refusal boxes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "display/cine_player.h"
#include "display/render.h"
#include "tests/support/main_window_fixture_win32.h"
#include "tests/support/si_fixtures.h"

namespace {

std::vector<int32_t> gFrames;
int gStopAfter = 8;
COLORREF gMiddle = 0;
HWND gWindow = nullptr;
bool gPostDuring = false;

void OnFrame(int32_t frame) {
  gFrames.push_back(frame);
  // A short delay from the mouse keeps the test fast.
  PostMessageA(gWindow, WM_MOUSEMOVE, 0, MAKELPARAM(10, 2));
  if (gFrames.size() == 1) {
    if (gPostDuring) {
      PostMessageA(gWindow, WM_COMMAND, CmdFormat1Up, 0);
      PostQuitMessage(7);
    }
  }
  if ((int)gFrames.size() == gStopAfter) {
    RECT client;
    GetClientRect(gWindow, &client);
    HDC dc = GetDC(gWindow);
    gMiddle = GetPixel(dc, client.right / 2, client.bottom / 2);
    ReleaseDC(gWindow, dc);
    PostMessageA(gWindow, WM_RBUTTONDOWN, 0, 0);
  }
}

int CountFreeDerived() {
  int n = 0;
  for (int i = kDiskStudySlots; i < kStudySlots; i++) n += gStudyTable[i].kind == StudyFree ? 1 : 0;
  return n;
}

int16_t Bright(int32_t, int32_t, int32_t) { return 3000; }

class CinePlayerTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    gFrames.clear();
    gStopAfter = 8;
    gMiddle = 0;
    gWindow = window_;
    gPostDuring = false;
    gCineFrameHook = OnFrame;
    gLabeling = 1;
  }
  void TearDown() override {
    gCineFrameHook = nullptr;
    MainWindowTest::TearDown();
  }
  std::string Ini(const char* key) {
    char value[300] = "";
    ReadIniString(gProgramIniPath, "MenuSettings", key, "", 0, value);
    return value;
  }
};

// First of the interpolated movies of this program run: SaveCineAsBMP is read once.
TEST_F(CinePlayerTest, InterpolatedFramesOfAFileStudyAreSavedAsBitmaps) {
  // Two scans of one study: paths "cine.1" and "cine.2" (study 7, scans 1 and 2 are
  // "7.1" and "7.2"). Each keeps its own frame files.
  SiStudy s;
  MakeSiStudy(&s, 3, 1, true);
  std::string first = dir_.File("cine.1"), second = dir_.File("cine.2");
  ASSERT_TRUE(WriteStudyPair(first, s, PatternPixels((size_t)4 * 256 * 256)));
  std::vector<int16_t> flat((size_t)4 * 256 * 256, 1000);
  ASSERT_TRUE(WriteStudyPair(second, s, flat));
  // Through the profile functions, so that no cached copy of the file is read.
  WriteIniString(gProgramIniPath, "MenuSettings", "SaveCineAsBMP", "1");
  WriteIniString(gProgramIniPath, "MenuSettings", "BmpDpi", "100");
  WriteIniString(gProgramIniPath, "MenuSettings", "BmpPrintInches", "2");
  // Frames 1..3 after the scout, each at the side of the bitmap settings: the
  // shown height of 256 beats 100 dpi x 2 inches.
  int32_t side = 256;
  std::vector<std::string> frames[2];
  const std::string* paths[2] = {&first, &second};
  for (int k = 0; k < 2; k++) {
    StudyRecord* file = LoadStudyFromPath(*paths[k]);
    ASSERT_TRUE(file != nullptr);
    gActiveStudy = file;
    gFrames.clear();
    gStopAfter = 3;
    Command(CmdMovieInterpolate);
    ASSERT_EQ(3u, gFrames.size());
    for (int i = 1; i <= 3; i++) {
      char name[40];
      snprintf(name, sizeof(name), "cine.%d.Cine%02d.bmp", k + 1, i);
      frames[k].push_back(dir_.ReadText(name));
      EXPECT_EQ((size_t)side * side + 1078, frames[k].back().size()) << name;
    }
    char none[40];
    snprintf(none, sizeof(none), "cine.%d.Cine00.bmp", k + 1);
    EXPECT_EQ("", dir_.ReadText(none));
  }
  // The second scan's frames did not overwrite the first's: a flat study maps to
  // one grey, the pattern to many.
  for (int i = 0; i < 3; i++) EXPECT_NE(frames[0][i], frames[1][i]) << i;
  EXPECT_EQ("", dir_.ReadText("cine.Cine01.bmp"));
}

TEST_F(CinePlayerTest, LongPressPausesWithoutToggling) {
  struct Presser {
    static void OnFrame(int32_t frame) {
      gFrames.push_back(frame);
      PostMessageA(gWindow, WM_MOUSEMOVE, 0, MAKELPARAM(10, 2));
      if (gFrames.size() == 1) {
        PostMessageA(gWindow, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        std::thread([] {
          Sleep(700);
          PostMessageA(gWindow, WM_LBUTTONUP, 0, 0);
        }).detach();
      }
      if (gFrames.size() == 3) PostMessageA(gWindow, WM_RBUTTONDOWN, 0, 0);
    }
  };
  gCineFrameHook = Presser::OnFrame;
  DWORD start = GetTickCount();
  Command(CmdPlayStudyMovie);
  EXPECT_GE(GetTickCount() - start, 600u);
  EXPECT_EQ(3u, gFrames.size());
  EXPECT_EQ("1", Ini("MovieYoYo"));
}

TEST_F(CinePlayerTest, PixelReplicatedMovieLoopsYoyoAndStopsOnRightClick) {
  MessageBoxRecorder boxes;
  for (int32_t i = 0; i < study_->imageCount; i++) {
    study_->images[i].windowLevel = 1000;
    study_->images[i].windowWidth = 10;
    RenderImage(&study_->images[i]);
  }
  int before = CountFreeDerived();
  Command(CmdMoviePixelReplicate);
  EXPECT_EQ(0u, boxes.BoxCount());
  // 13 images without a scout: frames 0..12, yo-yo from the start.
  ASSERT_EQ(8u, gFrames.size());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}), gFrames);
  EXPECT_NE(RGB(0, 0, 0), gMiddle);
  EXPECT_EQ("1", Ini("MovieYoYo"));
  EXPECT_EQ(before, CountFreeDerived());
  // Double clicks are back on the class.
  EXPECT_TRUE(GetClassLongPtrA(window_, GCL_STYLE) & CS_DBLCLKS);

  // A long way round: frames 1..12 then back in yo-yo; in loop mode it wraps.
  gFrames.clear();
  gStopAfter = 14;
  WriteIniString(gProgramIniPath, "MenuSettings", "MovieYoYo", "0");
  Command(CmdPlayStudyMovie);
  ASSERT_EQ(14u, gFrames.size());
  EXPECT_EQ(12, gFrames[11]);
  EXPECT_EQ(0, gFrames[12]);
  EXPECT_EQ(1, gFrames[13]);
  EXPECT_EQ("0", Ini("MovieYoYo"));
}

TEST_F(CinePlayerTest, ShortClickTogglesYoyo) {
  // Post a short click after the first frame: the mode changes to loop and is kept.
  struct Clicker {
    static void OnFrame(int32_t frame) {
      gFrames.push_back(frame);
      if (gFrames.size() == 1) {
        PostMessageA(gWindow, WM_MOUSEMOVE, 0, MAKELPARAM(10, 2));
        PostMessageA(gWindow, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        PostMessageA(gWindow, WM_LBUTTONUP, 0, 0);
      }
      if (gFrames.size() == 4) PostMessageA(gWindow, WM_RBUTTONDOWN, 0, 0);
    }
  };
  gCineFrameHook = Clicker::OnFrame;
  Command(CmdPlayStudyMovie);
  EXPECT_EQ(4u, gFrames.size());
  EXPECT_EQ("0", Ini("MovieYoYo"));
}

TEST_F(CinePlayerTest, InterpolatedMovieUsesItsOwnCopiesAndFreesTheSlot) {
  MessageBoxRecorder boxes;
  int before = CountFreeDerived();
  Command(CmdMovieInterpolate);
  EXPECT_EQ(0u, boxes.BoxCount());
  ASSERT_EQ(8u, gFrames.size());
  EXPECT_NE(RGB(0, 0, 0), gMiddle);
  EXPECT_EQ(before, CountFreeDerived());
  EXPECT_EQ(ModeIdle, OperatingMode);
}

TEST_F(CinePlayerTest, CommandsAndQuitPostedDuringPlaybackTakeEffectAfterIt) {
  gPostDuring = true;
  gScreenFormat = 3;
  Command(CmdPlayStudyMovie);
  ASSERT_EQ(8u, gFrames.size());
  // Still the 6-up: the format command waits in the queue, and so does the quit.
  EXPECT_EQ(3, gScreenFormat);
  MSG msg;
  bool sawFormat = false, sawQuit = false;
  int quitCode = 0;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      sawQuit = true;
      quitCode = (int)msg.wParam;
      continue;
    }
    if (msg.message == WM_COMMAND && LOWORD(msg.wParam) == CmdFormat1Up) sawFormat = true;
    DispatchMessageA(&msg);
  }
  EXPECT_TRUE(sawFormat);
  EXPECT_TRUE(sawQuit);
  EXPECT_EQ(7, quitCode);
  EXPECT_EQ(0, gScreenFormat);
}

TEST_F(CinePlayerTest, RefusalBoxes) {
  MessageBoxRecorder boxes;
  // One image only.
  StudyRecord* single = MakeMemoryStudy(32, 32, 1, 1, Bright);
  ASSERT_TRUE(single != nullptr);
  EXPECT_EQ(0, PlayStudyMovie(single));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Need more than one image", boxes.Boxes()[0].caption.substr(0, 24));
  EXPECT_EQ("The series has only one image.", boxes.Boxes()[0].text);
  EXPECT_TRUE(gFrames.empty());

  // Side by side: 8 slices against 10.
  boxes.Clear();
  StudyRecord* a = MakeMemoryStudy(32, 32, 8, 1, Bright);
  StudyRecord* b = MakeMemoryStudy(32, 32, 10, 1, Bright);
  ASSERT_TRUE(a && b);
  a->scanChunk->slices = 8;
  a->scanChunk->imagesPerSlice = 1;
  b->scanChunk->slices = 10;
  b->scanChunk->imagesPerSlice = 1;
  gOpenStudies[0] = a;
  gOpenStudies[1] = b;
  Command(CmdMovieFirstTwoReplicate);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].caption.find("Unable to play two movies side by side"));
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("   -> 2.  They must contain the same number of slices."));
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("       1.  Two (or more)"));
  EXPECT_TRUE(gFrames.empty());

  // Same shapes: the two play side by side.
  b->scanChunk->slices = 8;
  boxes.Clear();
  gOpenStudies[1] = MakeMemoryStudy(32, 32, 8, 1, Bright);
  ASSERT_TRUE(gOpenStudies[1] != nullptr);
  gOpenStudies[1]->scanChunk->slices = 8;
  gOpenStudies[1]->scanChunk->imagesPerSlice = 1;
  Command(CmdMovieFirstTwoReplicate);
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_EQ(8u, gFrames.size());
}

}  // namespace

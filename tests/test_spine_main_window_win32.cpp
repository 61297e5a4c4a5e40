// The spine screen over the real main window: "Save Study Locally" saves the curved
// reformat (the saved pixel file is compared with the reformat and with the source),
// and a second screen requested while one is open (another program's posted 4324)
// is refused, leaving the open screen working.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/portal_mapping.h"
#include "display/portals.h"
#include "spine/spine_screen.h"
#include "spine/spine_screen_state.h"
#include "spine/spine_table.h"
#include "store/file_dialog.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/main_window_fixture_win32.h"
#include "tests/support/portal_window_win32.h"

namespace {

std::string gAnswer;

bool AnswerDialog(const FileNameRequest&, char* path, size_t size) {
  snprintf(path, size, "%s", gAnswer.c_str());
  return true;
}

void Click(HWND dialog, int x, int y) {
  SendMessageA(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageA(dialog, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

HWND sFirst = nullptr;
int sOthers = 0;
bool sCloseOthers = false;

// Counts (and, when asked, closes as Close does) the screens other than the first.
BOOL CALLBACK CountOtherScreens(HWND w, LPARAM) {
  char caption[128] = "";
  GetWindowTextA(w, caption, sizeof(caption));
  if (w != sFirst && strstr(caption, "Spine Measurement System")) {
    sOthers++;
    if (sCloseOthers) PostMessageA(w, WM_COMMAND, 2, 0);
  }
  return TRUE;
}

int OtherSpineScreens(HWND first, bool close) {
  sFirst = first;
  sOthers = 0;
  sCloseOthers = close;
  EnumThreadWindows(GetCurrentThreadId(), CountOtherScreens, 0);
  return sOthers;
}

int sNested = 0;
// Runs inside a nested screen's own loop.
void CALLBACK CloseNestedScreens(HWND, UINT, UINT_PTR, DWORD) { sNested += OtherSpineScreens(sFirst, true); }

class SpineMainWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir_.File("qmvtemp").c_str());
    WritePrivateProfileStringA("MenuSettings", "SMDir", dir_.File("measurements").c_str(), gProgramIniPath);
    std::string login = dir_.WriteText("login.ini", "[Operator]\r\nID=Tech\r\n");
    snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "%s", login.c_str());
    gSpineResourceModule = QmvResourceModule();
    gFileNameDialog = AnswerDialog;
    ClearPortalImages();
    spine_ = LoadSampleStudy(dir_.Path(), "spine", 10, false);
    ASSERT_NE(nullptr, spine_);
    gActiveStudy = SetCurrentStudy(spine_->slotIndex);
    MapImagesToPortals(spine_);
    for (int p = 0; p < kPortals; p++)
      if (gPortalTable[p].image == &spine_->images[3]) gActivePortal = p;
    ASSERT_GE(gActivePortal, 0);
  }
  void TearDown() override {
    if (screen_ && IsWindow(screen_)) DestroyWindow(screen_);
    gFileNameDialog = nullptr;
    gSpineResourceModule = nullptr;
    snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "VorelinLogin.ini");
    SetTempStudyFolder(savedTemp_);
    MainWindowTest::TearDown();
  }
  // Opens the screen on the active portal's image and draws a path down the pane.
  void OpenWithPath() {
    screen_ = (HWND)CreateSpineScreen(window_);
    ASSERT_NE(nullptr, screen_);
    SendMessageA(screen_, WM_COMMAND, 1274, 0);
    Click(screen_, 60, 40);
    Click(screen_, 70, 300);
    SendMessageA(screen_, WM_MOUSEMOVE, 0, MAKELPARAM(80, 400));
    SendMessageA(screen_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(80, 400));
    ASSERT_EQ(2, gSpineSet->path.pathLastIndex);
  }
  StudyRecord* spine_ = nullptr;
  HWND screen_ = nullptr;
  char savedTemp_[260];
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t piece[65536];
  size_t n;
  while ((n = fread(piece, 1, sizeof(piece), f)) > 0) bytes.insert(bytes.end(), piece, piece + n);
  fclose(f);
  return bytes;
}

// The study's pixels as its pixel file holds them: 16-bit big-endian words.
std::vector<uint8_t> PixelFileBytes(const StudyRecord* study) {
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < study->imageCount; i++) {
    const ImageRecord& image = study->images[i];
    size_t words = (size_t)image.imageChunk->rows * (size_t)image.imageChunk->columns;
    for (size_t k = 0; k < words; k++) {
      uint16_t v = (uint16_t)image.pixels[k];
      bytes.push_back((uint8_t)(v >> 8));
      bytes.push_back((uint8_t)v);
    }
  }
  return bytes;
}

TEST_F(SpineMainWindowTest, SaveStudyLocallySavesTheCurvedReformat) {
  MessageBoxRecorder boxes;
  OpenWithPath();
  SendMessageA(screen_, WM_COMMAND, 1277, 0);
  StudyRecord* curve = nullptr;
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind == StudyMip && &gStudyTable[i] != spine_) curve = &gStudyTable[i];
  ASSERT_NE(nullptr, curve);
  ASSERT_EQ(0u, boxes.BoxCount()) << boxes.Boxes()[0].text;

  gAnswer = dir_.File("curve.si");
  WritePrivateProfileStringA("MenuSettings", "NoAppend", "1", gProgramIniPath);
  int32_t portal = gActivePortal;
  SendMessageA(screen_, WM_COMMAND, 1311, 0);
  EXPECT_EQ(0u, boxes.BoxCount()) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  // The active study and portal are the source's again.
  EXPECT_EQ(spine_, gActiveStudy);
  EXPECT_EQ(portal, gActivePortal);

  std::vector<uint8_t> saved = ReadBytes(dir_.File("curve"));
  ASSERT_FALSE(saved.empty()) << "nothing saved";
  EXPECT_TRUE(saved == PixelFileBytes(curve)) << "saved " << saved.size() << " bytes";
  EXPECT_FALSE(saved == PixelFileBytes(spine_));
  ASSERT_TRUE(OsFileExists(dir_.File("curve.si").c_str()));
}

// A 4324 that reaches the main window while the screen is open (posted by another
// program or dispatched by a box's loop) opens no second screen over the first.
TEST_F(SpineMainWindowTest, ASecondScreenIsRefusedWhileOneIsOpen) {
  MessageBoxRecorder boxes;
  OpenWithPath();
  sFirst = screen_;
  sNested = 0;
  UINT_PTR timer = SetTimer(nullptr, 0, 300, CloseNestedScreens);
  SendMessageA(window_, WM_COMMAND, CmdSpineMeasurements, 0);
  KillTimer(nullptr, timer);
  EXPECT_EQ(0, sNested);
  EXPECT_EQ(0, OtherSpineScreens(screen_, false));

  // The first screen still holds its session and measures.
  ASSERT_TRUE(IsWindow(screen_));
  ASSERT_NE(nullptr, gSpineSet);
  EXPECT_EQ(2, gSpineSet->path.pathLastIndex);
  ASSERT_NE(nullptr, gSpineImage.pixels);
  SendMessageA(screen_, WM_COMMAND, 1277, 0);
  bool made = false;
  for (int i = 0; i < kStudySlots; i++) made |= gStudyTable[i].kind == StudyMip && &gStudyTable[i] != spine_;
  EXPECT_TRUE(made);
  SendMessageA(screen_, WM_COMMAND, 2, 0);
  EXPECT_FALSE(IsWindow(screen_));
  screen_ = nullptr;
}

} // namespace

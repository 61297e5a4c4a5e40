// Enhancement, bright balance and normalisation from the commands of a real main
// window: the Image Enhancement dialog answered as a user would, the preview study
// and its "Enhance Study".
#include <cmath>
#include <thread>

#include "process/enhance_state.h"
#include "process/enhancement.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

// Waits for the dialog with that caption, then posts the button to it. True when
// it was found.
bool PressInDialog(const char* caption, int button, DWORD timeoutMs = 10000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
    HWND dialog = FindWindowA("#32770", caption);
    if (dialog && IsWindowVisible(dialog)) {
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      return true;
    }
    Sleep(20);
  }
  return false;
}

class EnhancementCommands : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    gEnhanceDialogModule = module_;
    WriteIniString(gProgramIniPath, "Enhance", "ParamSetNum", "1");
    const char* sets[] = {"QMV_A06", "QMV_1523", "QMV_A01", "QMV_0000", "QMV_A10"};
    for (int i = 0; i < 5; i++) {
      char key[16];
      snprintf(key, sizeof(key), "Param%d", i + 1);
      WriteIniString(gProgramIniPath, "Enhance", key, sets[i]);
    }
  }
  void TearDown() override {
    gEnhanceDialogModule = nullptr;
    MainWindowTest::TearDown();
  }
  int ChangedImages(const StudyRecord* study) {
    int n = 0;
    for (int32_t i = 0; i < study->imageCount; i++) {
      bool changed = false;
      for (int y = 0; y < 64 && !changed; y++)
        for (int x = 0; x < 64 && !changed; x++) changed = study->images[i].pixels[y * 64 + x] != Pixel(i, x, y);
      n += changed;
    }
    return n;
  }
  MessageBoxRecorder boxes_;
};

}  // namespace

TEST_F(EnhancementCommands, OkInTheDialogEnhancesTheActiveStudyOnce) {
  std::thread user([] { EXPECT_TRUE(PressInDialog("Image Enhancement", IDOK)); });
  Command(CmdImageEnhancement);
  user.join();
  EXPECT_EQ(ChangedImages(study_), 13);
  EXPECT_EQ(strncmp(study_->scanChunk->filterName, "QMV_1523", 20), 0);
  EXPECT_EQ(gEnhanceState, 1);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  // A second run is refused: the study says it was enhanced.
  std::thread again([] { EXPECT_TRUE(PressInDialog("Image Enhancement", IDOK)); });
  Command(CmdImageEnhancement);
  again.join();
  ASSERT_EQ(boxes_.BoxCount(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("already enhanced"), std::string::npos);
}

TEST_F(EnhancementCommands, BrightBalanceAndNormalisation) {
  Command(CmdBrightBalance);
  EXPECT_EQ(strncmp(study_->scanChunk->derivation, "Bright", 7), 0);
  EXPECT_EQ(ChangedImages(study_), 13);
  // Bright-balanced: enhancement is refused without Alt.
  std::thread user([] { EXPECT_TRUE(PressInDialog("Image Enhancement", IDOK)); });
  Command(CmdImageEnhancement);
  user.join();
  ASSERT_EQ(boxes_.BoxCount(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("Bright Balanced"), std::string::npos);

  std::vector<int16_t> first(study_->images[0].pixels, study_->images[0].pixels + 64 * 64);
  Command(CmdNormalizeImages);
  EXPECT_EQ(memcmp(first.data(), study_->images[0].pixels, first.size() * 2), 0);
  EXPECT_EQ(study_->images[4].sourceWidth, 64);
}

TEST_F(EnhancementCommands, ThePreviewShowsFiveSetsAndEnhancesWithTheChosenOne) {
  SelectPortal(2); // image 2 is the source
  ImageRecord* source = Shown(2);
  ASSERT_EQ(source, &study_->images[2]);
  std::thread user([] { EXPECT_TRUE(PressInDialog("Image Enhancement", 1067)); });
  Command(CmdImageEnhancement);
  user.join();
  StudyRecord* preview = gActiveStudy;
  ASSERT_NE(preview, study_);
  ASSERT_EQ(preview->kind, StudyEnhancePreview);
  ASSERT_EQ(preview->imageCount, 6);
  EXPECT_EQ(gScreenFormat, 3);
  // Image 5 is the source as it is; set 3 ("QMV_0000") leaves image 3 alone too.
  EXPECT_EQ(memcmp(preview->images[5].pixels, source->pixels, 64 * 64 * 2), 0);
  EXPECT_EQ(memcmp(preview->images[3].pixels, source->pixels, 64 * 64 * 2), 0);
  for (int k : {0, 1, 2, 4}) EXPECT_NE(memcmp(preview->images[k].pixels, source->pixels, 64 * 64 * 2), 0) << k;
  EXPECT_EQ(ChangedImages(study_), 0);

  // "Enhance Study" on preview image 2 applies set 2 to the source study.
  gActivePortal = -1;
  for (int32_t p = 0; p < kPortals; p++)
    if (gPortalTable[p].image == &preview->images[2]) gActivePortal = p;
  ASSERT_GE(gActivePortal, 0);
  Command(CmdEnhanceStudy);
  EXPECT_EQ(gActiveStudy, study_);
  EXPECT_EQ(preview->kind, StudyFree);
  EXPECT_EQ(ChangedImages(study_), 13);
  EXPECT_EQ(strncmp(study_->scanChunk->filterName, "QMV_A01", 20), 0);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

TEST_F(EnhancementCommands, CustomSetsAreCheckedAndPreviewedWithoutTouchingTheStudy) {
  WriteIniString(gProgramIniPath, "Enhance", "CustomFlag", "1");
  WriteIniString(gProgramIniPath, "Enhance", "Param6", "QMV_1234");
  bool previewShown = false;
  std::string number;
  std::thread user([&] {
    HWND dialog = nullptr;
    for (int i = 0; i < 500 && !dialog; i++, Sleep(20)) dialog = FindWindowA("#32770", "Image Enhancement");
    ASSERT_TRUE(dialog);
    char text[16] = "";
    GetDlgItemTextA(dialog, 1072, text, sizeof(text));
    number = text;
    SendMessageA(GetDlgItem(dialog, 1071), BM_CLICK, 0, 0); // Custom
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);  // refused: "Save as Setting" is clear
    SendMessageA(GetDlgItem(dialog, 1090), BM_CLICK, 0, 0);  // the custom preview
    HWND preview = nullptr;
    for (int i = 0; i < 500 && !preview; i++, Sleep(20)) preview = FindWindowA("#32770", "Custom Filter Preview");
    previewShown = preview && IsWindowVisible(preview);
    if (preview) SendMessageA(GetDlgItem(preview, IDOK), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  Command(CmdImageEnhancement);
  user.join();
  EXPECT_EQ(number, "1234");
  EXPECT_TRUE(previewShown);
  ASSERT_GE(boxes_.BoxCount(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption.find("Custom Filter error"), 0u);
  // The preview filtered its own copy only.
  EXPECT_EQ(ChangedImages(study_), 0);
  EXPECT_EQ(study_->scanChunk->filterName[0], 0);
  char param6[kIniTextSize];
  ReadIniString(gProgramIniPath, "Enhance", "Param6", "", 0, param6);
  EXPECT_STREQ(param6, "QMV_1234");
}

// The Window drag of the custom preview: the pointer starts at the "after" copy's
// window in the main window's image area, moves set the window of both copies from
// the pointer's place there (clamped to 0..4095), the right button ends it; the
// panes show copies resampled to the pane side.
TEST_F(EnhancementCommands, CustomPreviewWindowDrag) {
  WriteIniString(gProgramIniPath, "Enhance", "CustomFlag", "1");
  SelectPortal(2);
  study_->images[2].windowLevel = 900;
  study_->images[2].windowWidth = 1500;
  DWORD ui = GetCurrentThreadId();
  RECT client;
  GetClientRect(window_, &client);
  CustomPreviewInfo opened = {}, afterMoves[3] = {}, afterRight = {}, afterLateMove = {};
  POINT cursor = {}, expectedCursor = {};
  HWND captureSeen = nullptr, enhanceDialog = nullptr;
  bool ended = false;
  // Main-window client points and the window they give.
  const int kMoves[3][2] = {{25 + 100, 25 + 200}, {0, 0}, {1279, 1000}};
  std::thread user([&] {
    HWND dialog = nullptr;
    for (int i = 0; i < 500 && !dialog; i++, Sleep(20)) dialog = FindWindowA("#32770", "Image Enhancement");
    if (!dialog) return;
    enhanceDialog = dialog;
    SendMessageA(GetDlgItem(dialog, 1071), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(dialog, 1090), BM_CLICK, 0, 0);
    HWND preview = nullptr;
    for (int i = 0; i < 500 && !preview; i++, Sleep(20)) preview = FindWindowA("#32770", "Custom Filter Preview");
    if (!preview) return;
    GetCustomPreviewInfo(&opened);
    SendMessageA(preview, WM_COMMAND, MAKEWPARAM(1092, BN_CLICKED), (LPARAM)GetDlgItem(preview, 1092));
    GetCursorPos(&cursor);
    expectedCursor = {(LONG)std::lround(gImageAreaLeft + opened.level / gScreenScaleX),
                      (LONG)std::lround(gImageAreaLeft + opened.width / gScreenScaleY)};
    ClientToScreen(window_, &expectedCursor);
    GUITHREADINFO info = {sizeof(info)};
    if (GetGUIThreadInfo(ui, &info)) captureSeen = info.hwndCapture;
    for (int m = 0; m < 3; m++) {
      POINT p = {kMoves[m][0], kMoves[m][1]};
      MapWindowPoints(window_, dialog, &p, 1);
      SendMessageA(dialog, WM_MOUSEMOVE, 0, MAKELPARAM((WORD)(short)p.x, (WORD)(short)p.y));
      GetCustomPreviewInfo(&afterMoves[m]);
    }
    SendMessageA(dialog, WM_RBUTTONDOWN, 0, 0);
    GetCustomPreviewInfo(&afterRight);
    SendMessageA(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(60, 60));
    GetCustomPreviewInfo(&afterLateMove);
    SendMessageA(GetDlgItem(preview, IDOK), BM_CLICK, 0, 0);
    ended = !IsWindow(preview);
    SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  Command(CmdImageEnhancement);
  user.join();
  ASSERT_NE(enhanceDialog, nullptr);
  // The copies start with the source's window; the panes are half the width.
  EXPECT_EQ(opened.level, 900);
  EXPECT_EQ(opened.width, 1500);
  EXPECT_EQ(opened.paneSide, client.right / 2);
  EXPECT_EQ(opened.shownColumns, opened.paneSide);
  EXPECT_EQ(cursor.x, expectedCursor.x);
  EXPECT_EQ(cursor.y, expectedCursor.y);
  EXPECT_EQ(captureSeen, enhanceDialog);
  for (int m = 0; m < 3; m++) {
    double level = (kMoves[m][0] - gImageAreaLeft) * gScreenScaleX, width = (kMoves[m][1] - gImageAreaLeft) * gScreenScaleY;
    int32_t l = level < 0 ? 0 : level > 4095 ? 4095 : (int32_t)level;
    int32_t w = width < 0 ? 0 : width > 4095 ? 4095 : (int32_t)width;
    EXPECT_EQ(afterMoves[m].level, l) << m;
    EXPECT_EQ(afterMoves[m].width, w) << m;
    EXPECT_EQ(afterMoves[m].dragging, 1) << m;
  }
  EXPECT_EQ(afterMoves[1].level, 0);
  EXPECT_EQ(afterMoves[2].level, 4095);
  EXPECT_EQ(afterRight.dragging, 0);
  EXPECT_EQ(afterLateMove.level, afterMoves[2].level);
  EXPECT_EQ(afterLateMove.width, afterMoves[2].width);
  EXPECT_TRUE(ended);
  // The study's own image keeps its window and pixels.
  EXPECT_EQ(study_->images[2].windowLevel, 900);
  EXPECT_EQ(study_->images[2].windowWidth, 1500);
  EXPECT_EQ(ChangedImages(study_), 0);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

namespace {

// The mode item's text on the menu bar.
std::string ModeItemText() {
  char text[256] = "";
  if (GetMenuStringA((HMENU)gMenuBar, CmdModeIndicator, text, sizeof(text), MF_BYCOMMAND) <= 0) text[0] = 0;
  return text;
}

// What the enhancement asks of the main window, and whether the program lock was
// held when it asked.
std::vector<int32_t> gSentCommands;
std::vector<int> gLockedWhenSent;
void RecordEnhanceCommand(int32_t command) {
  gSentCommands.push_back(command);
  gLockedWhenSent.push_back(IsQmvLocked());
}

class EnhancementSaves : public EnhancementCommands {
 protected:
  void SetUp() override {
    EnhancementCommands::SetUp();
    gSentCommands.clear();
    gLockedWhenSent.clear();
    gEnhanceSendCommandHook = RecordEnhanceCommand;
    // As the program's start sets it: the runs' progress on the mode item.
    gEnhanceProgressHook = ShowProgressCaption;
    // A study of files, as the in-place save needs: 3 slices and a scout.
    MakeSiStudy(&si_, 3, 1, true);
    base_ = dir_.File("scan_7");
    ASSERT_TRUE(WriteStudyPair(base_, si_, PatternPixels((size_t)4 * 256 * 256)));
    file_ = LoadStudyFromPath(base_);
    ASSERT_TRUE(file_ != nullptr);
    gActiveStudy = SetCurrentStudy(file_->slotIndex);
    ClearPortalImages();
    MapImagesToPortals(file_);
  }
  void TearDown() override {
    gEnhanceSendCommandHook = nullptr;
    gEnhanceProgressHook = nullptr;
    EnhancementCommands::TearDown();
  }
  std::string Ini(const char* key) {
    char value[kIniTextSize] = "";
    ReadIniString(gProgramIniPath, "Enhance", key, "", 0, value);
    return value;
  }
  // The study's pixels as its pixel file holds them: big-endian words, image by image.
  std::string PixelFileBytes(const StudyRecord* study) {
    std::string bytes;
    for (int32_t i = 0; i < study->imageCount; i++) {
      const ImageRecord& image = study->images[i];
      int32_t count = image.scoutChunk ? study->scoutPixels : study->pixelsPerImage;
      for (int32_t p = 0; p < count; p++) {
        uint16_t v = (uint16_t)image.pixels[p];
        bytes.push_back((char)(v >> 8));
        bytes.push_back((char)(v & 0xFF));
      }
    }
    return bytes;
  }
  SiStudy si_;
  std::string base_;
  StudyRecord* file_ = nullptr;
};

}  // namespace

// [Enhance] SaveMode QMV_Save: the enhanced study is saved beside itself ("e"
// appended), and the dialog, which offers only the database box, keeps the setting.
// The mode item then shows the mode again, not the last progress text.
TEST_F(EnhancementSaves, QmvSaveWritesTheEnhancedStudyBesideItself) {
  WriteIniString(gProgramIniPath, "Enhance", "SaveMode", "QMV_Save");
  std::thread user([] { EXPECT_TRUE(PressInDialog("Image Enhancement", IDOK)); });
  Command(CmdImageEnhancement);
  user.join();
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  ASSERT_EQ(strncmp(file_->scanChunk->filterName, "QMV_1523", 8), 0);
  std::string saved = dir_.ReadText("scan_7e");
  EXPECT_EQ(saved.size(), (size_t)4 * 256 * 256 * 2);
  EXPECT_TRUE(saved == PixelFileBytes(file_)) << "the saved pixels are not the enhanced ones";
  EXPECT_NE(saved, dir_.ReadText("scan_7"));
  EXPECT_FALSE(dir_.ReadText("scan_7e.si").empty());
  EXPECT_EQ(Ini("SaveMode"), "QMV_Save");
  EXPECT_TRUE(gSentCommands.empty());
  EXPECT_EQ(ModeItemText(), "Idle");
  EXPECT_EQ(IsQmvLocked(), 0);
}

// Enhance Study on the preview, with the database box ticked: the source study is
// enhanced with the preview image's set under the program lock, the set is kept as
// [Enhance] ParamSetNum, and the study is sent to the database (command 4127).
TEST_F(EnhancementSaves, EnhanceStudyFromThePreviewKeepsTheSetAndSendsTheStudy) {
  WriteIniString(gProgramIniPath, "Enhance", "SaveMode", "UNIX_Save");
  SelectPortal(2);
  std::thread user([] { EXPECT_TRUE(PressInDialog("Image Enhancement", 1067)); });
  Command(CmdImageEnhancement);
  user.join();
  StudyRecord* preview = gActiveStudy;
  ASSERT_NE(preview, file_);
  ASSERT_EQ(preview->kind, StudyEnhancePreview);
  EXPECT_EQ(Ini("SaveMode"), "UNIX_Save");
  gActivePortal = -1;
  for (int32_t p = 0; p < kPortals; p++)
    if (gPortalTable[p].image == &preview->images[2]) gActivePortal = p;
  ASSERT_GE(gActivePortal, 0);
  Command(CmdEnhanceStudy);
  EXPECT_EQ(gActiveStudy, file_);
  EXPECT_EQ(strncmp(file_->scanChunk->filterName, "QMV_A01", 8), 0);
  EXPECT_EQ(Ini("ParamSetNum"), "2");
  ASSERT_EQ(gSentCommands, std::vector<int32_t>{CmdSaveToDatabase});
  EXPECT_EQ(gLockedWhenSent[0], 1);
  EXPECT_EQ(IsQmvLocked(), 0);
  EXPECT_EQ(ModeItemText(), "Idle");
  // No in-place copy for the database mode.
  EXPECT_EQ(dir_.ReadText("scan_7e"), "");
}

// Enhance Study with QMV_Save saves the enhanced source in place.
TEST_F(EnhancementSaves, EnhanceStudyFromThePreviewSavesInPlace) {
  WriteIniString(gProgramIniPath, "Enhance", "SaveMode", "QMV_Save");
  SelectPortal(1);
  std::thread user([] { EXPECT_TRUE(PressInDialog("Image Enhancement", 1067)); });
  Command(CmdImageEnhancement);
  user.join();
  StudyRecord* preview = gActiveStudy;
  ASSERT_EQ(preview->kind, StudyEnhancePreview);
  gActivePortal = -1;
  for (int32_t p = 0; p < kPortals; p++)
    if (gPortalTable[p].image == &preview->images[0]) gActivePortal = p;
  ASSERT_GE(gActivePortal, 0);
  Command(CmdEnhanceStudy);
  ASSERT_EQ(gActiveStudy, file_);
  EXPECT_EQ(strncmp(file_->scanChunk->filterName, "QMV_A06", 8), 0);
  EXPECT_EQ(Ini("ParamSetNum"), "0");
  EXPECT_TRUE(dir_.ReadText("scan_7e") == PixelFileBytes(file_));
  EXPECT_TRUE(gSentCommands.empty());
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

namespace {

// The study menu's title on the bar: the item just before ">>".
std::string StudyPageText() {
  HMENU bar = (HMENU)gMenuBar;
  int count = GetMenuItemCount(bar);
  for (int i = 1; i < count; i++)
    if (GetMenuItemID(bar, i) == CmdNextStudyItem) {
      char text[64] = "";
      if (GetMenuStringA(bar, (UINT)(i - 1), text, sizeof(text), MF_BYPOSITION) <= 0) text[0] = 0;
      return text;
    }
  return "";
}

bool FormatItemChecked(UINT command) {
  return (GetMenuState((HMENU)gMenuBar, command, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

}  // namespace

// The preview is shown 6 up; closing it (4098 or 4059) gives back the format that was
// in force before it, on the screen, for rendering and in the Format menu. While it
// is up the study menu counts it.
TEST_F(EnhancementSaves, ClosingThePreviewGivesTheFormatBack) {
  for (int close : {CmdCloseActiveStudy, CmdClose}) {
    SCOPED_TRACE(close);
    Command(CmdFormat4Up);
    ASSERT_EQ(gScreenFormat, 2);
    EXPECT_EQ(StudyPageText(), "Study 1/1");
    std::thread user([] { EXPECT_TRUE(PressInDialog("Image Enhancement", 1067)); });
    Command(CmdImageEnhancement);
    user.join();
    ASSERT_EQ(gActiveStudy->kind, StudyEnhancePreview);
    EXPECT_EQ(gScreenFormat, 3);
    EXPECT_EQ(StudyPageText(), "Study 2/2");
    Command(close);
    EXPECT_EQ(gActiveStudy, file_);
    EXPECT_EQ(gScreenFormat, 2);
    EXPECT_EQ(gRenderFormat, 2);
    EXPECT_TRUE(FormatItemChecked(CmdFormat4Up));
    EXPECT_FALSE(FormatItemChecked(CmdFormat6Up));
    EXPECT_EQ(gPortalTable[gFormatTable[2].firstPortal].study, file_);
    EXPECT_EQ(StudyPageText(), "Study 1/1");
    for (int i = kDiskStudySlots; i < kStudySlots; i++)
      if (&gStudyTable[i] != study_) EXPECT_EQ(gStudyTable[i].kind, StudyFree) << i;
  }
}

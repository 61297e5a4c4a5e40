// "MIP..." and Quick MIP on the real main window: the dialog answered by a driver
// thread, the projection of every kind made from a loaded sample study (on the
// worker thread for "MIP..."), shown as the active study, its ".si" read back
// through the loader; the refusals between the two commands and the lock Quick MIP
// keeps after orthogonal views.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "process/mip.h"
#include "process/mip_settings.h"
#include "shell/mip_commands_win32.h"
#include "state/menu_state_win32.h"
#include "store/si_file.h"
#include "store/temp_folder.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

// Answers the next MIP dialog: clicks the kind's button (and the auto-save box when
// asked, to turn sending off) and then OK.
class MipDialogDriver {
 public:
  MipDialogDriver(int kindButton, bool toggleAutoSave)
      : kind_(kindButton), toggle_(toggleAutoSave), thread_([this] { Run(); }) {}
  ~MipDialogDriver() {
    stop_ = true;
    thread_.join();
  }
  bool Answered() const { return answered_; }

 private:
  void Run() {
    for (int i = 0; i < 200 && !stop_ && !answered_; i++) {
      HWND dialog = FindWindowA("#32770", "Maximum Intensity Projection");
      if (dialog && IsWindowVisible(dialog) && IsWindowEnabled(dialog)) {
        Sleep(100); // past its initialisation
        SendMessageA(GetDlgItem(dialog, kind_), BM_CLICK, 0, 0);
        if (toggle_) SendMessageA(GetDlgItem(dialog, 1045), BM_CLICK, 0, 0);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        answered_ = true;
        return;
      }
      Sleep(25);
    }
  }
  int kind_;
  bool toggle_;
  std::atomic<bool> stop_{false}, answered_{false};
  std::thread thread_;
};

class MipCommandTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir_.File("temp").c_str());
    SiStudy si;
    MakeSiStudy(&si, 8, 1, false);
    for (int i = 0; i < 8; i++) {
      ImageChunk& c = si.images[(size_t)i];
      c.columns = c.rows = 32;
      c.pixelsPerMm = 0.25f;
      c.sliceThickness = 4.0f;
      c.sliceCentre3 = 4.0f * (float)i;
    }
    std::vector<int16_t> pixels((size_t)8 * 32 * 32);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (int16_t)((i * 2654435761u >> 7) % 4000);
    std::string base = dir_.File("sample");
    ASSERT_TRUE(WriteStudyPair(base, si, pixels));
    sample_ = LoadStudyFromPath(base);
    ASSERT_NE(sample_, nullptr);
    memset(&gMipSettings, 0, sizeof(gMipSettings));
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    SetTempStudyFolder(savedTemp_);
  }
  void Activate(StudyRecord* study) {
    gActiveStudy = SetCurrentStudy(study->slotIndex);
    MapImagesToPortals(study);
    OperatingMode = ModeIdle;
  }
  // Pumps the window's messages until the worker has finished and the mode is back.
  bool WaitForWorker() {
    for (int i = 0; i < 400; i++) {
      TakeQuitMessage();
      if (OperatingMode == ModeIdle && (!gMipThread || WaitForSingleObject(gMipThread, 0) == WAIT_OBJECT_0)) {
        TakeQuitMessage();
        return true;
      }
      Sleep(10);
    }
    return false;
  }
  // The active study is a shown MIP study of count images whose own file reads back.
  void ExpectShownMip(StudyRecord* source, int count) {
    StudyRecord* mip = gActiveStudy;
    ASSERT_NE(mip, nullptr);
    ASSERT_NE(mip, source);
    EXPECT_EQ(mip->kind, StudyMip);
    EXPECT_EQ(mip->imageCount, count);
    ImageRecord* shown = PortalImage(gFormatTable[gScreenFormat].firstPortal);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->study, mip);
    std::string si = std::string(mip->studyPath) + ".si";
    PatientChunk* patient = nullptr;
    ScanChunk* scan = nullptr;
    ScoutChunk* scout = nullptr;
    ImageChunk* images = nullptr;
    ASSERT_EQ(1, LoadSiChunks(si.c_str(), &patient, &scan, &scout, &images)) << si;
    EXPECT_EQ((int)scan->slices, count);
    EXPECT_STREQ(scan->filterName, "OFF");
    EXPECT_EQ((int)images[0].columns, mip->columns);
    FreeSiChunks(&patient, &scan, &scout, &images);
  }
  char savedTemp_[260];
  StudyRecord* sample_ = nullptr;
};

TEST_F(MipCommandTest, MipOfEveryKindRunsOnTheWorkerAndShowsItsStudy) {
  struct Case {
    int button, images;
  } cases[] = {  // pan: 8 images per MIP over the 16 stretched slices
      {1011, 3}, {1012, 8}, {1013, 8}, {1014, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    MessageBoxRecorder boxes;
    Activate(sample_);
    {
      // Orthogonal views never send; the others start with sending on.
      MipDialogDriver driver(c.button, c.button != 1011);
      Command(CmdMip);
      EXPECT_TRUE(driver.Answered());
    }
    ASSERT_TRUE(WaitForWorker());
    EXPECT_EQ(boxes.BoxCount(), 0u) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
    ExpectShownMip(sample_, c.images);
    EXPECT_EQ(gActiveStudy->columns, 64); // the full MIP's size
    EXPECT_EQ(IsQmvLocked(), 0);
    EXPECT_EQ(gActiveStudy->parent != nullptr, c.button == 1011);
    if (c.button == 1011) EXPECT_EQ(gScreenFormat, 2);
  }
}

TEST_F(MipCommandTest, QuickMipKeepsTheLockAfterViewsAndTheCommandsRefuseEachOthersViews) {
  MessageBoxRecorder boxes;
  Activate(sample_);
  {
    MipDialogDriver driver(1011, false);
    Command(CmdQuickMip);
  }
  ExpectShownMip(sample_, 3);
  StudyRecord* views = gActiveStudy;
  EXPECT_EQ(views->columns, 32);
  EXPECT_NE(views->parent, nullptr);
  EXPECT_NE(IsQmvLocked(), 0);
  UnlockQmv();
  // "MIP..." on Quick MIP views is refused before its dialog.
  Activate(views);
  Command(CmdMip);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text.find("The Orthogonal Views are a Quick MIP"), 0u);
  EXPECT_EQ(OperatingMode, ModeIdle);

  // A Quick rotation in high resolution: enlarged to the full size, lock released.
  Activate(sample_);
  {
    MipDialogDriver driver(1012, true);
    Command(CmdQuickMip);
  }
  ExpectShownMip(sample_, 8);
  EXPECT_EQ(gActiveStudy->columns, 64);
  EXPECT_EQ(IsQmvLocked(), 0);
  EXPECT_EQ(boxes.BoxCount(), 1u);
  for (int i = kDiskStudySlots; i < kStudySlots; i++)
    if (&gStudyTable[i] != views->parent && &gStudyTable[i] != study_) EXPECT_EQ(gStudyTable[i].kind, StudyFree) << i;
}

TEST_F(MipCommandTest, QuickMipViewsRedrawTheBarOncePerShownStep) {
  MessageBoxRecorder boxes;
  Activate(sample_);
  RefreshMenuBar();
  ShowMouseModeCaption();
  long before = gMenuBarRedraws;
  {
    MipDialogDriver driver(1011, false);
    Command(CmdQuickMip);
  }
  ExpectShownMip(sample_, 3);
  // The greyed bar, the three captions of the work, the bar at the end: the lock
  // picture, the study menu of the views and the caption and refresh at the end
  // change nothing shown between them.
  EXPECT_EQ(before + 5, gMenuBarRedraws);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  // The bar as the command leaves it: enabled, with the idle caption.
  HMENU bar = GetMenu(window_);
  for (int i = 0; i < GetMenuItemCount(bar); i++)
    EXPECT_FALSE(GetMenuState(bar, (UINT)i, MF_BYPOSITION) & MF_GRAYED) << i;
  char caption[256] = "";
  GetMenuStringA(bar, CmdModeIndicator, caption, sizeof(caption), MF_BYCOMMAND);
  EXPECT_STREQ(caption, "Idle");
  UnlockQmv();
}

// Runs step on the first dialog titled title that appears, on a thread of its own.
class DialogScript {
 public:
  DialogScript(const char* title, std::function<void(HWND)> step)
      : title_(title), step_(step), thread_([this] { Run(); }) {}
  ~DialogScript() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    for (int i = 0; i < 200 && !stop_; i++) {
      HWND dialog = FindWindowA("#32770", title_);
      if (dialog && IsWindowVisible(dialog) && IsWindowEnabled(dialog)) {
        Sleep(100); // past its initialisation
        step_(dialog);
        return;
      }
      Sleep(25);
    }
  }
  const char* title_;
  std::function<void(HWND)> step_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Text(HWND dialog, int id) {
  char text[64] = "";
  GetDlgItemTextA(dialog, id, text, sizeof(text));
  return text;
}

TEST_F(MipCommandTest, DialogRoundsTheCountAndRefusesRotateTumbleWithoutAutoSave) {
  MessageBoxRecorder boxes;
  WritePrivateProfileStringA("Mip", "InitProjections", "10", gProgramIniPath);
  Activate(sample_);
  std::string opened, rounded;
  bool stayed = false;
  {
    DialogScript script("Maximum Intensity Projection", [&](HWND d) {
      opened = Text(d, 1037);
      SendMessageA(GetDlgItem(d, 1012), BM_CLICK, 0, 0);
      rounded = Text(d, 1037);
      SendMessageA(GetDlgItem(d, 2001), BM_CLICK, 0, 0);
      SendMessageA(GetDlgItem(d, 1045), BM_CLICK, 0, 0); // auto save off
      SendMessageA(d, WM_COMMAND, IDOK, 0);
      stayed = IsWindow(d) != 0;
      PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    Command(CmdMip);
  }
  ASSERT_TRUE(WaitForWorker());
  EXPECT_EQ(opened, "10");
  EXPECT_EQ(rounded, " 8");
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text.find("Auto Save to Database must be enabled"), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("Mip", "InitProjections", 0, gProgramIniPath), 8);
  EXPECT_EQ(gMipSettings.kind, MipCancelled);
  EXPECT_EQ(gActiveStudy, sample_);
  EXPECT_EQ(IsQmvLocked(), 0);
}

TEST_F(MipCommandTest, AStudyWithOneFlippedImageRefusesBothCommands) {
  MessageBoxRecorder boxes;
  Activate(sample_);
  sample_->images[3].displayedPlane[0] = -sample_->images[3].acquiredPlane[0] - 1;
  Command(CmdMip);
  Command(CmdQuickMip);
  ASSERT_EQ(boxes.BoxCount(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Cannot MIP Flipped Images.");
  EXPECT_EQ(boxes.Boxes()[1].text, "Cannot Mip Flipped Images.");
  EXPECT_EQ(gActiveStudy, sample_);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(IsQmvLocked(), 0);
}

// A study of two echoes per slice cannot be projected: both commands say so before
// their dialog, and nothing is made.
TEST_F(MipCommandTest, AMultiEchoStudyIsRefusedWithItsReasonByBothCommands) {
  SiStudy si;
  MakeSiStudy(&si, 6, 2, false);
  for (size_t i = 0; i < si.images.size(); i++) {
    ImageChunk& c = si.images[i];
    c.columns = c.rows = 32;
    c.pixelsPerMm = 0.25f;
    c.sliceThickness = 4.0f;
    c.sliceCentre3 = 4.0f * (float)(i / 2);
  }
  std::vector<int16_t> pixels((size_t)12 * 32 * 32);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (int16_t)((i * 2654435761u >> 7) % 4000);
  std::string base = dir_.File("echoes");
  ASSERT_TRUE(WriteStudyPair(base, si, pixels));
  StudyRecord* echoes = LoadStudyFromPath(base);
  ASSERT_NE(echoes, nullptr);
  MessageBoxRecorder boxes;
  bool opened = false;
  for (int command : {CmdQuickMip, CmdMip}) {
    Activate(echoes);
    {
      // Should the dialog open after all, it is cancelled rather than waited on.
      DialogScript script("Maximum Intensity Projection", [&](HWND d) {
        opened = true;
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
      });
      Command(command);
    }
    ASSERT_TRUE(WaitForWorker());
  }
  EXPECT_FALSE(opened);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  for (const RecordedBox& box : shown)
    EXPECT_EQ(box.text, "Cannot perform a MIP on a study with more than one image per slice.");
  EXPECT_EQ(gActiveStudy, echoes);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(IsQmvLocked(), 0);
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree)
      EXPECT_TRUE(&gStudyTable[i] == sample_ || &gStudyTable[i] == echoes || &gStudyTable[i] == study_) << i;
}

TEST_F(MipCommandTest, ThresholdAndUnsharpDialogsKeepTheirValues) {
  EXPECT_EQ(gMipFilterThresholds.maskSize, 7);
  EXPECT_EQ(gMipFilterThresholds.high, 1530);
  std::string shown;
  {
    DialogScript script("MIP Filtering Thresholds", [&](HWND d) {
      shown = Text(d, 1010);
      SetDlgItemTextA(d, 1011, "9");
      PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    Command(CmdMipFilterDialog);
  }
  EXPECT_EQ(shown, "1530");
  EXPECT_EQ(gMipFilterThresholds.maskSize, 9);
  EXPECT_EQ(gMipFilterThresholds.low, 700);
  {
    DialogScript script("Unsharp Filtering Parameters", [&](HWND d) {
      shown = Text(d, 1004);
      SetDlgItemTextA(d, 1004, "2.25");
      PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    Command(CmdUnsharpDialog);
  }
  EXPECT_EQ(shown, "1.500000");
  EXPECT_DOUBLE_EQ(gUnsharpFilterParams.maxGain, 2.25);
  EXPECT_EQ(gUnsharpFilterParams.high, 1000);
  gMipFilterThresholds.maskSize = 7;
  gUnsharpFilterParams.maxGain = 1.5;
}

}  // namespace

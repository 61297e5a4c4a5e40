// The filter panel screen on a real main window: command 4199 enters mode 49 with the
// program lock, the panel's buttons drive the filter, and every way out returns to
// Idle with the lock released.
#include "process/filter_image.h"
#include "process/filter_panel.h"

#include "tests/support/main_window_fixture_win32.h"

namespace {

class FilterPanelTest : public MainWindowTest {
 protected:
  void Open() {
    SelectPortal(1);
    Command(CmdFilterPanel);
    ASSERT_EQ(OperatingMode, ModeFilterPanel);
    ASSERT_EQ(IsQmvLocked(), 1);
    ASSERT_EQ(gFilterPanelImage, Shown(1));
  }
  void Button(int id) { Command(MAKEWPARAM(id, BN_CLICKED)); }
  void ExpectClosed() {
    EXPECT_EQ(OperatingMode, ModeIdle);
    EXPECT_EQ(IsQmvLocked(), 0);
    for (int32_t i = 0; i < study_->imageCount; i++) EXPECT_EQ(study_->images[i].filter.OriginalPixels, nullptr);
  }
};

TEST_F(FilterPanelTest, CloseAndExitModeAlwaysLeadBackToIdle) {
  MessageBoxRecorder boxes;
  Open();
  // Close is there at every screen size.
  EXPECT_TRUE(GetDlgItem(window_, 0) != nullptr);
  Button(0);
  ExpectClosed();
  EXPECT_TRUE(GetDlgItem(window_, 0) == nullptr);

  // Applied and waiting for Enable: Close is refused, the mode-exit command is not.
  Open();
  Button(9);
  EXPECT_EQ(gFilterPanelDrag, 4);
  Button(0);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "You must press Enable button to continue.");
  EXPECT_EQ(OperatingMode, ModeFilterPanel);
  Command(CmdExitMode);
  ExpectClosed();
  // Menu commands are ignored while the panel runs.
  Open();
  std::vector<int16_t> before(Shown(1)->pixels, Shown(1)->pixels + 64 * 64);
  Command(CmdNormalizeImages);
  for (int i = 0; i < 64 * 64; i++) ASSERT_EQ(Shown(1)->pixels[i], before[i]);
  Button(0);
  ExpectClosed();
}

TEST_F(FilterPanelTest, EnableDragAndRightButtonWriteTheMatchedResult) {
  MessageBoxRecorder boxes;
  Open();
  ImageRecord* image = Shown(1);
  std::vector<int16_t> before(image->pixels, image->pixels + 64 * 64);
  // Enable before Apply is refused.
  Button(21);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption.rfind("Filter Not Applied", 0), 0u);
  Button(9);
  EXPECT_EQ(image->filter.FilterPrepared, 1);
  Button(32);  // the mean map
  EXPECT_EQ(gFilterPanelDrag, 2);
  SendMessageA(window_, WM_MOUSEMOVE, 0, MAKELPARAM(100, 40));
  EXPECT_TRUE(image->filter.MeanMapOn);
  SendMessageA(window_, WM_RBUTTONDOWN, 0, MAKELPARAM(100, 40));
  EXPECT_EQ(gFilterPanelDrag, 0);
  EXPECT_TRUE(image->flags & ImageFiltered);
  // What was written is the filter of the saved pixels, matched.
  std::vector<int16_t> expected(gFilterWork.result, gFilterWork.result + 64 * 64);
  for (int i = 0; i < 64 * 64; i++) ASSERT_EQ(image->pixels[i], expected[i]) << i;
  bool changed = false;
  for (int i = 0; i < 64 * 64; i++) changed |= image->pixels[i] != before[i];
  EXPECT_TRUE(changed);

  // Remove restores, Copy then filters the other images of the same echo.
  Button(10);
  for (int i = 0; i < 64 * 64; i++) ASSERT_EQ(image->pixels[i], before[i]);
  EXPECT_FALSE(image->flags & ImageFiltered);
  Button(9);
  Button(21);
  SendMessageA(window_, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
  SendMessageA(window_, WM_RBUTTONDOWN, 0, MAKELPARAM(300, 200));
  Button(11);
  int16_t echo = image->imageChunk->echoNumber;
  for (int32_t i = 0; i < study_->imageCount; i++) {
    const ImageRecord& m = study_->images[i];
    bool same = m.imageChunk && m.imageChunk->echoNumber == echo;
    EXPECT_EQ((m.flags & ImageFiltered) != 0, same) << i;
  }
  Button(0);
  ExpectClosed();
  EXPECT_TRUE(image->flags & ImageFiltered);  // the filtered pixels stay
  Command(CmdRemoveFilter);                   // nothing saved any more
  EXPECT_TRUE(image->flags & ImageFiltered);
}

// Commands 4197 (copy) and 4198 (remove) act on the image last shown in the panel,
// whichever portal is active. The panel's saved pixels go at Close, so the image is
// prepared and filtered again here as the panel would.
TEST_F(FilterPanelTest, CopyAndRemoveCommandsActOnTheImageLastShownInThePanel) {
  MessageBoxRecorder boxes;
  Open();
  ImageRecord* image = Shown(1);
  Button(0);
  ExpectClosed();
  std::vector<int16_t> before(image->pixels, image->pixels + 64 * 64);
  SetFilterDefaults(image);
  ASSERT_EQ(PrepareFilter(image), 1);
  image->filter.MeanMapOn = 1;
  image->filter.MeanCentre = image->filter.MeanSpread = (image->filter.MeanMin + image->filter.MeanMax) / 2;
  ASSERT_EQ(FilterImage(image), 1);
  ASSERT_EQ(MatchAndStore(image), 1);
  // Another image in the active portal, of the other echo.
  int32_t other = -1;
  for (int32_t offset = 0; offset < 4 && other < 0; offset++)
    if (Shown(offset) && Shown(offset) != image && Shown(offset)->imageChunk &&
        Shown(offset)->imageChunk->echoNumber != image->imageChunk->echoNumber)
      other = offset;
  ASSERT_GE(other, 0);
  SelectPortal(other);
  Command(CmdCopyFilterToStudy);
  int16_t echo = image->imageChunk->echoNumber;
  for (int32_t i = 0; i < study_->imageCount; i++) {
    const ImageRecord& m = study_->images[i];
    bool same = &m != image && m.imageChunk && m.imageChunk->echoNumber == echo;
    EXPECT_EQ((m.flags & ImageFiltered) != 0, same || &m == image) << i;
  }
  Command(CmdRemoveFilter);
  for (int i = 0; i < 64 * 64; i++) ASSERT_EQ(image->pixels[i], before[i]) << i;
  EXPECT_FALSE(image->flags & ImageFiltered);
  EXPECT_FALSE(Shown(other)->flags & ImageFiltered);
  ReleaseStudyFilters(study_);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(FilterPanelTest, ImagesWrapAndATypedSpreadIsBounded) {
  MessageBoxRecorder boxes;
  Open();
  Button(1);
  EXPECT_EQ(gFilterPanelImage, &study_->images[0]);
  Button(1);
  EXPECT_EQ(gFilterPanelImage, &study_->images[study_->imageCount - 1]);
  Button(2);
  EXPECT_EQ(gFilterPanelImage, &study_->images[0]);
  ImageRecord* image = gFilterPanelImage;
  Button(9);
  Button(21);
  SendMessageA(window_, WM_RBUTTONDOWN, 0, 0);
  HWND spread = GetDlgItem(window_, 25);
  if (spread) {
    SetWindowTextA(spread, "0");
    Command(MAKEWPARAM(25, EN_KILLFOCUS));
    EXPECT_EQ(image->filter.DetailSpread, image->filter.StdMin);
    EXPECT_TRUE(image->flags & ImageFiltered);
  }
  Button(0);
  ExpectClosed();
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(FilterPanelTest, AFlatImageNeverDividesWhenTheCursorIsPlaced) {
  MessageBoxRecorder boxes;
  ImageRecord* image = Shown(1);
  for (int i = 0; i < 64 * 64; i++) image->pixels[i] = 700;
  Open();
  Button(9);
  EXPECT_EQ(image->filter.StdMin, image->filter.StdMax);
  EXPECT_EQ(image->filter.MeanMin, image->filter.MeanMax);
  for (int map : {21, 32}) {
    Button(map);
    SendMessageA(window_, WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
    SendMessageA(window_, WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(gFilterPanelDrag, 0);
  }
  // The interior stays flat (one gain for one mean) and is written.
  EXPECT_EQ(image->pixels[32 * 64 + 32], image->pixels[10 * 64 + 50]);
  EXPECT_TRUE(image->flags & ImageFiltered);
  Button(0);
  ExpectClosed();
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

}  // namespace

// The research and Corvex projection dialogs driven from a second thread while their
// modal loops run: every control and mouse step works on the dialogs' own copies and
// the studies' pixels are unchanged afterwards.
#include "process/view_dialogs.h"

#include <thread>

#include "tests/support/main_window_fixture_win32.h"

namespace {

HWND WaitForDialog(const char* caption) {
  for (int i = 0; i < 200; i++) {
    HWND d = FindWindowA("#32770", caption);
    if (d && IsWindowVisible(d)) return d;
    Sleep(25);
  }
  return nullptr;
}

void Click(HWND d, int id) { SendMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(d, id)); }

class ViewDialogTest : public MainWindowTest {
 protected:
  std::vector<int64_t> Sums() {
    std::vector<int64_t> out;
    for (int32_t i = 0; i < study_->imageCount; i++) {
      int64_t s = 0;
      for (int32_t p = 0; p < study_->pixelsPerImage; p++) s = s * 31 + study_->images[i].pixels[p];
      out.push_back(s + study_->images[i].windowLevel * 7 + study_->images[i].windowWidth);
    }
    return out;
  }
};

TEST_F(ViewDialogTest, ResearchViewsSobelAndOriginalOnItsCopy) {
  MessageBoxRecorder boxes;
  std::vector<int64_t> before = Sums();
  bool seen = false, allControls = false;
  std::thread driver([&] {
    HWND d = WaitForDialog("Image Processing Research");
    if (!d) return;
    seen = true;
    allControls = GetDlgItem(d, 1093) && GetDlgItem(d, 1347) && GetDlgItem(d, 1348) && GetDlgItem(d, 1350);
    Click(d, 1347);
    Click(d, 1093);
    SendMessageA(d, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    SendMessageA(d, WM_RBUTTONDOWN, 0, MAKELPARAM(300, 200));
    Click(d, 1348);
    Click(d, 1350);
    Click(d, IDCANCEL);
  });
  gViewDialogModule = module_;
  int result = ShowResearchDlg(window_, &study_->images[2]);
  driver.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(allControls);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(Sums(), before);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(ViewDialogTest, CorvexMarksTwoSetsAndNoMore) {
  MessageBoxRecorder boxes;
  std::vector<int64_t> before = Sums();
  bool seen = false;
  std::thread driver([&] {
    HWND d = WaitForDialog("Corvex Projections");
    if (!d) return;
    seen = true;
    for (int set = 0; set < 3; set++) {
      Click(d, 1365);
      SendMessageA(d, WM_LBUTTONDOWN, 0, MAKELPARAM(5000 % 30000, 10));  // outside the strip: nothing
      SendMessageA(d, WM_LBUTTONDOWN, 0, MAKELPARAM(20 + set, 30));
      SendMessageA(d, WM_MOUSEMOVE, 0, MAKELPARAM(60, 40));
      SendMessageA(d, WM_LBUTTONDOWN, 0, MAKELPARAM(60 + set, 40));
    }
    Click(d, 1367);
    SendMessageA(d, WM_MOUSEMOVE, 0, MAKELPARAM(200, 100));
    SendMessageA(d, WM_RBUTTONDOWN, 0, 0);
    Click(d, 1311);
    Click(d, IDOK);
  });
  gViewDialogModule = module_;
  int result = ShowCorvexProjectionsDlg(window_, &study_->images[1], &study_->images[4]);
  driver.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Sums(), before);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(CheckCorvexImages(&study_->images[1], &study_->images[4]), 1);
}

}  // namespace

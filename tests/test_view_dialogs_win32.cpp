// The research and Corvex projection dialogs driven from a second thread while their
// modal loops run: every control and mouse step works on the dialogs' own copies and
// the studies' pixels are unchanged afterwards.
#include "process/view_dialogs.h"

#include <cmath>
#include <thread>

#include "process/filter_kernels.h"
#include "display/interpolation.h"
#include "store/file_dialog.h"
#include "tests/support/si_fixtures.h"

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

// The research view works on the whole source image resampled to portal 57's square
// (0.7 of the main window's client height, even): its pixels are the resampled
// ones, Sobel turns them into the gradient magnitude, "Orig Image" brings back the
// resampled copy with the source's window after a window drag; the source keeps its
// zoom and portal 57 is given back.
TEST_F(ViewDialogTest, ResearchCopyIsTheResampledWholeImage) {
  MessageBoxRecorder boxes;
  ImageRecord* source = &study_->images[3];
  source->windowLevel = 1200;
  source->windowWidth = 700;
  source->sourceX = 16, source->sourceY = 8, source->sourceWidth = 32, source->sourceHeight = 32;
  RECT client;
  GetClientRect(window_, &client);
  int side = (int)std::lround(client.bottom * 0.7);
  side += side % 2;
  std::vector<int16_t> expected((size_t)side * side), sobel((size_t)side * side);
  ASSERT_TRUE(ResamplePixels16(source->pixels, 64, 64, 0, 0, 64, 64, side, side, expected.data()));
  SobelMagnitude(expected.data(), side, side, sobel.data());
  PortalRecord portalBefore = gPortalTable[57];

  struct Seen {
    int columns = 0, rows = 0;
    int32_t level = 0, width = 0;
    float ppmm = 0;
    std::vector<int16_t> pixels;
    bool portal = false;
  };
  auto look = [&](Seen* seen) {
    const ImageRecord* w = gPortalTable[57].image;
    seen->portal = w && gPortalTable[57].right == side && gPortalTable[57].bottom == side;
    if (!w || !w->dibHeader || !w->pixels) return;
    seen->columns = w->dibHeader->header.width;
    seen->rows = abs(w->dibHeader->header.height);
    seen->level = w->windowLevel;
    seen->width = w->windowWidth;
    seen->ppmm = w->imageChunk ? w->imageChunk->pixelsPerMm : 0;
    seen->pixels.assign(w->pixels, w->pixels + (size_t)seen->columns * seen->rows);
  };
  Seen start, afterSobel, afterDrag, afterOrig;
  std::thread driver([&] {
    HWND d = WaitForDialog("Image Processing Research");
    if (!d) return;
    look(&start);
    Click(d, 1347);
    look(&afterSobel);
    Click(d, 1093);
    SendMessageA(d, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    SendMessageA(d, WM_RBUTTONDOWN, 0, MAKELPARAM(300, 200));
    look(&afterDrag);
    Click(d, 1348);
    look(&afterOrig);
    Click(d, IDCANCEL);
  });
  gViewDialogModule = module_;
  ShowResearchDlg(window_, source);
  driver.join();
  EXPECT_TRUE(start.portal);
  EXPECT_EQ(start.columns, side);
  EXPECT_EQ(start.rows, side);
  EXPECT_EQ(start.level, 1200);
  EXPECT_EQ(start.width, 700);
  EXPECT_FLOAT_EQ(start.ppmm, (float)side / 64);
  EXPECT_TRUE(start.pixels == expected);
  EXPECT_TRUE(afterSobel.pixels == sobel);
  EXPECT_EQ(afterDrag.level, (int32_t)((300 - gImageAreaLeft) * gScreenScaleX));
  EXPECT_EQ(afterDrag.width, (int32_t)((200 - gImageAreaLeft) * gScreenScaleY));
  EXPECT_TRUE(afterOrig.pixels == expected);
  EXPECT_EQ(afterOrig.level, 1200);
  EXPECT_EQ(afterOrig.width, 700);
  EXPECT_EQ(source->sourceX, 16);
  EXPECT_EQ(source->sourceWidth, 32);
  EXPECT_EQ(source->imageChunk->pixelsPerMm, 1.0f);
  EXPECT_EQ(gPortalTable[57].image, portalBefore.image);
  EXPECT_EQ(gPortalTable[57].right, portalBefore.right);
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
    Click(d, 1311);  // Save, its dialog cancelled
    Click(d, IDOK);
  });
  gViewDialogModule = module_;
  gFileNameDialog = [](const FileNameRequest&, char*, size_t) { return false; };
  int result = ShowCorvexProjectionsDlg(window_, &study_->images[1], &study_->images[4]);
  driver.join();
  gFileNameDialog = nullptr;
  EXPECT_TRUE(seen);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Sums(), before);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(CheckCorvexImages(&study_->images[1], &study_->images[4]), 1);
}

// The save dialog answered by the test: cancelled first, then the named path.
struct SaveAnswer {
  int calls = 0;
  int save = -1;
  std::string initialDir, path;
};
SaveAnswer gSave;

bool AnswerSave(const FileNameRequest& request, char* path, size_t size) {
  gSave.calls++;
  gSave.save = request.save;
  gSave.initialDir = request.initialDir ? request.initialDir : "";
  if (gSave.calls == 1) return false;
  snprintf(path, size, "%s", gSave.path.c_str());
  return true;
}

uint32_t Le32(const Bytes& b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Corvex "Save": the picture as shown goes to a 24-bit bitmap of the strip's width
// and the client height: the working copies (resampled to the pane side) drawn 1:1
// through their window tables, the red and green marks, the white read-out square
// with its black cross and the red line of a complete set. A cancelled save dialog
// writes nothing; the folder chosen is kept as SaveBMPPath.
TEST_F(ViewDialogTest, CorvexSaveWritesThePictureAsShown) {
  MessageBoxRecorder boxes;
  std::string folder = dir_.Path() + "\\";
  WriteIniString(gProgramIniPath, "FileSystem", "SaveBMPPath", folder.c_str());
  gSave = SaveAnswer();
  gSave.path = dir_.File("corvex.bmp");
  gFileNameDialog = AnswerSave;
  int B = 0, height = 0, paneColumns = 0;
  float paneMm = 0;
  bool existedAfterCancel = true;
  const POINT left = {40, 50}, sample = {20, 130};
  POINT right = {0, 0};
  uint8_t expectedGrey = 0;
  std::thread driver([&] {
    HWND d = WaitForDialog("Corvex Projections");
    if (!d) return;
    RECT c;
    GetClientRect(d, &c);
    height = c.bottom;
    B = height % 2 ? height - 1 : height;
    const ImageRecord* w = CorvexWorkingImage(0);
    if (w && w->dibHeader) {
      paneColumns = w->dibHeader->header.width;
      paneMm = w->imageChunk ? w->imageChunk->pixelsPerMm : 0;
      expectedGrey = w->lut[w->pixels[sample.y * paneColumns + sample.x] & 0x0FFF];
    }
    right = {B / 2 + 30, 40};
    Click(d, 1365);
    SendMessageA(d, WM_LBUTTONDOWN, 0, MAKELPARAM(left.x, left.y));
    SendMessageA(d, WM_LBUTTONDOWN, 0, MAKELPARAM(left.x + 60, left.y + 10));
    Click(d, 1365);
    SendMessageA(d, WM_LBUTTONDOWN, 0, MAKELPARAM(right.x, right.y));
    Click(d, 1311);  // cancelled
    existedAfterCancel = GetFileAttributesA(gSave.path.c_str()) != INVALID_FILE_ATTRIBUTES;
    Click(d, 1311);
    Click(d, IDOK);
  });
  gViewDialogModule = module_;
  ShowCorvexProjectionsDlg(window_, &study_->images[1], &study_->images[4]);
  driver.join();
  gFileNameDialog = nullptr;
  ASSERT_GT(B, 0);
  EXPECT_EQ(paneColumns, B / 2);
  EXPECT_FLOAT_EQ(paneMm, (float)(B / 2) / 64);
  EXPECT_FALSE(existedAfterCancel);
  EXPECT_EQ(gSave.calls, 2);
  EXPECT_EQ(gSave.save, 1);
  EXPECT_EQ(gSave.initialDir, folder);
  char kept[260] = "";
  ReadIniString(gProgramIniPath, "FileSystem", "SaveBMPPath", "", 0, kept);
  EXPECT_EQ(std::string(kept), folder);

  Bytes b = ReadFileBytes(gSave.path);
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[28], 24);
  ASSERT_EQ(Le32(b, 18), (uint32_t)B);
  ASSERT_EQ(Le32(b, 22), (uint32_t)height);
  size_t rowBytes = ((size_t)B * 3 + 3) & ~(size_t)3;
  ASSERT_EQ(b.size(), 54 + rowBytes * height);
  auto at = [&](int x, int y) {
    const uint8_t* p = &b[54 + (size_t)(height - 1 - y) * rowBytes + (size_t)x * 3];
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(at(left.x, left.y), RGB(255, 0, 0));
  EXPECT_EQ(at(left.x + 60, left.y + 10), RGB(255, 0, 0));
  EXPECT_EQ(at(right.x, right.y), RGB(0, 255, 0));
  EXPECT_EQ(at(sample.x, sample.y), RGB(expectedGrey, expectedGrey, expectedGrey));
  // The read-out square of side s below the strip.
  int half = B / 2, side = height - half;
  EXPECT_EQ(at(side / 4, half + side / 4), RGB(255, 255, 255));
  EXPECT_EQ(at(side / 2, half + side / 4), RGB(0, 0, 0));
  bool redLine = false;
  int lx = (int)(0.625 * side), ly = half + (int)(0.7045454545 * side);
  for (int dy = -2; dy <= 2; dy++)
    for (int dx = -2; dx <= 2; dx++) redLine = redLine || at(lx + dx, ly + dy) == RGB(255, 0, 0);
  EXPECT_TRUE(redLine);
  // The second set has one point only: no green line.
  bool greenLine = false;
  int gx = (int)(0.45 * side), gy = half + (int)(0.6136363636 * side);
  for (int dy = -2; dy <= 2; dy++)
    for (int dx = -2; dx <= 2; dx++) greenLine = greenLine || at(gx + dx, gy + dy) == RGB(0, 255, 0);
  EXPECT_FALSE(greenLine);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

}  // namespace

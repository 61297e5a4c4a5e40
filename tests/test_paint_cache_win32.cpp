// What painting keeps between paints (the paint surfaces and the portals' kept
// annotations) must never show on screen: every screen painted with it equals the
// screen painted from scratch (gPaintCaches off) byte for byte, on a 20-up page and
// on an interpolated 1-up portal, also right after each kind of change of what a
// portal shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "display/display_settings.h"
#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portal_paint_win32.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/text_layers_win32.h"
#include "display/text_overlay_win32.h"
#include "link/received_display.h"
#include "measure/cursors.h"
#include "measure/roi_shapes.h"
#include "measure/roi_stats.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "state/operating_mode.h"
#include "store/ini.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/portal_fixtures.h"
#include "tests/support/portal_window_win32.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/temp_dir.h"

namespace {

const int kWidth = 1280, kHeight = 1024;
const int kFormat20Up = 5, kFirst20Up = 25;

class PaintCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_ = CreatePaintTestWindow(kWidth, kHeight);
    PumpMessages();
  }
  static void TearDownTestSuite() {
    if (window_) DestroyWindow(window_);
    PumpMessages();
    window_ = nullptr;
    gMainWindow = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(window_ != nullptr);
    gMainWindow = window_;
    std::string ini = dir_.WriteText("Zrt.ini", "[Display]\r\nVoxVolume=0\r\n");
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
    InitStudyTable();
    ResetPortalState(kWidth, kHeight);
    gLabeling = 1;
    gPaintCaches = 1;
    gFontColor = 0;
    gFontBackground = 0;
    gSubMode = 0;
    gInterpolation = 0;
    OperatingMode = ModeIdle;
    study_ = LoadSampleStudy(dir_.Path(), "cache", 39, true);
    ASSERT_NE(nullptr, study_);
    gActiveStudy = study_;
    SetScreenFormat(study_, kFormat20Up);
    gActivePortal = kFirst20Up + 3;
  }
  void TearDown() override {
    gPaintCaches = 1;
    gLabeling = 0;
    gFontColor = 0;
    gFontBackground = 0;
    gSubMode = 0;
    gInterpolation = 0;
    OperatingMode = ModeIdle;
    ReleasePortalState();
    ClearImageArea();
    gProgramIniPath[0] = 0;
  }

  // The screen after painting the current format's portals (twice with the caches
  // on: the second paint is the one that copies what it kept).
  Capture Paint(bool caches) {
    gPaintCaches = caches ? 1 : 0;
    PaintFormatPortals(nullptr);
    if (caches) PaintFormatPortals(nullptr);
    GdiFlush();
    Capture c = CaptureClient(window_);
    gPaintCaches = 1;
    return c;
  }

  // The kept paint equals the plain one; on a difference both screenshots are
  // written to the test artifacts.
  void ExpectSameAsPlain(const std::string& what) {
    uint32_t hits = gKeptTextCopies;
    Capture kept = Paint(true);
    bool copied = gKeptTextCopies != hits;
    Capture plain = Paint(false);
    ASSERT_EQ(plain.width, kept.width);
    ASSERT_EQ(plain.height, kept.height);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < plain.pixels.size(); i++)
      if (plain.pixels[i] != kept.pixels[i] && differ++ == 0) first = i;
    EXPECT_EQ(0u, differ) << what << ": first at (" << first % plain.width << ", " << first / plain.width << ")";
    if (differ) {
      SaveCaptureBmp(kept, ArtifactFolder() + "paint-cache-kept.bmp");
      SaveCaptureBmp(plain, ArtifactFolder() + "paint-cache-plain.bmp");
    }
    copiedLast_ = copied;
  }

  ImageRecord* Shown(int offset) { return gPortalTable[kFirst20Up + offset].image; }

  static HWND window_;
  TempDir dir_;
  MessageBoxRecorder boxes_;
  StudyRecord* study_ = nullptr;
  bool copiedLast_ = false;
};

HWND PaintCacheTest::window_ = nullptr;

TEST_F(PaintCacheTest, TwentyUpPageEqualsThePlainPaintAndCopiesItsTexts) {
  // Drawn afresh (nothing kept), the annotations' lines come from their layers.
  ForgetKeptTexts();
  uint32_t composed = gComposedTextLines;
  ExpectSameAsPlain("20-up page");
  EXPECT_TRUE(copiedLast_) << "the second paint copies the kept annotations";
  EXPECT_GT(gComposedTextLines, composed + 19 * 10);
  // Painted again and again with nothing changed.
  ExpectSameAsPlain("20-up page again");
  SaveCaptureBmp(CaptureClient(window_), ArtifactFolder() + "paint-cache-20up.bmp");
  // Through the window's own paint message.
  ExpectSameAsPlain("before WM_PAINT");
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
  Capture kept = CaptureClient(window_);
  Capture plain = Paint(false);
  EXPECT_TRUE(kept.pixels == plain.pixels) << "WM_PAINT";
}

// Each change of what a portal shows, made after the page was painted (and kept),
// then the page painted again: the screen is the plain paint's.
TEST_F(PaintCacheTest, EveryChangeOfAPortalShowsAtOnce) {
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"window of one image",
       [&] {
         ImageRecord* image = Shown(3);
         image->windowLevel = 1500;
         image->windowWidth = 900;
         update_image(image);
       }},
      {"window of the scout", [&] {
         ImageRecord* image = Shown(0);
         image->windowLevel = 2500;
         update_image(image);
       }},
      {"invert", [&] { Shown(5)->invert = 1; }},
      {"zoom and pan", [&] {
         ImageRecord* image = Shown(6);
         image->sourceX = 40;
         image->sourceY = 20;
         image->sourceWidth = 128;
         image->sourceHeight = 128;
       }},
      {"pixels changed under the same window", [&] {
         ImageRecord* image = Shown(7);
         uint16_t* pixels = (uint16_t*)image->pixels;
         for (int i = 0; i < 256 * 40; i++) pixels[i] = 4095 - pixels[i];
         update_image(image);
       }},
      {"active portal", [&] { gActivePortal = kFirst20Up + 9; }},
      {"rectangle ROI with its read-out", [&] {
         ImageRecord* image = Shown(9);
         RectRoi& r = image->rectRois[0];
         r.left = 60;
         r.top = 70;
         r.right = 160;
         r.bottom = 150;
         r.present = 1;
         NormalizeRectRoi(image, kFirst20Up + 9, RoiRect1);
         ComputeRoiStats(image);
         image->activeRoi = RoiRect1;
         gSubMode = 2;
       }},
      {"ROI moved", [&] {
         ImageRecord* image = Shown(9);
         RectRoi& r = image->rectRois[0];
         r.left += 30;
         r.right += 30;
         NormalizeRectRoi(image, kFirst20Up + 9, RoiRect1);
         ComputeRoiStats(image);
       }},
      {"point cursor", [&] {
         gSubMode = 1;
         CreatePointCursor(Shown(10), kFirst20Up + 10, 0);
         ComputeCursorReadouts(Shown(10));
       }},
      {"text colour", [&] { gFontColor = 3; }},
      {"opaque white text background", [&] { gFontBackground = 2; }},
      {"grid", [&] {
         gGridShow = 1;
         Shown(11)->grid = 1;
       }},
      {"labeling off", [&] { gLabeling = 0; }},
      {"labeling on", [&] { gLabeling = 1; }},
      {"next page (new images in every portal)", [&] {
         gFormatTable[kFormat20Up].page = 1;
         MapImagesToPortals(study_);
       }},
      {"4 up", [&] { SetScreenFormat(study_, 3); }},
      {"back to 20 up", [&] { SetScreenFormat(study_, kFormat20Up); }},
      {"window drag under way", [&] {
         OperatingMode = ModeWindowImage;
         ImageRecord* image = Shown(2);
         image->windowLevel = 1800;
         update_image(image);
       }},
      {"drag ended", [&] { OperatingMode = ModeIdle; }},
  };
  ExpectSameAsPlain("start");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    ExpectSameAsPlain(change.what);
  }
  gGridShow = 0;
}

// A study closed and another one of the same shape shown in the same portals: texts
// and pixels are the new study's.
TEST_F(PaintCacheTest, AnotherStudyInTheSamePortals) {
  ExpectSameAsPlain("first study");
  StudyRecord* other = LoadSampleStudy(dir_.Path(), "other", 25, true);
  ASSERT_NE(nullptr, other);
  CloseStudy(study_);
  study_ = nullptr;
  gActiveStudy = other;
  for (int i = 0; i < other->imageCount; i++) other->images[i].windowLevel = 1000 + i;
  for (int i = 0; i < other->imageCount; i++) update_image(&other->images[i]);
  SetScreenFormat(other, kFormat20Up);
  ExpectSameAsPlain("second study");
}

// A receipt's page as the console server shows it, image by image (no device
// bitmaps made for it), on formats with and without interpolated copies: the screen
// a plain paint of the same page gives.
TEST_F(PaintCacheTest, AReceiptsPageEqualsThePlainPaint) {
  struct Case {
    int format;
    int interpolation;
  };
  for (const Case& c : {Case{kFormat20Up, 0}, Case{3, 1}, Case{3, 0}, Case{0, 1}}) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " interpolation " + std::to_string(c.interpolation));
    gInterpolation = c.interpolation;
    gScreenFormat = c.format;
    gFormatTable[c.format].page = 0;
    ClearPortalImages();
    // As a fresh receipt: no image has a device bitmap yet.
    for (int i = 0; i < study_->imageCount; i++) {
      OsDeleteGdiObject(study_->images[i].deviceBitmap);
      study_->images[i].deviceBitmap = nullptr;
    }
    ReceiptDisplay display;
    memset(&display, 0, sizeof(display));
    BeginReceiptDisplay(&display, study_, 'S');
    for (int i = 0; i < study_->imageCount; i++) ShowReceivedImage(&display, i);
    EndReceiptDisplay(&display, "Image 39 of 39");
    EXPECT_EQ(display.filled, display.portalCount);
    GdiFlush();
    Capture shown = CaptureClient(window_);
    Capture plain = Paint(false);
    ASSERT_EQ(plain.width, shown.width);
    size_t differ = 0;
    for (size_t i = 0; i < plain.pixels.size(); i++) differ += plain.pixels[i] != shown.pixels[i];
    EXPECT_EQ(0u, differ);
    if (differ) SaveCaptureBmp(shown, ArtifactFolder() + "receipt-page.bmp");
  }
}

// The 1-up portal from its interpolated 1024 x 1024 copy, then a window drag on it.
TEST_F(PaintCacheTest, InterpolatedOneUpAndItsDrag) {
  gInterpolation = 1;
  SetScreenFormat(study_, 0);
  gFormatTable[0].page = 1;
  MapImagesToPortals(study_);
  gActivePortal = 0;
  ExpectSameAsPlain("1 up");
  ImageRecord* image = gPortalTable[0].image;
  OperatingMode = ModeWindowImage;
  for (int step = 0; step < 3; step++) {
    image->windowLevel = 1200 + 300 * step;
    image->windowWidth = 2000 - 200 * step;
    update_image(image);
    ExpectSameAsPlain("drag step " + std::to_string(step));
  }
  OperatingMode = ModeIdle;
  BuildPortalDisplayImage(image, 0);
  ExpectSameAsPlain("after the drag");
}

// Shown rectangles of many sizes and places stretched onto the 1-up portal: the
// second paint of each fills the square through the kept map of the first.
TEST_F(PaintCacheTest, EnlargedRectanglesThroughTheKeptStretchMap) {
  // The image's own bitmap is stretched (no interpolated copy).
  gInterpolation = 0;
  SetScreenFormat(study_, 0);
  gActivePortal = 0;
  ImageRecord* image = gPortalTable[0].image;
  ASSERT_NE(nullptr, image);
  struct Rect {
    int32_t x, y, width, height;
    int invert;
  };
  const Rect rects[] = {
      {0, 0, 256, 256, 0}, {0, 0, 255, 255, 0}, {13, 101, 77, 77, 0}, {0, 0, 1, 1, 0},   {254, 254, 2, 2, 1},
      {100, 7, 3, 3, 0},   {31, 9, 200, 200, 1}, {1, 0, 255, 256, 0},  {60, 60, 128, 96, 0}, {5, 190, 61, 61, 1},
  };
  for (const Rect& r : rects) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                 std::to_string(r.height));
    image->sourceX = r.x;
    image->sourceY = r.y;
    image->sourceWidth = r.width;
    image->sourceHeight = r.height;
    image->invert = r.invert;
    uint32_t fills = gStretchMapFills;
    ExpectSameAsPlain("rectangle");
    EXPECT_NE(fills, gStretchMapFills) << "filled through the map";
  }
  // A window drag keeps the map; the pixels follow the window.
  OperatingMode = ModeWindowImage;
  for (int step = 0; step < 3; step++) {
    image->windowLevel = 900 + 500 * step;
    update_image(image);
    ExpectSameAsPlain("window step " + std::to_string(step));
  }
}

}  // namespace

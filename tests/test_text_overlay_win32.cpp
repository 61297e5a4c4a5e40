// The image annotation drawn with GDI into a memory device context of a portal's
// size: each corner text where it belongs (found by the box of its drawn pixels,
// not by the font's shapes), the scale bar, the scout thumbnail, the scout
// reference lines in their colours, and the device context left as it was found.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/text_overlay.h"
#include "display/text_overlay_win32.h"
#include "measure/cursors.h"
#include "state/display_state.h"
#include "state/operating_mode.h"
#include "store/si_chunks.h"
#include "tests/support/overlay_fixtures.h"

namespace {

const int kSide = 512;
const int kPortal = 0; // the 1-up portal

// A top-down 32-bit surface of side x side, black, selected into a memory DC.
class Surface {
 public:
  explicit Surface(int side) : side_(side) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, (void**)&pixels_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    Clear();
  }
  ~Surface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  HDC dc() const { return dc_; }
  void Clear() {
    GdiFlush();
    memset(pixels_, 0, (size_t)side_ * (size_t)side_ * 4);
  }
  COLORREF At(int x, int y) const {
    GdiFlush();
    uint32_t v = pixels_[(size_t)y * (size_t)side_ + (size_t)x];
    return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
  }
  bool Lit(int x, int y) const { return (At(x, y) & 0xFFFFFF) != 0; }
  // The box of the lit pixels within [x0, x1) x [y0, y1); empty (right <= left) when none.
  RECT LitBox(int x0, int y0, int x1, int y1) const {
    RECT box = {x1, y1, x0, y0};
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (Lit(x, y)) {
          if (x < box.left) box.left = x;
          if (y < box.top) box.top = y;
          if (x + 1 > box.right) box.right = x + 1;
          if (y + 1 > box.bottom) box.bottom = y + 1;
        }
    return box;
  }
  int CountLit(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (Lit(x, y)) n++;
    return n;
  }
  int CountColour(int x0, int y0, int x1, int y1, COLORREF colour) const {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (At(x, y) == colour) n++;
    return n;
  }

 private:
  int side_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  uint32_t* pixels_ = nullptr;
};

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

const COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kCyan = RGB(0, 255, 255),
               kYellow = RGB(255, 255, 0), kGreen = RGB(0, 255, 0);

// Saves and restores the globals the painters read.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFormats_[0] = gFormatTable[0];
    savedFormats_[3] = gFormatTable[3];
    memcpy(savedPortals_, gPortalTable, sizeof(savedPortals_));
    memset(gPortalTable, 0, sizeof(gPortalTable));
    savedNote_ = gUpperRightNote;
    memset(&gUpperRightNote, 0, sizeof(gUpperRightNote));
    gUpperRightNote.loaded = 1; // no note
    gLabeling = 1;
    gPrinting = 0;
    gFontColor = 0;
    gFontBackground = 0;
    gRenderFormat = 0;
    gScreenFormat = 0;
    gScoutThumb = 0;
    gSubMode = 0;
    gStackMode = 0;
    gActivePortal = -1;
    gCheckQuarvelExam = 0;
    OperatingMode = ModeIdle;
    gFormatTable[0].firstPortal = 0;
    gFormatTable[0].portalCount = 1;
    gFormatTable[0].side = kSide;
    gFormatTable[3].firstPortal = 7;
    gFormatTable[3].portalCount = 6;
    gFormatTable[3].side = kSide;
  }
  void TearDown() override {
    gFormatTable[0] = savedFormats_[0];
    gFormatTable[3] = savedFormats_[3];
    memcpy(gPortalTable, savedPortals_, sizeof(savedPortals_));
    gUpperRightNote = savedNote_;
    gLabeling = 1;
    gPrinting = 0;
    gFontColor = 0;
    gFontBackground = 0;
    gScoutThumb = 0;
    gActivePortal = -1;
    OperatingMode = ModeIdle;
    gScreenFormat = 3;
    gRenderFormat = 3;
  }
  static void Show(int portal, ImageRecord* image) {
    gPortalTable[portal].image = image;
    gPortalTable[portal].study = image ? image->study : nullptr;
    gPortalTable[portal].left = 0;
    gPortalTable[portal].top = 0;
    gPortalTable[portal].right = kSide;
    gPortalTable[portal].bottom = kSide;
  }

 private:
  ScreenFormat savedFormats_[kScreenFormats + 1];
  PortalRecord savedPortals_[kPortals];
  UpperRightNote savedNote_;
};

// ---- the corner texts ----

TEST_F(OverlayTest, EveryCornerTextInItsCorner) {
  OverlayStudy s(3, 1, false);
  Show(kPortal, s.Image(1));
  Surface surface(kSide);
  PaintImageText(surface.dc(), kPortal);

  RECT upperLeft = surface.LitBox(0, 0, 160, 120);
  RECT upperRight = surface.LitBox(kSide / 2, 0, kSide, 120);
  RECT lowerLeft = surface.LitBox(0, kSide - 160, 200, kSide);
  RECT lowerRight = surface.LitBox(kSide - 160, kSide - 160, kSide, kSide);
  ASSERT_FALSE(Empty(upperLeft));
  ASSERT_FALSE(Empty(upperRight));
  ASSERT_FALSE(Empty(lowerLeft));
  ASSERT_FALSE(Empty(lowerRight));
  // Three pixels in from the portal's edges.
  EXPECT_GE(upperLeft.left, 3);
  EXPECT_LE(upperLeft.left, 8);
  EXPECT_GE(upperLeft.top, 3);
  EXPECT_LE(upperLeft.top, 10);
  EXPECT_LE(upperRight.right, kSide - 3);
  EXPECT_GE(upperRight.right, kSide - 10);
  EXPECT_LE(lowerLeft.bottom, kSide - 3);
  EXPECT_GE(lowerLeft.bottom, kSide - 12);
  EXPECT_LE(lowerRight.right, kSide - 3);
  EXPECT_LE(lowerRight.bottom, kSide - 3);
  EXPECT_GE(lowerRight.bottom, kSide - 12);
  // Blocks of several lines.
  EXPECT_GT(upperLeft.bottom - upperLeft.top, 40);
  EXPECT_GT(lowerLeft.bottom - lowerLeft.top, 60);
  EXPECT_GT(lowerRight.bottom - lowerRight.top, 40);
  // The middle of the image stays untouched.
  EXPECT_TRUE(Empty(surface.LitBox(150, 130, 440, 380)));
}

TEST_F(OverlayTest, OrientationLettersTopAndLeft) {
  OverlayStudy s(1, 1, false);
  Show(kPortal, s.Image(0));
  Surface surface(kSide);
  PaintImageText(surface.dc(), kPortal);
  // Top letter "A" from x = side / 2, two lines down; left letter "R" at x = 3 below
  // the middle.
  RECT top = surface.LitBox(kSide / 2 - 2, 20, kSide / 2 + 30, 80);
  ASSERT_FALSE(Empty(top));
  EXPECT_GE(top.left, kSide / 2);
  RECT left = surface.LitBox(0, kSide / 2 + 10, 40, kSide / 2 + 50);
  ASSERT_FALSE(Empty(left));
  EXPECT_GE(left.left, 3);
  EXPECT_GE(left.top, kSide / 2 + 20);
  // Without letters nothing is drawn there.
  memset(s.Image(0)->imageChunk->label1, 0, 4);
  memset(s.Image(0)->imageChunk->label2, 0, 4);
  surface.Clear();
  PaintImageText(surface.dc(), kPortal);
  EXPECT_TRUE(Empty(surface.LitBox(kSide / 2 - 2, 20, kSide / 2 + 30, 80)));
  EXPECT_TRUE(Empty(surface.LitBox(0, kSide / 2 + 10, 40, kSide / 2 + 50)));
}

TEST_F(OverlayTest, ScaleBarAtTheRightEdge) {
  // 256 mm over 256 pixels on 512: a 50 mm bar of 100 pixels about the middle.
  OverlayStudy s(1, 1, false);
  gFontColor = 4; // green
  Show(kPortal, s.Image(0));
  Surface surface(kSide);
  PaintImageText(surface.dc(), kPortal);
  const int x = kSide - 3;
  for (int y = 206; y < 306; y += 7) EXPECT_EQ(kGreen, surface.At(x, y)) << y;
  EXPECT_FALSE(surface.Lit(x, 195));
  EXPECT_FALSE(surface.Lit(x, 200));
  // Ticks 10 pixels long pointing left, at every 20 pixels.
  for (int y : {206, 226, 246, 266, 286, 306}) {
    EXPECT_EQ(kGreen, surface.At(x - 5, y)) << y;
    EXPECT_FALSE(surface.Lit(x - 15, y)) << y;
  }
  EXPECT_FALSE(surface.Lit(x - 5, 216));
  // The label below the bottom tick.
  RECT label = surface.LitBox(kSide - 45, 312, kSide, 390);
  ASSERT_FALSE(Empty(label));
  EXPECT_GE(label.top, 316);
  EXPECT_LE(label.right, kSide - 2); // right-aligned at side - 3; a glyph may overhang by one
  // No pixels per mm: no bar.
  s.Image(0)->imageChunk->pixelsPerMm = 0;
  surface.Clear();
  PaintImageText(surface.dc(), kPortal);
  EXPECT_TRUE(Empty(surface.LitBox(kSide - 20, 200, kSide, 310)));
}

TEST_F(OverlayTest, TextColourBackgroundAndPrinting) {
  OverlayStudy s(1, 1, false);
  Show(kPortal, s.Image(0));
  Surface surface(kSide);
  gFontColor = 3; // red text
  PaintImageText(surface.dc(), kPortal);
  RECT box = surface.LitBox(0, 0, 160, 120);
  ASSERT_FALSE(Empty(box));
  int red = 0, other = 0;
  for (int y = box.top; y < box.bottom; y++)
    for (int x = box.left; x < box.right; x++) {
      COLORREF c = surface.At(x, y);
      if (!(c & 0xFFFFFF)) continue;
      if (GetGValue(c) == 0 && GetBValue(c) == 0)
        red++;
      else
        other++;
    }
  EXPECT_GT(red, 20);
  EXPECT_EQ(0, other);
  // Opaque white background: the text's cells fill with white.
  gFontBackground = 2;
  surface.Clear();
  PaintImageText(surface.dc(), kPortal);
  EXPECT_GT(surface.CountColour(0, 0, 160, 120, kWhite), 200);
  // Printing: white text on a transparent background, whatever the settings.
  gPrinting = 1;
  surface.Clear();
  PaintImageText(surface.dc(), kPortal);
  box = surface.LitBox(0, 0, 160, 120);
  ASSERT_FALSE(Empty(box));
  EXPECT_EQ(0, surface.CountColour(0, 0, 160, 120, kRed));
  EXPECT_GT(surface.CountColour(0, 0, 160, 120, kWhite), 10);
  EXPECT_LT(surface.CountColour(0, 0, 160, 120, kWhite), 160 * 120 / 3);
}

TEST_F(OverlayTest, StudyWithoutFileShowsItsPathOnly) {
  OverlayStudy s(2, 1, false);
  s.study.indexChunk = nullptr;
  Show(kPortal, s.Image(1));
  Surface surface(kSide);
  PaintImageText(surface.dc(), kPortal);
  RECT box = surface.LitBox(0, 0, kSide, kSide);
  ASSERT_FALSE(Empty(box));
  EXPECT_GE(box.left, 20);
  EXPECT_GE(box.top, 10);
  EXPECT_LT(box.bottom, 90);
}

TEST_F(OverlayTest, NothingForBlankImageOrLabelingOff) {
  OverlayStudy s(1, 1, false);
  Surface surface(kSide);
  Show(kPortal, s.Image(0));
  gLabeling = 0;
  PaintImageText(surface.dc(), kPortal);
  EXPECT_TRUE(Empty(surface.LitBox(0, 0, kSide, kSide)));
  gLabeling = 1;
  ImageRecord blank;
  memset(&blank, 0, sizeof(blank));
  ImageRecord* saved = gBlankImage;
  gBlankImage = &blank;
  Show(kPortal, &blank);
  PaintImageText(surface.dc(), kPortal);
  PaintScoutLines(surface.dc(), kPortal);
  gBlankImage = saved;
  EXPECT_TRUE(Empty(surface.LitBox(0, 0, kSide, kSide)));
  Show(kPortal, nullptr);
  PaintImageText(surface.dc(), kPortal);
  PaintImageText(surface.dc(), -1);
  PaintImageText(surface.dc(), kPortals);
  PaintScoutLines(surface.dc(), kPortals);
  EXPECT_TRUE(Empty(surface.LitBox(0, 0, kSide, kSide)));
}

TEST_F(OverlayTest, UpperRightNoteAboveTheWindowBlock) {
  OverlayStudy s(1, 1, false);
  Show(kPortal, s.Image(0));
  Surface surface(kSide);
  PaintImageText(surface.dc(), kPortal);
  RECT without = surface.LitBox(kSide / 2, 0, kSide, 160);
  ASSERT_FALSE(Empty(without));
  snprintf(gUpperRightNote.text, sizeof(gUpperRightNote.text), "NOTE\nSECOND");
  snprintf(gUpperRightNote.face, sizeof(gUpperRightNote.face), "Arial");
  for (int i = 0; i < 6; i++) gUpperRightNote.scale[i] = 1.0;
  s.si.scan.bedPosition = 1010; // above URParam1 0
  surface.Clear();
  PaintImageText(surface.dc(), kPortal);
  RECT with = surface.LitBox(kSide / 2, 0, kSide, 200);
  EXPECT_GT(with.bottom, without.bottom + 15); // the window block moved down two lines
  RECT out;
  RECT portalRect = {0, 0, kSide, kSide};
  PaintUpperRightText(surface.dc(), &s.study, &portalRect, &out, 0);
  EXPECT_GT(out.top, 3 + 15);
  EXPECT_EQ(kSide / 2, out.left);
  EXPECT_EQ(kSide - 3, out.right);
  s.si.scan.bedPosition = 1000; // not above: the rectangle stays
  PaintUpperRightText(surface.dc(), &s.study, &portalRect, &out, 0);
  EXPECT_EQ(3, out.top);
}

TEST_F(OverlayTest, ScoutThumbnailBesideTheLowerRightBlock) {
  OverlayStudy s(3, 1, true);
  gScoutThumb = 1;
  Show(kPortal, s.Image(2));
  Surface surface(kSide);
  PaintImageText(surface.dc(), kPortal);
  // The scout's grey (200) in a square at the right edge, over the block's height.
  const COLORREF grey = RGB(200, 200, 200);
  int n = surface.CountColour(kSide - 150, kSide - 250, kSide, kSide, grey);
  EXPECT_GT(n, 1000);
  RECT box = {kSide, kSide, 0, 0};
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++)
      if (surface.At(x, y) == grey) {
        if (x < box.left) box.left = x;
        if (y < box.top) box.top = y;
        if (x + 1 > box.right) box.right = x + 1;
        if (y + 1 > box.bottom) box.bottom = y + 1;
      }
  EXPECT_EQ(kSide, box.right);
  EXPECT_NEAR(box.right - box.left, box.bottom - box.top, 2); // square
  // Without the setting no thumbnail.
  gScoutThumb = 0;
  surface.Clear();
  PaintImageText(surface.dc(), kPortal);
  EXPECT_EQ(0, surface.CountColour(0, 0, kSide, kSide, grey));
}

TEST_F(OverlayTest, DeviceContextLeftAsFound) {
  OverlayStudy s(3, 1, true);
  gScoutThumb = 1;
  gFontBackground = 1;
  Surface surface(kSide);
  HDC dc = surface.dc();
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_BASELINE | TA_CENTER);
  SetStretchBltMode(dc, HALFTONE);
  MoveToEx(dc, 17, 19, nullptr);
  HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT), pen = GetCurrentObject(dc, OBJ_PEN),
          brush = GetCurrentObject(dc, OBJ_BRUSH);
  DWORD objects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (int round = 0; round < 20; round++) {
    Show(kPortal, s.Image(1 + round % 3));
    PaintImageText(dc, kPortal);
    Show(kPortal, s.Image(0));
    PaintImageText(dc, kPortal);
    PaintScoutLines(dc, kPortal);
  }
  EXPECT_EQ(font, GetCurrentObject(dc, OBJ_FONT));
  EXPECT_EQ(pen, GetCurrentObject(dc, OBJ_PEN));
  EXPECT_EQ(brush, GetCurrentObject(dc, OBJ_BRUSH));
  EXPECT_EQ(RGB(1, 2, 3), GetTextColor(dc));
  EXPECT_EQ(RGB(4, 5, 6), GetBkColor(dc));
  EXPECT_EQ(TRANSPARENT, GetBkMode(dc));
  EXPECT_EQ((UINT)(TA_BASELINE | TA_CENTER), GetTextAlign(dc));
  EXPECT_EQ(HALFTONE, GetStretchBltMode(dc));
  POINT at;
  GetCurrentPositionEx(dc, &at);
  EXPECT_EQ(17, at.x);
  EXPECT_EQ(19, at.y);
  // Every font and pen made is deleted again (where the system counts them).
  if (objects > 0) {
    EXPECT_EQ(objects, GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
  }
}

// ---- scout reference lines ----

// An axial scout of 256 mm in 256 pixels and sagittal slices 20 cm across at the
// given left offsets: on a 512 portal the lines are vertical at x = 256 + 2 x left,
// from y = 56 to 456.
void MakeScoutGeometry(OverlayStudy* s, const float* lefts, int count) {
  ImageChunk& scout = s->si.scout.image;
  scout.planeAngle1 = scout.planeAngle2 = scout.planeAngle3 = 0;
  scout.fovCm = 25.6f;
  scout.pixelsPerMm = 1.0f;
  scout.rows = scout.columns = 256;
  scout.sliceCentre1 = scout.sliceCentre2 = scout.sliceCentre3 = 0;
  for (int i = 0; i < count && i < (int)s->si.images.size(); i++) {
    ImageChunk& c = s->si.images[(size_t)i];
    c.planeAngle1 = 90;
    c.planeAngle2 = c.planeAngle3 = 0;
    c.fovCm = 20;
    c.sliceCentre1 = lefts[i];
    c.sliceCentre2 = c.sliceCentre3 = 0;
  }
}

TEST_F(OverlayTest, ScoutLinesAcrossTheScout) {
  OverlayStudy s(3, 1, true);
  const float lefts[3] = {-40, 0, 40};
  MakeScoutGeometry(&s, lefts, 3);
  Show(kPortal, s.Image(0));
  Surface surface(kSide);
  PaintScoutLines(surface.dc(), kPortal);
  for (int x : {176, 256, 336}) {
    for (int y = 130; y < 400; y += 9) EXPECT_EQ(kWhite, surface.At(x, y)) << x << "," << y;
    EXPECT_FALSE(surface.Lit(x, 40)) << x;
    EXPECT_FALSE(surface.Lit(x, 470)) << x;
  }
  EXPECT_TRUE(Empty(surface.LitBox(190, 130, 240, 400))); // between the lines
  // Slice numbers beside the lines near their ends: slice 1 at 0.07 (y 84), slice 2
  // at 0.93 (y 428), slice 3 at 0.14 (y 112).
  // Each window is 30 rows of its line (30 lit pixels) plus the number's.
  EXPECT_GT(surface.CountLit(161, 69, 192, 99), 33);
  EXPECT_GT(surface.CountLit(241, 413, 272, 443), 33);
  EXPECT_GT(surface.CountLit(321, 97, 352, 127), 33);
  EXPECT_EQ(30, surface.CountLit(241, 241, 272, 271)); // no number at the middle
  // Zoomed twice about the centre: 128 rows from (64, 64); the middle line stays,
  // the others move out to x = 96 and 416.
  s.Image(0)->sourceX = s.Image(0)->sourceY = 64;
  s.Image(0)->sourceWidth = s.Image(0)->sourceHeight = 128;
  surface.Clear();
  PaintScoutLines(surface.dc(), kPortal);
  EXPECT_EQ(kWhite, surface.At(256, 256));
  EXPECT_EQ(kWhite, surface.At(96, 256));
  EXPECT_EQ(kWhite, surface.At(416, 256));
  EXPECT_FALSE(surface.Lit(176, 256));
}

TEST_F(OverlayTest, ScoutLineColoursOnThePage) {
  // 6 up: the scout in portal 7, slices 1 and 2 in portals 8 and 9, 9 active.
  OverlayStudy s(3, 1, true);
  const float lefts[3] = {-40, 0, 40};
  MakeScoutGeometry(&s, lefts, 3);
  gScreenFormat = 3;
  Show(7, s.Image(0));
  Show(8, s.Image(1));
  Show(9, s.Image(2));
  // The rest of the page is empty: the blank image.
  ImageRecord blank;
  memset(&blank, 0, sizeof(blank));
  ImageRecord* savedBlank = gBlankImage;
  gBlankImage = &blank;
  for (int p = 10; p <= 12; p++) Show(p, &blank);
  gActivePortal = 9;
  Surface surface(kSide);
  PaintScoutLines(surface.dc(), 7);
  EXPECT_EQ(kRed, surface.At(176, 256));
  EXPECT_EQ(kCyan, surface.At(256, 256));
  EXPECT_EQ(kWhite, surface.At(336, 256));
  // Frame selection: the slice selected for film again in yellow.
  OperatingMode = ModeFrameSelection;
  s.Image(3)->flags |= ImageSelected;
  surface.Clear();
  PaintScoutLines(surface.dc(), 7);
  EXPECT_EQ(kRed, surface.At(176, 256));
  EXPECT_EQ(kYellow, surface.At(336, 256));
  // Printing: every line white.
  OperatingMode = ModeIdle;
  gPrinting = 1;
  surface.Clear();
  PaintScoutLines(surface.dc(), 7);
  EXPECT_EQ(kWhite, surface.At(176, 256));
  EXPECT_EQ(kWhite, surface.At(256, 256));
  // In stack mode, or on a scout of a study that is not a scout, no colours / nothing.
  gPrinting = 0;
  gStackMode = 1;
  surface.Clear();
  PaintScoutLines(surface.dc(), 7);
  EXPECT_EQ(kWhite, surface.At(256, 256));
  gStackMode = 0;
  // A portal never given an image counts by its page position (10 is the third).
  gPortalTable[10].image = nullptr;
  surface.Clear();
  PaintScoutLines(surface.dc(), 7);
  EXPECT_EQ(kRed, surface.At(336, 256));
  gBlankImage = savedBlank;
  Show(7, s.Image(1));
  surface.Clear();
  PaintScoutLines(surface.dc(), 7);
  EXPECT_TRUE(Empty(surface.LitBox(0, 0, kSide, kSide)));
}

TEST_F(OverlayTest, SlabOutlinesOfA3DScan) {
  // Four partitions from 30 mm right to 30 mm left: the white outline from the first
  // line (x = 196) to the last (x = 316), closed at y = 56 and 456.
  OverlayStudy s(4, 1, true);
  s.si.scan.acquiredPartitions = 4;
  const float lefts[4] = {-30, -10, 10, 30};
  MakeScoutGeometry(&s, lefts, 4);
  Show(kPortal, s.Image(0));
  Surface surface(kSide);
  PaintScoutLines(surface.dc(), kPortal);
  EXPECT_EQ(kWhite, surface.At(196, 256));
  EXPECT_EQ(kWhite, surface.At(316, 256));
  EXPECT_FALSE(surface.Lit(236, 256)); // inner partitions are not drawn
  EXPECT_FALSE(Empty(surface.LitBox(250, 54, 262, 59)));
  EXPECT_FALSE(Empty(surface.LitBox(250, 453, 262, 459)));
  // On the page: the shown partitions 2..3 in red, the active one in cyan.
  gScreenFormat = 3;
  Show(7, s.Image(0));
  Show(8, s.Image(2));
  Show(9, s.Image(3));
  gActivePortal = 9;
  surface.Clear();
  PaintScoutLines(surface.dc(), 7);
  EXPECT_EQ(kRed, surface.At(236, 256));
  EXPECT_EQ(kCyan, surface.At(276, 256));
  EXPECT_EQ(kWhite, surface.At(196, 256));
  RECT top = surface.LitBox(240, 50, 270, 62);
  ASSERT_FALSE(Empty(top));
  EXPECT_EQ(kRed, surface.At(256, top.top));
}

} // namespace

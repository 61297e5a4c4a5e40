// Portal layout, the portal under a point, display scale, zoom and pan, format
// changes, and the mapping of studies and images onto portals with their pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
#include "state/display_state.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/portal_fixtures.h"

namespace {

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    ResetPortalState(1280, 1024);
  }
  void TearDown() override { ReleasePortalState(); }
  // The image index each portal of the current format shows (-1 blank, -2 none).
  std::vector<int> Shown(StudyRecord* study) {
    std::vector<int> out;
    const ScreenFormat& f = gFormatTable[gScreenFormat];
    for (int k = f.firstPortal; k < f.firstPortal + f.portalCount; k++) {
      ImageRecord* image = gPortalTable[k].image;
      if (!image)
        out.push_back(-2);
      else if (image == gBlankImage)
        out.push_back(-1);
      else
        out.push_back((int)(image - study->images));
    }
    return out;
  }
  MessageBoxRecorder boxes_;
};

// Layout: format, side, x offset of the first column, first portal, count.
struct LayoutCase {
  int width, height, format, side, offset, first, count;
};

const LayoutCase kLayouts[] = {
    {1280, 1024, 0, 1024, 128, 0, 1},  {1280, 1024, 1, 640, 0, 1, 2},   {1280, 1024, 2, 512, 128, 3, 4},
    {1280, 1024, 3, 426, 1, 7, 6},     {1280, 1024, 4, 320, 0, 13, 12}, {1280, 1024, 5, 256, 0, 25, 20},
    {1280, 971, 0, 971, 154, 0, 1},    {1280, 971, 5, 242, 35, 25, 20}, {800, 600, 0, 600, 100, 0, 1},
    {800, 600, 1, 400, 0, 1, 2},       {800, 600, 2, 300, 100, 3, 4},   {800, 600, 3, 266, 1, 7, 6},
    {800, 600, 4, 200, 0, 13, 12},     {800, 600, 5, 150, 25, 25, 20},
};

TEST_F(PortalTest, LayoutOfEveryFormat) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " format " + std::to_string(c.format));
    SetImageArea(c.width, c.height);
    const ScreenFormat& f = gFormatTable[c.format];
    EXPECT_EQ(c.side, f.side);
    EXPECT_EQ(c.first, f.firstPortal);
    EXPECT_EQ(c.count, f.portalCount);
    for (int i = 0; i < f.portalCount; i++) {
      const PortalRecord& p = gPortalTable[f.firstPortal + i];
      int row = i / f.columns, column = i % f.columns;
      EXPECT_EQ(c.offset + c.side * column, p.left) << i;
      EXPECT_EQ(c.side * row, p.top) << i;
      EXPECT_EQ(p.left + c.side, p.right) << i;
      EXPECT_EQ(p.top + c.side, p.bottom) << i;
      EXPECT_TRUE(p.region != nullptr);
    }
  }
  // The portals of the special screens are not laid out here.
  EXPECT_EQ(0, gPortalTable[45].right);
  EXPECT_EQ(0, gPortalTable[kPrintPortal].right);
}

struct PointCase {
  int x, y, expected;
};

TEST_F(PortalTest, PortalFromPointEdges) {
  ImageRecord dummy = {};
  gScreenFormat = 2;  // 4 up: (128, 0)-(640, 512), (640, 0)-(1152, 512), then the second row
  for (int k = 3; k <= 6; k++) gPortalTable[k].image = &dummy;
  const PointCase cases[] = {
      {128, 0, 3},    {639, 511, 3},  {640, 0, 4},   {1151, 511, 4}, {128, 512, 5},  {640, 512, 6},
      {1151, 1023, 6}, {127, 0, -1},  {1152, 0, -1}, {640, 1024, -1}, {-1, -1, -1},
  };
  for (const PointCase& c : cases) EXPECT_EQ(c.expected, PortalFromPoint(c.x, c.y)) << c.x << "," << c.y;
  // A portal that never showed anything is not found.
  gPortalTable[4].image = nullptr;
  EXPECT_EQ(-1, PortalFromPoint(700, 10));
  gScreenFormat = 9;
  EXPECT_EQ(-1, PortalFromPoint(700, 10));
  gScreenFormat = 2;
  gPortalTable[3].image = gPortalTable[5].image = gPortalTable[6].image = nullptr;
}

TEST_F(PortalTest, DisplayScale) {
  ImageRecord image = {};
  image.sourceHeight = 256;
  EXPECT_DOUBLE_EQ(2.0, ComputeDisplayScale(&image, 512));
  image.sourceHeight = 100;
  EXPECT_DOUBLE_EQ(2.56, ComputeDisplayScale(&image, 256));
  image.sourceHeight = 0;
  EXPECT_DOUBLE_EQ(1.0, ComputeDisplayScale(&image, 512));
  EXPECT_DOUBLE_EQ(1.0, ComputeDisplayScale(nullptr, 512));

  StudyRecord* s = MakePortalStudy(3, 1, false, 64, nullptr);
  ASSERT_NE(nullptr, s);
  gScreenFormat = 3;  // 426-pixel portals
  SetImageDisplayScales(s);
  for (int i = 0; i < s->imageCount; i++) EXPECT_DOUBLE_EQ(426.0 / 64, s->images[i].zoom);
  SetImageDisplayScales(nullptr);
}

TEST_F(PortalTest, ZoomDragKeepsAnchorCentreAndLimits) {
  StudyRecord* s = MakePortalStudy(1, 1, false, 256, nullptr);
  ASSERT_NE(nullptr, s);
  ImageRecord* image = &s->images[0];
  gScreenFormat = 0;
  gZoomAnchorX = 0;
  gZoomAnchorY = 0;
  gZoomAnchorWidth = 256;
  gZoomAnchorHeight = 256;
  // At the very top of the window: the smallest rectangle, 2 x 2, about the centre.
  ZoomPanFromMouse(640, 0, image, 0, kMouseLeftButton);
  EXPECT_EQ(2, image->sourceWidth);
  EXPECT_EQ(2, image->sourceHeight);
  EXPECT_EQ(127, image->sourceX);
  EXPECT_EQ(127, image->sourceY);
  EXPECT_DOUBLE_EQ(1024.0 / 2, image->zoom);
  // Half way down: half the image, made even, still centred.
  ZoomPanFromMouse(640, 512, image, 0, kMouseLeftButton);
  EXPECT_EQ(128, image->sourceWidth);
  EXPECT_EQ(64, image->sourceX);
  EXPECT_EQ(64, image->sourceY);
  // Odd sizes lose their remainder: 256 x 301 / 1024 = 75.25 -> 75 -> 74.
  ZoomPanFromMouse(640, 301, image, 0, kMouseLeftButton);
  EXPECT_EQ(74, image->sourceWidth);
  // At the bottom: the whole image starting at 0.
  ZoomPanFromMouse(640, 1024, image, 0, kMouseLeftButton);
  EXPECT_EQ(256, image->sourceWidth);
  EXPECT_EQ(0, image->sourceX);
  EXPECT_EQ(0, image->sourceY);
  // Past the bottom (a captured mouse): no more than the whole image.
  ZoomPanFromMouse(640, 2000, image, 0, kMouseLeftButton);
  EXPECT_EQ(256, image->sourceWidth);
  EXPECT_EQ(256, image->sourceHeight);
}

TEST_F(PortalTest, PanNeedsArmingAndStaysInside) {
  StudyRecord* s = MakePortalStudy(1, 1, false, 256, nullptr);
  ASSERT_NE(nullptr, s);
  ImageRecord* image = &s->images[0];
  gScreenFormat = 0;
  image->sourceX = 10;
  image->sourceY = 20;
  image->sourceWidth = 64;
  image->sourceHeight = 64;
  gPanArmed = 0;
  ZoomPanFromMouse(640, 512, image, 0, 0);
  EXPECT_EQ(1, gPanArmed);
  EXPECT_EQ(10, image->sourceX);  // the arming move does not pan
  EXPECT_EQ(20, image->sourceY);
  // The window's centre puts the rectangle's centre on the image's: 256 - 32 - 128.
  ZoomPanFromMouse(640, 512, image, 0, 0);
  EXPECT_EQ(96, image->sourceX);
  EXPECT_EQ(96, image->sourceY);
  // The left edge of the window: the rectangle ends a pixel before the last column.
  ZoomPanFromMouse(0, 0, image, 0, 0);
  EXPECT_EQ(256 - 64 - 1, image->sourceX);
  EXPECT_EQ(256 - 64 - 1, image->sourceY);
  // The far corner: clamped to 0.
  ZoomPanFromMouse(1280, 1024, image, 0, 0);
  EXPECT_EQ(0, image->sourceX);
  EXPECT_EQ(0, image->sourceY);
  EXPECT_DOUBLE_EQ(1024.0 / 64, image->zoom);
  gPanArmed = 0;
}

// Echo-order positions: n, images, slices, images per slice, scout, position.
struct PositionCase {
  int n, count, slices, perSlice;
  bool scout;
  int position;
};

TEST(DisplayPosition, EchoWalk) {
  const PositionCase cases[] = {
      // 2 slices x 3 echoes, no scout: order 0, 3, 1, 4, 2, 5.
      {0, 6, 2, 3, false, 0}, {3, 6, 2, 3, false, 1}, {1, 6, 2, 3, false, 2},
      {4, 6, 2, 3, false, 3}, {2, 6, 2, 3, false, 4}, {5, 6, 2, 3, false, 5},
      // With a scout: 1, 4, 2, 5, 3, 6 after the scout.
      {0, 7, 2, 3, true, 0},  {1, 7, 2, 3, true, 1},  {4, 7, 2, 3, true, 2},
      {2, 7, 2, 3, true, 3},  {6, 7, 2, 3, true, 6},
      // One slice: the storage order.
      {2, 3, 1, 3, false, 2},
  };
  for (const PositionCase& c : cases)
    EXPECT_EQ(c.position, DisplayPositionOfImage(c.n, c.count, c.slices, c.perSlice, c.scout, true)) << c.n;
  EXPECT_EQ(4, DisplayPositionOfImage(4, 7, 2, 3, true, false));
  // An image the walk cannot reach keeps its own number; no endless walk on 0 echoes.
  EXPECT_EQ(9, DisplayPositionOfImage(9, 6, 2, 3, false, true));
  EXPECT_EQ(3, DisplayPositionOfImage(3, 6, 2, 0, false, true));
}

TEST_F(PortalTest, FormatChangeKeepsActiveImage) {
  StudyRecord* s = MakePortalStudy(9, 1, true, 32, nullptr);
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;
  // 4 up, the fifth non-scout image active (page 1: scout, 4, 5, 6).
  gScreenFormat = 2;
  gFormatTable[2].page = 1;
  MapImagesToPortals(s);
  gActivePortal = 3 + 2;
  ASSERT_EQ(&s->images[5], gPortalTable[5].image);

  FormatPlacement placement;
  ComputeFormatPlacement(s, gActivePortal, 3, false, &placement);
  EXPECT_EQ(0, placement.page);
  EXPECT_EQ(7 + 5, placement.activePortal);
  EXPECT_EQ(1, placement.scoutFirst);

  SetScreenFormat(s, 3);
  EXPECT_EQ(3, gScreenFormat);
  EXPECT_EQ(3, gRenderFormat);
  EXPECT_EQ(0, gFormatTable[3].page);
  EXPECT_EQ(12, gActivePortal);
  EXPECT_EQ(&s->images[5], gPortalTable[12].image);
  EXPECT_EQ(&s->images[0], gPortalTable[7].image);

  // 1 up: positions are pages; the scout is page 0.
  SetScreenFormat(s, 0);
  EXPECT_EQ(5, gFormatTable[0].page);
  EXPECT_EQ(0, gActivePortal);
  EXPECT_EQ(&s->images[5], gPortalTable[0].image);

  // Back to 4 up from the scout: page 0.
  gFormatTable[0].page = 0;
  MapImagesToPortals(s);
  SetScreenFormat(s, 2);
  EXPECT_EQ(0, gFormatTable[2].page);
  EXPECT_EQ(3, gActivePortal);

  // Without an active portal: page 0, none active.
  gActivePortal = -1;
  gFormatTable[4].page = 2;
  SetScreenFormat(s, 4);
  EXPECT_EQ(0, gFormatTable[4].page);
  EXPECT_EQ(-1, gActivePortal);
  // The blank image in the active portal counts as none.
  ComputeFormatPlacement(s, 4, 2, false, &placement);
  EXPECT_EQ(4, placement.activePortal);
  gPortalTable[4].image = gBlankImage;
  ComputeFormatPlacement(s, 4, 2, false, &placement);
  EXPECT_EQ(-1, placement.activePortal);
}

TEST_F(PortalTest, FormatChangeWithoutScoutAndInEchoOrder) {
  StudyRecord* s = MakePortalStudy(2, 3, false, 32, nullptr);
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;
  gDisplayByEcho = 1;
  gScreenFormat = 3;
  MapImagesToPortals(s);
  gActivePortal = 7 + 3;  // image 4, position 3
  ASSERT_EQ(&s->images[4], gPortalTable[10].image);
  SetScreenFormat(s, 1);  // 2 up: page 1, second portal
  EXPECT_EQ(1, gFormatTable[1].page);
  EXPECT_EQ(2, gActivePortal);
  EXPECT_EQ(&s->images[4], gPortalTable[2].image);
}

struct CountCase {
  int count, format;
};

TEST_F(PortalTest, FormatForCount) {
  const CountCase cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3},
                             {7, 4}, {12, 4}, {13, 5}, {19, 5}, {20, 5}, {400, 5}};
  for (const CountCase& c : cases) EXPECT_EQ(c.format, FormatForImageCount(c.count)) << c.count;
  gScreenFormat = 0;
  gActivePortal = 3;
  gFormatTable[2].page = 3;
  SetScreenFormatForCount(4);
  EXPECT_EQ(2, gScreenFormat);
  EXPECT_EQ(0, gFormatTable[2].page);
  EXPECT_EQ(-1, gActivePortal);
  // 20 up is set again even when current: its page goes back to 0.
  gScreenFormat = 5;
  gFormatTable[5].page = 2;
  SetScreenFormatForCount(40);
  EXPECT_EQ(0, gFormatTable[5].page);
}

TEST(FormatMenu, Commands) {
  const uint32_t expected[] = {4104, 4128, 4105, 4106, 4107, 4108};
  for (int f = 0; f < 6; f++) EXPECT_EQ(expected[f], FormatMenuCommand(f));
  EXPECT_EQ(0u, FormatMenuCommand(6));
  EXPECT_EQ(0u, FormatMenuCommand(-1));
}

// Pages of the mapping: format, page, by echo, the images of the portals.
struct PageCase {
  int format, page;
  bool byEcho;
  std::vector<int> images;
};

TEST_F(PortalTest, TileModePagesWithScout) {
  StudyRecord* s = MakePortalStudy(9, 1, true, 32, nullptr);
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;
  const PageCase cases[] = {
      {2, 0, false, {0, 1, 2, 3}},  {2, 1, false, {0, 4, 5, 6}},     {2, 2, false, {0, 7, 8, 9}},
      {2, 3, false, {0, -1, -1, -1}}, {0, 0, false, {0}},            {0, 3, false, {3}},
      {0, 9, false, {9}},            {0, 10, false, {-1}},            {1, 4, false, {0, 5}},
      {3, 1, false, {0, 6, 7, 8, 9, -1}}, {5, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " page " + std::to_string(c.page));
    gScreenFormat = c.format;
    gFormatTable[c.format].page = (uint16_t)c.page;
    MapImagesToPortals(s);
    EXPECT_EQ(c.images, Shown(s));
    int plan[45];
    int n = PlanPortalImages(s, c.format, c.page, false, plan, 45);
    EXPECT_EQ(std::vector<int>(plan, plan + n), c.images);
  }
}

TEST_F(PortalTest, TileModeEchoOrder) {
  StudyRecord* s = MakePortalStudy(2, 3, false, 32, nullptr);
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;
  gDisplayByEcho = 1;
  gScreenFormat = 3;
  MapImagesToPortals(s);
  EXPECT_EQ((std::vector<int>{0, 3, 1, 4, 2, 5}), Shown(s));
  gDisplayByEcho = 0;
  MapImagesToPortals(s);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), Shown(s));
  int order[6];
  ASSERT_EQ(6, DisplayOrder(s, true, order, 6));
  EXPECT_EQ((std::vector<int>{0, 3, 1, 4, 2, 5}), std::vector<int>(order, order + 6));
  // A page past the images shows blanks only.
  gScreenFormat = 2;
  gFormatTable[2].page = 2;
  gDisplayByEcho = 1;
  MapImagesToPortals(s);
  EXPECT_EQ((std::vector<int>{-1, -1, -1, -1}), Shown(s));
  gFormatTable[2].page = 1;
  MapImagesToPortals(s);
  EXPECT_EQ((std::vector<int>{2, 5, -1, -1}), Shown(s));
}

TEST_F(PortalTest, EchoOrderWithScout) {
  StudyRecord* s = MakePortalStudy(3, 2, true, 16, nullptr);
  ASSERT_NE(nullptr, s);
  gDisplayByEcho = 1;
  int plan[45];
  int n = PlanPortalImages(s, 5, 0, true, plan, 45);
  ASSERT_EQ(20, n);
  // Scout, then echo 1 of slices 1..3 (1, 3, 5), then echo 2 (2, 4, 6).
  EXPECT_EQ((std::vector<int>{0, 1, 3, 5, 2, 4, 6}), std::vector<int>(plan, plan + 7));
  EXPECT_EQ(-1, plan[7]);
}

// An image gets its device bitmap when a paint has to stretch it (mapping makes
// none) and gives it up when it leaves the page.
TEST_F(PortalTest, DeviceBitmapsFollowThePage) {
  StudyRecord* s = MakePortalStudy(9, 1, true, 32, nullptr);
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;
  gScreenFormat = 2;
  MapImagesToPortals(s);
  for (int i = 0; i <= 9; i++) EXPECT_TRUE(s->images[i].deviceBitmap == nullptr) << i;
  auto paintedByStretch = [&] {
    for (int k = 3; k <= 6; k++)
      if (gPortalTable[k].image != gBlankImage) EnsureImageDeviceBitmap(gPortalTable[k].image, "test");
  };
  paintedByStretch();
  for (int i = 0; i <= 3; i++) EXPECT_TRUE(s->images[i].deviceBitmap != nullptr) << i;
  gFormatTable[2].page = 1;
  MapImagesToPortals(s);
  EXPECT_TRUE(s->images[0].deviceBitmap != nullptr);  // the scout stays on every page
  for (int i = 1; i <= 3; i++) EXPECT_TRUE(s->images[i].deviceBitmap == nullptr) << i;
  for (int i = 4; i <= 6; i++) EXPECT_TRUE(s->images[i].deviceBitmap == nullptr) << i;
  paintedByStretch();
  for (int i = 4; i <= 6; i++) EXPECT_TRUE(s->images[i].deviceBitmap != nullptr) << i;
  EXPECT_EQ(s, gPortalTable[4].study);
  EXPECT_EQ(4, gPortalTable[4].imageIndex);
  EXPECT_EQ(4, gPortalTable[4].studyImageNumber);
  // A portal emptied onto the blank image keeps its earlier image's bitmap until the
  // portal shows something else.
  gFormatTable[2].page = 3;
  MapImagesToPortals(s);
  for (int k = 4; k <= 6; k++) EXPECT_EQ(gBlankImage, gPortalTable[k].image);
  gFormatTable[2].page = 0;
  MapImagesToPortals(s);
  for (int i = 4; i <= 6; i++) EXPECT_TRUE(s->images[i].deviceBitmap == nullptr) << i;
  paintedByStretch();
  for (int i = 1; i <= 3; i++) EXPECT_TRUE(s->images[i].deviceBitmap != nullptr) << i;
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(PortalTest, AssignKeepsBitmapShownEarlierOnPage) {
  StudyRecord* s = MakePortalStudy(4, 1, false, 16, nullptr);
  ASSERT_NE(nullptr, s);
  gScreenFormat = 2;
  gActiveStudy = s;
  MapImagesToPortals(s);
  // Portal 5 shows image 2 (painted by a stretch: it has a bitmap); portal 3
  // (earlier) is made to show image 2 too.
  EnsureImageDeviceBitmap(&s->images[2], "test");
  AssignPortalImage(3, 2, s);
  gPortalTable[3].image = &s->images[2];
  EXPECT_TRUE(s->images[0].deviceBitmap == nullptr);  // no earlier portal showed image 0
  AssignPortalImage(5, 3, s);
  EXPECT_TRUE(s->images[2].deviceBitmap != nullptr);  // portal 3 before it still shows image 2
  // A portal whose study has been closed deletes nothing.
  StudyRecord other = {};
  gPortalTable[6].study = &other;
  gPortalTable[6].imageIndex = 0;
  AssignPortalImage(6, 1, s);
  EXPECT_EQ(s, gPortalTable[6].study);
}

TEST_F(PortalTest, DisplayCopies) {
  StudyRecord* s = MakePortalStudy(4, 1, false, 64, [](int32_t i, int32_t x, int32_t y) -> int16_t {
    return (int16_t)(x * 64);
  });
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;
  gScreenFormat = 2;
  MapImagesToPortals(s);
  ImageRecord* copy = gPortalTable[3].displayCopy;
  ASSERT_TRUE(copy != nullptr);
  ASSERT_NE(&s->images[0], copy);
  EXPECT_EQ(512, copy->dibHeader->header.width);
  EXPECT_EQ(512, copy->dibHeader->header.height);
  EXPECT_EQ(512, copy->sourceWidth);
  EXPECT_EQ(0, copy->sourceX);
  EXPECT_TRUE(copy->deviceBitmap != nullptr);
  // The image keeps its own DIB and rectangle.
  EXPECT_EQ(64, s->images[0].sourceWidth);
  EXPECT_EQ(64, s->images[0].dibHeader->header.width);

  // 20 up, unzoomed: no copy even with interpolation on; zoomed past 1.005: a copy.
  gScreenFormat = 5;
  MapImagesToPortals(s);
  EXPECT_TRUE(gPortalTable[25].displayCopy == nullptr);
  s->images[0].sourceWidth = 32;
  s->images[0].sourceHeight = 32;
  MapImagesToPortals(s);
  ASSERT_TRUE(gPortalTable[25].displayCopy != nullptr);
  EXPECT_EQ(256, gPortalTable[25].displayCopy->dibHeader->header.width);
  EXPECT_FALSE(PortalWantsDisplayCopy(&s->images[1], 26));
  // Interpolation off: none, except for the print portal.
  gInterpolation = 0;
  EXPECT_FALSE(PortalWantsDisplayCopy(&s->images[0], 25));
  EXPECT_TRUE(PortalWantsDisplayCopy(&s->images[0], kPrintPortal));
  MapImagesToPortals(s);
  EXPECT_TRUE(gPortalTable[25].displayCopy == nullptr);
  // Empty portals carry the blank image in both slots.
  EXPECT_EQ(gBlankImage, gPortalTable[29].image);
  EXPECT_EQ(gBlankImage, gPortalTable[29].displayCopy);
}

TEST_F(PortalTest, StackModeFourUpSixStudiesFifthActive) {
  StudyRecord* studies[6];
  for (int i = 0; i < 6; i++) {
    studies[i] = MakePortalStudy(3, 1, false, 16, nullptr);
    ASSERT_NE(nullptr, studies[i]);
    studies[i]->topImage = i % 3;
    gOpenStudies[i] = studies[i];
  }
  gStackMode = 1;
  gScreenFormat = 2;
  gActiveStudy = studies[4];
  MapImagesToPortals(studies[4]);
  EXPECT_EQ(&studies[4]->images[1], gPortalTable[3].image);
  EXPECT_EQ(&studies[5]->images[2], gPortalTable[4].image);
  EXPECT_EQ(gBlankImage, gPortalTable[5].image);
  EXPECT_EQ(gBlankImage, gPortalTable[6].image);
  EXPECT_EQ(3, gActivePortal);
  EXPECT_EQ(studies[4], gActiveStudy);
  EXPECT_EQ(1, gPortalTable[3].studyImageNumber);
  EXPECT_EQ(studies[5], gPortalTable[4].study);
  EXPECT_DOUBLE_EQ(512.0 / 256, gBlankImage->zoom);
  // The marks of the study menu: bullets for the shown studies in stack mode.
  char mark[8];
  EXPECT_TRUE(StudyShownOnPage(4, mark, sizeof(mark)));
  EXPECT_STREQ("\x95", mark);
  EXPECT_FALSE(StudyShownOnPage(0, mark, sizeof(mark)));
  EXPECT_STREQ("  ", mark);
  EXPECT_FALSE(StudyShownOnPage(25, mark, sizeof(mark)));

  // The first page for the second study.
  gActiveStudy = studies[1];
  MapStudiesToPortals();
  for (int k = 0; k < 4; k++) EXPECT_EQ(studies[k], gPortalTable[3 + k].study) << k;
  EXPECT_EQ(4, gActivePortal);

  // An active study missing from the list changes nothing.
  StudyRecord* loose = MakePortalStudy(1, 1, false, 16, nullptr);
  ASSERT_NE(nullptr, loose);
  gActiveStudy = loose;
  ImageRecord* before = gPortalTable[3].image;
  MapStudiesToPortals();
  EXPECT_EQ(before, gPortalTable[3].image);
  EXPECT_EQ(4, gActivePortal);
  int positions[45], active = 0;
  EXPECT_EQ(0, PlanPortalStudies(loose, 2, positions, 45, &active));
  EXPECT_EQ(-1, active);
}

TEST_F(PortalTest, NullStudyChangesNothing) {
  ImageRecord dummy = {};
  gPortalTable[7].image = &dummy;
  MapImagesToPortals(nullptr);
  RepaintStudyPortals(nullptr);
  ClearAndRepaintStudy(nullptr);
  EXPECT_EQ(&dummy, gPortalTable[7].image);
  int plan[45];
  EXPECT_EQ(0, PlanPortalImages(nullptr, 3, 0, false, plan, 45));
  gPortalTable[7].image = nullptr;
}

TEST_F(PortalTest, ReceivedScoutSlicesShowTheReceivedRange) {
  StudyRecord* s = MakePortalStudy(6, 1, false, 16, nullptr);
  ASSERT_NE(nullptr, s);
  s->kind = StudyScoutSlices;
  s->firstSlice = 2;
  s->lastSlice = 4;
  gActiveStudy = s;
  gScreenFormat = 3;
  EXPECT_EQ(3, RepaintPortalCount(s));
  MapImagesToPortals(s);
  std::vector<int> shown = Shown(s);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), std::vector<int>(shown.begin(), shown.begin() + 3));
  // Pages past the received images keep every index below the image count.
  int plan[45];
  for (int page = 0; page < 5; page++) {
    int n = PlanPortalImages(s, 3, page, false, plan, 45);
    for (int j = 0; j < n; j++) EXPECT_LT(plan[j], s->imageCount);
  }
  // A range that ends before it starts still maps one portal.
  s->lastSlice = 1;
  EXPECT_EQ(1, RepaintPortalCount(s));
}

struct LabelCase {
  const char* protocol;
  int scan, source;
  const char* label;
};

TEST(StudyMenu, Labels) {
  const LabelCase cases[] = {
      {"abc\\123456789012345678901234567890", 3, 3, "123456789012345678901234..."},
      {"T1 SAG", 3, 3, "T1 SAG"},
      {"dir\\T2 AX", 5, 2, "T2 AX [2]"},
      {"a\\b\\c", 1, 1, "b\\c"},
      {"123456789012345678901234", 1, 1, "123456789012345678901234"},
      {"", 4, 0, " [0]"},
  };
  for (const LabelCase& c : cases) {
    ScanChunk scan = {};
    snprintf(scan.protocolPath, sizeof(scan.protocolPath), "%s", c.protocol);
    scan.scanNumber = (int16_t)c.scan;
    scan.sourceScanNumber = (int16_t)c.source;
    char out[64];
    StudyMenuLabel(&scan, out, sizeof(out));
    EXPECT_STREQ(c.label, out) << c.protocol;
  }
  // A protocol text filling its field without a terminator is read within it.
  ScanChunk full = {};
  memset(full.protocolPath, 'x', sizeof(full.protocolPath));
  full.sourceScanNumber = full.scanNumber;
  char out[64];
  StudyMenuLabel(&full, out, sizeof(out));
  EXPECT_EQ(std::string(24, 'x') + "...", out);
  StudyMenuLabel(nullptr, out, sizeof(out));
  EXPECT_STREQ("", out);
  EXPECT_EQ(4320u + (1u << 16), StudyMenuCommand(0));
  EXPECT_EQ(4320u + (20u << 16), StudyMenuCommand(19));
}

TEST_F(PortalTest, StudyMenuItemTexts) {
  StudyRecord* s = MakePortalStudy(2, 1, false, 16, nullptr);
  ASSERT_NE(nullptr, s);
  snprintf(s->scanChunk->protocolPath, sizeof(s->scanChunk->protocolPath), "site\\T1 COR");
  snprintf(s->scanChunk->seriesDate, sizeof(s->scanChunk->seriesDate), "03/05/2021");
  snprintf(s->patientChunk->comments, sizeof(s->patientChunk->comments), "knee");
  gOpenStudies[0] = s;
  char text[512];
  StudyMenuItemText(0, text, sizeof(text));
  EXPECT_STREQ(" 1.\tT1 COR - knee,  PID-1\\7.3,  03/05/2021", text);
  s->patientChunk->comments[0] = 0;
  StudyMenuItemText(0, text, sizeof(text));
  EXPECT_STREQ(" 1.\tT1 COR,  PID-1\\7.3,  03/05/2021", text);
  s->images[0].patientChunk = nullptr;
  StudyMenuItemText(0, text, sizeof(text));
  EXPECT_STREQ(" 1.\tTemporary", text);
  StudyCloseLabel(s, text, sizeof(text));
  EXPECT_STREQ("", text);
  s->images[0].patientChunk = s->patientChunk;
  StudyCloseLabel(s, text, sizeof(text));
  EXPECT_STREQ("T1 COR", text);
  // Tile mode: no marks.
  char mark[8] = "?";
  StudyShownOnPage(0, mark, sizeof(mark));
  EXPECT_STREQ("", mark);
  // A small buffer is cut, not overrun.
  char small[8];
  StudyMenuItemText(0, small, sizeof(small));
  EXPECT_EQ(7u, strlen(small));
}

TEST_F(PortalTest, ScoutSeriesFromPage) {
  StudyRecord* studies[3];
  for (int i = 0; i < 3; i++) {
    studies[i] = MakePortalStudy(2, 1, false, 16, nullptr);
    ASSERT_NE(nullptr, studies[i]);
  }
  gOpenStudies[0] = studies[0];
  gOpenStudies[1] = studies[1];
  gStackMode = 1;
  gScreenFormat = 2;
  gActiveStudy = studies[0];
  MapStudiesToPortals();
  StudyRecord* series[3] = {nullptr, nullptr, studies[2]};
  EXPECT_TRUE(StartScoutFromPage(series));
  EXPECT_EQ(studies[0], series[0]);
  EXPECT_EQ(studies[1], series[1]);
  EXPECT_EQ(studies[2], series[2]);  // past the first blank portal: left as it was
  // One study on the page: the first entry cleared, no start; an old second entry
  // does not count.
  gOpenStudies[1] = nullptr;
  MapStudiesToPortals();
  StudyRecord* again[3] = {nullptr, studies[2], nullptr};
  EXPECT_FALSE(StartScoutFromPage(again));
  EXPECT_EQ(nullptr, again[0]);
  // Tile mode: never.
  gStackMode = 0;
  StudyRecord* tile[3] = {studies[0], studies[1], nullptr};
  EXPECT_FALSE(StartScoutFromPage(tile));
}

TEST_F(PortalTest, ClearPortalImagesForgetsEveryFormat) {
  StudyRecord* s = MakePortalStudy(4, 1, false, 32, nullptr);
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;
  gScreenFormat = 3;
  MapImagesToPortals(s);
  gScreenFormat = 2;
  MapImagesToPortals(s);
  ClearPortalImages();
  for (int k = 0; k < 45; k++) {
    EXPECT_EQ(nullptr, gPortalTable[k].image) << k;
    EXPECT_EQ(0, gPortalTable[k].studyImageNumber) << k;
    EXPECT_EQ(nullptr, gPortalTable[k].displayCopy) << k;
  }
}

TEST_F(PortalTest, BlankImage) {
  ASSERT_NE(nullptr, gBlankImage);
  EXPECT_EQ(nullptr, gBlankImage->pixels);
  EXPECT_EQ(nullptr, gBlankImage->lut);
  EXPECT_EQ(256, gBlankImage->dibHeader->header.width);
  EXPECT_EQ(256, gBlankImage->dibHeader->header.height);
  EXPECT_EQ(65536u, gBlankImage->dibHeader->header.sizeImage);
  EXPECT_EQ(256u, gBlankImage->dibHeader->header.clrUsed);
  EXPECT_EQ(200, gBlankImage->dibHeader->colours[200].green);
  EXPECT_EQ(256, gBlankImage->sourceWidth);
  EXPECT_TRUE(gBlankImage->deviceBitmap != nullptr);
  EXPECT_TRUE(gBlankImage->palette != nullptr);
  EXPECT_TRUE(gScratchBitmap != nullptr);
  for (int i = 0; i < 65536; i += 997) EXPECT_EQ(0, gBlankImage->dibBits[i]);
  EXPECT_FALSE(ImageHasData(gBlankImage));
}

TEST_F(PortalTest, ImageHasDataStaysInsideTheImage) {
  StudyRecord* s = MakePortalStudy(2, 1, false, 16, nullptr);
  ASSERT_NE(nullptr, s);
  EXPECT_FALSE(ImageHasData(&s->images[0]));
  s->images[0].pixels[255] = 1;
  EXPECT_TRUE(ImageHasData(&s->images[0]));
  // A chunk claiming a larger matrix reads no further than the image.
  s->images[1].imageChunk->rows = 512;
  s->images[1].imageChunk->columns = 512;
  EXPECT_FALSE(ImageHasData(&s->images[1]));
}

}  // namespace

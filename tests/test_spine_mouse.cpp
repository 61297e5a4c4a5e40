// The spine screen's mouse steps without a window: quads one after another up to the
// refusal, the right button's rules, diameter boxes and their axis-aligned corner
// drags, the path's limit, and zooming that keeps marks on their anatomy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display/portals.h"
#include "spine/spine_screen_state.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

std::string sFirst, sSecond;
int32_t sType = DiameterCanal;

class SpineMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    study_ = MakeMemoryStudy(64, 64, 3, 1, [](int32_t, int32_t x, int32_t y) { return (int16_t)(x * 16 + y); });
    ASSERT_NE(nullptr, study_);
    SpineBeginSession();
    SpineLayoutPanes(1000, 700);
    ASSERT_EQ(490, SpinePaneSide());
    gSpineStudy = study_;
    gSpineSource = &study_->images[1];
    ASSERT_EQ(1, SpineLoadImage(gSpineSource, 0, 2048, 4096));
    gSpineUi = SpineScreenUi();
    gSpineUi.showReadouts = [](const char* a, const char* b) {
      sFirst = a;
      sSecond = b;
    };
    gSpineUi.checkedDiameterType = []() { return sType; };
  }
  void TearDown() override {
    SpineEndSession();
    gSpineUi = SpineScreenUi();
    CloseAllStudies();
  }
  void Click(int x, int y) {
    SpineMouseMove(0, x, y);
    SpineLButtonDown(kMouseLeftButton, x, y);
    SpineLButtonUp(0, x, y);
  }
  StudyRecord* study_ = nullptr;
};

TEST_F(SpineMouse, TheCopyFillsThePane) {
  EXPECT_EQ(490, gSpineImage.dibHeader->header.width);
  EXPECT_EQ(490, gSpineImage.sourceWidth);
  // 1 source pixel per mm on 64 rows: 490 / 64 copy pixels per mm.
  EXPECT_NEAR(490.0 / 64, SpineCopyPixelsPerMm(), 1e-4);
  EXPECT_NEAR(1.0, study_->images[1].imageChunk->pixelsPerMm, 1e-9); // the source keeps its own
}

TEST_F(SpineMouse, QuadsFollowOneAnotherUntilTheThirtieth) {
  MessageBoxRecorder boxes;
  ASSERT_EQ(1, AddQuad(nullptr, gSpineSet, &gSpineMouseMode));
  Click(10, 10);
  Click(20, 10);
  // An incomplete quad: the right button does nothing.
  EXPECT_EQ(0, SpineRButtonDown(0, 5, 5));
  EXPECT_EQ(SpineModeQuad, gSpineMouseMode);
  Click(20, 20);
  Click(10, 20);
  Click(300, 300); // the fifth click starts the next quad
  EXPECT_EQ(2, gSpineSet->quadCount);
  EXPECT_EQ(1, gSpineSet->quadCornersPlaced);
  EXPECT_EQ(300, gSpineSet->quads[1].corners[0].x);
  Click(310, 300);
  Click(310, 310);
  Click(300, 310);
  EXPECT_STREQ("B", gSpineSet->quads[1].label);
  for (int q = 2; q < 29; q++)
    for (int k = 0; k < 4; k++) Click(100 + k, 100 + q);
  EXPECT_EQ(29, gSpineSet->quadCount);
  EXPECT_STREQ("CC", gSpineSet->quads[28].label);
  EXPECT_EQ(0u, boxes.BoxCount());
  Click(400, 400);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Cannot add new quad.", boxes.Boxes()[0].text);
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
  EXPECT_EQ(29, gSpineSet->quadCount);
  // Outside the pane nothing is placed.
  ASSERT_EQ(1, AddLine(nullptr, gSpineSet, &gSpineMouseMode));
  Click(600, 100);
  EXPECT_EQ(0, gSpineSet->linePointsPlaced);
}

TEST_F(SpineMouse, DiameterBoxesAndTheirCornerDrag) {
  ASSERT_EQ(1, AddDiameter(nullptr, gSpineSet, &gSpineMouseMode));
  SpineMouseMove(0, 100, 100);
  SpineLButtonDown(kMouseLeftButton, 100, 100);
  SpineMouseMove(kMouseLeftButton, 160, 120);
  SpineLButtonUp(0, 160, 120);
  ASSERT_EQ(1, gSpineSet->diameterCount);
  const DiameterBox& b = gSpineSet->diameters[0];
  EXPECT_EQ(DiameterCanal, b.type);
  EXPECT_EQ(160, b.p[1].x);
  EXPECT_EQ(100, b.p[1].y);
  EXPECT_EQ(100, b.p[3].x);
  EXPECT_EQ(120, b.p[3].y);
  double ppm = 490.0 / 64;
  char expected[32];
  snprintf(expected, sizeof(expected), "A/P: %.1f mm", 20 / ppm);
  EXPECT_EQ(expected, sFirst);
  // A click without moving leaves no box; the mode then ends on the right button.
  SpineLButtonDown(kMouseLeftButton, 300, 300);
  SpineLButtonUp(0, 300, 300);
  EXPECT_EQ(1, gSpineSet->diameterCount);
  EXPECT_EQ(1, SpineRButtonDown(0, 300, 300));
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);

  // Drag corner 2: the corners sharing its x and y follow, the box stays square to the axes.
  sType = DiameterOther;
  SpineLButtonDown(kMouseLeftButton, 161, 121);
  EXPECT_EQ(SpineModeDrag, gSpineMouseMode);
  EXPECT_EQ(kSelDiameter, gSpineSet->selection.objectCode);
  EXPECT_EQ(2, gSpineSet->selection.pointIndex);
  SpineMouseMove(kMouseLeftButton, 181, 151);
  SpineLButtonUp(0, 181, 151);
  EXPECT_EQ(180, b.p[2].x);
  EXPECT_EQ(150, b.p[2].y);
  EXPECT_EQ(180, b.p[1].x);
  EXPECT_EQ(100, b.p[1].y);
  EXPECT_EQ(100, b.p[3].x);
  EXPECT_EQ(150, b.p[3].y);
  EXPECT_EQ(100, b.p[0].x);
  snprintf(expected, sizeof(expected), "L/R: %.1f mm", 80 / ppm);
  EXPECT_EQ(expected, sSecond);
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
}

TEST_F(SpineMouse, WholeMarksMoveTogetherAndPointsEndTheTest) {
  ASSERT_EQ(1, AddLine(nullptr, gSpineSet, &gSpineMouseMode));
  Click(100, 200);
  Click(200, 200);
  SpineRButtonDown(0, 0, 0);
  // The band of the line selects the whole line.
  SpineLButtonDown(kMouseLeftButton, 150, 205);
  EXPECT_EQ(kSelLine, gSpineSet->selection.objectCode);
  EXPECT_EQ(2, gSpineSet->selection.pointIndex);
  SpineMouseMove(kMouseLeftButton, 160, 225);
  SpineLButtonUp(0, 160, 225);
  EXPECT_EQ(110, gSpineSet->lines[0].p[0].x);
  EXPECT_EQ(220, gSpineSet->lines[0].p[0].y);
  EXPECT_EQ(210, gSpineSet->lines[0].p[1].x);
  // Away from every mark: nothing selected.
  SpineLButtonDown(kMouseLeftButton, 400, 50);
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
}

TEST_F(SpineMouse, PathStopsAtFiftyPoints) {
  MessageBoxRecorder boxes;
  ASSERT_EQ(1, AddPath(nullptr, gSpineSet, &gSpineMouseMode));
  for (int i = 0; i < 50; i++) Click(10 + i * 2, 20 + i * 4);
  EXPECT_EQ(50, gSpineSet->path.pathLastIndex);
  EXPECT_EQ(0u, boxes.BoxCount());
  Click(400, 400);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Cannot add new point.", boxes.Boxes()[0].text);
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
}

TEST_F(SpineMouse, ZoomKeepsMarksOnTheirAnatomy) {
  gSpineSet->quadCount = 1;
  gSpineSet->quadCornersPlaced = 4;
  SpinePoint c[4] = {{245, 245}, {345, 245}, {345, 345}, {245, 345}};
  for (int k = 0; k < 4; k++) gSpineSet->quads[0].corners[k] = c[k];
  StartZoom();
  EXPECT_EQ(SpineModeZoom, gSpineMouseMode);
  // The cursor at half the client height with the left button held: half the view.
  SpineMouseMove(kMouseLeftButton, 500, 350);
  EXPECT_EQ(244, gSpineImage.sourceWidth); // 245 made even
  EXPECT_EQ(123, gSpineImage.sourceX);     // about the saved centre
  // The centre corner stays put, the one 100 pixels off doubles its distance.
  EXPECT_NEAR(245, gSpineSet->quads[0].corners[0].x, 2);
  EXPECT_NEAR(245 + 200, gSpineSet->quads[0].corners[1].x, 3);
  // Zooming out again brings the marks back.
  SpineMouseMove(kMouseLeftButton, 500, 700);
  EXPECT_EQ(490, gSpineImage.sourceWidth);
  EXPECT_NEAR(345, gSpineSet->quads[0].corners[1].x, 1e-9);
  EXPECT_EQ(1, SpineRButtonDown(0, 0, 0));
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
}

TEST_F(SpineMouse, RegionSeedFollowsThePaneView) {
  gSpineMouseMode = SpineModeRegionSeed;
  TempDir dir;
  snprintf(study_->studyPath, sizeof(study_->studyPath), "%s", dir.File("study").c_str());
  // The copy shows the whole 64-pixel source on 490 pane pixels: pane 245 is pixel 32.
  SpineLButtonDown(kMouseLeftButton, 245, 245);
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
  ASSERT_NE(nullptr, gSpineRegion);
  ASSERT_FALSE(gSpineRegion->points.empty());
  EXPECT_EQ(32, gSpineRegion->points[0].column);
  EXPECT_EQ(32, gSpineRegion->points[0].row);
}

} // namespace

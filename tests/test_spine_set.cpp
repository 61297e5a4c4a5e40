// The spine measurement set: limits and refusals of every kind, the pane and image
// conversions and the derived values against hand-computed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "spine/spine_set.h"
#include "tests/support/message_box_recorder.h"

namespace {

std::unique_ptr<SpineMeasurementSet> NewSet() {
  std::unique_ptr<SpineMeasurementSet> set(new SpineMeasurementSet);
  ClearSpineSet(set.get());
  return set;
}

SpineView PlainView(double copyPpm) {
  SpineView v = {0, 0, 512, 512, 512, 512, copyPpm};
  return v;
}

TEST(SpineSet, EveryKindStopsAtItsCapacityWithItsOwnBox) {
  struct Case {
    int (*add)(WindowHandle, SpineMeasurementSet*, int32_t*);
    int capacity;
    int32_t mode;
    const char* text;
    const char* caption;
  } cases[] = {
      {AddQuad, 29, SpineModeQuad, "Cannot add new quad.", "Too many quads"},
      {AddDiameter, 29, SpineModeDiameter, "Cannot add new diameter measurement.", "Too many diams"},
      {AddLine, 29, SpineModeDistance, "Cannot add new line.", "Too many lines"},
      {AddAngle, 29, SpineModeAngle, "Cannot add new angle.", "Too many angles"},
      {AddTwoLineAngle, 29, SpineModeTwoLine, "Cannot add new 2 line angle.", "Too many 2 line angles"},
      {AddPath, 1, SpineModePath, "Cannot add new path.", "Too many paths"},
      {AddBalance, 1, SpineModeBalance, "Cannot add new balance measurement.", "Too many lines"},
  };
  for (const Case& c : cases) {
    MessageBoxRecorder boxes;
    auto set = NewSet();
    for (int i = 0; i < c.capacity; i++) {
      int32_t mode = 0;
      ASSERT_EQ(1, c.add(nullptr, set.get(), &mode)) << c.text << " add " << i;
      EXPECT_EQ(c.mode, mode);
    }
    SpineMeasurementSet before = *set;
    int32_t mode = 0;
    EXPECT_EQ(0, c.add(nullptr, set.get(), &mode)) << c.text;
    EXPECT_EQ(0, mode);
    EXPECT_EQ(0, memcmp(&before, set.get(), sizeof(before))) << c.text;
    ASSERT_EQ(1u, boxes.BoxCount()) << c.text;
    EXPECT_EQ(c.text, boxes.Boxes()[0].text);
    EXPECT_EQ(std::string(c.caption) + "  ", boxes.Boxes()[0].caption);
  }
}

TEST(SpineSet, LabelsNeedTextAreCutAndStopAt29) {
  MessageBoxRecorder boxes;
  auto set = NewSet();
  EXPECT_EQ(0, AddLabelText(nullptr, set.get(), "", 1, 0, 500));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Please enter label text.", boxes.Boxes()[0].text);
  EXPECT_EQ("No label found  ", boxes.Boxes()[0].caption);

  ASSERT_EQ(1, AddLabelText(nullptr, set.get(), "L5 disc herniation at the left side", 1, 0, 500));
  EXPECT_STREQ("L5 disc herniation a", set->labels[0].text);
  EXPECT_EQ(0, set->labels[0].tip.x);
  EXPECT_EQ(500, set->labels[0].tip.y);
  EXPECT_EQ(30, set->labels[0].textPos.x);
  EXPECT_EQ(470, set->labels[0].textPos.y);
  EXPECT_EQ(1, set->labels[0].arrow);
  for (int i = 1; i < 29; i++) ASSERT_EQ(1, AddLabelText(nullptr, set.get(), "x", 0, 0, 500));
  boxes.Clear();
  EXPECT_EQ(0, AddLabelText(nullptr, set.get(), "x", 0, 0, 500));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Cannot add new label.", boxes.Boxes()[0].text);
  EXPECT_EQ(29, set->labelCount);
}

TEST(SpineSet, DiameterReadoutsByType) {
  auto set = NewSet();
  SpineView view = PlainView(2.0); // 2 screen pixels per mm
  ASSERT_NEAR(2.0, SpinePixelsPerMm(view), 1e-12);
  set->diameterCount = 1;
  DiameterBox* box = &set->diameters[0];
  box->p[0] = {100, 100};
  box->p[1] = {160, 100};
  box->p[2] = {160, 120};
  box->p[3] = {100, 120};
  struct Case {
    int type;
    const char* first;
    const char* second;
  } cases[] = {{DiameterCanal, "A/P: 10.0 mm", "L/R: 30.0 mm"},
               {DiameterRForamen, "S/I: 10.0 mm", "A/P: 30.0 mm"},
               {DiameterLForamen, "S/I: 10.0 mm", "A/P: 30.0 mm"},
               {DiameterOther, "V: 10.0 mm", "H: 30.0 mm"}};
  for (const Case& c : cases) {
    box->type = c.type;
    ComputeDiameterValues(set.get(), view, nullptr, 0);
    EXPECT_STREQ(c.first, box->text1);
    EXPECT_STREQ(c.second, box->text2);
    EXPECT_NEAR(10.0, box->value1, 1e-9);
    EXPECT_NEAR(30.0, box->value2, 1e-9);
  }
  // Zoomed in twice: the same screen box covers half the millimetres.
  view.vw = view.vh = 256;
  ComputeDiameterValues(set.get(), view, nullptr, 0);
  EXPECT_NEAR(5.0, box->value1, 1e-9);
  EXPECT_NEAR(15.0, box->value2, 1e-9);
}

TEST(SpineSet, DiameterCentreGoesThroughThePatientPositionHook) {
  auto set = NewSet();
  SpineView view = PlainView(2.0);
  set->diameterCount = 1;
  DiameterBox* box = &set->diameters[0];
  box->p[0] = {256 + 20, 256 - 10};
  box->p[1] = {256 + 40, 256 - 10};
  box->p[2] = {256 + 40, 256 + 10};
  box->p[3] = {256 + 20, 256 + 10};
  static double seenX, seenY;
  gSpinePatientCoords = [](const ImageRecord*, double x, double y, double* s, double* a, double* l) {
    seenX = x;
    seenY = y;
    *s = 1;
    *a = 2;
    *l = 3;
  };
  ComputeDiameterValues(set.get(), view, nullptr, 0);
  gSpinePatientCoords = nullptr;
  EXPECT_NEAR(15.0, seenX, 1e-9); // 30 pixels right of the centre at 2 pixels per mm
  EXPECT_NEAR(0.0, seenY, 1e-9);
  EXPECT_EQ(1, box->centre[0]);
  EXPECT_EQ(2, box->centre[1]);
  EXPECT_EQ(3, box->centre[2]);
}

TEST(SpineSet, AnglesDistancesAndBalance) {
  SpinePoint vertex = {100, 100};
  EXPECT_NEAR(90.0, ThreePointAngleDegrees({150, 100}, vertex, {100, 150}), 1e-9);   // right and down
  EXPECT_NEAR(180.0, ThreePointAngleDegrees({50, 100}, vertex, {150, 100}), 1e-9);   // opposite
  EXPECT_NEAR(45.0, ThreePointAngleDegrees({150, 100}, vertex, {150, 150}), 1e-9);
  EXPECT_NEAR(0.0, ThreePointAngleDegrees({150, 100}, vertex, {200, 100}), 1e-9);

  SpinePoint lines[4] = {{0, 0}, {100, 0}, {0, 10}, {100, 110}};
  // The first line is taken reversed (toward P0), as the arm of a three-point angle.
  EXPECT_NEAR(135.0, TwoLineAngleDegrees(lines), 1e-9);

  EXPECT_NEAR(25.0, DistanceMm({0, 0}, {30, 40}, 2.0), 1e-12);
  EXPECT_NEAR(-5.0, BalanceMm({100, 0}, {90, 50}, 2.0), 1e-12);
  EXPECT_NEAR(7.5, BalanceMm({100, 0}, {115, 50}, 2.0), 1e-12);

  char letters[4];
  TwoLineAngleLetter(0, letters, sizeof(letters));
  EXPECT_STREQ("a", letters);
  TwoLineAngleLetter(25, letters, sizeof(letters));
  EXPECT_STREQ("z", letters);
  TwoLineAngleLetter(26, letters, sizeof(letters));
  EXPECT_STREQ("aa", letters);
  TwoLineAngleLetter(28, letters, sizeof(letters));
  EXPECT_STREQ("cc", letters);
}

TEST(SpineSet, QuadCentreIsTheDiagonalsIntersection) {
  SpinePoint square[4] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  SpinePoint c = ComputeQuadCentre(square);
  EXPECT_NEAR(20, c.x, 1e-12);
  EXPECT_NEAR(20, c.y, 1e-12);
  // A vertical diagonal P0-P2.
  SpinePoint kite[4] = {{20, 0}, {40, 10}, {20, 40}, {0, 10}};
  c = ComputeQuadCentre(kite);
  EXPECT_NEAR(20, c.x, 1e-12);
  EXPECT_NEAR(10, c.y, 1e-12);
  // Both diagonals vertical and parallel: x of P0, y of P1.
  SpinePoint flat[4] = {{5, 0}, {5, 3}, {5, 9}, {5, 7}};
  c = ComputeQuadCentre(flat);
  EXPECT_EQ(5, c.x);
  // A skewed quad, intersection worked by hand: P0 (0,0) - P2 (40,20), P1 (40,0) - P3 (0,40).
  SpinePoint skew[4] = {{0, 0}, {40, 0}, {40, 20}, {0, 40}};
  c = ComputeQuadCentre(skew);
  EXPECT_NEAR(80.0 / 3, c.x, 1e-9);
  EXPECT_NEAR(40.0 / 3, c.y, 1e-9);
}

TEST(SpineSet, DiscMetricsByHand) {
  // Upper quad's lower endplate at y 120, lower quad's upper endplate at y 130,
  // the lower vertebra 2 pixels further posterior.
  SpinePoint upper[4] = {{100, 80}, {110, 80}, {110, 120}, {100, 120}};
  SpinePoint lower[4] = {{100, 130}, {112, 130}, {112, 170}, {100, 170}};
  DiscMetrics m = ComputeDiscMetrics(upper, lower, 2.0);
  char text[16];
  FormatShift(m, text, sizeof(text));
  EXPECT_STREQ("+1.0", text);
  EXPECT_NEAR(5.0, m.heightAnt, 1e-9);
  EXPECT_NEAR(5.0, m.heightPost, 1e-9);

  lower[1] = {106, 130};
  m = ComputeDiscMetrics(upper, lower, 2.0);
  FormatShift(m, text, sizeof(text));
  EXPECT_STREQ("-2.0", text);

  // Facing corners that coincide: no disc, no shift.
  SpinePoint touching[4] = {{100, 120}, {110, 120}, {110, 160}, {100, 160}};
  m = ComputeDiscMetrics(upper, touching, 2.0);
  FormatShift(m, text, sizeof(text));
  EXPECT_STREQ("+0.0", text);
  EXPECT_NEAR(0.0, m.heightAnt, 1e-12);
  EXPECT_NEAR(0.0, m.heightPost, 1e-12);
}

TEST(SpineSet, DiscSpaceAssignment) {
  // Three quads stacked along S: disc centres at S = 15 (space 1) and 35 (space 2).
  double corners[3][4][3] = {};
  for (int q = 0; q < 3; q++)
    for (int c = 0; c < 4; c++) corners[q][c][0] = q * 20 + (c >= 2 ? 10 : 0);
  // Corner 1 of quad k and corner 2 of quad k-1: (20 + 10) / 2 = 15 and (40 + 30) / 2 = 35.
  double centres[5][3] = {{25, 0, 0}, {14, 0, 0}, {16, 0, 0}, {36, 0, 0}, {15, 0, 0}};
  int32_t types[5] = {DiameterCanal, DiameterCanal, DiameterRForamen, DiameterCanal, DiameterOther};
  int32_t spaces[5];
  AssignDiscSpaces(3, corners, 5, centres, types, spaces);
  EXPECT_EQ(-1, spaces[0]); // equidistant: the later space 2, where canal 3 lies nearer
  EXPECT_EQ(1, spaces[1]);
  EXPECT_EQ(1, spaces[2]); // another type keeps the same space
  EXPECT_EQ(2, spaces[3]);
  EXPECT_EQ(-1, spaces[4]); // Other never gets a space

  // Equidistant alone: the later disc space wins.
  int32_t one = DiameterCanal, space = 0;
  double middle[1][3] = {{25, 0, 0}};
  AssignDiscSpaces(3, corners, 1, middle, &one, &space);
  EXPECT_EQ(2, space);
  // One quad: no disc space at all.
  AssignDiscSpaces(1, corners, 1, middle, &one, &space);
  EXPECT_EQ(-1, space);
}

TEST(SpineSet, PaneAndImageSetsRoundTripThroughAZoom) {
  auto working = NewSet();
  auto shadow = NewSet();
  working->quadCount = 1;
  working->quads[0].corners[2] = {300, 200};
  working->labels[0].tip = {10, 20};
  working->path.pathLastIndex = 2;
  working->path.drawn[2] = {40, 60};
  working->path.drawn[3] = {999, 999}; // beyond the path: untouched
  SpineView view = {0, 0, 512, 512, 512, 512, 1.0};
  PaneSetToImageSet(working.get(), shadow.get(), view);
  // Zoom to the middle quarter: image point (128 + 64, ...) halves its distance.
  view.vx = view.vy = 128;
  view.vw = view.vh = 256;
  ImageSetToPaneSet(working.get(), shadow.get(), view);
  EXPECT_NEAR((300 - 128) * 2.0, working->quads[0].corners[2].x, 1e-9);
  EXPECT_NEAR((200 - 128) * 2.0, working->quads[0].corners[2].y, 1e-9);
  EXPECT_NEAR((10 - 128) * 2.0, working->labels[0].tip.x, 1e-9);
  EXPECT_NEAR((60 - 128) * 2.0, working->path.drawn[2].y, 1e-9);
  EXPECT_EQ(999, working->path.drawn[3].x);
  EXPECT_EQ(2, working->path.pathLastIndex);
  // And back to the whole image: the original positions.
  view = {0, 0, 512, 512, 512, 512, 1.0};
  ImageSetToPaneSet(working.get(), shadow.get(), view);
  EXPECT_NEAR(300, working->quads[0].corners[2].x, 1e-9);
  EXPECT_NEAR(40, working->path.drawn[2].x, 1e-9);
}

} // namespace

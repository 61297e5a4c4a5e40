// The rules of portal painting: the bitmap a portal is drawn from, the
// cross-reference line's conditions, the 1 cm grid, the histogram read-out and the
// frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "state/display_state.h"
#include "state/operating_mode.h"
#include "store/percentile_window.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/portal_fixtures.h"

namespace {

class PaintRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    ResetPortalState(1280, 1024);
  }
  void TearDown() override {
    gWindowHistograms = nullptr;
    gPrinting = 0;
    ReleasePortalState();
  }
  MessageBoxRecorder boxes_;
};

// Format, DIB width over source width, interpolation, mode, raw bitmap.
struct SourceCase {
  int format;
  int sourceWidth;
  int interpolation;
  int mode;
  bool raw;
};

TEST(PaintSource, RawBitmapOrCopy) {
  DibInfo dib = {};
  dib.header.width = 256;
  ImageRecord image = {};
  image.dibHeader = &dib;
  const SourceCase cases[] = {
      {5, 256, 1, ModeIdle, true},    // 20 up, unzoomed
      {5, 254, 1, ModeIdle, false},   // 256 / 254 = 1.0079: zoomed
      {4, 256, 1, ModeIdle, false},   // the same portal in 12 up
      {3, 128, 0, ModeIdle, true},    // interpolation off
      {3, 128, 1, ModeWindowImage, true},  {3, 128, 1, ModeWindowStudy, true},
      {3, 128, 1, ModeZoomImage, true},    {3, 128, 1, ModeZoomStudy, true},
      {3, 128, 1, ModeWindowRectRoi, true}, {3, 128, 1, ModeWindowEllipseRoi, true},
      {3, 128, 1, ModeWindowArbitRoi, true}, {3, 128, 1, ModeWindowRectRois, true},
      {3, 128, 1, ModeWindowEllipseRois, true}, {3, 128, 1, ModeWindowArbitRois, true},
      {3, 128, 1, ModeRoiMove, true},      {3, 128, 1, ModeRoiResize, true},
      {3, 128, 1, ModeFrameSelection, false}, {3, 128, 1, ModeCursorPointDrag, false},
      {5, 128, 1, ModeIdle, false},   // 20 up zoomed
  };
  for (const SourceCase& c : cases) {
    image.sourceWidth = c.sourceWidth;
    EXPECT_EQ(c.raw, PaintFromImageBitmap(&image, c.format, c.interpolation, c.mode)) << c.format << " " << c.sourceWidth << " " << c.mode;
  }
  image.sourceWidth = 255;  // 1.0039: unzoomed
  EXPECT_TRUE(PaintFromImageBitmap(&image, 5, 1, ModeIdle));
}

TEST_F(PaintRulesTest, SourceFallsBackToTheImage) {
  StudyRecord* s = MakePortalStudy(4, 1, false, 64, nullptr);
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;
  gScreenFormat = 4;
  MapImagesToPortals(s);
  ASSERT_TRUE(gPortalTable[13].displayCopy != nullptr);
  EXPECT_EQ(gPortalTable[13].displayCopy, PaintSourceImage(13, ModeIdle));
  EXPECT_EQ(&s->images[0], PaintSourceImage(13, ModeZoomImage));
  // A portal whose copy is missing paints from the image.
  ReleasePortalDisplayCopy(13, nullptr);
  EXPECT_EQ(&s->images[0], PaintSourceImage(13, ModeIdle));
  EXPECT_EQ(nullptr, PaintSourceImage(44, ModeIdle));
  EXPECT_EQ(nullptr, PaintSourceImage(-1, ModeIdle));
}

// Two axial images of the same exam cut by a coronal active image.
class CrossReferenceTest : public PaintRulesTest {
 protected:
  void SetUp() override {
    PaintRulesTest::SetUp();
    a_ = MakePortalStudy(1, 1, false, 256, nullptr);
    b_ = MakePortalStudy(1, 1, false, 256, nullptr);
    ASSERT_NE(nullptr, a_);
    ASSERT_NE(nullptr, b_);
    SetPlane(&a_->images[0], 0, 0);    // axial
    SetPlane(&b_->images[0], 90, 0);   // another plane
    image_ = &a_->images[0];
    active_ = &b_->images[0];
  }
  static void SetPlane(ImageRecord* image, int angle1, int angle2) {
    ImageChunk* c = image->imageChunk;
    c->planeAngle1 = (int16_t)angle1;
    c->planeAngle2 = (int16_t)angle2;
    c->fovCm = 25.6f;
    c->pixelsPerMm = 1.0f;
    c->rows = 256;
    c->columns = 256;
  }
  StudyRecord* a_ = nullptr;
  StudyRecord* b_ = nullptr;
  ImageRecord* image_ = nullptr;
  ImageRecord* active_ = nullptr;
};

TEST_F(CrossReferenceTest, Conditions) {
  IntPoint e1, e2;
  bool baseline = ComputeCrossReferenceLine(image_, active_, 512, &e1, &e2);
  // The planes chosen must meet for the refusals below to mean anything.
  ASSERT_TRUE(baseline);

  struct Change {
    const char* name;
    void (*apply)(StudyRecord* a, StudyRecord* b, ImageRecord* i);
    void (*undo)(StudyRecord* a, StudyRecord* b, ImageRecord* i);
  };
  const Change changes[] = {
      {"other patient", [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->patientChunk->patientId[0] = 'Q'; },
       [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->patientChunk->patientId[0] = 'P'; }},
      {"other study number", [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->scanChunk->studyNumber = 8; },
       [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->scanChunk->studyNumber = 7; }},
      {"rail moved", [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->scanChunk->railPosition = 1.5; },
       [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->scanChunk->railPosition = 0; }},
      {"slab moved", [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->scanChunk->slabPosition = -2; },
       [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->scanChunk->slabPosition = 0; }},
      {"rotation", [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->scanChunk->rotationReading = 1.01; },
       [](StudyRecord*, StudyRecord* b, ImageRecord*) { b->scanChunk->rotationReading = 0; }},
      {"flipped", [](StudyRecord*, StudyRecord*, ImageRecord* i) { i->imageChunk->flipFlags = 1; },
       [](StudyRecord*, StudyRecord*, ImageRecord* i) { i->imageChunk->flipFlags = 0; }},
      {"no study", [](StudyRecord*, StudyRecord*, ImageRecord* i) { i->study = nullptr; },
       [](StudyRecord* a, StudyRecord*, ImageRecord* i) { i->study = a; }},
  };
  for (const Change& c : changes) {
    c.apply(a_, b_, image_);
    EXPECT_FALSE(ComputeCrossReferenceLine(image_, active_, 512, &e1, &e2)) << c.name;
    c.undo(a_, b_, image_);
    EXPECT_TRUE(ComputeCrossReferenceLine(image_, active_, 512, &e1, &e2)) << "after " << c.name;
  }
  // Within 1.0 of each other the positions count as the same.
  b_->scanChunk->railPosition = 1.0;
  EXPECT_TRUE(ComputeCrossReferenceLine(image_, active_, 512, &e1, &e2));
  b_->scanChunk->railPosition = 0;
  // Printing never draws it; the blank image never gets it.
  gPrinting = 1;
  EXPECT_FALSE(ComputeCrossReferenceLine(image_, active_, 512, &e1, &e2));
  gPrinting = 0;
  EXPECT_FALSE(ComputeCrossReferenceLine(gBlankImage, active_, 512, &e1, &e2));
  // Zoomed twice about the top-left corner, the line's ends move out by two.
  IntPoint z1, z2;
  ASSERT_TRUE(ComputeCrossReferenceLine(image_, active_, 512, &e1, &e2));
  image_->sourceHeight = 128;
  image_->sourceWidth = 128;
  ASSERT_TRUE(ComputeCrossReferenceLine(image_, active_, 512, &z1, &z2));
  EXPECT_NEAR(2 * e1.x, z1.x, 2);
  EXPECT_NEAR(2 * e1.y, z1.y, 2);
}

TEST_F(PaintRulesTest, GridOfA256MmFieldOfView) {
  StudyRecord* s = MakePortalStudy(1, 1, false, 256, nullptr);
  ASSERT_NE(nullptr, s);
  ImageRecord* image = &s->images[0];
  image->imageChunk->fovCm = 25.6f;
  image->imageChunk->pixelsPerMm = 1.0f;
  image->zoom = 2.0;  // 1 up of 512
  gActiveStudy = s;
  GridLine lines[200];
  // Not read from a study file: no grid.
  EXPECT_EQ(0, ComputeGridLines(image, lines, 200));
  s->indexChunk = (IndChunk*)calloc(1, sizeof(IndChunk));
  ASSERT_NE(nullptr, s->indexChunk);
  int n = ComputeGridLines(image, lines, 200);
  // r = 128: 0, 10, ..., 120 and -10, ..., -120 in each direction.
  ASSERT_EQ(50, n);
  EXPECT_TRUE(lines[0].centre);
  EXPECT_EQ(256, lines[0].from.x);  // (128 - 0) x 2
  EXPECT_EQ(0, lines[0].from.y);
  EXPECT_EQ(512, lines[0].to.y);
  EXPECT_EQ(276, lines[1].from.x);  // +10 mm
  EXPECT_FALSE(lines[1].centre);
  EXPECT_EQ(256 + 240, lines[12].from.x);  // +120 mm
  EXPECT_EQ(236, lines[13].from.x);  // -10 mm
  EXPECT_EQ(16, lines[24].from.x);   // -120 mm
  EXPECT_TRUE(lines[25].centre);     // horizontal centre
  EXPECT_EQ(256, lines[25].from.y);
  EXPECT_EQ(0, lines[25].from.x);
  EXPECT_EQ(512, lines[25].to.x);
  // Panned: the grid moves with the image.
  image->sourceX = 10;
  image->sourceY = 20;
  n = ComputeGridLines(image, lines, 200);
  EXPECT_EQ(236, lines[0].from.x);
  EXPECT_EQ(-40, lines[0].from.y);
  EXPECT_EQ(216, lines[25].from.y);
  // The capacity bounds what is written.
  EXPECT_EQ(5, ComputeGridLines(image, lines, 5));
  // An absurd field of view draws nothing rather than flooding the portal.
  image->imageChunk->fovCm = 1e9f;
  EXPECT_EQ(0, ComputeGridLines(image, lines, 200));
  image->imageChunk->fovCm = -1;
  EXPECT_EQ(0, ComputeGridLines(image, lines, 200));
  // A small field: only the centre lines (r < 10).
  image->imageChunk->fovCm = 1.0f;
  EXPECT_EQ(2, ComputeGridLines(image, lines, 200));
}

TEST(HistogramReadout, Values) {
  std::vector<int32_t> bins(4096, 0);
  // 1000 pixels: 500 at 100, 500 at 3000.
  bins[100] = 500;
  bins[3000] = 500;
  std::vector<IntPoint> points(600);
  HistogramReadout r;
  // Mouse at the middle of a 1000 x 1000 area: low 0.25, high 0.75.
  ASSERT_TRUE(ComputeHistogramReadout(bins.data(), 1000, 506, 16, 500, 500, 1000, 1000, &r, points.data(), 600));
  EXPECT_EQ(500, r.maximum);
  EXPECT_EQ(0, r.minimum);
  EXPECT_EQ(500, r.points);
  EXPECT_EQ(484, r.graphHeight);
  EXPECT_DOUBLE_EQ(0.25, r.low);
  EXPECT_DOUBLE_EQ(0.75, r.high);
  EXPECT_EQ(100, r.b1);  // the sum first exceeds 250 at bin 100
  EXPECT_EQ(3000, r.b2); // and reaches 750 at bin 3000
  // The tallest bin reaches the top of the graph: y0 - gh.
  int k = 100 * 500 / 4096;
  EXPECT_EQ(503 - 484, points[k].y);
  EXPECT_EQ(k + 3, points[k].x);
  EXPECT_EQ(503, points[k + 1].y);
  char text[200];
  FormatHistogramText(&r, 1500, 400, text, sizeof(text));
  EXPECT_STREQ("500  XY(0.50,0.50) LH(0.25,0.75) BW(100,3000) LC(1500,400)", text);
  for (int run = 0; run < 3; run++) {
    EXPECT_GE(r.runStart[run], 0);
    EXPECT_LE(r.runStart[run] + r.runCount[run], r.points) << run;
  }
  EXPECT_EQ(100 * 500 / 4096 + 1, r.runCount[0]);
  EXPECT_EQ(2900 * 500 / 4096, r.runCount[1]);
}

TEST(HistogramReadout, NeverDividesByZeroOrRunsPastThePoints) {
  std::vector<IntPoint> points(2000);
  HistogramReadout r;
  // A flat histogram (every bin equal): no height to scale, a flat curve.
  std::vector<int32_t> flat(4096, 3);
  ASSERT_TRUE(ComputeHistogramReadout(flat.data(), 3, 106, 12, 10, 10, 100, 100, &r, points.data(), 2000));
  for (int k = 0; k < r.points; k++) EXPECT_EQ(103, points[k].y);
  // Bins that never reach the pixel count (the chunk claims more pixels): b1 and b2
  // stay -1 and every run stays inside the points.
  std::vector<int32_t> few(4096, 0);
  few[5] = 10;
  struct MouseCase {
    int x, y, pixels;
  } cases[] = {{0, 0, 100000}, {100, 100, 100000}, {50, 100, 10}, {0, 0, 0}, {100, 0, 10}, {100, 100, -5}};
  for (const MouseCase& m : cases) {
    ASSERT_TRUE(ComputeHistogramReadout(few.data(), m.pixels, 1030, 12, m.x, m.y, 100, 100, &r, points.data(), 2000));
    for (int run = 0; run < 3; run++) {
      EXPECT_GE(r.runStart[run], 0) << m.x << "," << m.y << " run " << run;
      EXPECT_GE(r.runCount[run], 0);
      EXPECT_LE(r.runStart[run] + r.runCount[run], r.points) << m.x << "," << m.y << " run " << run;
    }
  }
  // A portal too small for a curve, no bins, no area, a short point array: nothing.
  EXPECT_FALSE(ComputeHistogramReadout(few.data(), 10, 7, 12, 0, 0, 100, 100, &r, points.data(), 2000));
  EXPECT_FALSE(ComputeHistogramReadout(nullptr, 10, 500, 12, 0, 0, 100, 100, &r, points.data(), 2000));
  EXPECT_FALSE(ComputeHistogramReadout(few.data(), 10, 500, 12, 0, 0, 0, 100, &r, points.data(), 2000));
  EXPECT_FALSE(ComputeHistogramReadout(few.data(), 10, 500, 12, 0, 0, 100, 0, &r, points.data(), 2000));
  EXPECT_FALSE(ComputeHistogramReadout(few.data(), 10, 500, 12, 0, 0, 100, 100, &r, points.data(), 100));
  // Text taller than the graph: a zero height, not an inverted curve.
  ASSERT_TRUE(ComputeHistogramReadout(few.data(), 10, 30, 100, 0, 0, 100, 100, &r, points.data(), 2000));
  EXPECT_EQ(0, r.graphHeight);
  for (int k = 0; k < r.points; k++) EXPECT_EQ(27, points[k].y);
}

TEST_F(PaintRulesTest, HistogramOfTheActiveStudyOnly) {
  StudyRecord* s = MakePortalStudy(3, 1, false, 16, nullptr);
  StudyRecord* other = MakePortalStudy(3, 1, false, 16, nullptr);
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, other);
  std::vector<int32_t> bins(3 * 4096, 0);
  gWindowHistograms = bins.data();
  gActiveStudy = s;
  EXPECT_EQ(bins.data() + 2 * 4096, ImageHistogram(&s->images[2]));
  EXPECT_EQ(nullptr, ImageHistogram(&other->images[0]));
  EXPECT_EQ(nullptr, ImageHistogram(gBlankImage));
  s->images[2].imageIndex = 3;  // an index the block does not hold
  EXPECT_EQ(nullptr, ImageHistogram(&s->images[2]));
  gWindowHistograms = nullptr;
  EXPECT_EQ(nullptr, ImageHistogram(&s->images[0]));
}

TEST_F(PaintRulesTest, Frames) {
  StudyRecord* s = MakePortalStudy(2, 1, false, 16, nullptr);
  ASSERT_NE(nullptr, s);
  ImageRecord* image = &s->images[0];
  gActivePortal = 7;
  EXPECT_TRUE(WantsActiveFrame(7, image));
  EXPECT_FALSE(WantsActiveFrame(8, image));
  EXPECT_FALSE(WantsActiveFrame(7, gBlankImage));
  gActivePortal = -1;
  EXPECT_FALSE(WantsActiveFrame(-1, image));

  image->flags = ImageSelected;
  EXPECT_FALSE(WantsFilmFrame(image));
  OperatingMode = ModeFrameSelection;
  EXPECT_TRUE(WantsFilmFrame(image));
  OperatingMode = ModeIdle;
  gMouseMode = ModeFrameSelection;
  EXPECT_TRUE(WantsFilmFrame(image));
  image->flags = ImageFiltered;
  EXPECT_FALSE(WantsFilmFrame(image));
  gMouseMode = ModeIdle;

  EXPECT_FALSE(WantsCentreCross(image));
  gScoutSessionActive = 1;
  EXPECT_TRUE(WantsCentreCross(image));  // centre (0, 0, 0)
  image->imageChunk->sliceCentre2 = 0.5f;
  EXPECT_FALSE(WantsCentreCross(image));
  gScoutSessionActive = 0;
}

TEST_F(PaintRulesTest, DeleteAllGridsOfTheActiveStudy) {
  StudyRecord* s = MakePortalStudy(3, 1, false, 16, nullptr);
  ASSERT_NE(nullptr, s);
  for (int i = 0; i < 3; i++) s->images[i].grid = 1;
  gActiveStudy = s;
  DeleteAllGrids();
  for (int i = 0; i < 3; i++) EXPECT_EQ(0, s->images[i].grid);
  gActiveStudy = nullptr;
  DeleteAllGrids();
}

}  // namespace

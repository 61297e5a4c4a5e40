// What the scout portal draws around and on its frames, through a recording canvas:
// the green lines where the frames' planes cross, the border of the frame to
// scroll (or of presat mode and the reference image), the texts of each frame, and
// the stacks following the single frame to another image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "planning/frame_paging.h"
#include "planning/scout_config.h"
#include "planning/scout_frame_images.h"
#include "planning/scout_zoom.h"
#include "planning/scout_frame_texts.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "platform/dib.h"
#include "store/geometry.h"
#include "store/image_render.h"
#include "store/si_chunks.h"
#include "store/study_record.h"
#include "store/study_table.h"
#include "tests/support/scout_fixtures.h"
#include "tests/support/study_fixtures.h"

namespace {

struct Drawn {
  int32_t pen;
  std::vector<IntPoint> points;
  bool closed;
};

struct Recorder {
  int32_t pen = -1;
  std::vector<Drawn> drawn;
};

void RecPen(void* c, int32_t pen) { ((Recorder*)c)->pen = pen; }
void RecSegment(void* c, IntPoint a, IntPoint b) {
  Recorder* r = (Recorder*)c;
  r->drawn.push_back(Drawn{r->pen, {a, b}, false});
}
void RecPolygon(void* c, const IntPoint* p, int32_t n) {
  Recorder* r = (Recorder*)c;
  r->drawn.push_back(Drawn{r->pen, std::vector<IntPoint>(p, p + n), true});
}
void RecFill(void*, const IntPoint*, int32_t, int32_t) {}
void RecText(void*, const char*, FrameRect, uint32_t, int32_t) {}
void RecClip(void*, const FrameRect*) {}

// Chunk angles of the three views (Theta, Phi, Psi).
void SetView(ImageChunk* c, int view) {
  c->planeAngle1 = (int16_t)(view == ViewSagittal ? 90 : 0);
  c->planeAngle2 = (int16_t)(view == ViewCoronal ? 90 : 0);
  c->planeAngle3 = 0;
}

// A scout study of 256 x 256 images at 1 pixel per mm over 25.6 cm, shown on a
// portal of 256: the single frame whole, the three frames in its quadrants.
class ScoutFrameDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    study_ = MakeMemoryStudy(256, 256, 6, 1, nullptr);
    ASSERT_NE(study_, nullptr);
    study_->scanChunk->slices = 6;
    study_->scanChunk->imagesPerSlice = 1;
    for (int i = 0; i < 6; i++) {
      ImageChunk* c = study_->images[i].imageChunk;
      c->fovCm = 25.6f;
      c->pixelsPerMm = 1.0f;
      c->sliceCentre3 = (float)(10 * i);  // Superior
    }
    gScoutStudy = study_;
    gScoutFrameRects[0] = FrameRect{0, 0, 256, 256};
    gScoutFrameRects[1] = FrameRect{0, 0, 128, 128};
    gScoutFrameRects[2] = FrameRect{128, 0, 256, 128};
    gScoutFrameRects[3] = FrameRect{0, 128, 128, 256};
    memset(gScoutFrameViews, 0, sizeof(gScoutFrameViews));
    saved_ = gScoutDisplay;
    gScoutDisplay.computeOnly = 0;
    gScoutDisplay.intersectionLines = 1;
    gFrameToScroll = 0;
    gCurrentRefImage = -1;
    gScoutDrag.state = 0;
    canvas_ = ScoutCanvas{&rec_, RecPen, RecSegment, RecPolygon, RecFill, RecText, RecClip, nullptr, nullptr};
    gScoutCanvas = &canvas_;
  }
  void TearDown() override {
    gScoutCanvas = nullptr;
    gScoutDisplay = saved_;
    gScoutStudy = nullptr;
    gMultiFrame = 0;
    gCursorType = CursorParallel;
    gScoutDrag.state = 0;
    memset(gScoutFrames, 0, sizeof(gScoutFrames));
    memset(gScoutFrameRects, 0, sizeof(gScoutFrameRects));
    FreeStackList();
    CloseStudy(study_);
  }
  ImageChunk* Chunk(int i) { return study_->images[i].imageChunk; }
  // Frames 1..3 show images a, b, c (c < 0: no third frame).
  void ShowThree(int a, int b, int c) {
    gMultiFrame = 1;
    int idx[3] = {a, b, c};
    for (int f = 1; f <= 3; f++)
      gScoutFrames[f] = ScoutFrame{128, 128, idx[f - 1] >= 0 ? Chunk(idx[f - 1]) : nullptr, idx[f - 1]};
    gScoutDisplay.thirdFrame = c >= 0;
  }
  std::vector<Drawn> WithPen(int32_t pen) const {
    std::vector<Drawn> out;
    for (const Drawn& d : rec_.drawn)
      if (d.pen == pen) out.push_back(d);
    return out;
  }

  StudyRecord* study_ = nullptr;
  Recorder rec_;
  ScoutCanvas canvas_;
  ScoutDisplay saved_;
};

}  // namespace

TEST_F(ScoutFrameDrawing, IntersectionLinesCrossTheFramesWhereThePlanesMeet) {
  // Frame 1 axial at Superior 0, frame 2 coronal 20 mm anterior, frame 3 sagittal 30
  // mm to the left.
  SetView(Chunk(0), ViewAxial);
  Chunk(0)->sliceCentre3 = 0;
  SetView(Chunk(1), ViewCoronal);
  Chunk(1)->sliceCentre3 = 0;
  Chunk(1)->sliceCentre2 = 20;
  SetView(Chunk(2), ViewSagittal);
  Chunk(2)->sliceCentre3 = 0;
  Chunk(2)->sliceCentre1 = 30;
  ShowThree(0, 1, 2);
  PaintIntersectionLines();
  std::vector<Drawn> green = WithPen(PenGreen);
  ASSERT_EQ(green.size(), 6u);
  // On the axial frame the coronal plane runs across at 20 mm anterior of the centre
  // (half a pixel per mm on a 128-pixel frame): y = (128 - 20) / 2.
  EXPECT_EQ(green[0].points[0].y, 54);
  EXPECT_EQ(green[0].points[1].y, 54);
  EXPECT_EQ(green[0].points[0].x, 0);
  EXPECT_EQ(green[0].points[1].x, 128);
  // On the coronal frame (moved right by its left edge) the axial plane is the
  // horizontal middle.
  EXPECT_EQ(green[1].points[0].y, 64);
  EXPECT_EQ(green[1].points[0].x, 128);
  EXPECT_EQ(green[1].points[1].x, 256);
  // The sagittal plane on the axial frame: a vertical line 30 mm left of the
  // centre (x = (128 + 30) / 2).
  EXPECT_EQ(green[2].points[0].x, 79);
  EXPECT_EQ(green[2].points[1].x, 79);
  // On the sagittal frame (moved down by its top edge) the axial plane runs across
  // its middle.
  EXPECT_EQ(green[4].points[0].y, 128 + 64);

  // Without a third frame only the first two pairs; switched off, none; two frames
  // of one view, none.
  rec_.drawn.clear();
  ShowThree(0, 1, -1);
  PaintIntersectionLines();
  EXPECT_EQ(WithPen(PenGreen).size(), 2u);
  rec_.drawn.clear();
  gScoutDisplay.intersectionLines = 0;
  PaintIntersectionLines();
  EXPECT_TRUE(rec_.drawn.empty());
  gScoutDisplay.intersectionLines = 1;
  SetView(Chunk(1), ViewAxial);
  PaintIntersectionLines();
  EXPECT_TRUE(rec_.drawn.empty());
  // A frame image without a matrix width draws nothing rather than dividing by it.
  SetView(Chunk(1), ViewCoronal);
  Chunk(0)->columns = 0;
  PaintIntersectionLines();
  EXPECT_EQ(WithPen(PenGreen).size(), 1u);  // only frame 2's line, from frame 1
}

TEST_F(ScoutFrameDrawing, TheBorderMarksTheFrameToScrollPresatModeAndTheReference) {
  struct Case {
    int multi, frameToScroll, third, cursor, refOnFrame;
    int32_t pen;
    FrameRect box;  // first and third corners; pen -1: no border
  } cases[] = {
      {1, 0, 0, CursorParallel, 0, PenCyanThin, {0, 0, 127, 127}},
      {1, 1, 0, CursorParallel, 0, PenCyanThin, {128, 0, 255, 127}},
      {1, 2, 1, CursorParallel, 0, PenCyanThin, {0, 128, 127, 255}},
      {1, 2, 0, CursorParallel, 0, -1, {}},  // no third frame to mark
      {0, 0, 0, CursorPresat, 1, PenMagentaThick, {1, 1, 254, 254}},
      {0, 0, 0, CursorParallel, 1, PenYellowThick, {1, 1, 254, 254}},
      {0, 0, 0, CursorParallel, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    rec_.drawn.clear();
    ScoutModelFixture limits;
    gScoutStudy = study_;
    if (c.multi) {
      ShowThree(0, 1, c.third ? 2 : -1);
    } else {
      gScoutFrames[0] = ScoutFrame{256, 256, Chunk(3), 3};
      ASSERT_NE(BuildInitialStack(1, &gScoutFrames[0]), nullptr);
      if (!c.refOnFrame) gActiveStack->RefImgNum = 2;
    }
    gFrameToScroll = c.frameToScroll;
    gCursorType = c.cursor;
    PaintScoutFrameBorder();
    if (c.pen < 0) {
      EXPECT_TRUE(rec_.drawn.empty()) << c.multi << " " << c.frameToScroll;
      continue;
    }
    ASSERT_EQ(rec_.drawn.size(), 1u);
    const Drawn& d = rec_.drawn[0];
    EXPECT_EQ(d.pen, c.pen);
    ASSERT_EQ(d.points.size(), 4u);
    EXPECT_TRUE(d.closed);
    EXPECT_EQ(d.points[0].x, c.box.left);
    EXPECT_EQ(d.points[0].y, c.box.top);
    EXPECT_EQ(d.points[2].x, c.box.right);
    EXPECT_EQ(d.points[2].y, c.box.bottom);
  }
}

TEST_F(ScoutFrameDrawing, FrameTextsNameTheImageAndTheReference) {
  ScoutModelFixture limits;
  gScoutStudy = study_;
  study_->scanChunk->imagesPerSlice = 2;
  ImageChunk* c = Chunk(3);
  c->sliceNumber = 2;
  c->echoNumber = 2;
  c->sliceCentre1 = 1.5f;
  c->sliceCentre2 = -3.5f;
  c->sliceCentre3 = 40;
  c->acquiredPlane[0] = 1;  // rows run to the patient's right
  c->acquiredPlane[5] = 1;  // columns toward inferior
  gScoutFrames[0] = ScoutFrame{256, 256, c, 3};
  ASSERT_NE(BuildInitialStack(1, &gScoutFrames[0]), nullptr);

  ScoutFrameTexts t;
  ASSERT_TRUE(FormatScoutFrameTexts(0, study_, 3, &t));
  EXPECT_STREQ(t.marker, " Reference for active stack");
  EXPECT_EQ(t.reference, 1);
  EXPECT_STREQ(t.position, " Slice 2/6, Image 2/2, S=40.0, A=-3.5, L=1.5");
  EXPECT_STREQ(t.left, "R");
  EXPECT_STREQ(t.top, "I");
  EXPECT_STREQ(t.readout, "");
  // A horizontal flip turns the row's letter over, the column's stays.
  c->flipFlags = 1;
  ASSERT_TRUE(FormatScoutFrameTexts(0, study_, 3, &t));
  EXPECT_STREQ(t.left, "L");
  EXPECT_STREQ(t.top, "I");

  // Another image of the single frame: the re-centre hint, white.
  ASSERT_TRUE(FormatScoutFrameTexts(0, study_, 4, &t));
  EXPECT_STREQ(t.marker, kRecenterHint);
  EXPECT_EQ(t.reference, 0);
  // Presat mode: the hint even on the reference image.
  gCursorType = CursorPresat;
  ASSERT_TRUE(FormatScoutFrameTexts(0, study_, 3, &t));
  EXPECT_STREQ(t.marker, kRecenterHint);
  EXPECT_EQ(t.reference, 0);
  gCursorType = CursorParallel;

  // The three frames: the marker only on the screen's reference image, no hint.
  ShowThree(3, 4, -1);
  ASSERT_TRUE(FormatScoutFrameTexts(2, study_, 4, &t));
  EXPECT_STREQ(t.marker, "");
  gCurrentRefImage = 4;
  ASSERT_TRUE(FormatScoutFrameTexts(2, study_, 4, &t));
  EXPECT_STREQ(t.marker, " Reference");
  EXPECT_EQ(t.reference, 1);

  // Drag read-outs of the picture.
  study_->images[4].windowLevel = 700;
  study_->images[4].windowWidth = 1300;
  gScoutDrag.state = 17;
  ASSERT_TRUE(FormatScoutFrameTexts(2, study_, 4, &t));
  EXPECT_STREQ(t.readout, "L 700\nW 1300");
  gScoutDrag.state = 18;
  double zoom = gScoutZoom.zoom;
  gScoutZoom.zoom = 1.5;
  ASSERT_TRUE(FormatScoutFrameTexts(2, study_, 4, &t));
  EXPECT_STREQ(t.readout, "Zoom 1.50");
  gScoutZoom.zoom = zoom;

  // The scout of a study that has one, and a frame showing nothing.
  study_->scoutChunk = (ScoutChunk*)calloc(1, sizeof(ScoutChunk));
  char line[128];
  FormatScoutPositionLine(study_, 0, line, sizeof(line));
  EXPECT_EQ(std::string(line).find("Scout, S="), 0u);
  EXPECT_FALSE(FormatScoutFrameTexts(1, study_, -1, &t));
  EXPECT_STREQ(t.position, "");
  char tiny[10];
  FormatScoutPositionLine(study_, 3, tiny, sizeof(tiny));
  EXPECT_EQ(strlen(tiny), 9u);
}

TEST_F(ScoutFrameDrawing, StacksFollowTheSingleFrameToAnotherImage) {
  ScoutModelFixture limits;
  gScoutStudy = study_;
  // Image 4 lies 12 mm further to the patient's left and 6 mm more anterior.
  Chunk(4)->sliceCentre1 = 12;
  Chunk(4)->sliceCentre2 = 6;
  gScoutFrames[0] = ScoutFrame{256, 256, Chunk(3), 3};
  ASSERT_NE(BuildInitialStack(3, &gScoutFrames[0]), nullptr);
  ScoutStack* s = gActiveStack;
  StackLine before[3];
  memcpy(before, s->lines, sizeof(before));
  // The lines match what the geometry gives on the image shown.
  IntPoint a{0, 0}, b{0, 0};
  ComputeSingleFrameLine(s, 1, Chunk(3), gScoutFrameRects[0], nullptr, &a, &b);
  EXPECT_NEAR(a.x, s->lines[1].Start.x, 1);
  EXPECT_NEAR(a.y, s->lines[1].Start.y, 1);

  FollowImageChange(4);
  // Every line moved by the shift of the image centre (1 pixel per mm): the stack
  // is drawn where it lies in the patient on the new image.
  ComputeSingleFrameLine(s, 1, Chunk(4), gScoutFrameRects[0], nullptr, &a, &b);
  EXPECT_NEAR(a.x, s->lines[1].Start.x, 1);
  EXPECT_NEAR(a.y, s->lines[1].Start.y, 1);
  for (int i = 0; i < 3; i++) {
    int dx = s->lines[i].Start.x - before[i].Start.x, dy = s->lines[i].Start.y - before[i].Start.y;
    EXPECT_EQ(abs(dx), 12) << i;
    EXPECT_EQ(abs(dy), 6) << i;
    EXPECT_EQ(s->lines[i].End.x - before[i].End.x, dx);
    // Its place in the patient stays.
    EXPECT_FLOAT_EQ(s->lines[i].Sup, before[i].Sup);
    EXPECT_FLOAT_EQ(s->lines[i].Ant, before[i].Ant);
    EXPECT_FLOAT_EQ(s->lines[i].Left, before[i].Left);
  }
  // An image without a field of view moves nothing.
  memcpy(before, s->lines, sizeof(before));
  Chunk(5)->fovCm = 0;
  FollowImageChange(5);
  EXPECT_EQ(s->lines[0].Start.x, before[0].Start.x);
  EXPECT_EQ(s->lines[0].Start.y, before[0].Start.y);
}

namespace {
int16_t Ramp(int32_t, int32_t x, int32_t y) { return (int16_t)(x * 60 + y); }
}  // namespace

TEST(ScoutFrameImages, CopiesAtTheFrameSizeFollowTheVisibleSquareAndTheWindow) {
  InitStudyTable();
  StudyRecord* study = MakeMemoryStudy(64, 64, 2, 1, Ramp);
  ASSERT_NE(study, nullptr);
  ImageRecord* image = &study->images[1];
  // The screen keeps zoom and pan per study and view, apart from the record.
  ResetScoutImageViews();
  ASSERT_NE(image->imageChunk, nullptr);
  ScoutImageView* view = ScoutViewOf(study, ViewOfImage(image->imageChunk));
  ASSERT_NE(view, nullptr);
  image->sourceX = image->sourceY = 0;
  image->sourceWidth = image->sourceHeight = 17;  // the main display's: not used here
  int32_t x, y, w;
  // The whole image: no origin whatever the pan point.
  FrameImageSquare(study, image, 2.0, 1000, 800, &x, &y, &w);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(x, 0);
  // Half of it visible: the pan point at the area's centre centres the square, at
  // its origin the square goes to the far edge, at its far edge to the near one.
  *view = ScoutImageView{32, 1, 500, 400};
  FrameImageSquare(study, image, 2.0, 1000, 800, &x, &y, &w);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 16);
  view->panX = 0;
  view->panY = 800;
  FrameImageSquare(study, image, 2.0, 1000, 800, &x, &y, &w);
  EXPECT_EQ(x, 32);
  EXPECT_EQ(y, 0);
  // An empty image area never divides.
  FrameImageSquare(study, image, 2.0, 0, 0, &x, &y, &w);
  EXPECT_EQ(x, 0);
  // At zoom 1 the whole image, whatever the main display left in the record.
  FrameImageSquare(study, image, 1.0, 1000, 800, &x, &y, &w);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(x, 0);
  // The frame's view puts a point of the image where the copy shows it: zoomed
  // twice on the far half, image pixel 40 (frame pixel 80 of 128) lands at (40 - 32)
  // x 4 on the frame.
  FrameView v = ScoutFrameViewOf(FrameRect{0, 0, 128, 128}, study, image, 2.0, 1000, 800);
  gFrameView = v;
  int32_t px = 80, py = 80;
  FrameToView(&px, &py);
  EXPECT_EQ(px, 32);
  int32_t qx = 80, qy = 0;
  FrameToView(&qx, &qy);
  EXPECT_EQ(qy, 0);  // y origin 0: the top stays
  // Zoomed out to a half the view shrinks about the frame centre.
  gFrameView = ScoutFrameViewOf(FrameRect{0, 0, 128, 128}, study, image, 0.5, 1000, 800);
  px = 0, py = 128;
  FrameToView(&px, &py);
  EXPECT_EQ(px, 32);
  EXPECT_EQ(py, 96);

  view->visibleWidth = 64;
  ASSERT_TRUE(LoadFrameImage(1, study, 1, 128, 1.0));
  const ScoutFrameImage& f = gScoutFrameImages[1];
  EXPECT_EQ(f.side, 128);
  EXPECT_EQ(f.dib->header.width, 128);
  // Resampled: the ramp's ends land on the copy's edges.
  EXPECT_EQ(f.pixels[0], image->pixels[0]);
  EXPECT_EQ(f.pixels[127], image->pixels[63]);
  // Zoomed out the copy is smaller; a zoom above 1 keeps the frame's size.
  ASSERT_TRUE(UpdateFrameImage(1, study, 1, 128, 0.5));
  EXPECT_EQ(gScoutFrameImages[1].side, 64);
  ASSERT_TRUE(UpdateFrameImage(1, study, 1, 128, 2.0));
  EXPECT_EQ(gScoutFrameImages[1].side, 128);
  // A narrower window reaches the copy without resampling it again.
  const int16_t* pixels = f.pixels;
  uint8_t before = f.bits[DibRowBytes(128) * 127 + 64];
  BuildWindowLut(image->lut, 100, 50);
  ASSERT_TRUE(UpdateFrameImage(1, study, 1, 128, 2.0));
  EXPECT_EQ(f.pixels, pixels);
  EXPECT_NE(f.bits[DibRowBytes(128) * 127 + 64], before);
  // No image, or an image without pixels: no copy.
  EXPECT_FALSE(LoadFrameImage(2, study, 5, 128, 1.0));
  EXPECT_EQ(gScoutFrameImages[2].side, 0);
  EXPECT_FALSE(UpdateFrameImage(1, study, -1, 128, 1.0));
  EXPECT_EQ(gScoutFrameImages[1].side, 0);
  FreeFrameImages();
  CloseStudy(study);
}

TEST_F(ScoutFrameDrawing, OnlyTheThreeFramesCanBeParallelToAStack) {
  ScoutModelFixture limits;
  gScoutStudy = study_;
  gScoutFrames[0] = ScoutFrame{256, 256, Chunk(3), 3};
  ASSERT_NE(BuildInitialStack(1, &gScoutFrames[0]), nullptr);
  // The stack turned face-on to the frame's image.
  double p[3], q[3], r[3];
  RotationMatrixFromAngles(p, q, r, Chunk(3)->planeAngle1, Chunk(3)->planeAngle2, Chunk(3)->planeAngle3);
  for (int i = 0; i < 3; i++) gActiveStack->RefVX[i] = p[i];
  PaintStacks();
  // The single frame still draws the stack's line in cyan.
  EXPECT_EQ(gScoutDisplay.frameParallel[0], 0);
  bool cyan = false;
  for (const Drawn& d : rec_.drawn) cyan = cyan || (d.pen == PenCyanThin && !d.closed);
  EXPECT_TRUE(cyan);
  // Frame 1 of the three frames showing that image is parallel: the box instead.
  ShowThree(3, 4, -1);
  PaintStacks();
  EXPECT_EQ(gScoutDisplay.frameParallel[0], 1);
}

TEST_F(ScoutFrameDrawing, ZeroSizesFromAChunkOrTheConsoleNeverDivide) {
  ScoutModelFixture limits;
  gScoutStudy = study_;
  gScoutFrames[0] = ScoutFrame{256, 256, Chunk(3), 3};
  ASSERT_NE(BuildInitialStack(3, &gScoutFrames[0]), nullptr);
  // Every style on, a 3-D slab, then the sizes gone.
  gScoutDisplay.coverage = 1;
  gScoutDisplay.actualWrap = gScoutDisplay.potentialWrap = 1;
  gScoutDisplay.perpendicular = 1;
  gSlabState.threeD = 1;
  gSlabState.slabThick = 5;
  gSlabState.slabOver = 1.2;
  gSlabState.slabCount = 1;
  double zoom = gScoutZoom.zoom;
  gScoutZoom.zoom = 0;
  gActiveStack->Thick = 0;
  gActiveStack->pix_per_mm = 0;
  for (int i = 0; i < 6; i++) {
    Chunk(i)->pixelsPerMm = 0;
    Chunk(i)->fovCm = 0;
    Chunk(i)->columns = 0;
  }
  auto sane = [&]() {
    for (const Drawn& d : rec_.drawn)
      for (const IntPoint& p : d.points)
        if (p.x < -100000 || p.x > 100000 || p.y < -100000 || p.y > 100000) return false;
    return true;
  };
  PaintStacks();
  EXPECT_TRUE(sane());
  for (int cursor : {CursorRadial, CursorPresat, CursorScoutPlane}) {
    gCursorType = cursor;
    PaintStacks();
    EXPECT_TRUE(sane()) << cursor;
  }
  gCursorType = CursorParallel;
  gScoutDisplay.thickness = 1;
  gScoutDisplay.coverage = 0;
  PaintStacks();
  EXPECT_TRUE(sane());
  // The three frames recompute their lines from the same chunks.
  SetView(Chunk(4), ViewCoronal);
  ShowThree(3, 4, 5);
  PaintStacks();
  PaintIntersectionLines();
  EXPECT_TRUE(sane());
  gScoutZoom.zoom = zoom;
  gSlabState.threeD = 0;
}

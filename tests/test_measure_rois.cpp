// The measurement geometry without a window: ROI statistics against a brute-force
// count, the ROI hit codes and their precedence, the shift constraint and the end
// of a move, the polygon's vertex capacity, last-ROI recall and its rescaling, the
// report's file-name piece, the cursors' angle and hit box, the rectangle cursor's
// millimetres; and, on square and non-square views, every mapping between window
// and image points and the millimetres read from the image centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/portals.h"
#include "measure/arrows.h"
#include "measure/cursor_tools.h"
#include "measure/cursors.h"
#include "measure/rect_cursor.h"
#include "measure/roi_commands.h"
#include "measure/roi_edit.h"
#include "measure/roi_shapes.h"
#include "measure/roi_stats.h"
#include "platform/gdi.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

int16_t Pattern(int32_t image, int32_t x, int32_t y) { return (int16_t)((x * 37 + y * 101 + image * 5) % 4096); }

class MeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    gSubMode = 0;
    study_ = MakeMemoryStudy(64, 48, 3, 1, Pattern);
    ASSERT_NE(nullptr, study_);
    // A square 48 x 48 part of the image shown, one screen pixel per image pixel
    // both ways (the tables below the fixture's cases map non-square views).
    for (int32_t i = 0; i < study_->imageCount; i++) {
      ImageRecord* m = &study_->images[i];
      m->zoom = 1.0;
      m->sourceX = m->sourceY = 0;
      m->sourceWidth = 48;
      m->sourceHeight = 48;
    }
    image_ = &study_->images[0];
    gActivePortal = 0;
    gPortalTable[0].left = 100;
    gPortalTable[0].top = 50;
    gPortalTable[0].right = 356;
    gPortalTable[0].bottom = 306;
    savedIni_ = gProgramIniPath;
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", dir_.File("qmv.ini").c_str());
  }
  void TearDown() override {
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni_.c_str());
    gActivePortal = -1;
    CloseAllStudies();
  }

 public:
  void SetRect(int32_t roi, int32_t l, int32_t t, int32_t r, int32_t b) {
    RectRoi* x = &image_->rectRois[roi];
    x->left = l, x->top = t, x->right = r, x->bottom = b, x->present = 1;
    BuildRectRoiHandles(image_, roi);
  }
  void SetEllipse(int32_t index, int32_t l, int32_t t, int32_t r, int32_t b) {
    CircRoi* x = &image_->circRois[index];
    x->left = l, x->top = t, x->right = r, x->bottom = b, x->present = 1;
  }
  void SetPolygon(int32_t index, const std::vector<RoiPoint>& points) {
    ArbitRoi* a = &image_->arbitRois[index];
    free(a->points);
    a->points = (RoiPoint*)calloc((size_t)ArbitVertexCapacity(image_), sizeof(RoiPoint));
    for (size_t i = 0; i < points.size(); i++) a->points[i] = points[i];
    a->lastIndex = (int32_t)points.size() - 1;
    a->fillMode = 1;
    a->present = 1;
  }
 protected:
  TempDir dir_;
  std::string savedIni_;
  StudyRecord* study_ = nullptr;
  ImageRecord* image_ = nullptr;
};

// Every present ROI by brute force: each pixel tested against each ROI, the later
// ROI number owning the mask byte.
struct Brute {
  double count = 0, sum = 0, squares = 0;
  int32_t maximum = -1, minimum = 5000;
};

void BruteForce(const ImageRecord* image, Brute out[9], std::vector<uint8_t>* mask) {
  int32_t w = ImageColumns(image), h = ImageRows(image);
  mask->assign((size_t)w * h, 0);
  GdiRegion regions[9] = {};
  for (int32_t i = 0; i < kCircRois; i++) {
    const CircRoi& c = image->circRois[i];
    if (c.present) regions[2 + i] = GdiCreateEllipticRegion(c.left, c.top, c.right, c.bottom);
  }
  for (int32_t i = 0; i < kArbitRois; i++) {
    const ArbitRoi& a = image->arbitRois[i];
    if (a.present) regions[4 + i] = GdiCreatePolygonRegion(a.points, a.lastIndex + 1, a.fillMode);
  }
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      for (int32_t roi = 0; roi < 9; roi++) {
        if (!RoiIsPresent(image, roi)) continue;
        bool in;
        if (roi < 2) {
          const RectRoi& r = image->rectRois[roi];
          in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        } else {
          in = GdiPointInRegion(regions[roi], x, y);
        }
        if (!in) continue;
        int32_t v = image->pixels[(size_t)y * w + x];
        Brute& b = out[roi];
        b.count++, b.sum += v, b.squares += (double)v * v;
        if (v > b.maximum) b.maximum = v;
        if (v < b.minimum) b.minimum = v;
        (*mask)[(size_t)y * w + x] = (uint8_t)(roi + 1);
      }
  for (GdiRegion r : regions) GdiDeleteRegion(r);
}

TEST_F(MeasureTest, StatisticsMatchABruteForceCount) {
  struct Layout {
    const char* name;
    void (*place)(MeasureTest* t);
  };
  const Layout layouts[] = {
      {"rectangle inside", [](MeasureTest* t) { t->SetRect(0, 10, 10, 20, 15); }},
      {"rectangle over the corner", [](MeasureTest* t) { t->SetRect(1, 50, 40, 80, 60); }},
      {"ellipse inside", [](MeasureTest* t) { t->SetEllipse(0, 5, 5, 40, 30); }},
      {"ellipse over the left and top edges", [](MeasureTest* t) { t->SetEllipse(1, -9, -7, 21, 13); }},
      {"concave polygon", [](MeasureTest* t) { t->SetPolygon(0, {{2, 2}, {40, 2}, {20, 20}, {40, 40}, {2, 40}}); }},
      {"polygon on the edge", [](MeasureTest* t) { t->SetPolygon(2, {{50, 0}, {64, 0}, {64, 48}}); }},
      {"overlapping rectangle, ellipse and polygon",
       [](MeasureTest* t) {
         t->SetRect(0, 0, 0, 30, 30);
         t->SetEllipse(0, 10, 10, 50, 40);
         t->SetPolygon(0, {{25, 5}, {60, 20}, {25, 45}});
       }},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    for (int32_t roi = 0; roi < 2; roi++) DeleteRectRoi(image_, roi);
    for (int32_t roi = 0; roi < 2; roi++) DeleteEllipseRoi(image_, roi);
    for (int32_t roi = 0; roi < 5; roi++) DeleteArbitraryRoi(image_, roi);
    l.place(this);
    image_->imageChunk->pixelsPerMm = 2.0f;
    ASSERT_EQ(1, ComputeRoiStats(image_));
    Brute brute[9];
    std::vector<uint8_t> mask;
    BruteForce(image_, brute, &mask);
    int32_t present = 0;
    for (int32_t roi = 0; roi < 9; roi++) {
      const RoiStats* s = RoiStatsOf(image_, roi);
      if (!s) continue;
      present++;
      const Brute& b = brute[roi];
      EXPECT_GT(b.count, 0) << roi;
      EXPECT_DOUBLE_EQ(b.count / 4.0, s->area) << roi;
      EXPECT_NEAR(b.sum / b.count, s->mean, 1e-9) << roi;
      double variance = b.squares / b.count - (b.sum / b.count) * (b.sum / b.count);
      EXPECT_NEAR(std::sqrt(variance > 0 ? variance : 0), s->stdDev, 1e-6) << roi;
      EXPECT_EQ(b.maximum, s->maximum) << roi;
      EXPECT_EQ(b.minimum, s->minimum) << roi;
    }
    EXPECT_GT(present, 0);
    ASSERT_NE(nullptr, image_->roiMask);
    EXPECT_EQ(0, memcmp(mask.data(), image_->roiMask, mask.size()));
  }
}

TEST_F(MeasureTest, FlatRegionHasZeroDeviationAndNeverANegativeRoot) {
  for (size_t i = 0; i < 64 * 48; i++) image_->pixels[i] = 4095;
  SetEllipse(0, 3, 3, 60, 45);
  SetRect(0, 0, 0, 64, 48);
  ASSERT_EQ(1, ComputeRoiStats(image_));
  EXPECT_EQ(0.0, image_->circRois[0].stats.stdDev);
  EXPECT_EQ(0.0, image_->rectRois[0].stats.stdDev);
  EXPECT_EQ(4095, image_->rectRois[0].stats.maximum);
  EXPECT_EQ(4095, image_->rectRois[0].stats.minimum);
}

TEST_F(MeasureTest, HitCodesFollowTheirPrecedence) {
  SetRect(0, 20, 20, 40, 40);
  SetRect(1, 30, 30, 50, 45);
  SetEllipse(0, 0, 0, 30, 30);
  SetPolygon(0, {{45, 0}, {63, 0}, {63, 15}});
  const struct {
    int32_t x, y, code;
  } cases[] = {
      {21, 21, RoiRect1},           // inside, within 9 pixels of the corner: the body
      {19, 19, RoiRect1Handle},     // just outside the corner: top-left handle
      {41, 19, RoiRect1Handle + 1}, // top-right handle
      {41, 41, RoiRect1Handle + 2}, // bottom-right: before rectangle 2's body under it
      {35, 35, RoiRect1},           // overlap: rectangle 1 first
      {45, 42, RoiRect1Handle + 2}, // still within rectangle 1's handle
      {49, 44, RoiRect2},
      {52, 46, RoiRect2Handle + 2},
      {15, 15, RoiRect1Handle},     // rectangles and their handles before ellipses
      {8, 15, RoiEllipse1},
      {3, 28, RoiEllipse1Ring},     // beyond the ellipse, within 9 of its edge
      {60, 3, RoiArbitrary1},
      {5, 46, RoiNone},
  };
  for (auto& c : cases) {
    int32_t code = HitTestRoiAt(image_, c.x, c.y);
    EXPECT_EQ(c.code, code) << c.x << "," << c.y;
  }
  EXPECT_EQ(RoiRect1, RoiOfHitCode(RoiRect1Handle + 3));
  EXPECT_EQ(RoiRect2, RoiOfHitCode(RoiRect2Handle));
  EXPECT_EQ(RoiEllipse2, RoiOfHitCode(RoiEllipse2Ring));
}

TEST_F(MeasureTest, ShiftConstraintAndMovesAgainstTheEdge) {
  const struct {
    uint32_t keys;
    IntRect box;
    int32_t corner;
    IntRect want;
  } cases[] = {
      {kMouseShiftKey, {10, 10, 40, 22}, 2, {10, 10, 22, 22}},  // width cut to the height
      {kMouseShiftKey, {10, 10, 22, 40}, 0, {10, 28, 22, 40}},  // height cut at the top
      {kMouseShiftKey, {40, 10, 10, 22}, 3, {22, 10, 10, 22}},  // reversed box, left corner
      {0, {10, 10, 10, 10}, 2, {10, 10, 11, 11}},               // collapsed: one pixel
  };
  for (auto& c : cases) {
    IntRect b = c.box;
    ConstrainRoiBox(c.keys, &b, c.corner);
    EXPECT_EQ(c.want.left, b.left);
    EXPECT_EQ(c.want.top, b.top);
    EXPECT_EQ(c.want.right, b.right);
    EXPECT_EQ(c.want.bottom, b.bottom);
  }
  // A move past the left edge clips the left side only: the rectangle narrows.
  SetRect(0, 5, 5, 25, 20);
  image_->zoom = 2.0;
  EndRoiMoveBy(image_, 0, RoiRect1, -20, 0);  // 10 image pixels, as far as 20 to the right
  EXPECT_EQ(0, image_->rectRois[0].left);
  EXPECT_EQ(15, image_->rectRois[0].right);
  // A polygon's vertices are clamped to the image one by one.
  SetPolygon(1, {{60, 40}, {62, 44}, {50, 47}});
  EndRoiMoveBy(image_, 0, RoiArbitrary1 + 1, 20, 20);
  EXPECT_EQ(64, image_->arbitRois[1].points[0].x);
  EXPECT_EQ(48, image_->arbitRois[1].points[2].y);
  EXPECT_EQ(60, image_->arbitRois[1].points[2].x);
}

TEST_F(MeasureTest, MovesRoundTheSameWayLeftAndRight) {
  // Window pixels at zoom 2: half a pixel and more rounds away from zero, so a drag
  // out and back again puts the ROI where it was.
  const struct {
    int32_t delta, pixels;
  } cases[] = {{7, 4}, {-7, -4}, {3, 2}, {-3, -2}, {1, 1}, {-1, -1}, {2, 1}, {-2, -1}, {0, 0}, {-20, -10}};
  image_->zoom = 2.0;
  for (auto& c : cases) {
    SetRect(0, 20, 20, 30, 30);
    EndRoiMoveBy(image_, 0, RoiRect1, c.delta, -c.delta);
    EXPECT_EQ(20 + c.pixels, image_->rectRois[0].left) << c.delta;
    EXPECT_EQ(20 - c.pixels, image_->rectRois[0].top) << c.delta;
    // A resize by the bottom-right handle rounds the same way.
    if (c.pixels <= -10) continue;  // that one would fold the box
    SetRect(0, 20, 20, 30, 30);
    EndRoiResizeBy(image_, 0, RoiRect1Handle + 2, 0, 0, 0, c.delta, -c.delta);
    EXPECT_EQ(30 + c.pixels, image_->rectRois[0].right) << c.delta;
  }
  SetRect(0, 20, 20, 30, 30);
  EndRoiMoveBy(image_, 0, RoiRect1, 7, 5);
  EndRoiMoveBy(image_, 0, RoiRect1, -7, -5);
  EXPECT_EQ(20, image_->rectRois[0].left);
  EXPECT_EQ(20, image_->rectRois[0].top);
}

TEST_F(MeasureTest, FreehandDrawingStopsAtTheVertexCapacity) {
  ASSERT_EQ(1, BeginArbitraryRoi(image_, 0, RoiArbitrary1, 110, 60));
  int32_t capacity = ArbitVertexCapacity(image_);
  EXPECT_EQ(64 * 48, capacity);
  int32_t added = 0;
  for (int32_t i = 0; i < capacity + 500; i++)
    if (AddArbitraryVertex(image_, 0, RoiArbitrary1, 110 + i % 50, 60 + i % 30)) added++;
  EXPECT_EQ(capacity - 1, added);
  EXPECT_EQ(capacity - 1, image_->arbitRois[0].lastIndex);
  // A second begin on a present slot is refused.
  MarkArbitraryRoi(image_, RoiArbitrary1);
  EXPECT_EQ(0, BeginArbitraryRoi(image_, 0, RoiArbitrary1, 110, 60));
}

TEST_F(MeasureTest, RecallRescalesToTheStudyAndKeepsTheStore) {
  // Rectangle 1 drawn on a 256-column study.
  struct Case {
    int32_t columns;
    int32_t want[4];
    int32_t storedSizeAfter;
    int32_t storedLeftAfter;
  };
  const Case cases[] = {
      {512, {20, 42, 200, 254}, 512, 20},  // doubled, the store brought to 512
      {270, {10, 22, 105, 133}, 256, 10},  // ratio 1.05: scaled, the store left at 256
      {256, {10, 21, 100, 127}, 256, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    OsWriteProfileString("LastRoi", "ImageSize", "256", gProgramIniPath);
    OsWriteProfileString("LastRoi", "RectRoi1Left", "10", gProgramIniPath);
    OsWriteProfileString("LastRoi", "RectRoi1Top", "21", gProgramIniPath);
    OsWriteProfileString("LastRoi", "RectRoi1Right", "100", gProgramIniPath);
    OsWriteProfileString("LastRoi", "RectRoi1Bottom", "127", gProgramIniPath);
    // An image of the wanted column count (its pixels are not the point here).
    ImageRecord probe = *image_;
    DibInfo dib = *image_->dibHeader;
    dib.header.width = c.columns;
    probe.dibHeader = &dib;
    probe.pixels = nullptr;  // statistics are not the point here
    probe.roiMask = nullptr;
    for (ArbitRoi& a : probe.arbitRois) a.points = nullptr, a.present = 0;
    EXPECT_DOUBLE_EQ(c.columns / 256.0, GetLastRoiScale(&probe));
    ASSERT_EQ(1, RecallLastRoi(&probe, 4208));
    EXPECT_EQ(c.want[0], probe.rectRois[0].left);
    EXPECT_EQ(c.want[1], probe.rectRois[0].top);
    EXPECT_EQ(c.want[2], probe.rectRois[0].right);
    EXPECT_EQ(c.want[3], probe.rectRois[0].bottom);
    EXPECT_EQ(1, probe.rectRois[0].present);
    char text[20] = "";
    OsGetProfileString("LastRoi", "ImageSize", "", text, sizeof(text), gProgramIniPath);
    EXPECT_EQ(c.storedSizeAfter, atoi(text));
    OsGetProfileString("LastRoi", "RectRoi1Left", "", text, sizeof(text), gProgramIniPath);
    EXPECT_EQ(c.storedLeftAfter, atoi(text));
    free(probe.roiMask);
  }
  // A missing ImageSize takes the stored values as they are, with no division by 0.
  OsWriteProfileString("LastRoi", "ImageSize", "0", gProgramIniPath);
  EXPECT_DOUBLE_EQ(1.0, GetLastRoiScale(image_));
}

TEST_F(MeasureTest, DefaultRectangleReplacesEveryRoi) {
  SetEllipse(0, 1, 1, 20, 20);
  SetRect(1, 5, 5, 9, 9);
  image_->zoom = 2.0;
  ASSERT_EQ(1, CreateDefaultRectRoi(image_));
  EXPECT_FALSE(image_->circRois[0].present);
  EXPECT_FALSE(image_->rectRois[1].present);
  const RectRoi& r = image_->rectRois[0];
  EXPECT_TRUE(r.present);
  EXPECT_EQ(1, r.left);
  EXPECT_EQ(35, r.top);
  EXPECT_EQ(3, r.right);
  EXPECT_EQ(38, r.bottom);
  EXPECT_EQ(RoiNone, image_->activeRoi);
}

TEST_F(MeasureTest, PatientIdBecomesASafeFileNamePiece) {
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"12345", "12345"},
      {"..\\..\\Windows\\evil", "___.._Windows_evil"},
      {"../../etc/passwd", "___.._etc_passwd"},
      {"C:\\x", "C__x"},
      {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"COM1", "_COM1"},
      {"COMPANY", "COMPANY"},
      {"", "_"},
      {" lead", "_lead"},
  };
  for (auto& c : cases) {
    char out[80];
    SafeFileNamePiece(c.id, out, sizeof(out));
    EXPECT_STREQ(c.want, out) << c.id;
  }
}

TEST_F(MeasureTest, TwoLineAngleAndCursorHitBox) {
  ASSERT_EQ(1, PlaceAngleCursor(image_, 0));
  EXPECT_EQ(0, image_->ActiveCursor);
  EXPECT_EQ(3, image_->OtherCursor);
  EXPECT_NEAR(90.0, ComputeTwoLineAngle(image_), 1e-9);
  // Nearly straight arms: the cosine's rounding never makes a NaN.
  CursorSlot* c = image_->cursors;
  c[0] = CursorSlot{0, 0, 0, 1}, c[1] = CursorSlot{20, 1, 0, 1};
  c[2] = CursorSlot{10, 30, 0, 1}, c[3] = CursorSlot{40, 31, 0, 1};
  double a = ComputeTwoLineAngle(image_);
  EXPECT_FALSE(std::isnan(a));
  // Parallel lines: 0.
  c[2] = CursorSlot{0, 10, 0, 1}, c[3] = CursorSlot{20, 11, 0, 1};
  EXPECT_EQ(0.0, ComputeTwoLineAngle(image_));
  // The hit box: 5 pixels right of a point hits it, 6 does not.
  DeleteCursors(image_);
  ASSERT_EQ(1, CreatePointCursor(image_, 0, 0));
  IntPoint s = CursorScreenPoint(image_, 0, c[0].x, c[0].y);
  int32_t kind = 0;
  EXPECT_EQ(0, HitTestCursorsAt(image_, 0, 0, s.x + 5, s.y, &kind, nullptr));
  EXPECT_EQ(2, kind);
  EXPECT_EQ(-1, HitTestCursorsAt(image_, 0, 0, s.x + 6, s.y, &kind, nullptr));
}

TEST_F(MeasureTest, RectangleCursorMeasuresWithItsOwnImage) {
  ASSERT_EQ(1, CreateRectangleCursorIn(image_, 0));
  EXPECT_EQ(32, image_->rectCursor.centreX);  // (64 + 1) / 2
  EXPECT_EQ(0, CreateRectangleCursorIn(image_, 0));
  image_->imageChunk->pixelsPerMm = 1.0f;
  ImageRecord* other = &study_->images[1];
  other->imageChunk->pixelsPerMm = 4.0f;
  ASSERT_EQ(1, CopyCursors(image_));
  ComputeRectCursorReadouts(image_);
  ComputeRectCursorReadouts(other);
  EXPECT_NEAR(image_->rectCursor.length, image_->readouts.RectLengthMm, 1e-9);
  EXPECT_NEAR(image_->rectCursor.length / 4.0, other->readouts.RectLengthMm, 1e-9);
  // Straight up on the screen reads 90, straight down -90; limits hold the length.
  const double kPi = 3.14159265358979323846;
  image_->rectCursor.angle = 1.5 * kPi;
  ComputeRectCursorReadouts(image_);
  EXPECT_NEAR(90.0, image_->readouts.CursorAngle, 1e-9);
  image_->rectCursor.angle = 0.5 * kPi;
  ComputeRectCursorReadouts(image_);
  EXPECT_NEAR(-90.0, image_->readouts.CursorAngle, 1e-9);
  image_->rectCursor.angle = 0;
  const PortalRecord& p = gPortalTable[0];
  int32_t cx = p.left + image_->rectCursor.centreX, cy = p.top + image_->rectCursor.centreY;
  DragRectangleCursorTo(image_, 0, 55, cx, cy);
  EXPECT_DOUBLE_EQ(2.0, image_->rectCursor.length);
  DragRectangleCursorTo(image_, 0, 55, cx - 10, cy);  // across the centre: still positive
  EXPECT_DOUBLE_EQ(20.0, image_->rectCursor.length);
}

// Views of square and non-square images. The portal stretches the shown rectangle
// (sw x sh image pixels from sx, sy) over its side x side square, so column c is
// shown at (c - sx) x side / sw and row r at (r - sy) x side / sh: the truth the
// mappings are held to below.
struct View {
  const char* name;
  int32_t columns, rows, side, sx, sy, sw, sh;
};

void PrintTo(const View& v, std::ostream* out) { *out << v.name; }

class MappingTest : public ::testing::TestWithParam<View> {
 protected:
  void SetUp() override {
    InitStudyTable();
    gSubMode = 0;
    const View& v = GetParam();
    study_ = MakeMemoryStudy(v.columns, v.rows, 2, 1, Pattern);
    ASSERT_NE(nullptr, study_);
    for (int32_t i = 0; i < study_->imageCount; i++) {
      ImageRecord* m = &study_->images[i];
      m->sourceX = v.sx, m->sourceY = v.sy, m->sourceWidth = v.sw, m->sourceHeight = v.sh;
      m->zoom = (double)v.side / v.sh;  // the display scale: side / shown height
      m->imageChunk->pixelsPerMm = (float)kP;
    }
    image_ = &study_->images[0];
    gActivePortal = 0;
    gPortalTable[0].left = 100;
    gPortalTable[0].top = 50;
    gPortalTable[0].right = 100 + v.side;
    gPortalTable[0].bottom = 50 + v.side;
  }
  void TearDown() override {
    gActivePortal = -1;
    CloseAllStudies();
  }
  // The window point where an image point is shown.
  int32_t WindowX(double column) const {
    const View& v = GetParam();
    return 100 + (int32_t)((column - v.sx) * v.side / v.sw + 0.5);
  }
  int32_t WindowY(double row) const {
    const View& v = GetParam();
    return 50 + (int32_t)((row - v.sy) * v.side / v.sh + 0.5);
  }
  static constexpr double kP = (double)0.8f;  // the chunk holds a float
  StudyRecord* study_ = nullptr;
  ImageRecord* image_ = nullptr;
};

TEST_P(MappingTest, WindowAndImagePointsMapOnBothAxes) {
  const View& v = GetParam();
  for (int32_t c = v.sx; c < v.sx + v.sw; c += 3) {
    EXPECT_EQ(c, ImageColumnOf(image_, 0, WindowX(c))) << c;
    EXPECT_EQ(WindowX(c) - 100, PortalXOf(image_, c)) << c;
  }
  for (int32_t r = v.sy; r < v.sy + v.sh; r += 3) {
    EXPECT_EQ(r, ImageRowOf(image_, 0, WindowY(r))) << r;
    EXPECT_EQ(WindowY(r) - 50, PortalYOf(image_, r)) << r;
  }
  IntPoint q = CursorImagePoint(image_, 0, WindowX(v.sx + 5), WindowY(v.sy + 7));
  EXPECT_EQ(v.sx + 5, q.x);
  EXPECT_EQ(v.sy + 7, q.y);
  IntPoint s = CursorScreenPoint(image_, 0, v.sx + 5, v.sy + 7);
  EXPECT_EQ(WindowX(v.sx + 5), s.x);
  EXPECT_EQ(WindowY(v.sy + 7), s.y);
  // A cursor is hit where it is shown, and dragged no further than the last shown
  // pixel on each axis.
  ASSERT_EQ(1, CreatePointCursor(image_, 0, 0));
  int32_t kind = 0;
  CursorSlot& c = image_->cursors[0];
  EXPECT_EQ(0, HitTestCursorsAt(image_, 0, 0, WindowX(c.x) + 5, WindowY(c.y) - 5, &kind, nullptr));
  ASSERT_TRUE(MoveCursorPoints(image_, 0, 51, 100 + v.side - 1, 50 + v.side - 1));
  EXPECT_EQ(v.sx + v.sw - 1, c.x);
  EXPECT_EQ(v.sy + v.sh - 1, c.y);
}

TEST_P(MappingTest, TheShownCentreIsWhereTheCursorsStart) {
  const View& v = GetParam();
  ASSERT_EQ(1, CreatePointCursor(image_, 0, 0));
  const CursorSlot& c = image_->cursors[0];
  EXPECT_NEAR(v.sx + v.sw / 2.0, c.x, 0.5 + 1e-9);
  EXPECT_NEAR(v.sy + v.sh / 2.0, c.y, 0.5 + 1e-9);
  // Millimetres from the image centre (columns / 2, rows / 2), upwards positive.
  ComputeCursorReadouts(image_);
  EXPECT_DOUBLE_EQ((c.x - v.columns / 2.0) / kP, image_->readouts.CursorXmm);
  EXPECT_DOUBLE_EQ((v.rows / 2.0 - c.y) / kP, image_->readouts.CursorYmm);
  EXPECT_EQ(Pattern(0, c.x, c.y), image_->readouts.CursorPixelValue);
  // The distance line: in the middle column, at 20.4 % and 79.6 % of the height.
  DeleteCursors(image_);
  ASSERT_EQ(1, PlaceDistanceCursor(image_, 0));
  EXPECT_NEAR(v.sx + v.sw / 2.0, image_->cursors[1].x, 0.5 + 1e-9);
  EXPECT_NEAR(v.sy + 0.796 * v.sh, image_->cursors[1].y, 0.5 + 1e-9);
  // The rectangle cursor starts at the image's centre and reads it in mm.
  ASSERT_EQ(1, CreateRectangleCursorIn(image_, 0));
  EXPECT_EQ((v.columns + 1) / 2, image_->rectCursor.centreX);
  EXPECT_EQ((v.rows + 1) / 2, image_->rectCursor.centreY);
  ComputeRectCursorReadouts(image_);
  EXPECT_DOUBLE_EQ(((v.columns + 1) / 2 - v.columns / 2.0) / kP, image_->readouts.CursorXmm);
  EXPECT_DOUBLE_EQ((v.rows / 2.0 - (v.rows + 1) / 2) / kP, image_->readouts.CursorYmm);
  // A new arrow points at the image's centre, drawn where that is shown.
  int32_t slot = PlaceNewArrow(image_);
  ASSERT_EQ(0, slot);
  EXPECT_EQ(v.columns / 2, image_->arrows[0].tipX);
  EXPECT_EQ(v.rows / 2, image_->arrows[0].tipY);
  IntPoint tip = ArrowTipPoint(image_, 0);
  EXPECT_NEAR((image_->arrows[0].tipX - v.sx) * (double)v.side / v.sw, tip.x, 0.5 + 1e-9);
  EXPECT_NEAR((image_->arrows[0].tipY - v.sy) * (double)v.side / v.sh, tip.y, 0.5 + 1e-9);
}

TEST_P(MappingTest, RoisAreDrawnMovedAndMeasuredOnBothAxes) {
  const View& v = GetParam();
  // Drawn from one shown point to another.
  ASSERT_EQ(1, BeginRectRoi(image_, 0, RoiRect1, WindowX(v.sx + 4), WindowY(v.sy + 6)));
  SetDrawnCorner(image_, RoiRect1, 0, WindowX(v.sx + 20) - 100, WindowY(v.sy + 18) - 50);
  NormalizeRectRoi(image_, 0, RoiRect1);
  RectRoi& r = image_->rectRois[0];
  EXPECT_EQ(v.sx + 4, r.left);
  EXPECT_EQ(v.sy + 6, r.top);
  EXPECT_EQ(v.sx + 20, r.right);
  EXPECT_EQ(v.sy + 18, r.bottom);
  // Moved 6 image pixels right and 4 up by the window pixels that show them.
  EndRoiMoveBy(image_, 0, RoiRect1, RoundToInt(6.0 * v.side / v.sw), -RoundToInt(4.0 * v.side / v.sh));
  EXPECT_EQ(v.sx + 10, r.left);
  EXPECT_EQ(v.sy + 2, r.top);
  EXPECT_EQ(v.sx + 26, r.right);
  EXPECT_EQ(v.sy + 14, r.bottom);
  // With Shift an ellipse is a circle in the image, whatever the screen makes of it.
  ASSERT_EQ(1, BeginEllipseRoi(image_, 0, RoiEllipse1, WindowX(v.sx + 4), WindowY(v.sy + 3)));
  SetDrawnCorner(image_, RoiEllipse1, kMouseShiftKey, WindowX(v.sx + 34) - 100, WindowY(v.sy + 15) - 50);
  NormalizeEllipseRoi(image_, 0, RoiEllipse1);
  const CircRoi& e = image_->circRois[0];
  EXPECT_EQ(v.sy + 15, e.bottom);
  EXPECT_EQ(e.bottom - e.top, e.right - e.left);
  // A box about the image's centre has its centre at 0 mm both ways.
  r.left = v.columns / 2 - 5, r.right = v.columns - r.left;
  r.top = v.rows / 2 - 4, r.bottom = v.rows - r.top;
  ASSERT_EQ(1, ComputeRoiStats(image_));
  EXPECT_DOUBLE_EQ(0.0, r.stats.centreX);
  EXPECT_DOUBLE_EQ(0.0, r.stats.centreY);
  EXPECT_DOUBLE_EQ((r.right - r.left) / kP, r.stats.width);
  EXPECT_DOUBLE_EQ((r.bottom - r.top) / kP, r.stats.height);
  // Rectangle 1 of the popup command: the image under screen pixels 1..6 across and
  // 70..75 down.
  ASSERT_EQ(1, CreateDefaultRectRoi(image_));
  EXPECT_EQ((int32_t)(v.sx + 1.0 * v.sw / v.side + 0.5), r.left);
  EXPECT_EQ((int32_t)(v.sy + 70.0 * v.sh / v.side + 0.5), r.top);
  EXPECT_EQ((int32_t)(v.sx + 6.0 * v.sw / v.side + 0.5), r.right);
  EXPECT_EQ((int32_t)(v.sy + 75.0 * v.sh / v.side + 0.5), r.bottom);
}

INSTANTIATE_TEST_SUITE_P(Views, MappingTest,
                         ::testing::Values(View{"square", 64, 64, 256, 0, 0, 64, 64},
                                           View{"wide", 256, 192, 512, 0, 0, 256, 192},
                                           View{"tall_odd", 45, 71, 426, 0, 0, 45, 71},
                                           View{"wide_zoomed", 256, 192, 512, 40, 30, 128, 96}),
                         [](const ::testing::TestParamInfo<View>& info) { return std::string(info.param.name); });

}  // namespace

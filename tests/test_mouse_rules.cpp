// The mouse handlers' window-free rules: the mode each button leaves in each mode,
// window and level from the pointer and back, the hot corners, mouse paging and its
// refused steps, the wheel's notches and the Shift+right-click selection run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "shell/mouse_rules.h"
#include "state/operating_mode.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"

namespace {

struct Expect {
  int32_t mode;
  int32_t action;
  int32_t next;
};

const int32_t K = kModeKept;

// Every mode from below the first to above the last: the listed ones must match,
// every other one must be ignored, or traced when outside 37..75 and traceOutside.
void CheckEvent(int32_t event, const std::vector<Expect>& listed, bool traceOutside, const char* name) {
  for (int32_t mode = 30; mode <= 80; mode++) {
    int32_t action = MouseIgnore, next = K;
    bool found = false;
    for (const Expect& e : listed)
      if (e.mode == mode) {
        action = e.action;
        next = e.next;
        found = true;
      }
    if (!found && traceOutside && (mode < 37 || mode > 75)) action = MouseTraceUnknown;
    MouseRule rule = MouseRuleFor(event, mode);
    EXPECT_EQ(action, rule.action) << name << " in mode " << mode;
    EXPECT_EQ(next, rule.nextMode) << name << " in mode " << mode;
  }
}

TEST(MouseRules, LeftPress) {
  CheckEvent(MouseLeftDown,
             {
                 {37, MousePressIdle, K},
                 {41, MousePressZoom, K},
                 {42, MousePressZoom, K},
                 {44, MouseToScouting, K},
                 {45, MousePressFrameSelection, 37},
                 {46, MouseLeaveScanInfo, 37},
                 {47, MouseToProfile, K},
                 {58, MouseTraceUnknown, K},
                 {59, MouseTraceUnknown, K},
                 {60, MousePressPlaceRoi, 61},
                 {64, MousePressPlaceRoi, 65},
                 {68, MousePressPlaceRoi, 69},
                 {74, MousePressRegionClick, 37},
             },
             true, "left press");
}

TEST(MouseRules, LeftRelease) {
  std::vector<Expect> listed = {
      {40, MouseReleaseStudyWindow, 37}, {41, MouseReleaseZoom, K},        {42, MouseReleaseZoom, K},
      {44, MouseToScouting, K},          {47, MouseToProfile, K},          {50, MouseTraceUnknown, K},
      {61, MouseReleaseRoiDraw, 37},     {65, MouseReleaseRoiDraw, 37},    {69, MouseReleaseRoiDraw, 37},
      {62, MouseReleaseRoiWindow, 37},   {63, MouseReleaseRoiWindow, 37},  {66, MouseReleaseRoiWindow, 37},
      {67, MouseReleaseRoiWindow, 37},   {70, MouseReleaseRoiWindow, 37},  {71, MouseReleaseRoiWindow, 37},
      {72, MouseReleaseRoiEdit, 37},     {73, MouseReleaseRoiEdit, 37},    {75, MouseReleaseCenteringDrag, 37},
  };
  for (int32_t mode = 51; mode <= 59; mode++) listed.push_back({mode, MouseReleaseDrag, 37});
  CheckEvent(MouseLeftUp, listed, true, "left release");
}

TEST(MouseRules, RightPress) {
  CheckEvent(MouseRightDown,
             {
                 {37, MouseSelectImage, K},
                 {39, MouseEndWindowImage, 37},
                 {41, MouseEndZoomImage, 37},
                 {42, MouseEndZoomStudy, 37},
                 {43, MouseEndUnused, 37},
                 {44, MouseToScouting, K},
                 {45, MouseToggleFilmSelection, K},
                 {46, MouseLeaveScanInfo, 37},
                 {47, MouseToProfile, K},
                 {49, MouseToFilterPanel, K},
                 {62, MouseEndWindowRoi, 37},
                 {66, MouseEndWindowRoi, 37},
                 {70, MouseEndWindowRoi, 37},
                 {63, MouseEndWindowRois, 37},
                 {67, MouseEndWindowRois, 37},
                 {71, MouseEndWindowRois, 37},
                 // Placing, drawing and editing an ROI and the region click go back.
                 {60, MouseCancelMode, 37},
                 {61, MouseCancelMode, 37},
                 {64, MouseCancelMode, 37},
                 {65, MouseCancelMode, 37},
                 {68, MouseCancelMode, 37},
                 {69, MouseCancelMode, 37},
                 {72, MouseCancelMode, 37},
                 {73, MouseCancelMode, 37},
                 {74, MouseCancelMode, 37},
             },
             true, "right press");
}

TEST(MouseRules, MiddlePress) {
  std::vector<Expect> listed = {{37, MouseImagePopup, K}, {44, MouseScoutPopup, K}};
  for (int32_t mode : {60, 61, 64, 65, 68, 69, 72, 73, 74}) listed.push_back({mode, MouseCancelMode, 37});
  CheckEvent(MouseMiddleDown, listed, false, "middle press");
}

TEST(MouseRules, Move) {
  std::vector<Expect> listed = {
      {37, MouseHover, K},           {45, MouseHover, K},           {38, MousePagingMove, K},
      {39, MouseWindowImageMove, K}, {40, MouseWindowStudyMove, K}, {41, MouseZoomImageMove, K},
      {42, MouseZoomStudyMove, K},   {44, MouseToScouting, K},      {47, MouseToProfile, K},
      {49, MouseToFilterPanel, K},   {51, MouseDragCursor, K},      {52, MouseDragCursor, K},
      {53, MouseDragCursor, K},      {58, MouseDragArrow, K},       {59, MouseDragArrow, K},
      {75, MouseDragCenteringCursor, K},
  };
  for (int32_t mode = 54; mode <= 57; mode++) listed.push_back({mode, MouseDragRectCursor, K});
  for (int32_t mode = 60; mode <= 73; mode++) listed.push_back({mode, MouseRoiMove, K});
  CheckEvent(MouseMove, listed, false, "move");
}

TEST(MouseRules, NoModeKeepsItselfAfterItsEndingButton) {
  // Every mode that a button ends goes back to Idle, never to itself or elsewhere.
  for (int32_t event = 0; event < kMouseEvents; event++)
    for (int32_t mode = 37; mode <= 75; mode++) {
      MouseRule rule = MouseRuleFor(event, mode);
      if (rule.nextMode == K) continue;
      bool placing = event == MouseLeftDown && (mode == 60 || mode == 64 || mode == 68);
      if (placing)
        EXPECT_EQ(mode + 1, rule.nextMode);
      else
        EXPECT_EQ(ModeIdle, rule.nextMode) << "event " << event << " mode " << mode;
    }
}

TEST(MouseRules, OpModeLock) {
  for (int32_t mode = 30; mode <= 80; mode++)
    EXPECT_EQ(mode >= 51 && mode <= 75, ModeHoldsOpModeLock(mode)) << mode;
}

// The image area of a 1280 x 1024 client: 1230 x 974 pixels for 4096 levels.
const double kScaleX = 4096.0 / 1230;
const double kScaleY = 4096.0 / 974;

TEST(MouseRules, WindowFromCursor) {
  struct {
    int32_t position;
    double scale;
    int32_t value;
  } cases[] = {
      {25, kScaleX, 0},      // the margin's edge: level 0
      {24, kScaleX, 0},      // inside the margin: clamped
      {-100, kScaleX, 0},
      {26, kScaleX, 3},      // 3.33 cut toward zero
      {1255, kScaleX, 4095}, // 25 + 1230: the top of the range
      {1254, kScaleX, 4092}, // 1229 x 3.33 = 4092.67
      {1279, kScaleX, 4095}, // beyond: stays at the top
      {5000, kScaleX, 4095},
      {25, kScaleY, 0},
      {999, kScaleY, 4095}, // 25 + 974
      {500, kScaleY, 1997}, // 475 x 4.205 = 1997.5
      {1023, kScaleY, 4095},
  };
  for (auto& c : cases) EXPECT_EQ(c.value, WindowValueFromCursor(c.position, 25, c.scale)) << c.position;
}

TEST(MouseRules, CursorFromWindowAndBack) {
  struct {
    int32_t value;
    double scale;
    int32_t position;
  } cases[] = {
      {0, kScaleX, 25},
      {4095, kScaleX, 1255}, // 4095 / 3.33 = 1229.7
      {2048, kScaleX, 640},  // 615.0 + 25
      {1, kScaleX, 25},      // 0.3 rounds down
      {2, kScaleX, 26},      // 0.6 rounds up
      {4095, kScaleY, 999},
      {0, kScaleY, 25},
  };
  for (auto& c : cases) EXPECT_EQ(c.position, CursorFromWindowValue(c.value, 25, c.scale)) << c.value;
  // The place shown for a window gives that window back to within one pixel's worth.
  for (int32_t v = 0; v <= 4095; v += 13) {
    int32_t x = CursorFromWindowValue(v, 25, kScaleX);
    int32_t back = WindowValueFromCursor(x, 25, kScaleX);
    EXPECT_LE(abs(back - v), (int)kScaleX + 1) << v;
    int32_t y = CursorFromWindowValue(v, 25, kScaleY);
    back = WindowValueFromCursor(y, 25, kScaleY);
    EXPECT_LE(abs(back - v), (int)kScaleY + 1) << v;
  }
  // No scale at all (an image area without room): the margin, not a division by zero.
  EXPECT_EQ(25, CursorFromWindowValue(100, 25, 0.0));
}

TEST(MouseRules, HotCorners) {
  // The 1-up portal of a 1280 x 1024 client: (128, 0)-(1152, 1024); 0.8 x 1024 = 819.2.
  struct {
    int32_t x, y;
    bool zoom, scoutBox;
  } cases[] = {
      {947, 819, true, false},   {946, 819, false, false}, {947, 818, false, false},
      {1151, 1023, true, false}, {1152, 1023, false, false}, {1151, 1024, false, false},
      {947, 0, false, true},     {1151, 204, false, true},  {1151, 205, false, false},
      {946, 100, false, false},  {1152, 100, false, false}, {640, 512, false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.zoom, PtInZoomCornerRect(128, 0, 1152, 1024, c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(c.scoutBox, PtInScoutBoxRect(128, 0, 1152, 1024, c.x, c.y)) << c.x << "," << c.y;
  }
}

TEST(MouseRules, ZoomAndPanCursor) {
  int32_t x = 0, y = 0;
  ZoomPressCursor(1280, 1024, 128, 256, &x, &y);
  EXPECT_EQ(640, x);
  EXPECT_EQ(512, y);
  ZoomPressCursor(1280, 1024, 256, 256, &x, &y);
  EXPECT_EQ(1024, y);
  ZoomPressCursor(1280, 1024, 10, 0, &x, &y);
  EXPECT_EQ(1024, y);
  // The whole image: the pointer at the middle of the area.
  ASSERT_TRUE(PanStartCursor(1280, 1024, 256, 256, 0, 0, 256, 256, &x, &y));
  EXPECT_EQ(640, x);
  EXPECT_EQ(512, y);
  // The upper-left quarter shown: the pointer toward the lower right.
  ASSERT_TRUE(PanStartCursor(1280, 1024, 256, 256, 0, 0, 128, 128, &x, &y));
  EXPECT_EQ(960, x);
  EXPECT_EQ(768, y);
  EXPECT_FALSE(PanStartCursor(1280, 1024, 0, 256, 0, 0, 128, 128, &x, &y));
}

TEST(MouseRules, MousePagingTarget) {
  struct {
    int32_t y, height, count, target;
  } cases[] = {
      {0, 1000, 5, 4},    {199, 1000, 5, 4}, {200, 1000, 5, 4}, {201, 1000, 5, 3},
      {600, 1000, 5, 2},  {999, 1000, 5, 0}, {1000, 1000, 5, 0},
      {-30, 1000, 5, 4},  // above the client: the last page, not past it
      {1300, 1000, 5, 0}, // below: the first, not a negative page
      {500, 1000, 1, 0},  {500, 1000, 0, -1}, {500, 0, 5, -1},
  };
  for (auto& c : cases) EXPECT_EQ(c.target, MousePagingTarget(c.y, c.height, c.count)) << c.y << " of " << c.count;
  EXPECT_EQ(1, PagingDirection(2, 4));
  EXPECT_EQ(-1, PagingDirection(4, 2));
  EXPECT_EQ(0, PagingDirection(3, 3));
  EXPECT_FALSE(StepLeavesRange(0, 1, 1, 10));
  EXPECT_TRUE(StepLeavesRange(9, 1, 1, 10));
  EXPECT_TRUE(StepLeavesRange(0, -1, 1, 10));
  EXPECT_TRUE(StepLeavesRange(8, 1, 2, 10));
  EXPECT_FALSE(StepLeavesRange(7, 1, 2, 10));
}

// A stand-in for the page commands: a page that moves by the step unless refused.
struct FakePages {
  int32_t page;
  int32_t pageCount;
  int32_t refuseFrom; // steps from this count on are refused; -1 never
  int32_t jump;       // pages one step moves
  int32_t steps;
};

int32_t FakeCurrent(void* context) { return ((FakePages*)context)->page; }

void FakeStep(void* context, int32_t direction) {
  FakePages* f = (FakePages*)context;
  f->steps++;
  if (f->refuseFrom >= 0 && f->steps > f->refuseFrom) return;
  int32_t next = f->page + direction * f->jump;
  if (next >= 0 && next < f->pageCount) f->page = next;
}

TEST(MouseRules, TilePagingReachesTargetAndEndsOnRefusal) {
  struct {
    int32_t page, target, refuseFrom, jump;
    int32_t sent, finalPage;
  } cases[] = {
      {0, 4, -1, 1, 4, 4}, // every step taken
      {4, 0, -1, 1, 4, 0},
      {2, 2, -1, 1, 0, 2}, // already there
      {0, 4, 0, 1, 1, 0},  // the first step refused (server busy): one try, then done
      {0, 4, 2, 1, 3, 2},  // refused half way
      {0, 3, -1, 2, 5, 2}, // steps that overshoot: bounded by the page count
  };
  for (auto& c : cases) {
    FakePages f = {c.page, 5, c.refuseFrom, c.jump, 0};
    TilePager pager = {FakeCurrent, FakeStep, &f};
    EXPECT_EQ(c.sent, PageTileToTarget(pager, c.target, 5)) << c.page << "->" << c.target;
    EXPECT_EQ(c.finalPage, f.page) << c.page << "->" << c.target;
  }
}

TEST(MouseRules, WheelNotches) {
  struct {
    std::vector<int32_t> deltas;
    std::vector<int32_t> steps;
  } cases[] = {
      {{-120}, {1}},
      {{120}, {1}},
      {{-60, -60}, {0, 1}},
      {{-60, 60}, {0, 0}},
      {{-60, 60, 60}, {0, 0, 1}},
      {{-240}, {2}},
      {{-200, -40}, {1, 1}},
      {{-200, 100}, {1, 0}}, // a turn back drops the kept part
      {{0, 120}, {0, 1}},
      {{-32768}, {273}},
  };
  for (auto& c : cases) {
    WheelAccumulator wheel = {0, 0};
    for (size_t i = 0; i < c.deltas.size(); i++)
      EXPECT_EQ(c.steps[i], AddWheelDelta(&wheel, c.deltas[i])) << "message " << i;
    EXPECT_LT(abs(wheel.sum), 120);
  }
}

// Film selection of a memory study: s for selected, . for not.
std::string Selection(StudyRecord* study) {
  std::string text;
  for (int32_t i = 0; i < study->imageCount; i++) text += (study->images[i].flags & ImageSelected) ? 's' : '.';
  return text;
}

void SetSelection(StudyRecord* study, const char* text) {
  for (int32_t i = 0; i < study->imageCount; i++) {
    if (text[i] == 's')
      study->images[i].flags |= ImageSelected;
    else
      study->images[i].flags &= ~ImageSelected;
  }
}

class ShiftSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    study_ = MakeMemoryStudy(8, 8, 10, 1, nullptr);
    ASSERT_TRUE(study_ != nullptr);
  }
  void TearDown() override {
    // Image 0 was made to look like a scout; it has no scout chunk to free.
    study_->images[0].scoutChunk = nullptr;
    CloseStudy(study_);
  }
  void MarkScout() { study_->images[0].scoutChunk = &scout_; }
  void SetEchoes(const char* echoes) {
    for (int32_t i = 0; i < study_->imageCount; i++) study_->images[i].imageChunk->echoNumber = (int16_t)(echoes[i] - '0');
  }
  StudyRecord* study_ = nullptr;
  ScoutChunk scout_ = {};
};

TEST_F(ShiftSelect, Runs) {
  struct {
    const char* echoes;
    const char* before;
    int32_t clicked;
    bool scout;
    const char* after;
  } cases[] = {
      {"1111111111", "......s...", 2, false, "..sssss..."}, // forward up to the selected one
      {"1111111111", "...s......", 6, false, "...ssss..."}, // nothing forward: backward
      {"1111111111", "...ss.....", 5, false, "...sss...."}, // the neighbour already set: nothing more
      {"1111111111", "..........", 4, false, "....s....."}, // nowhere to extend to
      {"1212121212", "........s.", 2, false, "..s.s.s.s."}, // only the same echo
      {"1212121212", "......s...", 3, false, "...s..s..."}, // no other image of echo 2 has it
      {"1111111111", "ssssssssss", 4, false, "ssss.sssss"}, // clearing: nearest cleared one
      {"1111111111", "sss.ssssss", 6, false, "sss....sss"}, // clearing back to the cleared one
      {"1111111111", ".......s..", 0, true, "s......s.."},  // a scout toggles alone
      {"1111111111", "s...s.....", 8, true, "s...sssss."},  // backward stops before the scout
      {"1111111111", "s.........", 5, true, "s....s...."},  // the scout does not end a run
  };
  for (auto& c : cases) {
    study_->images[0].scoutChunk = nullptr;
    if (c.scout) MarkScout();
    SetEchoes(c.echoes);
    SetSelection(study_, c.before);
    ShiftSelectRange(&study_->images[c.clicked]);
    EXPECT_EQ(c.after, Selection(study_)) << c.before << " click " << c.clicked;
  }
}

TEST_F(ShiftSelect, ImageWithoutChunkOnlyToggles) {
  SetSelection(study_, "........s.");
  ImageChunk* chunk = study_->images[3].imageChunk;
  study_->images[3].imageChunk = nullptr;
  ShiftSelectRange(&study_->images[3]);
  study_->images[3].imageChunk = chunk;
  EXPECT_EQ("...s....s.", Selection(study_));
  ShiftSelectRange(nullptr);
}

}  // namespace

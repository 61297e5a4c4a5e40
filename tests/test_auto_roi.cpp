// Region growth and contour tracing of the automatic ROIs, and the circle phantom
// ROI on a study in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/portals.h"
#include "measure/auto_roi.h"
#include "measure/roi_edit.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"

namespace {

struct Grown {
  std::vector<uint8_t> mask;
  std::vector<RoiPoint> order;
  int32_t chosen = 0, reached = 0;
};

Grown Grow(const std::vector<int16_t>& px, int w, int h, int sx, int sy) {
  Grown g;
  g.mask.assign((size_t)w * h, 0);
  g.order.assign((size_t)w * h, RoiPoint{0, 0});
  PhantomImage image = {px.data(), w, h, 1.0};
  g.reached = GrowRoiFromSeed(&image, sx, sy, g.order.data(), g.mask.data(), &g.chosen);
  return g;
}

TEST(AutoRoi, GrowthStopsAtTheDiscAndTracesItsOutline) {
  // A disc of 1000 on a flat 100: the disc fills before any background pixel, and
  // the histograms differ most when it is whole; the chosen count is then the
  // disc's size less two.
  const int w = 48, h = 40;
  std::vector<int16_t> px((size_t)w * h, 100);
  int disc = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if ((x - 20) * (x - 20) + (y - 18) * (y - 18) <= 64) px[(size_t)y * w + x] = 1000, disc++;
  Grown g = Grow(px, w, h, 20, 18);
  EXPECT_EQ(w * h, g.reached);
  EXPECT_EQ(disc - 2, g.chosen);
  for (int k = 0; k < disc; k++) EXPECT_EQ(1000, px[(size_t)g.order[k].y * w + g.order[k].x]);
  std::vector<RoiPoint> v((size_t)w * h);
  int32_t last = -1;
  EXPECT_EQ(1, TraceRegionContour(20, 18, g.order.data(), g.chosen, h, w, g.mask.data(), v.data(), w * h, &last));
  ASSERT_GE(last, 4);
  // Closed: the first corner repeated, then one more; every corner within the disc's box.
  EXPECT_EQ(v[0].x, v[last - 1].x);
  EXPECT_EQ(v[0].y, v[last - 1].y);
  for (int i = 0; i <= last; i++) {
    EXPECT_GE(v[i].x, 12);
    EXPECT_LE(v[i].x, 29);
    EXPECT_GE(v[i].y, 10);
    EXPECT_LE(v[i].y, 27);
  }
}

TEST(AutoRoi, TraceOfARectangle) {
  const int w = 10, h = 10;
  std::vector<uint8_t> mask((size_t)w * h, 0);
  std::vector<RoiPoint> order;
  order.push_back({4, 4});
  for (int y = 3; y <= 6; y++)
    for (int x = 2; x <= 6; x++)
      if (!(x == 4 && y == 4)) order.push_back({x, y});
  for (RoiPoint p : order) mask[(size_t)p.y * w + p.x] = 2;
  std::vector<RoiPoint> v(100);
  int32_t last = -1;
  ASSERT_EQ(1, TraceRegionContour(4, 4, order.data(), (int32_t)order.size(), h, w, mask.data(), v.data(), 100, &last));
  const RoiPoint want[] = {{7, 3}, {7, 7}, {2, 7}, {2, 3}, {7, 3}, {7, 7}};
  ASSERT_EQ(5, last);
  for (int i = 0; i <= last; i++) {
    EXPECT_EQ(want[i].x, v[i].x) << i;
    EXPECT_EQ(want[i].y, v[i].y) << i;
  }
  // Cut at the capacity: no overrun, not closed.
  RoiPoint small[3];
  EXPECT_EQ(0, TraceRegionContour(4, 4, order.data(), (int32_t)order.size(), h, w, mask.data(), small, 3, &last));
  EXPECT_EQ(2, last);
}

TEST(AutoRoi, TinyRegionsAndSeeds) {
  // A single pixel: growth ends at once; the count is 1, never negative, and the
  // outline is the pixel's square.
  std::vector<int16_t> one(1, 500);
  Grown g = Grow(one, 1, 1, 0, 0);
  EXPECT_EQ(1, g.reached);
  EXPECT_EQ(1, g.chosen);
  RoiPoint v[8];
  int32_t last = -1;
  EXPECT_EQ(1, TraceRegionContour(0, 0, g.order.data(), g.chosen, 1, 1, g.mask.data(), v, 8, &last));
  EXPECT_EQ(4, last);
  EXPECT_EQ(1, v[2].x);
  EXPECT_EQ(1, v[2].y);
  // A flat image of two rows, and words above 4095 (top histogram bin).
  std::vector<int16_t> flat(2 * 30, (int16_t)-1);
  g = Grow(flat, 30, 2, 3, 1);
  EXPECT_EQ(60, g.reached);
  EXPECT_GE(g.chosen, 1);
  EXPECT_LE(g.chosen, 60);
  TraceRegionContour(3, 1, g.order.data(), g.chosen, 2, 30, g.mask.data(), v, 8, &last);
  EXPECT_GE(last, 0);
  // A seed outside the image grows nothing.
  g = Grow(flat, 30, 2, 30, 0);
  EXPECT_EQ(0, g.reached);
}

// The threshold is the top of the dark class and counts as bright itself: one
// slightly brighter background pixel, on the border where it never joins a region,
// keeps the flat background out.
int16_t Disc(int32_t image, int32_t x, int32_t y) {
  int r = image == 1 ? 10 : 30; // image 1 is too small
  if (x == 0 && y == 0) return 51;
  return (x - 40) * (x - 40) + (y - 35) * (y - 35) <= r * r ? 1000 : 50;
}

TEST(AutoRoi, CirclePhantomRoiOnEveryImage) {
  InitStudyTable();
  StudyRecord* study = MakeMemoryStudy(80, 70, 3, 1, Disc);
  ASSERT_NE(nullptr, study);
  gActivePortal = -1;
  MessageBoxRecorder boxes;
  AutoCirclePhantomRoi(study, 1);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Circular object diameter too small in image 2.", boxes.Boxes()[0].text);
  EXPECT_EQ("Circular ROI not created.  ", boxes.Boxes()[0].caption); // the box adds two blanks
  EXPECT_EQ((unsigned)(QMB_SYSTEMMODAL | QMB_ICONSTOP), boxes.Boxes()[0].type);
  for (int i : {0, 2}) {
    const CircRoi& c = study->images[i].circRois[0];
    EXPECT_EQ(1, c.present) << i;
    EXPECT_EQ(10, c.left);
    EXPECT_EQ(5, c.top);
    EXPECT_EQ(71, c.right);
    EXPECT_EQ(66, c.bottom);
    EXPECT_GT(c.stats.mean, 900);
  }
  EXPECT_EQ(0, study->images[1].circRois[0].present);

  // Region click into the first free automatic ROI.
  ImageRecord* image = &study->images[0];
  EXPECT_EQ(5, FirstFreeAutomaticRoi(image));
  ASSERT_EQ(1, MakeRegionRoi(image, -1, 5, 40, 35));
  EXPECT_TRUE(RoiIsPresent(image, 5));
  EXPECT_EQ(6, FirstFreeAutomaticRoi(image));
  EXPECT_EQ(0, MakeRegionRoi(image, -1, 5, 40, 35)); // already there
  EXPECT_EQ(0, MakeRegionRoi(image, -1, 6, 80, 35)); // seed outside
  const RoiStats* s = RoiStatsOf(image, 5);
  ASSERT_NE(nullptr, s);
  EXPECT_DOUBLE_EQ(1000.0, s->mean);
  CloseAllStudies();
}

} // namespace

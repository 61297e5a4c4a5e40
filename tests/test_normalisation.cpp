// Normalisation to the first slice's edge-strip statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "process/filter_panel.h"
#include "process/normalisation.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"

namespace {

// Slice i: strip values 100 + 10 (x % 3) scaled by (i + 1) plus an offset of 50 i.
int16_t Scaled(int32_t i, int32_t x, int32_t y) {
  int v = 100 + 10 * ((x + y) % 3);
  return (int16_t)(v * (i + 1) + 50 * i);
}
int16_t DarkFirst(int32_t i, int32_t x, int32_t) { return (int16_t)(i == 0 && x < 20 ? 5 : 300 + x); }
int16_t FlatStrip(int32_t i, int32_t x, int32_t y) {
  if (i == 0) return (int16_t)(100 + (x + y) % 7);
  return (int16_t)(x < 20 ? 200 : 150 + x * 3); // strip all 200 on the second slice
}

}  // namespace

TEST(Normalisation, SlicesTakeTheScaleOfTheFirst) {
  StudyRecord* study = MakeMemoryStudy(24, 16, 3, 1, Scaled);
  ASSERT_TRUE(study);
  std::vector<int16_t> first(study->images[0].pixels, study->images[0].pixels + 24 * 16);
  ASSERT_EQ(NormalizeImages(study), 1);
  for (int s = 0; s < 3; s++)
    for (int i = 0; i < 24 * 16; i++) EXPECT_NEAR(study->images[s].pixels[i], first[i], 1) << s << " " << i;
  for (int i = 0; i < 24 * 16; i++) ASSERT_EQ(study->images[0].pixels[i], first[i]);
  EXPECT_EQ(study->images[2].sourceWidth, 24);
  EXPECT_EQ(study->images[2].sourceHeight, 16);
  CloseStudy(study);
}

TEST(Normalisation, DarkAndFlatStrips) {
  // The first slice's strip holds nothing of 10 or more: every slice becomes 0.
  StudyRecord* dark = MakeMemoryStudy(24, 8, 2, 1, DarkFirst);
  ASSERT_TRUE(dark);
  ASSERT_EQ(NormalizeImages(dark), 1);
  for (int s = 0; s < 2; s++)
    for (int i = 0; i < 24 * 8; i++) ASSERT_EQ(dark->images[s].pixels[i], 0) << s;
  CloseStudy(dark);

  // A later strip of one value: above it 4095, the rest 0.
  StudyRecord* flat = MakeMemoryStudy(24, 8, 2, 1, FlatStrip);
  ASSERT_TRUE(flat);
  ASSERT_EQ(NormalizeImages(flat), 1);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 24; x++) {
      int before = FlatStrip(1, x, y);
      EXPECT_EQ(flat->images[1].pixels[y * 24 + x], before > 200 ? 4095 : 0) << x;
    }
  CloseStudy(flat);
}

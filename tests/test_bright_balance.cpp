// Bright balance: the basis, the ROI that chooses the target, shading removed, the
// refusals and the singular fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "process/batch_exam.h"
#include "process/bright_balance.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"

namespace {

struct BatchRunMode {
  int saved = gExamRunMode;
  BatchRunMode() { gExamRunMode = 0; }
  ~BatchRunMode() { gExamRunMode = saved; }
};

// A checker texture under a strong left-to-right shading.
int16_t Shaded(int32_t, int32_t x, int32_t y) {
  double texture = ((x / 8 + y / 8) % 2) ? 1.0 : 0.6;
  double shade = 0.25 + 0.75 * x / 63.0;
  return (int16_t)(2000 * texture * shade);
}
int16_t Constant(int32_t, int32_t, int32_t) { return 900; }
// Zero on every even row and column, where the fit samples.
int16_t OddOnly(int32_t, int32_t x, int32_t y) { return (x % 2 && y % 2) ? 1000 : 0; }


}  // namespace

TEST(BrightBalance, BasisBumpsSitOnTheGrid) {
  const int32_t n = 256;
  std::vector<double> basis((size_t)n * n * 16);
  BuildGaussianBasis(basis.data(), n, n, 4, 4);
  auto phi = [&](int x, int y, int k) { return basis[((size_t)y * n + x) * 16 + k]; };
  EXPECT_DOUBLE_EQ(phi(0, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(phi(86, 0, 1), 1.0);  // spacing ceil(256 / 3) = 86
  EXPECT_DOUBLE_EQ(phi(172, 172, 10), 1.0);
  EXPECT_DOUBLE_EQ(phi(0, 0, 1), exp(-0.5 * (86.0 / 68.8) * (86.0 / 68.8)));
  EXPECT_DOUBLE_EQ(phi(0, 86, 0), phi(86, 0, 0));
}

TEST(BrightBalance, RoiChoosesThePixelsOfTheTarget) {
  ImageRecord image;
  memset(&image, 0, sizeof(image));
  EXPECT_TRUE(PointInImageRoi(&image, 100, 100));
  image.circRois[0].present = 1;
  image.circRois[0].left = 0;
  image.circRois[0].top = 0;
  image.circRois[0].right = 20;
  image.circRois[0].bottom = 20;
  EXPECT_TRUE(PointInImageRoi(&image, 10, 10));
  EXPECT_FALSE(PointInImageRoi(&image, 1, 1)); // a corner of the box is outside the ellipse
  image.rectRois[1].present = 1;                // rectangles come first
  image.rectRois[1].left = 30;
  image.rectRois[1].top = 30;
  image.rectRois[1].right = 40;
  image.rectRois[1].bottom = 40;
  EXPECT_FALSE(PointInImageRoi(&image, 10, 10));
  EXPECT_TRUE(PointInImageRoi(&image, 30, 39));
  EXPECT_FALSE(PointInImageRoi(&image, 40, 35));
}

int16_t ShadedTwice(int32_t i, int32_t x, int32_t y) { return (int16_t)(Shaded(i, x, y) * 2); }

TEST(BrightBalance, TheGainFollowsTheEqualisedImageAndTheStudyIsMarked) {
  BatchRunMode batch;
  StudyRecord* study = MakeMemoryStudy(64, 64, 2, 1, Shaded);
  StudyRecord* twice = MakeMemoryStudy(64, 64, 1, 1, ShadedTwice);
  ASSERT_TRUE(study && twice);
  EXPECT_EQ(BrightBalancePixels(study), BrightBalanced);
  EXPECT_EQ(BrightBalancePixels(twice), BrightBalanced);
  const int16_t* p = study->images[1].pixels;
  // The fit targets the equalised values, whatever the series' global scale.
  int differ = 0;
  for (int i = 0; i < 64 * 64; i++) differ += std::abs(p[i] - twice->images[0].pixels[i]) > 1;
  EXPECT_EQ(differ, 0);
  int16_t lo = 4095, hi = 0;
  for (int i = 0; i < 64 * 64; i++) lo = std::min(lo, p[i]), hi = std::max(hi, p[i]);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 4095);
  // Bright squares stay brighter than their dark neighbours.
  EXPECT_GT(p[20 * 64 + 28], p[20 * 64 + 20]);
  EXPECT_STREQ(study->scanChunk->derivation, "Bright");
  // A second run works again.
  EXPECT_EQ(BrightBalancePixels(study), BrightBalanced);
  CloseStudy(study);
  CloseStudy(twice);
}

namespace {
// Textures under shadings of other shapes, for images of odd and non-square sizes.
int16_t Vignetted(int32_t, int32_t x, int32_t y) {
  double texture = 700 + 300 * ((x * 7 + y * 3) % 5) + 40 * ((x + 2 * y) % 7);
  double dx = x - 20.5, dy = y - 13.0;
  return (int16_t)(texture * (1.0 - (dx * dx + dy * dy) / 2400.0));
}
int16_t Tilted(int32_t, int32_t x, int32_t y) {
  double texture = ((x / 5 + y / 3) % 3) * 600 + 500 + (x * y) % 11;
  return (int16_t)(texture * (0.4 + 0.6 * (x + y) / 90.0));
}
}  // namespace

// The stretch gives the largest gained value 4095 / (wmax - wmin) x (wmax - wmin),
// which for these images is 4095 in double arithmetic (not for every image: the
// product can round a hair below); the 32-bit build's x87 unit, computing with more
// bits, made it 4094.99... and so 4094 for most of them. Every build must give the
// double arithmetic's pixels.
TEST(BrightBalance, TheStretchReachesBothEndsInEveryBuild) {
  BatchRunMode batch;
  struct Case {
    int32_t columns, rows;
    PixelFunction pixels;
  } cases[] = {{64, 64, Shaded}, {41, 27, Vignetted}, {53, 37, Vignetted}, {50, 31, Shaded},
               {29, 29, Vignetted}, {60, 44, Tilted}, {33, 47, Shaded}, {45, 45, Tilted}};
  for (const Case& c : cases) {
    StudyRecord* study = MakeMemoryStudy(c.columns, c.rows, 1, 1, c.pixels);
    ASSERT_TRUE(study);
    ASSERT_EQ(BrightBalancePixels(study), BrightBalanced);
    const int16_t* p = study->images[0].pixels;
    int16_t lo = 4095, hi = 0;
    for (int i = 0; i < c.columns * c.rows; i++) lo = std::min(lo, p[i]), hi = std::max(hi, p[i]);
    EXPECT_EQ(lo, 0) << c.columns << " x " << c.rows;
    EXPECT_EQ(hi, 4095) << c.columns << " x " << c.rows;
    CloseStudy(study);
  }
}

TEST(BrightBalance, ConstantAndSingularImages) {
  BatchRunMode batch;
  StudyRecord* flat = MakeMemoryStudy(32, 32, 1, 1, Constant);
  ASSERT_TRUE(flat);
  EXPECT_EQ(BrightBalancePixels(flat), BrightBalanced);
  for (int i = 0; i < 32 * 32; i++) ASSERT_EQ(flat->images[0].pixels[i], 0);
  CloseStudy(flat);

  // Interactive use reports the singular fit; the image is left as it was.
  MessageBoxRecorder boxes;
  StudyRecord* odd = MakeMemoryStudy(32, 32, 1, 1, OddOnly);
  ASSERT_TRUE(odd);
  std::vector<int16_t> before(odd->images[0].pixels, odd->images[0].pixels + 32 * 32);
  std::vector<double> basis(32 * 32 * 16);
  BuildGaussianBasis(basis.data(), 32, 32, 4, 4);
  gExamRunMode = 1;
  EXPECT_FALSE(BalanceImage(&odd->images[0], odd->images[0].pixels, basis.data(), 32, 32));
  gExamRunMode = 0;
  EXPECT_EQ(memcmp(before.data(), odd->images[0].pixels, before.size() * 2), 0);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find("Singular matrix in routine ludcmp2"), std::string::npos);
  // The batch run says nothing.
  EXPECT_EQ(BrightBalancePixels(odd), BrightBalanced);
  EXPECT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(memcmp(before.data(), odd->images[0].pixels, before.size() * 2), 0);
  CloseStudy(odd);
}

TEST(BrightBalance, LuSolvesAPivotedSystem) {
  // [[0 2 1] [1 1 1] [2 1 0]] x = [5 6 4] has x = (1, 2, 1)... with b chosen below.
  double a[9] = {0, 2, 1, 1, 1, 1, 2, 1, 0};
  double b[3] = {2 * 2 + 3, 1 + 2 + 3, 2 * 1 + 2};  // x = (1, 2, 3)
  int32_t index[3];
  double parity;
  ASSERT_EQ(ludcmp2(a, 3, index, &parity), 1);
  LuBackSubstitute(a, 3, index, b);
  EXPECT_NEAR(b[0], 1, 1e-12);
  EXPECT_NEAR(b[1], 2, 1e-12);
  EXPECT_NEAR(b[2], 3, 1e-12);
  BatchRunMode batch;
  double zero[4] = {1, 2, 0, 0};
  EXPECT_EQ(ludcmp2(zero, 2, index, &parity), 0);
}

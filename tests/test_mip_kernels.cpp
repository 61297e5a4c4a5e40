// The projection kernels against brute-force projections of small random volumes,
// their symmetries and refusals, the pan coverage table and the voxel sampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "process/mip_kernels.h"
#include "process/mip_settings.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"

namespace {

// State of a linear congruential generator. It is reseeded for each volume, so a volume's pixels
// depend on its own seed and size and not on which tests ran before.
uint32_t gSeed = 1;
// The coordinates are ignored and the next number of the sequence is returned. The higher bits of
// the state are taken and reduced to 0..4095, so no pixel is negative and a maximum may start from
// 0.
int16_t RandomPixel(int32_t, int32_t, int32_t) {
  gSeed = gSeed * 1103515245u + 12345u;
  return (int16_t)((gSeed >> 16) % 4096);
}

// The fixture holds the volumes a test makes and closes them in TearDown. A test that closes a
// volume itself must also take it off studies_, or it would be closed twice.
class MipKernels : public ::testing::Test {
 protected:
  void SetUp() override { InitStudyTable(); }
  void TearDown() override {
    for (StudyRecord* s : studies_) CloseStudy(s);
  }
  StudyRecord* Volume(int32_t n, int32_t b, uint32_t seed) {
    gSeed = seed;
    StudyRecord* s = MakeMemoryStudy(n, n, b, 1, RandomPixel);
    studies_.push_back(s);
    return s;
  }
  std::vector<StudyRecord*> studies_;
};

// The reference reading of one voxel: a zero byte in a slice's keep mask makes the voxel read as
// 0, which can never raise a maximum. Slices without a mask are read as they are.
int Voxel(const StudyRecord* v, int32_t s, int32_t r, int32_t c) {
  const ImageRecord& im = v->images[s];
  size_t at = (size_t)r * v->columns + c;
  if (im.roiMask && !im.roiMask[at]) return 0;
  return im.pixels[at];
}

// Rounds halves away from zero, as the cast truncates toward zero: 2.5 gives 3 and -2.5 gives -3,
// while -0.4 gives 0 and so still falls on the first voxel.
int Round(double x) { return (int)(x >= 0 ? x + 0.5 : x - 0.5); }

// image[r][c] of an n x n output block.
int16_t At(const std::vector<int16_t>& out, int32_t n, int32_t image, int32_t r, int32_t c) {
  return out[(size_t)image * n * n + (size_t)r * n + c];
}

// Column c of image a must equal column n - 1 - c of image b in the same row, that is, a
// left-right flip with the rows kept.
void ExpectMirrored(const std::vector<int16_t>& out, int32_t n, int32_t a, int32_t b) {
  for (int32_t r = 0; r < n; r++)
    for (int32_t c = 0; c < n; c++) ASSERT_EQ(At(out, n, a, r, c), At(out, n, b, r, n - 1 - c)) << a << " " << b;
}

// With n = 8 the three depths give a stack that leaves empty rows, one that fills the frame
// exactly and one that is cut at both ends.
TEST_F(MipKernels, OrthogonalViewsMatchBruteForceForShortExactAndLongStacks) {
  const int32_t n = 8;
  for (int32_t b : {5, 8, 11}) {
    StudyRecord* v = Volume(n, b, 7 + b);
    ASSERT_NE(v, nullptr);
    // One slice with a keep mask that drops a checkerboard.
    std::vector<uint8_t> mask(n * n);
    // Adding the row number i / n shifts the pattern by one on every row. With an even n, i % 2
    // alone would give column stripes instead of a checkerboard.
    for (int32_t i = 0; i < n * n; i++) mask[i] = (uint8_t)((i + i / n) % 2);
    v->images[1].roiMask = mask.data();
    std::vector<int16_t> out(3 * n * n, 0), want(3 * n * n, 0);
    ProjectOrthogonalViews(v, out.data());
    for (int32_t s = 0; s < b; s++) {
      // The frame row of slice s, with the stack centred and running upwards. For b = 5 the slices
      // take rows 6 to 2, for b = 8 rows 7 to 0. For b = 11 slices 0, 1 and 10 get rows 9, 8 and
      // -1 and fall outside.
      int32_t p = n / 2 + (b + 1) / 2 - 1 - s;
      for (int32_t j = 0; j < n; j++)
        for (int32_t k = 0; k < n; k++) {
          int16_t x = (int16_t)Voxel(v, s, j, k);
          // Only the two side views lose the slices outside the frame; the axial view below takes
          // the maximum over the whole stack, however long it is.
          if (p >= 0 && p < n) {
            want[p * n + k] = std::max(want[p * n + k], x);
            want[n * n + p * n + j] = std::max(want[n * n + p * n + j], x);
          }
          want[2 * n * n + j * n + k] = std::max(want[2 * n * n + j * n + k], x);
        }
    }
    EXPECT_EQ(out, want) << "b = " << b;
    if (b == n) {
      // The first slice lies in the bottom row, the last in the top row.
      for (int32_t k = 0; k < n; k++) {
        int first = 0, last = 0;
        for (int32_t j = 0; j < n; j++) {
          first = std::max(first, Voxel(v, 0, j, k));
          last = std::max(last, Voxel(v, b - 1, j, k));
        }
        EXPECT_EQ(At(out, n, 0, n - 1, k), first);
        EXPECT_EQ(At(out, n, 0, 0, k), last);
      }
    }
    // The mask is a local vector that dies before TearDown closes the study, so the record must
    // not keep pointing at it.
    v->images[1].roiMask = nullptr;
  }
}

// The same maxima as the orthogonal views, laid out differently: the view along the slices comes
// first, the slice position p is a column in the second image and a row in the third. Here p = 6 -
// s, so the six slices fill positions 6 to 1.
TEST_F(MipKernels, CoronalViewsMatchBruteForce) {
  const int32_t n = 8, b = 6;
  StudyRecord* v = Volume(n, b, 99);
  std::vector<int16_t> out(3 * n * n, 0), want(3 * n * n, 0);
  ProjectOrthogonalViewsCoronal(v, out.data());
  for (int32_t s = 0; s < b; s++) {
    int32_t p = n / 2 + (b + 1) / 2 - 1 - s;
    for (int32_t j = 0; j < n; j++)
      for (int32_t k = 0; k < n; k++) {
        int16_t x = (int16_t)Voxel(v, s, j, k);
        want[j * n + k] = std::max(want[j * n + k], x);
        want[n * n + j * n + p] = std::max(want[n * n + j * n + p], x);
        want[2 * n * n + p * n + k] = std::max(want[2 * n * n + p * n + k], x);
      }
  }
  EXPECT_EQ(out, want);
}

TEST_F(MipKernels, AxialRotationFeedsFourProjectionsPerAngle) {
  // Eight projections need only N / 4 = 2 angles, 0 and 45 degrees. Angle i fills image i and,
  // from the perpendicular rays, image i + 2; their mirrors are images i + 4 and i + 6.
  const int32_t n = 9, b = 6, N = 8;
  StudyRecord* v = Volume(n, b, 5);
  std::vector<int16_t> out(N * n * n, 0);
  // The settings are global, so the weighting is set here: the reference below reads single
  // nearest voxels and would not match an averaged sample.
  gMipSettings.weighting = MipNoAveraging;
  ASSERT_EQ(1, ProjectRotateMipAxial(v, out.data(), N, 0.25, 1));
  // Halves of a turn apart are mirror images.
  ExpectMirrored(out, n, 4, 0);
  ExpectMirrored(out, n, 5, 1);
  ExpectMirrored(out, n, 6, 2);
  ExpectMirrored(out, n, 7, 3);
  // Every angle against the nearest-voxel projection worked out directly.
  double u = (n - 1) / 2.0;
  for (int32_t i = 0; i < N / 4; i++) {
    double t = -i * 360.0 / N * 0.017453292519943295;
    for (int32_t s = 0; s < b; s++) {
      int32_t r = n / 2 + b / 2 - 1 - s;
      if (r < 0 || r >= n) continue;
      for (int32_t l = 0; l < n; l++) {
        int along = 0, across = 0;
        for (int32_t k = 0; k < n; k++) {
          // Both rays turn about the centre u = 4. At t = 0 the first reads (k, l), running down
          // column l, and the second reads (l, k), running along row l.
          int rc = Round(u + (k - u) * cos(t) - (l - u) * sin(t)), cc = Round(u + (l - u) * cos(t) + (k - u) * sin(t));
          // Turned rays leave the frame: at 45 degrees a corner of the square lies about 5.7 from
          // the centre while the edge is only 4 away. Such samples add nothing to the maximum.
          if (rc >= 0 && rc < n && cc >= 0 && cc < n) along = std::max(along, Voxel(v, s, rc, cc));
          int rc2 = Round(u + (l - u) * cos(t) - (k - u) * sin(t)), cc2 = Round(u + (k - u) * cos(t) + (l - u) * sin(t));
          if (rc2 >= 0 && rc2 < n && cc2 >= 0 && cc2 < n) across = std::max(across, Voxel(v, s, rc2, cc2));
        }
        EXPECT_EQ(At(out, n, i, r, l), along) << i << " " << s << " " << l;
        EXPECT_EQ(At(out, n, i + N / 4, r, l), across) << i << " " << s << " " << l;
      }
    }
  }
  // At angle 0 the two projections are the straight ones along rows and columns.
  for (int32_t s = 0; s < b; s++) {
    // Slices 0 to 5 land in rows 6 to 1. The maxima are taken here without any rotation formula,
    // which checks the angle 0 images independently of the sines and cosines above.
    int32_t r = n / 2 + b / 2 - 1 - s;
    for (int32_t c = 0; c < n; c++) {
      int rows = 0, columns = 0;
      for (int32_t x = 0; x < n; x++) {
        rows = std::max(rows, Voxel(v, s, x, c));
        columns = std::max(columns, Voxel(v, s, c, x));
      }
      EXPECT_EQ(At(out, n, 0, r, c), rows);
      EXPECT_EQ(At(out, n, 2, r, c), columns);
    }
  }
}

TEST_F(MipKernels, CoronalRotationAndTumbleAtAngleZeroAndTheirMirrors) {
  const int32_t n = 8, b = 6, N = 4;
  StudyRecord* v = Volume(n, b, 11);
  std::vector<int16_t> rot(N * n * n, 0), tumble(N * n * n, 0);
  ASSERT_EQ(1, ProjectRotateMipCoronal(v, rot.data(), N));
  ExpectMirrored(rot, n, 2, 0);
  ExpectMirrored(rot, n, 3, 1);
  // Angle 0: frame position E reads slice b - 1 - (E - trunc(u - h)); positions whose
  // next one leaves the band are not sampled.
  double u = (n - 1) / 2.0, h = (b - 1) / 2.0;
  for (int32_t L = 0; L < n; L++)
    for (int32_t k = 0; k < n - 1; k++) {
      int want = 0;
      for (int32_t E = 0; E + 1 < n; E++) {
        // With u = 3.5 and h = 2.5 the band runs from 1 to 6, so E takes 1 to 4 and the slices
        // read are 5 down to 2.
        if (!(E >= u - h && E + 1 < u + h)) continue;
        want = std::max(want, Voxel(v, b - 1 - (E - (int)(u - h)), L, k));
      }
      EXPECT_EQ(At(rot, n, 0, L, k), want) << L << " " << k;
    }

  gMipSettings.weighting = MipNoAveraging;
  ASSERT_EQ(1, ProjectTumbleMip(v, tumble.data(), N, 0.25, 1));
  // Angle 0: output row n - 1 - j shows the slice at frame row j, along the rows.
  for (int32_t j = 0; j < n; j++) {
    // Here s is j - 0.5 rounded: j = 1 to 5 give slices 1 to 5. j = 0 lies within the band but
    // rounds to slice -1, so its row is expected to stay 0.
    int32_t s = Round(b / 2 + j - u);
    for (int32_t m = 0; m < n; m++) {
      int want = 0;
      if (j >= (int)(u - b / 2.0) && j < (int)(u + b / 2.0) && s >= 0 && s < b)
        for (int32_t l = 0; l < n; l++) want = std::max(want, Voxel(v, s, l, m));
      EXPECT_EQ(At(tumble, n, 0, n - 1 - j, m), want) << j << " " << m;
      // Half a turn of the tumble flips the image top to bottom, unlike the left-right flip of the
      // rotations.
      EXPECT_EQ(At(tumble, n, 2, j, m), want);
    }
  }
}

TEST_F(MipKernels, PanCoversHalfOverlappingSlabs) {
  const int32_t n = 6, b = 12, a = 4;
  StudyRecord* v = Volume(n, b, 3);
  // Slabs of a = 4 slices start every a / 2 = 2 slices, giving 12 / 2 - 1 = 5 images. The last one
  // covers slices 8 to 11, the end of the stack.
  ASSERT_EQ(5, PanMipImageCount(b, a));
  std::vector<int16_t> out(5 * n * n, 0);
  ASSERT_EQ(1, ProjectPanMip(v, out.data(), a));
  const int32_t firsts[5] = {0, 2, 4, 6, 8};
  for (int32_t q = 0; q < 5; q++)
    for (int32_t r = 0; r < n; r++)
      for (int32_t k = 0; k < n; k++) {
        int want = 0;
        for (int32_t s = firsts[q]; s < firsts[q] + 4; s++) want = std::max(want, Voxel(v, s, r, k));
        EXPECT_EQ(At(out, n, q, r, k), want);
      }
}

TEST_F(MipKernels, RefusedCounts) {
  // Rotation and tumble counts must be positive multiples of four, since each angle feeds four
  // images; 6 and 10 fail the second condition, 0 and -4 the first. A pan slab must be even to
  // overlap by half.
  StudyRecord* v = Volume(8, 4, 1);
  std::vector<int16_t> out(64 * 64, 0);
  EXPECT_EQ(0, ProjectRotateMipAxial(v, out.data(), 6, 0.25, 1));
  EXPECT_EQ(0, ProjectRotateMipAxial(v, out.data(), 0, 0.25, 1));
  EXPECT_EQ(0, ProjectRotateMipCoronal(v, out.data(), 10));
  EXPECT_EQ(0, ProjectTumbleMip(v, out.data(), -4, 0.25, 1));
  EXPECT_EQ(0, ProjectPanMip(v, out.data(), 3));
  EXPECT_EQ(0, ProjectPanMip(v, out.data(), 8));  // 4 / 4 - 1 = 0 images
  EXPECT_EQ(0, PanMipImageCount(4, 0));
}

TEST_F(MipKernels, AllZeroKeepMaskRemovesItsSliceEverywhere) {
  const int32_t n = 8, b = 1;
  StudyRecord* v = Volume(n, b, 21);
  std::vector<uint8_t> mask(n * n, 0);
  v->images[0].roiMask = mask.data();
  std::vector<int16_t> out(8 * n * n, 0);
  ProjectOrthogonalViews(v, out.data());
  gMipSettings.weighting = MipConstant;
  ProjectRotateMipAxial(v, out.data(), 8, 0.25, 0);
  ProjectTumbleMip(v, out.data(), 8, 0.25, 0);
  ProjectRotateMipCoronal(v, out.data(), 8);
  ProjectPanMip(v, out.data(), 2);
  gMipSettings.weighting = MipNoAveraging;
  v->images[0].roiMask = nullptr;
  for (int16_t x : out) ASSERT_EQ(x, 0);
}

// The decimal digits name the voxel while x, y and image stay below 10: 231 is row 2, column 3,
// image 1. Expected averages can then be worked out by hand.
int16_t Ramp(int32_t image, int32_t x, int32_t y) { return (int16_t)(100 * y + 10 * x + image); }

// In the cases a is the row and p the column. At 1.3, 2.2 the city-block distance to corner (1, 2)
// is 0.3 + 0.2 = 0.5, which still snaps; a threshold of 0 leaves the same kind of point to be
// averaged.
TEST_F(MipKernels, WeightedSamplerSnapsAveragesAndDarkensAtTheEdge) {
  const int32_t n = 4;
  StudyRecord* v = MakeMemoryStudy(n, n, 3, 1, Ramp);
  studies_.push_back(v);
  struct Case {
    int weighting;
    double a, p, threshold;
    int four;
    int want;
  } cases[] = {
      // Within 0.501 of corner (1, 2): that voxel alone.
      {MipConstant, 1.3, 2.2, 0.50, 1, 100 * 1 + 10 * 2},
      {MipBiLinear, 1.8, 2.7, 0.50, 1, 100 * 2 + 10 * 3},
      // City-block 0.8 from its nearest corner: no snap even at 0.50.
      {MipConstant, 1.6, 2.6, 0.50, 1, (120 + 130 + 220 + 230) / 4},
      // No snap: the plain mean of the four, and bilinear weights.
      {MipConstant, 1.5, 1.5, 0.0, 1, (110 + 120 + 210 + 220) / 4},
      {MipBiLinear, 1.5, 1.5, 0.0, 1, (110 + 120 + 210 + 220) / 4},
      {MipInvLinear, 1.5, 1.5, 0.0, 1, (110 + 120 + 210 + 220) / 4},
      // Nine neighbours at the centre of a cell: the third row and column at +2.
      {MipConstant, 1.5, 1.5, 0.0, 0, (110 + 120 + 130 + 210 + 220 + 230 + 310 + 320 + 330) / 9},
      // The last cell: neighbours outside the frame drop out; "Constant" renormalises,
      // "BiLinear" does not and comes out darker.
      {MipConstant, 3.5, 3.5, 0.0, 1, 330},
      {MipBiLinear, 3.5, 3.5, 0.0, 1, 330 / 4},
      // Outside the frame.
      {MipConstant, -0.1, 1.0, 0.0, 1, 0},
      {MipConstant, 1.0, 4.0, 0.0, 1, 0},
  };
  for (const Case& c : cases) {
    gMipSettings.weighting = c.weighting;
    EXPECT_EQ(c.want, SampleVoxelWeighted(v, n, 0, c.a, c.p, MipInPlane, c.threshold, c.four))
        << c.weighting << " " << c.a << " " << c.p;
  }
  gMipSettings.weighting = MipNoAveraging;
  // Across slices, frame position q is slice q + round(b/2 - (n-1)/2) = q - 1.
  EXPECT_EQ(Ramp(0, 2, 1), SampleVoxel(v, 2, 1, 1, MipAcrossSlices));
  EXPECT_EQ(Ramp(2, 2, 1), SampleVoxel(v, 2, 1, 3, MipAcrossSlices));
  // Frame positions 0 and 4 would be slices -1 and 3 of a three-slice stack, so both read as 0.
  EXPECT_EQ(0, SampleVoxel(v, 2, 1, 0, MipAcrossSlices));
  EXPECT_EQ(0, SampleVoxel(v, 2, 1, 4, MipAcrossSlices));
}

// Every kernel run over windows of slices, from the top down, each overlapping the
// next by the stated overlap, with the slices outside a window holding no pixels:
// the pixels of one run over the whole stack.
TEST_F(MipKernels, WindowsOfSlicesGiveTheWholeRunsPixels) {
  struct Case {
    int32_t kind, planeClass, n, weighting, four;
  } cases[] = {{0, 0, 8, 0, 1}, {0, 1, 7, 0, 1}, {1, 0, 8, 0, 1}, {1, 0, 7, MipInvLinear, 0},
               {1, 1, 8, 0, 1}, {1, 1, 7, 0, 1}, {2, 0, 8, 0, 1},  {2, 0, 7, MipConstant, 0},
               {2, 0, 8, MipBiLinear, 1}, {2, 0, 9, MipInvQuadratic, 0}, {3, 0, 8, 0, 1}};
  for (int32_t b : {5, 9, 14}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " class " << c.planeClass << " n " << c.n
                                      << " b " << b << " weighting " << c.weighting);
      StudyRecord* v = Volume(c.n, b, (uint32_t)(b * 100 + c.n + c.kind));
      ASSERT_NE(v, nullptr);
      gMipSettings.weighting = c.weighting;
      int32_t count = c.kind == 0 ? 3 : c.kind == 3 ? PanMipImageCount(b, 4) : 8;
      int32_t arg = c.kind == 3 ? 4 : 8;
      std::vector<int16_t> whole((size_t)count * c.n * c.n, 0);
      ASSERT_EQ(1, ProjectMipInWindow(v, whole.data(), c.kind, c.planeClass, arg, 0.25, c.four, nullptr));
      for (int32_t group : {1, 2, 5}) {
        // Cleared once for each group size and not between windows: every window raises the maxima
        // left by the earlier ones, so slices seen twice in an overlap do no harm.
        std::vector<int16_t> out(whole.size(), 0);
        std::vector<ImageRecord> records(v->images, v->images + b);
        // A shallow copy with its own image records, so pixel pointers can be nulled without
        // touching v, which still owns the pixels. The copy is not in the study table and must not
        // be closed.
        StudyRecord windowed = *v;
        windowed.images = records.data();
        for (int32_t hi = b - 1; hi >= 0; hi -= group) {
          // The last window is cut at slice 0: for b = 5 and groups of 2 the windows start from
          // 4..3, then 2..1, then 0 alone, before the overlap is added above.
          int32_t lo = hi - group + 1 < 0 ? 0 : hi - group + 1;
          MipSliceWindow w = {lo, hi + kMipWindowOverlap};
          // A null pointer outside the window makes a stray read show up as a crash instead of
          // quietly giving the right pixel.
          for (int32_t s = 0; s < b; s++)
            records[(size_t)s].pixels = s >= w.first && s <= w.last ? v->images[s].pixels : nullptr;
          ASSERT_EQ(1, ProjectMipInWindow(&windowed, out.data(), c.kind, c.planeClass, arg, 0.25, c.four, &w));
        }
        ASSERT_EQ(whole, out) << "group " << group;
      }
      CloseStudy(v);
      // The volume is closed here to give its slot back before the next case, so it must leave
      // studies_ as well.
      studies_.pop_back();
    }
  }
  gMipSettings.weighting = MipNoAveraging;
}

// Large runs are split among the crew's threads, each part writing its own output
// pixels: the pixels of the same run in one part.
TEST_F(MipKernels, RunsOnTheCrewGiveTheOneThreadPixels) {
  struct Case {
    int32_t kind, planeClass, n, weighting;
  } cases[] = {{0, 0, 64, 0}, {0, 1, 63, 0}, {1, 0, 64, 0}, {1, 0, 63, MipBiLinear}, {1, 1, 64, 0},
               {2, 0, 63, 0}, {2, 0, 64, MipInvLinear}, {3, 0, 63, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " class " << c.planeClass << " n " << c.n);
    // The deep stack makes the run large: 64 x 64 x 300 is over 1.2 million voxels.
    int32_t b = 300;
    StudyRecord* v = Volume(c.n, b, (uint32_t)(c.kind * 7 + c.n));
    ASSERT_NE(v, nullptr);
    gMipSettings.weighting = c.weighting;
    int32_t count = c.kind == 0 ? 3 : c.kind == 3 ? PanMipImageCount(b, 4) : 8;
    int32_t arg = c.kind == 3 ? 4 : 8;
    std::vector<int16_t> crew((size_t)count * c.n * c.n, 0), alone(crew.size(), 0);
    ASSERT_EQ(1, ProjectMipInWindow(v, crew.data(), c.kind, c.planeClass, arg, 0.25, 1, nullptr));
    uint64_t saved = gMipParallelSamples;
    // No run can exceed this threshold, so the second projection stays in one part. The global is
    // put back afterwards for the next case.
    gMipParallelSamples = UINT64_MAX;
    ASSERT_EQ(1, ProjectMipInWindow(v, alone.data(), c.kind, c.planeClass, arg, 0.25, 1, nullptr));
    gMipParallelSamples = saved;
    EXPECT_EQ(crew, alone);
    CloseStudy(v);
    studies_.pop_back();
  }
  gMipSettings.weighting = MipNoAveraging;
}

TEST_F(MipKernels, ResizeKeepsTheRectangleEdges) {
  StudyRecord* v = MakeMemoryStudy(8, 8, 1, 1, Ramp);
  studies_.push_back(v);
  ImageRecord* im = &v->images[0];
  im->sourceX = 2;
  im->sourceY = 1;
  im->sourceWidth = 4;
  im->sourceHeight = 5;
  // Filled with -1 so that a pixel the resize leaves unwritten fails the range check at the end.
  std::vector<int16_t> out(9 * 7, -1);
  ASSERT_TRUE(ResizeImageRegion(im, 9, 7, v, out.data()));
  // The output corners must be the rectangle's corner pixels themselves: columns 2 and 2 + 4 - 1 =
  // 5, rows 1 and 1 + 5 - 1 = 5.
  EXPECT_EQ(out[0], Ramp(0, 2, 1));
  EXPECT_EQ(out[6], Ramp(0, 5, 1));
  EXPECT_EQ(out[8 * 7], Ramp(0, 2, 5));
  EXPECT_EQ(out[8 * 7 + 6], Ramp(0, 5, 5));
  for (int16_t x : out) {
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 4095);
  }
  EXPECT_FALSE(ResizeImageRegion(im, 0, 7, v, out.data()));
}

}  // namespace

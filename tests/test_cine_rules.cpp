// The cine player's frame range, its side-by-side check and box text, the frame
// stepping of loop and yo-yo playback, the delay and the layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/cine_player.h"

namespace {

std::vector<int32_t> Play(int32_t first, int32_t last, int32_t yoyo, int n) {
  CineStepper s = {first, 1, 1, yoyo};
  std::vector<int32_t> out;
  for (int i = 0; i < n; i++) {
    AdvanceCineFrame(&s, first, last);
    out.push_back(s.frame);
  }
  return out;
}

TEST(CineRules, TenImagesWithScoutPlayNineFramesAtTheirDelay) {
  CineStudyShape shape = {10, 1, 9, 1};
  CineActiveImage none = {0, 1, 1};
  CineRange r;
  ComputeCineRange(shape, nullptr, none, 0, &r);
  EXPECT_EQ(1, r.first);
  EXPECT_EQ(9, r.last);
  EXPECT_EQ(9, r.count);
  EXPECT_EQ(1, r.step);
  EXPECT_EQ(-1, r.secondFixed);
  EXPECT_STREQ("", r.text);
  EXPECT_EQ(222, CineFrameDelay(r.count));
  // One image: no step, so nothing to play.
  CineStudyShape single = {1, 0, 1, 1};
  ComputeCineRange(single, nullptr, none, 0, &r);
  EXPECT_EQ(0, r.step);
  EXPECT_EQ(1, r.count);
}

TEST(CineRules, LoopAndYoyoOrder) {
  EXPECT_EQ((std::vector<int32_t>{2, 3, 2, 1, 2, 3, 2}), Play(1, 3, 1, 7));
  EXPECT_EQ((std::vector<int32_t>{2, 3, 1, 2, 3, 1}), Play(1, 3, 0, 6));
  // Echo order steps by the images per slice.
  CineStepper s = {1, 2, 2, 0};
  AdvanceCineFrame(&s, 1, 7);
  EXPECT_EQ(3, s.frame);
  EXPECT_EQ(1, CineFramePosition(1, 1, 2));
  EXPECT_EQ(4, CineFramePosition(7, 1, 2));
  EXPECT_EQ(1, CineFramePosition(5, 5, 0));
}

TEST(CineRules, MultiEchoStudyPlaysTheSliceOrTheEcho) {
  // 4 slices x 2 echoes, no scout; the active image is slice 3, echo 2.
  CineStudyShape shape = {8, 0, 4, 2};
  CineActiveImage active = {1, 2, 3};
  CineRange r;
  ComputeCineRange(shape, nullptr, active, 0, &r);
  EXPECT_EQ(4, r.first);
  EXPECT_EQ(5, r.last);
  EXPECT_EQ(2, r.count);
  EXPECT_STREQ("Each image of slice 3", r.text);
  ComputeCineRange(shape, nullptr, active, 1, &r);
  EXPECT_EQ(1, r.first);
  EXPECT_EQ(7, r.last);
  EXPECT_EQ(2, r.step);
  EXPECT_EQ(4, r.count);
  EXPECT_STREQ("Image 2 of each slice", r.text);
  // No shown image: the whole series.
  CineActiveImage none = {0, 1, 1};
  ComputeCineRange(shape, nullptr, none, 0, &r);
  EXPECT_STREQ("All images in series", r.text);
  EXPECT_EQ(8, r.count);
  // A chunk naming a slice beyond the scan stays inside the study.
  CineActiveImage wild = {1, 1, 40};
  ComputeCineRange(shape, nullptr, wild, 0, &r);
  EXPECT_LE(r.last, 7);
  EXPECT_LE(r.first, r.last);
}

TEST(CineRules, SingleImageSecondStudyIsShownStill) {
  CineStudyShape first = {10, 1, 9, 1};
  CineStudyShape second = {2, 1, 1, 1};
  CineActiveImage none = {0, 1, 1};
  CineRange r;
  ComputeCineRange(first, &second, none, 0, &r);
  EXPECT_EQ(1, r.secondFixed);
  EXPECT_EQ(1, r.clearInterpolate);
}

TEST(CineRules, SideBySideBoxMarksTheFailedConditions) {
  CineStudyShape a = {8, 0, 8, 1}, b = {10, 0, 10, 1};
  bool failed[5];
  EXPECT_FALSE(CheckSideBySide(a, &b, 8, failed));
  char text[1200];
  FormatSideBySideText(failed, text, sizeof(text));
  std::string t = text;
  EXPECT_NE(std::string::npos, t.find("   -> 2.  They must contain the same number of slices.\n"));
  EXPECT_NE(std::string::npos, t.find("        1.  Two (or more) studies must be open.\n"));
  EXPECT_NE(std::string::npos, t.find("        3.  They must contain the same number of images per slice.\n"));
  EXPECT_EQ(0u, t.find("This option uses the first two studies in the Study button drop-down list.\n\n"));
  EXPECT_NE(std::string::npos, t.find("\n              Exception:  The second series may have one image.\n"));
  EXPECT_FALSE(CheckSideBySide(a, nullptr, 8, failed));
  EXPECT_TRUE(failed[0]);
  CineStudyShape c = {8, 0, 8, 1};
  EXPECT_TRUE(CheckSideBySide(a, &c, 8, failed));
  EXPECT_FALSE(CheckSideBySide(a, &c, 1, failed));
  EXPECT_TRUE(failed[4]);
}

TEST(CineRules, LayoutAndFramePaths) {
  int32_t x0, x1;
  CineMovieX(1000, 300, 1, &x0, &x1);
  EXPECT_EQ(350, x0);
  CineMovieX(1000, 300, 2, &x0, &x1);
  EXPECT_EQ(190, x0);
  EXPECT_EQ(510, x1);
}

// A study path is the pixel file's path: "7.1" is study 7, scan 1, and has no
// extension to lose. Scans of one study must never share their frame files.
TEST(CineRules, FramePathsKeepTheScanNumber) {
  const struct {
    const char* study;
    int32_t index;
    const char* expected;
  } cases[] = {
      {"C:\\pix\\7.1", 3, "C:\\pix\\7.1.Cine03.bmp"},
      {"C:\\pix\\7.2", 3, "C:\\pix\\7.2.Cine03.bmp"},
      {"C:\\pix\\study.1", 12, "C:\\pix\\study.1.Cine12.bmp"},
      {"C:\\pix.d\\study", 12, "C:\\pix.d\\study.Cine12.bmp"},
      // The study file's own extension, in any case, is not part of the name.
      {"C:\\pix\\head.si", 1, "C:\\pix\\head.Cine01.bmp"},
      {"C:\\pix\\7.1.SI", 0, "C:\\pix\\7.1.Cine00.bmp"},
      {"C:\\pix\\acr.sig", 5, "C:\\pix\\acr.sig.Cine05.bmp"},
  };
  for (const auto& c : cases) {
    char path[300];
    CineFrameBmpPath(c.study, c.index, path, sizeof(path));
    EXPECT_STREQ(c.expected, path) << c.study;
  }
  char a[300], b[300];
  CineFrameBmpPath("C:\\pix\\7.1", 4, a, sizeof(a));
  CineFrameBmpPath("C:\\pix\\7.2", 4, b, sizeof(b));
  EXPECT_STRNE(a, b);
}

}  // namespace

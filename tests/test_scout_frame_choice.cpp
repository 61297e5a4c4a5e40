// The choice of scout frames: marked images ordered by view, the console's series
// ordered and given their images, a three-plane localizer split by view, and the
// frames of the last prescription when the exam resumes from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "planning/scout_frame_choice.h"
#include "planning/scout_geometry.h"
#include "tests/support/record_study.h"
#include "tests/support/temp_dir.h"

namespace {

struct Angles {
  int16_t theta, phi, psi;
};

// Angle triples of each view, found on the program's own classification.
Angles AnglesOf(int view) {
  static const int16_t steps[] = {0, 90};
  for (int16_t a : steps)
    for (int16_t b : steps)
      for (int16_t c : steps)
        if (ViewOfAngles(a, b, c) == view) return Angles{a, b, c};
  ADD_FAILURE() << "no angles of view " << view;
  return Angles{0, 0, 0};
}

void SetView(ImageChunk* c, int view) {
  Angles a = AnglesOf(view);
  c->planeAngle1 = a.theta;
  c->planeAngle2 = a.phi;
  c->planeAngle3 = a.psi;
}

// Views of the slices in order, one image per slice, slice numbers 1.. n.
void SetViews(RecordStudy* r, std::initializer_list<int> views) {
  int i = r->study.firstImage;
  for (int v : views) {
    SetView(r->Chunk(i), v);
    r->Chunk(i)->sliceNumber = (int16_t)(i - r->study.firstImage + 1);
    i++;
  }
}

}  // namespace

TEST(ScoutFrameChoice, PickTakesTheFirstPreferredViewAndUsesItUp) {
  int32_t candidates[3] = {4, 7, 9};
  const int32_t views[3] = {0, 2, 2};
  const int32_t sagittalFirst[3] = {2, 1, 0};
  EXPECT_EQ(PickImageForView(sagittalFirst, candidates, views), 7);
  EXPECT_EQ(PickImageForView(sagittalFirst, candidates, views), 9);
  EXPECT_EQ(PickImageForView(sagittalFirst, candidates, views), 4);
  EXPECT_EQ(PickImageForView(sagittalFirst, candidates, views), -1);
}

TEST(ScoutFrameChoice, MarkedImagesOrderedByThePlannedView) {
  RecordStudy r(6, 1, false);
  SetViews(&r, {0, 1, 2, 0, 1, 2});
  struct Case {
    int planned;
    int32_t marked[3];
    int32_t frames[3];
  } cases[] = {
      {0, {0, 1, 2}, {2, 1, 0}},    // axial planned: sagittal, coronal, then the axial in frame 3
      {1, {0, 1, 2}, {0, 2, 1}},
      {2, {0, 1, 2}, {1, 0, 2}},
      {0, {3, 4, -1}, {4, 3, -1}},  // two images: frame 3 stays empty
      {7, {0, 1, 2}, {0, 1, 2}},    // an unknown plan leaves the order
      {0, {5, -1, -1}, {5, -1, -1}}, // one image: nothing to order
  };
  for (const Case& c : cases) {
    int32_t idx[3] = {c.marked[0], c.marked[1], c.marked[2]};
    EXPECT_EQ(AssignScoutFramesFor(&r.study, idx, c.planned), 1);
    EXPECT_EQ(idx[0], c.frames[0]) << c.planned;
    EXPECT_EQ(idx[1], c.frames[1]) << c.planned;
    EXPECT_EQ(idx[2], c.frames[2]) << c.planned;
  }
}

TEST(ScoutFrameChoice, SeriesViewAndItsImage) {
  RecordStudy axial(5, 1, true);
  SetViews(&axial, {0, 0, 0, 0, 0});
  EXPECT_EQ(SeriesView(&axial.study), 0);
  int32_t index = -1;
  // The middle slice, one on for the scout image.
  EXPECT_EQ(ChooseSeriesImage(&axial.study, 0, 0, 1, &index), 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(ChooseSeriesImage(&axial.study, 0, 1, 0, &index), 0);

  RecordStudy localizer(9, 1, false);
  SetViews(&localizer, {2, 2, 2, 1, 1, 1, 0, 0, 0});
  EXPECT_EQ(SeriesView(&localizer.study), kSeriesLocalizer);
  // The middle of the run of the wanted view, else of the fall-back.
  EXPECT_EQ(ChooseSeriesImage(&localizer.study, kSeriesLocalizer, 1, 0, &index), 1);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(ChooseSeriesImage(&localizer.study, kSeriesLocalizer, 0, 2, &index), 1);
  EXPECT_EQ(index, 7);

  RecordStudy mixed(4, 1, false);
  SetViews(&mixed, {0, 0, 1, 1});
  EXPECT_EQ(SeriesView(&mixed.study), kSeriesMixed);
  // Slice numbers past the study (a damaged file) are held to its images.
  mixed.Chunk(2)->sliceNumber = 3000;
  mixed.Chunk(3)->sliceNumber = 3002;
  EXPECT_EQ(ChooseSeriesImage(&mixed.study, kSeriesMixed, 1, 0, &index), 1);
  EXPECT_EQ(index, 3);
}

TEST(ScoutFrameChoice, MiddleImageWithDataSkipsImagesStillEmpty) {
  RecordStudy r(5, 1, false);
  r.study.pixelsPerImage = 4;
  int16_t empty[4] = {0, 0, 0, 0}, full[4] = {0, 9, 0, 0};
  for (int i = 0; i < 5; i++) r.study.images[i].pixels = empty;
  EXPECT_EQ(MiddleImageWithData(&r.study, 0, 5), 2);  // none has data: the middle
  r.study.images[1].pixels = full;
  r.study.images[4].pixels = full;
  EXPECT_EQ(MiddleImageWithData(&r.study, 0, 5), 1);  // middle - 1 before middle + 2
  EXPECT_EQ(MiddleImageWithData(&r.study, 3, 1), 3);
}

TEST(ScoutFrameChoice, LocalizerSplitByViewWhenTheExamAsks) {
  TempDir dir;
  std::string exam = dir.WriteText("scout.exam", "[Initializations]\r\nScoutDoubleClick=1\r\n");
  std::string off = dir.WriteText("off.exam", "[Initializations]\r\nScoutDoubleClick=0\r\n");
  RecordStudy r(9, 1, false);
  SetViews(&r, {2, 2, 2, 1, 1, 1, 0, 0, 0});
  int32_t idx[3] = {5, -1, -1};
  // Planned coronal: frame 3 the middle coronal, the tie of the others to the
  // earlier run (sagittal) in frame 1.
  ASSERT_EQ(SelectScoutImagesFrom(&r.study, idx, exam.c_str(), "", 1), 1);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 7);
  EXPECT_EQ(idx[2], 4);
  // Without the option the user's choice stands.
  int32_t kept[3] = {5, -1, -1};
  EXPECT_EQ(SelectScoutImagesFrom(&r.study, kept, off.c_str(), "", 1), 0);
  EXPECT_EQ(kept[0], 5);
  // A view in two runs is no localizer.
  RecordStudy interleaved(9, 1, false);
  SetViews(&interleaved, {2, 2, 1, 1, 2, 1, 0, 0, 0});
  EXPECT_EQ(SelectScoutImagesFrom(&interleaved.study, kept, exam.c_str(), "", 1), 0);
  EXPECT_EQ(kept[0], 5);
  // Neither is a study of several images per slice, or of one image.
  RecordStudy echoes(9, 2, false);
  EXPECT_EQ(SelectScoutImagesFrom(&echoes.study, kept, exam.c_str(), "", 1), 0);
}

TEST(ScoutFrameChoice, ResumedIndexesAreHeldToTheStudy) {
  TempDir dir;
  std::string exam = dir.WriteText("scout.exam", "[Initializations]\r\nResumeScoutingClicked=1\r\n");
  std::string file = dir.WriteText("rx.ini", "[General]\r\nImageIndex0=40\r\nImageIndex1=2\r\n");
  RecordStudy r(6, 1, false);
  int32_t idx[3] = {0, -1, -1};
  ASSERT_EQ(SelectScoutImagesFrom(&r.study, idx, exam.c_str(), file.c_str(), 0), 1);
  EXPECT_EQ(idx[0], 5);
  EXPECT_EQ(idx[1], 2);
  EXPECT_EQ(idx[2], -1);
  std::string negative = dir.WriteText("neg.ini", "[General]\r\nImageIndex0=-7\r\nImageIndex2=99\r\n");
  ASSERT_EQ(SelectScoutImagesFrom(&r.study, idx, exam.c_str(), negative.c_str(), 0), 1);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[2], 5);
}

TEST(ScoutFrameChoice, ConsoleSeriesOrderedForThePlannedView) {
  RecordStudy ax(4, 1, false), co(4, 1, false), sa(4, 1, false);
  SetViews(&ax, {0, 0, 0, 0});
  SetViews(&co, {1, 1, 1, 1});
  SetViews(&sa, {2, 2, 2, 2});
  StudyRecord* series[3] = {&ax.study, &co.study, &sa.study};
  int32_t idx[3];
  ASSERT_EQ(ResumeScoutSeriesFrom(series, idx, "", "", 0), 1);
  // Axial planned: frame 3 the axial series, frame 1 sagittal, frame 2 coronal.
  EXPECT_EQ(series[0], &sa.study);
  EXPECT_EQ(series[1], &co.study);
  EXPECT_EQ(series[2], &ax.study);
  EXPECT_EQ(idx[0], 2);
  EXPECT_EQ(idx[1], 2);
  EXPECT_EQ(idx[2], 2);
  // Two series, the first of the planned view: it moves to frame 2.
  StudyRecord* two[3] = {&ax.study, &sa.study, nullptr};
  ASSERT_EQ(ResumeScoutSeriesFrom(two, idx, "", "", 0), 1);
  EXPECT_EQ(two[0], &sa.study);
  EXPECT_EQ(two[1], &ax.study);
  EXPECT_EQ(idx[2], -1);
}

TEST(ScoutFrameChoice, ResumedSeriesFollowTheirNames) {
  TempDir dir;
  RecordStudy a(4, 1, false), b(4, 1, false), c(4, 1, false);
  a.si.scan.scanNumber = 1;
  b.si.scan.scanNumber = 2;
  c.si.scan.scanNumber = 3;
  char na[300], nb[300], nc[300];
  SeriesName(&a.study, na, sizeof(na));
  SeriesName(&b.study, nb, sizeof(nb));
  SeriesName(&c.study, nc, sizeof(nc));
  std::string exam = dir.WriteText("scout.exam", "[Initializations]\r\nResumeScoutingClicked=1\r\n");
  std::string file = dir.WriteText("rx.ini", std::string("[General]\r\nSeries0=") + nc + "\r\nSeries1=" + nb +
                                                 "\r\nSeries2=" + na + "\r\nImageIndex0=3\r\nImageIndex1=1\r\nImageIndex2=70\r\n");
  StudyRecord* series[3] = {&a.study, &b.study, &c.study};
  int32_t idx[3];
  ASSERT_EQ(ResumeScoutSeriesFrom(series, idx, exam.c_str(), file.c_str(), 0), 1);
  EXPECT_EQ(series[0], &c.study);
  EXPECT_EQ(series[1], &b.study);
  EXPECT_EQ(series[2], &a.study);
  EXPECT_EQ(idx[0], 3);
  EXPECT_EQ(idx[1], 1);
  EXPECT_EQ(idx[2], 3);  // held to the series
  // Names that would show one series twice leave the order.
  std::string twice = dir.WriteText("twice.ini", std::string("[General]\r\nSeries0=") + nb + "\r\nSeries1=" + nb +
                                                     "\r\nSeries2=" + nb + "\r\nImageIndex0=0\r\n");
  StudyRecord* again[3] = {&a.study, &b.study, &c.study};
  ASSERT_EQ(ResumeScoutSeriesFrom(again, idx, exam.c_str(), twice.c_str(), 0), 1);
  EXPECT_EQ(again[0], &a.study);
  EXPECT_EQ(again[1], &b.study);
  EXPECT_EQ(again[2], &c.study);
}

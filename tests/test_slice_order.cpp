// Slice order verification against the region's rules, and the scouting
// configuration read before scouting starts: exam levels, limits derived from a
// study, default slice counts, the zoom's lower bound and plane kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "planning/scout_config.h"
#include "planning/slice_order.h"
#include "store/ini.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/record_study.h"
#include "tests/support/scout_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Axial slices (angles 0) of one stack per entry, Sup as given.
void Table(const std::vector<std::vector<float>>& stacks, int16_t theta = 0) {
  memset(&gReadbackTable, 0, sizeof(gReadbackTable));
  int n = 0;
  for (size_t s = 0; s < stacks.size(); s++)
    for (float sup : stacks[s]) {
      ReadbackSlice r;
      memset(&r, 0, sizeof(r));
      r.Sup = sup;
      r.Theta = theta;
      r.stackIndex = (int16_t)s;
      memcpy(&gReadbackTable.slices[n++], &r, sizeof(r));
    }
  gReadbackTable.count = (int16_t)n;
}

std::vector<float> Sups() {
  std::vector<float> v;
  for (int i = 0; i < gReadbackTable.count; i++) {
    ReadbackSlice r;
    memcpy(&r, &gReadbackTable.slices[i], sizeof(r));
    v.push_back(r.Sup);
  }
  return v;
}

class SliceOrderTest : public ::testing::Test {
 protected:
  std::string Maker(int enabled, int axialBit) {
    return dir.WriteText("Quarvel.ini", "[OperatorSettings]\r\nSliceOrder=" + std::to_string(enabled) +
                                            "\r\n[RegionList]\r\nRegion0=Knee\r\nSliceOrderBits0=0\r\nRegion1=Head\r\n"
                                            "SliceOrderBits1=" +
                                            std::to_string(axialBit) + "\r\n");
  }
  std::string Written() {
    char value[kIniTextSize] = "";
    ReadIniString(exam.c_str(), "ExamScoutInfo", "SliceOrder", "unset", 0, value);
    return value;
  }
  ScoutModelFixture model;
  TempDir dir;
  MessageBoxRecorder boxes;
  std::string exam = dir.WriteText("scan.exam", "[ExamScoutInfo]\r\n");
};

}  // namespace

TEST_F(SliceOrderTest, WrongOrderIsOfferedForReordering) {
  std::string maker = Maker(1, 0);
  Table({{40, 30, 20, 10, 0}});
  boxes.Answer(QID_YES);
  EXPECT_TRUE(VerifySliceOrder(maker.c_str(), exam.c_str(), "head"));
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Check Slice Order  ");
  EXPECT_EQ(boxes.Boxes()[0].text.find("The Axial slice order is NOT Inferior to Superior for the \"head\" Region."), 0u);
  EXPECT_EQ(Sups(), (std::vector<float>{0, 10, 20, 30, 40}));
  EXPECT_EQ(Written(), "0");

  // Bit set: superior to inferior is right as it stands; no box.
  boxes.Clear();
  maker = Maker(1, 1);
  Table({{40, 30, 20, 10, 0}});
  EXPECT_TRUE(VerifySliceOrder(maker.c_str(), exam.c_str(), "Head"));
  EXPECT_EQ(boxes.BoxCount(), 0u);

  // Off, one slice, a region of "None" or one not listed: nothing at all.
  boxes.Clear();
  dir.WriteText("scan.exam", "[ExamScoutInfo]\r\n");
  maker = Maker(0, 0);
  Table({{40, 0}});
  EXPECT_TRUE(VerifySliceOrder(maker.c_str(), exam.c_str(), "Head"));
  maker = Maker(1, 0);
  Table({{40}});
  EXPECT_TRUE(VerifySliceOrder(maker.c_str(), exam.c_str(), "Head"));
  Table({{40, 0}});
  EXPECT_TRUE(VerifySliceOrder(maker.c_str(), exam.c_str(), "NONE"));
  EXPECT_TRUE(VerifySliceOrder(maker.c_str(), exam.c_str(), "Ankle"));
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(Written(), "unset");

  // Cancel goes back to scouting and records no order.
  boxes.Answer(QID_CANCEL);
  EXPECT_FALSE(VerifySliceOrder(maker.c_str(), exam.c_str(), "Head"));
  EXPECT_EQ(Written(), "0");
}

TEST_F(SliceOrderTest, StacksViewsAndSlabs) {
  std::string maker = Maker(1, 0);
  // Each stack ascending, the second below the first: a contradiction; Yes orders
  // the stacks by their middles and renumbers them.
  Table({{20, 25, 30}, {0, 5, 10}});
  boxes.Answer(QID_YES);
  EXPECT_TRUE(VerifySliceOrder(maker.c_str(), exam.c_str(), "Head"));
  EXPECT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(Sups(), (std::vector<float>{0, 5, 10, 20, 25, 30}));
  EXPECT_EQ(gReadbackTable.slices[0].stackIndex, 0);
  EXPECT_EQ(gReadbackTable.slices[5].stackIndex, 1);

  // An axial and a sagittal stack: asked, nothing reordered.
  boxes.Clear();
  Table({{20, 10}});
  ReadbackSlice sag;
  memset(&sag, 0, sizeof(sag));
  sag.Theta = 90;
  sag.stackIndex = 1;
  memcpy(&gReadbackTable.slices[2], &sag, sizeof(sag));
  gReadbackTable.count = 3;
  boxes.Answer(QID_NO);
  EXPECT_FALSE(VerifySliceOrder(maker.c_str(), exam.c_str(), "Head"));
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text.find("The series will have Axial and Sagittal views."), 0u);

  // A 3-D exam answered No keeps the sense it found.
  boxes.Clear();
  gSlabState.threeD = 1;
  Table({{30, 20, 10}});
  boxes.Answer(QID_NO);
  EXPECT_TRUE(VerifySliceOrder(maker.c_str(), exam.c_str(), "Head"));
  EXPECT_EQ(Written(), "-1");
  EXPECT_EQ(Sups(), (std::vector<float>{30, 20, 10}));
}

// The largest shift is the maker's [OperatorSettings] MaxShift (10000 without it)
// at every start of scouting; an exam's smaller positive ExamShift lowers it for
// that exam only.
TEST(ScoutConfig, TheLargestShiftIsTakenAgainAtEveryStart) {
  ScoutModelFixture model;
  TempDir dir;
  MessageBoxRecorder boxes;
  std::string maker = dir.WriteText("maker.ini", "[OperatorSettings]\r\nMaxShift=300\r\n");
  std::string none = dir.WriteText("none.ini", "[FilePaths]\r\nHomePath=C:\\\r\n");
  const char* levels =
      "[ExamMisc]\r\nMustCoverage=0\r\nMustStep=0\r\nInnerThick=10\r\nNSlices=1\r\np3_def_nfft=1\r\n"
      "[ExamLevels]\r\ninner=1\r\nPRFovRatio=1\r\n[ExamLimits]\r\nchg_p2fft=0\r\nMinSlabThick=1\r\n"
      "MaxSlabThick=100\r\n[ExamGeometry]\r\nSliceThickness[0]=5\r\n";
  std::string shift50 = dir.WriteText("shift50.exam", std::string(levels) + "[Private]\r\nExamShift=50\r\n");
  std::string shift500 = dir.WriteText("shift500.exam", std::string(levels) + "[Private]\r\nExamShift=500\r\n");
  std::string plain = dir.WriteText("plain.exam", levels);
  struct Step {
    const std::string* maker;
    const std::string* exam;
    double want;
  } steps[] = {
      {&maker, &shift50, 50},    // the exam's 50 below the maker's 300
      {&maker, &plain, 300},     // the next exam has none: the maker's again, not 50
      {&maker, &shift500, 300},  // 500 is not below 300
      {&none, &plain, 10000},    // no MaxShift: 10000
      {&none, &shift500, 500},
  };
  for (const Step& s : steps) {
    LoadScoutPaths(s.maker->c_str(), s.exam->c_str());
    ReadExamLevels(s.exam->c_str(), "", "");
    EXPECT_DOUBLE_EQ(gScoutExam.maxShift, s.want) << *s.exam;
  }
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST(ScoutConfig, LevelsLimitsAndDefaults) {
  ScoutModelFixture model;
  TempDir dir;
  MessageBoxRecorder boxes;
  std::string exam = dir.WriteText(
      "scan.exam",
      "[ExamMisc]\r\nMustCoverage=100\r\nMustStep=-20\r\nInnerThick=600\r\nNSlices=10\r\np3_def_nfft=12\r\n"
      "SlcDefSli=3\r\n[ExamLevels]\r\ninner=2\r\nPRFovRatio=0.75\r\n[ExamLimits]\r\nchg_p2fft=0\r\n"
      "MinSlabThick=10\r\nMaxSlabThick=800\r\n[ExamGeometry]\r\nSliceThickness[0]=2\r\n[Private]\r\nExamShift=50\r\n");
  std::string va = dir.WriteText("seq.va", "[VaGeometry]\r\nmin_slabthk_mm=20\r\nmax_slabthk_mm=500\r\n");
  ReadExamLevels(exam.c_str(), "", va.c_str());
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(gSlabState.slabCount, 5);
  EXPECT_EQ(gSlabState.threeD, 1);
  EXPECT_DOUBLE_EQ(gSlabState.minSlabThick, 20);
  EXPECT_DOUBLE_EQ(gSlabState.maxSlabThick, 500);
  EXPECT_DOUBLE_EQ(gSlabState.slabThick, 500);
  EXPECT_DOUBLE_EQ(gScoutExam.minPrFovRatio, 0.75);
  EXPECT_DOUBLE_EQ(gScoutExam.maxPrFovRatio, 0.75);
  EXPECT_DOUBLE_EQ(gScoutExam.prFovStep, 0);
  EXPECT_DOUBLE_EQ(gSlabState.slabOver, 12 * 2.0 / 500);
  EXPECT_DOUBLE_EQ(gScoutExam.maxShift, 50);
  EXPECT_EQ(DefaultSliceCount(exam.c_str()), 3);
  std::string over = dir.WriteText("over.exam", "[ExamMisc]\r\nNSlices=10\r\nSlcDefSli=11\r\n");
  EXPECT_EQ(DefaultSliceCount(over.c_str()), 10);

  // A study from disk: 24 cm and 5 mm.
  RecordStudy rs(3, 1, false);
  rs.si.images[0].fovCm = 24;
  rs.si.images[0].sliceThickness = 5;
  char label[260];
  DeriveLimitsFromStudy(&rs.study, label, sizeof(label));
  EXPECT_EQ(std::string(label), "<No Readback>");
  EXPECT_FLOAT_EQ(gScoutLimits.minFov, 6);
  EXPECT_FLOAT_EQ(gScoutLimits.maxFov, 96);
  EXPECT_FLOAT_EQ(gScoutLimits.minThick, 1.25f);
  EXPECT_FLOAT_EQ(gScoutLimits.maxThick, 20);
  EXPECT_FLOAT_EQ(gScoutLimits.minInterval, 1);
  EXPECT_FLOAT_EQ(gScoutLimits.maxInterval, 40);
  EXPECT_EQ(gScoutLimits.slices, 3);
  EXPECT_EQ(gScoutLimits.maxSlices, 256);

  // The zoom never reaches 0.
  gMultiFrame = 0;
  ResetZoomAndPan();
  EXPECT_DOUBLE_EQ(gScoutZoom.lowerBound, 0.5);
  gMultiFrame = 1;
  ResetZoomAndPan();
  EXPECT_DOUBLE_EQ(gScoutZoom.lowerBound, 1.0);
  gMultiFrame = 0;

  int32_t kind = -1, direction = -1;
  PlanePlaneKind(0, 0, 0, &kind, &direction);
  EXPECT_EQ(kind, 1);
  PlanePlaneKind(90, 0, 0, &kind, &direction);
  EXPECT_EQ(kind, 3);
  PlanePlaneKind(0, 90, 0, &kind, &direction);
  EXPECT_EQ(kind, 2);
  EXPECT_NE(direction, 0);
}

// The first stack of a session: counts from the exam's defaults and the console's
// limits, 3-D bounds tightened by the pulse sequence, the resume from the
// prescription file, and the turn to the planned view and the region's order.
#include <gtest/gtest.h>

#include <string>

#include "planning/prescription_file.h"
#include "planning/scout_geometry.h"
#include "planning/stack_init.h"
#include "store/ini.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/scout_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

int ViewOfStack(const ScoutStack* s) { return ViewOfAngles(s->Theta, s->Phi, s->Psi); }

double Coordinate(const StackLine& l, int view) { return view == 0 ? l.Sup : view == 1 ? l.Ant : l.Left; }

}  // namespace

TEST(StackInit, TurnsToThePlannedViewAndOrder) {
  struct Case {
    int16_t scoutTheta, scoutPhi; // the frame image
    const char* planned;          // Theta[0], Phi[0] of the exam
    int bits;
    int view;                     // the stack's view after the turn
  } cases[] = {
      {0, 0, "90,0", 0, ViewSagittal},  {0, 0, "90,0", 4, ViewSagittal}, {0, 0, "0,90", 0, ViewCoronal},
      {0, 0, "0,90", 2, ViewCoronal},   {0, 0, "0,0", 0, ViewCoronal},   {90, 0, "0,0", 1, ViewAxial},
      {90, 0, "0,0", 0, ViewAxial},     {90, 0, "0,90", 2, ViewCoronal}, {90, 0, "0,90", 0, ViewCoronal},
      {0, 90, "90,0", 4, ViewSagittal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.planned) + " bits " + std::to_string(c.bits) + " on " + std::to_string(c.scoutTheta) +
                 "," + std::to_string(c.scoutPhi));
    ScoutModelFixture f;
    TempDir dir;
    MessageBoxRecorder boxes;
    f.scout.planeAngle1 = c.scoutTheta;
    f.scout.planeAngle2 = c.scoutPhi;
    gScoutFrames[0] = f.frame;
    std::string planned(c.planned);
    std::string theta = planned.substr(0, planned.find(',')), phi = planned.substr(planned.find(',') + 1);
    std::string exam = dir.WriteText("scan.exam", "[ExamGeometry]\r\nTheta[0]=" + theta + "\r\nPhi[0]=" + phi +
                                                      "\r\n[Private]\r\nRegion=Spine\r\n[ExamMisc]\r\nNSlices=5\r\n");
    std::string maker =
        dir.WriteText("Quarvel.ini", "[RegionList]\r\nRegion0=Spine\r\nSliceOrderBits0=" + std::to_string(c.bits) + "\r\n");
    ScoutSessionFiles files = {maker.c_str(), exam.c_str(), "", ""};
    ASSERT_EQ(InitializeStacks(StackInitStart, 1, &files), 1);
    ScoutStack* s = gActiveStack;
    ASSERT_EQ(s->LinesInStack, 5);
    EXPECT_EQ(ViewOfStack(s), c.view);
    int bit = c.view == 0 ? 1 : c.view == 1 ? 2 : 4;
    double firstValue = Coordinate(s->lines[0], c.view), lastValue = Coordinate(s->lines[4], c.view);
    if (c.bits & bit)
      EXPECT_GT(firstValue, lastValue);
    else
      EXPECT_LT(firstValue, lastValue);
    EXPECT_EQ(boxes.BoxCount(), 0u);
  }
}

TEST(StackInit, CountsBoundsAndResume) {
  ScoutModelFixture f;
  TempDir dir;
  MessageBoxRecorder boxes;
  std::string exam = dir.WriteText("scan.exam", "[ExamMisc]\r\nNSlices=10\r\nSlcDefSli=3\r\n");
  ScoutSessionFiles files = {"", exam.c_str(), "", ""};
  ASSERT_EQ(InitializeStacks(StackInitStart, 1, &files), 1);
  EXPECT_EQ(gActiveStack->LinesInStack, 3);
  // A study from disk takes the limits' count; a huge one is held to the limit.
  gScoutLimits.slices = 7;
  ASSERT_EQ(InitializeStacks(StackInitStart, 0, &files), 1);
  EXPECT_EQ(gActiveStack->LinesInStack, 7);
  gScoutLimits.slices = 30000;
  ASSERT_EQ(InitializeStacks(StackInitStart, 0, &files), 1);
  EXPECT_EQ(gActiveStack->LinesInStack, 20);
  // One slice in multi-frame scouting: built with a line more, then taken off.
  gMultiFrame = 1;
  gScoutFrames[1] = f.frame;
  std::string one = dir.WriteText("one.exam", "[ExamMisc]\r\nNSlices=1\r\n");
  ScoutSessionFiles oneFiles = {"", one.c_str(), "", ""};
  ASSERT_EQ(InitializeStacks(StackInitStart, 1, &oneFiles), 1);
  EXPECT_EQ(gActiveStack->LinesInStack, 1);
  gMultiFrame = 0;

  // A 3-D series: slices per slab, the thickness bounds tightened by the sequence.
  gScoutLimits.slices = -1;
  gSlabState.threeD = 1;
  gSlabState.slicesPerSlab = 32;
  gSlabState.slabCount = 1;
  std::string exam3 = dir.WriteText("3d.exam", "[ExamGeometry]\r\nSliceThickness[0]=2\r\n[ExamLimits]\r\n"
                                               "min_thick=1\r\nmax_thick=20\r\n");
  std::string va = dir.WriteText("3d.va", "[VaGeometry]\r\nmin_slthk_mm=3\r\nmax_slthk_mm=10\r\n");
  ScoutSessionFiles files3 = {"", exam3.c_str(), va.c_str(), ""};
  ASSERT_EQ(InitializeStacks(StackInitStart, 1, &files3), 1);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(gActiveStack->LinesInStack, 32);
  EXPECT_FLOAT_EQ(gScoutLimits.minThick, 3);
  EXPECT_FLOAT_EQ(gScoutLimits.maxThick, 10);
  EXPECT_FLOAT_EQ(gActiveStack->Interval, 2);
  gSlabState.threeD = 0;
  gScoutLimits.slices = 1;

  // Resume from the prescription file, except on Reset.
  ASSERT_TRUE(BuildInitialStack(2, &f.frame));
  ASSERT_EQ(DuplicateStack(gActiveStack), 1);
  std::string prescription = dir.File("prescription.ini");
  PrescriptionGeneral g = {};
  g.imageIndex[1] = g.imageIndex[2] = -1;
  ASSERT_EQ(WritePrescriptionFile(prescription.c_str(), &g), 1);
  std::string resume =
      dir.WriteText("resume.exam", "[Initializations]\r\nResumeScoutingClicked=1\r\n[ExamMisc]\r\nNSlices=4\r\n");
  ScoutSessionFiles resumeFiles = {"", resume.c_str(), "", prescription.c_str()};
  ASSERT_EQ(InitializeStacks(StackInitStart, 1, &resumeFiles), 1);
  EXPECT_EQ(CountStacks(), 2);
  ASSERT_EQ(InitializeStacks(StackInitReset, 1, &resumeFiles), 1);
  EXPECT_EQ(CountStacks(), 1);
  EXPECT_EQ(gActiveStack->LinesInStack, 4);
}

// The prescription file: a two-stack prescription written and read back to the same
// stacks, the old file kept until the new one is whole, corrupt files refused before
// anything is built, and the exam levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "planning/prescription_file.h"
#include "planning/scout_stacks.h"
#include "store/ini.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/scout_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Floats go through the file with seven significant digits.
bool Seven(float a, float b) { return std::fabs(a - b) <= 1e-6f * std::fmax(1.0f, std::fabs(a)); }

// The memset leaves the unset series names empty and activeStack at 0. The round trip still
// expects 1 back, so the written index has to come from gActiveStack and not from this record.
PrescriptionGeneral General() {
  PrescriptionGeneral g;
  memset(&g, 0, sizeof(g));
  snprintf(g.series[0], sizeof(g.series[0]), "%s", "QMV-000123\\4\\5.1");
  g.imageIndex[0] = 2;
  g.imageIndex[1] = -1;
  g.imageIndex[2] = -1;
  snprintf(g.baseExam, sizeof(g.baseExam), "%s", "C:\\Quarvel\\base.exam");
  g.nSeries = 1;
  g.refStudyNum = 0;
  g.refImgNum = 2;
  return g;
}

}  // namespace

TEST(PrescriptionFile, RoundTripGivesTheSameStacks) {
  ScoutModelFixture f;
  TempDir dir;
  MessageBoxRecorder boxes;
  ScoutStack* a = BuildInitialStack(3, &f.frame);
  ASSERT_TRUE(a);
  // Fifteen decimals, more than a float holds: RefAngle is compared to 1e-14, so it must not pass
  // through the seven-digit float format that is enough for Sup below.
  a->RefAngle = 0.123456789012345;
  a->lines[1].Start2 = IntPoint{-7, 12345};
  a->lines[2].Sup = 1.2345678f;
  ASSERT_EQ(DuplicateStack(a), 1);
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  // Theta and Fov are changed on the active stack only, so the two stacks differ and a reader that
  // mixed up their sections would fail in Same.
  gActiveStack->Theta = 33;
  gActiveStack->Fov = 17.25f;
  gSlabState.slabThick = 80.5;
  gSlabState.mustCoverage = 12.5;
  // The second stack is made active because index 1 can't be mistaken for a zeroed default.
  gActiveStack = gFirstStack->next;

  // What a stack looks like, without its links.
  auto Same = [](const ScoutStack* x, const ScoutStack* y) {
    EXPECT_EQ(x->LinesInStack, y->LinesInStack);
    EXPECT_EQ(x->Theta, y->Theta);
    EXPECT_EQ(x->Phi, y->Phi);
    EXPECT_EQ(x->Psi, y->Psi);
    EXPECT_EQ(x->RefImgNum, y->RefImgNum);
    // The tolerance grows with the value: for a Fov of 17.25 it is 17.25 x 1e-6, about 0.000017,
    // and below 1 it stays at 1e-6.
    EXPECT_TRUE(Seven(x->Thick, y->Thick));
    EXPECT_TRUE(Seven(x->Fov, y->Fov));
    EXPECT_TRUE(Seven(x->Interval, y->Interval));
    EXPECT_TRUE(Seven(x->pix_per_mm, y->pix_per_mm));
    EXPECT_NEAR(x->RefAngle, y->RefAngle, 1e-14);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(x->RefVX[k], y->RefVX[k], 1e-14);
      EXPECT_NEAR(x->RefVZ[k], y->RefVZ[k], 1e-14);
    }
    EXPECT_EQ(x->nSouthAxisID, y->nSouthAxisID);
    EXPECT_EQ(x->nEastAxisID, y->nEastAxisID);
    // Both counts bound the loop, so a count mismatch, already reported above, does not lead to
    // reading past the shorter array.
    for (int i = 0; i < x->LinesInStack && i < y->LinesInStack; i++) {
      // One exact compare covers six points from Start on. It relies on them lying next to each
      // other in StackLine, so a member put between them would break it.
      EXPECT_EQ(memcmp(&x->lines[i].Start, &y->lines[i].Start, 6 * sizeof(IntPoint)), 0) << i;
      EXPECT_TRUE(Seven(x->lines[i].Sup, y->lines[i].Sup));
      EXPECT_TRUE(Seven(x->lines[i].Ant, y->lines[i].Ant));
      EXPECT_TRUE(Seven(x->lines[i].Left, y->lines[i].Left));
    }
  };
  // Keep copies of what was written.
  ScoutStack written[2];
  // Room for four lines per stack. The memcpy below trusts LinesInStack, so a larger initial stack
  // needs a larger array here.
  StackLine lines[2][4];
  ScoutStack* s = gFirstStack;
  for (int k = 0; k < 2; k++, s = s->next) {
    written[k] = *s;
    memcpy(lines[k], s->lines, sizeof(StackLine) * (size_t)s->LinesInStack);
    // The struct copy still points at the live stack's lines, which do not outlast FreeStackList,
    // so it is pointed at the copied lines instead.
    written[k].lines = lines[k];
  }

  std::string path = dir.File("prescription.ini");
  PrescriptionGeneral g = General();
  ASSERT_EQ(WritePrescriptionFile(path.c_str(), &g), 1);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  FreeStackList();
  // With the list freed and the thickness cleared, the values checked below can only come from the
  // file.
  gSlabState.slabThick = 0;

  PrescriptionGeneral back;
  // Zeroed, so the -1 expected in imageIndex[1] must be set by the reader.
  memset(&back, 0, sizeof(back));
  ASSERT_EQ(ReadPrescriptionFile(path.c_str(), &back), 1);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  ASSERT_EQ(CountStacks(), 2);
  Same(gFirstStack, &written[0]);
  Same(gFirstStack->next, &written[1]);
  EXPECT_EQ(gActiveStack, gFirstStack->next);
  EXPECT_EQ(back.activeStack, 1);
  EXPECT_EQ(back.imageIndex[0], 2);
  EXPECT_EQ(back.imageIndex[1], -1); // not written: single-frame re-entry
  EXPECT_EQ(back.refImgNum, 2);
  EXPECT_DOUBLE_EQ(gSlabState.slabThick, 80.5);

  // A second write replaces the first and leaves nothing beside it.
  DeleteOtherStacks();
  ASSERT_EQ(WritePrescriptionFile(path.c_str(), &g), 1);
  char value[kIniTextSize];
  ReadIniString(path.c_str(), "General", "nStacks", "", 0, value);
  EXPECT_EQ(std::string(value), "1");
  // The default "gone" comes back only when the key is missing, which shows that the second
  // stack's section did not survive the rewrite.
  ReadIniString(path.c_str(), "Stack1Info", "LinesInStack", "gone", 0, value);
  EXPECT_EQ(std::string(value), "gone");
  EXPECT_TRUE(dir.ReadText("prescription.ini.new").empty());
}

TEST(PrescriptionFile, CorruptFilesAreRefusedBeforeAnythingIsBuilt) {
  struct Case {
    const char* name;
    std::string body;
    // Whether the refusal also shows a message box. Zero stacks returns 0 silently, while the
    // impossible counts are reported. The last case asks for 15 + 15 = 30 lines in all.
    bool box;
  } cases[] = {
      {"no stacks", "[General]\r\nnStacks=0\r\n", false},
      {"huge stack count", "[General]\r\nnStacks=2000000000\r\n", true},
      {"huge line count", "[General]\r\nnStacks=1\r\n[Stack0Info]\r\nLinesInStack=100000\r\n", true},
      {"negative line count", "[General]\r\nnStacks=1\r\n[Stack0Info]\r\nLinesInStack=-4\r\n", true},
      {"over the total", "[General]\r\nnStacks=2\r\n[Stack0Info]\r\nLinesInStack=15\r\n[Stack1Info]\r\nLinesInStack=15\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fixture, folder and recorder are made anew for each case, so no stack or box from one case
    // counts in the next.
    ScoutModelFixture f(20);
    TempDir dir;
    MessageBoxRecorder boxes;
    ScoutStack* kept = BuildInitialStack(2, &f.frame);
    std::string path = dir.WriteText("bad.ini", c.body);
    PrescriptionGeneral g;
    memset(&g, 0, sizeof(g));
    EXPECT_EQ(ReadPrescriptionFile(path.c_str(), &g), 0);
    // The ring as it was.
    EXPECT_EQ(gFirstStack, kept);
    EXPECT_EQ(CountStacks(), 1);
    bool refused = false;
    // Only a box with exactly this caption counts, including its two trailing spaces.
    for (const RecordedBox& b : boxes.Boxes()) refused = refused || b.caption == "ReadPrescriptionFile  ";
    EXPECT_EQ(refused, c.box);
  }
}

TEST(PrescriptionFile, ExamLevelsAndSettingsPaths) {
  ScoutModelFixture f;
  TempDir dir;
  MessageBoxRecorder boxes;
  ASSERT_TRUE(BuildInitialStack(4, &f.frame));
  gSlabState.slabThick = 40;
  gSlabState.slabOver = 1.25;
  gSlabState.slabCount = 1;
  gSlabState.radialStep = 15;
  std::string exam = dir.WriteText("scan.exam", "[ExamMisc]\r\n");
  std::string base = dir.WriteText("base.exam", "[ExamMisc]\r\n");
  // The last argument is the ratio read back as PRFovRatio; the slab figures come from the globals
  // set above.
  WriteExamLevels(exam.c_str(), base.c_str(), 0.75);
  char value[kIniTextSize];
  ReadIniString(exam.c_str(), "ExamMisc", "p3_def_nfft", "", 0, value);
  EXPECT_EQ(std::string(value), "10"); // 40 x 1.25 / 5
  ReadIniString(exam.c_str(), "ExamLevels", "PRFovRatio", "", 0, value);
  EXPECT_EQ(std::string(value), "0.75");
  // The default is returned, so no MustCoverage key was written for this plan.
  ReadIniString(exam.c_str(), "ExamMisc", "MustCoverage", "none", 0, value);
  EXPECT_EQ(std::string(value), "none");
  // One stack: no default slice count for the next series.
  ReadIniString(base.c_str(), "ExamMisc", "SlcDefSli", "", 0, value);
  EXPECT_EQ(std::string(value), "0");
  ReadIniString(base.c_str(), "ExamMisc", "RadialStep", "", 0, value);
  EXPECT_EQ(std::string(value), "15.0");
  // A thickness of 0 does not divide.
  gActiveStack->Thick = 0;
  // A null base path is accepted. The exam file still holds the 10 from the first call, and that
  // value must remain.
  WriteExamLevels(exam.c_str(), nullptr, 1.0);
  ReadIniString(exam.c_str(), "ExamMisc", "p3_def_nfft", "", 0, value);
  EXPECT_EQ(std::string(value), "10");

  std::string maker = dir.WriteText("Quarvel.ini", "[FilePaths]\r\nScanFile=" + exam + "\r\n");
  char out[260];
  EXPECT_EQ(GetScoutExamPathIn(maker.c_str(), out, sizeof(out)), 1);
  EXPECT_EQ(std::string(out), exam);
  std::string unset = dir.WriteText("unset.ini", "[FilePaths]\r\n");
  EXPECT_EQ(GetScoutExamPathIn(unset.c_str(), out, sizeof(out)), 0);
  // The buffer still held the path from the call before, so an empty string here shows that a
  // failed lookup clears it.
  EXPECT_EQ(out[0], 0);
}

// Recognising a batch job on the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "process/batch_exam.h"
#include "process/enhance_engine.h"
#include "store/ini.h"
#include "store/si_file.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

TEST(BatchExam, JobNameFollowsTheKeywordUpToTheFirstBlank) {
  struct {
    const char* line;
    bool found;
    const char* name;
  } cases[] = {
      {"ImageProcessing=C:\\jobs\\run1.ini", true, "C:\\jobs\\run1.ini"},
      {"-x ImageProcessing=job.ini -y", true, "job.ini"},
      {"ImageProcessing=", false, ""},
      {"ImageProcessing= job.ini", false, ""},
      {"imageprocessing=job.ini", false, ""},
      {"C:\\DATA\\7.1.si", false, ""},
      {"", false, ""},
  };
  for (auto& c : cases) {
    char name[260];
    EXPECT_EQ(GetBatchJobName(c.line, name), c.found) << c.line;
    EXPECT_STREQ(name, c.name) << c.line;
  }
  std::string longName = "ImageProcessing=" + std::string(260, 'a');
  char name[260];
  EXPECT_FALSE(GetBatchJobName(longName.c_str(), name));
  EXPECT_FALSE(ProcessExam(nullptr));
  EXPECT_FALSE(ProcessExam("C:\\DATA\\7.1.si"));
}

TEST(BatchExam, AJobWithNothingToDoEndsQuietly) {
  TempDir dir;
  MessageBoxRecorder boxes;
  std::string job = dir.WriteText("job.ini", "[ImageProcessing]\nImageEnhancement=0\nBrightBalance=0\n");
  EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(gExamRunMode, 0);
}

namespace {

const int kSide = 40;

// A study pair of 3 slices (and a scout when asked) of 40 x 40 with edges and
// noise, and the program ini the job reads its sets from.
class BatchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    snprintf(savedIni, sizeof(savedIni), "%s", gProgramIniPath);
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s",
             dir.WriteText("Zrt.ini", "[Enhance]\nParam1=QMV_A06\nParam6=QMV_1523\n[MultiThread]\nReservedCPUs=1\n")
                 .c_str());
    savedMode = gExamRunMode;
  }
  void TearDown() override {
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni);
    gExamRunMode = savedMode;
  }
  void WriteStudy(bool scout) {
    SiStudy s;
    MakeSiStudy(&s, 3, 1, scout);
    for (auto& c : s.images) c.columns = c.rows = kSide;
    s.scout.image.columns = 30;
    s.scout.image.rows = 20;
    scoutPixels = scout ? 600 : 0;
    pixels.assign((size_t)scoutPixels + 3 * kSide * kSide, 0);
    uint32_t seed = 7;
    for (size_t i = 0; i < pixels.size(); i++) {
      seed = seed * 1103515245u + 12345u;
      int x = (int)(i % kSide);
      pixels[i] = (int16_t)((x > 20 ? 2500 : 600) + (int)((seed >> 16) % 101));
    }
    base = dir.File("7.1");
    ASSERT_TRUE(WriteStudyPair(base, s, pixels));
    siBefore = dir.ReadText("7.1.si");
  }
  std::string Job(const std::string& body) {
    return dir.WriteText("job.ini", body + "[ExamRun]\nImgPathName=" + base + "\n");
  }
  ExamRun Read() {
    ExamRun run;
    EXPECT_EQ(ReadSiFile(base.c_str(), &run), 1);
    return run;
  }
  TempDir dir;
  char savedIni[260];
  int savedMode;
  std::string base, siBefore;
  std::vector<int16_t> pixels;
  int scoutPixels = 0;
};

}  // namespace

TEST_F(BatchRun, EnhancesEveryImageOnThePoolAsOneThreadWould) {
  for (bool scout : {true, false}) {
    WriteStudy(scout);
    MessageBoxRecorder boxes;
    std::string job = Job("[ImageProcessing]\nImageEnhancement=6\nBrightBalance=0\n");
    EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
    EXPECT_EQ(gExamRunMode, 0);
    EXPECT_EQ(boxes.BoxCount(), 0u);
    EXPECT_TRUE(boxes.Exits().empty());
    ExamRun run = Read();
    ASSERT_TRUE(run.pixels);
    EXPECT_EQ(strncmp(run.scan->filterName, "QMV_1523", 20), 0);
    // The scout is neither filtered nor moved; each image is what one thread makes.
    for (int i = 0; i < scoutPixels; i++) ASSERT_EQ(run.pixels[i], pixels[i]);
    EnhanceParams p;
    DecodeParamSetName("QMV_1523", &p);
    KernelTable* table = new KernelTable;
    BuildKernelTable(table, p.AlongSigmaStart, p.AlongSigmaEnd, p.AcrossSigmaStart, p.AcrossSigmaEnd, 40);
    for (int k = 0; k < 3; k++) {
      std::vector<int16_t> one(pixels.begin() + scoutPixels + k * kSide * kSide,
                               pixels.begin() + scoutPixels + (k + 1) * kSide * kSide);
      ASSERT_TRUE(EnhancePixels(one.data(), kSide, kSide, &p, table));
      EXPECT_EQ(memcmp(one.data(), run.pixels + scoutPixels + k * kSide * kSide, one.size() * 2), 0) << k;
    }
    delete table;
    FreeExamRun(&run);
    EXPECT_FALSE(OsFileExists((base + ".new").c_str()));
    EXPECT_FALSE(OsFileExists((base + ".si.new").c_str()));
  }
}

TEST_F(BatchRun, BrightBalanceMarksTheStudyUnlessMustScale) {
  WriteStudy(true);
  MessageBoxRecorder boxes;
  std::string job = Job("[ImageProcessing]\nImageEnhancement=0\nBrightBalance=1\n[ExamMisc]\nMustScale=1\n");
  EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
  ExamRun run = Read();
  // Skipped, but the pair is rewritten as it was.
  EXPECT_EQ(memcmp(run.pixels, pixels.data(), pixels.size() * 2), 0);
  EXPECT_STRNE(run.scan->derivation, "Bright");
  FreeExamRun(&run);

  job = Job("[ImageProcessing]\nImageEnhancement=0\nBrightBalance=1\n");
  EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
  run = Read();
  EXPECT_EQ(strncmp(run.scan->derivation, "Bright", 7), 0);
  EXPECT_EQ(memcmp(run.pixels, pixels.data(), (size_t)scoutPixels * 2), 0);
  EXPECT_NE(memcmp(run.pixels + scoutPixels, pixels.data() + scoutPixels, 100), 0);
  FreeExamRun(&run);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(BatchRun, AMissingPixelFileEndsTheRunWithTheStudyAsItWas) {
  WriteStudy(false);
  ASSERT_TRUE(OsDeleteFile(base.c_str()));
  MessageBoxRecorder boxes;
  std::string job = Job("[ImageProcessing]\nImageEnhancement=1\nBrightBalance=1\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(boxes.BoxCount(), 0u); // nobody waits on a box in a batch run
  ASSERT_EQ(boxes.Exits().size(), 1u);
  EXPECT_EQ(boxes.Exits()[0], 0);
  EXPECT_NE(said.find("ProcessExam - File Error: CreateFile (" + base + ")"), std::string::npos) << said;
  EXPECT_EQ(dir.ReadText("7.1.si"), siBefore);
  EXPECT_FALSE(OsFileExists(base.c_str()));

  // A study file that is not there at all.
  boxes.Clear();
  job = dir.WriteText("job2.ini", "[ImageProcessing]\nImageEnhancement=1\n[ExamRun]\nImgPathName=" + dir.File("none") + "\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("ReadSiFile"), std::string::npos);
  EXPECT_EQ(boxes.Exits().size(), 1u);
  EXPECT_EQ(boxes.BoxCount(), 0u);

  // A path longer than the field is refused, never cut to name another study.
  boxes.Clear();
  job = dir.WriteText("job3.ini", "[ImageProcessing]\nImageEnhancement=1\n[ExamRun]\nImgPathName=" + base +
                                      std::string(270, 'x') + "\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("longer than 259"), std::string::npos) << said;
  EXPECT_EQ(boxes.Exits().size(), 1u);
}

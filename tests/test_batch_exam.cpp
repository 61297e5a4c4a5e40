// The batch mode: recognising a job on the command line, enhancing and balancing a
// study pair in place, and the failures that must leave the old pair as it was and
// end with a failure code (a scout that does not fit its file, a file held open).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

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
    EXPECT_FALSE(OsFileExists((base + ".old").c_str()));
    EXPECT_FALSE(OsFileExists((base + ".si.old").c_str()));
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
  // A failure is not reported as success: neither 0 nor the program's 1.
  EXPECT_EQ(boxes.Exits()[0], kBatchFailureExitCode);
  EXPECT_NE(kBatchFailureExitCode, 0);
  EXPECT_NE(kBatchFailureExitCode, 1);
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

namespace {

// A study pair whose scout chunk says width x height while the pixel file holds
// scoutWords scout words and three 40 x 40 images behind them.
struct ScoutCase {
  int width, height; // the scout chunk's words at 54 and 52
  int scoutWords;    // in the pixel file
  int extraWords;    // behind the images
};

}  // namespace

// The scout's size must fit its chunk and its file: a scout of no pixels, or any
// size that leaves the pixel file longer or shorter than the chunks say, would read
// the images from the wrong place and write a shorter file. Refused with a failure
// code; the pair is left as it was.
TEST_F(BatchRun, AScoutThatDoesNotFitItsFileIsRefused) {
  const ScoutCase cases[] = {
      {0, 0, 256, 0},    // the issue's: 0 x 0 chunk, a 16 x 16 scout in the file
      {0, 20, 0, 0},     // no pixels although the scan says a scout is there
      {30, 0, 600, 0},
      {-4, 20, 600, 0},
      {20, 30, 256, 0},  // a larger scout than the file holds
      {16, 16, 256, 37}, // words left over behind the images
  };
  for (const ScoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.scoutWords << " + "
                                    << c.extraWords);
    SiStudy s;
    MakeSiStudy(&s, 3, 1, true);
    for (auto& chunk : s.images) chunk.columns = chunk.rows = kSide;
    s.scout.image.rows = (int16_t)c.width;
    s.scout.image.columns = (int16_t)c.height;
    std::vector<int16_t> words((size_t)c.scoutWords + 3 * kSide * kSide + c.extraWords);
    for (size_t i = 0; i < words.size(); i++) words[i] = (int16_t)(500 + (i * 37) % 3000);
    base = dir.File("7.1");
    ASSERT_TRUE(WriteStudyPair(base, s, words));
    std::string pixelsBefore = dir.ReadText("7.1"), si = dir.ReadText("7.1.si");
    MessageBoxRecorder boxes;
    std::string job = Job("[ImageProcessing]\nImageEnhancement=1\nBrightBalance=1\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes.Exits().size(), 1u) << said;
    EXPECT_EQ(boxes.Exits()[0], kBatchFailureExitCode);
    EXPECT_EQ(boxes.BoxCount(), 0u);
    EXPECT_NE(said.find("ProcessExam - File Error"), std::string::npos) << said;
    EXPECT_TRUE(dir.ReadText("7.1") == pixelsBefore) << "pixel file changed";
    EXPECT_TRUE(dir.ReadText("7.1.si") == si) << "study file changed";
  }
  // The same pair with a scout chunk that matches its 16 x 16 pixels runs.
  SiStudy s;
  MakeSiStudy(&s, 3, 1, true);
  for (auto& chunk : s.images) chunk.columns = chunk.rows = kSide;
  s.scout.image.rows = s.scout.image.columns = 16;
  std::vector<int16_t> words(256 + 3 * kSide * kSide);
  for (size_t i = 0; i < words.size(); i++) words[i] = (int16_t)(500 + (i * 37) % 3000);
  ASSERT_TRUE(WriteStudyPair(base, s, words));
  MessageBoxRecorder boxes;
  std::string job = Job("[ImageProcessing]\nImageEnhancement=1\nBrightBalance=0\n");
  EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
  EXPECT_TRUE(boxes.Exits().empty());
  EXPECT_EQ(dir.ReadText("7.1").size(), words.size() * 2);
  ExamRun run = Read();
  ASSERT_TRUE(run.pixels);
  EXPECT_EQ(memcmp(run.pixels, words.data(), 256 * 2), 0); // the scout as it was
  EXPECT_EQ(strncmp(run.scan->filterName, "QMV_A06", 20), 0);
  FreeExamRun(&run);
}

#ifdef _WIN32
// Another program holds one file of the pair open without letting others write or
// delete it: the pair cannot be replaced. The run fails with the failure code and
// leaves the old pair whole (never the new pixels beside the old, unmarked ".si",
// which a later run would enhance a second time), with nothing left beside it.
TEST_F(BatchRun, AHeldFileLeavesTheOldPairAndFails) {
  for (const char* held : {"7.1.si", "7.1"}) {
    SCOPED_TRACE(held);
    WriteStudy(false);
    std::string pixelsBefore = dir.ReadText("7.1");
    HANDLE handle = CreateFileA(dir.File(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    MessageBoxRecorder boxes;
    std::string job = Job("[ImageProcessing]\nImageEnhancement=6\nBrightBalance=1\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
    std::string said = testing::internal::GetCapturedStderr();
    CloseHandle(handle);
    ASSERT_EQ(boxes.Exits().size(), 1u) << said;
    EXPECT_EQ(boxes.Exits()[0], kBatchFailureExitCode);
    EXPECT_EQ(boxes.BoxCount(), 0u);
    EXPECT_NE(said.find("ProcessExam - File Error"), std::string::npos) << said;
    EXPECT_TRUE(dir.ReadText("7.1") == pixelsBefore) << "pixel file changed";
    EXPECT_TRUE(dir.ReadText("7.1.si") == siBefore) << "study file changed";
    for (const char* left : {".new", ".si.new", ".old", ".si.old"})
      EXPECT_FALSE(OsFileExists((base + left).c_str())) << left;
    // Released, the same job runs and marks the study.
    boxes.Clear();
    EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
    EXPECT_TRUE(boxes.Exits().empty());
    ExamRun run = Read();
    ASSERT_TRUE(run.pixels);
    EXPECT_EQ(strncmp(run.scan->filterName, "QMV_1523", 20), 0);
    EXPECT_EQ(strncmp(run.scan->derivation, "Bright", 7), 0);
    FreeExamRun(&run);
  }
}
#endif

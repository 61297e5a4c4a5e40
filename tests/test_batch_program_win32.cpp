// The batch mode of the real program: "qmv.exe ImageProcessing=job.ini" processes a
// sample study headless and ends with 1; a missing pixel file, or a study file that
// another program holds open, ends it with the failure code, no box waiting and the
// study left as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "process/batch_exam.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Param1 names the filter that the first test expects to find in filterName after the run.
const char kIni[] =
    "[Startup]\r\nKeyTips=0\r\n[communications]\r\nSERV_TCP_PORT=0\r\n"
    "[Enhance]\r\nParam1=QMV_A06\r\n[MultiThread]\r\nReservedCPUs=0\r\n";

// Writes four 48 x 48 images as a pair, the pixels at the returned base path and the header beside
// it with ".si" added. The pixels also go back to the caller, to compare with the result.
std::string WriteSample(const TempDir& dir, std::vector<int16_t>* pixels) {
  SiStudy s;
  MakeSiStudy(&s, 4, 1, false);
  for (auto& c : s.images) c.columns = c.rows = 48;
  pixels->assign(4 * 48 * 48, 0);
  // i % 48 is the column: 0 to 24 are dark (400), 25 to 47 bright (2000). The multiplicative hash
  // adds 0 to 89, so values stay within 400 to 2089 and fit int16_t.
  for (size_t i = 0; i < pixels->size(); i++)
    (*pixels)[i] = (int16_t)(((i % 48) > 24 ? 2000 : 400) + (int)((i * 2654435761u) >> 24) % 90);
  std::string base = dir.File("8.2");
  // ASSERT_TRUE can't be used in a function that returns a value, so a failed write is recorded
  // and the test goes on.
  EXPECT_TRUE(WriteStudyPair(base, s, *pixels));
  return base;
}

}  // namespace

TEST(BatchProgram, ProcessesTheStudyHeadlessAndEndsWithOne) {
  TempDir dir;
  std::vector<int16_t> pixels;
  std::string base = WriteSample(dir, &pixels);
  std::string job = dir.WriteText("job.ini", "[ImageProcessing]\r\nImageEnhancement=1\r\nBrightBalance=1\r\n[ExamRun]\r\n"
                                             "ImgPathName=" + base + "\r\n");
  QmvProcess batch(dir.Path(), kIni);
  ASSERT_TRUE(batch.Start("ImageProcessing=" + job));
  EXPECT_EQ(batch.WaitExit(60000), 1);
  ExamRun run;
  ASSERT_EQ(ReadSiFile(base.c_str(), &run), 1);
  // Both counts reach past the terminating null, so these are whole-string matches: "Bright" has 6
  // letters and 7 are compared.
  EXPECT_EQ(strncmp(run.scan->filterName, "QMV_A06", 20), 0);
  EXPECT_EQ(strncmp(run.scan->derivation, "Bright", 7), 0);
  EXPECT_NE(memcmp(run.pixels, pixels.data(), pixels.size() * 2), 0);
  FreeExamRun(&run);
}

TEST(BatchProgram, AMissingPixelFileEndsWithTheFailureCodeAndNoBox) {
  TempDir dir;
  std::vector<int16_t> pixels;
  std::string base = WriteSample(dir, &pixels);
  // Taken before the run, as the reference for the comparison at the end.
  std::string si = dir.ReadText("8.2.si");
  ASSERT_TRUE(DeleteFileA(base.c_str()));
  std::string job = dir.WriteText("job.ini", "[ImageProcessing]\r\nImageEnhancement=1\r\n[ExamRun]\r\nImgPathName=" +
                                                 base + "\r\n");
  QmvProcess batch(dir.Path(), kIni);
  ASSERT_TRUE(batch.Start("ImageProcessing=" + job));
  // It ends by itself: nothing waits for a person; not with 0, which reads as success.
  EXPECT_EQ(batch.WaitExit(30000), kBatchFailureExitCode);
  EXPECT_EQ(dir.ReadText("8.2.si"), si);
}

TEST(BatchProgram, AHeldStudyFileEndsWithTheFailureCodeAndTheOldPair) {
  TempDir dir;
  std::vector<int16_t> pixels;
  std::string base = WriteSample(dir, &pixels);
  std::string si = dir.ReadText("8.2.si"), raw = dir.ReadText("8.2");
  std::string job = dir.WriteText("job.ini", "[ImageProcessing]\r\nImageEnhancement=1\r\n[ExamRun]\r\nImgPathName=" +
                                                 base + "\r\n");
  // Sharing only reads lets the program open the header for reading, but any open for writing or
  // deleting fails until the handle is closed.
  HANDLE held = CreateFileA((base + ".si").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  QmvProcess batch(dir.Path(), kIni);
  ASSERT_TRUE(batch.Start("ImageProcessing=" + job));
  // The exit code is kept so that the handle spans the whole run, yet is closed before the checks.
  int code = batch.WaitExit(60000);
  CloseHandle(held);
  EXPECT_EQ(code, kBatchFailureExitCode);
  EXPECT_TRUE(dir.ReadText("8.2") == raw) << "the pixels were replaced";
  EXPECT_TRUE(dir.ReadText("8.2.si") == si);
}

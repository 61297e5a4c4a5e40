// Recognising a batch job on the command line.
#include <gtest/gtest.h>

#include <string>

#include "process/batch_exam.h"
#include "tests/support/message_box_recorder.h"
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

TEST(BatchExam, AJobThatAsksForProcessingIsRefusedWithABox) {
  TempDir dir;
  MessageBoxRecorder boxes;
  std::string job = dir.WriteText("job.ini", "[ImageProcessing]\nImageEnhancement=6\n");
  EXPECT_TRUE(ProcessExam(("ImageProcessing=" + job).c_str()));
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find("not available"), std::string::npos);
}

// The batch mode's start: recognising a job and reading what it asks for.
#include "process/batch_exam.h"

#include <cctype>
#include <cstring>

#include "store/errors.h"
#include "store/ini.h"

int gExamRunMode = 1;

static const char kJobKeyword[] = "ImageProcessing=";

bool GetBatchJobName(const char* commandLine, char* out) {
  out[0] = 0;
  if (!commandLine) return false;
  const char* p = strstr(commandLine, kJobKeyword);
  if (!p) return false;
  p += sizeof(kJobKeyword) - 1;
  size_t n = 0;
  while (p[n] && !isspace((unsigned char)p[n])) n++;
  if (n == 0 || n > 259) return false;
  memcpy(out, p, n);
  out[n] = 0;
  return true;
}

bool ProcessExam(const char* commandLine) {
  char job[260];
  if (!GetBatchJobName(commandLine, job)) return false;
  gExamRunMode = 0;
  int32_t enhancement = 0, brightBalance = 0;
  ReadIniInt(job, "ImageProcessing", "ImageEnhancement", "0", 0, &enhancement);
  ReadIniInt(job, "ImageProcessing", "BrightBalance", "0", 0, &brightBalance);
  if (enhancement == 0 && brightBalance == 0) return true;

  // The enhancement engine and bright balance are not part of this build yet: the
  // job is refused as a whole and the study is left as it was.
  ShowMessageBox(nullptr,
                 "Batch image enhancement and bright balance are not available in this "
                 "version of the program.\nThe study was not changed.",
                 "ProcessExam - File Error", QMB_ICONSTOP | QMB_SYSTEMMODAL);
  ReportError("ProcessExam", job, ReportTrace);
  return true;
}

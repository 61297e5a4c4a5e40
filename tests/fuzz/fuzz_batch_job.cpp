// A whole batch run of any bytes: the job ini, then the study pair it names (bytes
// 0-1 give the job's length, then the job text; the next two bytes the ".si" size in
// eights, then the ".si" and the pixel file). The job runs in place as the program's
// command line would run it: enhancement, bright balance and the pair's replacement.
// The study path the job names is always the scratch study's (the harness writes it
// after the input's own keys), so the run never reaches another file. Whatever the
// bytes, the study ends as the old pair or as a new pair of the same pixel length
// that reads back, nothing is left beside it, and a run that says it failed left
// the old pair.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os.h"
#include "process/batch_exam.h"
#include "store/errors.h"
#include "tests/fuzz/support.h"
#include "tests/support/si_fixtures.h"

static bool sFailed = false;
static void Failed(int code) {
  if (code != kBatchFailureExitCode) abort();
  sFailed = true;
}

static size_t Split(const uint8_t** data, size_t* size) {
  if (*size < 2) return 0;
  size_t n = (size_t)(*data)[0] << 8 | (*data)[1];
  *data += 2;
  *size -= 2;
  return n < *size ? n : *size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  gExitResponder = Failed;
  size_t jobSize = Split(&data, &size);
  std::string job = FuzzWriteFile("job.ini", data, jobSize);
  data += jobSize;
  size -= jobSize;
  if (size < 2) return 0;
  size_t siSize = ((size_t)data[0] << 8 | data[1]) * 8;
  data += 2;
  size -= 2;
  if (siSize > size) siSize = size;
  FuzzWriteFile("exam.si", data, siSize);
  std::string base = FuzzWriteFile("exam", data + siSize, size - siSize);
  for (const char* left : {".new", ".old", ".si.new", ".si.old"}) OsDeleteFile((base + left).c_str());
  Bytes oldSi = ReadFileBytes(base + ".si"), oldPixels = ReadFileBytes(base);
  OsWriteProfileString("ExamRun", "ImgPathName", base.c_str(), job.c_str());
  OsWriteProfileString(nullptr, nullptr, nullptr, nullptr);

  sFailed = false;
  std::string line = "qmv.exe ImageProcessing=" + job;
  FuzzDescriptorsBefore();
  if (!ProcessExam(line.c_str())) abort();  // the command line names a job
  FuzzDescriptorsAfter("a batch run");

  Bytes newSi = ReadFileBytes(base + ".si"), newPixels = ReadFileBytes(base);
  for (const char* left : {".new", ".old", ".si.new", ".si.old"})
    if (OsFileExists((base + left).c_str())) abort();
  bool same = newSi == oldSi && newPixels == oldPixels;
  if (sFailed && !same) abort();
  if (!same) {
    // A new pair: the pixels keep their length, and the study file reads back.
    if (newPixels.size() != oldPixels.size()) abort();
    ExamRun run;
    if (!ReadSiFile(base.c_str(), &run)) abort();
    FreeExamRun(&run);
  }
  OsWriteProfileString(nullptr, nullptr, nullptr, nullptr);
  return 0;
}

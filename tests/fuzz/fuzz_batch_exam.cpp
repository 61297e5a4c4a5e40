// A batch-processing exam of any bytes: the first two bytes split the input into
// the ".si" file and the raw pixel file, as in the study pair. The batch reader must
// refuse the pair or hold every pixel its chunks announce, and free all of it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "process/batch_exam.h"
#include "store/errors.h"
#include "tests/fuzz/support.h"

static void StayAlive(int) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  // A batch run ends at its first file error; the fuzzer goes on.
  gExitResponder = StayAlive;
  if (size < 2) return 0;
  size_t siSize = ((size_t)data[0] << 8 | data[1]) * 8;
  data += 2;
  size -= 2;
  if (siSize > size) siSize = size;
  FuzzWriteFile("exam.si", data, siSize);
  std::string base = FuzzWriteFile("exam", data + siSize, size - siSize);
  ExamRun run;
  if (ReadSiFile(base.c_str(), &run)) {
    if (!run.pixels || run.imageCount < 1 || run.columns < 1 || run.rows < 1) abort();
    // The last pixel the chunks announce is there.
    int64_t count = (int64_t)run.columns * run.rows * run.imageCount + run.scoutPixels;
    volatile int16_t last = run.pixels[count - 1];
    (void)last;
    FreeExamRun(&run);
  }
  return 0;
}

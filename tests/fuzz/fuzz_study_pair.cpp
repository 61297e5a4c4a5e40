// A study file pair of any bytes: the first two bytes split the input into the
// ".si" file and the raw pixel file. Loading must refuse or load it within the
// limits, and closing must give back everything it took.
#include <cstdint>
#include <cstdio>
#include <string>

#include "display/study_load.h"
#include "store/study_table.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    FuzzQuietProgram();
    InitStudyTable();
    // One thread: no readers and renderers started and joined for each input.
    gLoadThreadsRefused = true;
    ready = true;
  }
  if (size < 2) return 0;
  size_t siSize = ((size_t)data[0] << 8 | data[1]) * 8;
  data += 2;
  size -= 2;
  if (siSize > size) siSize = size;
  FuzzWriteFile("pair.si", data, siSize);
  std::string base = FuzzWriteFile("pair", data + siSize, size - siSize);

  StudyRecord* study = GetNewStudy(0);
  if (!study) abort();
  snprintf(study->studyPath, sizeof(study->studyPath), "%s", base.c_str());
  gActiveStudy = study;
  if (SetStudyParams()) {
    // Every image the loader laid out is readable.
    volatile uint32_t sum = 0;
    for (int32_t i = 0; i < study->imageCount; i++) sum += study->images[i].windowWidth;
    (void)sum;
    CloseStudy(study);
  } else {
    FreeStudySlot(study);
  }
  gActiveStudy = nullptr;
  FuzzForgetSettings();
  return 0;
}

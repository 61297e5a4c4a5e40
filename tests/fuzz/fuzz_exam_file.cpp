// An exam protocol file of any text: the reader fills its fixed record within bounds.
#include <cstdint>
#include <string>

#include "store/exam_file.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  std::string path = FuzzWriteIniFile("protocol.exam", data, size);
  static ExamRecord record;
  ReadExamFile(path.c_str(), &record);
  FuzzForgetSettings();
  return 0;
}

// A stacked-study file of any text: its entries are read or refused, never overrun.
#include <cstdint>
#include <string>
#include <vector>

#include "store/stacked_studies.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  std::string path = FuzzWriteIniFile("studies.stk", data, size);
  std::vector<StackEntry> entries;
  ReadStackFile(path.c_str(), &entries);
  FuzzForgetSettings();
  return 0;
}

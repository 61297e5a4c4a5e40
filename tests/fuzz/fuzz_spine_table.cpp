// A spine measurement table of any text: the statistics it holds are read within
// their limits or refused.
#include <cstdint>
#include <string>

#include "spine/spine_table.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  std::string path = FuzzWriteIniFile("table.ini", data, size);
  // One record per posture suffix, as the screen passes them.
  static SpineTableStats stats[kSpineSuffixes];
  ReadStatsFromIni(nullptr, stats, path.c_str());
  FuzzForgetSettings();
  return 0;
}

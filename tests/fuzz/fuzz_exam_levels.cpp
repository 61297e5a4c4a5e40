// The scanner's exam files of any text as the scouting screen reads them before the
// operator touches them: the slab levels, the RFoV ratio and its bounds, the
// sub-scan time and the default slice count, with the scout exam file, the base
// exam and the pulse-sequence file all given by the input. The slab count stays in
// its limits whatever the file holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "planning/scout_config.h"
#include "planning/scout_stacks.h"
#include "tests/fuzz/support.h"
#include "tests/support/scout_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  ScoutModelFixture f;
  std::string path = FuzzWriteIniFile("scout.exam", data, size);
  ReadExamLevels(path.c_str(), path.c_str(), path.c_str());
  if (gSlabState.slabCount < 1 || gSlabState.slabCount > kMaxPrescribedSlices) abort();
  DefaultSliceCount(path.c_str());
  FuzzForgetSettings();
  return 0;
}

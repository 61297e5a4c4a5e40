// An exam's presat file of any text: the band count is held to its limit, each band
// read, its two faces computed and placed on the single scout frame, and all of it
// given back. The input's length picks one of three frames (axial, sagittal, and
// one with no pixels across).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "planning/presat_bands.h"
#include "planning/scout_stacks.h"
#include "tests/fuzz/support.h"
#include "tests/support/scout_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  ScoutModelFixture f;
  if (size % 3 == 1) {
    f.scout.planeAngle1 = 90;
    f.scout.planeAngle2 = 90;
  } else if (size % 3 == 2) {
    f.scout.columns = 0;
    f.scout.pixelsPerMm = 0;
  }
  std::string path = FuzzWriteIniFile("presat.exam", data, size);
  LoadPresatBands(path.c_str(), &f.frame);
  if (gPresatFileCount < 0 || gPresatFileCount > kMaxPresatBands) abort();
  if (gPresatFileCount > 0 && (!gPresatBands || !gPresatFacesA || !gPresatFacesB)) abort();
  FreePresatBands();
  FuzzForgetSettings();
  return 0;
}

// A prescription file of any text, read back as when a scouting resumes from it:
// every count is held to the limits before a stack is built, and what was built is
// a whole ring the readback table and the slice count can walk. The input's length
// picks the cursor and slab state the file is read under.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "planning/prescription_file.h"
#include "planning/scout_stacks.h"
#include "tests/fuzz/support.h"
#include "tests/support/scout_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  ScoutModelFixture f;
  switch (size % 4) {
    case 1: gCursorType = CursorScoutPlane; break;
    case 2: gSlabState.slabCount = 3; gSlabState.mustStep = -2.5; break;
    case 3: gSlabState.slabCount = 2; gSlabState.threeD = 1; gSlabState.slicesPerSlab = 4; break;
    default: break;
  }
  ScoutStack* before = BuildInitialStack(2, &f.frame);
  if (!before) abort();
  std::string path = FuzzWriteIniFile("prescription.ini", data, size);
  PrescriptionGeneral g;
  memset(&g, 0, sizeof(g));
  int read = ReadPrescriptionFile(path.c_str(), &g);
  int32_t stacks = CountStacks();
  if (!read) {
    // A refused file leaves the ring as it was.
    if (stacks != 1 || gFirstStack != before || before->LinesInStack != 2) abort();
  } else {
    if (stacks < 1 || stacks > kMaxPrescribedSlices || !gActiveStack) abort();
    bool activeInRing = false;
    ScoutStack* s = gFirstStack;
    for (int32_t n = 0; n < stacks; n++, s = s->next) {
      if (s->LinesInStack < 1 || s->LinesInStack > kMaxPrescribedSlices || s->next->prior != s) abort();
      activeInRing = activeInRing || s == gActiveStack;
    }
    if (s != gFirstStack || !activeInRing || g.activeStack < 0 || g.activeStack >= stacks) abort();
    FillReadbackTable(&f.scout);
    CountPrescribedSlices();
  }
  FuzzForgetSettings();
  return 0;
}

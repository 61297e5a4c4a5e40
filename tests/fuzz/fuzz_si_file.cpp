// A ".si" file of any bytes, in any version: the chunk reader must refuse or read it
// without touching memory it does not own, and free what it took either way.
#include <cstdint>
#include <cstring>
#include <string>

#include "store/si_file.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  std::string path = FuzzWriteFile("study.si", data, size);
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* scout = nullptr;
  ImageChunk* images = nullptr;
  if (LoadSiChunks(path.c_str(), &patient, &scan, &scout, &images)) {
    // What was accepted must be whole: touch every byte the reader handed out.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < sizeof(*patient); i++) sum += ((const uint8_t*)patient)[i];
    for (size_t i = 0; i < sizeof(*scan); i++) sum += ((const uint8_t*)scan)[i];
    if (scout)
      for (size_t i = 0; i < sizeof(*scout); i++) sum += ((const uint8_t*)scout)[i];
    (void)sum;
  }
  FreeSiChunks(&patient, &scan, &scout, &images);
  FuzzForgetSettings();
  return 0;
}

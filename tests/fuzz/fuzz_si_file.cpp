// A ".si" file of any bytes, in any version: the chunk reader must refuse or read it
// without touching memory it does not own, and free what it took either way; the
// study file browser's date and time reader then takes the series date and time.
#include <cstdint>
#include <cstring>
#include <string>

#include "store/si_file.h"
#include "store/study_browser.h"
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
    char date[sizeof(scan->seriesDate) + 1] = {}, time[sizeof(scan->seriesTime) + 1] = {};
    memcpy(date, scan->seriesDate, sizeof(scan->seriesDate));
    memcpy(time, scan->seriesTime, sizeof(scan->seriesTime));
    double value = 0;
    if (ParseBrowserDate(date, time, &value)) (void)FormatBrowserDate(value);
  }
  FreeSiChunks(&patient, &scan, &scout, &images);
  FuzzForgetSettings();
  return 0;
}

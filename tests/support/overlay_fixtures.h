// A study in memory for the text-overlay tests: the records of the chunk fixture
// with the patient name, birth date and series date the overlays read, every
// image pointing at them, and a 256 x 256 grey DIB per image.
#pragma once
#include <cstdint>
#include <vector>

#include "store/study_record.h"
#include "tests/support/si_fixtures.h"

struct OverlayStudy {
  SiStudy si;
  StudyRecord study;
  std::vector<ImageRecord> images;
  std::vector<DibInfo> dibs;
  std::vector<std::vector<uint8_t>> bits;
  IndChunk index;

  // Patient "DOE^JOHN", born 14-MAR-1961, series of 26-DEC-2026; window 500 / 1000,
  // the whole 256 x 256 image shown; a study-file index present. The DIB of image i
  // is filled with grey level grey(i) (the scout 200, the others 0).
  OverlayStudy(int slices, int echoes, bool scout);
  OverlayStudy(const OverlayStudy&) = delete;
  OverlayStudy& operator=(const OverlayStudy&) = delete;
  ImageRecord* Image(int i) { return &images[(size_t)i]; }
};

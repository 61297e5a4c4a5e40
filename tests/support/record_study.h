// A study held in memory over the records of an SiStudy, outside the study table:
// the study points at the fixture's patient and scan records, every image at its
// own image chunk (the scout image, when there is one, at the scout chunk). Change
// the records through si and the study sees it. Not copyable: the study points
// into the fixture.
#pragma once
#include <vector>

#include "store/study_record.h"
#include "tests/support/si_fixtures.h"

class RecordStudy {
 public:
  // MakeSiStudy (slices, echoes, withScout), then the study over it.
  RecordStudy(int slices, int echoes, bool withScout);
  RecordStudy(const RecordStudy&) = delete;
  RecordStudy& operator=(const RecordStudy&) = delete;

  // The image chunk of image record i (the scout chunk for a scout image).
  ImageChunk* Chunk(int i) { return study.images[i].imageChunk; }

  SiStudy si;
  StudyRecord study;
  std::vector<ImageRecord> images;
};

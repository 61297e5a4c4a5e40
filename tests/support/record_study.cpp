/*
 * Builds a StudyRecord whose pointers all lead into this object's own si and images, so it needs
 * no file or loader. The image records are sized before their addresses are taken; resizing either
 * vector later would leave pointers dangling.
 */
#include "tests/support/record_study.h"

#include <cstring>

RecordStudy::RecordStudy(int slices, int echoes, bool withScout) {
  MakeSiStudy(&si, slices, echoes, withScout);
  memset(&study, 0, sizeof(study));
  int first = withScout ? 1 : 0;
  images.assign(si.images.size() + (size_t)first, ImageRecord());
  for (size_t i = 0; i < images.size(); i++) {
    ImageRecord& image = images[i];
    memset(&image, 0, sizeof(image));
    image.imageIndex = (int32_t)i;
    image.study = &study;
    image.patientChunk = &si.patient;
    if (withScout && i == 0) {
      image.scoutChunk = &si.scout;
      image.imageChunk = &si.scout.image;
    } else {
      // With a scout, record 0 is the scout and record 1 takes si.images[0].
      image.imageChunk = &si.images[i - (size_t)first];
    }
  }
  study.images = images.data();
  study.imageCount = (int32_t)images.size();
  study.kind = StudyInMemory;
  study.patientChunk = &si.patient;
  study.scanChunk = &si.scan;
  study.scoutChunk = withScout ? &si.scout : nullptr;
  study.firstImage = first;
}

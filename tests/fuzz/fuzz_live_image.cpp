// The live readback's raw pixel file of any bytes, read into an image of a study of
// 16 x 16 images as the scanner writes it during the scan: the first 12 input bytes
// are the image's rows, columns, slice and echo numbers, the echoes per slice and
// the scout's side (0: no scout), the rest is the file. An image is read only from
// inside the file and into the image's own memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "planning/live_readback.h"
#include "store/si_chunks.h"
#include "store/study_record.h"
#include "store/study_table.h"
#include "tests/fuzz/support.h"
#include "tests/support/study_fixtures.h"

static int16_t Zero(int32_t, int32_t, int32_t) { return 0; }

static int16_t Word(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StudyRecord* study = nullptr;
  static ScoutChunk scout;
  if (!study) {
    FuzzQuietProgram();
    InitStudyTable();
    study = MakeMemoryStudy(16, 16, 4, 1, Zero);
    if (!study || !study->scanChunk) abort();
    memset(&scout, 0, sizeof(scout));
  }
  if (size < 12) return 0;
  ImageRecord* image = &study->images[1];
  ImageChunk chunk = *image->imageChunk;
  ImageChunk* kept = image->imageChunk;
  image->imageChunk = &chunk;
  chunk.rows = Word(data);
  chunk.columns = Word(data + 2);
  chunk.sliceNumber = Word(data + 4);
  chunk.echoNumber = Word(data + 6);
  study->scanChunk->imagesPerSlice = Word(data + 8);
  int16_t scoutSide = Word(data + 10);
  scout.image.rows = scout.image.columns = scoutSide;
  study->scoutChunk = scoutSide ? &scout : nullptr;
  std::string path = FuzzWriteFile("live", data + 12, size - 12);
  memset(image->pixels, 0, (size_t)study->pixelsPerImage * 2);
  ReadLiveImage(study, image, path.c_str());
  image->imageChunk = kept;
  study->scoutChunk = nullptr;
  return 0;
}

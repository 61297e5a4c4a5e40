// Paging a frame through a series the scanner is still acquiring: the exam file's
// [SubScans] progress and the raw pixel file are of any bytes. Byte 0 chooses the
// step (-1, 0, +1), the same-view rule and whether a reference image is set; byte 1
// the image shown; bytes 2-3 the exam text's length; then the exam text and the
// pixel file. The page lands on an image of the series or stays, and only an image
// it read changes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "planning/live_readback.h"
#include "store/si_chunks.h"
#include "store/study_record.h"
#include "store/study_table.h"
#include "tests/fuzz/support.h"
#include "tests/support/study_fixtures.h"

static const int kImages = 8;

// Images 0, 3 and 6 were read before (non-zero), the rest wait for the scanner.
static int16_t Acquired(int32_t image, int32_t x, int32_t y) {
  return image % 3 == 0 ? (int16_t)(1 + image * 16 + x + y) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StudyRecord* study = nullptr;
  static std::vector<int16_t> start;
  if (!study) {
    FuzzQuietProgram();
    InitStudyTable();
    study = MakeMemoryStudy(16, 16, kImages, 1, Acquired);
    if (!study || !study->scanChunk) abort();
    // Views alternate so that the same-view rule skips images.
    for (int i = 0; i < kImages; i++) study->images[i].imageChunk->planeAngle1 = (int16_t)(i % 2 ? 90 : 0);
    start.resize((size_t)kImages * study->pixelsPerImage);
    for (int i = 0; i < kImages; i++)
      memcpy(&start[(size_t)i * study->pixelsPerImage], study->images[i].pixels, (size_t)study->pixelsPerImage * 2);
  }
  if (size < 4) return 0;
  for (int i = 0; i < kImages; i++)
    memcpy(study->images[i].pixels, &start[(size_t)i * study->pixelsPerImage], (size_t)study->pixelsPerImage * 2);
  int32_t step = (int32_t)((data[0] & 3) % 3) - 1;
  int sameView = (data[0] >> 2) & 1, referenceSet = (data[0] >> 3) & 1;
  int32_t index = data[1] % kImages;
  size_t examSize = (size_t)data[2] << 8 | data[3];
  data += 4;
  size -= 4;
  if (examSize > size) examSize = size;
  std::string exam = FuzzWriteIniFile("live.exam", data, examSize);
  std::string pixels = FuzzWriteFile("live", data + examSize, size - examSize);

  int32_t before = index;
  FuzzDescriptorsBefore();
  bool moved = FindNextFrameImage(study, &index, step, sameView, referenceSet, exam.c_str(), pixels.c_str());
  FuzzDescriptorsAfter("a live page");
  if (index < 0 || index >= kImages) abort();
  if (!moved && index != before) abort();
  // A page goes the way of its step, or stays on an image that had no pixels and was
  // just read.
  if (moved && index == before && before % 3 == 0 && step != 0) abort();
  if (moved && index != before && (index - before) * step <= 0) abort();
  // Images the page passed over or did not reach keep their pixels unless read: a
  // read image is one that had none.
  for (int i = 0; i < kImages; i++) {
    bool same = memcmp(study->images[i].pixels, &start[(size_t)i * study->pixelsPerImage],
                       (size_t)study->pixelsPerImage * 2) == 0;
    if (!same && i % 3 == 0) abort();
  }
  FuzzForgetSettings();
  return 0;
}

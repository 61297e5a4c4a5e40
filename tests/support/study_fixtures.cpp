/*
 * Builds studies for tests in two ways. One writes a ".si" and pixel pair to disk and loads it
 * through SetStudyParams; the other fills a slot straight in memory. Both in-memory makers take a
 * slot first and share MakeStudyInSlot, which sets the sizes, allocates, lays out, fills the
 * images and then initialises the displays, in that order.
 */
#include "tests/support/study_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dib.h"
#include "store/pixel_file.h"
#include "display/study_load.h"
#include "store/study_table.h"

bool WriteStudyPair(const std::string& base, const SiStudy& study, const std::vector<int16_t>& pixels) {
  // The ".si" goes first: if it fails, no pixel file is written; if the pixels fail, the ".si"
  // stays behind.
  if (!SaveSiStudy(base + ".si", study)) return false;
  return WriteRawPixelFile(base.c_str(), pixels.data(), pixels.size()) == 1;
}

std::vector<int16_t> PatternPixels(size_t count) {
  std::vector<int16_t> pixels(count);
  // The i / 256 term keeps the pattern from repeating every 4096 words: word 0 is 3, word 4096 is
  // 19.
  for (size_t i = 0; i < count; i++) pixels[i] = (int16_t)((i * 7 + 3 + i / 256) & 0xFFF);
  return pixels;
}

StudyRecord* LoadStudyFromPath(const std::string& base) {
  StudyRecord* study = GetNewStudy(0);
  if (!study) return nullptr;
  snprintf(study->studyPath, sizeof(study->studyPath), "%s", base.c_str());
  // SetStudyParams takes no argument, so the slot must be the active study before the call; on
  // failure the pointer is cleared along with the freed slot.
  gActiveStudy = study;
  if (SetStudyParams()) return study;
  FreeStudySlot(study);
  gActiveStudy = nullptr;
  return nullptr;
}

static StudyRecord* MakeStudyInSlot(StudyRecord* study, int32_t columns, int32_t rows, int32_t count,
                                    int32_t echoes, PixelFunction pixel);

StudyRecord* MakeMemoryStudy(int32_t columns, int32_t rows, int32_t count, int32_t echoes, PixelFunction pixel) {
  StudyRecord* study = GetNewStudy(1);
  if (!study) return nullptr;
  study->kind = StudyInMemory;
  return MakeStudyInSlot(study, columns, rows, count, echoes, pixel);
}

StudyRecord* MakeOpenMemoryStudy(int32_t columns, int32_t rows, int32_t count, int32_t echoes, PixelFunction pixel) {
  StudyRecord* study = GetNewStudy(0);
  if (!study) return nullptr;
  study->kind = StudyInMemory;
  study = MakeStudyInSlot(study, columns, rows, count, echoes, pixel);
  // MakeStudyInSlot has already closed the slot when it returns null.
  if (!study) return nullptr;
  // The kind stays StudyInMemory until the pixels are initialised.
  study->kind = StudyFromFile;
  UpdateStudyOpenOrder(study, 1);
  return study;
}

static StudyRecord* MakeStudyInSlot(StudyRecord* study, int32_t columns, int32_t rows, int32_t count,
                                    int32_t echoes, PixelFunction pixel) {
  // AllocateStudyMemory and LayoutStudyMemory come after these sizes; 80 x 70 gives 5600 pixels
  // and 11200 bytes per image.
  study->columns = columns;
  study->rows = rows;
  study->bytesPerPixel = 2;
  study->pixelsPerImage = columns * rows;
  study->pixelBytesPerImage = columns * rows * 2;
  study->imageCount = count;
  study->lutBytesPerImage = 4096;
  study->dibBytesPerImage = 1064 + rows * DibRowBytes(columns);
  study->scanChunk = (ScanChunk*)calloc(1, sizeof(ScanChunk));
  if (!study->scanChunk || !AllocateStudyMemory(study)) {
    CloseStudy(study);
    return nullptr;
  }
  LayoutStudyMemory(study);
  for (int32_t i = 0; i < count; i++) {
    ImageRecord* image = &study->images[i];
    image->imageChunk = (ImageChunk*)calloc(1, sizeof(ImageChunk));
    if (!image->imageChunk) {
      CloseStudy(study);
      return nullptr;
    }
    // With two echoes, image 5 (counted from 0) becomes echo 2 of slice 3; with echoes 0, each
    // image is echo 1 of its own slice.
    image->imageChunk->echoNumber = (int16_t)(echoes > 0 ? i % echoes + 1 : 1);
    image->imageChunk->sliceNumber = (int16_t)(echoes > 0 ? i / echoes + 1 : i + 1);
    image->imageChunk->columns = (int16_t)columns;
    image->imageChunk->rows = (int16_t)rows;
    image->imageChunk->pixelsPerMm = 1.0f;
    image->imageChunk->zoom = 1.0f;
    image->imageChunk->roiKind = -1;
    for (int a = 0; a < 4; a++)
      for (int k = 0; k < 3; k++) image->imageChunk->arrows[a][k] = -1;
    // Row by row, left to right; a null pixel function gives all zeros.
    for (int32_t y = 0; y < rows; y++)
      for (int32_t x = 0; x < columns; x++)
        image->pixels[(size_t)y * (size_t)columns + (size_t)x] = pixel ? pixel(i, x, y) : 0;
  }
  // No pixel file: ReadStudyPixels only makes the palette and initialises the images.
  if (!ReadStudyPixels(study)) {
    CloseStudy(study);
    return nullptr;
  }
  return study;
}

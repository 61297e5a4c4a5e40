/*
 * Collects images from other studies in a study of its own. CreateCompositeStudy makes the slots,
 * AddCompositeImage copies a source image into the slot the caller names, and TrimCompositeStudy
 * cuts off the tail. Pixels are copied, so the source is only read.
 */
#include "process/composite.h"

#include <cstdlib>
#include <cstring>

#include "display/study_derivation.h"
#include "store/image_render.h"
#include "store/study_table.h"

int32_t ClampCompositeSize(int32_t size) {
  if (size < 1) return 1;
  if (size > kCompositeMaxSize) return kCompositeMaxSize;
  return size;
}

StudyRecord* CreateCompositeStudy(int32_t size, int32_t columns, int32_t rows) {
  size = ClampCompositeSize(size);
  StudyRecord* study = CreateDerivedStudy(nullptr, size, columns, rows, StudyComposite, nullptr, nullptr, 0);
  if (!study) return nullptr;
  study->kind = StudyComposite;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    image->sourceX = image->sourceY = 0;
    image->sourceWidth = columns;
    image->sourceHeight = rows;
    // Level 2048 with width 4096 spans the whole range from 0 to 4095 until AddCompositeImage
    // computes a window from real pixels.
    image->windowLevel = 2048;
    image->windowWidth = 4096;
  }
  return study;
}

int AddCompositeImage(StudyRecord* composite, int32_t index, const ImageRecord* source) {
  if (!source || !source->pixels || !source->study) return CompositeNoImage;
  if (!composite || index < 0 || index >= composite->imageCount) return CompositeFull;
  // Pixels are copied row for row: only an image of the composite's own matrix fits.
  int32_t width = 0, height = 0;
  GetImageDisplaySize(source->study, source, &width, &height);
  // Both the displayed size and the source study's matrix must match, since the copy below takes
  // pixelBytesPerImage bytes without looking at the source again.
  if (source->scoutChunk || width != composite->columns || height != composite->rows ||
      source->study->columns != composite->columns || source->study->rows != composite->rows)
    return CompositeWrongMatrix;
  ImageRecord* image = &composite->images[index];
  memcpy(image->pixels, source->pixels, (size_t)composite->pixelBytesPerImage);
  ComputeAutoWindow(image->pixels, composite->columns, composite->rows, &image->windowLevel,
                    &image->windowWidth);
  image->sourceX = source->sourceX;
  image->sourceY = source->sourceY;
  image->sourceWidth = source->sourceWidth;
  image->sourceHeight = source->sourceHeight;
  // Comes last, after the pixels, window and source rectangle it may draw from are set.
  RenderImage(image);
  return CompositeAdded;
}

void TrimCompositeStudy(StudyRecord* composite, int32_t count) {
  // A count that removes nothing, or would leave no image, is ignored.
  if (!composite || count < 1 || count >= composite->imageCount) return;
  // What a shown image of the tail holds goes now: CloseStudy only sees the count.
  for (int32_t i = count; i < composite->imageCount; i++) {
    ImageRecord* image = &composite->images[i];
    // The hook runs while the image is still complete, before its bitmap and chunk are released.
    if (gImageClosingHook) gImageClosingHook(image);
    OsDeleteGdiObject(image->deviceBitmap);
    image->deviceBitmap = nullptr;
    free(image->imageChunk);
    image->imageChunk = nullptr;
    free(image->roiMask);
    image->roiMask = nullptr;
    for (int r = 0; r < kArbitRois; r++) {
      free(image->arbitRois[r].points);
      image->arbitRois[r].points = nullptr;
    }
  }
  composite->imageCount = count;
}

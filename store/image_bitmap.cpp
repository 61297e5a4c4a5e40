/*
 * Answers a request to save a bitmap with a notice and 0.
 */
#include "store/image_bitmap.h"

#include "store/errors.h"

int SaveImageAsBitmap() {
  ShowNotAvailable("Saving images as bitmaps");
  return 0;
}

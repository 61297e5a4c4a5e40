/*
 * Answers each arrow request with a not-available message and returns 0, leaving the image and its
 * arrows untouched.
 */
#include "measure/arrow_edit.h"

#include "store/errors.h"

int AddArrow(ImageRecord* image) {
  ShowNotAvailable("Adding arrows");
  return 0;
}

int CopyArrows(ImageRecord* image) {
  ShowNotAvailable("Copying arrows");
  return 0;
}

int ShowAnnotateArrowDialog(WindowHandle owner, ImageRecord* image, int32_t arrow) {
  ShowNotAvailable("Annotate Arrow");
  return 0;
}

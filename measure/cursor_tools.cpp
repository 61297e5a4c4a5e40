#include "measure/cursor_tools.h"

#include "store/errors.h"

int CreateDistanceCursor(ImageRecord* image, int32_t pair) {
  ShowNotAvailable("The distance cursor");
  return 0;
}

int CreateAngleCursor(ImageRecord* image) {
  ShowNotAvailable("The two-line angle");
  return 0;
}

int CreateRectangleCursor(ImageRecord* image) {
  ShowNotAvailable("The rectangle cursor");
  return 0;
}

int CopyCursors(ImageRecord* image) {
  ShowNotAvailable("Copying cursors");
  return 0;
}

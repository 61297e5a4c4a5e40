#include "measure/iso_cursor.h"

#include "store/study_table.h"

ImageRecord* gIsoCursorList = nullptr;

// A closed image leaves the centering cursor's list.
static void ForgetClosedImage(const ImageRecord* image) {
  if (gIsoCursorList == image) gIsoCursorList = nullptr;
}
static const bool sClosingHookSet = (gImageClosingHook = ForgetClosedImage, true);

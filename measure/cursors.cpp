// Measurement cursors.
#include "measure/cursors.h"

int32_t gSubMode = 0;

int DeleteCursor(ImageRecord* image, int32_t slot) {
  if (!image || slot < 0 || slot >= kCursorsPerImage) return 0;
  image->cursors[slot].present = 0;
  return 1;
}

int DeleteCursors(ImageRecord* image) {
  if (!image) return 0;
  for (int32_t slot = 0; slot < kCursorsPerImage; slot++) DeleteCursor(image, slot);
  return 1;
}

// Arrow annotations.
#include "measure/arrows.h"

#include <cstring>

void DeleteArrow(ImageRecord* image, int32_t slot) {
  if (!image || slot < 0 || slot >= kArrowsPerImage) return;
  image->arrows[slot].length = 0;
  // Close the gap: the arrows keep their order and stay packed at the front.
  int32_t kept = 0;
  for (int32_t i = 0; i < kArrowsPerImage; i++) {
    if (image->arrows[i].length == 0) continue;
    if (kept != i) image->arrows[kept] = image->arrows[i];
    kept++;
  }
  for (int32_t i = kept; i < kArrowsPerImage; i++) image->arrows[i].length = 0;
}

// Arrow annotations made and copied from the menus. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// A new arrow on the image; 1 when added.
int AddArrow(ImageRecord* image);
// The image's arrows onto the other images of its study; 1 when copied.
int CopyArrows(ImageRecord* image);
// The Annotate Arrow dialog for one arrow's label; 1 when the label changed.
int ShowAnnotateArrowDialog(WindowHandle owner, ImageRecord* image, int32_t arrow);

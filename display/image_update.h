// Bringing an image's device bitmap up to date after its window, pixels or grey
// levels changed.
#pragma once
#include "store/study_record.h"

// RenderImage, then, when the image has a device bitmap, copies the DIB into it with
// the image's palette. A failed copy shows the system's text in the
// "update_image SetDIBits error." box; the bitmap keeps its old contents.
void update_image(ImageRecord* image);

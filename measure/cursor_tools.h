// Measurement cursors created from the menus: distance, angle and the rectangle
// cursor, and copying them. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Each returns 1 when the cursor was made.
int CreateDistanceCursor(ImageRecord* image, int32_t pair);
int CreateAngleCursor(ImageRecord* image);
int CreateRectangleCursor(ImageRecord* image);
// The image's cursors onto the other images of its study; 1 when copied.
int CopyCursors(ImageRecord* image);

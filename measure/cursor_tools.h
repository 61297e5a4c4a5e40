// Measurement cursors created from the menus: distance, angle and the rectangle
// cursor, each in the active portal, and copying them.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Each returns 1 when the cursor was made, 0 when the slots it needs are taken.
int CreateDistanceCursor(ImageRecord* image, int32_t pair);
int CreateAngleCursor(ImageRecord* image);
int CreateRectangleCursor(ImageRecord* image);
// The image's cursors and rectangle cursor onto the other images of its study
// (scouts left alone), in the same pixel coordinates; 1 when copied.
int CopyCursors(ImageRecord* image);

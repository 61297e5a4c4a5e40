// The measurement cursors of an image (points A..D in slots 0..3) and which
// measurement's read-outs the text overlay shows.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// 0 none, 1 the measurement cursors, 2 an ROI, 3 the rectangle cursor, 4 the
// centering cursor.
extern int32_t gSubMode;

// Clears the slot's present flag; 1 (0 for a null image or a slot outside 0..3).
int DeleteCursor(ImageRecord* image, int32_t slot);
// DeleteCursor for slots 0..3; 1. The centering cursor's slot is left alone.
int DeleteCursors(ImageRecord* image);

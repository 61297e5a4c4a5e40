// Arrow annotations of an image. Present arrows (length above 0) are kept first.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Empties the slot and moves the arrows after it down by one; the active-arrow field
// stays. Nothing for a slot outside 0..3.
void DeleteArrow(ImageRecord* image, int32_t slot);

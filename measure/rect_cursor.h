// The rectangle cursor of an image.
#pragma once
#include "store/study_record.h"

// Removes it when present; gSubMode then becomes 0.
void DeleteRectangleCursor(ImageRecord* image);

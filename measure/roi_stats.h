// ROI statistics: area, mean, standard deviation, extremes, size and centre of every
// present ROI of an image, and the image's ROI mask (0 outside every ROI, ROI
// number + 1 inside; where ROIs overlap the later ROI number wins).
#pragma once
#include "store/study_record.h"

// Recomputes everything. Frees the mask when no ROI is present. 1, or 0 when the
// mask cannot be allocated or the image has no pixels (statistics left as they were).
int ComputeRoiStats(ImageRecord* image);

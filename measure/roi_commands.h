// ROI commands over whole images and studies: automatic phantom ROIs, copying,
// the ROI report, recalling the last ROI and the default rectangle. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Circle ROIs found on a round phantom, on the active image or (wholeStudy) on every
// image. 1 when ROIs were placed.
int AutoCirclePhantomRoi(StudyRecord* study, int wholeStudy);
// The image's ROIs onto the other images of its study. 1 when copied.
int CopyRois(ImageRecord* image);
// The ROI statistics of the image's study written to the report file. 1 when written.
int WriteRoiReport(ImageRecord* image);
// The last ROI of the kind the Recall Last command names, placed again. 1 when placed.
int RecallLastRoi(ImageRecord* image, int32_t command);
// The image's ROIs cleared and rectangle ROI 1 made at its fixed place. 1 when made.
int CreateDefaultRectRoi(ImageRecord* image);

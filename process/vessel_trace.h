// The vessel trace: bright objects inside rectangle ROI 1 of one image segmented and
// followed slice by slice to both ends of the stack (a vessel may split in two),
// then every pixel of the segmented slices that belongs to no traced object set to
// 0, so that a following MIP shows the vessels only.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// One vessel branch being followed.
struct TraceRecord {
  ImageRecord* images;
  int32_t current, start;
  int32_t first, last;  // slice indexes: 1 with a scout, else 0; image count - 1
  int32_t size;         // n
  int32_t direction;    // +1 towards later slices, -1 towards earlier ones
  int32_t threshold;    // border threshold of the branch's object
  int32_t top, bottom, left, right;
  int32_t next[10], previous[10];
};

// "Vessel Number %d, Node Number %d" for the mode indicator; the shell sets it.
typedef void (*VesselProgressHook)(const char* text);
extern VesselProgressHook gVesselProgress;

// The trace from the start image of the study (its slice number names its index).
// Returns the answer of the closing box; a segmentation that cannot go on (too
// many labels, short memory, "analyze.txt" not writable) is told and ends the
// trace, the pixels left as they are. When ROI 1 holds no object nothing is traced
// or masked and the box says so.
int VesselTrace(StudyRecord* study, ImageRecord* startImage);
// Every pixel whose label in the image's region context is 0 becomes 0.
void MaskUntracedPixels(ImageRecord* image, int16_t* pixels, int32_t n);

// Arrow annotations made and copied from the menus, and the Annotate Arrow dialog.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// A new arrow at the image centre; the dialog names it. 1 when added (OK), 0 when
// all four slots are taken or the dialog was cancelled (the new arrow is removed).
int AddArrow(ImageRecord* image);
// The active portal image's arrows onto the other images of the page; 1 when copied.
int CopyArrows(ImageRecord* image);
// The Annotate Arrow dialog for one arrow's label; 1 when it ended with OK.
int ShowAnnotateArrowDialog(WindowHandle owner, ImageRecord* image, int32_t arrow);

// Tests answer the dialog here instead of a modal window: 1 for OK (after editing
// the label they were handed, at most 20 characters), 0 for Cancel.
typedef int (*AnnotateArrowResponder)(ImageRecord* image, int32_t arrow, char* label, int32_t labelSize);
extern AnnotateArrowResponder gAnnotateArrowResponder;

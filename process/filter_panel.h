// The filter panel and the filters started from it: unsharp filtering, copying and
// removing a filter, normalising and vessel tracing. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

// The Unsharp Filtering Parameters dialog; 1 when taken.
int ShowUnsharpDialog(WindowHandle owner);
// Takes over the window with the filter panel for the portal's image; 1 when it runs
// (it then owns the command stream until it closes).
int OpenFilterPanel(int32_t portal);
// The source image's filter applied to every image of the study; 1 when done.
int CopyFilterToStudy(StudyRecord* study, ImageRecord* source);
// The image's unfiltered pixels back; 1 when done.
int RemoveFilter(ImageRecord* image);
// The study's images brought to one intensity scale; 1 when done.
int NormalizeImages(StudyRecord* study);
// Vessels traced from the active image's seed; 1 when done.
int VesselTrace(StudyRecord* study);

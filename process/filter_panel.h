// The filter panel and the filters started from it: unsharp filtering, copying and
// removing a filter, normalising and vessel tracing. Those not built yet tell the user
// so and return their failure value.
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
// The study's slices brought to the intensity scale of its first slice, re-windowed
// and re-rendered (process/normalisation.cpp); 1 when done.
int NormalizeImages(StudyRecord* study);

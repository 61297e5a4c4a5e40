// Maximum intensity projections and their filtering thresholds. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

// The MIP dialog; 1 when a MIP study was made.
int ShowMipDialog(WindowHandle owner);
// A MIP of the study with the last settings; 1 when made.
int QuickMip(StudyRecord* study);
// The values the MIP Filtering Thresholds dialog last took; command 109 applies them.
struct MipFilterThresholds {
  int32_t maskSize, high, low, meanThreshold;
};
extern MipFilterThresholds gMipFilterThresholds;
// The MIP Filtering Thresholds dialog; 1 when thresholds were taken.
int ShowMipFilterDialog(WindowHandle owner);
// The thresholds of that dialog applied to the study; 1 when applied.
int ApplyMipFilterThresholds(StudyRecord* study, int32_t maskSize, int32_t high, int32_t low, int32_t meanThreshold);

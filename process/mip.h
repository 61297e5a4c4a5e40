// The MIP dialog, its refusal boxes, and the MIP filtering thresholds.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

// The MIP dialog (107): sets gMipSettings; 1 on OK, 0 on Cancel (kind 5).
int ShowMipDialog(WindowHandle owner);
// The module holding the dialog templates; null: the program itself.
extern void* gMipDialogModule;
// The refusals of the two MIP commands and of the dialog's OK.
void RefuseMipOnQuickMipViews();
void RefuseQuickMipOnMipViews();
void RefuseRotateTumbleWithoutAutoSave();
// The values the MIP Filtering Thresholds dialog last took; command 109 applies them.
struct MipFilterThresholds {
  int32_t maskSize, high, low, meanThreshold;
};
extern MipFilterThresholds gMipFilterThresholds;
// The MIP Filtering Thresholds dialog (101); 1 when thresholds were taken.
int ShowMipFilterDialog(WindowHandle owner);
// The thresholds of that dialog applied to the study; 1 when applied.
int ApplyMipFilterThresholds(StudyRecord* study, int32_t maskSize, int32_t high, int32_t low, int32_t meanThreshold);
// The unsharp filtering parameters (dialog 102), kept for the program's run only.
struct UnsharpFilterParams {
  int32_t high, low, mask;
  double maxGain;
};
extern UnsharpFilterParams gUnsharpFilterParams;
// The Unsharp Filtering Parameters dialog (102); 1 when the values were taken.
int ShowUnsharpFilterDialog(WindowHandle owner);

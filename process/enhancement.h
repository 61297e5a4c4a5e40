// Image enhancement and bright balance. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

// The Image Enhancement dialog; 1 when it ran.
int ShowImageEnhancementDialog(WindowHandle owner);
// The active portal's image enhanced with parameter set 0-9; 1 when enhanced.
int EnhanceActiveImage(int32_t parameterSet);
// Every image of the study enhanced as the preview shows; 1 when enhanced.
int EnhanceStudy(StudyRecord* study);
// The study's brightness balanced across its images; 1 when done.
int BrightBalanceStudy(StudyRecord* study);

/*
 * Holds the enhancement settings shared across the program, zero or null until set.
 */
#include "process/enhance_state.h"

int32_t gEnhanceState = 0;
int32_t gAutoEnhance = 0;
int32_t gEnhancePreviewBlocked = 0;
int32_t gEnhanceWholeStudy = 0;
int32_t gEnhanceSaveMode = 0;
int32_t gEnhanceBrightBalance = 0;
void (*gEnhanceProgressHook)(const char* label, int percent) = nullptr;

// State of image enhancement that the rest of the program reads and sets.
#pragma once
#include <cstdint>

extern int32_t gEnhanceState;          // [Enhance] ParamSetNum: the parameter set in use
extern int32_t gAutoEnhance;           // enhance studies automatically when opened
extern int32_t gEnhancePreviewBlocked; // the enhancement dialog's preview is blocked

// State of image enhancement that the rest of the program reads and sets.
#pragma once
#include <cstdint>

extern int32_t gEnhanceState;          // [Enhance] ParamSetNum: the parameter set in use
extern int32_t gAutoEnhance;           // enhance studies automatically when opened
extern int32_t gEnhancePreviewBlocked; // the enhancement dialog's preview is blocked
extern int32_t gEnhanceWholeStudy;     // 1: a run covers the whole active study, 0: one image
extern int32_t gEnhanceSaveMode;       // after a run: 0 nothing, 1 save in place, 2 send to the database
extern int32_t gEnhanceBrightBalance;  // [Enhance] BrightBalance: balance after enhancing

// The progress text of a run ("Enhance" and a percentage); the shell points it at
// its mode-indicator caption. Null: no progress shown.
extern void (*gEnhanceProgressHook)(const char* label, int percent);

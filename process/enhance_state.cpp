#include "process/enhance_state.h"

int32_t gEnhanceState = 0;
int32_t gAutoEnhance = 0;
int32_t gEnhancePreviewBlocked = 0;

/*
 * Holds the shared layout state, starting tiled with all studies scrolling.
 */
#include "state/display_state.h"

int32_t gStackMode = 0;
int32_t gScrollMode = ScrollAll;
int32_t gCrossReference = -1;

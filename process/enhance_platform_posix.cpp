/*
 * Reports the Alt key as not held, whatever the keyboard state.
 */
#include "process/enhance_drivers.h"

bool AltKeyDown() { return false; }

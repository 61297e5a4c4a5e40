/*
 * Asks Windows whether the Alt key is down right now.
 */
#include <windows.h>

#include "process/enhance_drivers.h"

bool AltKeyDown() { return (GetAsyncKeyState(VK_MENU) & 0x8000) != 0; }

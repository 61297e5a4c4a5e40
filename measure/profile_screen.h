// The intensity profile screen. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

// Takes over the window with the profile of the portal's image. 1 when the screen
// runs (it then owns the command stream until it ends); 0 and nothing changed otherwise.
int EnterProfileScreen(int32_t portal);
// WM_KEYDOWN of the main window while the profile screen is up (mode 47). The
// screen's keys come with the screen; until then a key does nothing here.
void ProfileKeyDown(void* window, uint32_t key, intptr_t keyData);

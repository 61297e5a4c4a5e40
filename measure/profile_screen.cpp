/*
 * Refuses the profile screen with a not-available message and ignores its keys.
 */
#include "measure/profile_screen.h"

#include "store/errors.h"

int EnterProfileScreen(int32_t portal) {
  ShowNotAvailable("The intensity profile");
  return 0;
}

void ProfileKeyDown(void*, uint32_t, intptr_t) {}

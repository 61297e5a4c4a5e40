// The profile screen needs a window; the native build has none.
#include "measure/profile_screen.h"

#include "store/errors.h"

int EnterProfileScreen(int32_t) {
  ShowNotAvailable("The intensity profile");
  return 0;
}
int ProfileCommand(uint32_t, intptr_t) { return 0; }
void LeaveProfileScreen() {}
void ProfileLButtonDown(int32_t, int32_t) {}
void ProfileMouseMove(int32_t, int32_t) {}
int ProfileLButtonUp(int32_t, int32_t) { return 47; }
int ProfileRButtonDown() { return 47; }
void ProfileKeyDown(uint32_t) {}
void PaintProfileScreen(const IntRect*) {}
int32_t ProfileScreenObjectCount() { return 0; }

#include "measure/profile_screen.h"

#include "store/errors.h"

int EnterProfileScreen(int32_t portal) {
  ShowNotAvailable("The intensity profile");
  return 0;
}

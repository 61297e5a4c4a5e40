#include "display/graphics_setup.h"

#include "store/errors.h"

int ShowGraphicsSetupDialog(WindowHandle owner) {
  ShowNotAvailable("Graphics Setup");
  return 0;
}

#include "process/filter_panel.h"

#include "store/errors.h"

int ShowUnsharpDialog(WindowHandle owner) {
  ShowNotAvailable("Unsharp filtering");
  return 0;
}

int OpenFilterPanel(int32_t portal) {
  ShowNotAvailable("The filter panel");
  return 0;
}



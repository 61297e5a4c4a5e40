#include "process/filter_panel.h"

#include "store/errors.h"

int ShowUnsharpDialog(WindowHandle owner) {
  ShowNotAvailable("Unsharp filtering");
  return 0;
}




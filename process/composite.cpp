#include "process/composite.h"

#include "store/errors.h"

WindowHandle OpenCompositeDialog(WindowHandle owner) {
  ShowNotAvailable("Composite studies");
  return nullptr;
}

// No dialogs in the native build: the dialog entry answers that it did not run.
#include "process/enhancement.h"

int ShowImageEnhancementDialog(WindowHandle) { return 0; }

int GetCustomPreviewInfo(CustomPreviewInfo*) { return 0; }

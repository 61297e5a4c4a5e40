// Without windows there is no Composite Study dialog.
#include "process/composite.h"

WindowHandle gCompositeDialog;
void* gCompositeDialogModule;
void (*gCompositeGrayMenusHook)();
void (*gCompositeRefreshMenusHook)();
void (*gCompositeShowStudyHook)(StudyRecord* study);

WindowHandle OpenCompositeDialog(WindowHandle) { return nullptr; }

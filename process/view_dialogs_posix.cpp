// Without windows there are no view dialogs.
#include "process/view_dialogs.h"

// Lets callers link where there are no windows: the show calls return 0 at once and no working
// image exists.
void* gViewDialogModule;
int32_t gResearchDlgResult;
int32_t gCorvexDlgResult;

int ShowResearchDlg(WindowHandle, ImageRecord*) { return 0; }
int ShowCorvexProjectionsDlg(WindowHandle, ImageRecord*, ImageRecord*) { return 0; }
int CheckCorvexImages(const ImageRecord*, const ImageRecord*) { return 1; }
const ImageRecord* CorvexWorkingImage(int) { return nullptr; }

#include "process/mip.h"

// The dialogs exist only on Windows; natively they are always cancelled.
int ShowMipDialog(WindowHandle owner) { return 0; }
int ShowMipFilterDialog(WindowHandle owner) { return 0; }
int ShowUnsharpFilterDialog(WindowHandle owner) { return 0; }

// Native stand-in: there is no menu bar to mark.
#include "display/screen_formats.h"

void CheckFormatMenu(int32_t) {}

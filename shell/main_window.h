// The main window, as the rest of the program may name it.
#pragma once
#include "platform/os.h"

// Null until the main window is created.
extern WindowHandle gMainWindow;

#include "shell/main_window.h"

WindowHandle gMainWindow = nullptr;

#include "shell/main_window.h"

InstanceHandle gInstance = nullptr;
WindowHandle gMainWindow = nullptr;
MenuHandle gMenuBar = nullptr;
MenuHandle gImagePopup = nullptr;
MenuHandle gPreviewPopup = nullptr;

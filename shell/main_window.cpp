/*
 * Defines the shared instance and menu handles, null until they are set.
 */
#include "shell/main_window.h"

InstanceHandle gInstance = nullptr;
MenuHandle gMenuBar = nullptr;
MenuHandle gImagePopup = nullptr;
MenuHandle gPreviewPopup = nullptr;

/*
 * Holds the shared menu handles, null until other code assigns them.
 */
#include "state/main_window.h"

MenuHandle gMenuBar = nullptr;
MenuHandle gImagePopup = nullptr;
MenuHandle gPreviewPopup = nullptr;

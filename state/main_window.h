// The main window and the objects the start creates with it, as the rest of the
// program may name them. Windows code casts the handles to HINSTANCE, HWND, HMENU.
#pragma once
#include "platform/os.h"

typedef void* InstanceHandle;
typedef void* MenuHandle;

// gInstance (platform/os.h): the module whose resources the program loads.
// gMainWindow (platform/os.h) is the main window, null until it is created.
// The main window's menu bar (menu resource "QMV").
extern MenuHandle gMenuBar;
// First popup of "PopMenu": the image popup of the middle button.
extern MenuHandle gImagePopup;
// First popup of "ENHANCEPREVIEWPOPMENU": the popup of an enhancement-preview study.
extern MenuHandle gPreviewPopup;

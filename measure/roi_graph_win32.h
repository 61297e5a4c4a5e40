// The ROI graph dialog.
#pragma once
#include <windows.h>

#include "platform/os.h"

// Tests answer the graph here instead of running it modally.
typedef int (*RoiGraphResponder)();
extern RoiGraphResponder gRoiGraphResponder;

// Modal; closing it saves its picture. 1 when it ran.
int ShowRoiGraphDialog(WindowHandle owner);
// The graph opened modeless, for the tests; SaveGraphRoiImage is what closing does.
HWND OpenRoiGraphModeless(HWND owner);
// 1 when the picture was written; path (when given) receives its name.
int SaveGraphRoiImage(HWND dialog, char* path, size_t pathSize);

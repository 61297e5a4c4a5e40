// The commands of the menus, popups and keys whose handler is one call, or a few,
// into the part that owns the work, each behind its precondition and guard frame.
#pragma once
#include <windows.h>

// True when the command is one of them (also when its precondition refused it).
bool HandleTableCommand(HWND hwnd, int command, WPARAM wp, LPARAM lp);

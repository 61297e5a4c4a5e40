// The Format, Zoom and Window popups' commands.
#pragma once
#include <windows.h>

// True when the command is one of them (handled or refused by its precondition).
bool HandleViewCommand(HWND hwnd, int command, WPARAM wp, LPARAM lp);

// The main window's paint: what each operating mode shows.
#pragma once
#include <windows.h>

// WM_PAINT of the main window, by operating mode.
void DoPaint(HWND window, PAINTSTRUCT* paint);

// The command dispatcher of the main window.
#pragma once
#include <windows.h>

int DoCommand(HWND hwnd, WPARAM wp, LPARAM lp);

// The dialog procedures of Graphics Setup (122) and Preset Window Values (104).
#pragma once
#include <windows.h>

// Graphics Setup: every change is applied at once through commands 107 / 108 to the
// main window; OK writes the settings, Cancel takes them all back.
INT_PTR CALLBACK GraphicsSetupDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp);
// Preset windows of the active portal's image.
INT_PTR CALLBACK PresetWindowDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp);

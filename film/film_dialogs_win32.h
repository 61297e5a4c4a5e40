// The modal dialogs of printing and film: Print Format (dialog 118), Film Setup
// (dialog 106) and Print to DICOM Camera (dialog 120, IDOK to print).
#pragma once
#include <windows.h>

INT_PTR CALLBACK PrintFormatDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK FilmSetupDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK DicomCameraDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp);

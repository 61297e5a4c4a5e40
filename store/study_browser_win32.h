// The study browser's dialog procedure, and its set-up and clean-up for a showing
// that tests drive without the modal loop.
#pragma once
#include <windows.h>

#include <cstddef>

INT_PTR CALLBACK StudyBrowserDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp);
void BeginStudyBrowser(char* buffer, size_t bufferSize, int showNames, const char* title);
void EndStudyBrowser();

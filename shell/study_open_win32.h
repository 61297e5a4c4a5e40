// Opening studies from files: by the common open dialog (one or several ".si"
// files) or by a given path.
#pragma once
#include <windows.h>
#include <commdlg.h>

// The open dialog. Tests answer it through this pointer instead of a real modal
// dialog; the program never changes it from GetOpenFileNameA.
typedef BOOL(WINAPI* OpenFileDialogFunction)(OPENFILENAMEA* dialog);
extern OpenFileDialogFunction gOpenFileDialog;

// Bytes of the buffer the dialog fills: the folder and every chosen name.
const DWORD kOpenDialogBufferSize = 32768;

// Opens the study at studyPath (the raw pixel file's path, without ".si"), or, when
// it is null, every study the user chooses in the open dialog. 1 when it ended with
// success: each loaded study is registered and the last one is active. 0 otherwise:
// the dialog was cancelled, no slot was free (the limit box was shown) or a load
// failed (its box was shown); a multiple selection keeps the studies opened before
// the failing one. No slot is left taken and the active study is the current one.
//
// At the open-study limit with [Display] MaxOpenStudies above 1, the oldest study
// is closed only once files are chosen; the portals then forget every image.
int OpenStaticStudy(const char* studyPath);

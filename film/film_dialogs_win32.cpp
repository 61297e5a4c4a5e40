// The print and film dialogs are not in this version: a dialog that opens says so
// and ends with IDCANCEL, so nothing is printed or changed.
#include "film/film_dialogs_win32.h"

#include <cstdio>

#include "store/errors.h"

static INT_PTR RefuseDialog(HWND dialog, UINT message, const char* what) {
  if (message != WM_INITDIALOG) return FALSE;
  char text[256];
  snprintf(text, sizeof(text), "%s is not available in this version.", what);
  ShowMessageBox(GetParent(dialog), text, what, QMB_OK | QMB_ICONWARNING);
  EndDialog(dialog, IDCANCEL);
  return TRUE;
}

INT_PTR CALLBACK PrintFormatDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  return RefuseDialog(dialog, message, "Print Format");
}

INT_PTR CALLBACK FilmSetupDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  return RefuseDialog(dialog, message, "Film Setup");
}

INT_PTR CALLBACK DicomCameraDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  return RefuseDialog(dialog, message, "Print to DICOM Camera");
}

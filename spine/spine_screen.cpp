// ShowSpineScreenDlg. This version of the program carries no spine measurement
// system: the command says so instead of doing nothing.
#include "spine/spine_screen.h"

#include "store/errors.h"

int ShowSpineScreenDlg(WindowHandle parent) {
  static const char kText[] = "The spine measurement system is not available in this version.";
  ShowMessageBox(parent, kText, "Spine measurements message", QMB_OK | QMB_ICONINFORMATION);
  ReportError("ShowSpineScreenDlg", kText, ReportTrace);
  return 0;
}

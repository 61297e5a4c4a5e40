// The spine screen in the native build, which has no windows: the entry checks run,
// then the screen says it cannot open here.
#include "spine/spine_screen.h"

#include "store/errors.h"

int ShowSpineScreenDlg(WindowHandle parent) {
  if (!SpineScreenSourceImage(parent)) return 0;
  ShowMessageBox(parent, "The spine measurement screen needs the Windows build.", "Spine measurements message",
                 QMB_OK | QMB_ICONINFORMATION);
  return 0;
}

WindowHandle CreateSpineScreen(WindowHandle parent) {
  ShowSpineScreenDlg(parent);
  return nullptr;
}

// What the interventional screen asks of the main window: menus, keys, mode and
// the program lock.
#include <windows.h>

#include "planning/interventional.h"
#include "planning/interventional_screen.h"
#include "state/command_ids.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"

// Carries out what the interventional screen asks through gKplShellHook; a request not listed here
// changes nothing.
static void KplShell(int request) {
  switch (request) {
    case KplShellOpening:
      gInterventionalPopupMenu = gInterventionalPopup;
      GrayAllMenus();
      break;
    case KplShellKeysKpl: gAccelerators = LoadAcceleratorsA(GetModuleHandleA(nullptr), "KPL"); break;
    case KplShellKeysMain: gAccelerators = LoadAcceleratorsA(GetModuleHandleA(nullptr), ResAccelMain); break;
    case KplShellClosed:
      // Only frame selection is brought back to Idle, in both the operating mode and the mouse
      // mode; any other mode stays as it is, while the lock is released and the menus refreshed in
      // either case.
      if (OperatingMode == ModeFrameSelection) {
        OperatingMode = ModeIdle;
        gMouseMode = ModeIdle;
        SetModeIndicator("");
      }
      UnlockQmv();
      RefreshMenuBar();
      break;
    default: break;
  }
}

void InstallKplHooks() { gKplShellHook = KplShell; }

// The command dispatcher. Commands come from menus, accelerators, dialogs, the
// server thread and other programs as WM_COMMAND of the main window.
#include "shell/commands_win32.h"

#include "shell/command_ids.h"
#include "shell/main_window_win32.h"
#include "shell/operating_mode.h"
#include "store/study_table.h"

static void ExitProgram() {
  CloseAllStudies();
  FreeAppResources();
  PostQuitMessage(0);
}

int DoCommand(HWND hwnd, WPARAM wp, LPARAM lp) {
  int command = LOWORD(wp) & 0x7FFF;
  switch (command) {
    case CmdExit:
    case 2:  // the system menu's and dialogs' cancel: as Exit
      ExitProgram();
      return 0;
  }
  return 0;
}

// The start-up settings and objects of the main window.
#include <windows.h>

#include <cstring>

#include "display/display_settings.h"
#include "display/portals.h"
#include "display/render.h"
#include "display/screen_formats.h"
#include "measure/cursors.h"
#include "measure/iso_cursor.h"
#include "process/enhance_state.h"
#include "process/enhancement.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "shell/kpl_wiring_win32.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "shell/output_commands_win32.h"
#include "state/program_lock_win32.h"
#include "shell/startup_settings.h"
#include "spine/spine_set.h"
#include "store/study_table.h"

// What the enhancement runs reach of the shell: the progress caption and commands to
// the main window.
static void ShowEnhanceProgress(const char* label, int percent) { ShowProgressCaption(label, percent); }
static void SendEnhanceCommand(int32_t command) { SendMessageA((HWND)gMainWindow, WM_COMMAND, command, 0); }

void ReadStartupSettings() {
  GetCurrentDirectoryA(sizeof(gStartDirectory), gStartDirectory);
  gInterpolation = 1;
  gGrayLevels = 256;
  CheckMenuItem((HMENU)gMenuBar, CmdGrayLevels256, MF_BYCOMMAND | MF_CHECKED);

  ReadStartupIniSettings();

  gCrossReference = -1;
  gStackMode = 0;
  gScrollMode = 1;
  gAutoEnhance = 0;
  gEnhancePreviewBlocked = 0;
  gEnhanceProgressHook = ShowEnhanceProgress;
  gEnhanceSendCommandHook = SendEnhanceCommand;
  InstallTransmitHooks();
  InstallKplHooks();
  // Spine tables store the patient position of their marks.
  gSpinePatientCoords = ImageToPatientCoords;
  gIsoCursorList = nullptr;
  gScoutSessionActive = 0;

  InitStudyTable();

  RECT client;
  GetClientRect((HWND)gMainWindow, &client);
  SetImageArea(client.right - client.left, client.bottom - client.top);

  gActiveStudy = nullptr;
  CreateMenuLock();
  RefreshMenuBar();
  // The first refresh has pruned the bar, which then needs fewer rows: the area is
  // the client area under the final bar.
  GetClientRect((HWND)gMainWindow, &client);
  if (client.right - client.left != gImageAreaRight || client.bottom - client.top != gImageAreaBottom)
    SetImageArea(client.right - client.left, client.bottom - client.top);
  SetScreenFormat(nullptr, gScreenFormat);

  HMENU pop = LoadMenuA((HINSTANCE)gInstance, "PopMenu");
  gImagePopup = pop ? GetSubMenu(pop, 0) : nullptr;
}

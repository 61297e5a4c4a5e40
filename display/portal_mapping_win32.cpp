// The window side of the mapping: clearing the image area and handing the page's
// studies to the scouting screen.
#include <windows.h>

#include "display/portal_mapping.h"
#include "state/command_ids.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"

void ClearImageArea() {
  HWND window = (HWND)gMainWindow;
  if (!window) return;
  HDC dc = GetDC(window);
  if (!dc) return;
  RECT client;
  GetClientRect(window, &client);
  HRGN region = CreateRectRgnIndirect(&client);
  if (region) {
    FillRgn(dc, region, (HBRUSH)GetStockObject(BLACK_BRUSH));
    DeleteObject(region);
  }
  ReleaseDC(window, dc);
}

bool StartScoutFromPage(StudyRecord* series[3]) {
  if (!series) return false;
  if (!CollectScoutSeriesFromPage(series)) {
    series[0] = nullptr;
    return false;
  }
  SetModeIndicator("");
  ForceLockQmv();
  OperatingMode = ModeIdle;
  PostMessageA((HWND)gMainWindow, WM_COMMAND, CmdActivateScouting, 0);
  return true;
}

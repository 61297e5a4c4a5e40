// The Format menu's check marks.
#include <windows.h>

#include "display/display_settings.h"
#include "display/screen_formats.h"
#include "state/command_ids.h"
#include "state/main_window.h"

// CheckMenuItem changes just the item it is given, so all six format marks are cleared before one
// is set. An out-of-range format yields command 0 and leaves the six unmarked.
void CheckFormatMenu(int32_t format) {
  HMENU bar = (HMENU)gMenuBar;
  if (!bar) return;
  CheckMenuItem(bar, CmdBySlice, MF_BYCOMMAND | (gDisplayByEcho == 0 ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(bar, CmdByEcho, MF_BYCOMMAND | (gDisplayByEcho == 1 ? MF_CHECKED : MF_UNCHECKED));
  for (int32_t f = 0; f < kScreenFormats; f++) CheckMenuItem(bar, FormatMenuCommand(f), MF_BYCOMMAND | MF_UNCHECKED);
  uint32_t command = FormatMenuCommand(format);
  if (command) CheckMenuItem(bar, command, MF_BYCOMMAND | MF_CHECKED);
}

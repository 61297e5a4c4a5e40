// The study menu on the menu bar.
#include <windows.h>

#include <cstdio>

#include "display/study_menu.h"
#include "state/command_ids.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "store/study_table.h"

// Position on the bar of the item with the command, -1 when none.
static int BarPosition(HMENU bar, UINT command) {
  int count = GetMenuItemCount(bar);
  for (int i = 0; i < count; i++)
    if (GetMenuItemID(bar, i) == command) return i;
  return -1;
}

static void SetItem(HMENU bar, UINT command, const char* text, UINT state) {
  ModifyMenuA(bar, command, MF_BYCOMMAND | MF_STRING | state, command, text);
}

void UpdateStudyMenu(StudyRecord* active) {
  HMENU bar = (HMENU)gMenuBar;
  if (!bar) return;
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  char closeText[96];
  snprintf(closeText, sizeof(closeText), "Close");
  char label[64];
  int32_t open = 0, activePosition = 0;
  for (int32_t i = 0; i < kDiskStudySlots && gOpenStudies[i]; i++) {
    char text[512];
    StudyMenuItemText(i, text, sizeof(text));
    UINT flags = MF_STRING;
    if (gOpenStudies[i] == active) {
      flags |= MF_CHECKED;
      activePosition = i + 1;
      StudyCloseLabel(active, label, sizeof(label));
      snprintf(closeText, sizeof(closeText), "Close (%s)  ", label);
    }
    AppendMenuA(popup, flags, StudyMenuCommand(i), text);
    open++;
  }
  // A study on screen that the list does not hold (a derived study: the enhancement
  // preview, an interleave or a copy) is counted as one more, so that the title never
  // reads "Study 0/n".
  int32_t shown = open;
  if (active && activePosition == 0 && active->kind != StudyFree && active->kind != StudyBuilding &&
      active->images) {
    char text[512];
    StudyMenuTextOf(active, open + 1, text, sizeof(text));
    AppendMenuA(popup, MF_STRING | MF_CHECKED, StudyMenuCommand(open), text);
    shown = open + 1;
    activePosition = shown;
    StudyCloseLabel(active, label, sizeof(label));
    snprintf(closeText, sizeof(closeText), "Close (%s)  ", label);
  }

  bool worker = OperatingMode == ModeWorkerRunning;
  char pageText[32] = "";
  if (shown > 0 && !gScoutSessionActive)
    snprintf(pageText, sizeof(pageText), "Study %d/%d", (int)activePosition, (int)shown);
  if (open == 0 || gScoutSessionActive) {
    SetItem(bar, CmdPrevStudyItem, "", MF_DISABLED);
    SetItem(bar, CmdNextStudyItem, "", MF_DISABLED);
  } else {
    SetItem(bar, CmdPrevStudyItem, "    <<", worker ? MF_GRAYED : MF_ENABLED);
    SetItem(bar, CmdNextStudyItem, ">>    ", worker ? MF_GRAYED : MF_ENABLED);
  }

  UINT closeState = worker ? MF_GRAYED : MF_ENABLED;
  if (gScoutSessionActive) {
    StudyCloseLabel(active, label, sizeof(label));
    snprintf(closeText, sizeof(closeText), "Close (%s)  ", label);
    closeState = MF_GRAYED;
  }
  SetItem(bar, CmdCloseActiveStudy, closeText, closeState);
  SetItem(bar, CmdClose, closeText, closeState);

  // The study item is a plain item until its first popup; after that it is found as
  // the popup just before ">>".
  int next = BarPosition(bar, CmdNextStudyItem);
  int old = BarPosition(bar, CmdStudyMenu);
  if (old < 0 && next > 0 && GetSubMenu(bar, next - 1)) old = next - 1;
  if (old >= 0) {
    DeleteMenu(bar, (UINT)old, MF_BYPOSITION);
    next = BarPosition(bar, CmdNextStudyItem);
  }
  UINT state = (shown == 0 || worker) ? (MF_GRAYED | MF_DISABLED) : MF_ENABLED;
  bool inserted = next >= 0 && InsertMenuA(bar, (UINT)next, MF_BYPOSITION | MF_POPUP | MF_STRING | state,
                                           (UINT_PTR)popup, pageText);
  if (!inserted) DestroyMenu(popup);
  RedrawMenuBar();
}

// The study menu on the menu bar.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// What the bar was last given: every text and state set below, in order, and the
// popup inserted. A page step calls this for every page, and rebuilding the popup
// and redrawing the bar is dearer than painting the page: when nothing would change
// and the bar still shows it, the bar is left alone.
static std::string sShown;
static HMENU sShownBar = nullptr, sShownPopup = nullptr;

static UINT StateOf(HMENU bar, UINT command) {
  return GetMenuState(bar, command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
}

// The bar shows what wanted describes: the same texts were set on this bar, the
// popup is still the item before ">>", and no item's state was changed since.
static bool BarShows(HMENU bar, const std::string& wanted, const UINT* commands, const UINT* states, int count) {
  if (bar != sShownBar || !sShownPopup || wanted != sShown) return false;
  int next = BarPosition(bar, CmdNextStudyItem);
  if (next < 1 || GetSubMenu(bar, next - 1) != sShownPopup) return false;
  for (int i = 0; i < count; i++)
    if (StateOf(bar, commands[i]) != (states[i] & (MF_GRAYED | MF_DISABLED | MF_CHECKED))) return false;
  UINT popupState = GetMenuState(bar, (UINT)(next - 1), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED);
  return popupState == (states[count] & (MF_GRAYED | MF_DISABLED));
}

void UpdateStudyMenu(StudyRecord* active) {
  HMENU bar = (HMENU)gMenuBar;
  if (!bar) return;
  {
    // The texts and states the rebuild below sets, to tell whether anything changes.
    std::string wanted;
    char text[512], label[64], closeText[96] = "Close";
    int32_t open = 0, activePosition = 0;
    for (int32_t i = 0; i < kDiskStudySlots && gOpenStudies[i]; i++) {
      StudyMenuItemText(i, text, sizeof(text));
      wanted += text;
      wanted += gOpenStudies[i] == active ? "\x01" : "\x02";
      if (gOpenStudies[i] == active) {
        activePosition = i + 1;
        StudyCloseLabel(active, label, sizeof(label));
        snprintf(closeText, sizeof(closeText), "Close (%s)  ", label);
      }
      open++;
    }
    bool worker = OperatingMode == ModeWorkerRunning;
    UINT closeState = worker ? MF_GRAYED : MF_ENABLED;
    if (gScoutSessionActive) {
      StudyCloseLabel(active, label, sizeof(label));
      snprintf(closeText, sizeof(closeText), "Close (%s)  ", label);
      closeState = MF_GRAYED;
    }
    bool none = open == 0 || gScoutSessionActive;
    UINT stepState = none ? MF_DISABLED : worker ? MF_GRAYED : MF_ENABLED;
    snprintf(text, sizeof(text), "|%d|%d|%d|%d|%s", (int)open, (int)activePosition, (int)worker,
             (int)gScoutSessionActive, closeText);
    wanted += text;
    const UINT commands[4] = {CmdPrevStudyItem, CmdNextStudyItem, CmdCloseActiveStudy, CmdClose};
    const UINT states[5] = {stepState, stepState, closeState, closeState,
                            (open == 0 || worker) ? (UINT)(MF_GRAYED | MF_DISABLED) : (UINT)MF_ENABLED};
    if (BarShows(bar, wanted, commands, states, 4)) return;
    sShown = wanted;
  }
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
  sShownBar = bar;
  sShownPopup = inserted ? popup : nullptr;
  RedrawMenuBar();
}

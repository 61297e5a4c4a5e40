// The menu bar as the program's status line: the first-refresh pruning, greying,
// run-time captions, the mode item and the lock and scout bitmaps; and the image
// and enhancement-preview popups' state.
#pragma once
#include <cstdint>

#include "state/main_window.h"

enum MenuBitmapId {
  MenuBitmapUnlocked,
  MenuBitmapLocked,
  MenuBitmapLocked1, // locked during console scouting and in modes 44, 45
  MenuBitmapScout,
  MenuBitmapCancelScout,
  MenuBitmapFrameSelection,
  kMenuBitmapCount,
};

enum LockIndicatorValue { LockIndicatorFree, LockIndicatorLocked, LockIndicatorScouting };

// 1 until the first RefreshMenuBar (and the first RefreshPopupMenu) has pruned the
// menu loaded from the resources.
extern int32_t gMenuBarFirstRefresh;
extern int32_t gImagePopupFirstRefresh;
// How often the menu bar was redrawn; tests read it.
extern volatile long gMenuBarRedraws;

// The bitmap resource, loaded from gInstance at its first use; null when missing.
GdiHandle LoadMenuBitmap(int id);
// Deletes the loaded bitmaps; at exit, after the menus that show them.
void FreeMenuBitmaps();
// DrawMenuBar of the main window; its result. Inside a hold on this thread the
// redraw is put off to the hold's end (the result is then 1).
int RedrawMenuBar();
// A command's steps that change the bar several times with nothing shown between
// them take one redraw: redraws asked on the calling thread between the hold and
// its release are made once, at the outermost release (other threads redraw at
// once). The release gives that redraw's result, or 1 when none was asked.
void HoldMenuBarRedraws();
int ReleaseMenuBarRedraws();
// Puts the lock picture on item 4135 (no redraw; nothing once the item is pruned).
void ShowLockIndicator(int indicator);

// The mode item: the text, or without one the current mode's caption (in frame
// selection a picture). Redraws the bar only when the caption changes.
void SetModeIndicator(const char* text);
// "%s %d%% Complete" on the mode item.
void ShowProgressCaption(const char* label, int percent);
void ShowMouseModeCaption();
void ShowScoutMenuBitmap(int flag);

// Prunes once, enables everything, sets the captions; the redraw's result.
int RefreshMenuBar();
void EnableAllMenuItems();
void GrayAllMenus();
int SetFrameSelectionMenus();
void SetFilmCaption();
void SetScrollCaptions();
void TidyMenuSeparators();

// Position of the item whose text, every "&" removed, equals the caption with its
// "&" removed; -1 when none.
int FindMenuItemByCaption(MenuHandle menu, const char* caption);
// Greys or removes the item found by caption; a caption not found is reported with
// a box and gives false.
bool DisableItemByName(MenuHandle menu, const char* caption);
bool RemoveMenuBranch(MenuHandle menu, const char* caption);

void RefreshPopupMenu();
void EnablePreviewPopup();

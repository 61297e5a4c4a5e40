// The menu bar's state. The bar's popups stand at fixed positions (File 0 .. Create
// 8); the first refresh removes items inside them but never a top-level popup.
#include <windows.h>

#include "state/menu_state_win32.h"

#include <cstdio>
#include <cstring>

#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/operating_mode.h"
#include "state/print_settings.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "store/ini.h"

// Stays 1 until RefreshMenuBar has met an existing bar. Pruning must happen once per bar: a second
// pass would no longer find the removed branches and would raise an error box for each.
int32_t gMenuBarFirstRefresh = 1;
int32_t gImagePopupFirstRefresh = 1;
// Counts the redraws that were not held back, including those asked for before the main window
// exists. It is raised with an interlocked call because more than one thread may redraw.
volatile long gMenuBarRedraws = 0;

// Zero-based positions for GetSubMenu. They hold only while no popup is inserted or deleted ahead
// of them on the bar.
enum {
  PopupFile = 0,
  PopupZoom = 2,
  PopupWindow = 3,
  PopupDisplay = 5,
  PopupOperations = 6,
  PopupMeasurements = 7,
  PopupCreate = 8,
};

static const int kMenuTextSize = 1024; // item texts are read up to 1023 characters
static const int kModeCaptionSize = 256;

// The mode item's text as shown last, and the bar it was shown on: the first call
// for a bar always sets the item.
static char sModeCaption[kModeCaptionSize];
static HMENU sModeCaptionBar = nullptr;

// The bitmap id is the index into this table, so the order of the names must follow the order of
// the ids.
static const char* const kMenuBitmapNames[kMenuBitmapCount] = {
    ResBitmapUnlocked,   ResBitmapLocked,      ResBitmapLocked1,
    ResBitmapScout,      ResBitmapCancelScout, ResBitmapFrameSelection,
};
// Filled on first use by LoadMenuBitmap; null means not loaded yet, or freed again.
static HBITMAP volatile sMenuBitmaps[kMenuBitmapCount];

static HMENU Bar() { return (HMENU)gMenuBar; }

// Null comes back without a bar or when the position holds no popup. The small item helpers below
// accept a null menu, so callers may pass this result straight on.
static HMENU BarPopup(int position) {
  HMENU bar = Bar();
  return bar ? GetSubMenu(bar, position) : nullptr;
}

// Loads each bitmap once and hands out the cached handle afterwards. The cache keeps ownership:
// callers must not delete the handle. A failed load is not remembered, so the next call tries
// again.
GdiHandle LoadMenuBitmap(int id) {
  if (id < 0 || id >= kMenuBitmapCount) return nullptr;
  HBITMAP bitmap = sMenuBitmaps[id];
  if (bitmap) return bitmap;
  bitmap = LoadBitmapA((HINSTANCE)gInstance, kMenuBitmapNames[id]);
  if (!bitmap) return nullptr;
  // Both threads may get here first; the loser gives its copy back.
  HBITMAP previous = (HBITMAP)InterlockedCompareExchangePointer((PVOID volatile*)&sMenuBitmaps[id],
                                                                bitmap, nullptr);
  if (previous) {
    DeleteObject(bitmap);
    return previous;
  }
  return bitmap;
}

// Each handle is swapped for null before it is deleted, so no two calls can delete the same one.
// Menu items keep only the handle, not a copy of the picture, so call this when the menus no
// longer need drawing.
void FreeMenuBitmaps() {
  for (int i = 0; i < kMenuBitmapCount; i++) {
    HBITMAP bitmap = (HBITMAP)InterlockedExchangePointer((PVOID volatile*)&sMenuBitmaps[i], nullptr);
    if (bitmap) DeleteObject(bitmap);
  }
}

// The thread holding redraws (0 when none), its depth, and whether one is due.
static volatile DWORD sHoldingThread = 0;
// Holds nest. Two holds, three redraw requests and two releases lead to a single draw, made by the
// second release.
static int sHoldDepth = 0;
static bool sRedrawDue = false;

// Only the window's thread holds; another thread's hold meanwhile holds nothing.
void HoldMenuBarRedraws() {
  if (sHoldDepth > 0 && sHoldingThread != GetCurrentThreadId()) return;
  if (sHoldDepth++ == 0) {
    sRedrawDue = false;
    sHoldingThread = GetCurrentThreadId();
  }
}

// Returns 1 unless this is the outermost release with a redraw due; then the result is that of the
// draw itself. A release from a thread that holds nothing changes nothing.
int ReleaseMenuBarRedraws() {
  if (sHoldDepth <= 0 || sHoldingThread != GetCurrentThreadId()) return 1;
  if (--sHoldDepth > 0) return 1;
  // Must be cleared before the draw below, or RedrawMenuBar would take the hold as still active
  // and only mark the redraw as due again.
  sHoldingThread = 0;
  if (!sRedrawDue) return 1;
  sRedrawDue = false;
  return RedrawMenuBar();
}

// During a hold the holding thread gets 1 although nothing is drawn yet; any other thread still
// draws at once. Without a main window the result is 0.
int RedrawMenuBar() {
  if (sHoldingThread != 0 && sHoldingThread == GetCurrentThreadId()) {
    sRedrawDue = true;
    return 1;
  }
  InterlockedIncrement(&gMenuBarRedraws);
  if (!gMainWindow) return 0;
  return DrawMenuBar((HWND)gMainWindow) ? 1 : 0;
}

// ModifyMenuA replaces the whole item, so flags such as MF_RIGHTJUSTIFY have to be passed again
// each time, and an item greyed before comes back enabled. When the bitmap failed to load, the
// item keeps its former look.
static void SetItemBitmap(HMENU menu, UINT id, UINT extraFlags, HBITMAP bitmap) {
  if (!menu || !bitmap) return;
  ModifyMenuA(menu, id, MF_BYCOMMAND | MF_BITMAP | extraFlags, id, (LPCSTR)bitmap);
}

// Changes the text only; the item keeps its state and type.
static void SetItemText(HMENU menu, UINT id, const char* text) {
  if (!menu) return;
  MENUITEMINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = (LPSTR)text;
  // FALSE means the item is looked up by command number, which also searches the submenus. That is
  // why the bar can be passed for an item deep inside a popup, such as CmdPrintFormat.
  SetMenuItemInfoA(menu, id, FALSE, &info);
}

static void EnableItem(HMENU menu, UINT id, bool enable) {
  if (menu) EnableMenuItem(menu, id, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

// Needed for items that open a popup: they have no command number of their own to be found by.
static void EnablePosition(HMENU menu, int position, bool enable) {
  if (menu) EnableMenuItem(menu, (UINT)position, MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
}

static void DeleteItem(HMENU menu, UINT id) {
  if (menu) DeleteMenu(menu, id, MF_BYCOMMAND);
}

void ShowLockIndicator(int indicator) {
  // Any indicator other than locked or scouting shows the unlocked picture.
  int id = MenuBitmapUnlocked;
  if (indicator == LockIndicatorLocked) id = MenuBitmapLocked;
  if (indicator == LockIndicatorScouting) id = MenuBitmapLocked1;
  SetItemBitmap(Bar(), CmdLockIndicator, 0, (HBITMAP)LoadMenuBitmap(id));
}

// ---- Mode item ----

void SetModeIndicator(const char* text) {
  // A null text means the caption of the current operating mode, or a picture during frame
  // selection. A text given by the caller is shown even in frame selection, which lets progress
  // captions through.
  HMENU bar = Bar();
  if (!bar) return;
  if (!text && OperatingMode == ModeFrameSelection) {
    HBITMAP picture = (HBITMAP)LoadMenuBitmap(gScoutSessionActive ? MenuBitmapCancelScout
                                                                  : MenuBitmapFrameSelection);
    // The lock covers the item and the remembered caption together, so two threads cannot leave
    // one showing what the other does not record. The result of entering must be handed back to
    // LeaveMenuLock.
    bool entered = EnterMenuLock();
    SetItemBitmap(bar, CmdModeIndicator, MF_RIGHTJUSTIFY, picture);
    snprintf(sModeCaption, sizeof(sModeCaption), "%s", "ScoutPending");
    sModeCaptionBar = bar;
    LeaveMenuLock(entered);
    RedrawMenuBar();
    return;
  }
  if (!text) text = OperatingModeCaption(OperatingMode);
  char caption[kModeCaptionSize];
  // Cut to the size of the remembered caption before comparing; otherwise a text over 255
  // characters would differ on every call and redraw each time.
  snprintf(caption, sizeof(caption), "%s", text);

  bool entered = EnterMenuLock();
  bool changed = sModeCaptionBar != bar || strcmp(caption, sModeCaption) != 0;
  if (changed) {
    ModifyMenuA(bar, CmdModeIndicator, MF_BYCOMMAND | MF_STRING | MF_RIGHTJUSTIFY, CmdModeIndicator,
                caption);
    snprintf(sModeCaption, sizeof(sModeCaption), "%s", caption);
    sModeCaptionBar = bar;
  }
  LeaveMenuLock(entered);
  // Drawn after the lock is given back, so another thread waiting to set the caption is not held
  // up by the draw.
  if (changed) RedrawMenuBar();
}

// Label "Loading" and 40 give "Loading 40% Complete". Repeating the same percentage costs no
// redraw, because SetModeIndicator compares the caption first.
void ShowProgressCaption(const char* label, int percent) {
  char text[80];
  snprintf(text, sizeof(text), "%s %d%% Complete", label ? label : "", percent);
  SetModeIndicator(text);
}

void ShowMouseModeCaption() { SetModeIndicator(MouseModeCaption(gMouseMode)); }

// With flag 0, or when the picture cannot be loaded, the item turns into an empty, greyed text, so
// it keeps its place on the bar and its command number.
void ShowScoutMenuBitmap(int flag) {
  HMENU bar = Bar();
  if (bar) {
    HBITMAP picture = flag ? (HBITMAP)LoadMenuBitmap(MenuBitmapScout) : nullptr;
    if (picture)
      SetItemBitmap(bar, CmdScout, 0, picture);
    else
      ModifyMenuA(bar, CmdScout, MF_BYCOMMAND | MF_STRING | MF_GRAYED, CmdScout, "");
  }
  RedrawMenuBar();
}

// ---- Finding items by caption ----

static void CopyWithoutAmpersands(const char* text, char* out, size_t outSize) {
  // The ampersand only marks the underlined key in a menu text, so "S&NR" becomes "SNR". Text that
  // does not fit is cut, and the result is always terminated.
  size_t n = 0;
  for (const char* p = text; *p && n + 1 < outSize; p++)
    if (*p != '&') out[n++] = *p;
  out[n] = 0;
}

// Compares whole captions, case included, and returns the first match or -1. Submenus are not
// searched, and shortcut text after a tab counts as part of the caption.
int FindMenuItemByCaption(MenuHandle menu, const char* caption) {
  if (!menu || !caption) return -1;
  char wanted[kMenuTextSize];
  CopyWithoutAmpersands(caption, wanted, sizeof(wanted));
  int count = GetMenuItemCount((HMENU)menu);
  for (int i = 0; i < count; i++) {
    char text[kMenuTextSize] = "";
    char plain[kMenuTextSize];
    // Separators and bitmap items yield no text and are treated as empty, so they match only an
    // empty caption.
    if (GetMenuStringA((HMENU)menu, (UINT)i, text, sizeof(text), MF_BYPOSITION) <= 0) text[0] = 0;
    CopyWithoutAmpersands(text, plain, sizeof(plain));
    if (strcmp(plain, wanted) == 0) return i;
  }
  return -1;
}

static void ReportCaptionNotFound(const char* location, const char* caption) {
  char text[kMenuTextSize + 64];
  snprintf(text, sizeof(text), "Unable to find menu index for %s", caption ? caption : "");
  ReportError(location, text, ReportTrace | ReportBox);
}

// A missing caption raises an error box; EnableByCaption is the quiet choice for items that may
// have been pruned. The bar is not redrawn here, which is left to the caller.
bool DisableItemByName(MenuHandle menu, const char* caption) {
  int position = FindMenuItemByCaption(menu, caption);
  if (position < 0) {
    ReportCaptionNotFound("DisableItemByName", caption);
    return false;
  }
  EnablePosition((HMENU)menu, position, false);
  return true;
}

bool RemoveMenuBranch(MenuHandle menu, const char* caption) {
  int position = FindMenuItemByCaption(menu, caption);
  if (position < 0) {
    ReportCaptionNotFound("RemoveMenuBranch", caption);
    return false;
  }
  // Deleting an item that opens a submenu destroys the submenu too, so handles to it become
  // invalid. Items behind it move up one position.
  DeleteMenu((HMENU)menu, (UINT)position, MF_BYPOSITION);
  return true;
}

// For items that may have been pruned: nothing, and no report, when not found.
static void EnableByCaption(HMENU menu, const char* caption, bool enable) {
  int position = FindMenuItemByCaption(menu, caption);
  if (position >= 0) EnablePosition(menu, position, enable);
}

// Only the menu's text loses its ampersands here, so the caption must be given without any, unlike
// in FindMenuItemByCaption.
static bool TextIs(HMENU menu, int position, const char* caption) {
  char text[kMenuTextSize] = "";
  char plain[kMenuTextSize];
  if (GetMenuStringA(menu, (UINT)position, text, sizeof(text), MF_BYPOSITION) <= 0) text[0] = 0;
  CopyWithoutAmpersands(text, plain, sizeof(plain));
  return strcmp(plain, caption) == 0;
}

// ---- Enabling and greying ----

void EnableAllMenuItems() {
  HMENU bar = Bar();
  if (!bar) return;
  int count = GetMenuItemCount(bar);
  for (int i = 0; i < count; i++) {
    EnablePosition(bar, i, true);
    HMENU popup = GetSubMenu(bar, i);
    if (!popup) continue;
    int popupCount = GetMenuItemCount(popup);
    for (int j = 0; j < popupCount; j++) {
      EnablePosition(popup, j, true);
      HMENU inner = GetSubMenu(popup, j);
      if (!inner) continue;
      int innerCount = GetMenuItemCount(inner);
      for (int k = 0; k < innerCount; k++) EnablePosition(inner, k, true);
    }
  }
}

// Greying the bar's own items is enough to keep the popups from opening; the states inside them
// are left as they were.
void GrayAllMenus() {
  HMENU bar = Bar();
  if (bar) {
    int count = GetMenuItemCount(bar);
    for (int i = 0; i < count; i++) EnablePosition(bar, i, false);
  }
  RedrawMenuBar();
}

// ---- Captions ----

void SetScrollCaptions() {
  HMENU bar = Bar();
  if (!bar) return;
  bool stack = gStackMode != 0;
  // The text names the layout that is not in use, as the one to go to.
  SetItemText(bar, CmdTileStack, stack ? "=> TILE" : "=> STACK");

  // In tile layout the scroll and cross-reference items get empty texts instead of being deleted,
  // so they can be filled again when stacking starts.
  const char* scroll = "";
  if (stack) {
    switch (gScrollMode) {
      case ScrollOne:
        scroll = "Scroll ONE";
        break;
      case ScrollAll:
        scroll = "Scroll ALL";
        break;
      case ScrollLinked:
        scroll = "Scroll LINKED";
        break;
      default:
        scroll = "Scroll ???";
        break;
    }
  }
  SetItemText(bar, CmdScrollMode, scroll);

  char cross[32] = "";
  // The initial -1, never switched, reads as "OFF" like 0.
  if (stack) snprintf(cross, sizeof(cross), "Cross Ref. %s", gCrossReference == 1 ? "ON" : "OFF");
  SetItemText(bar, CmdCrossReference, cross);

  // The pruned ones among these are simply not found.
  EnableByCaption(BarPopup(PopupOperations), "Film Positional Comparison", stack);
  EnableByCaption(BarPopup(PopupZoom), "Copy Zoom Stack", stack);
  EnableByCaption(BarPopup(PopupWindow), "Copy Window Stack", stack);
  EnableByCaption(BarPopup(PopupDisplay), "Clear and Refresh Stack", stack);
  EnableByCaption(BarPopup(PopupCreate), "Save Stacked Studies", stack);
}

static void SetPrintFormatCaption() {
  char caption[128];
  // 4 rows, 5 columns, no DLT header and scan information on give "Print Format: 4 x 5 Standard
  // with Scan Info...".
  snprintf(caption, sizeof(caption), "Print Format: %d x %d %s%s...", (int)gPrintRows, (int)gPrintCols,
           gPrintDltHeader ? "DLT" : "Standard", gPrintScanInfo ? " with Scan Info" : "");
  SetItemText(Bar(), CmdPrintFormat, caption);
}

// Program-ini reads with their defaults; without a program ini every setting keeps
// its default.
static void ReadProgramIniText(const char* section, const char* key, const char* defaultText,
                               char* out) {
  // The default goes in first so that the buffer holds valid text even without a program ini. The
  // caller's buffer must have kIniTextSize bytes.
  snprintf(out, kIniTextSize, "%s", defaultText);
  if (gProgramIniPath[0]) ReadIniString(gProgramIniPath, section, key, defaultText, 0, out);
}

static int32_t ReadProgramIniNumber(const char* section, const char* key, int32_t defaultValue) {
  int32_t value = defaultValue;
  char defaultText[16];
  snprintf(defaultText, sizeof(defaultText), "%d", (int)defaultValue);
  if (gProgramIniPath[0]) ReadIniInt(gProgramIniPath, section, key, defaultText, 0, &value);
  return value;
}

void SetFilmCaption() {
  static const char kSection[] = "FilmDefaultValues";
  int32_t format = ReadProgramIniNumber(kSection, "Format", 4);
  int32_t copies = ReadProgramIniNumber(kSection, "Copies", 1);
  if (copies <= 0) copies = 1;
  int32_t autoFormat = ReadProgramIniNumber(kSection, "AutoFormat", 0);
  // Besides building the caption, this call updates the shared maximum format from the ini, so
  // calling it has an effect beyond the menu text.
  gFilmMaxFormat = ReadProgramIniNumber(kSection, "MaxFormat", 20);

  char caption[256];
  const char* copyWord = copies == 1 ? "Copy" : "Copies";
  // Auto format shows as a range only in tile layout. The defaults give "Film:  4 Up, 1 Copy";
  // with AutoFormat 1 and tiles it is "Film:  4 to 20 Up, 1 Copy, Auto".
  if (!autoFormat || gStackMode)
    snprintf(caption, sizeof(caption), "Film:  %d Up, %d %s", (int)format, (int)copies, copyWord);
  else
    snprintf(caption, sizeof(caption), "Film:  %d to %d Up, %d %s, Auto", (int)format,
             (int)gFilmMaxFormat, (int)copies, copyWord);

  // ScriptIndex counts from 1 with 0 for none, while the title keys count from 0: index 3 reads
  // FilmScriptTitle2.
  int32_t script = ReadProgramIniNumber(kSection, "ScriptIndex", 0);
  if (script > 0) {
    char key[32];
    snprintf(key, sizeof(key), "FilmScriptTitle%d", (int)(script - 1));
    char title[kIniTextSize];
    ReadProgramIniText(kSection, key, "", title);
    title[256] = 0; // at most 256 characters of the title
    size_t used = strlen(caption);
    snprintf(caption + used, sizeof(caption) - used, ", %s", title);
  }
  SetItemText(Bar(), CmdFilm, caption);
}

// ---- Pruning ----

static bool IsSeparator(HMENU menu, int position) {
  MENUITEMINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE;
  // An item that cannot be queried counts as no separator, so TidyMenuSeparators never deletes it.
  if (!GetMenuItemInfoA(menu, (UINT)position, TRUE, &info)) return false;
  return (info.fType & MFT_SEPARATOR) != 0;
}

// Removes separators at the top, at the bottom and in a row. With S for a separator, S A S S B S
// ends up as A S B.
void TidyMenuSeparators() {
  HMENU bar = Bar();
  if (!bar) return;
  int popups = GetMenuItemCount(bar);
  for (int p = 0; p < popups; p++) {
    HMENU popup = GetSubMenu(bar, p);
    if (!popup) continue;
    int count = GetMenuItemCount(popup);
    bool afterSeparator = true; // a separator at the top is surplus
    for (int i = 0; i < count;) {
      if (IsSeparator(popup, i)) {
        if (afterSeparator) {
          DeleteMenu(popup, (UINT)i, MF_BYPOSITION);
          count--;
          // The next item has moved into position i, so i must not advance, or that item would be
          // skipped.
          continue;
        }
        afterSeparator = true;
      } else {
        afterSeparator = false;
      }
      i++;
    }
    // The loop above keeps one separator after the last real item; this takes it off. It also
    // stops cleanly at an empty popup.
    while (count > 0 && IsSeparator(popup, count - 1)) {
      DeleteMenu(popup, (UINT)(count - 1), MF_BYPOSITION);
      count--;
    }
  }
}

static void PruneMenuBar() {
  HMENU bar = Bar();
  if (!bar) return;
  DeleteItem(bar, CmdAutoEnhance);
  DeleteItem(bar, CmdLockIndicator);
  DeleteItem(bar, CmdScout);
  DeleteItem(BarPopup(PopupDisplay), CmdInterpolation);
  DeleteItem(BarPopup(PopupFile), CmdPrintDicomCamera);

  HMENU window = BarPopup(PopupWindow);
  DeleteItem(window, CmdReverseWindow);
  DeleteItem(window, CmdPresetWindows);
  DeleteItem(window, CmdWindowBlack);
  DeleteItem(window, CmdWindowWhite);

  int displayPosition = FindMenuItemByCaption(bar, "Display");
  HMENU display = displayPosition >= 0 ? GetSubMenu(bar, displayPosition) : nullptr;
  if (display) {
    RemoveMenuBranch(display, "Arrows");
    RemoveMenuBranch(display, "Grid");
    RemoveMenuBranch(display, "Gray Levels");
  }

  HMENU operations = BarPopup(PopupOperations);
  if (operations) {
    while (GetMenuItemCount(operations) > 0) DeleteMenu(operations, 0, MF_BYPOSITION);
    // The popup is emptied and rebuilt in place, so its handle and its position on the bar stay
    // valid for BarPopup.
    AppendMenuA(operations, MF_STRING, CmdSelectAll, "Select All");
    AppendMenuA(operations, MF_STRING, CmdSelectNone, "Select None");
    AppendMenuA(operations, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(operations, MF_STRING, CmdSelectAllStudies, "Select All in All Studies");
    AppendMenuA(operations, MF_STRING, CmdSelectNoneStudies, "Select None in All Studies");
  }

  HMENU measurements = BarPopup(PopupMeasurements);
  if (measurements) {
    RemoveMenuBranch(measurements, "Centering Cursor");
    DeleteItem(measurements, CmdIntensityProfile);
    RemoveMenuBranch(measurements, "S&NR");
  }

  char spineFolder[kIniTextSize];
  ReadProgramIniText("MenuSettings", "SMDir", "", spineFolder);
  // Any text in SMDir turns the spine items on. Without it their branch goes, and so do "Reformat
  // Study" and the local save further down.
  bool spine = spineFolder[0] != 0;
  if (spine) {
    EnableItem(bar, CmdSpineMeasurements, true);
    EnableItem(bar, CmdJoinStudies, true);
  } else if (measurements) {
    RemoveMenuBranch(measurements, "Spine Functions");
  }

  HMENU create = BarPopup(PopupCreate);
  if (create) {
    DeleteItem(create, CmdSaveToDatabase);
    DeleteItem(create, CmdCompositeStudy);
    DeleteItem(create, CmdSaveStackedStudies);
    DeleteItem(create, CmdReverseSliceOrder);
    if (!spine) {
      RemoveMenuBranch(create, "Reformat Study");
      DeleteItem(create, CmdSaveStudyLocally);
    }
  }
  // Has to come last, since the removals above can leave separators at an end or next to each
  // other.
  TidyMenuSeparators();
}

// Pruning comes first and enabling second; SetScrollCaptions then greys the stack-only items again
// in tile layout. Enabling after it would leave them selectable. Without a bar the first-refresh
// flag stays set for a later call.
int RefreshMenuBar() {
  if (gMenuBarFirstRefresh && Bar()) {
    PruneMenuBar();
    gMenuBarFirstRefresh = 0;
  }
  EnableAllMenuItems();
  SetScrollCaptions();
  SetPrintFormatCaption();
  return RedrawMenuBar();
}

// ---- Frame selection ----

int SetFrameSelectionMenus() {
  HMENU bar = Bar();
  // Starts from everything enabled, so greying left from an earlier mode does not linger.
  EnableAllMenuItems();
  if (bar) {
    DisableItemByName(bar, "Zoom");
    DisableItemByName(bar, "Window");
    DisableItemByName(bar, "ROI");
    EnableItem(bar, CmdOpenStudy, false);
    EnableItem(bar, CmdOpenStackedStudies, false);
    EnableItem(bar, CmdSystemInformation, false);
    EnableItem(bar, CmdExit, false);

    HMENU display = BarPopup(PopupDisplay);
    if (display) {
      int count = GetMenuItemCount(display);
      for (int i = 0; i < count; i++) {
        // Paging and the slice or echo order stay usable while frames are selected; flipping does
        // too, except during a scouting session.
        if (TextIs(display, i, "Next Page") || TextIs(display, i, "Previous Page") ||
            TextIs(display, i, "By Slice") || TextIs(display, i, "By Echo"))
          continue;
        if (TextIs(display, i, "Flip Image") && !gScoutSessionActive) continue;
        EnablePosition(display, i, false);
      }
    }
  }

  SetFilmCaption();
  if (bar) {
    EnableItem(bar, CmdFilmPositionalComparison, false);
    EnableItem(bar, CmdSaveSettings, false);
    EnableItem(bar, CmdImageEnhancement, false);
    EnableItem(bar, CmdBrightBalance, false);
    EnableItem(bar, CmdLowPassFilter, false);
    EnableItem(bar, CmdConvertTrackerFile, false);

    HMENU measurements = BarPopup(PopupMeasurements);
    if (measurements) {
      int count = GetMenuItemCount(measurements);
      // Everything is greyed first, then "Spine Functions" is opened again and its two commands
      // are greyed by number. The quiet lookup is used because the branch may have been pruned.
      for (int i = 0; i < count; i++) EnablePosition(measurements, i, false);
      EnableByCaption(measurements, "Spine Functions", true);
      EnableItem(measurements, CmdSpineMeasurements, false);
      EnableItem(measurements, CmdJoinStudies, false);
    }

    HMENU create = BarPopup(PopupCreate);
    if (create) {
      int count = GetMenuItemCount(create);
      for (int i = 0; i < count; i++) {
        if (TextIs(create, i, "Save Study to Database") || TextIs(create, i, "Reformat Study")) continue;
        EnablePosition(create, i, false);
      }
    }

    EnableItem(bar, CmdInfo, false);
    EnableItem(bar, CmdTileStack, false);
    EnableItem(bar, CmdHelp, false);
  }

  if (gScoutSessionActive) {
    if (bar) {
      // During a scouting session whole popups are closed as well, which overrides the items left
      // enabled inside them.
      DisableItemByName(bar, "File");
      DisableItemByName(bar, "Operations");
      DisableItemByName(bar, "Measurements");
      DisableItemByName(bar, "Create");
      DisableItemByName(bar, "Close All");
    }
    ShowScoutMenuBitmap(1);
  } else {
    ShowScoutMenuBitmap(0);
  }
  return RedrawMenuBar();
}

// ---- Popups ----

void RefreshPopupMenu() {
  HMENU popup = (HMENU)gImagePopup;
  if (!popup) return;
  if (gImagePopupFirstRefresh) {
    DeleteItem(popup, CmdCenteringCursor);
    int windowPosition = FindMenuItemByCaption(popup, "Window");
    // If "Window" is not found the handle is null, and the deletions below do nothing.
    HMENU window = windowPosition >= 0 ? GetSubMenu(popup, windowPosition) : nullptr;
    DeleteItem(window, CmdReverseWindow);
    DeleteItem(window, CmdPresetWindows);
    DeleteItem(window, CmdWindowBlack);
    DeleteItem(window, CmdWindowWhite);
    RemoveMenuBranch(popup, "ROI");
    RemoveMenuBranch(popup, "Operations");
    gImagePopupFirstRefresh = 0;
  }
  int count = GetMenuItemCount(popup);
  // Covers only the popup's own items, not its submenus. No redraw is needed, as a popup is drawn
  // when it opens.
  for (int i = 0; i < count; i++) EnablePosition(popup, i, true);
  bool stack = gStackMode != 0;
  // Looked up by number after the general enabling, so these three are selectable only in stack
  // layout, wherever they sit in the popup.
  EnableItem(popup, CmdCopyZoomStack, stack);
  EnableItem(popup, CmdCopyWindowStack, stack);
  EnableItem(popup, CmdClearRefreshStack, stack);
}

void EnablePreviewPopup() {
  HMENU popup = (HMENU)gPreviewPopup;
  if (!popup) return;
  int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; i++) EnablePosition(popup, i, true);
}

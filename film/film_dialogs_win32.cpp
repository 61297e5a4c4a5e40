// The print format, film setup and DICOM camera dialogs.
#include "film/film_dialogs_win32.h"

#include <cstdio>
#include <cstdlib>

#include "film/film_dialog_rules.h"
#include "film/film_services.h"
#include "state/command_ids.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/print_settings.h"
#include "state/display_state.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/message_box_win32.h"
#include "store/study_table.h"

// Checks the index-th control of the group and unchecks the others.
static void CheckRadioGroup(HWND dialog, const int* controls, int count, int index) {
  // An index of -1 matches no control and so clears the whole group.
  for (int i = 0; i < count; i++) CheckDlgButton(dialog, controls[i], i == index ? BST_CHECKED : BST_UNCHECKED);
}

// Reads the leading number of a field, so "3x" gives 3. When strtol finds no digits it leaves end
// at the start of the text, and the fallback is returned; an empty field is therefore told apart
// from a typed 0.
static int DialogInt(HWND dialog, int control, int fallback) {
  char text[32] = "";
  GetDlgItemTextA(dialog, control, text, sizeof(text));
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  return end == text ? fallback : (int)v;
}

static void SetDialogInt(HWND dialog, int control, int value) {
  char text[16];
  snprintf(text, sizeof(text), "%d", value);
  SetDlgItemTextA(dialog, control, text);
}

static void SetScroll(HWND dialog, int control, int low, int high, int position) {
  HWND bar = GetDlgItem(dialog, control);
  // The range is set without a redraw because the position call after it redraws the bar.
  SetScrollRange(bar, SB_CTL, low, high, FALSE);
  SetScrollPos(bar, SB_CTL, position, TRUE);
}

static void RefreshMenusForMode() {
  if (OperatingMode == ModeFrameSelection)
    SetFrameSelectionMenus();
  else
    RefreshMenuBar();
}

// ---- Print Format ----

static int32_t gSavedRows, gSavedCols;

// Field and scroll bar are set together so that they cannot show different numbers; 1..6 is the
// range of the bar for rows and columns alike.
static void SetLayoutValue(HWND dialog, int valueControl, int barControl, int value) {
  SetDialogInt(dialog, valueControl, value);
  SetScroll(dialog, barControl, 1, 6, value);
}

// Moves the controls into the print globals first and then writes those globals to the [Print]
// section. A rows or columns field without a number keeps the current setting, since that setting
// is the fallback.
static void SavePrintFormat(HWND dialog) {
  gPrintRows = DialogInt(dialog, 1116, gPrintRows);
  gPrintCols = DialogInt(dialog, 1117, gPrintCols);
  gPrintScanInfo = IsDlgButtonChecked(dialog, 1124) == BST_CHECKED;
  gPrintPageHeader = IsDlgButtonChecked(dialog, 1340) == BST_CHECKED;
  gPrintDltHeader = IsDlgButtonChecked(dialog, 1368) == BST_CHECKED;
  WriteIniInt(gProgramIniPath, "Print", "Rows", gPrintRows);
  WriteIniInt(gProgramIniPath, "Print", "Cols", gPrintCols);
  WriteIniString(gProgramIniPath, "Print", "ScanInfo", gPrintScanInfo ? "1" : "0");
  WriteIniString(gProgramIniPath, "Print", "PageHeader", gPrintPageHeader ? "1" : "0");
  WriteIniString(gProgramIniPath, "Print", "DLTHeader", gPrintDltHeader ? "1" : "0");
}

INT_PTR CALLBACK PrintFormatDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG:
      // Kept for Cancel, which copies both values back.
      gSavedRows = gPrintRows;
      gSavedCols = gPrintCols;
      SetLayoutValue(dialog, 1116, 1118, gPrintRows);
      SetLayoutValue(dialog, 1117, 1119, gPrintCols);
      CheckDlgButton(dialog, 1124, gPrintScanInfo ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, 1340, gPrintPageHeader ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, 1368, gPrintDltHeader ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_VSCROLL: {
      int bar = GetDlgCtrlID((HWND)lp);
      // Finds the field that belongs to the bar: 1118 drives rows in 1116, 1119 drives columns in
      // 1117. 0 marks a foreign bar, which is left to the default handling.
      int valueControl = bar == 1118 ? 1116 : bar == 1119 ? 1117 : 0;
      if (!valueControl) return FALSE;
      int value = DialogInt(dialog, valueControl, 1);
      // The up arrow raises the number and the down arrow lowers it, stopping at 6 and 1. Other
      // scroll codes, such as dragging the thumb, are taken but change nothing.
      if (LOWORD(wp) == SB_LINEUP)
        value = value + 1 > 6 ? 6 : value + 1;
      else if (LOWORD(wp) == SB_LINEDOWN)
        value = value - 1 < 1 ? 1 : value - 1;
      else
        return TRUE;
      SetLayoutValue(dialog, valueControl, bar, value);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case 1340:
          // The page header and the DLT header exclude each other. Setting a check box from code
          // sends no click, so this case and the next do not trigger one another.
          if (IsDlgButtonChecked(dialog, 1340) == BST_CHECKED) CheckDlgButton(dialog, 1368, BST_UNCHECKED);
          return TRUE;
        case 1368:
          // Only checking the box forces the layout; unchecking it leaves the 1 by 4 layout and
          // the cleared boxes as they are.
          if (IsDlgButtonChecked(dialog, 1368) == BST_CHECKED) {
            // The DLT layout: one row of four, no scan-information frames.
            CheckDlgButton(dialog, 1340, BST_UNCHECKED);
            SetLayoutValue(dialog, 1116, 1118, 1);
            SetLayoutValue(dialog, 1117, 1119, 4);
            CheckDlgButton(dialog, 1124, BST_UNCHECKED);
          }
          return TRUE;
        case IDOK:
        case 3:
        case 4:
          // Saving has to come before the print commands. SendMessageA returns only when the main
          // window has handled the command, so the command runs with the new settings already
          // stored and the dialog still open.
          SavePrintFormat(dialog);
          if (LOWORD(wp) == 3) SendMessageA((HWND)gMainWindow, WM_COMMAND, CmdPrintAllDisplayed, 0);
          if (LOWORD(wp) == 4) SendMessageA((HWND)gMainWindow, WM_COMMAND, CmdPrint, 0);
          RefreshMenuBar();
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          gPrintRows = gSavedRows;
          gPrintCols = gSavedCols;
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- Film Setup ----

static const int kMinRadios[kFilmFormatCount] = {1021, 1022, 1388, 1387, 1386, 1385, 1384, 1383, 1382, 1381};
// Entry i of both radio tables belongs to kFilmFormats[i]: index 4 is min radio 1386, max radio
// 1142 and 15 images per sheet. A change in the order of one table needs the same change in the
// others.
static const int kMaxRadios[kFilmFormatCount] = {1155, 1156, 1148, 1149, 1142, 1143, 1144, 1145, 1146, 1147};

// Brings all format radios in line with gFilmFormatIndex, gFilmMaxFormatIndex and gFilmAutoFormat.
// It has to run after any of the three changes, because it also limits the max index, not only the
// display.
static void ShowFilmRadios(HWND dialog) {
  bool minEnabled[kFilmFormatCount], maxEnabled[kFilmFormatCount];
  FilmRadioStates(gFilmFormatIndex, &gFilmMaxFormatIndex, gFilmAutoFormat, minEnabled, maxEnabled);
  // FilmRadioStates may just have lowered the max index, so the image count is taken from the
  // table again. With format index 8 and max index 9 the max becomes index 8, which is 4 images.
  // An index of -1 keeps the number read from the ini.
  if (gFilmMaxFormatIndex >= 0) gFilmMaxFormat = kFilmFormats[gFilmMaxFormatIndex];
  CheckRadioGroup(dialog, kMinRadios, kFilmFormatCount, gFilmFormatIndex);
  CheckRadioGroup(dialog, kMaxRadios, kFilmFormatCount, gFilmAutoFormat ? gFilmMaxFormatIndex : -1);
  for (int i = 0; i < kFilmFormatCount; i++) {
    EnableWindow(GetDlgItem(dialog, kMinRadios[i]), minEnabled[i]);
    EnableWindow(GetDlgItem(dialog, kMaxRadios[i]), maxEnabled[i]);
    ShowWindow(GetDlgItem(dialog, kMaxRadios[i]), gFilmAutoFormat ? SW_SHOW : SW_HIDE);
  }
  ShowWindow(GetDlgItem(dialog, 1152), gFilmAutoFormat ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, 1151), gFilmAutoFormat ? SW_SHOW : SW_HIDE);
  CheckDlgButton(dialog, 1150, gFilmAutoFormat ? BST_CHECKED : BST_UNCHECKED);
}

// Stores the clamped number as well as showing it, so field, bar and gFilmCopies agree: 0 becomes
// 1 and 15 becomes 10.
static void ShowCopies(HWND dialog, int32_t copies) {
  gFilmCopies = ClampCopies(copies);
  SetDialogInt(dialog, 1003, gFilmCopies);
  SetScroll(dialog, 1153, 1, 10, gFilmCopies);
}

static int32_t FilmIni(const char* key, const char* fallback) {
  // The fallback is also the starting value, so the result is defined even if the read stores
  // nothing.
  int32_t value = atoi(fallback);
  ReadIniInt(gProgramIniPath, "FilmDefaultValues", key, fallback, 0, &value);
  return value;
}

static WNDPROC gCopiesEditBase = nullptr;

// Enter in the copies field acts as leaving it.
static LRESULT CALLBACK CopiesEditProc(HWND edit, UINT message, WPARAM wp, LPARAM lp) {
  // Asks for all keys so that the dialog manager does not turn Enter into a press of the default
  // button; without this the WM_CHAR test below would not see it.
  if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
  if (message == WM_CHAR && wp == '\r') {
    // Sends the notification that the field gives when it loses focus, so the dialog reads, clamps
    // and shows the copies. Returning 0 keeps the carriage return from the edit control.
    SendMessageA(GetParent(edit), WM_COMMAND, MAKEWPARAM(1003, EN_KILLFOCUS), (LPARAM)edit);
    return 0;
  }
  return CallWindowProcA(gCopiesEditBase, edit, message, wp, lp);
}

// Entry 0 is "None", so combo entry e stands for script number e - 1; FilmFromDialog relies on
// this, and the combo must keep the order of insertion.
static void FillFilmScriptCombo(HWND dialog) {
  HWND combo = GetDlgItem(dialog, 1154);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM) "None");
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  for (int n = 0; n < 1000; n++) {
    char key[40], title[kIniTextSize] = "";
    snprintf(key, sizeof(key), "FilmScriptTitle%d", n);
    // The first missing or empty title ends the list, so script numbers must run from 0 without
    // gaps.
    if (!ReadIniString(gProgramIniPath, "FilmDefaultValues", key, "", 0, title) || !title[0]) break;
    SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)title);
  }
}

// Films with the settings now in the globals and then closes the dialog. Declining the warning in
// frame selection returns early and leaves the dialog open. Without an active study nothing is
// filmed, but the dialog still closes with IDOK.
static void FilmFromDialog(HWND dialog) {
  if (OperatingMode == ModeFrameSelection) {
    const char* text =
        gStackMode ? "If you intended to print only the selected frames\nclick Cancel and then use Print to DICOM "
                     "Camera.\n\nClick OK to film the top image of each open study."
                   : "If you intended to print only the selected frames\nclick Cancel and then use Print to DICOM "
                     "Camera.\n\nClick OK to film all images in the displayed study.";
    if (ShowMessageBox(dialog, text, "Film Command Functionality",
                       QMB_OKCANCEL | QMB_SYSTEMMODAL | QMB_ICONEXCLAMATION) != QID_OK)
      return;
  }
  if (gActiveStudy) {
    char arguments[kIniTextSize + 32] = "";
    int entry = (int)SendDlgItemMessageA(dialog, 1154, CB_GETCURSEL, 0, 0);
    int n = 0;
    // Entry 3 reads FilmScriptText2. Both "None" (0) and no selection (CB_ERR, -1) skip the
    // script.
    if (entry > 0) {
      char key[40], script[kIniTextSize] = "";
      snprintf(key, sizeof(key), "FilmScriptText%d", entry - 1);
      ReadIniString(gProgramIniPath, "FilmDefaultValues", key, "", 0, script);
      n = snprintf(arguments, sizeof(arguments), "%s ", script);
    }
    // snprintf returns the length it needed, not the length it wrote. The test keeps the append
    // inside the buffer and the size subtraction from wrapping around.
    if (n >= 0 && (size_t)n < sizeof(arguments)) {
      if (gFilmAutoFormat)
        snprintf(arguments + n, sizeof(arguments) - (size_t)n, "-SaveFormat %d", (int)gFilmMaxFormat);
      else
        snprintf(arguments + n, sizeof(arguments) - (size_t)n, "-SaveFormat 0");
    }
    // The arguments go to Film alone; the stacked call gets just the copies and the format.
    if (gStackMode)
      FilmStackedStudies(gFilmCopies, gFilmFormat);
    else
      Film(gActiveStudy, gFilmCopies, gFilmFormat, arguments);
  }
  EndDialog(dialog, IDOK);
}

// Loads the settings from the ini at each opening, and clicks then change the globals at once.
// Button 1012 writes them back to the ini and leaves the dialog open, while 1016 films without
// writing them.
INT_PTR CALLBACK FilmSetupDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      ShowCopies(dialog, FilmIni("Copies", "1"));
      gFilmFormat = FilmIni("Format", "4");
      gFilmFormatIndex = FilmFormatIndex(gFilmFormat);
      // A format that is not in the table, such as 5, has no radio, so index 2 with 20 images
      // takes its place. Index and image count are set together because they must describe the
      // same format.
      if (gFilmFormatIndex < 0) {
        gFilmFormatIndex = 2;
        gFilmFormat = kFilmFormats[2];
      }
      gFilmAutoFormat = FilmIni("AutoFormat", "0") != 0;
      gFilmMaxFormat = FilmIni("MaxFormat", "20");
      gFilmMaxFormatIndex = FilmFormatIndex(gFilmMaxFormat);
      ShowFilmRadios(dialog);
      HWND edit = GetDlgItem(dialog, 1003);
      // The replaced procedure is kept because CopiesEditProc passes on to it the messages it does
      // not handle itself. One static pointer holds it, which suits one open dialog at a time.
      gCopiesEditBase = (WNDPROC)SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)CopiesEditProc);
      FillFilmScriptCombo(dialog);
      // The selection needs the entries to be there already, so the combo is filled first. A
      // stored index past the end of the list leaves nothing selected, which FilmFromDialog treats
      // as no script.
      SendDlgItemMessageA(dialog, 1154, CB_SETCURSEL, (WPARAM)FilmIni("ScriptIndex", "0"), 0);
      CenterWindowOnParent(dialog);
      return TRUE;
    }
    case WM_VSCROLL: {
      if (GetDlgCtrlID((HWND)lp) != 1153) return FALSE;
      // Clamped before the step, so a typed 50 counts as 10 and the down arrow gives 9. A step
      // beyond either end is caught by ShowCopies.
      int32_t value = ClampCopies(DialogInt(dialog, 1003, gFilmCopies));
      switch (LOWORD(wp)) {
        case SB_LINEUP: value++; break;
        case SB_LINEDOWN: value--; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: value = (short)HIWORD(wp); break;
        default: return TRUE;
      }
      ShowCopies(dialog, value);
      return TRUE;
    }
    case WM_COMMAND: {
      int control = LOWORD(wp);
      // Radio clicks are looked up in the tables before the switch. Each one sets index and image
      // count as a pair and then lets ShowFilmRadios limit the max.
      for (int i = 0; i < kFilmFormatCount; i++) {
        if (control == kMinRadios[i]) {
          gFilmFormatIndex = i;
          gFilmFormat = kFilmFormats[i];
          ShowFilmRadios(dialog);
          return TRUE;
        }
        if (control == kMaxRadios[i]) {
          gFilmMaxFormatIndex = i;
          gFilmMaxFormat = kFilmFormats[i];
          ShowFilmRadios(dialog);
          return TRUE;
        }
      }
      switch (control) {
        case 1150:
          gFilmAutoFormat = IsDlgButtonChecked(dialog, 1150) == BST_CHECKED;
          // The index is -1 when MaxFormat from the ini is not in the table. Without a real index
          // no max radio would be checked, so the max starts at the chosen format.
          if (gFilmAutoFormat && gFilmMaxFormatIndex < 0) gFilmMaxFormatIndex = gFilmFormatIndex;
          ShowFilmRadios(dialog);
          return TRUE;
        case 1003:
          // Acts only when the field is left. ShowCopies sets the text, which itself raises a
          // change notification, so answering that one too would call ShowCopies again from inside
          // itself.
          if (HIWORD(wp) == EN_KILLFOCUS) ShowCopies(dialog, DialogInt(dialog, 1003, gFilmCopies));
          return TRUE;
        case 1012: {
          // Reads the field again, so a number still being typed counts even when the field has
          // not lost focus.
          gFilmCopies = ClampCopies(DialogInt(dialog, 1003, gFilmCopies));
          WriteIniInt(gProgramIniPath, "FilmDefaultValues", "Format", gFilmFormat);
          WriteIniInt(gProgramIniPath, "FilmDefaultValues", "Copies", gFilmCopies);
          WriteIniInt(gProgramIniPath, "FilmDefaultValues", "AutoFormat", gFilmAutoFormat);
          WriteIniInt(gProgramIniPath, "FilmDefaultValues", "MaxFormat", gFilmMaxFormat);
          WriteIniInt(gProgramIniPath, "FilmDefaultValues", "ScriptIndex",
                      (int32_t)SendDlgItemMessageA(dialog, 1154, CB_GETCURSEL, 0, 0));
          RefreshMenusForMode();
          return TRUE;
        }
        case 1016:
          gFilmCopies = ClampCopies(DialogInt(dialog, 1003, gFilmCopies));
          FilmFromDialog(dialog);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// ---- Print to DICOM Camera ----

static const int kDicomRadios[kDicomFormatCount] = {1127, 1130, 1131, 1132, 1137, 1133, 1134, 1135, 1136, 1138, 1139};
// Created in WM_INITDIALOG and deleted in WM_DESTROY; the sheet count text uses it in between, so
// it must live as long as the dialog.
static HFONT gSheetFont = nullptr;

// Radio i belongs to kDicomFormats[i], so a checked 1137 (index 4) gives 9. The caller chooses the
// result for no checked radio: the sheet count passes 1, the final choice passes 20.
static int32_t CheckedDicomFormat(HWND dialog, int32_t none) {
  for (int i = 0; i < kDicomFormatCount; i++)
    if (IsDlgButtonChecked(dialog, kDicomRadios[i]) == BST_CHECKED) return kDicomFormats[i];
  return none;
}

// Recomputes the three texts from the controls, not from the globals, so it can run before
// anything is accepted. 25 frames at 12 per sheet with 3 copies give "9 Sheets (3 per copy)", and
// the last sheet uses 1 of 12.
static void UpdateSheetCount(HWND dialog) {
  int32_t perSheet = CheckedDicomFormat(dialog, 1);
  int32_t copies = DialogInt(dialog, 1128, 1);
  int32_t frames = CountFilmFrames(IsDlgButtonChecked(dialog, 1124) == BST_CHECKED);
  char sheets[64], count[64], last[80];
  SheetCountTexts(frames, perSheet, copies, sheets, sizeof(sheets), count, sizeof(count), last, sizeof(last));
  SetDlgItemTextA(dialog, 1389, sheets);
  SetDlgItemTextA(dialog, 1391, count);
  SetDlgItemTextA(dialog, 1390, last);
}

INT_PTR CALLBACK DicomCameraDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND parent = GetParent(dialog);
      POINT corner = {0, 0};
      // Turns the origin of the parent's client area into screen coordinates, where the dialog's
      // top left corner is put. SWP_NOSIZE makes the zero width and height below count for
      // nothing.
      if (parent) ClientToScreen(parent, &corner);
      SetWindowPos(dialog, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      int32_t format = 12, scanInfo = 1;
      ReadIniInt(gProgramIniPath, "Print", "DicomFormat", "12", 0, &format);
      ReadIniInt(gProgramIniPath, "Print", "DicomScanInfo", "1", 0, &scanInfo);
      // Stays -1 for a stored format that is not in the table, and then no radio is checked.
      int index = -1;
      for (int i = 0; i < kDicomFormatCount; i++)
        if (kDicomFormats[i] == format) index = i;
      CheckRadioGroup(dialog, kDicomRadios, kDicomFormatCount, index);
      CheckDlgButton(dialog, 1124, scanInfo ? BST_CHECKED : BST_UNCHECKED);
      // Copies start at 1 on each opening instead of at the last number used.
      SetDlgItemTextA(dialog, 1128, "1");
      SetScroll(dialog, 1129, 1, 10, 1);
      gSheetFont = CreateFontA(12, 9, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, DEFAULT_PITCH, "System");
      if (gSheetFont) SendDlgItemMessageA(dialog, 1389, WM_SETFONT, (WPARAM)gSheetFont, FALSE);
      // Has to come last, since it reads the radios, the check box and the copies set above.
      UpdateSheetCount(dialog);
      return TRUE;
    }
    case WM_VSCROLL: {
      if (GetDlgCtrlID((HWND)lp) != 1129) return FALSE;
      int value = DialogInt(dialog, 1128, 1);
      if (LOWORD(wp) == SB_LINEUP)
        value = value + 1 > 10 ? 10 : value + 1;
      else if (LOWORD(wp) == SB_LINEDOWN)
        value = value - 1 < 1 ? 1 : value - 1;
      else
        return TRUE;
      SetDialogInt(dialog, 1128, value);
      // The range was set when the dialog opened, so only the position moves here.
      SetScrollPos(GetDlgItem(dialog, 1129), SB_CTL, value, TRUE);
      UpdateSheetCount(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      int control = LOWORD(wp);
      for (int i = 0; i < kDicomFormatCount; i++)
        if (control == kDicomRadios[i]) {
          // The group is set by hand before the recount, which looks for the checked radio.
          CheckRadioGroup(dialog, kDicomRadios, kDicomFormatCount, i);
          UpdateSheetCount(dialog);
          return TRUE;
        }
      switch (control) {
        case 1124: UpdateSheetCount(dialog); return TRUE;
        case 1128:
          // Typing alone does not recount; leaving the field does. The scroll bar case recounts
          // for itself.
          if (HIWORD(wp) == EN_KILLFOCUS) UpdateSheetCount(dialog);
          return TRUE;
        case 1393: {
          // The globals are filled before EndDialog, so the caller can read them once the dialog
          // returns IDOK. Format and scan information also go to the ini.
          gDicomFormat = (int16_t)CheckedDicomFormat(dialog, 20);
          gDicomScanInfo = IsDlgButtonChecked(dialog, 1124) == BST_CHECKED;
          WriteIniInt(gProgramIniPath, "Print", "DicomFormat", gDicomFormat);
          WriteIniString(gProgramIniPath, "Print", "DicomScanInfo", gDicomScanInfo ? "1" : "0");
          gDicomCopies = (int16_t)ClampCopies(DialogInt(dialog, 1128, 1));
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      // Clearing the handle after the delete lets the next opening start without a stale font.
      if (gSheetFont) DeleteObject(gSheetFont);
      gSheetFont = nullptr;
      return FALSE;
  }
  return FALSE;
}

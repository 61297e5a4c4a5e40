// The Image Enhancement dialog (110) and its Custom Filter Preview (112), which shows
// one image before and after the custom set while the sliders move.
#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "display/portal_mapping.h"
#include "display/portals.h"
#include "process/enhance_drivers.h"
#include "process/enhance_state.h"
#include "process/enhancement.h"
#include "process/image_copies.h"
#include "store/errors.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/study_table.h"
#include "store/study_holds.h"

namespace {

enum {
  IdEnhanceDialog = 110,
  IdCustomPreviewDialog = 112,
  IdSaveToDatabase = 1050,
  IdEnhanceAll = 1051,
  IdEnhanceImage = 1052,
  IdSet1 = 1053, // .. 1057
  IdSet5 = 1057,
  IdPreview = 1067,
  IdCustom = 1071,
  IdNumber = 1072,
  IdSmoothness = 1073,
  IdSharpness = 1074,
  IdGain = 1075,
  IdSaveAsSetting = 1076,
  IdSlot = 1077,
  IdCustomGroup = 1078,
  IdSlotSpin = 1087,
  IdCustomPreview = 1090,
  IdRestoreDefaults = 1091,
  IdWindow = 1092,
  IdBrightBalance = 1349,
  MsgShowPanes = 1035,
  MsgPreviewClosing = 1034,
  MsgStartWindowDrag = 1036,
};

const char kSection[] = "Enhance";

HINSTANCE DialogModule() {
  return gEnhanceDialogModule ? (HINSTANCE)gEnhanceDialogModule : GetModuleHandleA(nullptr);
}

// The custom preview while dialog 112 is open.
struct CustomPreview {
  HWND window;
  ImageRecord* source;
  // Private clones of the source image, so that filtering and window changes in the preview leave
  // the study's own image alone.
  ImageRecord before, after;
  // The panes' copies of both, resampled to the pane side (portal copies).
  ImageRecord shownBefore, shownAfter;
  // Side of one square pane in pixels, half the main window's client width.
  int side;
  bool dragging;
  // The unfiltered pixels. Each filter run starts from them, so results do not pile up from one
  // slider move to the next.
  int16_t* savedPixels;
  size_t pixelBytes;
  // The number last filtered; slider messages that leave it unchanged cause no new filter run.
  char lastNumber[8];
  // The number and sliders as they stood when the preview opened are put back on Cancel only, the
  // set number on OK as well.
  char restoreNumber[8];
  int32_t restoreSet;
  int restoreSliders[3];
};
CustomPreview gCustom;
HWND gEnhanceDialog;

int32_t ReadEnhanceInt(const char* key, const char* fallback) {
  int32_t v = 0;
  ReadIniInt(gProgramIniPath, kSection, key, fallback, 0, &v);
  return v;
}

// Slots 1 to 5 are the selectable sets; slot 6 holds the preview's working number. Slot 3 with
// 1234 is stored as Param3=QMV_1234.
void WriteParam(int slot, const char* number) {
  char key[16], value[16];
  snprintf(key, sizeof(key), "Param%d", slot);
  snprintf(value, sizeof(value), "QMV_%s", number);
  WriteIniString(gProgramIniPath, kSection, key, value);
}

bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }

void EnableCustom(HWND d, bool on) {
  // Walks the whole id range 1072 to 1087, so a control given an id in between is switched along
  // with the group. The preview button, 1090, lies outside it and also needs an active study.
  for (int id = IdNumber; id <= IdSlotSpin; id++) EnableWindow(GetDlgItem(d, id), on);
  EnableWindow(GetDlgItem(d, IdCustomPreview), on && gActiveStudy != nullptr);
}

int SliderPos(HWND d, int id) { return (int)SendDlgItemMessageA(d, id, TBM_GETPOS, 0, 0); }

// The first two digits are smoothness, the third gain and the last sharpness: 1234 gives 12, 3 and
// 4.
void SetSliders(HWND d, int value) {
  SendDlgItemMessageA(d, IdSmoothness, TBM_SETPOS, TRUE, value / 100);
  SendDlgItemMessageA(d, IdGain, TBM_SETPOS, TRUE, (value % 100) / 10);
  SendDlgItemMessageA(d, IdSharpness, TBM_SETPOS, TRUE, value % 10);
}

// The reverse of SetSliders. The padding keeps the number at four digits: 7, 3 and 4 give 0734.
void NumberFromSliders(HWND d, char* out, size_t size) {
  snprintf(out, size, "%02d%d%d", SliderPos(d, IdSmoothness), SliderPos(d, IdGain), SliderPos(d, IdSharpness));
}

// The slot and number checks of a custom set; false after the box.
bool CustomSetValid(HWND d, int* slot, char* number) {
  char text[32];
  GetDlgItemTextA(d, IdSlot, text, sizeof(text));
  int s = atoi(text);
  // A blank or non-numeric slot reads as 0 and is refused here.
  if (s < 1 || s > 5 || !Checked(d, IdSaveAsSetting)) {
    ShowMessageBox(d,
                   "When the Custom radio button is selected\nyou must check the Save as Parameter box\nand choose "
                   "a valid parameter value (1 to 5).",
                   "Custom Filter error", QMB_SYSTEMMODAL | QMB_ICONSTOP);
    return false;
  }
  GetDlgItemTextA(d, IdNumber, text, sizeof(text));
  bool digits = strlen(text) == 4;
  for (int i = 0; i < 4 && digits; i++) digits = text[i] >= '0' && text[i] <= '9';
  if (!digits) {
    ShowMessageBox(d, "Enter a number between 0000 and 9999", "Filter Number edit box error",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP);
    return false;
  }
  *slot = s;
  // Four digits and the terminator, so the caller's buffer must hold at least five characters.
  memcpy(number, text, 5);
  return true;
}

void TakeSaveMode(HWND d) {
  HWND save = GetDlgItem(d, IdSaveToDatabase);
  // A hidden or disabled box counts as unticked, whatever its check state. That covers a study
  // without scan data and the single-image choice.
  bool send = IsWindowVisible(save) && IsWindowEnabled(save) && Checked(d, IdSaveToDatabase);
  // The dialog has a box for the database only: a site's in-place save (QMV_Save)
  // stays in force, and in the ini, unless the database box is ticked.
  if (!send && gEnhanceSaveMode == 1) return;
  gEnhanceSaveMode = send ? 2 : 0;
  // For other studies the mode is set in memory only, and the next opening of the dialog reads it
  // from the ini again.
  if (gActiveStudy && gActiveStudy->scanChunk)
    WriteIniString(gProgramIniPath, kSection, "SaveMode", send ? "UNIX_Save" : "0");
}

// Answers the zero-based set, 0 to 4, or -1 when none of the five is checked, as with Custom.
int CheckedSet(HWND d) {
  for (int id = IdSet1; id <= IdSet5; id++)
    if (Checked(d, id)) return id - IdSet1;
  return -1;
}

// ---- Dialog 112 ----

void FreeShownPanes() {
  FreePortalImageCopy(&gCustom.shownBefore);
  FreePortalImageCopy(&gCustom.shownAfter);
}

void EndWindowDrag() {
  if (!gCustom.dragging) return;
  // The flag goes down before the release, because ReleaseCapture sends WM_CAPTURECHANGED back to
  // the dialog.
  gCustom.dragging = false;
  if (gEnhanceDialog && GetCapture() == gEnhanceDialog) ReleaseCapture();
}

// Also used when opening fails halfway, so it must cope with copies that were never made. It
// leaves the window handle and the source pointer to its callers.
void FreeCustomPreview() {
  EndWindowDrag();
  FreeShownPanes();
  FreeClonedImage(&gCustom.before);
  FreeClonedImage(&gCustom.after);
  free(gCustom.savedPixels);
  gCustom.savedPixels = nullptr;
}

// Both panes again from the two copies, resampled to the pane side and rendered
// with the copies' window.
void ShowPanes() {
  FreeShownPanes();
  if (gCustom.side > 0) {
    if (InterpolateImageToSize(&gCustom.before, &gCustom.shownBefore, gCustom.side, gCustom.side))
      RenderImage(&gCustom.shownBefore);
    if (InterpolateImageToSize(&gCustom.after, &gCustom.shownAfter, gCustom.side, gCustom.side))
      RenderImage(&gCustom.shownAfter);
  }
}

// Pixels and header come from image, the visible part from rect; the two may be different records.
// A pane whose copy was not made is left unpainted.
void PaintPane(HDC dc, const ImageRecord* image, const ImageRecord* rect, int left, int side) {
  if (!image->dibHeader || !image->dibBits) return;
  int height = image->dibHeader->header.height;
  // Bottom-up DIB: the source rectangle's y counts from the bottom.
  int y = height - rect->sourceY - rect->sourceHeight;
  StretchDIBits(dc, left, 0, side, side, rect->sourceX, y, rect->sourceWidth, rect->sourceHeight, image->dibBits,
                (const BITMAPINFO*)image->dibHeader, DIB_RGB_COLORS, SRCCOPY);
}

INT_PTR CALLBACK CustomPreviewProc(HWND d, UINT message, WPARAM wp, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      RECT client;
      GetClientRect((HWND)GetParent(d), &client);
      HWND main = GetParent(d);
      POINT origin = {0, 0};
      ClientToScreen(main, &origin);
      RECT button;
      GetWindowRect(GetDlgItem(d, IdWindow), &button);
      int bh = button.bottom - button.top, bw = button.right - button.left;
      // Two square panes lie side by side above a strip for the buttons. A client width of 1000
      // and buttons 20 high give a window 600 high and panes of 500.
      int width = client.right, height = 5 * bh + width / 2;
      MoveWindow(d, origin.x, origin.y, width, height, FALSE);
      gCustom.side = width / 2;
      RECT inner;
      // Read after the move, so the buttons are placed by the new client size.
      GetClientRect(d, &inner);
      MoveWindow(GetDlgItem(d, IdWindow), inner.right - bw - 10, inner.bottom - bh - 10, bw, bh, FALSE);
      MoveWindow(GetDlgItem(d, IDOK), inner.right - bw - 10, inner.bottom - 4 * bh, bw, bh, FALSE);
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(d, &ps);
      int side = gCustom.side;
      SetStretchBltMode(dc, COLORONCOLOR);
      // The filtered copy on the left, the unfiltered one on the right.
      PaintPane(dc, &gCustom.shownAfter, &gCustom.shownAfter, 0, side);
      // The filtered copy's rectangle serves here too, so both panes show the same part of the
      // image.
      PaintPane(dc, &gCustom.shownBefore, &gCustom.shownAfter, side, side);
      EndPaint(d, &ps);
      return TRUE;
    }
    case MsgShowPanes:
      ShowPanes();
      InvalidateRect(d, nullptr, FALSE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IdWindow) {
        // Dialog 110 runs the drag, since it holds the mouse capture and gets the moves.
        SendMessageA(gEnhanceDialog, MsgStartWindowDrag, 2, 0);
        return TRUE;
      }
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        // The enhancement dialog frees the copies and clears gCustom.window during this call,
        // while this window still exists. The value 1 keeps the new number and 2 puts the old one
        // back.
        SendMessageA(gEnhanceDialog, MsgPreviewClosing, LOWORD(wp) == IDOK ? 1 : 2, 0);
        DestroyWindow(d);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Prefers the active portal's image if it has pixels and belongs to the active study. Otherwise it
// takes the middle image, index 4 of 9; a study without images gives null.
ImageRecord* PreviewSource() {
  ImageRecord* image = PortalImage(gActivePortal);
  if (image && image != gBlankImage && image->pixels && image->study == gActiveStudy) return image;
  if (!gActiveStudy || !gActiveStudy->images || gActiveStudy->imageCount < 1) return nullptr;
  return &gActiveStudy->images[gActiveStudy->imageCount / 2];
}

// Filters the "after" copy with the sliders' number and has the panes redrawn. It needs the
// copies, savedPixels and the preview window to exist already.
void FilterAfterCopy() {
  char number[8];
  NumberFromSliders(gEnhanceDialog, number, sizeof(number));
  memcpy(gCustom.lastNumber, number, sizeof(number));
  // Written before the filter runs: set numbers are one below slot numbers, as in the OK branch,
  // so set 5 below goes with Param6.
  WriteParam(6, number);
  memcpy(gCustom.after.pixels, gCustom.savedPixels, gCustom.pixelBytes);
  EnhanceImageMain(&gCustom.after, 5);
  RenderImage(&gCustom.after);
  SendMessageA(gCustom.window, MsgShowPanes, 0, 0);
}

void OpenCustomPreview(HWND d) {
  ImageRecord* source = PreviewSource();
  // One preview at a time: a second would overwrite the copies and the restore values of the
  // first.
  if (!source || gCustom.window) return;
  GetDlgItemTextA(d, IdNumber, gCustom.restoreNumber, sizeof(gCustom.restoreNumber));
  gCustom.restoreSet = ReadEnhanceInt("ParamSetNum", "0");
  gCustom.restoreSliders[0] = SliderPos(d, IdSmoothness);
  gCustom.restoreSliders[1] = SliderPos(d, IdGain);
  gCustom.restoreSliders[2] = SliderPos(d, IdSharpness);
  // Zeroed first, so that FreeCustomPreview can release both records even if a clone fails.
  memset(&gCustom.before, 0, sizeof(ImageRecord));
  memset(&gCustom.after, 0, sizeof(ImageRecord));
  for (ImageRecord* copy : {&gCustom.before, &gCustom.after}) {
    copy->study = nullptr;
    copy->windowLevel = source->windowLevel;
    copy->windowWidth = source->windowWidth;
    copy->sourceX = source->sourceX;
    copy->sourceY = source->sourceY;
    copy->sourceWidth = source->sourceWidth;
    copy->sourceHeight = source->sourceHeight;
    copy->activeRoi = -1;
    copy->OtherCursor = -1;
    copy->zoom = 1.0;
  }
  bool made = CloneImage(&gCustom.before, source) && CloneImage(&gCustom.after, source) && gCustom.after.pixels;
  int32_t w = source->dibHeader->header.width, h = abs(source->dibHeader->header.height);
  // Two bytes per pixel: 512 by 512 takes 524288 bytes. The height goes through abs because a DIB
  // header may carry it negative for top-down rows.
  gCustom.pixelBytes = (size_t)w * h * 2;
  gCustom.savedPixels = made ? (int16_t*)malloc(gCustom.pixelBytes) : nullptr;
  // One test catches a failed clone as well as a failed allocation, since savedPixels stays null
  // in both cases.
  if (!gCustom.savedPixels) {
    FreeCustomPreview();
    ShowFailureBox("Custom Filter Preview", "Not enough memory for the preview.");
    return;
  }
  memcpy(gCustom.savedPixels, source->pixels, gCustom.pixelBytes);
  gCustom.window = CreateDialogParamA(DialogModule(), MAKEINTRESOURCEA(IdCustomPreviewDialog),
                                      GetParent(d), CustomPreviewProc, 0);
  if (!gCustom.window) {
    FreeCustomPreview();
    ShowNotAvailable("The custom filter preview");
    return;
  }
  // Only the sliders and the bright-balance option stay usable meanwhile.
  for (HWND child = GetWindow(d, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    if (id != IdSmoothness && id != IdGain && id != IdSharpness && id != IdBrightBalance) EnableWindow(child, FALSE);
  }
  gCustom.source = source;
  ShowWindow(gCustom.window, SW_SHOW);
  // The first run also fills the panes, which are built only when MsgShowPanes arrives.
  FilterAfterCopy();
  ClearImageArea();
}

// The Window drag of the preview: the pointer starts where the "after" copy's
// window puts it in the main window's image area, and each move sets the window of
// both copies from the pointer's place there.
void StartWindowDrag(HWND d) {
  if (!gCustom.window || !gCustom.after.pixels) return;
  HWND main = GetParent(d);
  // The inverse of DragWindow, so the window does not jump at the first move. With the area's left
  // edge at 100, a scale of 2 and level 1000, the pointer goes to x 600, which reads back as (600
  // - 100) * 2 = 1000.
  POINT p = {(LONG)std::lround(gImageAreaLeft + gCustom.after.windowLevel / gScreenScaleX),
             (LONG)std::lround(gImageAreaLeft + gCustom.after.windowWidth / gScreenScaleY)};
  ClientToScreen(main, &p);
  // The capture brings moves over the preview and the main window to this dialog too.
  SetCapture(d);
  SetCursorPos(p.x, p.y);
  gCustom.dragging = true;
}

// Limits a window value to 0..4095 and drops the fraction.
int32_t WindowValue(double v) { return v < 0 ? 0 : v > 4095 ? 4095 : (int32_t)v; }

void DragWindow(HWND d, int x, int y) {
  POINT p = {x, y};
  // Mouse positions arrive relative to this dialog, while the image area is measured in the main
  // window's client area.
  MapWindowPoints(d, GetParent(d), &p, 1);
  int32_t level = WindowValue((p.x - gImageAreaLeft) * gScreenScaleX);
  int32_t width = WindowValue((p.y - gImageAreaLeft) * gScreenScaleY);
  for (ImageRecord* copy : {&gCustom.before, &gCustom.after}) {
    copy->windowLevel = level;
    copy->windowWidth = width;
  }
  SendMessageA(gCustom.window, MsgShowPanes, 0, 0);
}

// Runs inside the preview's own close message. It frees the copies, puts the dialog's controls
// back and repaints the active study.
void CustomPreviewClosed(HWND d, int how) {
  FreeCustomPreview();
  gCustom.window = nullptr;
  // The order matters: everything is enabled first, then the custom group is set by its radio
  // button, and last the controls barred by CustomFlag are disabled again.
  for (HWND child = GetWindow(d, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, TRUE);
  EnableCustom(d, Checked(d, IdCustom));
  if (ReadEnhanceInt("CustomFlag", "0") == 0) {
    EnableWindow(GetDlgItem(d, IdCustom), FALSE);
    EnableWindow(GetDlgItem(d, IdRestoreDefaults), FALSE);
  }
  if (how == 2) {
    SetDlgItemTextA(d, IdNumber, gCustom.restoreNumber);
    SendDlgItemMessageA(d, IdSmoothness, TBM_SETPOS, TRUE, gCustom.restoreSliders[0]);
    SendDlgItemMessageA(d, IdGain, TBM_SETPOS, TRUE, gCustom.restoreSliders[1]);
    SendDlgItemMessageA(d, IdSharpness, TBM_SETPOS, TRUE, gCustom.restoreSliders[2]);
  }
  // Restored after OK as well as Cancel: trying a custom number does not choose a set. That
  // happens when the enhancement dialog itself is accepted.
  gEnhanceState = gCustom.restoreSet;
  WriteIniInt(gProgramIniPath, kSection, "ParamSetNum", gCustom.restoreSet);
  // Only while it is still an image of the active study.
  StudyRecord* study = gActiveStudy;
  ImageRecord* source = gCustom.source;
  gCustom.source = nullptr;
  // The pointer is compared with the present image array before it is read, so one left from a
  // replaced array is not followed.
  if (study && study->images && source >= study->images && source < study->images + study->imageCount &&
      source->pixels)
    RenderImage(source);
  ClearAndRepaintStudy(gActiveStudy);
}

// ---- Dialog 110 ----

void SliderScroll(HWND d, HWND slider, int code) {
  int id = GetDlgCtrlID(slider);
  // Smoothness fills two digits of the number, gain and sharpness one each, hence the different
  // tops and page steps.
  int top = id == IdSmoothness ? 99 : 9, page = id == IdSmoothness ? 10 : 2;
  int pos = SliderPos(d, id);
  switch (code) {
    case TB_LINEUP: pos -= 1; break;
    case TB_LINEDOWN: pos += 1; break;
    case TB_PAGEUP: pos -= page; break;
    case TB_PAGEDOWN: pos += page; break;
    // Thumb moves use the position as read from the slider. Codes not listed here, such as the end
    // of tracking, change nothing.
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK: break;
    default: return;
  }
  if (pos < 0) pos = 0;
  if (pos > top) pos = top;
  SendDlgItemMessageA(d, id, TBM_SETPOS, TRUE, pos);
  char number[8];
  NumberFromSliders(d, number, sizeof(number));
  SetDlgItemTextA(d, IdNumber, number);
  if (gCustom.window && strcmp(number, gCustom.lastNumber) != 0) FilterAfterCopy();
}

void InitEnhanceDialog(HWND d) {
  gEnhanceDialog = d;
  RECT box;
  GetWindowRect(d, &box);
  POINT origin = {0, 0};
  ClientToScreen(GetParent(d), &origin);
  MoveWindow(d, origin.x, origin.y, box.right - box.left, box.bottom - box.top, FALSE);
  // A negative stored set selects the first button; one above 4 leaves all five unchecked.
  int set = gEnhanceState <= 0 ? 0 : gEnhanceState;
  if (set <= 4) CheckDlgButton(d, IdSet1 + set, BST_CHECKED);
  if (!gActiveStudy || !gActiveStudy->scanChunk)
    ShowWindow(GetDlgItem(d, IdSaveToDatabase), SW_HIDE);
  else if (gEnhanceSaveMode == 2)
    CheckDlgButton(d, IdSaveToDatabase, BST_CHECKED);
  // Single-image enhancement starts as the chosen scope here, and the database box is disabled
  // with it, just as when that button is clicked.
  if (ReadEnhanceInt("SingleFrame", "0") == 1) {
    ShowWindow(GetDlgItem(d, IdEnhanceAll), SW_SHOW);
    ShowWindow(GetDlgItem(d, IdEnhanceImage), SW_SHOW);
    CheckDlgButton(d, IdEnhanceImage, BST_CHECKED);
    EnableWindow(GetDlgItem(d, IdSaveToDatabase), FALSE);
  }
  if (gEnhanceBrightBalance == 1) CheckDlgButton(d, IdBrightBalance, BST_CHECKED);
  EnableCustom(d, false);
  if (!gActiveStudy) {
    EnableWindow(GetDlgItem(d, IdPreview), FALSE);
    EnableWindow(GetDlgItem(d, IdCustomPreview), FALSE);
  }
  SendDlgItemMessageA(d, IdSlotSpin, SBM_SETRANGE, 1, 5);
  SendDlgItemMessageA(d, IdSlotSpin, SBM_SETPOS, 5, TRUE);
  SetDlgItemTextA(d, IdSlot, "5");
  // These ranges keep the joined number within four digits, at most 99, 9 and 9 for 9999.
  SendDlgItemMessageA(d, IdSmoothness, TBM_SETRANGE, TRUE, MAKELPARAM(0, 99));
  SendDlgItemMessageA(d, IdGain, TBM_SETRANGE, TRUE, MAKELPARAM(0, 9));
  SendDlgItemMessageA(d, IdSharpness, TBM_SETRANGE, TRUE, MAKELPARAM(0, 9));
  char param6[kIniTextSize];
  ReadIniString(gProgramIniPath, kSection, "Param6", "QMV_0000", 0, param6);
  // The digits follow the first underscore, so QMV_0734 gives 0734. Text without one is used from
  // its start, and at most four characters are kept.
  const char* after = strchr(param6, '_');
  after = after ? after + 1 : param6;
  char number[8];
  snprintf(number, sizeof(number), "%.4s", after);
  SetDlgItemTextA(d, IdNumber, number);
  // The leading zero is lost in atoi without harm: 734 still splits into 7, 3 and 4.
  SetSliders(d, atoi(number));
  if (ReadEnhanceInt("CustomFlag", "0") == 0) {
    EnableWindow(GetDlgItem(d, IdCustom), FALSE);
    EnableWindow(GetDlgItem(d, IdRestoreDefaults), FALSE);
  }
}

// Answers true when the command was handled, including when a check failed and the dialog stays
// open.
bool EnhanceDialogCommand(HWND d, int id) {
  switch (id) {
    case IdSet1: case IdSet1 + 1: case IdSet1 + 2: case IdSet1 + 3: case IdSet5:
      EnableCustom(d, false);
      return true;
    case IdCustom: EnableCustom(d, true); return true;
    case IdEnhanceAll: EnableWindow(GetDlgItem(d, IdSaveToDatabase), TRUE); return true;
    case IdEnhanceImage: EnableWindow(GetDlgItem(d, IdSaveToDatabase), FALSE); return true;
    case IdBrightBalance:
      // Saved to the ini at once, so cancelling the dialog does not undo it.
      gEnhanceBrightBalance = gEnhanceBrightBalance == 1 ? 0 : 1;
      CheckDlgButton(d, IdBrightBalance, gEnhanceBrightBalance ? BST_CHECKED : BST_UNCHECKED);
      WriteIniString(gProgramIniPath, kSection, "BrightBalance", gEnhanceBrightBalance ? "1" : "0");
      return true;
    case IdRestoreDefaults:
      if (ShowMessageBox(d, "Do you want to resore default filter settings?", "Enhancement Warning",
                         QMB_SYSTEMMODAL | QMB_ICONQUESTION | QMB_YESNO) == QID_YES) {
        // Copies DefaultParam1 to 5 over Param1 to 5, with QMV_0000 as the fallback for a missing
        // default. The preview's Param6 is not touched.
        for (int i = 1; i <= 5; i++) {
          char key[20], value[kIniTextSize];
          snprintf(key, sizeof(key), "DefaultParam%d", i);
          ReadIniString(gProgramIniPath, kSection, key, "QMV_0000", 0, value);
          snprintf(key, sizeof(key), "Param%d", i);
          WriteIniString(gProgramIniPath, kSection, key, value);
        }
      }
      return true;
    case IDOK: {
      int set = CheckedSet(d);
      if (Checked(d, IdCustom)) {
        int slot;
        char number[8];
        // The box has already been shown; returning without EndDialog lets the user correct the
        // entry.
        if (!CustomSetValid(d, &slot, number)) return true;
        WriteParam(slot, number);
        // Slots count from 1 and sets from 0, so slot 3 becomes set 2.
        set = slot - 1;
      }
      TakeSaveMode(d);
      HWND one = GetDlgItem(d, IdEnhanceImage);
      // The image button shows only with SingleFrame set to 1; while it is hidden the whole study
      // is meant.
      gEnhanceWholeStudy = IsWindowVisible(one) && Checked(d, IdEnhanceImage) ? 0 : 1;
      // With no button checked, set is -1 and the earlier choice stays.
      if (set >= 0) gEnhanceState = set;
      WriteIniInt(gProgramIniPath, kSection, "ParamSetNum", gEnhanceState);
      // Without an active study the settings are still stored, but the answer is Cancel so that
      // nothing is run.
      EndDialog(d, gActiveStudy ? IDOK : IDCANCEL);
      return true;
    }
    case IdPreview: {
      if (!gActiveStudy) {
        ShowMessageBox(d, "Cannot proceed, no study is active", "Enhancement error", QMB_SYSTEMMODAL | QMB_ICONSTOP);
        return true;
      }
      if (Checked(d, IdCustom)) {
        int slot;
        char number[8];
        if (!CustomSetValid(d, &slot, number)) return true;
        WriteParam(slot, number);
        gEnhanceState = slot - 1;
        WriteIniInt(gProgramIniPath, kSection, "ParamSetNum", gEnhanceState);
      }
      TakeSaveMode(d);
      // The dialog closes first; ShowImageEnhancementDialog starts the study preview on this
      // answer.
      EndDialog(d, IdPreview);
      return true;
    }
    case IDCANCEL: EndDialog(d, IDCANCEL); return true;
    case IdCustomPreview: OpenCustomPreview(d); return true;
  }
  return false;
}

INT_PTR CALLBACK EnhanceDialogProc(HWND d, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG:
      SetModalScreenWindow(d);
      InitEnhanceDialog(d);
      return TRUE;
    case WM_COMMAND: return EnhanceDialogCommand(d, LOWORD(wp)) ? TRUE : FALSE;
    case WM_HSCROLL:
      if (lp) SliderScroll(d, (HWND)lp, LOWORD(wp));
      return TRUE;
    case WM_VSCROLL: {
      if ((HWND)lp != GetDlgItem(d, IdSlotSpin)) return FALSE;
      char text[16];
      GetDlgItemTextA(d, IdSlot, text, sizeof(text));
      int slot = atoi(text);
      if (LOWORD(wp) == SB_LINEUP && slot < 5) slot++;
      if (LOWORD(wp) == SB_LINEDOWN && slot > 1) slot--;
      if (slot < 1) slot = 1;
      snprintf(text, sizeof(text), "%d", slot);
      SetDlgItemTextA(d, IdSlot, text);
      SendDlgItemMessageA(d, IdSlotSpin, SBM_SETPOS, slot, TRUE);
      return TRUE;
    }
    case MsgPreviewClosing: CustomPreviewClosed(d, (int)wp); return TRUE;
    case MsgStartWindowDrag: StartWindowDrag(d); return TRUE;
    case WM_MOUSEMOVE:
      // The casts to short keep the sign: with the mouse captured, a pointer left of or above the
      // dialog gives negative coordinates.
      if (gCustom.dragging && gCustom.window) DragWindow(d, (short)LOWORD(lp), (short)HIWORD(lp));
      return TRUE;
    // A right click ends the drag and leaves the window values where they are.
    case WM_RBUTTONDOWN: EndWindowDrag(); return TRUE;
    case WM_CAPTURECHANGED:
      // Capture taken elsewhere ends the drag.
      if ((HWND)lp != d) gCustom.dragging = false;
      return TRUE;
    case WM_DESTROY:
      // Covers the dialog ending with its preview still open. The preview window goes before the
      // copies it paints from, and no closing message is sent on this path.
      if (gCustom.window) {
        DestroyWindow(gCustom.window);
        FreeCustomPreview();
        gCustom.window = nullptr;
        gCustom.source = nullptr;
      }
      gEnhanceDialog = nullptr;
      return FALSE;
  }
  return FALSE;
}

}  // namespace

// Answers 1 when the dialog ran, even if it was cancelled or the enhancement was refused, and 0
// when it could not be created.
int ShowImageEnhancementDialog(WindowHandle owner) {
  static bool controlsReady = false;
  // The trackbar class must be registered before the dialog template can create its sliders; once
  // per run is enough.
  if (!controlsReady) {
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    controlsReady = true;
  }
  // The settings are read afresh at each opening, so values changed only in memory do not carry
  // over.
  gEnhanceState = ReadEnhanceInt("ParamSetNum", "0");
  gEnhanceBrightBalance = ReadEnhanceInt("BrightBalance", "0");
  char mode[kIniTextSize];
  ReadIniString(gProgramIniPath, kSection, "SaveMode", "0", 0, mode);
  gEnhanceSaveMode = strcmp(mode, "QMV_Save") == 0 ? 1 : strcmp(mode, "UNIX_Save") == 0 ? 2 : 0;
  INT_PTR answer;
  {
    // Its previews read the active study's images until it ends.
    ModalScreenScope screen(gActiveStudy);
    answer = DialogBoxParamA(DialogModule(), MAKEINTRESOURCEA(IdEnhanceDialog), (HWND)owner, EnhanceDialogProc, 0);
  }
  if (answer == -1) {
    ShowNotAvailable("Image enhancement");
    return 0;
  }
  if (answer == IDOK) {
    // A non-zero check result means that the run is refused. The check is made only when the whole
    // study is to be enhanced.
    if (gEnhanceWholeStudy && CheckEnhanceAllowed(gActiveStudy)) return 1;
    RunEnhancement();
  } else if (answer == IdPreview) {
    // The preview counts as a whole-study run, whichever scope was chosen before.
    gEnhanceWholeStudy = 1;
    if (!CheckEnhanceAllowed(gActiveStudy)) EnhancePreview();
  }
  return 1;
}

int GetCustomPreviewInfo(CustomPreviewInfo* out) {
  if (!out || !gCustom.window) return 0;
  out->level = gCustom.after.windowLevel;
  out->width = gCustom.after.windowWidth;
  out->paneSide = gCustom.side;
  // Reads 0 while the filtered pane has no bitmap.
  out->shownColumns = gCustom.shownAfter.dibHeader ? gCustom.shownAfter.dibHeader->header.width : 0;
  out->dragging = gCustom.dragging ? 1 : 0;
  return 1;
}

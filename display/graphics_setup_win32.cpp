/*
 * Runs two modal dialogs that work on live data, so their effect is seen while they are open.
 * Graphics Setup writes each change straight into the settings globals and has the main window
 * show it; the snapshot taken at opening is what Cancel puts back. Preset Windows edits a working
 * copy of the presets and can load one into the active portal's image, whose first level and width
 * are remembered for Cancel. In both, the ini is written only on the confirming button.
 */
#include "display/graphics_setup_win32.h"

#include <cstdio>

#include "display/display_settings.h"
#include "display/graphics_setup.h"
#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/measure_colors.h"
#include "state/main_window.h"
#include "store/errors.h"
#include "store/study_holds.h"
#include "store/study_table.h"

// Commands of the main window that show a change at once.
static const int kLabelingOnCommand = 107;
// Sent instead of 107 when labeling is off.
static const int kLabelingOffCommand = 108;

namespace {

const char* const kColours[] = {"White", "Black", "Gray", "Red", "Green", "Blue", "Cyan", "Magenta", "Yellow"};
const char* const kBackgrounds[] = {"Transparent", "Black", "White", "Gray"};

// The drop-down lists and the setting each one holds.
struct ColourList {
  // The index of the chosen entry is the value stored in the setting, so the order of the name
  // arrays above fixes what each stored number means.
  int control;
  int32_t* setting;
  bool background;
};
const ColourList kLists[] = {
    {1171, &gFontColor, false},      {1172, &gFontBackground, true}, {1173, &gRect1Color, false},
    {1174, &gRect2Color, false},     {1175, &gCirc1Color, false},    {1176, &gCirc2Color, false},
    {1177, &gArbitColor, false},     {1178, &gCursor1Color, false},  {1179, &gCursor2Color, false},
    {1180, &gCursorLineColor, false}, {1181, &gRectCursorColor, false}};

// Filled at WM_INITDIALOG, before a control can change a global.
GraphicsSettings gOpening;

// SendMessageA returns only after the main window has handled the command, so the globals must
// hold their new values before this is called.
void Show(bool on) {
  if (gMainWindow) SendMessageA((HWND)gMainWindow, WM_COMMAND, on ? kLabelingOnCommand : kLabelingOffCommand, 0);
}

void FillColorList(HWND dialog, int control, const char* const* names, int count, int32_t selection) {
  HWND list = GetDlgItem(dialog, control);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; i++) SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)names[i]);
  // The setting is used directly as list position, which needs the entries to stay in the order
  // they were added. Selecting from code sends no CBN_SELCHANGE, so filling a list does not run
  // the change handler.
  SendMessageA(list, CB_SETCURSEL, (WPARAM)selection, 0);
}

// Reads gLabeling, so the global must be set first. With labeling off, only OK, Cancel and the
// labeling box 1155 stay usable.
void EnableGraphicsControls(HWND dialog) {
  CheckDlgButton(dialog, 1155, gLabeling ? BST_CHECKED : BST_UNCHECKED);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    if (id == IDOK || id == IDCANCEL || id == 1155) continue;
    EnableWindow(child, gLabeling ? TRUE : FALSE);
  }
}

void CentreOnOwner(HWND dialog) {
  HWND owner = GetParent(dialog);
  if (!owner) return;
  RECT o, d;
  GetWindowRect(owner, &o);
  GetWindowRect(dialog, &d);
  // An owner at left 100, 800 wide, with a dialog 400 wide gives x = 100 + 400 / 2 = 300. A
  // negative result becomes 0, as when the dialog is much wider than an owner near the left edge.
  int x = o.left + ((o.right - o.left) - (d.right - d.left)) / 2;
  int y = o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2;
  SetWindowPos(dialog, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

INT_PTR CALLBACK GraphicsSetupDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG:
      SnapshotGraphicsSettings(&gOpening);
      ShowWindow(GetDlgItem(dialog, 1272), gDisplayQuarvelExamCheck ? SW_SHOW : SW_HIDE);
      CheckDlgButton(dialog, 1158, gPatientNameShown ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, 1272, gCheckQuarvelExam ? BST_CHECKED : BST_UNCHECKED);
      CheckRadioButton(dialog, 1156, 1157, gScoutThumb ? 1157 : 1156);
      for (const ColourList& l : kLists) {
        if (l.background)
          FillColorList(dialog, l.control, kBackgrounds, 4, *l.setting);
        else
          FillColorList(dialog, l.control, kColours, 9, *l.setting);
      }
      EnableGraphicsControls(dialog);
      CentreOnOwner(dialog);
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      switch (id) {
        case 1155:
          gLabeling = IsDlgButtonChecked(dialog, 1155) == BST_CHECKED ? 1 : 0;
          EnableGraphicsControls(dialog);
          Show(gLabeling != 0);
          return TRUE;
        case 1156:
        case 1157:
          gScoutThumb = id == 1157 ? 1 : 0;
          // The command for labeling on fits here and below, because these controls are enabled
          // only while gLabeling is set.
          Show(true);
          return TRUE;
        case 1158:
          gPatientNameShown = IsDlgButtonChecked(dialog, 1158) == BST_CHECKED ? 1 : 0;
          Show(true);
          return TRUE;
        case 1272:
          gCheckQuarvelExam = IsDlgButtonChecked(dialog, 1272) == BST_CHECKED ? 1 : 0;
          Show(true);
          return TRUE;
        case IDOK: {
          GraphicsSettings now;
          // The globals already hold every change made in the dialog, so they are what gets saved,
          // not the controls.
          SnapshotGraphicsSettings(&now);
          WriteGraphicsSettings(now);
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          // Restoring comes first, since gLabeling as it was at opening decides which command is
          // sent.
          RestoreGraphicsSettings(gOpening);
          Show(gLabeling != 0);
          EndDialog(dialog, 0);
          return TRUE;
      }
      if (code == CBN_SELCHANGE) {
        for (const ColourList& l : kLists)
          if (l.control == id) {
            // For this notification lp is the handle of the combo box. With nothing selected it
            // answers CB_ERR, and the setting keeps its value.
            LRESULT selection = SendMessageA((HWND)lp, CB_GETCURSEL, 0, 0);
            if (selection != CB_ERR) *l.setting = (int32_t)selection;
            Show(true);
            return TRUE;
          }
      }
      return FALSE;
    }
  }
  return FALSE;
}

// ---- Preset windows ----

namespace {

// Edits stay here until button 1334 writes them; opening the dialog again reloads them from the
// ini.
PresetWindow gWorking[kPresetWindows];
ImageRecord* gPresetImage = nullptr;
int32_t gRememberedLevel = 0, gRememberedWidth = 0;

// Falls back to the first preset when no radio button is checked.
int SelectedPreset(HWND dialog) {
  for (int i = 0; i < kPresetWindows; i++)
    if (IsDlgButtonChecked(dialog, 1011 + i) == BST_CHECKED) return i;
  return 0;
}

void ShowPreset(HWND dialog, int i) {
  SetDlgItemInt(dialog, 1001 + 2 * i, (UINT)gWorking[i].level, TRUE);
  SetDlgItemInt(dialog, 1002 + 2 * i, (UINT)gWorking[i].width, TRUE);
}

// The bitmap is brought up to date before the portals repaint from it. They repaint only when the
// image belongs to the active study. gPresetImage must not be null.
void ShowImageWindow() {
  update_image(gPresetImage);
  if (gActiveStudy && gActiveStudy == gPresetImage->study) RepaintStudyPortals(gActiveStudy);
}

}  // namespace

INT_PTR CALLBACK PresetWindowDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      PresetWindow stored[kPresetWindows];
      ReadPresetWindows(stored);
      ImageRecord* image = PortalImage(gActivePortal);
      if (!image || image == gBlankImage) {
        gPresetImage = nullptr;
        // With no image to work on, the dialog ends during its initialisation and gives 0.
        EndDialog(dialog, 0);
        return TRUE;
      }
      gPresetImage = image;
      SetModalScreenWindow(dialog);
      // Cancel puts these back, however many presets were applied in between.
      gRememberedLevel = image->windowLevel;
      gRememberedWidth = image->windowWidth;
      for (int i = 0; i < kPresetWindows; i++) {
        gWorking[i] = stored[i];
        ShowPreset(dialog, i);
      }
      CheckRadioButton(dialog, 1011, 1015, 1011);
      CentreOnOwner(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      // Also catches notifications that arrive after a closing branch has cleared gPresetImage, so
      // a late loss of focus changes no preset.
      if (!gPresetImage) {
        if (id == 2 || id == 1334) EndDialog(dialog, id);
        return TRUE;
      }
      // Odd ids are levels and even ids widths, two per preset: 1006 gives (1006 - 1001) / 2 = 2
      // with remainder 1, the third preset's width.
      if (id >= 1001 && id <= 1010 && code == EN_KILLFOCUS) {
        char text[8] = "";
        // The limit of 7 includes the terminating zero, matching the six characters
        // ParseWindowValue looks at.
        GetDlgItemTextA(dialog, id, text, 7);
        int32_t value = 0;
        int preset = (id - 1001) / 2;
        if (!ParseWindowValue(text, &value)) {
          ShowMessageBox(dialog, "Enter a value between 0 and 4095.", "Window Entry Error",
                         QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
          // Puts the last accepted number back in the field.
          ShowPreset(dialog, preset);
        } else if ((id - 1001) % 2 == 0) {
          gWorking[preset].level = value;
        } else {
          gWorking[preset].width = value;
        }
        return TRUE;
      }
      switch (id) {
        // Takes the image's current window into the selected preset; the ini is not touched yet.
        case 1016: {
          int i = SelectedPreset(dialog);
          gWorking[i].level = gPresetImage->windowLevel;
          gWorking[i].width = gPresetImage->windowWidth;
          ShowPreset(dialog, i);
          return TRUE;
        }
        // Applies the selected preset to the image at once, without closing the dialog.
        case 1017: {
          int i = SelectedPreset(dialog);
          gPresetImage->windowLevel = gWorking[i].level;
          gPresetImage->windowWidth = gWorking[i].width;
          ShowImageWindow();
          return TRUE;
        }
        case 1334:
          // The image keeps the window last applied to it; only Cancel reverts that.
          WritePresetWindows(gWorking);
          gPresetImage = nullptr;
          EndDialog(dialog, 1334);
          return TRUE;
        case IDCANCEL:
          gPresetImage->windowLevel = gRememberedLevel;
          gPresetImage->windowWidth = gRememberedWidth;
          ShowImageWindow();
          gPresetImage = nullptr;
          EndDialog(dialog, 0);
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

int ShowGraphicsSetupDialog(WindowHandle owner) {
  INT_PTR r = DialogBoxParamA((HINSTANCE)gInstance, MAKEINTRESOURCEA(122), (HWND)owner, GraphicsSetupDlgProc, 0);
  // -1 means the dialog could not be created; the user is told and the caller gets 0, as on
  // Cancel.
  if (r == -1) ShowNotAvailable("Graphics Setup");
  return r == 1 ? 1 : 0;
}

int ShowPresetWindowDialog(WindowHandle owner) {
  // The dialog writes into the image it opened on: that study stays, whatever its
  // loop lets in, until the dialog has ended.
  ImageRecord* image = PortalImage(gActivePortal);
  ModalScreenScope screen(image && image != gBlankImage ? image->study : nullptr);
  INT_PTR r = DialogBoxParamA((HINSTANCE)gInstance, MAKEINTRESOURCEA(104), (HWND)owner, PresetWindowDlgProc, 0);
  if (r == -1) ShowNotAvailable("Preset Windows");
  // The dialog ends with the button's id, turned here into the 1 callers expect.
  return r == 1334 ? 1 : 0;
}

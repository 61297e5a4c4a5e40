/*
 * Shows the Windows open and save dialogs, extended by the program's template with quick-folder
 * buttons and bitmap settings. PlatformFileNameDialog fills the request structure,
 * AttachFileDialogExtension adds template and hook, and FileDialogHook handles the added controls.
 * A quick-folder button stores its folder in gQuickFolder and cancels the dialog; the loop in
 * PlatformFileNameDialog finds the folder there and opens the dialog again in it.
 */
#include "platform/os.h"
#include "store/file_dialog.h"
#include "store/file_dialog_win32.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "platform/os.h"
#include "store/ini.h"
#include "store/study_holds.h"
#include "store/system_services.h"

namespace {

// Controls of the program's template (dialog 138).
enum {
  kTemplate = 138,
  kPixButton = 1372,
  kCdButton = 1373,
  kDvdButton = 1374,
  kResolutionLabel = 1376,
  kPrintSizeLabel = 1377,
  kBitmapGroup = 1378,
  kResolution = 1379,
  kPrintSize = 1380,
};

// A quick-folder button pressed: the dialog is cancelled and shown again there.
char gQuickFolder[600] = "";

bool QuickFolderOf(int button, char* out, size_t size) {
  int found = 0;
  if (button == kPixButton) found = GetPixFolder(out, size);
  if (button == kCdButton) found = GetCdWriterPath(out, size);
  if (button == kDvdButton) found = GetDvdWriterPath(out, size);
  return found != 0;
}

void SetupForFolder(HWND hook) {
  char folder[MAX_PATH] = "";
  // The hook's window is a child of the real dialog, so the folder is asked of its parent. A
  // result of 0 or less means failure, and the current directory is used instead.
  if (SendMessageA(GetParent(hook), CDM_GETFOLDERPATH, sizeof(folder), (LPARAM)folder) <= 0)
    GetCurrentDirectoryA(sizeof(folder), folder);
  SetupLookInButtons(hook, folder);
}

UINT_PTR CALLBACK FileDialogHook(HWND hook, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      const OPENFILENAMEA* dialog = (const OPENFILENAMEA*)lp;
      // Only WM_INITDIALOG brings the OPENFILENAMEA, so the bitmap flag is kept with the window
      // for the later WM_NOTIFY.
      SetWindowLongPtrA(hook, GWLP_USERDATA, (LONG_PTR)dialog->lCustData);
      SetupLookInButtons(hook, dialog->lpstrInitialDir);
      if (dialog->lCustData) {
        int32_t dpi = 300;
        ReadIniInt(gProgramIniPath, "MenuSettings", "BmpDpi", "300", 0, &dpi);
        char inches[300] = "5.0";
        ReadIniString(gProgramIniPath, "MenuSettings", "BmpPrintInches", "5.0", 0, inches);
        double value = 5.0;
        // The entry is saved as typed, so text that is no number falls back to 5.0 here.
        if (sscanf(inches, "%lf", &value) != 1) value = 5.0;
        char text[64];
        snprintf(text, sizeof(text), "%d", (int)dpi);
        SetDlgItemTextA(hook, kResolution, text);
        snprintf(text, sizeof(text), "%f", value);
        SetDlgItemTextA(hook, kPrintSize, text);
      } else {
        const int hidden[5] = {kBitmapGroup, kResolutionLabel, kPrintSizeLabel, kResolution, kPrintSize};
        for (int id : hidden) ShowWindow(GetDlgItem(hook, id), SW_HIDE);
      }
      gQuickFolder[0] = 0;
      return TRUE;
    }
    case WM_NOTIFY: {
      const NMHDR* header = (const NMHDR*)lp;
      // The bitmap settings are saved only on OK; a cancelled dialog leaves the ini as it was.
      if (header->code == CDN_FILEOK && GetWindowLongPtrA(hook, GWLP_USERDATA)) {
        char text[64] = "";
        GetDlgItemTextA(hook, kResolution, text, sizeof(text));
        WriteIniString(gProgramIniPath, "MenuSettings", "BmpDpi", text);
        GetDlgItemTextA(hook, kPrintSize, text, sizeof(text));
        WriteIniString(gProgramIniPath, "MenuSettings", "BmpPrintInches", text);
      } else if (header->code == CDN_FOLDERCHANGE) {
        SetupForFolder(hook);
      }
      return 0;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp);
      if ((id == kPixButton || id == kCdButton || id == kDvdButton) && HIWORD(wp) == BN_CLICKED) {
        char folder[600] = "";
        if (QuickFolderOf(id, folder, sizeof(folder))) {
          snprintf(gQuickFolder, sizeof(gQuickFolder), "%s", folder);
          // Posted, not sent, so this handler returns before the dialog starts to close.
          PostMessageA(GetParent(hook), WM_COMMAND, IDCANCEL, 0);
        }
        return TRUE;
      }
      return 0;
    }
  }
  return 0;
}

}  // namespace

bool AttachFileDialogExtension(OPENFILENAMEA* dialog, int bitmap) {
  // Emptied before the checks, because a folder left from an earlier dialog would make
  // PlatformFileNameDialog reopen a plain dialog that the user cancelled.
  gQuickFolder[0] = 0;
  if (!dialog || !gInstance || !FindResourceA((HMODULE)gInstance, MAKEINTRESOURCEA(kTemplate), (LPCSTR)RT_DIALOG))
    return false;
  dialog->hInstance = (HINSTANCE)gInstance;
  dialog->Flags |= OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
  dialog->lpTemplateName = MAKEINTRESOURCEA(kTemplate);
  dialog->lpfnHook = FileDialogHook;
  dialog->lCustData = bitmap ? 1 : 0;
  return true;
}

const char* FileDialogQuickFolder() { return gQuickFolder; }

bool PlatformFileNameDialog(const FileNameRequest& request, char* path, size_t size) {
  char initial[600] = "";
  if (request.initialDir) snprintf(initial, sizeof(initial), "%s", request.initialDir);
  // Each round builds the structure anew, since the dialog call and the extension both change it.
  for (;;) {
    OPENFILENAMEA dialog;
    ZeroMemory(&dialog, sizeof(dialog));
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = (HWND)BoxOwner(gMainWindow);
    dialog.hInstance = (HINSTANCE)gInstance;
    dialog.lpstrFilter = request.filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = (DWORD)size;
    dialog.lpstrInitialDir = initial[0] ? initial : nullptr;
    dialog.lpstrTitle = request.title;
    dialog.lpstrDefExt = request.defaultExt;
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING |
                   (request.save ? 0 : OFN_FILEMUSTEXIST);
    AttachFileDialogExtension(&dialog, request.bitmap);
    // path goes in as the initial name, so it must be terminated; size must be at least 1, which
    // ChooseFileName ensures.
    path[size - 1] = 0;
    if ((request.save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog)) != 0) return true;
    // An empty folder means a real cancel or a failed call, not a quick-folder button.
    if (!gQuickFolder[0]) return false;
    snprintf(initial, sizeof(initial), "%s", gQuickFolder);
  }
}

#include "platform/os.h"
#include "store/file_dialog.h"

#include <windows.h>
#include <commdlg.h>


bool PlatformFileNameDialog(const FileNameRequest& request, char* path, size_t size) {
  OPENFILENAMEA dialog;
  ZeroMemory(&dialog, sizeof(dialog));
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = (HWND)gMainWindow;
  dialog.lpstrFilter = request.filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path;
  dialog.nMaxFile = (DWORD)size;
  dialog.lpstrInitialDir = request.initialDir;
  dialog.lpstrTitle = request.title;
  dialog.lpstrDefExt = request.defaultExt;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | (request.save ? 0 : OFN_FILEMUSTEXIST);
  path[size - 1] = 0;
  return (request.save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog)) != 0;
}

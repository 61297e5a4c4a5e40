/*
 * Passes a request to gFileNameDialog or the platform's dialog, after refusing a missing or empty
 * buffer.
 */
#include "store/file_dialog.h"

FileNameDialogFunction gFileNameDialog = nullptr;

bool ChooseFileName(const FileNameRequest& request, char* path, size_t size) {
  if (!path || size == 0) return false;
  if (gFileNameDialog) return gFileNameDialog(request, path, size);
  return PlatformFileNameDialog(request, path, size);
}

// The open and save dialogs of study, stack and other files. Tests answer them
// through gFileNameDialog instead of a real modal dialog.
#pragma once
#include <cstddef>

struct FileNameRequest {
  int save;                // 1: save dialog (overwrite is asked by the caller), 0: open
  const char* filter;      // pairs of description and pattern, each zero-ended, ended by ""
  const char* defaultExt;  // null for none
  const char* initialDir;  // null for the current folder
  const char* title;       // null for the system's
  int bitmap;              // 1: the bitmap attributes group of the program's template
};
// Fills path (size bytes; its content is the initial name) and returns true on OK.
typedef bool (*FileNameDialogFunction)(const FileNameRequest& request, char* path, size_t size);
extern FileNameDialogFunction gFileNameDialog;
// The platform's dialog (always cancelled in the native build).
bool PlatformFileNameDialog(const FileNameRequest& request, char* path, size_t size);
// gFileNameDialog, or the platform's when it is null.
bool ChooseFileName(const FileNameRequest& request, char* path, size_t size);

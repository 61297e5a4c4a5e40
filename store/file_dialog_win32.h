// The program's extension of the common open and save dialogs: its child template
// (dialog 138) with the "Look in" quick-folder buttons and, for bitmaps, the bitmap
// attributes, and the hook behind them. A quick-folder button cancels the dialog;
// the caller shows it again in FileDialogQuickFolder().
#pragma once
#include <windows.h>
#include <commdlg.h>

// Gives the record the template, the hook and the resizable frame when the
// program's resources hold the template (bitmap 1: the bitmap attributes group is
// shown and kept), and clears the quick folder. False when the template is missing;
// the record is then left as it was.
bool AttachFileDialogExtension(OPENFILENAMEA* dialog, int bitmap);
// The folder whose button ended the last dialog; "" when it ended any other way.
const char* FileDialogQuickFolder();

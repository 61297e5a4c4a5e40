#include "process/join_dialog.h"

JoinDialogHook gJoinDialogHook = nullptr;
void* gJoinDialogModule = nullptr;

// Natively there is no dialog: nothing is joined.
void ShowJoinStudiesDlg(WindowHandle parent) { (void)parent; }

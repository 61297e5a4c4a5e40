// The Join Studies dialog: the top study aligned over the bottom study, the overlap
// search from two marks, and the joined study made when it closes.
#pragma once

#include "platform/os.h"

// Runs the dialog modally over the two open studies. The joined study, when made,
// becomes the current study.
void ShowJoinStudiesDlg(WindowHandle parent);
// Called with the dialog once it is set up (tests drive it from here); null in use.
typedef void (*JoinDialogHook)(WindowHandle dialog);
extern JoinDialogHook gJoinDialogHook;
// The module holding the dialog template; null for the program itself.
extern void* gJoinDialogModule;

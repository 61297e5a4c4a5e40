// The signal-to-noise measurement dialogs: the ACR phantom dialog, the cubic
// phantom dialog and SNR by threshold. Each runs modally on the active portal's
// image and steps through its study.
#pragma once
#include <cstdint>

#include "platform/os.h"

enum SnrDialogKind { SnrDialogThreshold = 113, SnrDialogAcr = 114, SnrDialogCubic = 115 };

// Tests answer the dialogs here instead of running them modally: the dialog kind,
// the result the entry returns.
typedef int (*SnrDialogResponder)(int kind);
extern SnrDialogResponder gSnrDialogResponder;

// Each is modal; 1 when it ran.
int ShowSnrPhantomDialog(WindowHandle owner);
int ShowSnrCubicPhantomDialog(WindowHandle owner);
int ShowSnrAnatomyDialog(WindowHandle owner);

// The native build has no dialogs: each entry answers through the responder, or
// says it ran nothing.
#include "measure/snr_dialogs.h"

SnrDialogResponder gSnrDialogResponder = nullptr;

static int Answer(int kind) { return gSnrDialogResponder ? gSnrDialogResponder(kind) : 0; }

int ShowSnrPhantomDialog(WindowHandle owner) { return Answer(SnrDialogAcr); }
int ShowSnrCubicPhantomDialog(WindowHandle owner) { return Answer(SnrDialogCubic); }
int ShowSnrAnatomyDialog(WindowHandle owner) { return Answer(SnrDialogThreshold); }

// The signal-to-noise measurement dialogs. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "platform/os.h"

// Each is modal; 1 when it ran.
int ShowSnrPhantomDialog(WindowHandle owner);
int ShowSnrCubicPhantomDialog(WindowHandle owner);
int ShowSnrAnatomyDialog(WindowHandle owner);

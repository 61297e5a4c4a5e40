// The Composite Study dialog. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "platform/os.h"

// Modeless; the dialog, or null when it could not open.
WindowHandle OpenCompositeDialog(WindowHandle owner);

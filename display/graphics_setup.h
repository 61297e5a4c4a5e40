// The Graphics Setup dialog: overlay colours and fonts. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "platform/os.h"

// Modal; 1 when new settings were taken.
int ShowGraphicsSetupDialog(WindowHandle owner);

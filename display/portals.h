// The display frames (portals) of the main window.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Index of the active portal, -1 for none.
extern int32_t gActivePortal;

// The image the portal shows, or null. Until the portal table exists no portal
// shows anything.
ImageRecord* PortalImage(int32_t portal);

// Portals.
#include "display/portals.h"

int32_t gActivePortal = -1;

ImageRecord* PortalImage(int32_t portal) { return nullptr; }

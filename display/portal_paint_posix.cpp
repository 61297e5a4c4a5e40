// Native stand-ins: there is no window to paint on.
#include "display/portal_paint.h"

#include "display/portals.h"

int PaintPortal(int32_t portal) { return PortalImage(portal) ? 1 : 0; }

void StretchPaintImage(ImageRecord*, int32_t, int32_t, int32_t, int) {}

void ReleasePaintCaches() {}

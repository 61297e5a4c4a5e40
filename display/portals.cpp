// Portals.
#include "display/portals.h"

int32_t gActivePortal = -1;
int32_t gImageAreaLeft = 25;
int32_t gImageAreaRight = 0;
int32_t gImageAreaBottom = 0;
double gScreenScaleX = 1.0;
double gScreenScaleY = 1.0;

void SetImageArea(int32_t clientWidth, int32_t clientHeight) {
  gImageAreaRight = clientWidth;
  gImageAreaBottom = clientHeight;
  int32_t w = clientWidth - 2 * gImageAreaLeft;
  int32_t h = clientHeight - 2 * gImageAreaLeft;
  // A window too small for the margins keeps a scale of one level per pixel.
  gScreenScaleX = w > 0 ? 4096.0 / w : 1.0;
  gScreenScaleY = h > 0 ? 4096.0 / h : 1.0;
}

ImageRecord* PortalImage(int32_t portal) { return nullptr; }

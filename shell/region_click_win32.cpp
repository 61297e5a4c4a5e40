// The seed press of a region-grown ROI.
#include "shell/region_click_win32.h"

#include <windows.h>

#include "display/portal_paint.h"
#include "display/portals.h"
#include "measure/auto_roi.h"
#include "measure/cursors.h"
#include "measure/roi_edit.h"
#include "shell/measure_mouse_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"

void RegionClickPress(int32_t x, int32_t y) {
  int32_t p = PortalFromPoint(x, y);
  if (p < 0 || p != gActivePortal) return;
  ImageRecord* image = PortalImage(p);
  if (!image || image == gBlankImage) return;
  int32_t roi = image->activeRoi;
  // Accepts just the four numbers after RoiArbitrary1, and none that the image already has, so a
  // second press cannot grow over an existing ROI.
  if (roi < RoiArbitrary1 + 1 || roi > RoiArbitrary1 + 4 || RoiIsPresent(image, roi)) return;
  // The seed is wanted in image pixels, not window coordinates.
  int32_t column = ImageColumnOf(image, p, x), row = ImageRowOf(image, p, y);
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  MakeRegionRoi(image, p, roi, column, row);
  gSubMode = 2;
  EndRegionDraw();
  PaintPortal(p);
  // Cleared after the paint, so PaintPortal still finds the new ROI active.
  image->activeRoi = RoiNone;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  ReleaseCursorClip();
  OperatingMode = ModeIdle;
}

/*
 * Routes the main window's paint to the screen that belongs to the current OperatingMode, passing
 * on the update rectangle where the painter takes one.
 */
#include "shell/paint_dispatch_win32.h"

#include "display/portal_paint_win32.h"
#include "display/scan_info_page.h"
#include "measure/profile_screen.h"
#include "planning/scouting.h"
#include "state/operating_mode.h"
#include "store/errors.h"
#include "store/study_table.h"

void DoPaint(HWND window, PAINTSTRUCT* paint) {
  // Without a paint structure the portals and the profile screen are handed null, while the
  // scouting screen is not painted.
  const RECT* rect = paint ? &paint->rcPaint : nullptr;
  switch (OperatingMode) {
    case ModeIdle:
    case ModeWindowImage:
    case ModeWindowStudy:
    case ModeZoomImage:
    case ModeZoomStudy:
    case ModeUnused43:
    case ModeFrameSelection:
    case ModeFilterPanel:
      PaintFormatPortals(rect);
      return;
    case ModeScouting:
      if (rect) PaintScoutScreen(rect->left, rect->top, rect->right, rect->bottom);
      return;
    case ModeScanInfo:
      PaintScanInfoPage(gActiveStudy);
      return;
    case ModeProfile:
      if (rect) {
        IntRect update = {rect->left, rect->top, rect->right, rect->bottom};
        PaintProfileScreen(&update);
      } else {
        PaintProfileScreen(nullptr);
      }
      return;
    case ModeWorkerRunning:
      break;
    default:
      // Other modes in this range show nothing here and return quietly. ModeWorkerRunning and
      // values outside the range reach the error trace.
      if (OperatingMode >= ModeIdle && OperatingMode <= ModeCenteringDrag) return;
      break;
  }
  ReportError("DoPaint :", "Unexpected switch in OperatingMode", ReportTrace);
}

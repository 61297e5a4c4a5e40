/*
 * Keeps the mode state as plain globals and turns mode numbers into the captions shown for them.
 * Both functions return string literals, so the caller never frees a result; gRelativeWindow
 * affects only the window-study caption of OperatingModeCaption.
 */
#include "state/operating_mode.h"

int32_t OperatingMode = ModeIdle;
int32_t gMouseMode = ModeIdle;
int32_t gRelativeWindow = 0;
int32_t gScoutSessionActive = 0;

const char* OperatingModeCaption(int32_t mode) {
  switch (mode) {
    case ModeIdle:
      return "Idle";
    case ModeMousePaging:
      return "Mouse Paging";
    case ModeWindowImage:
      return "Window Image";
    case ModeWindowStudy:
      return gRelativeWindow ? "Window Study (Relative)" : "Window Study";
    case ModeZoomImage:
      return "Zoom Image";
    case ModeZoomStudy:
      return "Zoom Study";
    case ModeWindowRectRoi:
    case ModeWindowEllipseRoi:
    case ModeWindowArbitRoi:
      return "Window ROI";
    case ModeWindowRectRois:
    case ModeWindowEllipseRois:
    case ModeWindowArbitRois:
      return "Window ROIs";
  }
  return "";
}

const char* MouseModeCaption(int32_t mouseMode) {
  switch (mouseMode) {
    case ModeIdle:
      return nullptr;
    case ModeWindowImage:
      return "Window Image";
    case ModeWindowStudy:
      return "Window Study";
    case ModeZoomImage:
      return "Zoom Image";
    case ModeZoomStudy:
      return "Zoom Study";
  }
  // One blank rather than null, since null already means Idle: mouse paging (38) and frame
  // selection (45) both end here.
  return " ";
}

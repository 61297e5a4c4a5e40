// Native stand-in: no device to ask, so the screen's sizes.
#include "display/display_settings.h"
#include "display/print_metrics.h"

int32_t PrintPenWidth(DeviceContextHandle dc) { return PrintPenWidthFromMetrics(gRenderFormat, 0, 0); }

int32_t PrintArrowHeadSize(DeviceContextHandle dc) { return PrintArrowHeadSizeFromMetrics(gRenderFormat, 0, 0); }

int32_t PrintCursorMarkSize(DeviceContextHandle dc) {
  return PrintCursorMarkSizeFromMetrics(gRenderFormat, 0, 0);
}

// Print sizes of a device context.
#include <windows.h>

#include "display/display_settings.h"
#include "display/print_metrics.h"

// Asks the device context for its horizontal resolution in pixels and its width in millimetres,
// and passes both with gRenderFormat to the matching FromMetrics function, which picks or computes
// the size.
int32_t PrintPenWidth(DeviceContextHandle dc) {
  HDC hdc = (HDC)dc;
  return PrintPenWidthFromMetrics(gRenderFormat, GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, HORZSIZE));
}

int32_t PrintArrowHeadSize(DeviceContextHandle dc) {
  HDC hdc = (HDC)dc;
  // 4800 pixels over 200 mm are 24 per mm, giving a head of 48.
  return PrintArrowHeadSizeFromMetrics(gRenderFormat, GetDeviceCaps(hdc, HORZRES),
                                       GetDeviceCaps(hdc, HORZSIZE));
}

int32_t PrintCursorMarkSize(DeviceContextHandle dc) {
  HDC hdc = (HDC)dc;
  return PrintCursorMarkSizeFromMetrics(gRenderFormat, GetDeviceCaps(hdc, HORZRES),
                                        GetDeviceCaps(hdc, HORZSIZE));
}

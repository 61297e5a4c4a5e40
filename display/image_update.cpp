// update_image.
#include "display/image_update.h"

#include "platform/gdi.h"
#include "store/errors.h"
#include "display/render.h"

void update_image(ImageRecord* image) {
  if (!image) return;
  // Comes before the bitmap test, so an image without a bitmap is still rendered.
  RenderImage(image);
  if (!image->deviceBitmap) return;
  if (GdiCopyDibToBitmap(image->deviceBitmap, image->palette, image->dibHeader, image->dibBits)) return;
  char text[512];
  // The error is fetched before the message box, whose own calls could replace it.
  OsSystemMessage(OsLastError(), text, sizeof(text));
  ShowMessageBox(nullptr, text, "update_image SetDIBits error.", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  ReportError("update_image : SetDIBits error", text, ReportTrace);
}

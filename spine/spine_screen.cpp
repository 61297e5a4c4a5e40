// The spine screen's entry checks, shared by both builds.
#include "spine/spine_screen.h"

#include "display/portals.h"
#include "store/errors.h"
#include "store/study_record.h"

// Decides whether the image in the active portal can be measured, and when it cannot, tells the
// user why and returns null.
intptr_t gSpineDialogResult = 0;
void* gSpineResourceModule = nullptr;

ImageRecord* SpineScreenSourceImage(WindowHandle owner) {
  ImageRecord* image = gActivePortal >= 0 ? PortalImage(gActivePortal) : nullptr;
  if (!image || image == gBlankImage || !image->study || !image->pixels) {
    ShowMessageBox(owner, "Select (right click) an image, please.", "Spine measurements message",
                   QMB_OK | QMB_ICONINFORMATION);
    return nullptr;
  }
  // An index below the study's firstImage is refused exactly like an image with a scoutChunk, so
  // both cases share one message and one report.
  if (image->scoutChunk || image->imageIndex < image->study->firstImage) {
    static const char kText[] = "Do not select scout for measurement.";
    ShowMessageBox(owner, kText, "Spine Measurement Error", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError("SpineScreenDlg", kText, ReportTrace);
    return nullptr;
  }
  return image;
}

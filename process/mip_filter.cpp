// Command 109: the MIP background filter with the thresholds of the MIP Filtering
// Thresholds dialog, on every image of the study at the study's own matrix.
#include "process/filter_kernels.h"
#include "process/mip.h"
#include "store/errors.h"

int ApplyMipFilterThresholds(StudyRecord* study, int32_t maskSize, int32_t high, int32_t low, int32_t meanThreshold) {
  if (!study || !study->images) return 0;
  // A mask of 0 or 1 has no surrounding pixels to average over.
  if (maskSize < 2 || maskSize > study->columns || maskSize > study->rows) {
    ShowMessageBox(nullptr, "The mask size must be at least 2 and fit the image.", "MIP Filtering",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP);
    ReportError("ApplyMipFilterThresholds", "mask size refused", ReportTrace);
    return 0;
  }
  int32_t done = 0;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    // The scout has its own size; only images of the study's matrix are filtered.
    if (!image->pixels || image->scoutChunk) continue;
    if (!MipThresholdFilter(image->pixels, study->columns, study->rows, maskSize, high, low,
                            meanThreshold)) {
      ReportError("ApplyMipFilterThresholds", "Not enough memory for the MIP filter.", ReportBox);
      return done;
    }
    done++;
  }
  return done;
}

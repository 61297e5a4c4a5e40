#include "process/filter_panel.h"

#include <cstdint>

#include "store/errors.h"
#include "store/study_table.h"

ImageRecord* FilterPanelLastImage() {
  ImageRecord* image = gFilterPanelImage;
  if (!image) return nullptr;
  // The panel's image outlives the panel: it counts only while it is still an image
  // of an open study.
  uintptr_t at = (uintptr_t)image;
  for (int i = 0; i < kStudySlots; i++) {
    StudyRecord* study = &gStudyTable[i];
    if (study->kind == StudyFree || !study->images || study->imageCount < 1) continue;
    uintptr_t first = (uintptr_t)study->images, end = (uintptr_t)(study->images + study->imageCount);
    if (at >= first && at < end && (at - first) % sizeof(ImageRecord) == 0)
      return image->study == study ? image : nullptr;
  }
  return nullptr;
}

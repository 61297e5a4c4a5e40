// Native stand-in: there is no menu bar; the texts are built and dropped, so the
// native tests still run every path that reads the study list.
#include "display/study_menu.h"

#include "store/study_table.h"

void UpdateStudyMenu(StudyRecord*) {
  char text[512];
  for (int32_t i = 0; i < kDiskStudySlots && gOpenStudies[i]; i++) StudyMenuItemText(i, text, sizeof(text));
}

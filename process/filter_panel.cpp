#include "process/filter_panel.h"

#include "store/errors.h"

int ShowUnsharpDialog(WindowHandle owner) {
  ShowNotAvailable("Unsharp filtering");
  return 0;
}

int OpenFilterPanel(int32_t portal) {
  ShowNotAvailable("The filter panel");
  return 0;
}

int CopyFilterToStudy(StudyRecord* study, ImageRecord* source) {
  ShowNotAvailable("Copying a filter");
  return 0;
}

int RemoveFilter(ImageRecord* image) {
  ShowNotAvailable("Removing a filter");
  return 0;
}


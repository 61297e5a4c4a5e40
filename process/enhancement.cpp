#include "process/enhancement.h"

#include "store/errors.h"

int ShowImageEnhancementDialog(WindowHandle owner) {
  ShowNotAvailable("Image enhancement");
  return 0;
}

int EnhanceActiveImage(int32_t parameterSet) {
  ShowNotAvailable("Image enhancement");
  return 0;
}

int EnhanceStudy(StudyRecord* study) {
  ShowNotAvailable("Image enhancement");
  return 0;
}

int BrightBalanceStudy(StudyRecord* study) {
  ShowNotAvailable("Bright balance");
  return 0;
}

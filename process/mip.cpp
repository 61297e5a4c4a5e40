#include "process/mip.h"

#include "store/errors.h"

MipFilterThresholds gMipFilterThresholds = {3, 4095, 0, 0};

int ShowMipDialog(WindowHandle owner) {
  ShowNotAvailable("MIP");
  return 0;
}

int QuickMip(StudyRecord* study) {
  ShowNotAvailable("Quick MIP");
  return 0;
}

int ShowMipFilterDialog(WindowHandle owner) {
  ShowNotAvailable("MIP filtering");
  return 0;
}

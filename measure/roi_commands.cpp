#include "measure/roi_commands.h"

#include "store/errors.h"

int AutoCirclePhantomRoi(StudyRecord* study, int wholeStudy) {
  ShowNotAvailable("The automatic phantom ROI");
  return 0;
}

int CopyRois(ImageRecord* image) {
  ShowNotAvailable("Copying ROIs");
  return 0;
}

int WriteRoiReport(ImageRecord* image) {
  ShowNotAvailable("The ROI report");
  return 0;
}

int RecallLastRoi(ImageRecord* image, int32_t command) {
  ShowNotAvailable("Recalling the last ROI");
  return 0;
}

int CreateDefaultRectRoi(ImageRecord* image) {
  ShowNotAvailable("The default rectangle ROI");
  return 0;
}

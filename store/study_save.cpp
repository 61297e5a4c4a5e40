#include "store/study_save.h"

#include "store/errors.h"

int SaveStudy(StudyRecord* study) {
  ShowNotAvailable("Saving studies");
  return 0;
}

int SaveStudyToDatabase(StudyRecord* study) {
  ShowNotAvailable("Saving to the database");
  return 0;
}

int DumpStudyPixels(StudyRecord* study) {
  ShowNotAvailable("The pixel dump");
  return 0;
}

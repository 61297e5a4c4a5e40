#include "process/derived_studies.h"

#include "store/errors.h"

int JoinStudies() {
  ShowNotAvailable("Joining studies");
  return 0;
}

int ReformatStudy(StudyRecord* study, int32_t plane) {
  ShowNotAvailable("Reformatting");
  return 0;
}

int ReverseSliceOrder(StudyRecord* study) {
  ShowNotAvailable("Reversing the slice order");
  return 0;
}

int CorvexProjections(StudyRecord* study) {
  ShowNotAvailable("Projections");
  return 0;
}

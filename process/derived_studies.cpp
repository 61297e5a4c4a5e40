#include "process/derived_studies.h"

#include "process/derived_slots.h"
#include "process/reformat.h"
#include "store/errors.h"
#include "store/study_table.h"

int JoinStudies() {
  ShowNotAvailable("Joining studies");
  return 0;
}

int ReformatStudy(StudyRecord* study, int32_t plane) {
  StudyRecord* result = BuildReformatStudy(study, plane);
  if (!result) return 0;
  ApplyOpenStudyLimit(result);
  gActiveStudy = SetCurrentStudy(result->slotIndex);
  if (!gActiveStudy) gActiveStudy = result;
  return 1;
}

int ReverseSliceOrder(StudyRecord* study) {
  ShowNotAvailable("Reversing the slice order");
  return 0;
}

int CorvexProjections(StudyRecord* study) {
  ShowNotAvailable("Projections");
  return 0;
}

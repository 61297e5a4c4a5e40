/*
 * Runs the join and reformat commands and answers 1 when a new study resulted. The join works on
 * the first two open studies and judges success by whether the dialog changed the active study.
 * The reformat applies the open-study limit before it makes its result current.
 */
#include "process/derived_studies.h"

#include "process/derived_slots.h"
#include "platform/os.h"
#include "process/join_dialog.h"
#include "process/joined_study.h"
#include "process/reformat.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/study_table.h"

int JoinStudies() {
  StudyRecord* top = gOpenStudies[0];
  StudyRecord* bottom = top ? gOpenStudies[1] : nullptr;
  if (!top || !bottom) return 0;
  int32_t check = 1;
  if (gProgramIniPath[0]) ReadIniInt(gProgramIniPath, "MenuSettings", "JoinCheckFlag", "1", 0, &check);
  if (check == 1 && !CheckJoinStudies(top, bottom)) return 0;
  StudyRecord* before = gActiveStudy;
  ShowJoinStudiesDlg(gMainWindow);
  return gActiveStudy != before ? 1 : 0;
}

int ReformatStudy(StudyRecord* study, int32_t plane) {
  StudyRecord* result = BuildReformatStudy(study, plane);
  if (!result) return 0;
  ApplyOpenStudyLimit(result);
  gActiveStudy = SetCurrentStudy(result->slotIndex);
  if (!gActiveStudy) gActiveStudy = result;
  return 1;
}



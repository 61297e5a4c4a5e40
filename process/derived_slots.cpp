/*
 * Lifts the open-study limit while one slot is taken and enforces it later as a separate step.
 * Both creation calls keep a LimitHold on the stack around the store's call, so the old limit
 * returns on exit. The caller then hands its finished result to ApplyOpenStudyLimit.
 */
#include "process/derived_slots.h"

#include "store/study_holds.h"
#include "store/study_table.h"

namespace {

int32_t OpenRegularCount() {
  int32_t count = 0;
  for (int i = 0; i < kDiskStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) count++;
  return count;
}

// The limit that closes studies is held off while the slot is taken.
struct LimitHold {
  int32_t saved;
  LimitHold() : saved(gMaxOpenStudies) {
    // The count of regular slots can never reach one more than their number. A limit of 1 or less
    // stays as it is.
    if (gMaxOpenStudies > 1) gMaxOpenStudies = kDiskStudySlots + 1;
  }
  ~LimitHold() { gMaxOpenStudies = saved; }
};

}  // namespace

StudyRecord* TakePinnedSlot() {
  LimitHold hold;
  return GetNewStudy(0);
}

StudyRecord* CreatePinnedDerivedStudy(StudyRecord* const* inputs, int32_t inputCount, StudyRecord* source,
                                      int32_t count, int32_t columns, int32_t rows, int32_t kind,
                                      DerivedStudyFileBuilder builder, const void* builderArgs) {
  (void)inputs;
  (void)inputCount;
  LimitHold hold;
  return CreateDerivedStudy(source, count, columns, rows, kind, builder, builderArgs, 0);
}

void ApplyOpenStudyLimit(const StudyRecord* result) {
  if (gMaxOpenStudies <= 1) return;
  while (OpenRegularCount() > gMaxOpenStudies) {
    // Never a study someone still uses: its close would only be kept.
    StudyRecord* oldest = nullptr;
    for (int i = 0; i < kDiskStudySlots && gOpenStudies[i]; i++)
      if (gOpenStudies[i] != result && !IsStudyHeld(gOpenStudies[i])) {
        oldest = gOpenStudies[i];
        break;
      }
    // With only held studies or the result left, the limit stays exceeded; looping on would never
    // end.
    if (!oldest) return;
    CloseStudy(oldest);
  }
}

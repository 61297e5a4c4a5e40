// Regular slots for studies made from other open studies. Taking a regular slot at
// [Display] MaxOpenStudies closes the oldest open study, which may be one of the
// inputs still being read; these take the slot with the limit held off and close
// the oldest studies other than the result once it is made.
#pragma once
#include <cstdint>

#include "display/study_derivation.h"
#include "store/study_record.h"

// A regular slot taken without closing any open study (null when none is free).
StudyRecord* TakePinnedSlot();
// CreateDerivedStudy into a regular slot taken that way.
StudyRecord* CreatePinnedDerivedStudy(StudyRecord* const* inputs, int32_t inputCount, StudyRecord* source,
                                      int32_t count, int32_t columns, int32_t rows, int32_t kind,
                                      DerivedStudyFileBuilder builder, const void* builderArgs);
// With the result made, the oldest open studies other than the result are closed
// until the open-study limit holds again.
void ApplyOpenStudyLimit(const StudyRecord* result);

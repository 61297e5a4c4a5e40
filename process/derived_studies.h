// Studies made from other studies: joined (through the Join Studies dialog) and
// reformatted, the result becoming the current study; slice order reversed and
// projections, which this version does not carry: those tell the user so and
// return their failure value.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The open studies joined into one; 1 when made.
int JoinStudies();
// The study reformatted into reformat plane 1 or 2; 1 when made.
int ReformatStudy(StudyRecord* study, int32_t plane);
// A copy of the study with its slices in reverse order; 1 when made.
int ReverseSliceOrder(StudyRecord* study);
// The projections of the active study; 1 when made.
int CorvexProjections(StudyRecord* study);

// Studies made from other studies: joined (through the Join Studies dialog) and
// reformatted, the result becoming the current study.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The open studies joined into one; 1 when made.
int JoinStudies();
// The study reformatted into reformat plane 1 or 2; 1 when made.
int ReformatStudy(StudyRecord* study, int32_t plane);

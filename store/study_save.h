// Writing studies: locally, to the database, and the pixel dump. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The study written to a folder the user picks; 1 when written.
int SaveStudy(StudyRecord* study);
// The study handed to the database; 1 when handed on.
int SaveStudyToDatabase(StudyRecord* study);
// The study's pixels written out raw; 1 when written.
int DumpStudyPixels(StudyRecord* study);

// Film runs started from film scripts, and printing what is displayed. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The study filmed with film script 0-9; 1 when handed on.
int FilmWithScript(StudyRecord* study, int32_t script);
// The frames the current format shows, on the printer; 1 when printed.
int PrintDisplayedImages(StudyRecord* study);

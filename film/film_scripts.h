// Film runs started from film scripts ([FilmDefaultValues] FilmScriptText<n>).
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The study filmed with film script 0-9; 1 when handed on.
int FilmWithScript(StudyRecord* study, int32_t script);

// Film runs started from film scripts ([FilmDefaultValues] FilmScriptText<n>), and
// printing what the portals show (command 4055).
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The study filmed with film script 0-9; 1 when handed on.
int FilmWithScript(StudyRecord* study, int32_t script);
// The frames the current format shows, on the printer; 1 when printed.
int PrintDisplayedImages(StudyRecord* study);

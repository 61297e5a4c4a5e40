// The study-wide orientation check run when a study is opened from disk, received
// from the console or opened at start-up: it takes the study's software version
// from its scan record and, for studies older than 4.0, tests every image's
// orientation code; images that fail get "???" letters, the user is warned and the
// patient comments are marked not for diagnosis.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// The number of a software release text of at most size characters (a field of a
// chunk, terminated or not): what follows its first character, a trailing unit of
// letters allowed ("V6.5" gives 6.5). 0.0 for an empty text or one without a number.
double ParseSoftwareVersion(const char* release, size_t size);

// Sets the study's software version; below 4.0 tests every image with the check
// switch (gCheckOriCodes). Nothing without a scan record. Only the records in memory
// change: saving writes the marker to the file itself.
void CheckStudyOriCodes(int32_t checkSwitch, StudyRecord* study);

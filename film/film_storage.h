// What filming needs written to disk before the film program runs: the temporary
// copy of a study and a stack of the open studies. The writers of the study store
// are reached through these two pointers so that the film paths do not depend on
// how the store lays its copies out; tests put their own in.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Writes the study to tempPath (raw pixels, big-endian) and tempPath + ".si"; 1, or
// 0 after its own box. The default is the store's SaveFilmTempStudy (tempPath is
// [FilmDefaultValues] TempPathName, which it reads itself).
extern int (*gSaveFilmTempStudy)(StudyRecord* study, const char* tempPath);
// Saves the open studies as a stack file at stackPath; bit i of scoutMask set when
// study i begins with a scout image. Non-zero, or 0 after its own box. The default
// hands on to SaveStackedStudyFile.
extern int (*gSaveFilmStack)(const char* stackPath, uint32_t* scoutMask);

// The default writers of filming's files.
#include "film/film_storage.h"

#include "display/display_settings.h"
#include "store/errors.h"
#include "store/stacked_studies.h"
#include "store/study_save.h"

static int HandOnStack(const char* stackPath, uint32_t* scoutMask) {
  int32_t mask = 0;
  bool saved = SaveStackedStudyFile(stackPath, &mask);
  if (scoutMask) *scoutMask = (uint32_t)mask;
  return saved ? 1 : 0;
}

// The store's writer: pixels with the shown flips undone (as the ".si" records them),
// the display values patched in, and the names cleared while they are hidden.
// It reads the same TempPathName that the caller did.
static int SaveThroughStore(StudyRecord* study, const char* /*tempPath*/) {
  return SaveFilmTempStudy(study, gPatientNameShown);
}

int (*gSaveFilmTempStudy)(StudyRecord* study, const char* tempPath) = SaveThroughStore;
int (*gSaveFilmStack)(const char* stackPath, uint32_t* scoutMask) = HandOnStack;

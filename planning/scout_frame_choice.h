// Which image each scout frame shows when scouting starts: the user's marked
// images ordered by view, the console's scout series ordered and given their
// images, a three-plane localizer split into its views, or the frames of the last
// accepted prescription when the exam resumes from it.
#pragma once
#include <cstddef>
#include <cstdint>

struct StudyRecord;

// Views of a whole series beside 0, 1, 2.
const int32_t kSeriesLocalizer = -1; // three mutually orthogonal orientations
const int32_t kSeriesMixed = -2;

// The scout exam file: [FilePaths] ScanFile of the maker ini when it is set (it
// then becomes gExamFilePath), else the session's gExamFilePath as it stands.
const char* ScoutExamFile();
// The exam's [Initializations] ResumeScoutingClicked is set.
bool ResumingFromPrescription();

// "%s\\%d.%d" of the study's patient ID, accession number and scan number.
void SeriesName(const StudyRecord* study, char* out, size_t outSize);

// The first candidate, not yet used, whose view is the first of the preferred
// views any unused candidate has; it is then used up (its index set to -1). -1
// when none is left.
int32_t PickImageForView(const int32_t preferred[3], int32_t candidates[3], const int32_t views[3]);
// 0, 1, 2 when every slice shares one view; kSeriesLocalizer or kSeriesMixed.
int32_t SeriesView(const StudyRecord* study);
// The image of a series to show for wanted view a (fall-back b); 1 when the series
// shows view a.
int ChooseSeriesImage(const StudyRecord* study, int32_t seriesView, int32_t a, int32_t b, int32_t* index);
// The image nearest the middle of the run whose pixels have arrived.
int32_t MiddleImageWithData(const StudyRecord* study, int32_t first, int32_t count);
// An index held to the images of the study (0 .. count - 1); -1 without images.
int32_t ClampImageIndex(const StudyRecord* study, int32_t index);
// The same choices with the planned view given (tests and the wrappers of
// planning/scouting.h).
int AssignScoutFramesFor(const StudyRecord* study, int32_t indexes[3], int32_t plannedView);
int SelectScoutImagesFrom(const StudyRecord* study, int32_t indexes[3], const char* examPath,
                          const char* prescriptionPath, int32_t plannedView);
int ResumeScoutSeriesFrom(StudyRecord* series[3], int32_t indexes[3], const char* examPath,
                          const char* prescriptionPath, int32_t plannedView);

// The cine player: studies shown as a movie. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Plays the active study's images interpolated into the derived slot study. Non-zero
// when the slot's study is to be closed again (also when the movie could not play).
int PlayInterpolatedMovie(StudyRecord* study);
// Plays the study's images pixel-replicated. 1 when it played.
int PlayStudyMovie(StudyRecord* study);
// Alternates the first two images of the active study. 1 when it played.
int PlayFirstTwo(int interpolate);

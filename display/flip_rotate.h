// Flipping and rotating every image of a study. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Each returns 1 when the study's images were turned.
int FlipStudyTopToBottom(StudyRecord* study);
int FlipStudySideToSide(StudyRecord* study);
int RotateStudyClockwise(StudyRecord* study);
int RotateStudyCounterClockwise(StudyRecord* study);

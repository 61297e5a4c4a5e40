/*
 * Answers each flip or rotate request with a notice and 0; the study argument is never read, so
 * null changes nothing.
 */
#include "display/flip_rotate.h"

#include "store/errors.h"

int FlipStudyTopToBottom(StudyRecord* study) {
  ShowNotAvailable("Flipping images");
  return 0;
}

int FlipStudySideToSide(StudyRecord* study) {
  ShowNotAvailable("Flipping images");
  return 0;
}

int RotateStudyClockwise(StudyRecord* study) {
  ShowNotAvailable("Rotating images");
  return 0;
}

int RotateStudyCounterClockwise(StudyRecord* study) {
  ShowNotAvailable("Rotating images");
  return 0;
}

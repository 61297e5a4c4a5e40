#include "display/cine_player.h"

#include "store/errors.h"

int PlayInterpolatedMovie(StudyRecord* study) {
  ShowNotAvailable("The interpolated movie");
  return 1;
}

int PlayStudyMovie(StudyRecord* study) {
  ShowNotAvailable("The movie player");
  return 0;
}

int PlayFirstTwo(int interpolate) {
  ShowNotAvailable("The movie player");
  return 0;
}

#include "film/film_scripts.h"

#include "store/errors.h"

int FilmWithScript(StudyRecord* study, int32_t script) {
  ShowNotAvailable("Filming with scripts");
  return 0;
}

int PrintDisplayedImages(StudyRecord* study) {
  ShowNotAvailable("Printing the displayed images");
  return 0;
}

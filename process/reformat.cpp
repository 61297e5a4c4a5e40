#include "process/reformat.h"

// Reformatting is not part of this build yet: no plane can be named, and the menu
// keeps its item texts.
bool GetReformatOrientations(StudyRecord* study, int* plane1, int* plane2) {
  return false;
}

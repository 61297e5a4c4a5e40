#include "store/stacked_studies.h"

#include "store/errors.h"

int OpenStackedStudyFile(const char* path) {
  ShowNotAvailable("Stacked studies");
  return 0;
}

int SaveStackedStudyFile(const char* path, const char* name) {
  ShowNotAvailable("Stacked studies");
  return 0;
}

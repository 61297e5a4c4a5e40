/*
 * Tells the user the comparison is not available and returns 0.
 */
#include "process/stack_exam_compare.h"

#include "store/errors.h"

int CompareStackWithExams() {
  ShowNotAvailable("Comparing studies with their exam protocol");
  return 0;
}

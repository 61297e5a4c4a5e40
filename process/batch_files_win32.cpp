/*
 * Moves source over target, returning only once the disk has it.
 */
#include <windows.h>

#include "process/batch_exam.h"

bool ReplaceFileWith(const char* target, const char* source) {
  return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

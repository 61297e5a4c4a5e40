/*
 * Renames source over target, replacing an existing file in one step.
 */
#include <cstdio>

#include "process/batch_exam.h"

bool ReplaceFileWith(const char* target, const char* source) { return rename(source, target) == 0; }

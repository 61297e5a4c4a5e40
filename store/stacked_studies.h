// Stacked-study files: a list of studies shown together in stack mode. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

// Opens every study of the file (null: asks for it); 1 when they were opened.
int OpenStackedStudyFile(const char* path);
// Writes the open studies as a stacked-study file (nulls: asks); 1 when written.
int SaveStackedStudyFile(const char* path, const char* name);

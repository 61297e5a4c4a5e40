// The native build starts no external program.
#include "measure/csf_analysis.h"

int CsfStartProgramHidden(const char*) { return 0; }

// The first stack of a scouting session: its slice count from the exam's defaults or
// the study's limits, the 3-D and multi-slab bounds, the resume from the
// prescription file, and the turn to the planned view and slice order.
#pragma once
#include <cstdint>

#include "planning/prescription_file.h"
#include "planning/scout_stacks.h"

enum StackInitMode { StackInitStart = 0, StackInitReset = 1, StackInitReenter = 2 };

// Where the session's files are; empty texts for none.
struct ScoutSessionFiles {
  const char* makerIni;
  const char* examPath;         // the scout exam file
  const char* sequencePath;     // its pulse-sequence file
  const char* prescriptionPath;
};

// Set by InitializeStacks when the ring came from the prescription file, with the
// frames and modes the file held.
extern int32_t gStacksResumed;
extern PrescriptionGeneral gResumedGeneral;
// Set by InitializeStacks at a start on one frame with a radial step above 0: the
// stack is left as built, for the screen to press its Radial button.
extern int32_t gStacksStartRadial;

// Builds the ring for the call mode; consoleStudy is 1 for a scout study the
// console sent. 1 when stacks were built (or resumed).
int InitializeStacks(int32_t callMode, int32_t consoleStudy, const ScoutSessionFiles* files);
// The view of the exam's first slice ([ExamGeometry] Theta[0], Phi[0], Psi[0]).
int32_t PlannedView(const char* examPath);
// Turns a freshly built stack to the planned view and the region's slice order.
void OrientInitialStack(const ScoutSessionFiles* files, const ScoutFrame* frame);

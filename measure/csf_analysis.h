// CSF flow analysis on a single-slice cine study: two outlines (canal and cord)
// stored in a results file, the calibrated statistics of cord and CSF on every
// phase image, the optional tables, and the hand-over to the external analysis
// program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/measure_records.h"
#include "store/study_record.h"

// Starts the external program with the command line, hidden, without waiting; 1
// when it started. Set by the platform file; tests put a recorder here.
typedef int (*CsfProgramStarter)(const char* commandLine);
extern CsfProgramStarter gCsfStartProgram;
// The platform's starter (none natively: 0).
int CsfStartProgramHidden(const char* commandLine);

// Clock of the outline store (seconds); tests set it.
typedef int64_t (*CsfClock)();
extern CsfClock gCsfClock;

// Set once a first outline has been stored since the program started.
extern int32_t gCsfFirstStored;

// A character the command interpreter would act on, or a blank: such a text
// cannot be passed through it unchanged.
bool CsfTextIsPlain(const char* text);

// "Cmd /c <program> "<study>.si" <roiDir>\<id> <id>.<study>.<scan>" into out; 0
// (out empty) when the ID is not a safe folder name or the ID, the folder or the
// study path is not plain, or the line does not fit.
int32_t BuildCsfCommandLine(const char* program, const char* studyPath, const char* roiDir, const char* patientId,
                            int32_t studyNumber, int32_t scanNumber, char* out, size_t outSize);

// Nonzero-winding test of a pixel centre against a closed polygon.
bool CsfPolygonHolds(const RoiPoint* points, int32_t count, int32_t x, int32_t y);

// The phase study matching the active study, or null.
StudyRecord* FindCsfPhaseStudy(StudyRecord* active);

// The store and analysis of "Arbitrary Shape" on an image that has Arbitrary 1:
// 1 when it ran (stored an outline or analysed), 0 when switched off or refused.
int32_t DoCsfRoi(ImageRecord* image);

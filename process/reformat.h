// Reformatted studies: the services the rest of the program calls.
#pragma once
#include "store/study_record.h"

// The orientation codes (0 axial, 1 coronal, 2 sagittal) of the two reformat planes
// orthogonal to the study's acquisition plane; false when they cannot be given.
bool GetReformatOrientations(StudyRecord* study, int* plane1, int* plane2);

// Reformatted studies: the study restacked into a volume of slices one pixel apart,
// then cut along the two planes perpendicular to the acquisition plane.
#pragma once
#include <cstdint>

#include "store/si_chunks.h"
#include "store/study_record.h"

// The orientation codes (0 axial, 1 coronal, 2 sagittal) of the two reformat planes
// orthogonal to the study's acquisition plane; false when they cannot be given.
bool GetReformatOrientations(StudyRecord* study, int* plane1, int* plane2);

// The new plane of direction 1 (perpendicular to the rows) or 2 (to the columns):
// the template image chunk, the source vectors N, R, C, the new (normal, row,
// column), the source and new classes. False when the study has no first image chunk.
bool ComputeReformatPlane(StudyRecord* study, int32_t direction, ImageChunk* templ, double* N, double* R,
                          double* C, double* newNormal, double* newRow, double* newColumn, int* sourceClass,
                          int* newClass);
// The study restacked into a derived kind-7 volume of slices one pixel apart, with
// its own temporary study file; null after the box when the slices have no span.
StudyRecord* CreateInterpStudy(StudyRecord* study);
// The reformatted study of the direction (1 or 2) in a regular slot; null when none
// was made (also for images with more rows than columns, which the command refuses
// with its reasons). The source stays open while it is made.
StudyRecord* BuildReformatStudy(StudyRecord* study, int32_t direction);

// Joined studies: two studies of one patient, taken as two stations along the body,
// checked for matching parameters and joined into one taller study.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/si_chunks.h"
#include "store/study_record.h"

// Report lines of one compared value; 1 when equal (nothing appended).
int ReportStudyParamText(const char* a, const char* b, const char* name, char* report, size_t reportSize);
int ReportStudyParamInt(int32_t a, int32_t b, const char* name, char* report, size_t reportSize, int32_t tolerance);
int ReportStudyParamDouble(double a, double b, const char* name, char* report, size_t reportSize, double tolerance);

// The mismatch report of the two studies; empty when they can be joined.
void BuildJoinReport(const StudyRecord* first, const StudyRecord* second, char* report, size_t reportSize);
// 1 when joinable, else 0 after the "Join Studies Error." box.
int CheckJoinStudies(const StudyRecord* first, const StudyRecord* second);

// The overlap search from mark 1 (x1, y1) on the shown top image and mark 2 (x2, y2,
// from the top of the bottom area) in display pixels of a copy displayWidth wide;
// the results in display pixels and slices. False when nothing could be compared.
bool FindJoinOverlap(const StudyRecord* top, const StudyRecord* bottom, int32_t topImage, double x1, double y1,
                     double x2, double y2, int32_t bottomImage, int32_t displayWidth, int32_t* verticalOffset,
                     int32_t* horizontalOffset, int32_t* sliceOffset);

// The slice centre moved for the grown field of view and the cropped columns.
void ShiftSliceCentre(ImageChunk* chunk, float oldFov, double horizontalOffset);

// The joined study of top and bottom with the shifts and border in display pixels
// of a top copy displayWidth x displayHeight: a kind-7 study in a regular slot,
// with its temporary study file, or null (the open studies untouched; a geometry
// that leaves nothing to join is refused with a box that names the reason).
StudyRecord* CreateJoinedStudy(StudyRecord* top, StudyRecord* bottom, int32_t tx, int32_t ty, int32_t bx, int32_t by,
                               int32_t border, int32_t topImage, int32_t bottomImage, int32_t displayWidth,
                               int32_t displayHeight);

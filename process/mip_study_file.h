// The study file of a projection study: built from its source's ".si" file with the
// projections' own scan values and per-image planes, written into the temporary
// folder and read back, so that the new study can be saved, sent and filmed like
// any other. Also the slice centre every image of such a study takes from its file.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// One plane per image: row direction and column direction, three doubles each, in
// the order the image chunk stores them.
typedef double MipPlaneRecord[6];

// The complete ".si" image (index, patient, scan, one image chunk per projection),
// in file byte order, into a new buffer the caller frees; its size in *imageSize.
// The source file gives the patient, the scan and its first and last image chunks;
// steps: 360 / P turns for rotation and tumble, the pan count for pan (the
// orthogonal views pass 0, 0 and 1). planes holds the source's P, Q and R vectors
// (nine doubles), planeClass their class; newStudy's first image gives the view
// centre; geometry, when not null, receives each computed plane. Null when the
// source cannot be read or has more than one image per slice.
uint8_t* BuildMipSiImage(const char* sourcePath, double tumbleStep, double rotationStep, int32_t panCount,
                         int32_t projections, int32_t kind, int32_t columns, const double* planes,
                         int32_t planeClass, const StudyRecord* newStudy, MipPlaneRecord* geometry,
                         int64_t* imageSize);

// Writes the new study's ".si" file (a fresh temporary name with the prefix "x" in
// the temporary folder becomes its study path) from the source, or from the
// source's parent when it has one, and reads it back into the new study without a
// pixel file. 1, also when the source has no ".si" file (then nothing is written);
// 0 when the file could not be built, written or read back.
int WriteMipStudyFile(StudyRecord* source, StudyRecord* newStudy, double tumbleStep, double rotationStep,
                      int32_t panCount, int32_t projections, int32_t kind, int32_t columns, const double* planes,
                      int32_t planeClass, int32_t unused, MipPlaneRecord* geometry);

// Every image of the study takes the slice centre of its file's first image chunk.
// 1, or 0 after the "Read Si File Error" box.
int InsertMipGeometry(StudyRecord* study);

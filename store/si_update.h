// Patching the chunks of an existing ".si" file in place (file open for reading and
// writing). Each reads the index at position 0, reads the chunk (the scout updaters
// use the study's scout chunk in memory instead), changes only the named fields and
// writes the chunk back at the same place. Nothing is written when a read fails.
// All return 1 or 0.
#pragma once
#include <cstdint>
#include <cstdio>

#include "store/study_record.h"

// The scout image's window level and width into the study's scout chunk (in memory
// too) and the file's.
int UpdateScoutChunk(FILE* file, ImageRecord* scoutImage);
// Saved level and width from the image, flip flags from its own chunk copy.
int UpdateImageChunk(FILE* file, const ImageRecord* image, int32_t n);
int UpdateScanChunk(FILE* file, int32_t scanNumber);
// Display-values marker "fpval", the active study's enhancement set as the filter
// name and its scan chunk's derivation text.
int SetScanChunk(FILE* file);
// The same with the given study's own enhancement set and derivation text.
int SetScanChunkOf(FILE* file, const StudyRecord* study);

// The seven ROI values: kind, centre x, centre y, width, height, level, width.
const int kSavedRoiValues = 7;
// Four arrows of tip x, tip y and minus the angle.
const int kSavedArrowValues = 12;

// Saved display values of image chunk n. The labels come from the image's plane
// (its chunk copy's acquired plane and angles) for studies of software version 7.0
// and above, else from label1 / label2 (at most 4 characters each; null keeps the
// file's). roi (7 values) and arrows (12 values) may be null to keep the file's.
int TotalUpdateOfImageChunk(FILE* file, int32_t level, int32_t width, float zoom, int32_t centreX,
                            int32_t centreY, const int16_t* roi, const int16_t* arrows, int32_t invert,
                            int32_t n, const char* label1, const char* label2, const ImageRecord* image);
// Appends text to the patient comments unless they already contain it, cut so that
// the comments stay within 79 characters.
int TotalUpdateOfPatientChunk(FILE* file, const char* text);
// The scout image's display values into the study's scout chunk and the file's:
// level, width, zoom = shown-wide size / source width, view centre, and the ROI
// values when given.
int TotalOfUpdateScoutChunk(FILE* file, ImageRecord* scoutImage, const int16_t* roi);

// Studies made from other studies in the store: the sizing and DIB set-up of a new
// study, the generic builder the projections use, in-memory copies and interleaves,
// and the study file pair made from a frame selection.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// The sizes of a study of count images of columns x rows and its kind.
void SetStudyDimensions(StudyRecord* study, int32_t count, int32_t columns, int32_t rows, int32_t kind);
// A grey palette and, for every image, its displayed size, study, palette and 8-bit
// DIB header. 1 / 0 when the palette cannot be made.
int InitStudyDibHeaders(StudyRecord* study);

// Writes the new study's ".si" file from the source's and reads its chunks into the
// new study, filling six plane doubles per image. The projection builders provide it.
typedef int (*DerivedStudyFileBuilder)(StudyRecord* source, StudyRecord* study, double* planes, const void* args);
// A new study whose pixels the caller fills, or null (nothing left taken). With a
// source the builder must be given.
StudyRecord* CreateDerivedStudy(StudyRecord* source, int32_t count, int32_t columns, int32_t rows, int32_t kind,
                                DerivedStudyFileBuilder builder, const void* builderArgs, int derivedSlot);

// The target slot (taken, not yet used) becomes an in-memory copy of the source's
// images (kind 3, no chunks, no files). 1, or 0 with the slot freed.
int DuplicateStudy(StudyRecord* source, StudyRecord* target);
// A new kind-3 study of the images of both alternating (first's 0, second's 0,
// first's 1, ...). Null when either is missing, their image counts or sizes differ,
// no slot is free, or taking the slot closed one of them.
StudyRecord* InterleaveStudies(StudyRecord* first, StudyRecord* second);

enum SelectionStudyResult {
  SelectionRefused = -1, // a check refused the selection or a file could not be written (box shown)
  SelectionNothing = 0,  // nothing selected, or a selected image is flipped: nothing to do
  SelectionWritten = 1,  // the new pair is written; its pixel path is in outPath
};
// The film-selected images of the study written as a new study file pair in the
// temporary folder: slices renumbered from 1, echoes within slice, the scout first.
// gapCheck refuses a selection with missing slices.
int WriteSelectionStudy(StudyRecord* study, int gapCheck, char* outPath, size_t outSize);

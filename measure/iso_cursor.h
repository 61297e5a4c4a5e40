// The centering cursor: a point placed on an image of the patient on the bed, whose
// bed travel (slab and rail) is written to the maker's ini for the console to bring
// that point to the magnet's centre. Only one image holds it at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "measure/bed_offsets.h"
#include "store/study_record.h"

// The image that holds the centering cursor, or null.
extern ImageRecord* gIsoCursorList;
// The slab and rail offsets last computed for the cursor (mm).
extern double gSlab, gRail;
// The outline of the area the bed can bring to the centre, as (column, row) pairs.
extern int32_t* gBedLimits;
extern int32_t gBedLimitCount;
// The cursor's own patient coordinates (mm).
extern double gIsoS, gIsoA, gIsoL;

// The bed as the last position check read it from the maker's ini.
struct BedReadings {
  double rail, slab;
  int32_t rotation;
  BedLimits limits;
};
extern BedReadings gBedReadings;

// 1 when placed on the image at the active portal's centre; 0 when it already has
// it, the active study has no scan chunk, or the position check refuses.
int PlaceCenteringCursor(ImageRecord* image);
// 1 when the cursor may be used; the boxes of its findings with show.
int CheckCurrentPatientAndPosition(int show);
// (bed code - 1000) - the scan's rotation reading of the active study.
double ComputeBedRotationOffset();
// Sets gSlab and gRail; with write, and while the image still shows the cursor,
// writes [BedOffsets] of the maker's ini, the time stamp last.
void WriteBedOffsets(ImageRecord* image, double slab, double rail, int write);
// Rebuilds gBedLimits for the active portal's image.
void ComputeBedTravelLimits(StudyRecord* study);
// The read-outs and offsets of the image's cursor from its place (what a paint
// recomputes); false when the image has no cursor shown.
bool UpdateCenteringCursorOffsets(ImageRecord* image);
// The cursor's colour by its offsets: 0 magenta (at the centre), 1 green (within
// the travel limits), 2 red.
int32_t CenteringCursorColourCode();
// Nonzero to start a drag (kind 2) on a press at client (x, y).
int HitTestCenteringCursor(uint32_t buttonFlags, int32_t x, int32_t y, int32_t* kind);
// One drag step; the point limited to the active portal.
void DragCenteringCursor(int32_t x, int32_t y);
void MoveCenteringCursor(int32_t x, int32_t y);
// Removes the cursor of the active portal's image; the time stamp written empty.
void CancelCenteringCursor();
// The end of a drag: the offsets written for the console.
void ReleaseCenteringCursor();
// "Rail= %.1f\nSlab= %.1f" with the offsets negated, for the text overlay.
void FormatBedOffsetReadout(char* out, size_t size);

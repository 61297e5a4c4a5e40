// The flips and quarter turns of an image's pixels, measurements and plane, and
// their undoing for what is written to files and sent to the host. The stored
// pixels are always the displayed ones; the image chunk's flip flags (bit 1 side
// to side, bit 2 top to bottom, bit 4 transpose) say how to get back to the
// acquisition. No rendering here: callers re-render what they turned.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// The four commands, by their menu numbers.
enum FlipCommand {
  FlipRotateClockwise = 4337,
  FlipRotateCounterClockwise = 4338,
  FlipTopToBottom = 4339,
  FlipSideToSide = 4340,
};

// The flags after the command; -1 for a command that is none of the four or flags
// outside 0..7.
int32_t NextFlipFlags(int32_t flags, int32_t command);

// The command applied to a columns x rows buffer (row-major) through a copy. The
// quarter turns need a square image. False, buffer untouched, when the command or
// the sizes are refused or the copy cannot be had.
bool TransformPixels(int16_t* pixels, int32_t columns, int32_t rows, int32_t command);
// The image's pixels (its displayed columns x rows) with its chunk's flips undone:
// transpose, then top to bottom, then side to side. A non-square image keeps its
// pixels as they are for the transpose. False when the image has no pixels.
bool UndoFlipsIntoBuffer(const ImageRecord* image, int16_t* out, size_t outWords);

// The ROI and arrow coordinates of the image carried through the command (columns c
// and rows r of the image).
void FlipRoiCoordinates(ImageRecord* image, int32_t command, int32_t columns, int32_t rows);
void FlipArrowCoordinates(ImageRecord* image, int32_t command, int32_t columns, int32_t rows);

// The image chunk's saved ROI record {kind, x, y, width, height, ...} and its four
// arrow records {x, y, angle} (the angle as stored) mapped back to the acquisition.
// Kind -1 and absent arrows are left alone.
void UnflipRoiRecord(const ImageRecord* image, int16_t* record);
void UnflipArrowRecords(const ImageRecord* image, int16_t* records);

// True when the displayed plane differs from the acquired one by more than 0.0001.
bool IsImageFlipped(const ImageRecord* image);

// The displayed plane and the orientation letters and label of the image from its
// acquired plane and flip flags. With fromHeader the acquired plane is read from
// the chunk (software 7.0 and above) and the stored flips are applied to freshly
// loaded pixels, ROIs and arrows.
void UpdateImageOrientation(ImageRecord* image, StudyRecord* study, int fromHeader);
void UpdateStudyOrientation(StudyRecord* study, int fromHeader);
// What every opened study gets once its software version is known: the stored
// flips applied (UpdateStudyOrientation with fromHeader) and the turned images
// rendered again.
void ApplyOpenedStudyOrientation(StudyRecord* study);

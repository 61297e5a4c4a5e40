// The paging rules of the Next Page and Previous Page commands that need no window:
// the next top image of a study in stack mode, the step of every stacked study by
// the scroll mode, and whether a tile page can move.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The study's next top image for a step of +1 or -1, or a value outside 0..image
// count - 1 when it cannot move (-1 without a scan chunk). In echo order (display by
// echo, at least 2 slices and 2 images per slice) the step runs through one echo of
// every slice, then on to the next echo's first image or back to the previous
// echo's last; otherwise it is the top image + step.
int32_t NextTopImage(const StudyRecord* study, int32_t step);

// Whether a study is one that stack mode shows (slots 0-19, not free, being built or
// a hidden intermediate study).
bool IsDisplayedStudy(const StudyRecord* study);

// What a stack step asks of the display.
enum StackStepResult {
  StackStepRefused = 0,    // nothing moved: the window flashes
  StackStepActiveOnly = 1, // only the active study moved: map the stack, repaint its portal
  StackStepAll = 2,        // repaint every portal of the stack
};
// Moves the top images of the stacked studies by the scroll mode: ONE the active
// study, ALL every displayed study that can move, LINKED all of them or none. Any
// other scroll mode, or no active study, moves nothing.
int StepStackStudies(int32_t step);

// Whether the current format's page can move by step (+1 or -1) within its page
// count.
bool CanMoveFormatPage(int32_t step);

// The series index a scout step lands on: images per slice x (slice - 1) + echo +
// step - 1, kept within 0 .. slices x images per slice - 1 (slice and echo are the
// scout's own, 1-based). -1 for a series without images.
int32_t ScoutStepIndex(int32_t imagesPerSlice, int32_t slice, int32_t echo, int32_t step, int32_t slices);

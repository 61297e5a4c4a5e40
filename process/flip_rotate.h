// The Flip Image commands: the active image, or in frame selection every selected
// image of the open studies, turned or mirrored with its ROIs, arrows, flip flags and
// displayed plane, then shown again.
#pragma once
#include <cstdint>

#include "store/image_flips.h"
#include "store/study_record.h"

// The image's pixels, ROIs (statistics recomputed) and arrows turned by the command
// and re-rendered; the flip flags are left alone. 1, or 0 (image untouched) when the
// command is refused: a quarter turn of a non-square image, or no pixel copy.
int FlipImage(ImageRecord* image, int32_t command);
// FlipImage and the chunk's flip flags advanced by the command. 1 / 0.
int FlipImageAndFlags(ImageRecord* image, int32_t command);
// Command 4337..4340. frameSelection: the program is in frame selection. The boxes
// of a refusal are titled "Flip Image Error.". 1 when something was turned.
int FlipImageCommand(int32_t command, int frameSelection);
// Any non-scout image of the active study that is selected for film and flipped.
bool AnyFilmImageFlipped();

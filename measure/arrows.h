// Arrow annotations of an image. Present arrows (length above 0) are kept first.
#pragma once
#include <cstdint>

#include "store/line_geometry.h"
#include "store/study_record.h"

// Empties the slot and moves the arrows after it down by one; the active-arrow field
// stays. Nothing for a slot outside 0..3.
void DeleteArrow(ImageRecord* image, int32_t slot);
void DeleteAllArrows(ImageRecord* image);
// First slot with length 0, or -1.
int32_t FindFreeArrowSlot(const ImageRecord* image);
// A new arrow at the image centre in the first free slot (made active); -1 when
// all four are taken.
int32_t PlaceNewArrow(ImageRecord* image);

// Portal points (relative to the portal's top-left) of an arrow's tip, tail end and
// midpoint.
IntPoint ArrowTipPoint(const ImageRecord* image, int32_t slot);
IntPoint ArrowTailPoint(const ImageRecord* image, int32_t slot);
IntPoint ArrowMidPoint(const ImageRecord* image, int32_t slot);
// The window point lies in the box P - 6 .. P + 6 of the portal point P.
bool NearArrowPoint(int32_t portal, IntPoint point, int32_t x, int32_t y);

// What lies under a window point: 1 a midpoint, 2 a tail end, 3 a tip (4 when no
// slot is free), 0 nothing; *slot names the arrow.
int32_t ArrowPartAt(const ImageRecord* image, int32_t portal, int32_t x, int32_t y, int32_t* slot);
// The arrow whose stored label rectangle holds the window point, or -1.
int32_t ArrowLabelAt(const ImageRecord* image, int32_t portal, int32_t x, int32_t y);

// The drags: the midpoint follows the pointer (mode 58), or the tail swings and
// stretches about the tip (mode 59). Points outside the portal are ignored.
void MoveArrowTo(ImageRecord* image, int32_t portal, int32_t x, int32_t y, int32_t slot);
void SwingArrowTail(ImageRecord* image, int32_t portal, int32_t x, int32_t y, int32_t slot);

// The preset column of arrows from [Arrows] "<prefix>0".."<prefix>3"; returns the
// number placed.
int32_t FillPresetArrows(ImageRecord* image, const char* prefix);
// The active portal image's arrows onto every other image shown on the page, each
// tip at the same place relative to its portal; 1 when copied.
int CopyArrowsToPage(ImageRecord* source, int32_t sourcePortal);

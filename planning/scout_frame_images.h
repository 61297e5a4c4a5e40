// The scout frames' own copies of their images: the visible square of each frame's
// image resampled once to the frame's size (smaller when zoomed out), so that the
// portal painter copies it without scaling on every mouse move of a drag.
//
// The visible square follows the image record as this screen keeps it: its width is
// the record's visible width (the whole image when 0 or wider), and its origin
// comes from the record's pan point (the image-area centre: centred), as the frame
// view transform of the stacks takes it.
#pragma once
#include <cstdint>

#include "planning/scout_geometry.h"
#include "platform/dib.h"

struct StudyRecord;
struct ImageRecord;

struct ScoutFrameImage {
  int16_t* pixels;      // side x side, 0..4095
  DibInfo* dib;         // side x side, grey colours
  uint8_t* bits;        // rows of the DIB, bottom-up
  int32_t side;         // 0: the frame has no copy
  const ImageRecord* source;
  const int16_t* sourcePixels;
  int32_t x, y, width;  // the square of the source it was made from
};
// 0 the single frame, 1..3 the three frames.
extern ScoutFrameImage gScoutFrameImages[4];

// The square of the image the frame shows at the screen's zoom: its width and its
// origin from the pan point within an image area of areaWidth x areaHeight. At a
// zoom of 1 or less (or an unusable one) the whole image, whatever visible width the
// record kept from the main display.
void FrameImageSquare(const StudyRecord* study, const ImageRecord* image, double zoom, double areaWidth,
                      double areaHeight, int32_t* x, int32_t* y, int32_t* width);
// The view transform of a frame showing the image at the zoom: the one the copy of
// the image is made for, so the stacks drawn through it lie on the picture.
FrameView ScoutFrameViewOf(FrameRect frame, const StudyRecord* study, const ImageRecord* image, double zoom,
                           double areaWidth, double areaHeight);
// Frees the frame's copy and, for an index of 0 or more, makes a new one of image
// index of study at frameSide x min(zoom, 1). False when there is no image or the
// resampling failed (memory short: traced, the frame keeps no copy).
bool LoadFrameImage(int32_t frame, StudyRecord* study, int32_t index, int32_t frameSide, double zoom);
// Before painting: loads the copy again when the image, its pixels, its visible
// square or the size changed, else maps the copy through the image's current
// window. False when the frame has no copy.
bool UpdateFrameImage(int32_t frame, StudyRecord* study, int32_t index, int32_t frameSide, double zoom);
void FreeFrameImage(int32_t frame);
void FreeFrameImages();

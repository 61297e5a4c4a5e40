// The rectangle cursor of an image: creation, read-outs, hit test and drags.
#pragma once
#include "store/line_geometry.h"
#include "store/study_record.h"

// Length and width limits of every rectangle cursor (image pixels), set when one is
// created.
extern double gRectLengthMin, gRectLengthMax, gRectWidthMin, gRectWidthMax;

// Removes it when present; gSubMode then becomes 0.
void DeleteRectangleCursor(ImageRecord* image);
// Made at the image centre, sized from the portal; 0 when already present.
int CreateRectangleCursorIn(ImageRecord* image, int32_t portal);
// The four corners K1..K4 in image pixels.
void RectangleCorners(const RectCursor* r, double xs[4], double ys[4]);
// The read-outs, with the pixel size and matrix of the image it lies on.
void ComputeRectCursorReadouts(ImageRecord* image);
// The hit test against the handle rectangles of the last paint: 0 nothing, 1 the
// centre, 2 another handle; with the left button the drag mode (54..57) is stored
// in *mode and *handle names the rectangle the pointer goes to.
int32_t HitTestRectangleCursorAt(const ImageRecord* image, uint32_t keys, int32_t x, int32_t y, int32_t* mode,
                                 IntRect* handle);
// One drag step in mode 54..57 at a client point.
void DragRectangleCursorTo(ImageRecord* image, int32_t portal, int32_t mode, int32_t x, int32_t y);
// The long axis in client pixels clipped to the portal; false when nothing is left.
bool ClipRectangleAxis(const ImageRecord* image, int32_t portal, IntPoint* first, IntPoint* second);

// The ROI records of an image: putting a drawn box in order and emptying slots.
// ROI numbers: 0, 1 rectangles; 2, 3 ellipses; 4..8 arbitrary shapes.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Orders the rectangle's corners, marks it present and rebuilds its corner handles.
// roi is the ROI number 0 or 1; portal is the portal that shows the image (-1 for
// none: the handles are in image pixels and do not depend on it).
void NormalizeRectRoi(ImageRecord* image, int32_t portal, int32_t roi);
// Orders the ellipse's bounding box and marks it present; roi is 2 or 3.
void NormalizeEllipseRoi(ImageRecord* image, int32_t portal, int32_t roi);
// The four 18 x 18 corner handles of rectangle ROI 0 or 1: top-left, top-right,
// bottom-right, bottom-left, each the corner -9 .. +9.
void BuildRectRoiHandles(ImageRecord* image, int32_t roi);

// index is within the kind: 0..1 for rectangles and ellipses, 0..4 for arbitrary
// shapes. Each returns 1 (0 for a null image or an index outside its kind).
int DeleteRectRoi(ImageRecord* image, int32_t index);
int DeleteEllipseRoi(ImageRecord* image, int32_t index);
// Also frees the shape's vertex array.
int DeleteArbitraryRoi(ImageRecord* image, int32_t index);

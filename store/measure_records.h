// What an image carries of the measurements drawn on it. Coordinates are image
// pixels (column, row), origin top-left, unless a field says otherwise.
#pragma once
#include <cstdint>

#include "platform/pixel_geometry.h"

// One measurement point.
struct CursorSlot {
  int16_t x;
  int16_t y;
  int16_t value;   // set to 0 when the point is placed
  int32_t present; // 1 = drawn
};

struct RectCursor {
  int32_t centreX, centreY;
  double length;          // along the long axis, image pixels
  double width;           // across, image pixels
  double angle;           // radians, 0 <= angle < 2 pi, y downward
  IntRect centreHandle;   // hit rectangles, client pixels
  IntRect rotationHandle;
  IntRect lengthHandle;
  IntRect widthHandle;
  int32_t present;
};

struct ArrowRecord {
  int16_t tipX, tipY;
  int16_t angle;  // tip to tail, whole degrees, screen orientation (0 right, 90 down)
  int16_t length; // shaft length in image pixels; 0 = empty slot
  double labelLeft, labelTop, labelRight, labelBottom; // client coordinates of the last label
  char label[21];
};

// Statistics every ROI kind carries.
struct RoiStats {
  double area;    // mm^2
  double mean;
  double stdDev;
  double width;   // mm
  double height;  // mm
  double centreX; // mm
  double centreY; // mm
  int32_t maximum;
  int32_t minimum;
};

struct RectRoi {
  int32_t left, top, right, bottom; // covers columns left..right-1, rows top..bottom-1
  IntRect handles[4];               // top-left, top-right, bottom-right, bottom-left
  int32_t present;
  int32_t windowLevel, windowWidth;
  RoiStats stats;
};

struct CircRoi {
  int32_t left, top, right, bottom; // bounding box
  int32_t present;
  int32_t windowLevel, windowWidth;
  RoiStats stats;
};

struct ArbitRoi {
  RoiPoint* points;   // owned; room for width x height vertices
  int32_t lastIndex;  // the polygon has lastIndex + 1 vertices, closed implicitly
  int32_t fillMode;   // always 1 (alternate)
  int32_t present;
  int32_t windowLevel, windowWidth;
  RoiStats stats;
};

// The read-outs the measurement painters write and the text overlay shows.
struct MeasureReadouts {
  int16_t CursorPixelValue;
  double LengthAB;   // mm
  double LengthCD;   // mm
  double CursorAngle; // degrees
  double CursorXmm;  // mm from the image centre
  double CursorYmm;  // mm from the image centre, Y up
  double CursorS, CursorA, CursorL; // patient coordinates, mm
  double RectLengthMm, RectWidthMm;
};

// ROI numbers and hit codes.
enum RoiIndex {
  RoiNone = -1,
  RoiRect1 = 0,
  RoiRect2 = 1,
  RoiEllipse1 = 2,
  RoiEllipse2 = 3,
  RoiArbitrary1 = 4, // 5..8: the automatic ROIs
  RoiRect1Handle = 9,  // 9..12: top-left, top-right, bottom-right, bottom-left
  RoiRect2Handle = 13, // 13..16
  RoiEllipse1Ring = 17,
  RoiEllipse2Ring = 18,
};

const int kRectRois = 2;
const int kCircRois = 2;
const int kArbitRois = 5;
const int kArrowsPerImage = 4;
const int kCursorsPerImage = 4;

// The interactive life of an ROI that needs no window: the mapping between window
// and image points, starting a shape, adding polygon vertices, the hit test and its
// codes, the shift constraint of a box, and the end of a move or a resize.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The key flag of Shift in a mouse message (the platform's value).
const uint32_t kMouseShiftKey = 0x0004;

// The image's zoom (the display scale down the image, DisplayScaleY), 1 when it has
// none usable.
double ImageZoom(const ImageRecord* image);
// Image column and row of a window point in the portal: trunc((x - left) / scale +
// source + 0.5) with each axis's display scale (a view that is not square is
// stretched over the square portal).
int32_t ImageColumnOf(const ImageRecord* image, int32_t portal, int32_t x);
int32_t ImageRowOf(const ImageRecord* image, int32_t portal, int32_t y);
// Portal point of an image point, relative to the portal's top-left: trunc(scale x
// (c - source) + 0.5) with each axis's display scale.
int32_t PortalXOf(const ImageRecord* image, double column);
int32_t PortalYOf(const ImageRecord* image, double row);
// Pixel columns and rows of the image's DIB (0 without one).
int32_t ImageColumns(const ImageRecord* image);
int32_t ImageRows(const ImageRecord* image);

// Room of a polygon's vertex array: width x height vertices (at least 1).
int32_t ArbitVertexCapacity(const ImageRecord* image);

// Starting a shape at the window point: 1, or 0 when the slot is already present
// (or the arguments do not name a slot of the kind). roi is the ROI number.
int BeginRectRoi(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y);
int BeginEllipseRoi(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y);
int BeginArbitraryRoi(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y);
// One vertex more at the window point; false once the array is full (the drawing
// then simply stops growing) or without an array.
bool AddArbitraryVertex(ImageRecord* image, int32_t portal, int32_t roi, int32_t x, int32_t y);
// The right/bottom corner of a rectangle or ellipse being drawn from the portal
// point (mx, my); with Shift the box is made square.
void SetDrawnCorner(ImageRecord* image, int32_t roi, uint32_t keys, int32_t mx, int32_t my);
void MarkArbitraryRoi(ImageRecord* image, int32_t roi);
// Normalises every present ROI and computes the statistics.
void UpdateRoiStats(ImageRecord* image, int32_t portal);

// Whether the ROI number (0..8) is present.
bool RoiIsPresent(const ImageRecord* image, int32_t roi);
void SetRoiPresent(ImageRecord* image, int32_t roi, int32_t present);
// The box of a rectangle or ellipse, or the region box of a polygon; false when the
// number names no present ROI.
bool RoiBox(const ImageRecord* image, int32_t roi, IntRect* box);
// The ROI number a hit code belongs to (handles and rings to their shape); -1 none.
int32_t RoiOfHitCode(int32_t code);
// The hit code under an image point: rectangle bodies before their handles,
// ellipses before their rings, then polygons; -1 for nothing.
int32_t HitTestRoiAt(const ImageRecord* image, int32_t column, int32_t row);

// The shift constraint on a box whose corner (0 top-left, 1 top-right, 2
// bottom-right, 3 bottom-left) is grabbed; never leaves an empty side.
void ConstrainRoiBox(uint32_t keys, IntRect* box, int32_t corner);
// The corner of an ellipse's box that the quadrant of (px, py) against the box
// centre (cx, cy) grabs.
int32_t QuadrantCorner(double px, double py, double cx, double cy);
// Moves the grabbed corner of a box by (dx, dy).
void MoveBoxCorner(IntRect* box, int32_t corner, int32_t dx, int32_t dy);

// End of a move: d = delta / scale per axis, rounded half away from zero; boxes
// shift and are clamped to the image, polygon vertices are shifted and clamped.
// Statistics follow.
void EndRoiMoveBy(ImageRecord* image, int32_t portal, int32_t roi, int32_t deltaX, int32_t deltaY);
// End of a resize of the hit code (9..18) grabbed at window point (pressX, pressY).
void EndRoiResizeBy(ImageRecord* image, int32_t portal, int32_t code, uint32_t keys, int32_t pressX,
                    int32_t pressY, int32_t deltaX, int32_t deltaY);

// The window of ROI number roi.
bool GetRoiWindow(const ImageRecord* image, int32_t roi, int32_t* level, int32_t* width);
void SetRoiWindow(ImageRecord* image, int32_t roi, int32_t level, int32_t width);
// The statistics of a present ROI; null otherwise.
const RoiStats* RoiStatsOf(const ImageRecord* image, int32_t roi);
// Every present ROI whose area is 0 in the number range (inclusive).
int32_t CountZeroAreaRois(const ImageRecord* image, int32_t first, int32_t last);

// The measurement cursors of an image (points A..D in slots 0..3), which
// measurement's read-outs the text overlay shows, and the geometry of placing,
// picking, dragging and reading them.
#pragma once
#include <cstdint>

#include "store/line_geometry.h"
#include "store/study_record.h"

// 0 none, 1 the measurement cursors, 2 an ROI, 3 the rectangle cursor, 4 the
// centering cursor.
extern int32_t gSubMode;
// Screen offsets of the two ends of the grabbed line from the pointer, per line
// (A-B, C-D), set when a line is grabbed.
extern IntPoint gCursorGrab[2][2];

// Clears the slot's present flag; 1 (0 for a null image or a slot outside 0..3).
int DeleteCursor(ImageRecord* image, int32_t slot);
// DeleteCursor for slots 0..3; 1. The centering cursor's slot is left alone.
int DeleteCursors(ImageRecord* image);

// Client point of an image point in the portal, and the way back.
IntPoint CursorScreenPoint(const ImageRecord* image, int32_t portal, int32_t x, int32_t y);
IntPoint CursorImagePoint(const ImageRecord* image, int32_t portal, double sx, double sy);

// Point cursor at the portal centre in slot 0 or 1; 0 when the slot is present.
int CreatePointCursor(ImageRecord* image, int32_t portal, int32_t slot);
// The Distance line and the Two-Line Angle placed in the portal.
int PlaceDistanceCursor(ImageRecord* image, int32_t portal);
int PlaceAngleCursor(ImageRecord* image, int32_t portal);

// The hit test at a client point: 0..3 a point, 4 line A-B, 5 line C-D, -1
// nothing; kind 2 point, 1 line, 0 nothing. With the left-button flag a point is
// picked (active point, gSubMode 1) and *moveTo says where the pointer goes.
int32_t HitTestCursorsAt(ImageRecord* image, int32_t portal, uint32_t keys, int32_t x, int32_t y, int32_t* kind,
                         IntPoint* moveTo);
// Grab offsets of both ends of line 0 (A-B) or 1 (C-D) from the pointer.
void GrabCursorLine(ImageRecord* image, int32_t portal, int32_t line, int32_t x, int32_t y);
// One drag step in mode 51 (point), 52 (line A-B) or 53 (line C-D); false when the
// step changed nothing.
bool MoveCursorPoints(ImageRecord* image, int32_t portal, int32_t mode, int32_t x, int32_t y);

// The read-outs of the cursors: pixel value, offsets, patient coordinates, lengths
// and angle, from the image's own chunk.
void ComputeCursorReadouts(ImageRecord* image);
// The angle at the crossing of A-B and C-D between the arms toward ActiveCursor
// and OtherCursor: 0 for parallel lines, -1 for a degenerate arm, else 0..180.
double ComputeTwoLineAngle(const ImageRecord* image);
// Patient coordinates of a point given in mm right of and above the image centre.
void ImageToPatientCoords(const ImageRecord* image, double xMm, double yMm, double* s, double* a, double* l);
// Number of present slots 0..3.
int32_t PresentCursorCount(const ImageRecord* image);

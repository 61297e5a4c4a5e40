// The mouse side of the measurement editors: the idle press and hover chain
// (measurement cursors, rectangle cursor, arrows, arrow labels, ROIs), the drags of
// cursors, the rectangle cursor and arrows, and the ROI rubber band of placing,
// moving and resizing, and the ROI window modes.
#pragma once
#include <windows.h>

#include <cstdint>

// An idle left press on the active portal: true when a measurement took it.
bool MeasurePressIdle(HWND hwnd, WPARAM keys, int32_t x, int32_t y);
// The hover cursor when a measurement lies under the point; false otherwise.
bool MeasureHover(int32_t x, int32_t y);
// Mouse moves in modes 51..59.
void MeasureDragMove(WPARAM keys, int32_t x, int32_t y);
// The first press of modes 60, 64 and 68.
void RoiPlacePress(int32_t x, int32_t y);
// Mouse moves in modes 60..73.
void RoiMouseMove(WPARAM keys, int32_t x, int32_t y);
// The right-button selection of an ROI of the active portal's image.
void HitTestRois(int32_t x, int32_t y);
// The rubber band's device contexts for ROI number roi; EndRegionDraw frees them.
void BeginRegionDraw(int32_t roi);
void EndRegionDraw();
// The end of a move (72) or resize (73) from the press and last points.
void EndRoiMove();
void EndRoiResize(WPARAM keys);

// The check marks of the ROI items (4068..4072) and of the Measurements menu
// (4062..4066, Cursor 1 and 2 greyed with more than two points) for the active
// portal's image.
void CheckRoiMenuItems(HMENU menu);
void CheckCursorMenuItems(HMENU menu);

// Leaves a measurement edit of the current mode (51..59, 60..73) without finishing
// it: the rubber band freed, an ROI being moved or resized put back where it was
// (present), a shape not yet placed dropped, the pointer shown and released. The
// caller then returns to Idle and releases the mode lock.
void CancelMeasureEdit();

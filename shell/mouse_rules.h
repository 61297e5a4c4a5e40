// The rules behind the mouse handlers that need no window: what each button does in
// each operating mode, window and level from the pointer's place and the pointer's
// place for a window, the hot corners of a portal, the targets of mouse paging, the
// wheel's notches and the film-selection run of Shift+right-click.
#pragma once
#include <cstdint>

#include "store/study_record.h"

enum MouseEvent {
  MouseLeftDown,
  MouseLeftUp,
  MouseRightDown,
  MouseMiddleDown,
  MouseMove,
  kMouseEvents,
};

// What a handler does for an event in a mode.
enum MouseAction {
  MouseIgnore,
  MouseTraceUnknown, // a mode the handler does not expect: traced only
  // Handed to the special screen that owns the window.
  MouseToScouting,
  MouseToProfile,
  MouseToFilterPanel,
  // Left press.
  MousePressIdle,           // measurements first, else choose the image and window or zoom it
  MousePressZoom,           // the anchor of a zoom drag
  MousePressFrameSelection, // window or zoom, then back to frame selection
  MouseLeaveScanInfo,       // any click ends the scan information page
  MousePressPlaceRoi,       // the first corner of an ROI
  MousePressRegionClick,    // the seed of a grown ROI
  // Left release.
  MouseReleaseStudyWindow,
  MouseReleaseZoom,         // the pan starts from the current view
  MouseReleaseDrag,         // cursor, rectangle cursor and arrow drags
  MouseReleaseCenteringDrag,
  MouseReleaseRoiDraw,
  MouseReleaseRoiWindow,
  MouseReleaseRoiEdit,      // ROI moved or resized
  // Right press.
  MouseSelectImage,
  MouseEndWindowImage,
  MouseEndZoomImage,
  MouseEndZoomStudy,
  MouseEndUnused,
  MouseToggleFilmSelection,
  MouseEndWindowRoi,
  MouseEndWindowRois,
  MouseCancelMode,          // back to Idle from a mode whose editor is not built
  // Middle press.
  MouseImagePopup,
  MouseScoutPopup,
  // Move.
  MouseHover,
  MousePagingMove,
  MouseWindowImageMove,
  MouseWindowStudyMove,
  MouseZoomImageMove,
  MouseZoomStudyMove,
  MouseDragCursor,
  MouseDragRectCursor,
  MouseDragArrow,
  MouseRoiMove,
  MouseDragCenteringCursor,
};

// The mode an action leaves behind, or kModeKept when the action keeps the mode or
// what it calls or sends decides it.
const int32_t kModeKept = -1;

struct MouseRule {
  int32_t action;   // MouseAction
  int32_t nextMode; // OperatingModeValue or kModeKept
};

MouseRule MouseRuleFor(int32_t event, int32_t mode);
// A press that leaves one of these modes takes the operating-mode lock.
bool ModeHoldsOpModeLock(int32_t mode);
// The ROI placing, drawing and editing modes and the region click: a right or middle
// click, Close, Close All and Exit bring them back to Idle with the mode lock free.
bool ModeCancelsToIdle(int32_t mode);

// Window level from the pointer's x and width from its y: trunc(clamp((x - margin) x
// scale, 0, 4095)) each.
int32_t WindowValueFromCursor(int32_t position, int32_t margin, double scale);
// The pointer's place that shows a window value: RoundToInt(value / scale + margin).
int32_t CursorFromWindowValue(int32_t value, int32_t margin, double scale);

// The lower-right fifth of a square portal in each direction, right and bottom
// excluded: a press there zooms.
bool PtInZoomCornerRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y);
// The upper-right corner of a square portal: a scout's paging box.
bool PtInScoutBoxRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y);

// Where the cursor rests for a zoom drag to continue with the current zoom: x at the
// middle of the image area, y at visible height x area bottom / DIB height.
void ZoomPressCursor(int32_t areaRight, int32_t areaBottom, int32_t visibleHeight, int32_t dibHeight,
                     int32_t* x, int32_t* y);
// Where the cursor rests for a pan to start from the current view (cols and rows of
// the DIB; false for an empty DIB).
bool PanStartCursor(int32_t areaRight, int32_t areaBottom, int32_t cols, int32_t rows, int32_t visibleX,
                    int32_t visibleY, int32_t visibleWidth, int32_t visibleHeight, int32_t* x, int32_t* y);

// Mouse paging: the pointer's height selects a page (or image) out of count, the
// window's top the last, its bottom the first. -1 for an empty count or client.
int32_t MousePagingTarget(int32_t y, int32_t clientHeight, int32_t count);
// +1 when the current page (or top image) is below the target, -1 above, 0 equal.
int32_t PagingDirection(int32_t current, int32_t target);
// Whether a study of count images would leave 0..count - 1 by one step.
bool StepLeavesRange(int32_t topImage, int32_t direction, int32_t step, int32_t count);

// Tile-mode mouse paging sends page steps until the page reaches the target. A step
// can be refused (the server is busy, the step became a scout step), and the loop
// ends at the first step that does not move the page toward the target, and after
// at most pageCount steps in any case. Returns the steps sent.
struct TilePager {
  int32_t (*currentPage)(void* context);
  void (*sendStep)(void* context, int32_t direction); // +1 next page, -1 previous page
  void* context;
};
int32_t PageTileToTarget(const TilePager& pager, int32_t target, int32_t pageCount);

// The wheel keeps the deltas of messages in one direction; every full notch of 120
// pages once, and a partial notch waits for the next message in that direction.
struct WheelAccumulator {
  int32_t sum;
  int32_t direction; // of the last message, 0 before the first
};
// Adds one message's delta; returns how many page steps it makes, each a Next Page
// when the delta is negative, else a Previous Page.
int32_t AddWheelDelta(WheelAccumulator* wheel, int32_t delta);

// Shift+right-click in frame selection: inverts the image's film-selection bit and,
// for an image that is not a scout, extends the new state over the run of images of
// the same echo up to the nearest one that already has it (forward first, then
// backward down to the first non-scout image).
void ShiftSelectRange(ImageRecord* image);

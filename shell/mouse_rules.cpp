// The mouse handlers' rules that need no window.
#include "shell/mouse_rules.h"

#include "state/operating_mode.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

// Decides what a mouse event means in an operating mode and does the arithmetic the handlers need,
// all without a window. MouseRuleFor picks one table by event, and the table answers with an
// action and the mode to go to; performing the action and changing the mode are left to the
// caller. The tables and lock tests compare modes by numeric range, so the order of the mode
// values matters here. Nothing is remembered between calls: paging, wheel and selection routines
// work on the pager, accumulator or image records passed in.
static bool IsKnownMode(int32_t mode) { return mode >= ModeIdle && mode <= ModeCenteringDrag; }

static MouseRule Rule(int32_t action, int32_t next) {
  MouseRule rule;
  rule.action = action;
  rule.nextMode = next;
  return rule;
}

static MouseRule LeftDownRule(int32_t mode) {
  switch (mode) {
    case ModeIdle:
      return Rule(MousePressIdle, kModeKept);
    case ModeZoomImage:
    case ModeZoomStudy:
      return Rule(MousePressZoom, kModeKept);
    case ModeScouting:
      return Rule(MouseToScouting, kModeKept);
    case ModeProfile:
      return Rule(MouseToProfile, kModeKept);
    case ModeFrameSelection:
      // Idle for the moment; the window or zoom command that follows takes over.
      return Rule(MousePressFrameSelection, ModeIdle);
    case ModeScanInfo:
      return Rule(MouseLeaveScanInfo, ModeIdle);
    case ModePlaceRectRoi:
      return Rule(MousePressPlaceRoi, ModeDrawRectRoi);
    case ModePlaceEllipseRoi:
      return Rule(MousePressPlaceRoi, ModeDrawEllipseRoi);
    case ModePlaceArbitRoi:
      return Rule(MousePressPlaceRoi, ModeDrawArbitRoi);
    case ModeRegionClick:
      return Rule(MousePressRegionClick, ModeIdle);
    case ModeArrowDragFirst:
    case ModeArrowDragLast:
      return Rule(MouseTraceUnknown, kModeKept);
  }
  // Reached only by modes without a case above: a value outside the mode range is traced, while a
  // valid mode that has no use for the press is silently ignored.
  if (!IsKnownMode(mode)) return Rule(MouseTraceUnknown, kModeKept);
  return Rule(MouseIgnore, kModeKept);
}

static MouseRule LeftUpRule(int32_t mode) {
  switch (mode) {
    case ModeWindowStudy:
      return Rule(MouseReleaseStudyWindow, ModeIdle);
    case ModeZoomImage:
    case ModeZoomStudy:
      return Rule(MouseReleaseZoom, kModeKept);
    case ModeScouting:
      return Rule(MouseToScouting, kModeKept);
    case ModeProfile:
      return Rule(MouseToProfile, kModeKept);
    case ModeCenteringDrag:
      return Rule(MouseReleaseCenteringDrag, ModeIdle);
    case ModeDrawRectRoi:
    case ModeDrawEllipseRoi:
    case ModeDrawArbitRoi:
      return Rule(MouseReleaseRoiDraw, ModeIdle);
    case ModeWindowRectRoi:
    case ModeWindowRectRois:
    case ModeWindowEllipseRoi:
    case ModeWindowEllipseRois:
    case ModeWindowArbitRoi:
    case ModeWindowArbitRois:
      return Rule(MouseReleaseRoiWindow, ModeIdle);
    case ModeRoiMove:
    case ModeRoiResize:
      return Rule(MouseReleaseRoiEdit, ModeIdle);
    case ModeWorkerRunning:
      return Rule(MouseTraceUnknown, kModeKept);
  }
  // Cursor, rectangle cursor and arrow drags end alike, so one range covers them. A mode value
  // inserted into this range would also be released as a drag.
  if (mode >= ModeCursorPointDrag && mode <= ModeArrowDragLast) return Rule(MouseReleaseDrag, ModeIdle);
  if (!IsKnownMode(mode)) return Rule(MouseTraceUnknown, kModeKept);
  return Rule(MouseIgnore, kModeKept);
}

bool ModeCancelsToIdle(int32_t mode) {
  switch (mode) {
    case ModePlaceRectRoi:
    case ModeDrawRectRoi:
    case ModePlaceEllipseRoi:
    case ModeDrawEllipseRoi:
    case ModePlaceArbitRoi:
    case ModeDrawArbitRoi:
    case ModeRoiMove:
    case ModeRoiResize:
    case ModeRegionClick:
      return true;
  }
  return false;
}

static MouseRule RightDownRule(int32_t mode) {
  // Tested before the switch, so the ROI and region modes need no cases below and both right and
  // middle clicks cancel them through the same list.
  if (ModeCancelsToIdle(mode)) return Rule(MouseCancelMode, ModeIdle);
  switch (mode) {
    case ModeIdle:
      return Rule(MouseSelectImage, kModeKept);
    case ModeWindowImage:
      return Rule(MouseEndWindowImage, ModeIdle);
    case ModeZoomImage:
      return Rule(MouseEndZoomImage, ModeIdle);
    case ModeZoomStudy:
      return Rule(MouseEndZoomStudy, ModeIdle);
    case ModeUnused43:
      return Rule(MouseEndUnused, ModeIdle);
    case ModeScouting:
      return Rule(MouseToScouting, kModeKept);
    case ModeFrameSelection:
      return Rule(MouseToggleFilmSelection, kModeKept);
    case ModeScanInfo:
      return Rule(MouseLeaveScanInfo, ModeIdle);
    case ModeProfile:
      return Rule(MouseToProfile, kModeKept);
    case ModeFilterPanel:
      return Rule(MouseToFilterPanel, kModeKept);
    case ModeWindowRectRoi:
    case ModeWindowEllipseRoi:
    case ModeWindowArbitRoi:
      return Rule(MouseEndWindowRoi, ModeIdle);
    case ModeWindowRectRois:
    case ModeWindowEllipseRois:
    case ModeWindowArbitRois:
      return Rule(MouseEndWindowRois, ModeIdle);
  }
  if (!IsKnownMode(mode)) return Rule(MouseTraceUnknown, kModeKept);
  return Rule(MouseIgnore, kModeKept);
}

// Unlike the button tables above, this one does not trace a mode value out of range; it falls
// through to MouseIgnore.
static MouseRule MiddleDownRule(int32_t mode) {
  if (ModeCancelsToIdle(mode)) return Rule(MouseCancelMode, ModeIdle);
  if (mode == ModeIdle) return Rule(MouseImagePopup, kModeKept);
  if (mode == ModeScouting) return Rule(MouseScoutPopup, kModeKept);
  return Rule(MouseIgnore, kModeKept);
}

static MouseRule MoveRule(int32_t mode) {
  switch (mode) {
    case ModeIdle:
    case ModeFrameSelection:
      return Rule(MouseHover, kModeKept);
    case ModeMousePaging:
      return Rule(MousePagingMove, kModeKept);
    case ModeWindowImage:
      return Rule(MouseWindowImageMove, kModeKept);
    case ModeWindowStudy:
      return Rule(MouseWindowStudyMove, kModeKept);
    case ModeZoomImage:
      return Rule(MouseZoomImageMove, kModeKept);
    case ModeZoomStudy:
      return Rule(MouseZoomStudyMove, kModeKept);
    case ModeScouting:
      return Rule(MouseToScouting, kModeKept);
    case ModeProfile:
      return Rule(MouseToProfile, kModeKept);
    case ModeFilterPanel:
      return Rule(MouseToFilterPanel, kModeKept);
  }
  if (mode >= ModeCursorPointDrag && mode <= ModeAngleLineDrag) return Rule(MouseDragCursor, kModeKept);
  if (mode >= ModeRectCursorDragFirst && mode <= ModeRectCursorDragLast) return Rule(MouseDragRectCursor, kModeKept);
  if (mode >= ModeArrowDragFirst && mode <= ModeArrowDragLast) return Rule(MouseDragArrow, kModeKept);
  // One action serves placing, drawing, windowing and editing of ROIs, whatever lies between these
  // two values; the mode itself stays as it is during the move.
  if (mode >= ModePlaceRectRoi && mode <= ModeRoiResize) return Rule(MouseRoiMove, kModeKept);
  if (mode == ModeCenteringDrag) return Rule(MouseDragCenteringCursor, kModeKept);
  return Rule(MouseIgnore, kModeKept);
}

MouseRule MouseRuleFor(int32_t event, int32_t mode) {
  switch (event) {
    case MouseLeftDown:
      return LeftDownRule(mode);
    case MouseLeftUp:
      return LeftUpRule(mode);
    case MouseRightDown:
      return RightDownRule(mode);
    case MouseMiddleDown:
      return MiddleDownRule(mode);
    case MouseMove:
      return MoveRule(mode);
  }
  return Rule(MouseIgnore, kModeKept);
}

// Both ends are included. A new mode takes part in the lock purely by where its value falls.
bool ModeHoldsOpModeLock(int32_t mode) { return mode >= ModeCursorPointDrag && mode <= ModeCenteringDrag; }

// The clamp is done on the double before the cast, so a far-off pointer cannot overflow the
// conversion. With margin 44 and scale 4, position 300 gives 1024, position 20 gives -96 and so 0,
// and position 1100 gives 4224 and so 4095.
int32_t WindowValueFromCursor(int32_t position, int32_t margin, double scale) {
  return (int32_t)ClampDouble(0, (double)(position - margin) * scale, 4095);
}

int32_t CursorFromWindowValue(int32_t value, int32_t margin, double scale) {
  // Written as a negation so that a NaN scale is caught together with zero and negative ones,
  // before the division.
  if (!(scale > 0)) return margin;
  // The round trip can lose a little: value 100 at scale 3 and margin 44 rests at 77, which reads
  // back as 99.
  return RoundToInt(value / scale + margin);
}

// Both limits come from the width; the height is not consulted. For a portal from (100, 50) to
// (600, 550) the side is 500, so the corner starts at x 500 and y 450.
bool PtInZoomCornerRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y) {
  int32_t side = right - left;
  int32_t cornerLeft = left + RoundToInt(0.8 * side);
  int32_t cornerTop = top + RoundToInt(0.8 * side);
  return x >= cornerLeft && x < right && y >= cornerTop && y < bottom;
}

// With the same portal of side 500 at (100, 50), the box spans x 500 to 599 and y 50 to 149.
bool PtInScoutBoxRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y) {
  int32_t side = right - left;
  int32_t boxLeft = left + RoundToInt(0.8 * side);
  int32_t boxBottom = top + RoundToInt(0.2 * side);
  return x >= boxLeft && x < right && y >= top && y < boxBottom;
}

// The height is taken as a fraction of the DIB: 256 visible rows of 512 in an area with bottom
// 1000 put y at 500. The product is formed in double, so large sizes do not overflow.
void ZoomPressCursor(int32_t areaRight, int32_t areaBottom, int32_t visibleHeight, int32_t dibHeight,
                     int32_t* x, int32_t* y) {
  *x = RoundToInt(areaRight * 0.5);
  // An image without rows keeps the pointer at the bottom: the whole image.
  *y = dibHeight > 0 ? RoundToInt((double)visibleHeight * areaBottom / dibHeight) : areaBottom;
}

// The pointer mirrors the centre of the view: with 512 columns, 256 of them visible from column 0,
// and area right 1000, x is (512 - 0 - 128) * 1000 / 512 = 750. A centred view gives 500.
bool PanStartCursor(int32_t areaRight, int32_t areaBottom, int32_t cols, int32_t rows, int32_t visibleX,
                    int32_t visibleY, int32_t visibleWidth, int32_t visibleHeight, int32_t* x, int32_t* y) {
  // Guards the divisions below; x and y are left unwritten, so the caller must test the result
  // before using them.
  if (cols <= 0 || rows <= 0) return false;
  *x = RoundToInt((cols - visibleX - visibleWidth * 0.5) * areaRight / cols);
  *y = RoundToInt((rows - visibleY - visibleHeight * 0.5) * areaBottom / rows);
  return true;
}

// The height is split into count equal bands. With height 1000 and count 10, y 450 gives 5.5 and
// so 5, while y 0 gives exactly 10 and needs the clamp to become 9.
int32_t MousePagingTarget(int32_t y, int32_t clientHeight, int32_t count) {
  if (count <= 0 || clientHeight <= 0) return -1;
  double f = 1.0 - (double)y / clientHeight;
  // A pointer outside the client area (the confinement can lag) pages to the end
  // it is nearer to.
  int32_t target = (int32_t)ClampDouble(0, f * count, count - 1);
  return target;
}

int32_t PagingDirection(int32_t current, int32_t target) {
  if (current < target) return 1;
  if (current > target) return -1;
  return 0;
}

// The sum is made in 64 bits so that it cannot wrap. A step that only partly fits counts as
// leaving: top image 8 plus 4 is 12, beyond 9 for a count of 10. With a count of 0 every step
// leaves.
bool StepLeavesRange(int32_t topImage, int32_t direction, int32_t step, int32_t count) {
  int64_t next = (int64_t)topImage + (int64_t)direction * step;
  return next < 0 || next > (int64_t)count - 1;
}

// The page is read again right after each step, so sendStep must take effect before it returns; a
// step merely queued would look refused and end the loop. From page 2 to target 5 in single steps
// it sends 3.
int32_t PageTileToTarget(const TilePager& pager, int32_t target, int32_t pageCount) {
  int32_t sent = 0;
  while (sent < pageCount) {
    int32_t page = pager.currentPage(pager.context);
    int32_t direction = PagingDirection(page, target);
    if (direction == 0) break;
    pager.sendStep(pager.context, direction);
    // Counted before the progress check, so a refused step is included in the result.
    sent++;
    int32_t after = pager.currentPage(pager.context);
    // A refused step leaves the page; a step the other way is no progress either.
    if (PagingDirection(page, after) != direction) break;
  }
  return sent;
}

// A change of direction discards the partial notch. Deltas 80 and 80 make one step and leave 40; a
// following -50 starts afresh at -50 and makes none. A delta of 0 counts as positive.
int32_t AddWheelDelta(WheelAccumulator* wheel, int32_t delta) {
  int32_t direction = delta < 0 ? -1 : 1;
  if (direction == wheel->direction) {
    wheel->sum += delta;
  } else {
    wheel->sum = delta;
    wheel->direction = direction;
  }
  int32_t steps = 0;
  // The loop ends because sum has the sign of direction, so each subtraction moves it towards
  // zero. Code that sets the accumulator itself must keep the two in agreement, or start both at
  // 0.
  while (wheel->sum >= 120 || wheel->sum <= -120) {
    steps++;
    wheel->sum -= direction * 120;
  }
  return steps;
}

// An image without an image chunk matches no echo, so it neither ends a run nor gets inverted.
static bool HasEcho(const ImageRecord* image, int16_t echo) {
  return image->imageChunk && image->imageChunk->echoNumber == echo;
}

static bool Selected(const ImageRecord* image) { return (image->flags & ImageSelected) != 0; }

static void InvertSelection(ImageRecord* image) { image->flags ^= ImageSelected; }

// Example with images 0 to 5 of one echo and only 1 selected: a click on 4 selects it, finds no
// selected image ahead, finds 1 behind and inverts 2 and 3, leaving 1 to 4 selected.
void ShiftSelectRange(ImageRecord* image) {
  if (!image) return;
  InvertSelection(image);
  if (image->scoutChunk) return;
  StudyRecord* study = image->study;
  if (!study || !study->images || !image->imageChunk) return;
  int32_t n = image->imageIndex;
  int32_t count = study->imageCount;
  // The record must really be the one at its index in the study's array, or the run would invert
  // another image's neighbours. The clicked image keeps its inversion even when this returns.
  if (n < 0 || n >= count || &study->images[n] != image) return;
  // Read after the inversion, so this is the new state that the run takes on.
  bool state = Selected(image);
  int16_t echo = image->imageChunk->echoNumber;
  ImageRecord* images = study->images;

  for (int32_t m = n + 1; m < count; m++) {
    if (!HasEcho(&images[m], echo) || Selected(&images[m]) != state) continue;
    // Since m is the nearest image of this echo with the state, those of the echo in between all
    // have the opposite one, and inverting them sets it. Other echoes stay as they are.
    for (int32_t i = n + 1; i < m; i++)
      if (HasEcho(&images[i], echo)) InvertSelection(&images[i]);
    return;
  }
  // Tried only when nothing ahead matched. A scout ends the search, and if no match is found
  // before it, only the clicked image has changed.
  for (int32_t m = n - 1; m >= 0 && !images[m].scoutChunk; m--) {
    if (!HasEcho(&images[m], echo) || Selected(&images[m]) != state) continue;
    for (int32_t i = m + 1; i < n; i++)
      if (HasEcho(&images[i], echo)) InvertSelection(&images[i]);
    return;
  }
}

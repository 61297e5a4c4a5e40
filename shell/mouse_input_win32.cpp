// The mouse input of the main window. Each handler looks up what its button does in
// the current operating mode (mouse_rules) and does it: choosing and selecting
// images, windowing an image or a study by the pointer's place, zooming and
// panning, mouse paging, frame selection for film, and leaving a mode. The special
// screens and the measurement editors get their events through their own routines.
#include "measure/iso_cursor.h"
#include "measure/profile_screen.h"
#include "process/filter_panel.h"
#include "shell/mouse_input_win32.h"

#include <cstdio>

#include "display/display_settings.h"
#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
#include "link/net_server.h"
#include "measure/cursors.h"
#include "measure/roi_commands.h"
#include "measure/roi_edit.h"
#include "measure/roi_shapes.h"
#include "measure/roi_stats.h"
#include "planning/scouting.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "shell/measure_mouse_win32.h"
#include "shell/region_click_win32.h"
#include "state/menu_state_win32.h"
#include "shell/mouse_rules.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "shell/study_paging.h"
#include "store/errors.h"
#include "store/numeric.h"
#include "store/percentile_window.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

// While this is set, TrackPopup hands it the menu and the screen point and does not call
// TrackPopupMenu.
PopupMenuTracker gPopupMenuTracker = nullptr;

// Kept between wheel messages, because DoMouseWheel passes it to AddWheelDelta each time and gets
// back only the steps that are due.
static WheelAccumulator sWheel = {0, 0};

// ---------------------------------------------------------------------------
// Images, portals and repaints

static bool IsValidImage(const ImageRecord* image) { return image && image != gBlankImage; }

// An image is a scout when it carries a scout chunk. The study-wide window and zoom loops skip
// such images, so a scout changes only when it is the active image.
static bool IsScout(const ImageRecord* image) { return image && image->scoutChunk; }

// The DIB's columns and rows (a top-down DIB has a negative height).
static int32_t DibColumns(const ImageRecord* image) { return image->dibHeader ? image->dibHeader->header.width : 0; }
static int32_t DibRows(const ImageRecord* image) {
  int32_t rows = image->dibHeader ? image->dibHeader->header.height : 0;
  return rows < 0 ? -rows : rows;
}

// The result can be null or the blank image, so callers test it with IsValidImage before they
// change anything in it.
static ImageRecord* ActiveImage() { return gActivePortal >= 0 ? PortalImage(gActivePortal) : nullptr; }

// An index outside the table falls back to entry 0, so the reference is valid even while
// gScreenFormat holds no usable format.
static const ScreenFormat& CurrentFormat() {
  int32_t f = gScreenFormat >= 0 && gScreenFormat < kScreenFormats ? gScreenFormat : 0;
  return gFormatTable[f];
}

// Paints from what is already prepared. A drag uses this for each move, while RebuildAndRepaint,
// which makes the interpolated copy again, runs when the drag or mode ends.
static void RepaintPortal(int32_t portal) {
  if (portal >= 0 && PortalImage(portal)) PaintPortal(portal);
}

// The portal's interpolated copy made again for the view the drag left, then the
// portal repainted from it.
static void RebuildAndRepaint(int32_t portal) {
  ImageRecord* image = PortalImage(portal);
  if (!image) return;
  BuildPortalDisplayImage(image, portal);
  PaintPortal(portal);
}

// The portals of a format are consecutive: with firstPortal 5 and portalCount 4 the loop visits 5,
// 6, 7 and 8.
static void RebuildAndRepaintFormat() {
  const ScreenFormat& format = CurrentFormat();
  for (int32_t i = 0; i < format.portalCount; i++) RebuildAndRepaint(format.firstPortal + i);
}

// SendMessageA returns only after the command has been handled, so callers may read OperatingMode
// on the next line to see whether the command started its mode.
static void SendCommand(HWND hwnd, WPARAM command, LPARAM lp) { SendMessageA(hwnd, WM_COMMAND, command, lp); }

// A right click at (0, 0): ends the window and zoom modes the command just entered.
static void SendRightClick(HWND hwnd) { SendMessageA(hwnd, WM_RBUTTONDOWN, 0, 0); }

// The mouse mode's command once more and at once its end, so that the mode the
// user chose shows again. When the command refused, the right click would only
// select the image at the client's corner, so it is not sent.
static void RestartMouseMode(HWND hwnd, WPARAM command) {
  SendCommand(hwnd, command, 0);
  if (OperatingMode != ModeIdle) SendRightClick(hwnd);
}

// After a study-wide drag the mode the user chose comes back: window or zoom image
// again, or frame selection; otherwise the plain caption (and, after a window
// drag, the idle mouse mode).
static void ResumeMouseMode(HWND hwnd, bool otherModesBecomeIdle) {
  // The choice goes by gMouseMode, which keeps what the user picked while OperatingMode passes
  // through the drag and back.
  switch (gMouseMode) {
    case ModeWindowImage:
      RestartMouseMode(hwnd, CmdWindowImage);
      break;
    case ModeZoomImage:
      RestartMouseMode(hwnd, CmdZoomImage);
      break;
    case ModeFrameSelection:
      // The lock and the pointer clip of the finished drag are given up before the selection
      // command is sent again, so that command starts without them.
      UnlockOpMode();
      ReleaseCursorClip();
      SendCommand(hwnd, gLastFrameSelection, 1);
      break;
    default:
      if (otherModesBecomeIdle) gMouseMode = ModeIdle;
      SetModeIndicator(nullptr);
      break;
  }
}

static void TraceUnknownMode(const char* location, const char* format) {
  // The format must hold exactly one %d, since the mode is the single argument passed. A longer
  // text is cut off at the buffer's size by snprintf.
  char text[80];
  snprintf(text, sizeof(text), format, (int)OperatingMode);
  ReportError(location, text, ReportTrace);
}

static int16_t EchoNumber(const ImageRecord* image) {
  return image && image->imageChunk ? image->imageChunk->echoNumber : (int16_t)-1;
}

// A filter of -1 lets every image through. With a filter of 2 only echo 2 passes; an image without
// an image chunk counts as echo -1 and is left out.
static bool PassesWindowFilter(const ImageRecord* image) {
  return gWindowFilter == -1 || EchoNumber(image) == gWindowFilter;
}

// ---------------------------------------------------------------------------
// Cursor helpers

static HWND MainWindow() { return (HWND)gMainWindow; }

void CancelModeToIdle() {
  // CancelMeasureEdit works by the current mode, so OperatingMode must still hold that mode when
  // it is called. Only afterwards does the mode become idle, and the clip and the mode lock are
  // released.
  if (!ModeCancelsToIdle(OperatingMode)) return;
  // An ROI under a move or resize is hidden while it is dragged: put it back first.
  CancelMeasureEdit();
  ImageRecord* image = ActiveImage();
  if (IsValidImage(image)) image->activeRoi = RoiNone;
  OperatingMode = ModeIdle;
  ReleaseCursorClip();
  UnlockOpMode();
}

// Windows puts a window's class cursor back whenever the mouse moves, so the class cursor is
// cleared first; otherwise the window cursor would flicker away during the drag.
static void SetWindowModeCursor() {
  SetClassCursor(nullptr);
  SetCursor(gWindowCursor);
}

static void TrackPopup(HMENU menu, int32_t x, int32_t y, HWND owner) {
  if (!menu) return;
  // Mouse messages carry client coordinates while TrackPopupMenu expects screen coordinates, so
  // the point is converted before either way of showing the menu.
  POINT point = {x, y};
  ClientToScreen(owner, &point);
  if (gPopupMenuTracker) {
    gPopupMenuTracker(menu, point.x, point.y, owner);
    return;
  }
  TrackPopupMenu(menu, TPM_LEFTBUTTON, point.x, point.y, 0, owner, nullptr);
}

bool PtInZoomCorner(int32_t portal, int32_t x, int32_t y) {
  // The range is checked before the table is read, so callers may pass the negative number
  // PortalFromPoint gives for a point outside the portals.
  if (portal < 0 || portal >= kPortals) return false;
  const PortalRecord& p = gPortalTable[portal];
  return PtInZoomCornerRect(p.left, p.top, p.right, p.bottom, x, y);
}

bool PtInScoutPagingBox(int32_t portal, int32_t x, int32_t y) {
  // The portal number is tested before PortalImage is called with it, so the order of these
  // conditions matters. In stack mode there is no paging box at all.
  if (gStackMode || portal < 0 || portal >= kPortals || !IsScout(PortalImage(portal))) return false;
  const PortalRecord& p = gPortalTable[portal];
  return PtInScoutBoxRect(p.left, p.top, p.right, p.bottom, x, y);
}

// ---------------------------------------------------------------------------
// Left button

// The window or zoom of the image under the press: the corner zooms, the rest of
// the image windows. The zero press that follows the corner command anchors the
// zoom drag; it is not sent when the command did not start the zoom, where it would
// be a press at the client's corner.
static void WindowOrZoomImage(HWND hwnd, int32_t portal, int32_t x, int32_t y) {
  // The commands carry no point, so both callers make the pressed portal the active one before
  // they come here.
  if (PtInZoomCorner(portal, x, y)) {
    SendCommand(hwnd, CmdCornerClick, 0);
    if (OperatingMode == ModeZoomStudy) SendMessageA(hwnd, WM_LBUTTONDOWN, 0, 0);
  } else {
    SendCommand(hwnd, CmdImageClick, 0);
  }
}

static void PressIdle(HWND hwnd, WPARAM keys, int32_t x, int32_t y) {
  // Presses are dropped while the server is busy. Otherwise only a portal that was already active
  // offers the press to its measurements; a press on another portal activates it and goes straight
  // on to windowing or zooming.
  if (ServerBusy) return;
  int32_t p = PortalFromPoint(x, y);
  if (p >= 0 && p == gActivePortal && IsValidImage(PortalImage(p))) {
    // The measurement editors get the press first, the centering cursor before them.
    ImageRecord* shown = PortalImage(p);
    // Read before the hit test, because that call can cancel the cursor. Comparing the two states
    // tells a refused press from one on an image that never had a centering cursor.
    bool centering = shown->centeringCursor.present != 0;
    int32_t kind = 0;
    // The left button's bit is added so that the hit test sees a pressed button whatever keys the
    // message carried.
    if (HitTestCenteringCursor((uint32_t)keys | kMouseLeftButton, x, y, &kind)) {
      OperatingMode = ModeCenteringDrag;
      // The pointer is confined and hidden for the whole drag; ReleaseDrag undoes both when the
      // button comes up.
      ClipCursorToPortal(p);
      HideCursorFully();
      return;
    }
    // A press on the cursor that the position check refused (and cancelled it)
    // ends with the refusal: the study is not windowed behind the box.
    if (centering && !shown->centeringCursor.present) return;
    if (MeasurePressIdle(hwnd, keys, x, y)) return;
    // Beside a shown centering cursor a press does nothing more: no window drag
    // while the bed offsets are being set.
    if (shown->centeringCursor.present) return;
  }
  if (p < 0) return;
  // The portal becomes active even when it shows no valid image. In that case the handler stops
  // below and the active study stays as it was.
  gActivePortal = p;
  ImageRecord* image = PortalImage(p);
  if (!IsValidImage(image) || !image->study) return;
  gActiveStudy = SetCurrentStudy(image->study->slotIndex);
  if (gStackMode) UpdateStudyMenu(gActiveStudy);
  WindowOrZoomImage(hwnd, p, x, y);
}

// The press point is not used, which is why WindowOrZoomImage can start the drag with a press at
// (0, 0). The image's present source corner becomes the anchor, and the pointer is moved to a
// place worked out from the source height and the DIB's rows.
static void PressZoom() {
  if (gActivePortal < 0) return;
  SetZoomPanCursor(0);
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image)) return;
  gZoomAnchorX = image->sourceX;
  gZoomAnchorY = image->sourceY;
  int32_t x, y;
  ZoomPressCursor(gImageAreaRight, gImageAreaBottom, image->sourceHeight, DibRows(image), &x, &y);
  MoveCursorToClient(x, y);
}

static void PressFrameSelection(HWND hwnd, int32_t next, int32_t x, int32_t y) {
  int32_t p = PortalFromPoint(x, y);
  gActivePortal = p;
  if (!IsValidImage(PortalImage(p))) return;
  // Set before the window or zoom command is sent, so that ResumeMouseMode finds it at the end of
  // the drag and sends the last frame selection command again.
  gMouseMode = ModeFrameSelection;
  OperatingMode = next;
  WindowOrZoomImage(hwnd, p, x, y);
}

static void LeaveScanInfo(int32_t next) {
  // The mode changes first, so the repaint and the menu refresh already run under the mode being
  // returned to.
  OperatingMode = next;
  if (gActiveStudy) ClearAndRepaintStudy(gActiveStudy);
  RefreshMenuBar();
}

void DoLButtonDown(HWND hwnd, WPARAM keys, int32_t x, int32_t y) {
  // The rule is looked up once from the mode before the press. Handlers may change OperatingMode,
  // also through the commands they send, but rule.nextMode stays what the table gave for the
  // starting mode.
  MouseRule rule = MouseRuleFor(MouseLeftDown, OperatingMode);
  switch (rule.action) {
    case MousePressIdle:
      PressIdle(hwnd, keys, x, y);
      break;
    case MousePressZoom:
      PressZoom();
      break;
    case MousePressFrameSelection:
      PressFrameSelection(hwnd, rule.nextMode, x, y);
      break;
    case MouseLeaveScanInfo:
      LeaveScanInfo(rule.nextMode);
      break;
    case MouseToScouting:
      ScoutLButtonDown(hwnd, (uint32_t)keys, x, y);
      break;
    case MouseToProfile:
      ProfileLButtonDown(x, y);
      break;
    case MouseTraceUnknown:
      TraceUnknownMode("DoLButtonDown :", "Unknown case, OperatingMode=%d");
      break;
    case MousePressPlaceRoi:
      RoiPlacePress(x, y);
      break;
    case MousePressRegionClick:
      RegionClickPress(x, y);
      break;
    default:
      // The profile screen and the region click take their presses through editors
      // this window does not have yet.
      break;
  }
  // Tested after the handler has run, so what counts is the mode the press led to. The matching
  // unlock comes in DoLButtonUp, RightButtonDown or CancelModeToIdle once the mode is idle again.
  if (ModeHoldsOpModeLock(OperatingMode)) LockOpMode();
}

// The end of a study window drag: the rest of the study takes the window the drag
// gave the shown images, and the mode the user chose comes back.
static void ReleaseStudyWindow(HWND hwnd, int32_t next, int32_t x, int32_t y) {
  int32_t p = gActivePortal;
  ImageRecord* image = ActiveImage();
  if (p >= 0) {
    const PortalRecord& portal = gPortalTable[p];
    // The pointer goes to the middle of the portal: edges at 100 and 300 give 200.
    MoveCursorToClient(RoundToInt((portal.left + portal.right) * 0.5), RoundToInt((portal.top + portal.bottom) * 0.5));
    StudyRecord* study = gActiveStudy;
    // A drag on a scout changed that image alone, so nothing is passed on to the study from it.
    if (IsValidImage(image) && !IsScout(image) && study && study->images) {
      for (int32_t i = 0; i < study->imageCount; i++) {
        ImageRecord* other = &study->images[i];
        if (IsScout(other)) continue;
        // With relative windowing each image gets its own window from the release point, so levels
        // may differ between images. Otherwise the active image's level and width are copied to
        // the images that pass the echo filter.
        if (gRelativeWindow) {
          SetPercentileWindow(other, x, y, gImageAreaRight, gImageAreaBottom);
        } else if (PassesWindowFilter(other)) {
          other->windowLevel = image->windowLevel;
          other->windowWidth = image->windowWidth;
        }
        update_image(other);
      }
    }
    FreeWindowHistograms();
  }
  // Must come before ResumeMouseMode, whose RestartMouseMode reads OperatingMode after its command
  // to learn whether a mode was entered.
  OperatingMode = next;
  RebuildAndRepaintFormat();
  ReleaseCursorClip();
  ResumeMouseMode(hwnd, true);
}

// A release does not end the zoom: OperatingMode stays, and the next moves go on zooming or
// panning until a right click ends it.
static void ReleaseZoom(HWND hwnd, int32_t y) {
  if (gActivePortal < 0) return;
  SetZoomPanCursor(0);
  ImageRecord* image = ActiveImage();
  if (!image || image == gBlankImage) return;
  // Releasing a study zoom on the last row of the image area ends it through a right click. With
  // gImageAreaBottom at 1024 that row is 1023.
  if (OperatingMode == ModeZoomStudy && y == gImageAreaBottom - 1) {
    SendRightClick(hwnd);
    return;
  }
  // The source size reached by the zoom is kept as the anchor for what follows. The pointer is
  // then moved to the start place for panning, or left alone when PanStartCursor returns false.
  gZoomAnchorWidth = image->sourceWidth;
  gZoomAnchorHeight = image->sourceHeight;
  int32_t cx, cy;
  if (PanStartCursor(gImageAreaRight, gImageAreaBottom, DibColumns(image), DibRows(image), image->sourceX,
                     image->sourceY, image->sourceWidth, image->sourceHeight, &cx, &cy))
    MoveCursorToClient(cx, cy);
}

// Cursor, rectangle-cursor, arrow and centering-cursor drags end alike.
static void ReleaseDrag(int32_t next) {
  OperatingMode = next;
  ReleaseCursorClip();
  // Brings back the pointer that the press hid; a path that leaves a drag without this would leave
  // the user with no pointer.
  ShowCursorFully();
  RepaintPortal(gActivePortal);
}

// The kinds of ROI by number range, for the zero-area check after drawing.
struct RoiKindRange {
  // Both ends belong to the range.
  int32_t first, last;
};

static double RoiArea(const ImageRecord* image, int32_t roi, bool* present) {
  // ROI numbers run in three blocks: rectangles, ellipses, then arbitrary shapes. A rectangle's
  // number is its index, and the other kinds subtract the first number of their block, so
  // RoiEllipse1 + 1 reads circRois[1]. There is no range check, so roi must be a real ROI number
  // and not RoiNone.
  if (roi < RoiEllipse1) {
    *present = image->rectRois[roi].present != 0;
    return image->rectRois[roi].stats.area;
  }
  if (roi < RoiArbitrary1) {
    *present = image->circRois[roi - RoiEllipse1].present != 0;
    return image->circRois[roi - RoiEllipse1].stats.area;
  }
  *present = image->arbitRois[roi - RoiArbitrary1].present != 0;
  return image->arbitRois[roi - RoiArbitrary1].stats.area;
}

// Every present ROI of the range whose area came out as exactly 0 says so; the ROI
// stays as it is.
static void CheckZeroAreaRois(const ImageRecord* image, RoiKindRange range) {
  if (!image) return;
  for (int32_t roi = range.first; roi <= range.last; roi++) {
    bool present = false;
    double area = RoiArea(image, roi, &present);
    if (present && area == 0)
      ShowMessageBox(gMainWindow,
                     "The ROI has zero area.  Please try again.  Hold the left button down while moving the mouse.",
                     "Create ROI error.", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  }
}

// The range covers the whole kind, not just the ROI drawn, so finishing one rectangle checks the
// other too. Any mode that is neither rectangle nor ellipse is taken as the arbitrary one.
static RoiKindRange RoiRangeOfDrawMode(int32_t mode) {
  if (mode == ModeDrawRectRoi) return {RoiRect1, RoiRect2};
  if (mode == ModeDrawEllipseRoi) return {RoiEllipse1, RoiEllipse2};
  return {RoiArbitrary1, RoiArbitrary1 + kArbitRois - 1};
}

static void ReleaseRoiDraw(int32_t next) {
  // Kept because OperatingMode is replaced before the zero-area check, which still needs to know
  // what kind was drawn.
  int32_t mode = OperatingMode;
  int32_t p = gActivePortal;
  if (p >= 0) gSubMode = 2;
  ImageRecord* image = ActiveImage();
  // Called even when the image is not valid, since the rubber band's device contexts have to be
  // freed in either case.
  EndRegionDraw();
  if (IsValidImage(image)) {
    int32_t roi = image->activeRoi;
    // Normalizing comes before ComputeRoiStats, so that the area and the other figures belong to
    // the final shape. The range tests keep a number of another kind, or RoiNone, away from the
    // routine.
    if (mode == ModeDrawRectRoi && roi >= RoiRect1 && roi <= RoiRect2) NormalizeRectRoi(image, p, roi);
    if (mode == ModeDrawEllipseRoi && roi >= RoiEllipse1 && roi <= RoiEllipse2) NormalizeEllipseRoi(image, p, roi);
    if (mode == ModeDrawArbitRoi) MarkArbitraryRoi(image, roi);
    ComputeRoiStats(image);
    update_image(image);
    RepaintPortal(p);
    // Arbitrary shapes are not remembered as the last ROI; rectangles and ellipses are.
    if (mode != ModeDrawArbitRoi) RememberLastRoi(image);
    image->activeRoi = RoiNone;
    SetClassCursor(nullptr);
    SetCursor(gMeasureCursor);
    ReleaseCursorClip();
  }
  // The mode is left before the check, because its message box lets further messages in and those
  // must not meet the drawing mode again.
  OperatingMode = next;
  if (IsValidImage(image)) CheckZeroAreaRois(image, RoiRangeOfDrawMode(mode));
}

static void ReleaseRoiEdit(WPARAM keys, int32_t next) {
  // Both the ending routine and the later check depend on the mode the release found, so it is
  // kept before OperatingMode changes.
  int32_t mode = OperatingMode;
  int32_t p = gActivePortal;
  gSubMode = 2;
  ImageRecord* image = ActiveImage();
  // The rubber band is ended first; after that the ROI takes its new place or size, and only then
  // is the image updated and repainted with it.
  EndRegionDraw();
  if (mode == ModeRoiMove) EndRoiMove();
  if (mode == ModeRoiResize) EndRoiResize(keys);
  if (IsValidImage(image)) {
    RememberLastRoi(image);
    update_image(image);
    RepaintPortal(p);
    ReleaseCursorClip();
  }
  OperatingMode = next;
  // A move keeps the shape's size, so only a resize is checked. The mode does not tell which kind
  // was resized, so the range runs over all three kinds.
  if (mode == ModeRoiResize && IsValidImage(image))
    CheckZeroAreaRois(image, {RoiRect1, RoiArbitrary1 + kArbitRois - 1});
  RebuildAndRepaint(p);
}

void DoLButtonUp(HWND hwnd, WPARAM keys, int32_t x, int32_t y) {
  MouseRule rule = MouseRuleFor(MouseLeftUp, OperatingMode);
  switch (rule.action) {
    case MouseReleaseStudyWindow:
      ReleaseStudyWindow(hwnd, rule.nextMode, x, y);
      break;
    case MouseReleaseZoom:
      ReleaseZoom(hwnd, y);
      break;
    case MouseReleaseDrag:
      ReleaseDrag(rule.nextMode);
      break;
    case MouseReleaseCenteringDrag:
      // The centering cursor is finished while the drag mode is still set, then the drag ends like
      // the others.
      ReleaseCenteringCursor();
      ReleaseDrag(rule.nextMode);
      break;
    case MouseReleaseRoiDraw:
      ReleaseRoiDraw(rule.nextMode);
      break;
    case MouseReleaseRoiWindow:
      OperatingMode = rule.nextMode;
      SetModeIndicator(nullptr);
      break;
    case MouseReleaseRoiEdit:
      ReleaseRoiEdit(keys, rule.nextMode);
      break;
    case MouseToScouting:
      ScoutLButtonUp(hwnd, (uint32_t)keys, x, y);
      break;
    case MouseToProfile:
      ProfileLButtonUp(x, y);
      break;
    case MouseTraceUnknown:
      TraceUnknownMode("DoLButtonUp :", "Unknown case, OperatingMode=%d");
      break;
    default:
      break;
  }
  // Goes by the mode after the handler. A zoom release that keeps its mode also keeps the lock and
  // the clip, while a release that ends idle gives up both, even if its action did nothing.
  if (OperatingMode == ModeIdle) {
    UnlockOpMode();
    ReleaseCursorClip();
  }
}

// ---------------------------------------------------------------------------
// Right button

static void SelectImage(HWND hwnd, int32_t x, int32_t y) {
  if (ServerBusy) return;
  int32_t p = PortalFromPoint(x, y);
  if (p < 0) return;
  int32_t previous = gActivePortal;
  if (previous >= 0 && IsValidImage(PortalImage(previous))) {
    // Repainted while no portal is active: without its frame.
    gActivePortal = -1;
    RepaintPortal(previous);
  }
  gActivePortal = p;
  ImageRecord* image = PortalImage(p);
  if (!IsValidImage(image) || !image->study) return;
  // Needs gActivePortal already set to the clicked portal, since it looks for ROIs on the active
  // portal's image.
  HitTestRois(x, y);
  StudyRecord* study = SetCurrentStudy(image->study->slotIndex);
  gActiveStudy = study;
  // The clicked image becomes the study's top image, which is where MousePaging starts counting
  // from in stack mode.
  if (study) study->topImage = gPortalTable[p].studyImageNumber;
  RepaintPortal(p);
  if (gStackMode) {
    UpdateStudyMenu(gActiveStudy);
    if (gCrossReference == 1) RepaintStudyPortals(gActiveStudy);
  }
  const ScreenFormat& format = CurrentFormat();
  // When the study begins with a scout, the format's first portal is painted again as well, unless
  // it is the clicked one and so has just been painted.
  if (study && p != format.firstPortal && study->images && study->imageCount > 0 && IsScout(&study->images[0]))
    RepaintPortal(format.firstPortal);
  // The mode the user chose outlasts a single image: its command is sent again, so that it now
  // applies to the image just selected.
  if (gMouseMode == ModeWindowImage) SendCommand(hwnd, CmdWindowImage, 0);
  if (gMouseMode == ModeZoomImage) SendCommand(hwnd, CmdZoomImage, 0);
}

static void EndWindowImage(int32_t next) {
  // The pointer is centred while it is still clipped, and the mode is left before the portal is
  // built again from the final view.
  SetArrowCursor();
  CenterCursorOnPortal();
  OperatingMode = next;
  RebuildAndRepaint(gActivePortal);
  ReleaseCursorClip();
}

static void EndZoomImage(int32_t next) {
  if (IsValidImage(ActiveImage())) {
    SetArrowCursor();
    CenterCursorOnPortal();
    ReleaseCursorClip();
  }
  OperatingMode = next;
  RebuildAndRepaint(gActivePortal);
}

static void EndZoomStudy(HWND hwnd, int32_t next) {
  // The mode ends even when the image has gone meanwhile: a zoom without an image
  // to zoom would otherwise never end.
  if (IsValidImage(ActiveImage())) {
    CenterCursorOnPortal();
    OperatingMode = next;
    SetModeIndicator(nullptr);
    RebuildAndRepaintFormat();
    ReleaseCursorClip();
  } else {
    OperatingMode = next;
  }
  // Passing false leaves gMouseMode alone when no mode has to be restarted, unlike the end of a
  // study window drag.
  ResumeMouseMode(hwnd, false);
  UnlockOpMode();
}

static void ToggleFilmSelection(int32_t x, int32_t y, WPARAM keys) {
  int32_t p = PortalFromPoint(x, y);
  ImageRecord* image = PortalImage(p);
  if (!IsValidImage(image)) return;
  StudyRecord* study = gActiveStudy;
  // Shift selects a range only for a study with a scan chunk and outside a scout session; in other
  // cases a shifted click toggles the one image like a plain click.
  if (study && !gScoutSessionActive && study->scanChunk && (keys & MK_SHIFT)) {
    ShiftSelectRange(image);
    RepaintStudyPortals(study);
    return;
  }
  // The flag is flipped, so a second click on the same image takes it out of the selection.
  image->flags ^= ImageSelected;
  RepaintPortal(p);
  const ScreenFormat& format = CurrentFormat();
  if (p != format.firstPortal && IsScout(PortalImage(format.firstPortal))) RepaintPortal(format.firstPortal);
}

static void EndWindowRoi(int32_t next) {
  CenterCursorOnPortal();
  gSubMode = 2;
  OperatingMode = next;
  // Only the active portal is built again here, while EndWindowRois does the whole format.
  RebuildAndRepaint(gActivePortal);
  ReleaseCursorClip();
}

static void EndWindowRois(int32_t next) {
  gSubMode = 2;
  CenterCursorOnPortal();
  OperatingMode = next;
  RebuildAndRepaintFormat();
  ReleaseCursorClip();
}

void RightButtonDown(HWND hwnd, WPARAM keys, int32_t x, int32_t y) {
  // Kept to compare with the mode after the handler, so that the lock is released only by a click
  // that really ended a mode.
  int32_t before = OperatingMode;
  MouseRule rule = MouseRuleFor(MouseRightDown, before);
  switch (rule.action) {
    case MouseSelectImage:
      SelectImage(hwnd, x, y);
      break;
    case MouseEndWindowImage:
      EndWindowImage(rule.nextMode);
      break;
    case MouseEndZoomImage:
      EndZoomImage(rule.nextMode);
      break;
    case MouseEndZoomStudy:
      EndZoomStudy(hwnd, rule.nextMode);
      break;
    case MouseEndUnused:
      OperatingMode = rule.nextMode;
      break;
    case MouseToggleFilmSelection:
      ToggleFilmSelection(x, y, keys);
      break;
    case MouseLeaveScanInfo:
      LeaveScanInfo(rule.nextMode);
      break;
    case MouseEndWindowRoi:
      EndWindowRoi(rule.nextMode);
      break;
    case MouseEndWindowRois:
      EndWindowRois(rule.nextMode);
      break;
    case MouseCancelMode:
      CancelModeToIdle();
      break;
    case MouseToScouting:
      ScoutRButtonDown(hwnd, (uint32_t)keys, x, y);
      break;
    case MouseToProfile:
      ProfileRButtonDown();
      break;
    case MouseToFilterPanel:
      FilterPanelRightButton();
      break;
    case MouseTraceUnknown:
      TraceUnknownMode("RightButtonDown:", "Unknown case in switch statement, OperatingMode=%d");
      break;
    default:
      break;
  }
  // A right click that ends a mode never leaves the server shut out.
  if (before != ModeIdle && OperatingMode == ModeIdle) UnlockOpMode();
}

// ---------------------------------------------------------------------------
// Middle button

void DoMButtonDown(HWND hwnd, WPARAM keys, int32_t x, int32_t y) {
  // Three actions are served: cancelling a mode, the scout popup and the image popup. Any other
  // rule leaves the click without effect.
  MouseRule rule = MouseRuleFor(MouseMiddleDown, OperatingMode);
  if (rule.action == MouseCancelMode) {
    CancelModeToIdle();
    return;
  }
  if (rule.action == MouseScoutPopup) {
    TrackPopup(gScoutPopup, x, y, hwnd);
    return;
  }
  if (rule.action != MouseImagePopup || ServerBusy) return;
  // Cleared before the right click is sent. SelectImage would otherwise start the chosen window or
  // zoom mode again, and the popup would open in the middle of it.
  gMouseMode = ModeIdle;
  ShowMouseModeCaption();
  // Selects the image under the point as the right button does.
  SendMessageA(hwnd, WM_RBUTTONDOWN, keys, MAKELPARAM(x, y));
  // The click above has been handled by now, so this is the image under the pointer and the menu
  // is prepared for it.
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image)) return;
  if (image->study && image->study->kind == StudyEnhancePreview) {
    EnablePreviewPopup();
    TrackPopup((HMENU)gPreviewPopup, x, y, hwnd);
    return;
  }
  RefreshPopupMenu();
  TrackPopup((HMENU)gImagePopup, x, y, hwnd);
}

// ---------------------------------------------------------------------------
// Moves

void HoverCursor(int32_t x, int32_t y) {
  // The measurements under the point name the cursor first.
  if (MeasureHover(x, y)) return;
  int32_t p = PortalFromPoint(x, y);
  if (IsValidImage(PortalImage(p))) {
    // The zoom corner is tested before the scout paging box, so it wins where the two overlap.
    if (PtInZoomCorner(p, x, y)) {
      SetZoomPanCursor(1);
      return;
    }
    if (PtInScoutPagingBox(p, x, y)) {
      SetClassCursor(nullptr);
      SetCursor(gScoutPageCursor);
      return;
    }
  }
  SetArrowCursor();
}

// Lives on MousePaging's stack and reaches the pager's callbacks as a void pointer, so it is valid
// only until that call returns.
struct TilePagingContext {
  HWND window;
};

// Looked up afresh at each call, because a page command sent in between can change the page.
static int32_t CurrentFormatPage(void* context) { return CurrentFormat().page; }

static void SendPageStep(void* context, int32_t direction) {
  HWND window = ((TilePagingContext*)context)->window;
  SendCommand(window, direction > 0 ? CmdNextPage : CmdPreviousPage, 0);
}

// When shown by echo, a stack moves a whole slice at a time: 4 images per slice give a step of 4.
// A missing scan chunk or a count below 1 gives 1, so the step is never zero.
static int32_t StackStep(const StudyRecord& study) {
  if (!gDisplayByEcho || !study.scanChunk || study.scanChunk->imagesPerSlice < 1) return 1;
  return study.scanChunk->imagesPerSlice;
}

void MousePaging(int32_t y) {
  HWND window = MainWindow();
  if (!window) return;
  RECT client;
  GetClientRect(window, &client);
  int32_t height = client.bottom - client.top;
  if (gStackMode) {
    StudyRecord* study = gActiveStudy;
    if (!study) return;
    // Stack mode takes at most one step for each move and comes nearer to the target with the
    // moves that follow, while the tiled branch below hands the whole way to the pager.
    int32_t target = MousePagingTarget(y, height, study->imageCount);
    int32_t direction = PagingDirection(study->topImage, target);
    if (target < 0 || direction == 0) return;
    // Displayed studies are checked together: if the step would take one of them past its images,
    // no command is sent, so none moves on while another is at its end.
    for (int32_t slot = 0; slot < kDiskStudySlots; slot++) {
      const StudyRecord& other = gStudyTable[slot];
      if (!IsDisplayedStudy(&other)) continue;
      if (StepLeavesRange(other.topImage, direction, StackStep(other), other.imageCount)) return;
    }
    SendCommand(window, direction > 0 ? CmdNextPage : CmdPreviousPage, 0);
    return;
  }
  const ScreenFormat& format = CurrentFormat();
  int32_t target = MousePagingTarget(y, height, format.pageCount);
  // A negative target means the pointer names no page.
  if (target < 0) return;
  TilePagingContext context = {window};
  TilePager pager = {CurrentFormatPage, SendPageStep, &context};
  PageTileToTarget(pager, target, format.pageCount);
}

// The pointer's place gives the values directly, across for the level and down for the width.
// Nothing depends on the earlier window or on where the drag began.
static void WindowFromPointer(ImageRecord* image, int32_t x, int32_t y) {
  image->windowLevel = WindowValueFromCursor(x, gImageAreaLeft, gScreenScaleX);
  image->windowWidth = WindowValueFromCursor(y, gImageAreaLeft, gScreenScaleY);
}

static void MoveWindowImage(int32_t x, int32_t y) {
  if (gActivePortal < 0) return;
  SetWindowModeCursor();
  ImageRecord* image = ActiveImage();
  // With the host locked the pointer still changes shape, but the image keeps its window.
  if (!IsValidImage(image) || IsHostLocked()) return;
  WindowFromPointer(image, x, y);
  update_image(image);
  // With scout thumbnails on, a scout's new window can show in more than its own portal, so the
  // whole format is painted as well.
  if (IsScout(image) && gScoutThumb == 1) RepaintCurrentFormat();
  RepaintPortal(gActivePortal);
}

static void MoveWindowStudy(WPARAM keys, int32_t x, int32_t y) {
  // keys is zero when no button and neither Shift nor Ctrl is down, so moving the free pointer
  // does not change the window. Windowing a single image has no such test.
  if (!keys) return;
  SetWindowModeCursor();
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image) || IsHostLocked()) return;
  // In stack mode only the active image follows the pointer; its study takes over the window in
  // ReleaseStudyWindow. A scout's window is never passed on.
  if (gStackMode || IsScout(image)) {
    WindowFromPointer(image, x, y);
    update_image(image);
    RepaintPortal(gActivePortal);
    return;
  }
  int32_t level = WindowValueFromCursor(x, gImageAreaLeft, gScreenScaleX);
  int32_t width = WindowValueFromCursor(y, gImageAreaLeft, gScreenScaleY);
  const ScreenFormat& format = CurrentFormat();
  // During the drag only the images on screen are changed, which keeps each move quick. The images
  // on other pages get the window at the release.
  for (int32_t i = 0; i < format.portalCount; i++) {
    int32_t p = format.firstPortal + i;
    ImageRecord* shown = PortalImage(p);
    if (!IsValidImage(shown) || IsScout(shown)) continue;
    if (gRelativeWindow) {
      SetPercentileWindow(shown, x, y, gImageAreaRight, gImageAreaBottom);
    } else if (PassesWindowFilter(shown)) {
      shown->windowLevel = level;
      shown->windowWidth = width;
    } else {
      // An image left out by the echo filter is neither updated nor painted.
      continue;
    }
    update_image(shown);
    PaintPortal(p);
  }
}

static void MoveZoomImage(WPARAM keys, int32_t x, int32_t y) {
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image) || IsHostLocked()) return;
  SetZoomPanCursor(0);
  ZoomPanFromMouse(x, y, image, gActivePortal, (uint32_t)keys);
  // The interpolated copy is not made again for each move; EndZoomImage does that once when the
  // zoom ends.
  RepaintPortal(gActivePortal);
}

static void MoveZoomStudy(WPARAM keys, int32_t x, int32_t y) {
  SetZoomPanCursor(0);
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image) || IsHostLocked()) return;
  if (IsScout(image)) {
    ZoomPanFromMouse(x, y, image, gActivePortal, (uint32_t)keys);
    RepaintPortal(gActivePortal);
    return;
  }
  StudyRecord* study = gActiveStudy;
  if (!study || !study->images) return;
  // All images of the study except scouts get the same zoom, also those not on screen, so that
  // turning the page later shows them alike. Each is worked out from the active portal.
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* other = &study->images[i];
    if (!IsScout(other)) ZoomPanFromMouse(x, y, other, gActivePortal, (uint32_t)keys);
  }
  RepaintCurrentFormat();
}

void DoMouseMove(HWND hwnd, WPARAM keys, int32_t x, int32_t y) {
  MouseRule rule = MouseRuleFor(MouseMove, OperatingMode);
  switch (rule.action) {
    case MouseHover:
      HoverCursor(x, y);
      break;
    case MousePagingMove:
      MousePaging(y);
      break;
    case MouseWindowImageMove:
      MoveWindowImage(x, y);
      break;
    case MouseWindowStudyMove:
      MoveWindowStudy(keys, x, y);
      break;
    case MouseZoomImageMove:
      MoveZoomImage(keys, x, y);
      break;
    case MouseZoomStudyMove:
      MoveZoomStudy(keys, x, y);
      break;
    case MouseToScouting:
      ScoutMouseMove(hwnd, (uint32_t)keys, x, y);
      break;
    case MouseToProfile:
      ProfileMouseMove(x, y);
      break;
    case MouseDragCenteringCursor:
      DragCenteringCursor(x, y);
      break;
    case MouseToFilterPanel:
      FilterPanelMouseMove((uint32_t)keys, x, y);
      break;
    // The three drags share one routine, which is not told the action and has to go by the mode.
    case MouseDragCursor:
    case MouseDragRectCursor:
    case MouseDragArrow:
      MeasureDragMove(keys, x, y);
      break;
    case MouseRoiMove:
      RoiMouseMove(keys, x, y);
      break;
    default:
      // The profile screen's, the filter panel's and the centering cursor's moves go
      // to editors this window does not have yet.
      break;
  }
}

// ---------------------------------------------------------------------------
// Wheel

void DoMouseWheel(HWND hwnd, WPARAM keys, int32_t delta, int32_t x, int32_t y) {
  // Page commands are held back while the worker thread runs, as its study must not be paged under
  // it. The wheel movement is dropped, not saved for later.
  if (OperatingMode == ModeWorkerRunning) return;
  int32_t steps = AddWheelDelta(&sWheel, delta);
  // The steps are a plain count; the direction comes from the sign of delta. Turning the wheel
  // toward the user gives a negative delta and goes to the next page, once for each step.
  for (int32_t i = 0; i < steps; i++) SendCommand(hwnd, delta < 0 ? CmdNextPage : CmdPreviousPage, 0);
}

// The commands that change the operating mode: window and zoom of an image or a
// study, mouse paging, placing ROIs and the region click, frame selection for film
// and print, the mode item, and the scan information page.
#include <windows.h>

#include "process/view_dialogs.h"
#include "shell/commands_win32.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "display/display_settings.h"
#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/scan_info_page.h"
#include "display/screen_formats.h"
#include "film/film_services.h"
#include "measure/csf_analysis.h"
#include "measure/cursors.h"
#include "measure/roi_shapes.h"
#include "shell/measure_mouse_win32.h"
#include "measure/roi_stats.h"
#include "planning/scouting.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "shell/study_open.h"
#include "store/study_table.h"

// The blank image that fills empty portals counts as no image here. The handlers test this before
// they change anything stored in an image record.
static bool IsValidImage(const ImageRecord* image) { return image && image != gBlankImage; }

static bool IsScout(const ImageRecord* image) { return image && image->scoutChunk; }

// A non-negative portal number can still yield the blank image, so callers follow this with
// IsValidImage instead of a plain null test.
static ImageRecord* ActiveImage() { return gActivePortal >= 0 ? PortalImage(gActivePortal) : nullptr; }

static const ScreenFormat& CurrentFormat() {
  // A format number outside the table falls back to entry 0, so the index below is always in
  // range.
  int32_t f = gScreenFormat >= 0 && gScreenFormat < kScreenFormats ? gScreenFormat : 0;
  return gFormatTable[f];
}

static bool AltHeld() { return GetKeyState(VK_MENU) < 0; }

// Where the pointer shows a window: level across, width down, over the image area
// less its margin.
static POINT WindowPointer(int32_t level, int32_t width) {
  POINT p;
  // With a scale of 2 and a left margin of 10, a level of 100 puts the pointer at x = 60.
  p.x = RoundToInt(level / gScreenScaleX + gImageAreaLeft);
  p.y = RoundToInt(width / gScreenScaleY + gImageAreaLeft);
  return p;
}

// The window stored with the ROI; false for a number that is not an ROI.
static bool RoiWindow(const ImageRecord* image, int32_t roi, int32_t* level, int32_t* width) {
  // rectRois is indexed by the ROI number itself, while the ellipse and arbitrary arrays need
  // their first number subtracted.
  if (roi >= RoiRect1 && roi <= RoiRect2) {
    *level = image->rectRois[roi].windowLevel;
    *width = image->rectRois[roi].windowWidth;
  } else if (roi >= RoiEllipse1 && roi <= RoiEllipse2) {
    *level = image->circRois[roi - RoiEllipse1].windowLevel;
    *width = image->circRois[roi - RoiEllipse1].windowWidth;
  } else if (roi >= RoiArbitrary1 && roi < RoiArbitrary1 + kArbitRois) {
    *level = image->arbitRois[roi - RoiArbitrary1].windowLevel;
    *width = image->arbitRois[roi - RoiArbitrary1].windowWidth;
  } else {
    // Level and width stay unset on this path, so a caller may read them only after a true result.
    return false;
  }
  return true;
}

// The window mode of an ROI kind: base for rectangles, +4 ellipses, +8 arbitrary.
static int32_t RoiWindowMode(int32_t roi, int32_t rectangleMode) {
  // Only upper bounds are tested, so the ROI numbers must run rectangles, ellipses, arbitrary, and
  // the caller must have ruled out other numbers through RoiWindow first. The operating modes must
  // keep the same spacing: an ellipse with ModeWindowRectRoi gives ModeWindowRectRoi + 4.
  if (roi <= RoiRect2) return rectangleMode;
  if (roi <= RoiEllipse2) return rectangleMode + 4;
  return rectangleMode + 8;
}

// ---- Window ----

static void WindowImage(HWND hwnd) {
  if (!RequireSelectedImage(0, 1)) return;
  // Fetched only after the check, because the check may make the format's first portal active.
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image)) return;
  bool moveCursor = true;
  POINT target = WindowPointer(image->windowLevel, image->windowWidth);
  int32_t roi = image->activeRoi;
  int32_t level, width;
  if (roi == RoiNone) {
    OperatingMode = ModeWindowImage;
  } else if (RoiWindow(image, roi, &level, &width)) {
    OperatingMode = RoiWindowMode(roi, ModeWindowRectRoi);
    gSubMode = 2;
    target = WindowPointer(level, width);
  } else {
    // An ROI number outside the known ranges leaves the operating mode and the pointer as they
    // were.
    moveCursor = false;
  }
  // The mouse mode is the same whether the image or one of its ROIs is windowed; only
  // OperatingMode tells the two apart. ImageClick later leaves this value in place.
  gMouseMode = ModeWindowImage;
  SetModeIndicator(nullptr);
  // The pointer goes to the spot that stands for the current window, so that windowing continues
  // from the present values instead of jumping to wherever the pointer happened to be.
  if (moveCursor) MoveCursorToClient(target.x, target.y);
  // Windows puts the class cursor back on mouse moves while the class has one, so it is cleared
  // before the window cursor is set.
  SetClassLongPtrA(hwnd, GCLP_HCURSOR, 0);
  SetCursor(gWindowCursor);
  ClipCursorToImageArea();
}

static void ImageClick() {
  // Cleared ahead of the early returns, so that an earlier Alt click can't leave relative
  // windowing switched on.
  gRelativeWindow = 0;
  StudyRecord* study = gActiveStudy;
  ImageRecord* image = ActiveImage();
  if (!study || gActivePortal < 0 || !IsValidImage(image)) return;
  bool moveCursor = true;
  POINT target = WindowPointer(image->windowLevel, image->windowWidth);
  int32_t level, width;
  // In frame selection the click windows the study even when the image has an active ROI.
  if (image->activeRoi == RoiNone || gMouseMode == ModeFrameSelection) {
    LockOpMode();
    OperatingMode = ModeWindowStudy;
    if (AltHeld() && !IsScout(image)) {
      gRelativeWindow = 1;
      // Relative windowing has no absolute starting place, so the pointer is parked at mid-width
      // and 31/32 of the height: y = 992 for a bottom of 1024.
      target.x = RoundToInt(gImageAreaRight * 0.5);
      target.y = RoundToInt(gImageAreaBottom * 0.96875);
    } else {
      // Clicking an image of echo 2 limits the windowing to echo 2. A study of one slice, or an
      // image without an image chunk, gets -1 and so all images.
      bool oneSlice = study->scanChunk && study->scanChunk->slices == 1;
      gWindowFilter = image->imageChunk && !oneSlice ? image->imageChunk->echoNumber : -1;
    }
    // Image windowing, image zoom and frame selection survive the click as mouse modes; any other
    // is replaced by study windowing.
    if (gMouseMode != ModeWindowImage && gMouseMode != ModeZoomImage && gMouseMode != ModeFrameSelection)
      gMouseMode = ModeWindowStudy;
  } else if (RoiWindow(image, image->activeRoi, &level, &width)) {
    OperatingMode = RoiWindowMode(image->activeRoi, ModeWindowRectRois);
    gSubMode = 2;
    target = WindowPointer(level, width);
  } else {
    moveCursor = false;
  }
  SetModeIndicator(nullptr);
  if (moveCursor) MoveCursorToClient(target.x, target.y);
  ClipCursorToImageArea();
}

// ---- Zoom ----

// The zoom anchor from the image's shown rectangle, and the pointer to the place from
// which the pan continues with the current view.
static void AnchorZoom(const ImageRecord* image) {
  // The anchor is stored before the size is checked, so an image without a bitmap header still
  // gets one and only the pointer move is skipped.
  gZoomAnchorX = image->sourceX;
  gZoomAnchorY = image->sourceY;
  gZoomAnchorWidth = image->sourceWidth;
  gZoomAnchorHeight = image->sourceHeight;
  int32_t cols = image->dibHeader ? image->dibHeader->header.width : 0;
  int32_t rows = image->dibHeader ? image->dibHeader->header.height : 0;
  // A DIB stored top-down has a negative height; only its size matters here.
  if (rows < 0) rows = -rows;
  if (cols <= 0 || rows <= 0) return;
  // The pointer lies opposite the centre of the view. With 256 columns, a view from 0 of width 128
  // and an area 1024 wide, x = (256 - 0 - 64) * 1024 / 256 = 768, right of the middle for a view
  // on the left.
  int32_t x = RoundToInt((cols - gZoomAnchorX - gZoomAnchorWidth * 0.5) * gImageAreaRight / cols);
  int32_t y = RoundToInt((rows - gZoomAnchorY - gZoomAnchorHeight * 0.5) * gImageAreaBottom / rows);
  MoveCursorToClient(x, y);
}

static void ZoomImage() {
  if (!RequireSelectedImage(0, 1)) return;
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image)) return;
  gPanArmed = 0;
  OperatingMode = ModeZoomImage;
  gMouseMode = ModeZoomImage;
  SetModeIndicator(nullptr);
  AnchorZoom(image);
  ClipCursorToImageArea();
}

static void CornerClick() {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  if (gActivePortal < 0) {
    // In stack mode no portal is picked on the user's behalf.
    if (gStackMode) return;
    const ScreenFormat& format = CurrentFormat();
    // The first portal stands when no portal holds an ordinary image; if it is blank, the validity
    // test below ends the command.
    int32_t chosen = format.firstPortal;
    for (int32_t i = 0; i < format.portalCount; i++) {
      ImageRecord* candidate = PortalImage(format.firstPortal + i);
      // Scouts are passed over because the chosen image's rectangle is copied to the rest of the
      // study below.
      if (IsValidImage(candidate) && !IsScout(candidate)) {
        chosen = format.firstPortal + i;
        break;
      }
    }
    gActivePortal = chosen;
  }
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image)) return;
  LockOpMode();
  OperatingMode = ModeZoomStudy;
  SetModeIndicator(nullptr);
  AnchorZoom(image);
  ClipCursorToImageArea();
  gPanArmed = 0;
  // A scout is zoomed alone: its rectangle is not handed to the other images, and the loop below
  // leaves scouts their own.
  if (IsScout(image) || !study->images) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* other = &study->images[i];
    if (other == image || IsScout(other)) continue;
    other->sourceX = image->sourceX;
    other->sourceY = image->sourceY;
    other->sourceWidth = image->sourceWidth;
    other->sourceHeight = image->sourceHeight;
  }
}

// ---- Mouse paging ----

static void MousePagingCommand() {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  // A second paging command switches paging off. When the gate answers GateLeavePaging,
  // LeaveMousePaging has already reset the operating mode and freed the pointer, so only the mouse
  // mode remains to be cleared.
  if (gMouseMode == ModeMousePaging) {
    gMouseMode = ModeIdle;
    return;
  }
  int32_t x = (int32_t)(gImageAreaRight * 0.5 + 0.5);
  double share = 0.5;
  if (gStackMode) {
    // The half aims at the middle of an image's band, measured from the bottom. Image 0 of 10
    // gives a share of 0.05, so y = 950 in an area 1000 high.
    if (study->imageCount > 0) share = (study->topImage + 0.5) / study->imageCount;
  } else {
    const ScreenFormat& format = CurrentFormat();
    // Page 1 of 4, counted from 0, gives 1.5 / 4 = 0.375 and y = 625 in an area 1000 high. Without
    // pages the share stays at one half.
    if (format.pageCount > 0) share = (format.page + 0.5) / format.pageCount;
  }
  int32_t y = (int32_t)(gImageAreaBottom * (1 - share) + 0.5);
  OperatingMode = ModeMousePaging;
  gMouseMode = ModeMousePaging;
  SetModeIndicator(nullptr);
  MoveCursorToClient(x, y);
  ClipCursorToImageArea();
  // LeaveMousePaging shows the pointer again and releases the clip; a new way out of paging has to
  // do both.
  HideCursorFully();
}

// ---- ROIs ----

static bool RoiPresent(const ImageRecord* image, int32_t roi) {
  // Unlike RoiWindow this does not reject unknown numbers, so only valid ROI numbers may be
  // passed.
  if (roi <= RoiRect2) return image->rectRois[roi].present != 0;
  if (roi <= RoiEllipse2) return image->circRois[roi - RoiEllipse1].present != 0;
  return image->arbitRois[roi - RoiArbitrary1].present != 0;
}

// The rubber band of the new ROI: the mouse handlers of the placing modes draw it.
static void BeginRoiDrawing(int32_t roi) { BeginRegionDraw(roi); }

// One command both places and deletes: if the ROI exists it is removed and the portal repainted
// without a change of mode, otherwise the placing mode for its kind starts.
static void PlaceOrDeleteRoi(int32_t roi) {
  if (!RequireSelectedImage(1, 1)) return;
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image)) return;
  if (RoiPresent(image, roi)) {
    if (roi <= RoiRect2)
      DeleteRectRoi(image, roi);
    else if (roi <= RoiEllipse2)
      DeleteEllipseRoi(image, roi - RoiEllipse1);
    else {
      // The outline goes to the CSF analysis before it is deleted.
      DoCsfRoi(image);
      DeleteArbitraryRoi(image, 0);
    }
    ComputeRoiStats(image);
    update_image(image);
    BuildPortalDisplayImage(image, gActivePortal);
    PaintPortal(gActivePortal);
    return;
  }
  LockOpMode();
  OperatingMode = roi <= RoiRect2 ? ModePlaceRectRoi : roi <= RoiEllipse2 ? ModePlaceEllipseRoi : ModePlaceArbitRoi;
  image->activeRoi = roi;
  CenterCursorOnPortal();
  ClipCursorToImageArea();
  BeginRoiDrawing(roi);
}

static void RegionClick() {
  ImageRecord* image = ActiveImage();
  if (!IsValidImage(image) || !image->imageChunk) return;
  // The search starts at the second arbitrary ROI, because the first belongs to the menu command.
  // The first free one is taken; when none is free the click does nothing.
  for (int32_t roi = RoiArbitrary1 + 1; roi < RoiArbitrary1 + kArbitRois; roi++) {
    if (image->arbitRois[roi - RoiArbitrary1].present) continue;
    image->activeRoi = roi;
    OperatingMode = ModeRegionClick;
    ClipCursorToImageArea();
    BeginRoiDrawing(roi);
    return;
  }
}

// ---- Frame selection ----

static void FrameSelection(int32_t command, LPARAM lp) {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  // Only selecting across all studies asks first; clearing across all studies does not.
  if (command == CmdSelectAllStudies) {
    int answer = ShowMessageBox(gMainWindow,
                                "This operation will select all frames in all open studies.\n"
                                "Are you sure you want to proceed?",
                                "All Open Studies Frame Selection", QMB_YESNO | QMB_ICONQUESTION);
    if (answer != QID_YES) return;
  }
  bool selecting = command == CmdSelectAll || command == CmdSelectAllStudies;
  // Alt with either deselect command opens a scouting session. The flag set here makes ModeItem
  // abort the session and ExitProgram pass the exit to the scouting screen. Format and slot are
  // noted for the return.
  if (!selecting && AltHeld()) {
    // The console scouting request entered from the keyboard.
    gScoutSessionActive = 1;
    ResetStudyDisplay(study);
    RepaintStudyPortals(study);
    gScoutReturnFormat = gScreenFormat;
    gScoutReturnSlot = study->slotIndex;
  }
  OperatingMode = ModeFrameSelection;
  SetFrameSelectionMenus();
  SetModeIndicator(nullptr);
  int32_t previous = gActivePortal;
  gActivePortal = -1;
  // Repainted without its active frame.
  if (previous >= 0 && IsValidImage(PortalImage(previous))) PaintPortal(previous);
  int32_t opposite = selecting ? CmdSelectNone : CmdSelectAll;
  // With lp equal to 1 the frames change only if the last command was the opposite one. A repeated
  // deselect keeps frames picked since; a deselect after a select clears them.
  if (lp != 1 || gLastFrameSelection == opposite) {
    if (selecting)
      SelectAllFrames(study, command == CmdSelectAllStudies);
    else
      SelectNoFrames(study, command == CmdSelectNoneStudies);
  }
  gMouseMode = ModeFrameSelection;
  // The all-studies commands are stored as their plain forms, which the comparison with the
  // opposite command above relies on.
  gLastFrameSelection = selecting ? CmdSelectAll : CmdSelectNone;
  RepaintStudyPortals(study);
  // Held while frame selection lasts; ModeItem releases it.
  LockQmv();
}

static void ModeItem() {
  if (gMouseMode == ModeIdle) return;
  if (gMouseMode == ModeFrameSelection) {
    // Leaving frame selection also cancels a pending scouting request, before the selection is
    // cleared.
    if (gScoutSessionActive) AbortScouting();
    OperatingMode = ModeIdle;
    // The 1 clears every open study, since the selection may have been made across all of them.
    SelectNoFrames(gActiveStudy, 1);
    if (gActiveStudy) ClearAndRepaintStudy(gActiveStudy);
    UnlockQmv();
    RefreshMenuBar();
  }
  gMouseMode = ModeIdle;
  SetModeIndicator(nullptr);
}

// ---- Scan information page ----

static bool HasSiFile(const StudyRecord* study) {
  // The 4 extra bytes hold the ".si" suffix and leave one to spare.
  char path[kStudyPathSize + 4];
  snprintf(path, sizeof(path), "%s.si", study->studyPath);
  // Without the test for an empty path, a file named just ".si" would be looked for.
  return study->studyPath[0] && OsFileExists(path);
}

static void ResearchDialog() {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  if (!HasSiFile(study)) {
    ShowMessageBox(gMainWindow, "Cannot proceed, no .si file.", "Spine measurements error",
                   QMB_OK | QMB_ICONSTOP);
    return;
  }
  if (gActivePortal < 0) {
    ShowMessageBox(gMainWindow, "Select (right click) an image, please.", "Spine measurements message",
                   QMB_OK | QMB_ICONINFORMATION);
    return;
  }
  // From here to EndLockedFrame there must be no return, or the lock, the grayed menus and the
  // wait cursor would remain.
  LockedFrame frame;
  BeginLockedFrame(&frame);
  gViewDialogModule = gInstance;
  ShowResearchDlg(gMainWindow, PortalImage(gActivePortal));
  EndLockedFrame(&frame);
  ClearAndRepaintStudy(study);
  CountStudyPages(study);
}

static void InfoPage() {
  char flag[kIniTextSize] = "";
  if (gProgramIniPath[0]) ReadIniString(gProgramIniPath, "MenuSettings", "IPResearchFlag", "", 0, flag);
  // Without a program ini the flag stays empty, atoi gives 0 and the dialog is skipped. The
  // information page follows whether or not the dialog ran.
  if (atoi(flag) == 1) ResearchDialog();
  // The study is fetched anew after the dialog, and becomes the active one even if the next test
  // ends the command.
  StudyRecord* study = gActiveStudy = GetCurrentStudy();
  if (!study || !study->images || study->imageCount < 1 || !study->images[0].imageChunk) return;
  GrayAllMenus();
  ClearImageArea();
  PaintScanInfoPage(study);
  // The item stays usable so that the page can be closed with it: the gate then leaves the page
  // and drops the command, so the page is not opened again.
  if (gMenuBar) EnableMenuItem((HMENU)gMenuBar, CmdInfo, MF_BYCOMMAND | MF_ENABLED);
  RedrawMenuBar();
  OperatingMode = ModeScanInfo;
}

// True means the command belongs to this group, even if its handler refused or did nothing, and
// DoCommand then tries no other group. DoCommand also calls this directly with the mode item,
// ahead of the gate, to end frame selection for the console.
bool HandleModeCommand(HWND hwnd, int32_t command, WPARAM wp, LPARAM lp) {
  switch (command) {
    case CmdWindowImage:
      WindowImage(hwnd);
      return true;
    case CmdImageClick:
      ImageClick();
      return true;
    case CmdZoomImage:
      ZoomImage();
      return true;
    case CmdCornerClick:
      CornerClick();
      return true;
    case CmdMousePaging:
      MousePagingCommand();
      return true;
    case CmdRoiRectangle1:
    case CmdRoiRectangle2:
    case CmdRoiEllipse1:
    case CmdRoiEllipse2:
    case CmdRoiArbitrary:
      // The ROI number is the distance from the first ROI command, so the command numbers must
      // keep the order and spacing of the ROI numbers.
      PlaceOrDeleteRoi(command - CmdRoiRectangle1);
      return true;
    case CmdRegionClick:
      RegionClick();
      return true;
    case CmdSelectAll:
    case CmdSelectNone:
    case CmdSelectAllStudies:
    case CmdSelectNoneStudies:
      FrameSelection(command, lp);
      return true;
    case CmdModeIndicator:
      ModeItem();
      return true;
    case CmdInfo:
      InfoPage();
      return true;
  }
  return false;
}

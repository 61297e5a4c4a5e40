// The one-call commands of the command table: display resets, grids, arrows,
// cursors, ROIs, movies, processing, saving, film and print. Parts this version
// does not carry answer through their own entry points with a box and change
// nothing.
#include "shell/table_commands_win32.h"

#include "display/cine_player.h"
#include "display/display_settings.h"
#include "process/flip_rotate.h"
#include "display/graphics_setup.h"
#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
#include "film/film_dialogs_win32.h"
#include "film/film_scripts.h"
#include "film/film_services.h"
#include "measure/arrow_edit.h"
#include "measure/arrows.h"
#include "measure/cursor_tools.h"
#include "measure/cursors.h"
#include "measure/profile_screen.h"
#include "measure/rect_cursor.h"
#include "measure/roi_commands.h"
#include "measure/roi_graph_win32.h"
#include "measure/snr_dialogs.h"
#include "process/composite.h"
#include "process/derived_studies.h"
#include "process/enhancement.h"
#include "process/filter_panel.h"
#include "process/mip.h"
#include "process/vessel_trace.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "shell/commands_win32.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "shell/measure_mouse_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"
#include "shell/output_commands_win32.h"
#include "state/program_lock_win32.h"
#include "shell/stack_open_win32.h"
#include "spine/spine_screen.h"
#include "store/errors.h"
#include "display/bitmap_export.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/stacked_studies.h"
#include "shell/study_open.h"
#include "shell/study_commands_win32.h"
#include "store/study_save.h"
#include "store/study_table.h"

// ---- Preconditions ----

static ImageRecord* ActiveImage() { return PortalImage(gActivePortal); }

// Column I and IC: the selected image, or null after the refusal box.
static ImageRecord* RequireImage(int needsImageChunk) {
  if (!RequireSelectedImage(needsImageChunk, 1)) return nullptr;
  return ActiveImage();
}

// Column P: an active portal showing an image other than the blank one.
static ImageRecord* ShownImage() {
  ImageRecord* image = ActiveImage();
  if (gActivePortal < 0 || !image || image == gBlankImage) return nullptr;
  return image;
}

// False means the box has already been shown, so callers just return. The icon is the caller's
// choice.
static bool RequireStackMode(unsigned icon) {
  if (gStackMode) return true;
  ShowMessageBox(gMainWindow, "Display must be in stack mode.", "Command Ignored", QMB_OK | icon);
  return false;
}

// Besides the unused and hidden kinds, a record without an image array is left out, whatever its
// kind.
static bool IsOpenStudy(const StudyRecord& s) {
  return s.kind != StudyFree && s.kind != StudyBuilding && s.kind != StudyMipParent && s.images;
}

// Several commands here set gActivePortal to -1 to drop the selection, so no portal is a normal
// state, not an error.
static void RepaintActivePortal() {
  if (gActivePortal >= 0) PaintPortal(gActivePortal);
}

// The image's pixels or window changed: its rendering and display copy are stale.
static void RerenderActiveImage(ImageRecord* image) {
  update_image(image);
  // The portal's interpolated copy is made again from the changed image.
  BuildPortalDisplayImage(image, gActivePortal);
  RepaintActivePortal();
}

// GetMenuState answers (UINT)-1 for an item the menu does not hold. That value has every bit set,
// MF_CHECKED included, so it must be ruled out before the bit is tested.
static bool MenuItemChecked(int command) {
  if (!gMenuBar) return false;
  UINT state = GetMenuState((HMENU)gMenuBar, (UINT)command, MF_BYCOMMAND);
  return state != (UINT)-1 && (state & MF_CHECKED);
}

// Frame "lock only": the lock tried; one already held is left to its holder.
struct LockOnly {
  bool took;
  LockOnly() : took(TryLockQmv(0)) {}
  // Runs on every way out of the scope, early returns and breaks included, so commands using this
  // frame need no unlock call of their own.
  ~LockOnly() {
    if (took) UnlockQmv();
  }
};

// A modal dialog of the program's resources; without its template the user is told.
static INT_PTR RunResourceDialog(HWND hwnd, int id, DLGPROC proc, const char* what) {
  // DialogBoxParamA returns -1 when the dialog cannot be created. The value is still passed on, so
  // a caller must compare with IDOK instead of testing for nonzero.
  INT_PTR result = DialogBoxParamA((HINSTANCE)gInstance, MAKEINTRESOURCEA(id), hwnd, proc, 0);
  if (result == -1) ShowNotAvailable(what);
  return result;
}

// ---- Display ----

static void SetDisplayByEcho(int byEcho) {
  // NextTopImage reads the same flag, so this choice also changes the order in which stack mode
  // pages through a study with several echoes.
  gDisplayByEcho = byEcho;
  WriteIniString(gProgramIniPath, "Display", "DisplayByEchoFlag", byEcho ? "1" : "0");
  SetScreenFormat(gActiveStudy, gScreenFormat);
}

// The selection and the page are reset before the repaint, so the study is drawn from its first
// page with no portal active.
static void ClearAndRefresh() {
  if (!gActiveStudy) return;
  ResetStudyDisplay(gActiveStudy);
  gActivePortal = -1;
  gFormatTable[gScreenFormat].page = 0;
  ClearAndRepaintStudy(gActiveStudy);
}

static void ClearAndRefreshStack() {
  if (!gActiveStudy) return;
  // The study check comes first: without an active study the command ends silently, and the stack
  // mode box appears only when there is something to refresh.
  if (!RequireStackMode(QMB_ICONEXCLAMATION)) return;
  for (StudyRecord& s : gStudyTable)
    if (IsOpenStudy(s)) ResetStudyDisplay(&s);
  gActivePortal = -1;
  gFormatTable[gScreenFormat].page = 0;
  RepaintStudyPortals(gActiveStudy);
}

// Every refusal returns before BeginLockedFrame, so a frame is never left open. Past the checks
// scanChunk is known to be set, which the trace line below relies on.
static void FlipOrRotate(int command) {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  if (!study->scanChunk) {
    ShowMessageBox(gMainWindow, "Flipping requires .si file.", "Command Ignored", QMB_OK | QMB_ICONSTOP);
    return;
  }
  if (study->softwareVersion < 7.0) {
    ShowMessageBox(gMainWindow, "Cannot flip old format images (pre Software Release 7.0).", "Command Ignored",
                   QMB_OK | QMB_ICONSTOP);
    return;
  }
  LockedFrame frame;
  BeginLockedFrame(&frame);
  FlipImageCommand(command, OperatingMode == ModeFrameSelection);
  char trace[160];
  // The precision stops reading the ID after 65 characters, even without a closing zero. With
  // three integers of at most 11 characters and 5 separators, the line needs at most 103 of the
  // 160 bytes.
  snprintf(trace, sizeof(trace), "%.65s\\%d.%d,  %d", study->patientChunk ? study->patientChunk->patientId : "",
           (int)study->scanChunk->studyNumber, (int)study->scanChunk->scanNumber, command);
  ReportError("FlipImage", trace, ReportTrace);
  EndLockedFrame(&frame);
}

static void CineStart() { GrayAllMenus(); }

// Undoes CineStart. SendMessageA returns only when the repaint command has been handled, so the
// mouse mode and its caption are set after the study is back on screen.
static void CineEnd() {
  RefreshMenuBar();
  SendMessageA((HWND)gMainWindow, WM_COMMAND, CmdClearAndRepaint, 0);
  gMouseMode = OperatingMode;
  ShowMouseModeCaption();
}

static void CineProgress(const char* caption) { SetModeIndicator(caption); }

// The player reaches the menus and the caption only through these global pointers, so each movie
// command sets them before it starts playing.
static void SetCineHooks() {
  gCineStartHook = CineStart;
  gCineEndHook = CineEnd;
  gCineProgressHook = CineProgress;
}

static void InterpolatedMovie() {
  if (!gActiveStudy) return;
  SetCineHooks();
  // The movie needs a study slot of its own. When none is given, the command ends before the
  // operating mode is touched.
  StudyRecord* slot = GetNewStudy(1);
  if (!slot) return;
  if (PlayInterpolatedMovie(slot)) CloseStudy(slot);
  OperatingMode = ModeIdle;
  ShowMouseModeCaption();
}

// ---- Grids ----

static void SetImageGrid(int on) {
  ImageRecord* image = RequireImage(0);
  if (!image) return;
  image->grid = on;
  // A new grid must be visible, so creating one also switches grids on. Deleting leaves the switch
  // alone, since other images may still show theirs.
  if (on) gGridShow = 1;
  RepaintActivePortal();
}

static void CreateAllGrids() {
  StudyRecord* study = gActiveStudy;
  if (!study || !study->images) return;
  // Images that carry a scout chunk are passed over and keep whatever grid setting they have.
  for (int32_t i = 0; i < study->imageCount; i++)
    if (!study->images[i].scoutChunk) study->images[i].grid = 1;
  gGridShow = 1;
  RepaintCurrentFormat();
}

// ---- Arrows ----

static void ArrowCommand(HWND hwnd, int command) {
  ImageRecord* image = RequireImage(0);
  if (!image) return;
  switch (command) {
    case CmdAddArrow:
      if (AddArrow(image)) RepaintActivePortal();
      break;
    case CmdDeleteArrow:
      DeleteArrow(image, image->activeArrow);
      RepaintActivePortal();
      break;
    case CmdDeleteAllArrows:
      for (int32_t i = kArrowsPerImage - 1; i >= 0; i--) DeleteArrow(image, i);
      RepaintActivePortal();
      break;
    case CmdEditArrowLabel: {
      int32_t arrow = image->activeArrow;
      // An arrow of length 0 counts as absent, so there is no label to edit. The index is checked
      // first because it is used to read the array.
      if (arrow < 0 || arrow >= kArrowsPerImage || image->arrows[arrow].length == 0) break;
      // The braces around this case end the lock's scope here, after the dialog and the repaint.
      LockOnly lock;
      ShowAnnotateArrowDialog(hwnd, image, arrow);
      RepaintActivePortal();
      break;
    }
    case CmdCopyArrows:
      CopyArrows(image);
      RepaintCurrentFormat();
      break;
  }
}

// ---- ROIs ----

static bool HasAnyRoi(const ImageRecord* image) {
  // A set present flag in one of the three arrays is enough; the entries need not be filled from
  // the front.
  for (const RectRoi& r : image->rectRois)
    if (r.present) return true;
  for (const CircRoi& r : image->circRois)
    if (r.present) return true;
  for (const ArbitRoi& r : image->arbitRois)
    if (r.present) return true;
  return false;
}

static void AutoPhantom(int wholeStudy) {
  // For a whole study an active study is enough, and its absence is silent. For one image a portal
  // must be selected, and RequireImage shows the refusal.
  if (wholeStudy ? !gActiveStudy : !RequireImage(0)) return;
  LockedFrame frame;
  BeginLockedFrame(&frame);
  AutoCirclePhantomRoi(gActiveStudy, wholeStudy);
  RepaintStudyPortals(gActiveStudy);
  EndLockedFrame(&frame);
}

static void CopyRoisCommand() {
  ImageRecord* image = RequireImage(1);
  if (!image) return;
  LockOnly lock;
  // Without an ROI there is nothing to copy or report: the last report of the
  // study stays as it was written.
  if (!HasAnyRoi(image)) return;
  CopyRois(image);
  // The conditions run from left to right: the report is written only for an image with a pixel
  // unit, and the graph dialog opens only after the report was written.
  if (image->imageChunk && image->imageChunk->pixelUnit[0] && WriteRoiReport(image)) ShowRoiGraphDialog(gMainWindow);
  RepaintStudyPortals(gActiveStudy);
}

static void RecallRoi(int command) {
  ImageRecord* image = RequireImage(1);
  if (!image) return;
  void* cursor = BeginWaitFrame();
  // The image is rendered again only when the recall succeeded; otherwise the display stays
  // untouched.
  if (RecallLastRoi(image, command)) RerenderActiveImage(image);
  EndWaitFrame(cursor);
}

// ---- Measurements ----

static void DistanceOrAngle(int command) {
  ImageRecord* image = RequireImage(1);
  if (!image) return;
  // The command is a toggle that uses the menu's check mark as its state. The marks are first
  // brought up to date, and the mark is read before DeleteCursors removes what it stands for. An
  // unchecked item therefore replaces the old cursors with a new one, while a checked item only
  // removes them.
  CheckCursorMenuItems((HMENU)gMenuBar);
  bool wasChecked = MenuItemChecked(command);
  DeleteCursors(image);
  if (!wasChecked) {
    CenterCursorOnPortal();
    if (command == CmdDistance)
      CreateDistanceCursor(image, 1);
    else
      CreateAngleCursor(image);
  }
  RepaintActivePortal();
}

// A toggle on rectCursor.present, which is kept here: it becomes 1 only after
// CreateRectangleCursor succeeded, so a failed creation leaves the image without a cursor and the
// next call tries again.
static void RectangleCursorCommand() {
  ImageRecord* image = RequireImage(1);
  if (!image) return;
  if (image->rectCursor.present) {
    DeleteRectangleCursor(image);
    image->rectCursor.present = 0;
  } else if (CreateRectangleCursor(image)) {
    CenterCursorOnPortal();
    image->rectCursor.present = 1;
  }
  RepaintActivePortal();
}

static void DeleteAllCursors() {
  ImageRecord* image = RequireImage(1);
  if (!image) return;
  gSubMode = 0;
  DeleteCursors(image);
  // The rectangle cursor has its own record and call. Its flag must be cleared too, or the next
  // RectangleCursorCommand would take it as present and delete instead of create.
  DeleteRectangleCursor(image);
  image->rectCursor.present = 0;
  RepaintActivePortal();
}

static void CopyCursorsCommand() {
  ImageRecord* image = RequireImage(1);
  if (!image) return;
  // Declared before the wait frame, so the lock is given back last, after the cursor has been
  // restored.
  LockOnly lock;
  void* cursor = BeginWaitFrame();
  CopyCursors(image);
  RepaintStudyPortals(gActiveStudy);
  EndWaitFrame(cursor);
}

// What the composite dialog reaches of the shell.
static void RefreshCompositeMenus() { RefreshMenuBar(); }
static void ShowCompositeStudy(StudyRecord* study) {
  // A record marked free has no study to show, so the display stays with the present one.
  if (study && study->kind != StudyFree) SwitchToStudy(study->slotIndex);
}

// The profile screen and the filter panel take the whole command stream while they
// run; a screen that did not start must not leave the program in its mode.
static void FilterPanelClosed() {
  // The mode leaves the panel before the menus are refreshed and the repaint command is sent. The
  // unlock comes last and matches the LockQmv in EnterScreenMode.
  OperatingMode = ModeIdle;
  RefreshMenuBar();
  SendMessageA((HWND)gMainWindow, WM_COMMAND, CmdClearAndRepaint, 0);
  UnlockQmv();
}

// On success this returns with the lock held and the mode set, because the screen goes on running
// after the command. Whoever ends the screen must undo both, as FilterPanelClosed does for the
// panel.
static void EnterScreenMode(int32_t mode) {
  gFilterPanelGrayMenusHook = GrayAllMenus;
  gFilterPanelClosedHook = FilterPanelClosed;
  LockQmv();
  // The mode is set before the screen starts, so code that runs during the start already sees it.
  // A failed start takes back the mode and the lock below.
  OperatingMode = mode;
  int started = mode == ModeProfile ? EnterProfileScreen(gActivePortal) : OpenFilterPanel(gActivePortal);
  if (!started) {
    OperatingMode = ModeIdle;
    UnlockQmv();
  }
}

static void SnrCommand(HWND hwnd, int command) {
  if (!RequireImage(1)) return;
  LockedFrame frame;
  BeginLockedFrame(&frame);
  if (command == CmdSnrAcrPhantoms)
    ShowSnrPhantomDialog(hwnd);
  else if (command == CmdSnrCubicPhantom)
    ShowSnrCubicPhantomDialog(hwnd);
  else
    ShowSnrAnatomyDialog(hwnd);
  // The global is read after the dialog has closed, so the study repainted is the one active now,
  // not one remembered from before.
  ClearAndRepaintStudy(gActiveStudy);
  EndLockedFrame(&frame);
}

static void SpineMeasurements(HWND hwnd) {
  if (!RequireImage(1)) return;
  LockedFrame frame;
  BeginLockedFrame(&frame);
  ShowSpineScreenDlg(hwnd);
  ClearAndRepaintStudy(gActiveStudy);
  // The pages are counted again for the study that is active once the spine screen has closed.
  CountStudyPages(gActiveStudy);
  EndLockedFrame(&frame);
}

// ---- Stacked studies ----

static void OpenStackedStudies() {
  LockQmv();
  GrayAllMenus();
  void* cursor = BeginWaitFrame();
  int32_t wasStack = gStackMode;
  // Stack mode is switched on before the files are opened, so the opening already runs under it.
  // On failure the former value returns: a stack that was open stays in stack mode, and a plain
  // display goes back to 0.
  gStackMode = 1;
  if (!OpenStackedStudyFile(nullptr)) {
    gStackMode = wasStack;
    // Only stack mode keeps the lock held.
    if (!wasStack) UnlockQmv();
  }
  EndWaitFrame(cursor);
  RefreshMenuBar();
}

static void SaveStackedStudies() {
  if (!gStackMode) {
    // Called only for its box, here with the stop icon; its answer is already known.
    RequireStackMode(QMB_ICONSTOP);
    return;
  }
  if (!RequireSelectedImage(1, 0)) return;
  // No unlock follows on this path: the display is in stack mode, which keeps the lock held, as it
  // does after OpenStackedStudies.
  LockQmv();
  GrayAllMenus();
  void* cursor = BeginWaitFrame();
  SaveStackedStudyFile(nullptr, nullptr);
  EndWaitFrame(cursor);
  RefreshMenuBar();
}

// ---- Frames around single calls ----

static bool RunLocked(int (*operation)(StudyRecord*), StudyRecord* study) {
  LockedFrame frame;
  BeginLockedFrame(&frame);
  int result = operation(study);
  EndLockedFrame(&frame);
  return result != 0;
}

static void RepaintCurrentStudy() {
  // The current study is looked up again and made active first, so the repaint does not depend on
  // what gActiveStudy held before.
  gActiveStudy = GetCurrentStudy();
  if (gActiveStudy) RepaintStudyPortals(gActiveStudy);
}

static void SetLabeling(int on) {
  // Only switching on shows the wait cursor. The same test guards EndWaitFrame, so the pair stays
  // matched.
  void* cursor = on ? BeginWaitFrame() : nullptr;
  gLabeling = on;
  RepaintCurrentStudy();
  if (on) EndWaitFrame(cursor);
}

// No menu holds item 4290, so it reads as checked and the name is hidden.
static void TogglePatientName() {
  UINT state = gMenuBar ? GetMenuState((HMENU)gMenuBar, CmdPatientName, MF_BYCOMMAND) : (UINT)-1;
  bool present = state != (UINT)-1;
  bool checked = !present || (state & MF_CHECKED);
  if (present)
    CheckMenuItem((HMENU)gMenuBar, CmdPatientName, MF_BYCOMMAND | (checked ? MF_UNCHECKED : MF_CHECKED));
  // With the item in the menu, a checked one gives 0 and an unchecked one gives 1, in step with
  // the mark just set. Without the item the result is 0 each time, so repeating the command does
  // not bring the name back.
  gPatientNameShown = (present && !checked) ? 1 : 0;
  RepaintStudyPortals(gActiveStudy);
}

// Film: in frame selection the user is asked first, since the whole study (or the
// top image of each stacked study) is filmed, not the selected frames.
static bool ConfirmFilm() {
  // Outside frame selection there are no picked frames to mistake, so filming goes ahead without a
  // question.
  if (OperatingMode != ModeFrameSelection) return true;
  const char* text = gStackMode ? "If you intended to print only the selected frames\nclick Cancel and then use Print to "
                                  "DICOM Camera.\n\nClick OK to film the top image of each open study."
                                : "If you intended to print only the selected frames\nclick Cancel and then use Print to "
                                  "DICOM Camera.\n\nClick OK to film all images in the displayed study.";
  return ShowMessageBox(gMainWindow, text, "Film Command Functionality", QMB_OKCANCEL | QMB_ICONWARNING) == QID_OK;
}

// [FilmDefaultValues] Copies and Format, as command 4166 films with them.
static void FilmDefaults(int32_t* copies, int32_t* format) {
  *copies = 1;
  *format = 4;
  // The outputs already hold 1 and 4, the same values as the defaults passed here, so they are set
  // even if a read leaves them alone.
  ReadIniInt(gProgramIniPath, "FilmDefaultValues", "Copies", "1", 0, copies);
  ReadIniInt(gProgramIniPath, "FilmDefaultValues", "Format", "4", 0, format);
}

static int FilmActiveStudy(StudyRecord* study) {
  int32_t copies, format;
  FilmDefaults(&copies, &format);
  // With stacked studies the study argument is not used and no script arguments are built; only
  // copies and format count.
  if (gStackMode) return FilmStackedStudies(copies, format);
  char arguments[512];
  BuildFilmScriptArgs(arguments, sizeof(arguments));
  return Film(study, copies, format, arguments);
}

// Stacked studies are printed only from a frame selection.
static bool StackedPrintAllowed(const char* caption) {
  // Without a stack any mode may print. True is returned silently; false comes only after the box.
  if (!gStackMode || OperatingMode == ModeFrameSelection) return true;
  ShowMessageBox(gMainWindow, "You must be in Frame Selection mode\nwhen studies are stacked.", caption,
                 QMB_OK | QMB_ICONEXCLAMATION);
  return false;
}

// The study is only tested here. PrintStudy takes no argument, and a refusal answers 0 like a
// failed print.
static int PrintActive(StudyRecord* study) {
  if (!study || !StackedPrintAllowed("Cannot Print")) return 0;
  return PrintStudy();
}

// 4055: the frames on screen printed as a frame selection. The program passes
// through frame selection, with its menus and mode item, while it prints, and is
// Idle again afterwards with the Idle menus.
static void PrintAllDisplayed() {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  OperatingMode = ModeFrameSelection;
  gMouseMode = ModeFrameSelection;
  SetFrameSelectionMenus();
  SetModeIndicator(nullptr);
  // This must come before gActivePortal is reset, since ShownImage and PaintPortal both depend on
  // it.
  ImageRecord* shown = ShownImage();
  if (shown && shown->pixels) PaintPortal(gActivePortal);
  gActivePortal = -1;
  // Earlier picks are dropped first. Without this, frames chosen before but not on screen would be
  // printed along with the displayed ones.
  SelectNoFrames(study, 1);
  SelectDisplayedFrames(study);
  ClearAndRepaintStudy(study);
  LockedFrame frame;
  BeginLockedFrame(&frame);
  PrintStudy();
  EndLockedFrame(&frame);
  // The print dialog ran a message loop: the study is taken again.
  study = gActiveStudy;
  SelectNoFrames(study, 1);
  OperatingMode = ModeIdle;
  gMouseMode = ModeIdle;
  RefreshMenuBar();
  SetModeIndicator(nullptr);
  if (study) ClearAndRepaintStudy(study);
}

static int PrintDicom(StudyRecord* study) {
  if (!study || !StackedPrintAllowed("Cannot Print to DICOM Camera")) return 0;
  // Printing starts only after the dialog has closed with IDOK. Cancel and a dialog that could not
  // be created both answer 0.
  INT_PTR answer = RunResourceDialog((HWND)gMainWindow, 120, DicomCameraDlgProc, "Printing to the DICOM camera");
  return answer == IDOK ? PrintToDicomCamera() : 0;
}

// An operation that does no work and reports success; passed to RunLocked it leaves just the
// beginning and end of the locked frame.
static int NothingButTheFrame(StudyRecord*) { return 1; }

// True means the command belongs here, even when it was refused or had nothing to act on; false
// leaves it to the caller. The two number ranges are tried first, then the output commands, then
// the switch.
bool HandleTableCommand(HWND hwnd, int command, WPARAM wp, LPARAM lp) {
  if (command >= CmdEnhanceSetFirst && command <= CmdEnhanceSetLast) {
    if (!ShownImage()) return true;
    LockedFrame frame;
    BeginLockedFrame(&frame);
    // The handler gets the position within the range, counted from 0: CmdEnhanceSetFirst gives 0
    // and the next command 1.
    EnhanceActiveImage(command - CmdEnhanceSetFirst);
    EndLockedFrame(&frame);
    return true;
  }
  if (command >= CmdFilmScriptFirst && command <= CmdFilmScriptLast) {
    if (!gActiveStudy) return true;
    LockOnly lock;
    FilmWithScript(gActiveStudy, command - CmdFilmScriptFirst);
    return true;
  }

  // A command taken here never reaches the switch below, so a case added there for the same number
  // would not run.
  if (HandleOutputCommand(hwnd, command, wp, lp)) return true;

  // Taken once for the cases below. Code that runs after a dialog or a movie should read
  // gActiveStudy again, because the active study may have changed meanwhile.
  StudyRecord* study = gActiveStudy;
  ImageRecord* image = nullptr;
  void* cursor = nullptr;
  switch (command) {
    // File
    case CmdOpenStackedStudies: OpenStackedStudies(); return true;
    case CmdPrintFormat: RunResourceDialog(hwnd, 118, PrintFormatDlgProc, "Print Format"); return true;
    case CmdPrintAllDisplayed: PrintAllDisplayed(); return true;
    case CmdPrint: RunLocked(PrintActive, study); return true;
    case CmdPrintDicomCamera: RunLocked(PrintDicom, study); return true;

    // Display
    case CmdClearRefresh: ClearAndRefresh(); return true;
    case CmdClearRefreshStack: ClearAndRefreshStack(); return true;
    case CmdBlankScreen: ClearImageArea(); return true;
    case CmdFlipTopBottom:
    case CmdFlipSideToSide:
    case CmdRotateClockwise:
    case CmdRotateCounterClockwise: FlipOrRotate(command); return true;
    case CmdMovieInterpolate: InterpolatedMovie(); return true;
    case CmdMoviePixelReplicate:
    case CmdPlayStudyMovie:
      SetCineHooks();
      if (study) PlayStudyMovie(study);
      return true;
    case CmdMovieFirstTwoInterpolate:
      SetCineHooks();
      if (study) PlayFirstTwo(1);
      return true;
    case CmdMovieFirstTwoReplicate:
      SetCineHooks();
      if (study) PlayFirstTwo(0);
      return true;
    case CmdBySlice: SetDisplayByEcho(0); return true;
    case CmdByEcho: SetDisplayByEcho(1); return true;
    case CmdAddArrow:
    case CmdDeleteArrow:
    case CmdDeleteAllArrows:
    case CmdEditArrowLabel:
    case CmdCopyArrows: ArrowCommand(hwnd, command); return true;
    case CmdGridCreate: SetImageGrid(1); return true;
    case CmdGridDelete: SetImageGrid(0); return true;
    case CmdGridCreateAll: CreateAllGrids(); return true;
    case CmdGridDeleteAll:
      if (study) DeleteAllGrids();
      return true;
    case CmdGridShowAll: gGridShow = 1; RepaintCurrentFormat(); return true;
    case CmdGridHideAll: gGridShow = 0; RepaintCurrentFormat(); return true;
    case CmdGraphicsSetup: ShowGraphicsSetupDialog(hwnd); return true;
    case CmdPresetWindows:
      // ShowPresetWindowDialog opens only once an image is selected; the refusal has its own box,
      // and the command still counts as handled.
      if (RequireImage(0)) ShowPresetWindowDialog(hwnd);
      return true;

    // ROI
    case CmdAutoCirclePhantomImage: AutoPhantom(0); return true;
    case CmdAutoCirclePhantomStudy: AutoPhantom(1); return true;
    case CmdCopyRois: CopyRoisCommand(); return true;
    case CmdCopyRoisWindowBlack:
      // Checked once up front, so a missing image gives one refusal instead of one from each
      // command below.
      if (!RequireImage(1)) return true;
      // SendMessageA waits until each command is done, so the ROIs are copied first, then the
      // window is set, and only then copied. The last message carries CmdWindowBlack in lParam,
      // which reaches the handler as lp.
      SendMessageA(hwnd, WM_COMMAND, CmdCopyRois, 0);
      SendMessageA(hwnd, WM_COMMAND, CmdWindowBlack, 0);
      SendMessageA(hwnd, WM_COMMAND, CmdCopyWindow, CmdWindowBlack);
      return true;
    case CmdRecallRectangle1:
    case CmdRecallRectangle2:
    case CmdRecallEllipse1:
    case CmdRecallEllipse2: RecallRoi(command); return true;

    // Operations
    case CmdFilm:
      // The question is asked before the locked frame begins, so a cancelled command has locked
      // nothing.
      if (study && ConfirmFilm()) RunLocked(FilmActiveStudy, study);
      return true;
    case CmdFilmSetup: RunResourceDialog(hwnd, 106, FilmSetupDlgProc, "Film Setup"); return true;
    case CmdImageEnhancement:
      if (study) {
        {
          // The inner braces give the lock back before the menus and the caption are refreshed.
          LockOnly lock;
          ShowImageEnhancementDialog(hwnd);
        }
        // The run's last progress text gives way to the mode.
        RefreshMenuBar();
        ShowMouseModeCaption();
      }
      return true;
    case CmdBrightBalance:
      if (study) {
        SetModeIndicator("Bright Balance ...");
        RunLocked(BrightBalanceStudy, study);
        SetModeIndicator(nullptr);
      }
      return true;
    case CmdLowPassFilter: {
      // A 3 x 3 smoothing kernel, the products of 1 2 1 with itself. The weights add up to 16: 4
      // for the centre, 2 for each side neighbour, 1 for each corner.
      static const int32_t kKernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
      image = RequireImage(1);
      if (!image) return true;
      cursor = BeginWaitFrame();
      // Only a filter that succeeded makes the rendering stale, so a failure skips the repaint.
      if (LowPassFilterImage(image, kKernel, 3, 3)) RerenderActiveImage(image);
      EndWaitFrame(cursor);
      return true;
    }
    // Runs the locked frame and nothing else; no file is converted.
    case CmdConvertTrackerFile: RunLocked(NothingButTheFrame, study); return true;

    // Measurements
    case CmdDistance:
    case CmdTwoLineAngle: DistanceOrAngle(command); return true;
    case CmdRectangleCursor: RectangleCursorCommand(); return true;
    case CmdCopyCursors: CopyCursorsCommand(); return true;
    case CmdDeleteCursors: DeleteAllCursors(); return true;
    case CmdIntensityProfile:
      if (RequireImage(1)) EnterScreenMode(ModeProfile);
      return true;
    case CmdSnrAcrPhantoms:
    case CmdSnrCubicPhantom:
    case CmdSnrAnatomy: SnrCommand(hwnd, command); return true;
    case CmdSpineMeasurements: SpineMeasurements(hwnd); return true;

    // Create
    case CmdSaveImageBitmap:
      if (RequireImage(0)) SaveImageAsBitmap();
      return true;
    case CmdCompositeStudy:
      if (study) {
        // The dialog gets its module and its way back to the menus and the display through these
        // globals, so they are set before it opens.
        gCompositeDialogModule = gInstance;
        gCompositeGrayMenusHook = GrayAllMenus;
        gCompositeRefreshMenusHook = RefreshCompositeMenus;
        gCompositeShowStudyHook = ShowCompositeStudy;
        OpenCompositeDialog(hwnd);
      }
      return true;
    case CmdSaveStackedStudies: SaveStackedStudies(); return true;

    // Popups
    case CmdRemoveFromMip:
      image = ShownImage();
      // Works on the shown image without a refusal box: with no image, or the blank one, the
      // command does nothing.
      if (image && CreateDefaultRectRoi(image)) RepaintActivePortal();
      return true;
    case CmdEnhanceStudy:
      if (study) {
        {
          // The lock ends with the inner braces, before the caption is brought back to the mouse
          // mode.
          LockOnly lock;
          EnhanceStudy(study);
        }
        ShowMouseModeCaption();
      }
      return true;

    // Without a menu item
    case CmdLabelingOn: SetLabeling(1); return true;
    case CmdLabelingOff: SetLabeling(0); return true;
    case CmdApplyMipFilter:
      if (study)
        ApplyMipFilterThresholds(study, gMipFilterThresholds.maskSize, gMipFilterThresholds.high,
                                 gMipFilterThresholds.low, gMipFilterThresholds.meanThreshold);
      return true;
    case CmdClearAndRepaint:
      // CineEnd and FilterPanelClosed send this command without checking for a study, so the case
      // without one must be handled: then only the study menu is updated.
      if (study)
        ClearAndRepaintStudy(study);
      else
        UpdateStudyMenu(nullptr);
      return true;
    case CmdMipFilterDialog:
      gMipDialogModule = gInstance;
      ShowMipFilterDialog(hwnd);
      return true;
    case CmdUnsharpDialog:
      gMipDialogModule = gInstance;
      ShowUnsharpFilterDialog(hwnd);
      return true;
    case CmdCopyFilterToStudy:
      // Both act on the image last shown in the filter panel, not the active portal's.
      image = FilterPanelLastImage();
      if (!image) return true;
      // The study is the image's own, which need not be the active one; the local is replaced so
      // the copy and the repaint both use it.
      study = image->study;
      cursor = BeginWaitFrame();
      if (CopyFilterToStudy(study, image)) ClearAndRepaintStudy(study);
      EndWaitFrame(cursor);
      return true;
    case CmdRemoveFilter:
      image = FilterPanelLastImage();
      if (!image || !RemoveFilter(image)) return true;
      // The portal's interpolated copy may be rebuilt only from the image that portal shows. For
      // an image elsewhere, RerenderActiveImage would put the wrong picture into the active
      // portal, so only its own rendering is updated.
      if (ActiveImage() == image) {
        RerenderActiveImage(image);
      } else {
        update_image(image);
        RepaintActivePortal();
      }
      return true;
    case CmdFilterPanel:
      if (RequireImage(0)) EnterScreenMode(ModeFilterPanel);
      return true;
    case CmdNormalizeImages:
      if (!study) return true;
      cursor = BeginRenderFrame();
      // The pages are counted again only when the normalization succeeded.
      if (NormalizeImages(study)) CountStudyPages(study);
      EndRenderFrame(cursor);
      return true;
    case CmdRerenderImage:
      image = ShownImage();
      // Returns before the render frame begins, so each BeginRenderFrame here meets its
      // EndRenderFrame.
      if (!image) return true;
      cursor = BeginRenderFrame();
      RerenderActiveImage(image);
      EndRenderFrame(cursor);
      return true;
    case CmdVesselTrace:
      if (!ShownImage()) return true;
      cursor = BeginRenderFrame();
      // Progress texts go straight to the mode indicator while the trace runs; the call with null
      // afterwards ends them.
      gVesselProgress = SetModeIndicator;
      VesselTrace(study, ShownImage());
      SetModeIndicator(nullptr);
      ClearAndRepaintStudy(study);
      EndRenderFrame(cursor);
      return true;
    case CmdScoutThumbOn:
      gScoutThumb = 1;
      // Showing the scout thumbnail also switches labeling on. CmdLabelingOff clears only
      // gLabeling, so gScoutThumb stays set after it.
      gLabeling = 1;
      RepaintCurrentStudy();
      return true;
    case CmdStackModeCheck:
      if (!gStackMode) {
        RequireStackMode(QMB_ICONEXCLAMATION);
        return true;
      }
      // In stack mode the command passes through an empty locked frame; it moves and changes no
      // study itself.
      if (study) RunLocked(NothingButTheFrame, study);
      return true;
    case CmdPatientName: TogglePatientName(); return true;
    case CmdStartupAnimation:
      PlayStartupAnimation();
      // The repaint puts the study back on screen after the animation, using the study active at
      // that moment.
      ClearAndRepaintStudy(gActiveStudy);
      return true;
  }
  // Reached only when no case matched, since every case above returns.
  return false;
}

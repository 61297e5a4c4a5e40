// The scouting screen (operating mode 44): its opening on the scout images, OK and
// Cancel, and the way out. The panel, the portal, the frames and the mouse have
// their own files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/portal_mapping.h"
#include "display/portals.h"
#include "planning/live_readback.h"
#include "planning/prescription_file.h"
#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_frame_images.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/scouting.h"
#include "planning/slice_order.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "planning/stack_init.h"
#include "planning/scout_frame_choice.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"
#include "planning/scout_panel_win32.h"


// A fresh start clears this with memset, so it has to stay a plain structure. EndScouting only
// lowers up: study, startImages and startLimits stay readable until the next fresh start, and call
// mode 1 goes back to them.
ScoutScreenState gScoutScreen;

bool ConfirmScout(const char* text, const char* caption) {
  return ShowMessageBox(gMainWindow, text, caption, QMB_YESNO | QMB_ICONQUESTION | QMB_SYSTEMMODAL) == 6;  // IDYES
}

namespace {

bool ConsoleStudy() { return gScoutScreen.study && gScoutScreen.study->kind == StudyConsoleScout; }

// Looks from the last slot down, so a set third series counts as three without asking about the
// second; with none set the answer is still 1.
int32_t SeriesCount() { return gScoutSeries[2] ? 3 : gScoutSeries[1] ? 2 : 1; }

// Which of the frame studies holds the reference images: 0, 1, 2, or -1.
int32_t RefStudyNumber() {
  // The first match wins when two frames share a study; a null reference study matches none, even
  // where a frame has no study either.
  for (int k = 0; k < 3; k++)
    if (gScoutStudy && FrameStudy(53 + k) == gScoutStudy) return k;
  return -1;
}

// Gathers what StartScouting takes back from a resumed prescription: the images of the frames, the
// two frame choices and the reference study and image. Unused image slots stay at -1, which the
// resume skips.
void FillGeneral(PrescriptionGeneral* g) {
  memset(g, 0, sizeof(*g));
  SeriesName(FrameStudy(53), g->series[0], sizeof(g->series[0]));
  g->imageIndex[0] = gScoutScreen.images[0];
  g->imageIndex[1] = g->imageIndex[2] = -1;
  if (gScoutSeries[1]) SeriesName(gScoutSeries[1], g->series[1], sizeof(g->series[1]));
  if (gScoutSeries[2]) SeriesName(gScoutSeries[2], g->series[2], sizeof(g->series[2]));
  // The test matters because StartScouting fills absent frames with the first image; without it
  // the file would name a second image that was not chosen.
  if (gScoutSeries[1] || gMultiFrame) g->imageIndex[1] = gScoutScreen.images[1];
  if (gScoutSeries[2] || (gMultiFrame && gScoutScreen.third)) g->imageIndex[2] = gScoutScreen.images[2];
  snprintf(g->baseExam, sizeof(g->baseExam), "%s", gScoutPaths.baseExam);
  g->nSeries = gScoutSeries[0] ? SeriesCount() : 1;
  g->frameToFile = gFrameToFile;
  g->frameToScroll = gFrameToScroll;
  g->refStudyNum = RefStudyNumber();
  g->refImgNum = gCurrentRefImage;
}

void LogFrames() {
  char line[700];
  for (int k = 0; k < (gScoutScreen.single ? 1 : gScoutScreen.third ? 3 : 2); k++) {
    // A frame without a study of its own is logged under the session's study.
    StudyRecord* s = FrameStudy(53 + k);
    if (!s) s = gScoutScreen.study;
    char name[300] = "", sequence[21] = "";
    SeriesName(s, name, sizeof(name));
    if (s && s->scanChunk) {
      // The record's text field may fill its whole width without an ending zero, so the buffer
      // starts zeroed and its last byte is set to zero again.
      memcpy(sequence, s->scanChunk->pulseSequence, sizeof(s->scanChunk->pulseSequence));
      sequence[sizeof(sequence) - 1] = 0;
    }
    int32_t view = ViewOfImage(ScoutChunkAt(s, gScoutScreen.images[k]));
    static const char* const kWhere[3] = {"1 Left", "2 Right", "3 Bottom"};
    if (gScoutScreen.single)
      snprintf(line, sizeof(line), "Scout series %s acquired with %s, ImgNum=%d, View=%d", name, sequence,
               (int)gScoutScreen.images[k], (int)view);
    else
      snprintf(line, sizeof(line), "Scout series %s acquired with %s, in frame %s, ImgNum%d=%d, View%d=%d", name,
               sequence, kWhere[k], k + 1, (int)gScoutScreen.images[k], k + 1, (int)view);
    ScoutLog("ScoutCursor", line);
  }
  snprintf(line, sizeof(line), "Planning for %s, View=%d", gScoutPaths.baseExam, (int)PlannedView(gScoutPaths.exam));
  ScoutLog("ScoutCursor", line);
}

// An index held to the images of the frame's study; -1 when that frame has no
// study of its own (a series the console did not send).
int32_t HoldToStudy(int32_t index, StudyRecord* study) {
  if (index < 0) return -1;
  if (!study) return -1;
  return ClampImageIndex(study, index);
}

}  // namespace

// Every question comes before the first step that cannot be taken back. A refusal returns with the
// screen up and the lock still held; only the full run reaches EndScouting and UnlockQmv.
void AcceptScouting() {
  if (!ConfirmDuplicateStack()) return;
  if (!ConfirmScouting(0)) return;
  // Has to come before VerifySliceOrder, which reads the slices from this table and may rearrange
  // them in place.
  FillReadbackTable(FrameToFileFrame()->image);
  if (ConsoleStudy() && gCursorType != CursorPresat)
    WriteExamLevels(gScoutPaths.exam, gScoutPaths.baseExam, gScoutExam.prFovRatio);
  if (!VerifySliceOrder()) return;
  char path[260];
  // Without a path no prescription file is written, but the values are still sent.
  if (GetPrescriptionPath(path, sizeof(path))) {
    PrescriptionGeneral general;
    FillGeneral(&general);
    WritePrescriptionFile(path, &general);
  }
  // Sent while the stacks and frames still exist: EndScouting frees the stack list and zeroes the
  // frames.
  TransmitScoutValues();
  EndScouting();
  UnlockQmv();
}

// The way out without a prescription: it asks nothing and writes no prescription file, but still
// sends, so that the emptied table goes out in place of slices.
void LeaveScouting() {
  // No slices, and the scout image shown now rather than one a past readback named.
  ClearReadbackTable(FrameToFileFrame()->image);
  TransmitScoutValues();
  EndScouting();
  UnlockQmv();
}

// ---- what others call ----

bool ScoutScreenUp() { return gScoutScreen.up; }
HWND ScoutControl(int32_t id) { return gScoutScreen.up && id >= 0 && id < kScoutControls ? gScoutScreen.controls[id] : nullptr; }
int32_t ScoutPortalSide() { return gScoutScreen.up ? gScoutScreen.side : 0; }

// Runs on a fresh start only, after StartScouting has raised up: ScoutControl returns null until
// then, and the fonts and captions below would be silently skipped.
void SetUpScoutingScreen() {
  // Made first: the layout measures the mode buttons in it.
  if (!gScoutPanel.modeFont)
    gScoutPanel.modeFont = CreateFontA(-20, 10, 0, 0, 700, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
  PlaceScoutControls();
  gActivePresats = -1;
  // Bands are loaded for the single frame only, matching PaintPresatBands, which draws nothing in
  // the multi-frame layout.
  if (gScoutPaths.presat[0] && !gMultiFrame && OsFileExists(gScoutPaths.presat))
    LoadPresatBands(gScoutPaths.presat, &gScoutFrames[0]);
  if (gScoutSeries[0]) {
    EnableScoutControl(55, false);
    EnableScoutControl(56, false);
  }
  static const int32_t kModes[3] = {35, 36, 69};
  for (int32_t id : kModes)
    if (ScoutControl(id) && gScoutPanel.modeFont) SendMessageA(ScoutControl(id), WM_SETFONT, (WPARAM)gScoutPanel.modeFont, 0);
  // Both conditions are needed: a 3D plan with one slab still reads "Slice".
  const char* slice = gSlabState.threeD && gSlabState.slabCount > 1 ? "Slab" : "Slice";
  if (ScoutControl(3)) SetWindowTextA(ScoutControl(3), slice);
  if (ScoutControl(6)) SetWindowTextA(ScoutControl(6), slice);
}

// Call mode 0 opens a fresh screen, 1 goes back to the images and limits of the last fresh start,
// and 2 moves an open screen to other images while keeping its stacks. Returns 1 when a screen is
// up afterwards and 0 when the selection was refused with none open.
int StartScouting(int32_t image1, int32_t image2, int32_t image3, int32_t callMode) {
  // There are no stacks to keep when the screen is down, so this becomes a fresh start.
  if (callMode == 2 && !gScoutScreen.up) callMode = 0;
  if (callMode == 1) {
    image1 = gScoutScreen.startImages[0];
    image2 = gScoutScreen.startImages[1];
    image3 = gScoutScreen.startImages[2];
  }
  StudyRecord* study = callMode != 0 && gScoutScreen.study ? gScoutScreen.study : FrameStudy(53);
  // Indexes from a file or the console are held to the images of the frame's study.
  image1 = HoldToStudy(image1, study);
  // This test also covers a missing study, for which HoldToStudy gives -1; past this point study
  // is not null, and the code below reads its kind without asking.
  if (image1 < 0) {
    ShowMessageBox(gMainWindow, "Select one, two, or three images.\n", "Scout image selection",
                   QMB_ICONWARNING | QMB_OK | QMB_SYSTEMMODAL);
    // An open screen simply stays as it was. With none open, a pending session is ended through
    // AbortScouting, which sends an emptied table.
    if (gScoutScreen.up) return 1;
    if (gScoutSessionActive) AbortScouting();
    if (OperatingMode == ModeScouting) OperatingMode = ModeIdle;
    return 0;
  }
  // With series set, each frame indexes the images of its own study; otherwise all three indexes
  // refer to the same one.
  image2 = HoldToStudy(image2, gScoutSeries[0] ? FrameStudy(54) : study);
  image3 = HoldToStudy(image3, gScoutSeries[0] ? FrameStudy(55) : study);
  // A third image needs a second: (5, -1, 7) opens as the single image 5.
  if (image2 < 0) image3 = -1;
  if (callMode == 0) {
    // Has to come before the memset: EndScouting goes by up, and clearing it first would leave the
    // old controls, font and stacks behind.
    if (gScoutScreen.up) EndScouting();
    memset(&gScoutScreen, 0, sizeof(gScoutScreen));
    gScoutScreen.study = study;
    gScoutScreen.startImages[0] = image1;
    gScoutScreen.startImages[1] = image2;
    gScoutScreen.startImages[2] = image3;
    gScoutPanel.startTick = GetTickCount();
    ScoutLog("ScoutCursor", "Starting ----------------------------------------");
    GrayAllMenus();
    LoadScoutPaths(gMakerIniName, ScoutExamFile());
    CreateScoutDrawingObjects();
    SetScoutSlicePen(255);
    BuildRotationTables();
    if (study->kind == StudyConsoleScout) {
      ScoutLimits limits;
      static_assert(sizeof(limits) == sizeof(gConsoleScoutLimits), "console limits as the screen keeps them");
      memcpy(&limits, &gConsoleScoutLimits, sizeof(limits));
      LoadScoutLimits(&limits);
      snprintf(gScoutScreen.label, sizeof(gScoutScreen.label), "%s", gScoutImagePath);
    } else {
      DeriveLimitsFromStudy(study, gScoutScreen.label, sizeof(gScoutScreen.label));
    }
    // Kept before TakePresatLimits is handed the limits, so call mode 1 reloads them as they were
    // first read.
    gScoutScreen.startLimits = gScoutLimits;
    TakePresatLimits(&gScoutLimits);
  } else if (callMode == 1) {
    LoadScoutLimits(&gScoutScreen.startLimits);
  }
  // single and third tell which frames are real, since the missing ones repeat the first image.
  // For example (4, 9, -1) gives images 4, 9, 4 with both flags false, the two-frame layout.
  gScoutScreen.single = image2 < 0;
  gScoutScreen.third = image3 >= 0;
  gScoutScreen.images[0] = image1;
  gScoutScreen.images[1] = image2 < 0 ? image1 : image2;
  gScoutScreen.images[2] = image3 < 0 ? image1 : image3;
  if (callMode != 2) gScoutStudy = study;
  gScoutScreen.handle = -1;
  OperatingMode = ModeScouting;
  // Set before the frames and the controls are made, because SetUpScoutingScreen reads it.
  gMultiFrame = gScoutScreen.single ? 0 : 1;
  if (callMode != 2) {
    // Switched on here once per program run; later starts do not force the lines on again.
    static bool intersectionsSet = false;
    if (!intersectionsSet) {
      gScoutDisplay.intersectionLines = 1;
      intersectionsSet = true;
    }
    gCursorType = CursorParallel;
    gScoutDisplay.allStacks = 1;
    gScoutDisplay.presats = 1;
    gScoutDisplay.reverseWindow = 0;
    gScoutDisplay.selectedPresat = -1;
    gScoutDisplay.pointer = IntPoint{-1, -1};
    gScoutClientPointer = IntPoint{-1, -1};
    gScoutScreen.instructions = 1;
    gFrameToFile = 0;
    gFrameToScroll = 0;
    gScoutPanel.rotateBy = 90;
    memset(&gScoutDrag, 0, sizeof(gScoutDrag));
    ResetZoomAndPan();
    if (study->kind == StudyConsoleScout)
      ReadExamLevels(gScoutPaths.exam, gScoutPaths.baseExam, gScoutPaths.sequence);
    if (gMultiFrame || callMode == 1) gSlabState.radialStep = 0;
    gScoutDisplay.perpendicular = gScoutPanel.perpendicularKept;
  }
  SetUpScoutFrames();
  gScoutScreen.up = true;
  if (callMode == 0) {
    SetUpScoutingScreen();
    LogFrames();
  }
  char line[120];
  snprintf(line, sizeof(line), "(%d, %d, %d, %d)", (int)image1, (int)image2, (int)image3, (int)callMode);
  ScoutLog("ScoutCursor", line);
  // Returns before InitializeStacks so the planned stacks survive. Without an active stack or a
  // reference image there is nothing to keep, and the full setup below runs even for call mode 2.
  if (callMode == 2 && gActiveStack && gCurrentRefImage >= 0) {
    // Re-entered on another image: the stacks stay where they are.
    PaintScoutPortal();
    ShowScoutStackValues();
    ShowScoutListing();
    return 1;
  }
  // Stays empty when there is no prescription path.
  char prescription[260] = "";
  GetPrescriptionPath(prescription, sizeof(prescription));
  ScoutSessionFiles files = {gMakerIniName, ConsoleStudy() ? gScoutPaths.exam : "", gScoutPaths.sequence,
                             prescription};
  ScoutLog("ScoutCursor", "InitializeStacks");
  InitializeStacks(callMode, study->kind == StudyConsoleScout, &files);
  SetScoutSlicePen(255);
  if (callMode != 2) RestoreScoutToggles();
  // A stack set that starts radial goes through the ordinary command handler with 69, one of the
  // three mode buttons.
  if (gStacksStartRadial) ScoutCommand(69, 0);
  // The multi-frame layout starts without a reference image; only the single frame takes it from
  // the active stack.
  gCurrentRefImage = gMultiFrame ? -1 : (gActiveStack ? gActiveStack->RefImgNum : -1);
  if (gStacksResumed) {
    // The prescription file's frames and reference image.
    gScoutScreen.instructions = 0;
    const PrescriptionGeneral& g = gResumedGeneral;
    // The numbers come from a file, so a frame choice outside 0 to 2 falls back to 0.
    gFrameToFile = g.frameToFile >= 0 && g.frameToFile <= 2 ? g.frameToFile : 0;
    gFrameToScroll = g.frameToScroll >= 0 && g.frameToScroll <= 2 ? g.frameToScroll : 0;
    StudyRecord* ref = g.refStudyNum >= 0 && g.refStudyNum <= 2 ? FrameStudy(53 + g.refStudyNum) : nullptr;
    // Changed before the next line because refImgNum counts within this study and is clamped to
    // it. A refStudyNum of -1, which RefStudyNumber gives when no frame matches, leaves the study
    // alone.
    if (ref) gScoutStudy = ref;
    gCurrentRefImage = g.refImgNum >= 0 ? ClampImageIndex(gScoutStudy, g.refImgNum) : -1;
    if (!gScoutSeries[0]) {
      // The frames the file names, held to the study, on the frames this screen has.
      int32_t shown = gScoutScreen.single ? 1 : gScoutScreen.third ? 3 : 2;
      for (int k = 0; k < shown; k++)
        if (g.imageIndex[k] >= 0) gScoutScreen.images[k] = ClampImageIndex(gScoutScreen.study, g.imageIndex[k]);
      // The frames were already set up from the caller's images, so they have to be built again
      // from those of the file.
      SetUpScoutFrames();
    }
  }
  if (gCursorType == CursorParallel) ResetControlPanel(callMode);
  ShowScoutListing();
  InvalidateRect((HWND)gMainWindow, nullptr, TRUE);
  return 1;
}

// Works with the screen up or down. The request timer is stopped first, then the table is emptied
// and sent, and EndScouting takes the screen down.
void AbortScouting() {
  if (gKillScoutRequestTimerHook) gKillScoutRequestTimerHook();
  gScoutSessionActive = 0;
  LoadScoutPaths(gMakerIniName, ScoutExamFile());
  // Frames are filled only while the screen is up, so otherwise there is no image to pass.
  ClearReadbackTable(gScoutScreen.up ? FrameToFileFrame()->image : nullptr);
  TransmitScoutValues();
  EndScouting();
}

// Can be called repeatedly: the teardown runs only while up is set, and the lines after it reset
// the mode and the session even if the screen never came up.
void EndScouting() {
  if (gScoutScreen.up) {
    SaveScoutToggles();
    DestroyScoutControls();
    DeleteScoutDrawingObjects();
    if (gScoutPanel.popup) DestroyMenu(gScoutPanel.popup);
    gScoutPanel.popup = nullptr;
    // Deleted after DestroyScoutControls, because the mode buttons were given this font and a
    // control does not own the font it is sent.
    if (gScoutPanel.modeFont) DeleteObject(gScoutPanel.modeFont);
    gScoutPanel.modeFont = nullptr;
    FreeStackList();
    FreePresatBands();
    memset(gScoutFrames, 0, sizeof(gScoutFrames));
    FreeFrameImages();
    gScoutStudy = nullptr;
    gScoutScreen.up = false;
    // A frame selection still under way would outlive the frames it chooses from, so it is ended
    // here too.
    if (gMouseMode == ModeFrameSelection) {
      gMouseMode = ModeIdle;
      if (OperatingMode == ModeFrameSelection) OperatingMode = ModeIdle;
      SetModeIndicator("");
    }
    if (OperatingMode == ModeScouting) OperatingMode = ModeIdle;
    // Cleared before the menu bar is refreshed, which then drops the scout bitmap.
    gScoutSessionActive = 0;
    HMENU bar = GetMenu((HWND)gMainWindow);
    // Enables the menu commands 4337 to 4340; a window without a menu bar skips the loop.
    for (UINT item = 4337; bar && item <= 4340; item++) EnableMenuItem(bar, item, MF_BYCOMMAND | MF_ENABLED);
    if (gActiveStudy)
      ClearAndRepaintStudy(gActiveStudy);
    else
      ClearImageArea();
    RefreshMenuBar();
    ScoutLog("Readback", "Exiting ----------------------------------------");
    ScoutLog("", "");
  }
  if (OperatingMode == ModeScouting) OperatingMode = ModeIdle;
  gScoutSessionActive = 0;
}

// The count can be negative; the slice order code takes its absolute value.
int ScoutScreenReadbackCount() { return gReadbackTable.count; }

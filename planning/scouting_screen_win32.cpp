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
#include "shell/main_window.h"
#include "shell/menu_state_win32.h"
#include "shell/operating_mode.h"
#include "shell/program_lock_win32.h"
#include "store/errors.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"


ScoutScreenState gScoutScreen;

bool ConfirmScout(const char* text, const char* caption) {
  return ShowMessageBox(gMainWindow, text, caption, QMB_YESNO | QMB_ICONQUESTION | QMB_SYSTEMMODAL) == 6;  // IDYES
}

void AcceptScouting() {
  if (!gActiveStack) return;
  FillReadbackTable(gScoutFrames[gMultiFrame ? 1 : 0].image);
  if (!VerifySliceOrder()) return;
  char path[260];
  if (GetPrescriptionPath(path, sizeof(path))) {
    PrescriptionGeneral general;
    memset(&general, 0, sizeof(general));
    general.imageIndex[0] = gScoutScreen.images[0];
    general.imageIndex[1] = gMultiFrame ? gScoutScreen.images[1] : -1;
    general.imageIndex[2] = gScoutScreen.third ? gScoutScreen.images[2] : -1;
    general.nSeries = 1;
    general.frameToFile = gFrameToFile;
    general.refStudyNum = -1;
    general.refImgNum = gCurrentRefImage;
    WritePrescriptionFile(path, &general);
  }
  TransmitScoutValues();
  EndScouting();
  UnlockQmv();
}

void LeaveScouting() {
  gReadbackTable.count = 0;
  TransmitScoutValues();
  EndScouting();
  UnlockQmv();
}

// ---- what others call ----

bool ScoutScreenUp() { return gScoutScreen.up; }
HWND ScoutControl(int32_t id) { return gScoutScreen.up && id >= 0 && id < kScoutControls ? gScoutScreen.controls[id] : nullptr; }
int32_t ScoutPortalSide() { return gScoutScreen.up ? gScoutScreen.side : 0; }

int StartScouting(int32_t image1, int32_t image2, int32_t image3, int32_t callMode) {
  StudyRecord* study = gScoutSeries[0] ? gScoutSeries[0] : gActiveStudy;
  if (callMode == 2 && gScoutScreen.up) study = gScoutScreen.study;
  if (callMode == 1) {
    image1 = gScoutScreen.startImages[0];
    image2 = gScoutScreen.startImages[1];
    image3 = gScoutScreen.startImages[2];
    study = gScoutScreen.study;
  }
  // Indexes from a file or the console are held to the study's images.
  int32_t count = study ? study->imageCount : 0;
  // Indexes past the study (a prescription file of another series) are held to its
  // last image.
  if (image1 >= count) image1 = count - 1;
  if (image1 < 0 || count <= 0) {
    ShowMessageBox(gMainWindow, "Select one, two, or three images.\n", "Scout image selection",
                   QMB_ICONWARNING | QMB_OK | QMB_SYSTEMMODAL);
    if (gScoutScreen.up) return 1;
    if (gScoutSessionActive) AbortScouting();
    if (OperatingMode == ModeScouting) OperatingMode = ModeIdle;
    return 0;
  }
  if (image2 >= count) image2 = count - 1;
  if (image3 >= count) image3 = count - 1;
  if (callMode == 0) {
    if (gScoutScreen.up) EndScouting();
    memset(&gScoutScreen, 0, sizeof(gScoutScreen));
    gScoutScreen.study = study;
    gScoutScreen.startImages[0] = image1;
    gScoutScreen.startImages[1] = image2;
    gScoutScreen.startImages[2] = image3;
    GrayAllMenus();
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
    gScoutScreen.startLimits = gScoutLimits;
    TakePresatLimits(&gScoutLimits);
  } else if (callMode == 1) {
    LoadScoutLimits(&gScoutScreen.startLimits);
  }
  gScoutScreen.single = image2 < 0;
  gScoutScreen.third = image3 >= 0;
  gScoutScreen.images[0] = image1;
  gScoutScreen.images[1] = image2 < 0 ? image1 : image2;
  gScoutScreen.images[2] = image3 < 0 ? image1 : image3;
  gScoutStudy = study;
  gScoutScreen.handle = -1;
  OperatingMode = ModeScouting;
  if (callMode != 2) {
    gCursorType = CursorParallel;
    gScoutDisplay.allStacks = 1;
    gScoutDisplay.presats = 1;
    gScoutDisplay.reverseWindow = 0;
    gScoutDisplay.actualWrap = 1;
    gScoutDisplay.potentialWrap = 0;
    gScoutDisplay.perpendicular = 1;
    gScoutDisplay.intersectionLines = 1;
    gScoutDisplay.selectedPresat = -1;
    gScoutDisplay.pointer = IntPoint{-1, -1};
    gScoutScreen.instructions = 1;
    gFrameToFile = 0;
    gFrameToScroll = 0;
    memset(&gScoutDrag, 0, sizeof(gScoutDrag));
    ResetZoomAndPan();
    if (gMultiFrame || callMode == 1) gSlabState.radialStep = 0;
  }
  SetUpScoutFrames();
  gScoutScreen.up = true;
  if (callMode == 0) PlaceScoutControls();
  char exam[260] = "", prescription[260] = "";
  GetScoutExamPath(exam, sizeof(exam));
  GetPrescriptionPath(prescription, sizeof(prescription));
  ScoutSessionFiles files = {"", study->kind == StudyConsoleScout ? exam : "", "", prescription};
  if (callMode == 2 && gActiveStack) {
    // Re-entered on another image: the stacks stay where they are.
    PaintScoutPortal();
    ShowScoutStackValues();
    ShowScoutListing();
    return 1;
  }
  InitializeStacks(callMode, study->kind == StudyConsoleScout, &files);
  gCurrentRefImage = gMultiFrame ? -1 : (gActiveStack ? gActiveStack->RefImgNum : -1);
  CheckScoutControl(8, gScoutDisplay.allStacks);
  CheckScoutControl(34, gScoutDisplay.presats);
  CheckScoutControl(50, gScoutDisplay.perpendicular);
  CheckScoutControl(51, gScoutDisplay.actualWrap);
  CheckScoutControl(58, gScoutDisplay.intersectionLines);
  CheckScoutControl(13, 1);
  EnableScoutControl(30, !gMultiFrame && gMaxPresats > 0 && gCursorType != CursorPresat);
  ShowScoutStackValues();
  ShowScoutListing();
  InvalidateRect((HWND)gMainWindow, nullptr, TRUE);
  return 1;
}

void AbortScouting() {
  gScoutSessionActive = 0;
  gReadbackTable.count = 0;
  TransmitScoutValues();
  EndScouting();
}

void EndScouting() {
  if (gScoutScreen.up) {
    DestroyScoutControls();
    DeleteScoutDrawingObjects();
    FreeStackList();
    FreePresatBands();
    memset(gScoutFrames, 0, sizeof(gScoutFrames));
    FreeFrameImages();
    gScoutStudy = nullptr;
    gScoutScreen.up = false;
    if (OperatingMode == ModeScouting) OperatingMode = ModeIdle;
    if (gActiveStudy)
      ClearAndRepaintStudy(gActiveStudy);
    else
      ClearImageArea();
    RefreshMenuBar();
  }
  if (OperatingMode == ModeScouting) OperatingMode = ModeIdle;
  gScoutSessionActive = 0;
}

int ScoutScreenReadbackCount() { return gReadbackTable.count; }

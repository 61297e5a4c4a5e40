#include "shell/mip_commands_win32.h"

#include <atomic>
#include <cstdio>

#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/display_settings.h"
#include "film/film_services.h"
#include "link/study_transmit.h"
#include "process/enhance_drivers.h"
#include "process/enhance_state.h"
#include "process/mip.h"
#include "process/mip_create.h"
#include "process/mip_kernels.h"
#include "process/mip_settings.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "shell/output_commands_win32.h"
#include "state/program_lock_win32.h"
#include "shell/study_open.h"
#include "store/ini.h"
#include "store/study_holds.h"
#include "store/study_table.h"

HANDLE gMipThread = nullptr;

namespace {

enum { StepBegin = 1, StepShow = 2, StepEnd = 3 };
const int32_t kFourUp = 2;

HCURSOR sSavedCursor = nullptr;
bool sTookLock = false;
// The worker's holds: its source from the start, and the rotation of Rotate & Tumble
// from the moment it exists, so that the tumble's slot never costs the first result.
// Taken for the worker on this thread or on its own, given back here at its end.
StudyRecord* sWorkerSource = nullptr;
std::atomic<StudyRecord*> sWorkerResult{nullptr};

bool CheckStack(char* message, size_t size, const StudyRecord* study) {
  return CheckSliceGeometry(message, size, study, 0);
}

void ShowProgress(const char* label, int percent) {
  char text[160];
  snprintf(text, sizeof(text), "%s %d%%", label, percent);
  SetModeIndicator(text);
}

void RepaintActivePortal() {
  if (gActivePortal >= 0 && PortalImage(gActivePortal)) PaintPortal(gActivePortal);
}

void SetHooks() {
  gMipDialogModule = gInstance;
  gMipSliceCheck = CheckStack;
  gMipStatus = SetModeIndicator;
  gMipProgress = ShowProgress;
  gMipRepaintActivePortal = RepaintActivePortal;
}

double Threshold() {
  int32_t i = gMipSettings.thresholdIndex;
  if (i < 0 || i >= kMipThresholdCount) i = 5;
  return MipDistanceThresholds[i];
}

// The new study becomes the active one, shown, enhanced and sent as the settings say.
// With lastStep (Quick MIP's last result) the bar's changes from its showing to the
// command's end (study menu, mode caption, refresh) are held for one redraw there.
void ShowMipResult(StudyRecord* result, bool quick, bool firstPass, bool lastStep = false) {
  StudyRecord* active = SetCurrentStudy(result->slotIndex);
  if (!active) return;
  gActiveStudy = active;
  gActivePortal = -1;
  ClearPortalImages();
  bool views = result->parent != nullptr;
  if (views && firstPass) {
    bool change = quick ? gFormatTable[gScreenFormat].portalCount < 4 : gScreenFormat != kFourUp;
    if (change) {
      SetScreenFormat(active, kFourUp);
      WriteIniString(gProgramIniPath, "Initializations", "ScreenFormat", "4UP");
    }
  }
  CountStudyPages(active);
  if (gMipSettings.autoEnhance && !views) {
    gEnhanceWholeStudy = 1;
    EnhanceImageMain(nullptr, 6);
    for (int32_t i = 0; i < active->imageCount; i++) update_image(&active->images[i]);
  }
  if (gMipSettings.autoSave && TransmitStudy(active) == 1) {
    // Only a study the host stored counts as sent.
    active->flags |= 1;
    if (!quick) SaveStudyValues(active);
  }
  if (lastStep) HoldMenuBarRedraws();
  if (gActiveStudy) ClearAndRepaintStudy(gActiveStudy);
}

DWORD WINAPI MipThread(void* parameter) {
  HWND window = (HWND)gMainWindow;
  // The source was chosen and held before the thread started: whatever the active
  // study is by now, the worker reads the study it was started on.
  StudyRecord* source = (StudyRecord*)parameter;
  SendMessageA(window, kMipStepMessage, StepBegin, 0);
  int32_t kind = gMipSettings.kind == MipRotateAndTumble ? MipRotation : gMipSettings.kind;
  StudyRecord* result =
      CreateMip3(source, kind, gMipSettings.projections, Threshold(), gMipSettings.fourNeighbour, 1);
  if (result && gMipSettings.kind == MipRotateAndTumble) {
    HoldStudy(result, HolderCommand);
    sWorkerResult = result;
  }
  if (result) SendMessageA(window, kMipStepMessage, StepShow, (LPARAM)result);
  if (result && gMipSettings.kind == MipRotateAndTumble) {
    StudyRecord* tumble =
        CreateMip3(source, MipTumble, gMipSettings.projections, Threshold(), gMipSettings.fourNeighbour, 0);
    if (tumble) SendMessageA(window, kMipStepMessage, StepShow, (LPARAM)tumble);
  }
  SendMessageA(window, kMipStepMessage, StepEnd, (LPARAM)source);
  return 0;
}

void BackToIdle() {
  OperatingMode = ModeIdle;
  gMouseMode = ModeIdle;
  ShowMouseModeCaption();
}

}  // namespace

LRESULT HandleMipStepMessage(WPARAM step, LPARAM study) {
  StudyRecord* s = (StudyRecord*)study;
  switch (step) {
    case StepBegin:
      sSavedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
      if (gActiveStudy) RepaintStudyPortals(gActiveStudy);
      GrayAllMenus();
      return 1;
    case StepShow:
      // The first result of a run changes the screen format; the tumble pass of
      // Rotate & Tumble never makes views.
      if (s) ShowMipResult(s, false, true);
      return 1;
    case StepEnd: {
      // The worker is done with its studies: closes asked meanwhile may run now.
      StudyRecord* result = sWorkerResult.exchange(nullptr);
      StudyRecord* source = sWorkerSource;
      sWorkerSource = nullptr;
      ReleaseStudy(result, HolderCommand);
      ReleaseStudy(source, HolderWorker);
      if (s && s->kind != StudyFree && gActiveStudy == s) ClearAndRepaintStudy(s);
      if (gActiveStudy) SelectNoFrames(gActiveStudy, 1);
      BackToIdle();
      RefreshMenuBar();
      SetCursor(sSavedCursor ? sSavedCursor : LoadCursor(nullptr, IDC_ARROW));
      if (sTookLock) UnlockQmv();
      sTookLock = false;
      return 1;
    }
  }
  return 0;
}

void RunMipCommand(HWND hwnd) {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  if (study->parent && gMipSettings.quickMip) {
    RefuseMipOnQuickMipViews();
    return;
  }
  if (gMipThread) {
    // One worker at a time; the last one has finished when the mode is back.
    if (WaitForSingleObject(gMipThread, 0) != WAIT_OBJECT_0) return;
    CloseHandle(gMipThread);
    gMipThread = nullptr;
  }
  gMipSettings.quickMip = 0;
  sTookLock = TryLockQmv(0);
  SetHooks();
  if (ShowMipDialog(hwnd) && AdjustStudyDimensions(1) && gActiveStudy) {
    OperatingMode = ModeWorkerRunning;
    sWorkerSource = gActiveStudy;
    HoldStudy(sWorkerSource, HolderWorker);
    gMipThread = CreateThread(nullptr, 0, MipThread, sWorkerSource, 0, nullptr);
    if (gMipThread) return;
    ReleaseStudy(sWorkerSource, HolderWorker);
    sWorkerSource = nullptr;
  }
  if (sTookLock) UnlockQmv();
  sTookLock = false;
  BackToIdle();
  if (gActiveStudy) ClearAndRepaintStudy(gActiveStudy);
}

void RunQuickMip(HWND hwnd) {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  if (study->parent && !gMipSettings.quickMip) {
    RefuseQuickMipOnMipViews();
    return;
  }
  gMipSettings.quickMip = 1;
  SetHooks();
  if (!ShowMipDialog(hwnd)) return;
  // The greyed bar and the lock picture in one redraw.
  HoldMenuBarRedraws();
  GrayAllMenus();
  HCURSOR saved = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  bool tookLock = TryLockQmv(0);
  ReleaseMenuBarRedraws();
  bool held = false;
  StudyRecord* made = nullptr;
  bool views = false;
  if (AdjustStudyDimensions(1) && gActiveStudy) {
    StudyRecord* source = gActiveStudy;
    // The source, and the rotation of Rotate & Tumble, stay through the command (its
    // boxes let other commands in); the tumble's slot never costs the rotation.
    StudyHold keepSource(source, HolderCommand);
    StudyHold keepRotation(nullptr, HolderCommand);
    int32_t kind = gMipSettings.kind == MipRotateAndTumble ? MipRotation : gMipSettings.kind;
    made = CreateMip3(source, kind, gMipSettings.projections, Threshold(), gMipSettings.fourNeighbour, 1);
    if (made && gMipSettings.kind == MipRotateAndTumble) keepRotation.Reset(made);
    if (made) {
      views = made->parent != nullptr;
      held = gMipSettings.kind != MipRotateAndTumble;
      ShowMipResult(made, true, true, held);
    }
    if (made && gMipSettings.kind == MipRotateAndTumble) {
      gActiveStudy = SetCurrentStudy(source->slotIndex);
      StudyRecord* tumble =
          CreateMip3(source, MipTumble, gMipSettings.projections, Threshold(), gMipSettings.fourNeighbour, 0);
      if (tumble) {
        held = true;
        ShowMipResult(tumble, true, false, true);
      } else {
        gActivePortal = -1;
        ClearAndRepaintStudy(source);
      }
    }
  }
  // After orthogonal views the lock stays held until a later operation releases it.
  if (!views && (tookLock || OperatingMode == ModeFrameSelection)) UnlockQmv();
  BackToIdle();
  if (!made && gActiveStudy) ClearAndRepaintStudy(gActiveStudy);
  RefreshMenuBar();
  if (held) ReleaseMenuBarRedraws();
  SetCursor(saved);
}

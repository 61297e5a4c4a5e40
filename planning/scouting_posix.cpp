// The native build has no scouting screen: every entry fails plainly, the user is
// told once per attempt and the program returns to Idle.
#include "planning/scouting.h"

#include "state/main_window.h"
#include "state/operating_mode.h"
#include "store/errors.h"

static const char kNotAvailable[] = "The scouting screen is not available in this version.";
static const char kCaption[] = "Scouting";

static void TellNotAvailable() {
  ShowMessageBox(gMainWindow, kNotAvailable, kCaption, QMB_OK | QMB_ICONWARNING);
}

int StartScouting(int32_t image1, int32_t image2, int32_t image3, int32_t callMode) {
  ReportError("StartScouting", kNotAvailable, ReportTrace);
  TellNotAvailable();
  if (gScoutSessionActive) AbortScouting();
  EndScouting();
  return 0;
}

void ScoutCommand(uint32_t wParam, intptr_t lParam) {
  // Only the exit path reaches here without a screen: it ends the pending request.
  if ((wParam & 0x7FFF) == 4116 && gScoutSessionActive) {
    AbortScouting();
    return;
  }
  EndScouting();
}

void ScoutLButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {}
void ScoutLButtonUp(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {}
void ScoutRButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {}
void ScoutMouseMove(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {}
void PaintScoutScreen(int32_t left, int32_t top, int32_t right, int32_t bottom) {}
void DoScroll(WindowHandle window, uint32_t scrollCode, WindowHandle scrollBar) {}

void AbortScouting() {
  if (gKillScoutRequestTimerHook) gKillScoutRequestTimerHook();
  // The console is not sent an empty readback: its body belongs to the screen.
  ReportError("AbortScouting", "console scouting request ended without a readback", ReportTrace);
  gScoutSessionActive = 0;
  EndScouting();
}

void EndScouting() {
  if (OperatingMode == ModeScouting) OperatingMode = ModeIdle;
}

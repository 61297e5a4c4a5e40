// The scouting screen's control panel as the other parts of the screen see it: the
// enabling rules, the mode panels, the questions asked before work is lost, the
// right button's popup menu and the trace of every click.
#pragma once
#include <windows.h>

#include <cstdint>

struct ScoutPanelState {
  int32_t rotateBy;          // the rotate-by step, 1 .. 180 degrees
  DWORD startTick;           // when scouting started
  int32_t perpendicularKept; // Perpendicular Line as it was before a mode panel cleared it
  HMENU popup;               // "SCOUTPOPMENU", built with the screen
  HFONT modeFont;            // bold Arial of the three mode buttons
};
extern ScoutPanelState gScoutPanel;

// Popup item numbers beside the control numbers they equal.
enum { ScoutItemOneSlice = 100, ScoutItemThreeSlices = 101 };

// The right button's menu of the screen; null while the screen is down.
HMENU ScoutPopupMenu();

// The Thickness and Coverage toggles of the exam kind, as the last scouting of that
// kind left them; SaveScoutToggles keeps them at the end.
void RestoreScoutToggles();
void SaveScoutToggles();

void SetUpScoutingScreen();
// Every control's place and size from the FixedSys text extent of "Cancel"; the
// controls an exam or frame layout has no use for get no place.
void LayOutControls();
void ResetControlPanel(int32_t callMode);
void ShowModeButtons();
void EnableAddDelete(int32_t lines, int32_t stacks, int32_t total);
void ShowScoutPlanePanel();
void ShowThreePlanePanel();
void ShowRadialPanel();

// kind 0 OK, 1 Cancel, 28 Reset: true to go on.
bool ConfirmScouting(int32_t kind);
bool ConfirmDuplicateStack();
// The edit's number (0 when unreadable) brought into 0 .. modulus.
void GetEditAngleWrapped(int32_t id, double* out, double modulus);
void ScoutBrightBalance();
void LogControlClick(int32_t id, int32_t label);
// One trace pair: the tag left-justified in 12 characters (empty stays empty), and
// the text.
void ScoutLog(const char* tag, const char* text);
// Test seam: told of every pair ScoutLog traces.
extern void (*gScoutLogObserver)(const char* tag, const char* text);

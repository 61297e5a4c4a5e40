// The control panel in presat mode: only the band's angle and thickness can be
// edited, the slice, field-of-view and display controls that mean nothing for a
// band are off, and the captions speak of presats.
#include "planning/scout_stacks.h"
#include "planning/stack_drawing.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"
#include "planning/scout_panel_win32.h"

namespace {

int32_t gPerpendicularBeforePresat = -1;

void SetControlText(int32_t id, const char* text) {
  if (HWND h = ScoutControl(id)) SetWindowTextA(h, text);
}

}  // namespace

void ShowPresatPanel() {
  gScoutDisplay.thickness = 1;
  gScoutDisplay.coverage = 0;
  CheckScoutControl(26, 1);
  CheckScoutControl(53, 0);
  static const int32_t kOn[] = {60, 61, 17, 31, 18, 41};
  static const int32_t kOff[] = {19, 42, 20, 43, 48, 49, 64, 65, 67, 68, 45, 46, 26, 53, 3, 6, 30, 34};
  for (int32_t id : kOn) EnableScoutControl(id, true);
  for (int32_t id : kOff) EnableScoutControl(id, false);
  SetControlText(29, "Active Presat");
  SetControlText(8, "All Presats");
  SetControlText(16, "Inactive Presat color");
  SetControlText(2, "Presat");
  SetControlText(5, "Presat");
  // The popup speaks of presats and offers only what applies to a band.
  if (HMENU m = ScoutPopupMenu()) {
    static const struct {
      UINT item;
      const char* text;
    } kNames[] = {{2, "Add Presat"}, {5, "Delete Presat"}, {11, "Select Next Presat"}, {12, "Select Prior Presat"}};
    for (const auto& n : kNames) ModifyMenuA(m, n.item, MF_BYCOMMAND | MF_STRING, n.item, n.text);
    static const UINT kGrey[] = {3, 6, 5, 100, 101, 11, 12};
    for (UINT item : kGrey) EnableMenuItem(m, item, MF_BYCOMMAND | MF_GRAYED);
  }
  // No plane mode applies to bands.
  ShowModeButtons();
  // The perpendicular line is remembered and switched off while bands are placed.
  gPerpendicularBeforePresat = gScoutDisplay.perpendicular;
  gScoutDisplay.perpendicular = 0;
  CheckScoutControl(50, 0);
  EnableScoutControl(50, false);
  gScoutDisplay.actualWrap = gScoutDisplay.potentialWrap = 0;
  CheckScoutControl(51, 0);
  CheckScoutControl(52, 0);
  EnableScoutControl(51, false);
  EnableScoutControl(52, false);
  ScoutLog("Controls", "Presat");
}

int32_t PerpendicularBeforePresat() { return gPerpendicularBeforePresat; }

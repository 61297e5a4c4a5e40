// Which controls of the scouting panel are enabled and checked, the panels of the
// special modes, the popup menu, the questions before work is lost, the scout's
// bright balance and the click trace.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/scouting.h"
#include "planning/stack_drawing.h"
#include "process/batch_exam.h"
#include "process/enhancement.h"
#include "state/main_window.h"
#include "store/errors.h"
#include "store/study_table.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"
#include "planning/scout_panel_win32.h"

// Keeps the scouting panel's controls and popup items in step with the exam kind, the slab count
// and the cursor mode, asks before work is lost, and traces clicks. ResetControlPanel lays down a
// base state; the scout-plane, three-plane and radial panels then grey what their mode can't use,
// and EnableAddDelete narrows the add and delete choices to the current counts. A mode panel's
// greying lasts only until the next reset, so it has to be applied after one. gScoutPanel carries
// the popup menu and the kept Perpendicular Line setting between these calls. Control and popup
// numbers partly coincide, so one number often greys a button and its menu item together.
ScoutPanelState gScoutPanel = {90, 0, 1, nullptr, nullptr};

namespace {

// The Thickness and Coverage toggles as the last scouting of each exam kind left
// them: 2-D exams of one slab, and 3-D exams (Coverage on at first).
struct SavedToggles {
  int32_t thickness, coverage;
};
SavedToggles gSaved2D = {0, 0}, gSaved3D = {0, 1};

bool SeveralSlabs() { return gSlabState.slabCount > 1; }
// The plain case that the stack buttons and spacing controls depend on: both 3-D exams and 2-D
// exams of several slabs fail it.
bool TwoDOneSlab() { return !gSlabState.threeD && !SeveralSlabs(); }

void Enable(int32_t id, bool on) { EnableScoutControl(id, on); }

// Does nothing until the popup has been built, which is why the routines that grey items call
// ScoutPopupMenu first.
void EnableItem(int32_t item, bool on) {
  if (gScoutPanel.popup) EnableMenuItem(gScoutPanel.popup, (UINT)item, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// The item's own number is passed again as its new number, or later lookups by command would lose
// it. The replacement also comes back enabled, so any greying has to follow a rename.
void RenameItem(int32_t item, const char* text) {
  if (gScoutPanel.popup) ModifyMenuA(gScoutPanel.popup, (UINT)item, MF_BYCOMMAND | MF_STRING, (UINT_PTR)item, text);
}

void SetText(int32_t id, const char* text) {
  HWND h = ScoutControl(id);
  if (h) SetWindowTextA(h, text);
}

// Perpendicular Line remembered and switched off by the mode panels.
void KeepAndClearPerpendicular() {
  // A second mode panel finds it cleared by the first: the user's state stays kept.
  if (gScoutDisplay.perpendicular) gScoutPanel.perpendicularKept = gScoutDisplay.perpendicular;
  // ResetControlPanel copies the kept value back, so the setting returns when a mode panel is left
  // through a reset.
  gScoutDisplay.perpendicular = 0;
  CheckScoutControl(50, 0);
}

}  // namespace

// Builds the menu on first use and keeps it in gScoutPanel, which goes on holding the handle;
// callers only borrow it. Null means the screen is not up or the menu could not be created.
HMENU ScoutPopupMenu() {
  if (!gScoutScreen.up) return nullptr;
  if (!gScoutPanel.popup) {
    HMENU m = CreatePopupMenu();
    if (!m) return nullptr;
    AppendMenuA(m, MF_STRING, 2, "Add Stack");
    AppendMenuA(m, MF_STRING, 3, "Add Slice");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING, 5, "Delete Stack");
    AppendMenuA(m, MF_STRING, 6, "Delete Slice");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING, 11, "Select Next Stack");
    AppendMenuA(m, MF_STRING, 12, "Select Prior Stack");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING, ScoutItemOneSlice, "One slice per stack");
    AppendMenuA(m, MF_STRING, ScoutItemThreeSlices, "Three slices per stack");
    gScoutPanel.popup = m;
  }
  return gScoutPanel.popup;
}

// A 2-D exam of several slabs gets fixed toggles, thickness off and coverage on. Other exams get
// back what SaveScoutToggles stored for their kind.
void RestoreScoutToggles() {
  if (SeveralSlabs() && !gSlabState.threeD) {
    gScoutDisplay.thickness = 0;
    gScoutDisplay.coverage = 1;
    return;
  }
  const SavedToggles& t = gSlabState.threeD ? gSaved3D : gSaved2D;
  gScoutDisplay.thickness = t.thickness;
  gScoutDisplay.coverage = t.coverage;
}

void SaveScoutToggles() {
  // The fixed toggles of a 2-D exam of several slabs are not stored; they would overwrite the
  // choice kept for 2-D exams of one slab.
  if (SeveralSlabs() && !gSlabState.threeD) return;
  SavedToggles& t = gSlabState.threeD ? gSaved3D : gSaved2D;
  t.thickness = gScoutDisplay.thickness;
  t.coverage = gScoutDisplay.coverage;
}

void ShowModeButtons() {
  CheckScoutControl(36, gCursorType == CursorThreePlane);
  CheckScoutControl(35, gCursorType == CursorScoutPlane);
  CheckScoutControl(69, gCursorType == CursorRadial);
  ShowScoutStackValues();
}

// Sets every control from the limits and exam kind rather than from its former state, so it can be
// called repeatedly. A callMode of 2 keeps the wrap display choices; any other value puts them
// back to actual wrap only.
void ResetControlPanel(int32_t callMode) {
  ScoutPopupMenu();
  Enable(60, true);
  Enable(61, true);
  Enable(17, true);
  Enable(31, true);
  Enable(35, true);
  const ScoutLimits& l = gScoutLimits;
  // A value whose minimum equals its maximum leaves nothing to choose, so its controls are greyed:
  // limits of 1 and 1 grey them, 1 and 2 do not.
  Enable(3, l.minSlices < l.maxSlices);
  Enable(6, l.minSlices < l.maxSlices);
  Enable(19, l.minFov < l.maxFov);
  Enable(42, l.minFov < l.maxFov);
  Enable(45, gScoutExam.minPrFovRatio < gScoutExam.maxPrFovRatio);
  Enable(46, gScoutExam.minPrFovRatio < gScoutExam.maxPrFovRatio);
  Enable(18, l.minThick < l.maxThick);
  Enable(41, l.minThick < l.maxThick);
  Enable(64, gSlabState.minSlabThick < gSlabState.maxSlabThick);
  Enable(65, gSlabState.minSlabThick < gSlabState.maxSlabThick);
  Enable(67, gSlabState.minSlabOver < gSlabState.maxSlabOver);
  Enable(68, gSlabState.minSlabOver < gSlabState.maxSlabOver);
  bool simple = TwoDOneSlab();
  static const int32_t kSimpleOnly[] = {20, 43, 48, 49, 2, 5, 11, 12, 8, 13, 14, 15, 36};
  for (int32_t id : kSimpleOnly) Enable(id, simple);
  Enable(26, !gSlabState.threeD);
  Enable(53, !gSlabState.threeD);
  CheckScoutControl(8, gScoutDisplay.allStacks);
  CheckScoutControl(26, gScoutDisplay.thickness);
  CheckScoutControl(53, gScoutDisplay.coverage);
  CheckScoutControl(62, gScoutDisplay.reverseWindow);
  ShowModeButtons();
  RenameItem(2, "Add Stack");
  RenameItem(5, "Delete Stack");
  RenameItem(11, "Select Next Stack");
  RenameItem(12, "Select Prior Stack");
  static const int32_t kItems[] = {2, 3, 5, 6, 11, 12, ScoutItemOneSlice, ScoutItemThreeSlices};
  // Must stay after the renames above, which leave their items enabled and would undo this greying
  // in a 3-D exam.
  for (int32_t item : kItems) EnableItem(item, !gSlabState.threeD);
  if (gMultiFrame) {
    // Frames 0 to 2 become commands 37 to 39, and an out-of-range value falls back to 37.
    // SendMessage returns only once the command has been handled, so the settings below are
    // applied after its effects.
    int32_t f = gFrameToFile >= 0 && gFrameToFile <= 2 ? gFrameToFile : 0;
    SendMessageA((HWND)gMainWindow, WM_COMMAND, (WPARAM)(37 + f), 0);
  }
  SetText(29, "Active Stack");
  SetText(16, "Inactive Stack Color");
  SetText(8, "All Stacks");
  SetText(2, "Stack");
  SetText(5, "Stack");
  if (!gMultiFrame) {
    Enable(30, gMaxPresats > 0);
    Enable(34, true);
    CheckScoutControl(34, gScoutDisplay.presats);
  } else {
    Enable(30, false);
    Enable(34, false);
    CheckScoutControl(34, 0);
  }
  gScoutDisplay.perpendicular = gScoutPanel.perpendicularKept;
  CheckScoutControl(50, gScoutDisplay.perpendicular);
  Enable(50, true);
  CheckScoutControl(58, gScoutDisplay.intersectionLines);
  Enable(58, gMultiFrame != 0);
  // Callers that want the user's wrap choices to survive have to pass 2.
  if (callMode != 2) {
    gScoutDisplay.actualWrap = 1;
    gScoutDisplay.potentialWrap = 0;
  }
  CheckScoutControl(51, gScoutDisplay.actualWrap);
  CheckScoutControl(52, gScoutDisplay.potentialWrap);
  Enable(51, true);
  Enable(52, true);
  ScoutLog("Controls", "Reset");
}

// Takes the line count of the stack, the number of stacks and the slice total. Later steps
// deliberately override earlier ones, so their order matters: general rules, then the cursor mode,
// then the 3-D and special-mode greying.
void EnableAddDelete(int32_t lines, int32_t stacks, int32_t total) {
  ScoutPopupMenu();
  bool several = SeveralSlabs();
  bool radial = gCursorType == CursorRadial;
  bool sliceRange = gScoutLimits.minSlices < gScoutLimits.maxSlices;
  bool deleteSlice = false, checked = false;
  // For a 3-D exam of one slab the delete-slice state is left as it was, unless the radial case
  // below decides it.
  if (!(gSlabState.threeD && !several)) {
    // The fewest lines that must remain: 1 for a single slab, 2 for several 2-D slabs, and two
    // slabs' worth in 3-D. With 16 slices per slab that is 32, so deleting needs at least 33
    // lines.
    int32_t m = !several ? 1 : gSlabState.threeD ? 2 * gSlabState.slicesPerSlab : 2;
    deleteSlice = lines > m && sliceRange;
    checked = true;
  }
  bool stackButtons = stacks > 1 && gCursorType != CursorThreePlane;
  // Radial stacks are counted by radialCount, not by lines, and deleting stops at two. This
  // replaces the result above, including its slice-range test.
  if (radial) {
    stackButtons = false;
    deleteSlice = gSlabState.radialCount > 2;
    checked = true;
  }
  if (checked) {
    Enable(6, deleteSlice);
    EnableItem(6, deleteSlice);
  }
  bool simple = TwoDOneSlab();
  Enable(5, stackButtons && simple);
  Enable(11, stackButtons && simple);
  Enable(12, stackButtons && simple);
  EnableItem(5, stackButtons && simple);
  EnableItem(11, stackButtons && simple);
  EnableItem(12, stackButtons && simple);
  // The item matching the present count is greyed because choosing it would change nothing.
  EnableItem(ScoutItemOneSlice, lines != 1);
  EnableItem(ScoutItemThreeSlices, lines != 3);
  if (gCursorType == CursorPresat) {
    bool more = gPrescribedPresats < gMaxPresats;
    Enable(2, more);
    EnableItem(2, more);
  } else if (gCursorType == CursorParallel || radial) {
    // With a limit of 20, a total of 19 still leaves room and 20 does not. Adding a slice also
    // needs a variable slice count, except in radial mode; adding a stack needs a 2-D exam of one
    // slab outside radial mode.
    bool room = total < gScoutLimits.maxSlices;
    bool addSlice = room && (radial || sliceRange);
    bool addStack = room && !several && !radial && simple;
    Enable(3, addSlice);
    EnableItem(3, addSlice);
    Enable(2, addStack);
    EnableItem(2, addStack);
    if (lines == 3) EnableItem(ScoutItemThreeSlices, false);
  }
  // 3-D exams keep the stack and slice items of the popup greyed (ResetControlPanel).
  if (gSlabState.threeD) {
    // Has to come after the cursor branches, since the add-slice test there ignores 3-D and may
    // just have enabled item 3.
    static const int32_t kItems[] = {2, 3, 5, 6, 11, 12};
    for (int32_t item : kItems) EnableItem(item, false);
  }
  // A presat band has one line; the slice-count items mean nothing for it.
  if (gSlabState.threeD || several || gCursorType == CursorScoutPlane || gCursorType == CursorThreePlane || radial ||
      gCursorType == CursorPresat) {
    EnableItem(ScoutItemOneSlice, false);
    EnableItem(ScoutItemThreeSlices, false);
  }
}

void ShowScoutPlanePanel() {
  static const int32_t kOff[] = {11, 12, 8, 60, 61, 17, 31, 20, 43, 48, 49, 26, 53, 3, 6, 2, 5, 13, 14, 15};
  for (int32_t id : kOff) Enable(id, false);
  // The three-plane button stays usable for a 2-D exam of one slab, so the user can switch
  // straight to that mode.
  Enable(36, TwoDOneSlab());
  static const int32_t kItems[] = {2, 3, 5, 6, 11, 12, ScoutItemOneSlice, ScoutItemThreeSlices};
  ScoutPopupMenu();
  for (int32_t item : kItems) EnableItem(item, false);
  ShowModeButtons();
  KeepAndClearPerpendicular();
  ScoutLog("Controls", "ScoutPlane");
}

// Shared by both modes, which differ in two groups: the spacing controls and coverage work only
// for three planes, controls 13 to 15 only for radial.
static void ThreePlaneOrRadial(bool radial) {
  static const int32_t kOff[] = {11, 12, 8, 2, 5};
  for (int32_t id : kOff) Enable(id, false);
  static const int32_t kOn[] = {60, 61, 17, 31, 3, 6, 26, 35};
  for (int32_t id : kOn) Enable(id, true);
  static const int32_t kSpacing[] = {20, 43, 48, 49};
  for (int32_t id : kSpacing) Enable(id, !radial);
  Enable(53, !radial);
  for (int32_t id = 13; id <= 15; id++) Enable(id, radial);
  if (radial) {
    // The flag is cleared along with the check mark, so a disabled control does not leave coverage
    // being drawn.
    gScoutDisplay.coverage = 0;
    CheckScoutControl(53, 0);
    CheckScoutControl(26, gScoutDisplay.thickness);
  }
  static const int32_t kItems[] = {2, 3, 5, 6, 11, 12, ScoutItemOneSlice, ScoutItemThreeSlices};
  ScoutPopupMenu();
  for (int32_t item : kItems) EnableItem(item, false);
  ShowModeButtons();
  KeepAndClearPerpendicular();
  ScoutLog("Controls", radial ? "Radial" : "ThreePlane");
}

void ShowThreePlanePanel() { ThreePlaneOrRadial(false); }
void ShowRadialPanel() { ThreePlaneOrRadial(true); }

// True means go ahead. Kinds 28 and 1 ask at once; any other kind asks only if the chosen scout
// image fits the plan badly, and passes silently when there is no active stack.
bool ConfirmScouting(int32_t kind) {
  if (kind == 28)
    return ConfirmScout("Reset will restart with the initial slice placement.\n\nAre you sure that you want to reset?",
                        "Reset Scouting");
  if (kind == 1)
    return ConfirmScout("Cancel will exit this screen with no changes to the slice placement.\n\nAre you sure that "
                        "you want to cancel?",
                        "Cancel Scouting");
  if (!gActiveStack) return true;
  // Selections 1 and 2 mean frames 2 and 3; anything else means frame 1 of the three, or frame 0
  // when there is a single frame.
  const ScoutFrame* frame = gFrameToFile == 1   ? &gScoutFrames[2]
                            : gFrameToFile == 2 ? &gScoutFrames[3]
                                                : &gScoutFrames[gMultiFrame ? 1 : 0];
  bool parallel = false, beyond = false;
  ScoutStack* s = gFirstStack;
  // The stacks form a ring, so the walk ends on returning to the first; the guard bounds it if the
  // links never lead back.
  for (int guard = 0; s && guard < kMaxPrescribedSlices + 8; guard++) {
    // Only several frames give a choice of scout: on one, the three-plane set's
    // third stack lies in the scout's plane by design.
    if (gMultiFrame && frame->image && IsFrameParallelToStack(frame->image, s)) parallel = true;
    if (!gMultiFrame && frame->image && !IsFrameWithinStackFov(s)) beyond = true;
    s = s->next;
    if (s == gFirstStack) break;
  }
  if (!parallel && !beyond) return true;
  // Only one warning can appear at a time: parallel is set only with several frames, beyond only
  // with one.
  char text[600] = "";
  if (parallel)
    snprintf(text, sizeof(text), "%s",
             "The plane of the selected scout image is parallel to some or all of the planned slices.\n");
  if (beyond) {
    size_t used = strlen(text);
    snprintf(text + used, sizeof(text) - used, "%s",
             "The selected scout image is beyond the field-of-view of some or all of the planned slices.\n");
  }
  size_t used = strlen(text);
  snprintf(text + used, sizeof(text) - used, "%s", "\nAre you sure you want to scan this way?");
  ReportError("ConfirmScouting", text, ReportTrace);
  return ConfirmScout(text, "Exit scouting");
}

// Exact comparison, with no tolerance. The second pair of ends counts only when asked for, which
// the caller does when several frames are shown.
static bool SameEnds(const StackLine& a, const StackLine& b, bool second) {
  if (a.Start.x != b.Start.x || a.Start.y != b.Start.y || a.End.x != b.End.x || a.End.y != b.End.y) return false;
  return !second ||
         (a.Start2.x == b.Start2.x && a.Start2.y == b.Start2.y && a.End2.x == b.End2.x && a.End2.y == b.End2.y);
}

// True keeps the stack. The active stack is compared only with the one before it, and any
// difference in line count, angles or line ends answers true without a question.
bool ConfirmDuplicateStack() {
  gScoutDisplay.pointer = IntPoint{-1, -1};
  ScoutStack* s = gActiveStack;
  if (!s || CountStacks() <= 1) return true;
  ScoutStack* p = s->prior;
  // Equal line counts are also what lets the loop below use one index for both stacks.
  if (!p || p == s || p->LinesInStack != s->LinesInStack || p->Theta != s->Theta || p->Phi != s->Phi ||
      p->Psi != s->Psi)
    return true;
  for (int32_t i = 0; i < s->LinesInStack; i++)
    if (!SameEnds(s->lines[i], p->lines[i], gMultiFrame != 0)) return true;
  // No is the default button, so pressing Enter declines the duplicate.
  return ShowMessageBox(gMainWindow, "Use duplicate stacks?", "Add Stack",
                        QMB_YESNO | QMB_ICONEXCLAMATION | QMB_SYSTEMMODAL | MB_DEFBUTTON2) == IDYES;
}

// Unlike GetEditAngle this keeps the fraction and lets the modulus itself stand: with 360, -30
// becomes 330 and 725 becomes 5, but 360 stays 360. Unreadable text counts as 0, and a modulus of
// zero or less turns wrapping off.
void GetEditAngleWrapped(int32_t id, double* out, double modulus) {
  double v = 0;
  if (!ReadScoutEditNumber(id, &v)) v = 0;
  if (modulus > 0) {
    // Far-off numbers are brought near first so the loops below stay short.
    if (fabs(v) > 1e6) v = fmod(v, modulus);
    while (v > modulus) v -= modulus;
    while (v < 0) v += modulus;
  }
  *out = v;
}

void ScoutBrightBalance() {
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  if (gScoutSeries[0]) {
    int32_t f = gFrameToScroll;
    // The frame last chosen for scrolling picks the series, and it stays the active study
    // afterwards. If that frame has no series, the study already active is balanced instead.
    StudyRecord* s = f == 0 ? gScoutSeries[0] : f == 1 ? gScoutSeries[1] : gScoutSeries[2];
    if (s) gActiveStudy = s;
  }
  int mode = gExamRunMode;
  // The run mode is zero only while the balance runs; the saved value goes back before the
  // repaint.
  gExamRunMode = 0;
  if (gActiveStudy) BrightBalanceStudy(gActiveStudy);
  gExamRunMode = mode;
  PaintScoutPortal();
  SetCursor(previous);
}

// Null until someone sets it, so ScoutLog tests it before each call.
void (*gScoutLogObserver)(const char* tag, const char* text);

void ScoutLog(const char* tag, const char* text) {
  char padded[16] = "";
  // Pads short tags to 12 characters so the texts line up, and the buffer cuts longer ones at 15.
  // A null or empty tag stays empty.
  if (tag && tag[0]) snprintf(padded, sizeof(padded), "%-12s", tag);
  if (gScoutLogObserver) gScoutLogObserver(padded, text ? text : "");
  ReportError(padded, text ? text : "", ReportTrace);
}

void LogControlClick(int32_t id, int32_t label) {
  char line[400];
  // Numbers outside the panel's range are looked up in the popup. Popup items 2 to 12 share their
  // numbers with controls, so a click on them is logged under the control's name.
  if (id < 0 || id > 70) {
    char item[80] = "";
    if (gScoutPanel.popup && GetMenuStringA(gScoutPanel.popup, (UINT)id, item, sizeof(item), MF_BYCOMMAND) > 0)
      snprintf(line, sizeof(line), "MBtnMenu: %s", item);
    else
      snprintf(line, sizeof(line), "Unknown ControlIndex=%d, NCONTROLS=%d", (int)id, (int)kScoutControls);
    ScoutLog("Controls", line);
    return;
  }
  HWND h = ScoutControl(id);
  char text[120] = "", name[200] = "";
  if (h) GetWindowTextA(h, text, sizeof(text));
  HWND l = label >= 0 ? ScoutControl(label) : nullptr;
  char labelText[120] = "";
  if (l) GetWindowTextA(l, labelText, sizeof(labelText));
  char cls[16] = "";
  if (h) GetClassNameA(h, cls, sizeof(cls));
  bool edit = _stricmp(cls, "Edit") == 0;
  // An edit box's text is its value, not its name, so the label names it; the label also stands in
  // for a control without text.
  if (edit || !text[0])
    snprintf(name, sizeof(name), "%s %s", labelText, edit ? "" : text);
  else
    snprintf(name, sizeof(name), "%s", text);
  const char* what = "Pushed";
  if (edit) {
    snprintf(line, sizeof(line), "%s Edited %s (ControlIndex=%d)", name, text, (int)id);
    ScoutLog("Controls", line);
    return;
  }
  if (_stricmp(cls, "ScrollBar") == 0) {
    what = "Scrolled";
  } else if (h) {
    // The low four bits of a button's style hold its type, and the wording follows from that.
    LONG style = GetWindowLongA(h, GWL_STYLE) & 0x0F;
    if (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX)
      what = SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED ? "Checked" : "Unchecked";
    else if (style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON)
      what = "Radioed";
    else if (style != BS_PUSHBUTTON && style != BS_DEFPUSHBUTTON)
      what = "Unknown button style";
  }
  snprintf(line, sizeof(line), "%s %s (ControlIndex=%d)", name, what, (int)id);
  ScoutLog("Controls", line);
}

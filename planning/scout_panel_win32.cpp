// The scouting screen's control panel: its controls, their values, the edits and
// spinners, and the commands they send.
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


namespace {

const double kPi = 3.141592653589793;

struct ControlSpec {
  const char* cls;
  const char* text;
  DWORD style;
};

#define BTN "BUTTON"
#define STA "STATIC"
#define EDT "EDIT"
#define SCR "SCROLLBAR"
#define LST "LISTBOX"
const DWORD kPush = BS_PUSHBUTTON, kCheck = BS_CHECKBOX, kRadio = BS_RADIOBUTTON, kGroup = BS_GROUPBOX;
const DWORD kEdit = WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, kSpin = SBS_VERT;

const ControlSpec kControls[kScoutControls] = {
    {BTN, "OK", kPush}, {BTN, "Cancel", kPush}, {BTN, "Stack", kPush}, {BTN, "Slice", kPush},
    {STA, "Add", SS_RIGHT}, {BTN, "Stack", kPush}, {BTN, "Slice", kPush}, {STA, "Delete", SS_RIGHT},
    {BTN, "All Stacks", kCheck}, {BTN, "Display", kGroup}, {STA, "Select", SS_RIGHT}, {BTN, "Next", kPush},
    {BTN, "Prior", kPush}, {BTN, "White", kRadio}, {BTN, "Gray", kRadio}, {BTN, "Black", kRadio},
    {BTN, "Inactive Stack Color", kGroup}, {EDT, "", kEdit}, {EDT, "", kEdit}, {EDT, "", kEdit},
    {EDT, "", kEdit}, {STA, "1st Angle", SS_CENTER}, {STA, "Thickness", SS_CENTER}, {STA, "FoV (cm)", SS_CENTER},
    {STA, "Interval", SS_CENTER}, {LST, "", WS_VSCROLL | WS_BORDER | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT},
    {BTN, "Thickness", kCheck}, {STA, "", SS_LEFT}, {BTN, "Reset", kPush}, {BTN, "Active Stack", kGroup},
    {BTN, "Presat", kPush}, {SCR, "", kSpin}, {STA, "2nd Angle", SS_CENTER}, {EDT, "", kEdit},
    {BTN, "Presats", kCheck}, {BTN, "Use Scout Plane", kRadio}, {BTN, "3-Plane", kRadio}, {BTN, "1st", kCheck},
    {BTN, "2nd", kCheck}, {BTN, "3rd", kCheck}, {BTN, "Scout Image to File", kGroup}, {SCR, "", kSpin},
    {SCR, "", kSpin}, {SCR, "", kSpin}, {STA, "RFoV", SS_CENTER}, {EDT, "", kEdit}, {SCR, "", kSpin},
    {STA, "Gap", SS_CENTER}, {EDT, "", kEdit}, {SCR, "", kSpin}, {BTN, "Perpendicular Line", kCheck},
    {BTN, "Actual Wrap (red)", kCheck}, {BTN, "Potential Wrap (yellow)", kCheck}, {BTN, "Coverage", kCheck},
    {STA, "Zoom", SS_LEFT}, {EDT, "", kEdit}, {SCR, "", kSpin}, {SCR, "", kSpin},
    {BTN, "Intersection Lines (green)", kCheck}, {STA, "Rotate by", SS_CENTER}, {EDT, "", kEdit},
    {SCR, "", kSpin}, {BTN, "Reverse Window", kCheck}, {STA, "Slab Thk", SS_CENTER}, {EDT, "", kEdit},
    {SCR, "", kSpin}, {STA, "Slab OSR", SS_CENTER}, {EDT, "", kEdit}, {SCR, "", kSpin}, {BTN, "Radial", kRadio},
    {BTN, "Bright Balance", kPush},
};

void SubclassEdits();

// The eleven edits behave as a small form: Enter hands the focus back to the main
// window (the edit then applies its value), Tab goes on to the next edit shown.
const int32_t kEditOrder[11] = {60, 17, 33, 19, 45, 18, 20, 48, 64, 67, 55};
WNDPROC gEditProcs[kScoutControls];

LRESULT CALLBACK ScoutEditProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  int32_t id = GetDlgCtrlID(edit);
  WNDPROC own = id >= 0 && id < kScoutControls ? gEditProcs[id] : nullptr;
  if (msg == WM_CHAR && wp == VK_RETURN) {
    SetFocus((HWND)gMainWindow);
    return 0;
  }
  if (msg == WM_CHAR && wp == VK_TAB) {
    int32_t at = 0;
    for (int32_t i = 0; i < 11; i++)
      if (kEditOrder[i] == id) at = i;
    for (int32_t step = 1; step <= 11; step++) {
      HWND next = gScoutScreen.controls[kEditOrder[(at + step) % 11]];
      if (next && IsWindowEnabled(next) && IsWindowVisible(next)) {
        SetFocus(next);
        SendMessageA(next, EM_SETSEL, 0, -1);
        break;
      }
    }
    return 0;
  }
  return own ? CallWindowProcA(own, edit, msg, wp, lp) : DefWindowProcA(edit, msg, wp, lp);
}

void SubclassEdits() {
  for (int32_t id : kEditOrder) {
    HWND h = gScoutScreen.controls[id];
    if (!h) continue;
    gEditProcs[id] = (WNDPROC)SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)ScoutEditProc);
  }
}


void ShowFirstAngle() {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  double m = gMultiFrame ? 180 : 360;
  double v = fmod(360 - s->RefAngle * 180 / kPi, m);
  if (v < 0) v += m;
  SetScoutEditNumber(17, "%.0f", (double)RoundToInt(v));
}

}  // namespace

void PlaceScoutControls() {
  int32_t x0 = gScoutScreen.side + 20, bw = 90, bh = 26, ew = 70, y = 10;
  struct Place {
    int id, x, y, w, h;
  };
  int32_t c1 = x0, c2 = x0 + bw + 8, c3 = x0 + 2 * (bw + 8);
  const Place places[] = {
      {0, c1, y, bw, bh},           {1, c2, y, bw, bh},           {28, c3, y, bw, bh},
      {30, c3, y + 32, bw, bh},     {4, c1, y + 70, 60, bh},      {2, c2, y + 70, bw, bh},
      {3, c3, y + 70, bw, bh},      {7, c1, y + 100, 60, bh},     {5, c2, y + 100, bw, bh},
      {6, c3, y + 100, bw, bh},     {10, c1, y + 130, 60, bh},    {11, c2, y + 130, bw, bh},
      {12, c3, y + 130, bw, bh},    {70, c1, y + 160, 2 * bw, bh}, {36, c1, y + 190, bw, bh},
      {69, c2, y + 190, bw, bh},    {35, c3, y + 190, bw + 40, bh}, {37, c1, y + 220, 60, bh},
      {38, c1 + 70, y + 220, 60, bh}, {39, c1 + 140, y + 220, 60, bh}, {40, c1 - 6, y + 212, 3 * bw, 40},
      {29, c1 - 6, y + 256, 3 * bw + 30, 200},
      {59, c1, y + 270, ew, 18},    {60, c1, y + 290, ew, 22},    {61, c1 + ew, y + 290, 16, 22},
      {21, c2, y + 270, ew, 18},    {17, c2, y + 290, ew, 22},    {31, c2 + ew, y + 290, 16, 22},
      {32, c3, y + 270, ew, 18},    {33, c3, y + 290, ew, 22},    {57, c3 + ew, y + 290, 16, 22},
      {23, c1, y + 320, ew, 18},    {19, c1, y + 340, ew, 22},    {42, c1 + ew, y + 340, 16, 22},
      {44, c2, y + 320, ew, 18},    {45, c2, y + 340, ew, 22},    {46, c2 + ew, y + 340, 16, 22},
      {22, c1, y + 370, ew, 18},    {18, c1, y + 390, ew, 22},    {41, c1 + ew, y + 390, 16, 22},
      {24, c2, y + 370, ew, 18},    {20, c2, y + 390, ew, 22},    {43, c2 + ew, y + 390, 16, 22},
      {47, c3, y + 370, ew, 18},    {48, c3, y + 390, ew, 22},    {49, c3 + ew, y + 390, 16, 22},
      {63, c1, y + 418, ew, 18},    {64, c1, y + 436, ew, 22},    {65, c1 + ew, y + 436, 16, 22},
      {66, c2, y + 418, ew, 18},    {67, c2, y + 436, ew, 22},    {68, c2 + ew, y + 436, 16, 22},
      {9, c1 - 6, y + 466, 3 * bw + 30, 170},
      {26, c1, y + 484, 130, 20},   {53, c1, y + 506, 130, 20},   {34, c1, y + 528, 130, 20},
      {8, c1, y + 550, 130, 20},    {50, c2 + 40, y + 484, 170, 20}, {58, c2 + 40, y + 506, 170, 20},
      {51, c2 + 40, y + 528, 170, 20}, {52, c2 + 40, y + 550, 170, 20}, {62, c2 + 40, y + 572, 170, 20},
      {54, c1, y + 600, 40, 20},    {55, c1 + 44, y + 598, ew, 22}, {56, c1 + 44 + ew, y + 598, 16, 22},
      {16, c1 - 6, y + 640, 3 * bw + 30, 44},
      {13, c1, y + 658, 80, 20},    {14, c2, y + 658, 80, 20},    {15, c3, y + 658, 80, 20},
      {27, 0, gScoutScreen.side + 4, gScoutScreen.side + 1, 20},
      {25, 0, gScoutScreen.side + 28, gScoutScreen.side + 1, 160},
  };
  HFONT font = (HFONT)GetStockObject(ANSI_FIXED_FONT);
  for (const Place& p : places) {
    if (p.w <= 0) continue;
    if (gScoutScreen.single && p.id >= 37 && p.id <= 40) continue;
    if (!gScoutScreen.single && (p.id == 35 || p.id == 36 || p.id == 69)) continue;
    const ControlSpec& c = kControls[p.id];
    const char* text = c.text;
    if (gScoutScreen.single && p.id == 21) text = "Angle";
    if (gScoutScreen.single && p.id == 32) text = "Step";
    HWND h = CreateWindowExA(0, c.cls, text, WS_CHILD | WS_VISIBLE | c.style, p.x, p.y, p.w, p.h,
                             (HWND)gMainWindow, (HMENU)(intptr_t)p.id, (HINSTANCE)gInstance, nullptr);
    gScoutScreen.controls[p.id] = h;
    if (h) SendMessageA(h, WM_SETFONT, (WPARAM)font, 0);
  }
  if (gScoutScreen.controls[31]) SetScrollRange(gScoutScreen.controls[31], SB_CTL, 0, 360, FALSE);
  if (!gScoutScreen.third && gScoutScreen.controls[39]) EnableWindow(gScoutScreen.controls[39], FALSE);
  SubclassEdits();
}

void SetScoutEditNumber(int32_t id, const char* format, double value) {
  char text[64];
  snprintf(text, sizeof(text), format, value);
  if (gScoutScreen.controls[id]) SetWindowTextA(gScoutScreen.controls[id], text);
}

bool ReadScoutEditNumber(int32_t id, double* out) {
  if (!gScoutScreen.controls[id]) return false;
  char text[64] = "";
  GetWindowTextA(gScoutScreen.controls[id], text, sizeof(text));
  char* end = nullptr;
  double v = strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

void EnableScoutControl(int32_t id, bool on) {
  if (gScoutScreen.controls[id]) EnableWindow(gScoutScreen.controls[id], on ? TRUE : FALSE);
}

void CheckScoutControl(int32_t id, int32_t on) {
  if (gScoutScreen.controls[id]) SendMessageA(gScoutScreen.controls[id], BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ShowScoutStackValues() {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  SetScoutEditNumber(60, "%.0f", 90);
  ShowFirstAngle();
  SetScoutEditNumber(19, "%.2f", s->Fov);
  SetScoutEditNumber(45, "%.3f", gScoutExam.prFovRatio);
  SetScoutEditNumber(18, "%.2f", s->Thick);
  bool presat = gCursorType == CursorPresat;
  SetScoutEditNumber(20, "%.2f", presat ? 0 : s->Interval);
  SetScoutEditNumber(48, "%.2f", presat ? 0 : s->Interval - s->Thick);
  SetScoutEditNumber(55, "%.2f", gScoutZoom.zoom > 0 ? gScoutZoom.zoom : 1.0);
  if (gSlabState.threeD) {
    SetScoutEditNumber(64, "%.2f", gSlabState.slabThick);
    SetScoutEditNumber(67, "%.3f", gSlabState.slabOver);
  }
  if (gCursorType == CursorRadial) SetScoutEditNumber(33, "%.1f", gSlabState.radialStep);
  else if (gMultiFrame) SetScoutEditNumber(33, "%.0f", (double)RoundToInt(s->RefAngle2 * 180 / kPi));
  else if (gScoutScreen.controls[33]) SetWindowTextA(gScoutScreen.controls[33], "");
}

void ShowScoutListing() {
  HWND list = gScoutScreen.controls[25];
  if (!list) return;
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  if (!gActiveStack) return;
  if (gScoutScreen.instructions) {
    const char* lines[] = {
        " Instructions for Single-Frame Scouting:",
        "   1. Click Presat to plan a presat band instead of slices.",
        "   2. Scroll the mouse wheel to scroll through images.",
        "   3. Right click to re-center the FoV of the active stack at the highlighted location.",
        "   4. After planning the slices, scroll the wheel to the image to keep as the scout.",
        "   5. Click OK or Cancel to exit, or click Reset to start over if necessary.",
    };
    for (const char* l : lines) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)l);
    return;
  }
  SendMessageA(list, LB_ADDSTRING, 0,
               (LPARAM) "    Slice   View   Superior   Anterior       Left     Theta   Phi   Psi     Thickness    FoV (cm)");
  int32_t number = 0;
  ScoutStack* s = gFirstStack;
  for (int guard = 0; s && guard < 1024; guard++) {
    for (int32_t i = 0; i < s->LinesInStack; i++) {
      char line[200];
      snprintf(line, sizeof(line), " %s%s%5d   %4s   %8.1f   %8.1f   %8.1f     %5d   %3d   %3d     %9.2f    %8.1f",
               s == gActiveStack ? "*" : " ", i == s->LinesInStack / 2 ? "*" : " ", (int)++number, "",
               s->lines[i].Sup, s->lines[i].Ant, s->lines[i].Left, s->Theta, s->Phi, s->Psi, s->Thick, s->Fov);
      SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line);
    }
    if (gCursorType != CursorRadial) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM) "");
    s = s->next;
    if (s == gFirstStack) break;
  }
}

void RefreshScoutValues() {
  PaintScoutPortal();
  PaintScoutInfoPanel();
  ShowScoutStackValues();
}

void ApplyScoutEdit(int32_t id) {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  double v = 0;
  switch (id) {
    case 17:
      if (!ReadScoutEditNumber(17, &v)) return;
      if (gMultiFrame) {
        SetStackAngle(s, 0, fmod(v, 180));
        s->RefAngle = kPi - s->RefAngle;
      } else {
        double a = fmod((double)RoundToInt(v), 360);
        if (a < 0) a += 360;
        s->RefAngle = (360 - a) * kPi / 180;
        if (s->RefAngle >= 2 * kPi) s->RefAngle -= 2 * kPi;
        int32_t x = 0, y = 0;
        RotateHandleCorner(s, &x, &y);
        RotateStackToPoint(s, x, y, 0);
        UpdateActiveStack(0, 0);
      }
      break;
    case 18: {
      if (!ReadScoutEditNumber(18, &v)) v = s->Thick;
      v = ClampDouble(gScoutLimits.minThick, v, gScoutLimits.maxThick);
      if (!gSlabState.threeD && v > 0 && gScoutLimits.gapFactor > s->Interval / v) {
        s->Interval = (float)(v * gScoutLimits.gapFactor);
        if (!gMultiFrame) {
          // The other lines follow the wider interval.
          double k = FramePixelsPerMm(&gScoutFrames[0]);
          (void)k;
          LayOutLines(s, &gScoutFrames[0]);
        }
      }
      s->Thick = (float)v;
      UpdateActiveStack(0, 0);
      StoreStackAsLimits();
      break;
    }
    case 19:
      if (!ReadScoutEditNumber(19, &v)) return;
      v = ClampDouble(gScoutLimits.minFov, v, gScoutLimits.maxFov);
      s->Fov = (float)v;
      if (!gMultiFrame) {
        const StackLine& m = s->lines[s->LinesInStack / 2];
        double mx = (m.Start.x + m.End.x) * 0.5, my = (m.Start.y + m.End.y) * 0.5;
        double half = 0.5 * s->Fov * 10 * FramePixelsPerMm(&gScoutFrames[0]);
        StackLine& mm = s->lines[s->LinesInStack / 2];
        mm.Start = IntPoint{RoundToInt(mx - half * cos(s->RefAngle)), RoundToInt(my - half * sin(s->RefAngle))};
        mm.End = IntPoint{RoundToInt(mx + half * cos(s->RefAngle)), RoundToInt(my + half * sin(s->RefAngle))};
        LayOutLines(s, &gScoutFrames[0]);
      }
      UpdateActiveStack(0, 0);
      StoreStackAsLimits();
      break;
    case 20:
      if (!ReadScoutEditNumber(20, &v)) return;
      v = ClampDouble(gScoutLimits.minInterval, v, gScoutLimits.maxInterval);
      if (v < gScoutLimits.gapFactor * gScoutLimits.minThick) v = gScoutLimits.gapFactor * gScoutLimits.minThick;
      if (s->Thick > 0 && gScoutLimits.gapFactor > v / s->Thick && gScoutLimits.gapFactor > 0)
        s->Thick = (float)(v / gScoutLimits.gapFactor);
      s->Interval = (float)v;
      if (!gMultiFrame) LayOutLines(s, &gScoutFrames[0]);
      UpdateActiveStack(0, 0);
      StoreStackAsLimits();
      break;
    case 45:
      if (!ReadScoutEditNumber(45, &v)) return;
      if (v <= gScoutExam.minPrFovRatio) v = gScoutExam.minPrFovRatio;
      if (v >= gScoutExam.maxPrFovRatio) v = gScoutExam.maxPrFovRatio;
      gScoutExam.prFovRatio = v;
      break;
    case 48:
      if (!ReadScoutEditNumber(48, &v)) return;
      SetScoutEditNumber(20, "%.2f", s->Thick + v);
      ApplyScoutEdit(20);
      return;
    default:
      return;
  }
  RefreshScoutValues();
}

// ---- ending ----

void DestroyScoutControls() {
  for (HWND& h : gScoutScreen.controls) {
    if (h) DestroyWindow(h);
    h = nullptr;
  }
}

void ScoutCommand(uint32_t wParam, intptr_t lParam) {
  int32_t id = (int32_t)(wParam & 0xFFFF), note = (int32_t)(wParam >> 16);
  if (!gScoutScreen.up) {
    // Only the exit path reaches here without a screen: it ends the pending request.
    if ((id & 0x7FFF) == 4116 && gScoutSessionActive) {
      AbortScouting();
      return;
    }
    EndScouting();
    return;
  }
  ScoutStack* s = gActiveStack;
  switch (id) {
    case 0:
      AcceptScouting();
      return;
    case 1:
      if (ConfirmScout("Cancel will exit this screen with no changes to the slice placement.\n\nAre you sure that you want "
                  "to cancel?",
                  "Cancel Scouting"))
        LeaveScouting();
      return;
    case 4116:
      LeaveScouting();
      return;
    case 4099:
    case 4100:
      ScrollScoutFrameImage(id == 4099 ? 1 : -1);
      return;
    case 28:
      if (ConfirmScout("Reset will restart with the initial slice placement.\n\nAre you sure that you want to reset?",
                  "Reset Scouting"))
        StartScouting(0, 0, 0, 1);
      return;
    case 2:
      if (s && gCursorType == CursorPresat)
        AddPresatStack(s);
      else if (s && DuplicateStack(s))
        UpdateActiveStack(0, 0);
      break;
    case 30:
      if (gMultiFrame || gMaxPresats <= 0) return;
      EnterPresatMode(&gScoutFrames[0]);
      ShowPresatPanel();
      SetFocus((HWND)gMainWindow);
      break;
    case 3:
    case 6:
      if (gSlabState.threeD && gSlabState.slabCount > 1)
        StepSliceCount(id == 3 ? 1 : -1, LayoutFrame());
      else
        ChangeSliceCount(id == 3 ? 1 : -1, LayoutFrame());
      UpdateActiveStack(0, 0);
      StoreStackAsLimits();
      break;
    case 5:
      if (s && CountStacks() > 1) {
        ScoutStack* prior = s->prior;
        RemoveStack(s);
        gActiveStack = prior;
        UpdateActiveStack(0, 0);
      }
      break;
    case 11:
      if (s) gActiveStack = NextStack(s);
      break;
    case 12:
      if (s) gActiveStack = PriorStack(s);
      break;
    case 8:
      gScoutDisplay.allStacks = !gScoutDisplay.allStacks;
      CheckScoutControl(8, gScoutDisplay.allStacks);
      break;
    case 13:
    case 14:
    case 15:
      SetScoutSlicePen(id == 13 ? 255 : id == 14 ? 128 : 0);
      CheckScoutControl(13, id == 13);
      CheckScoutControl(14, id == 14);
      CheckScoutControl(15, id == 15);
      break;
    case 26:
    case 53: {
      int32_t& mine = id == 26 ? gScoutDisplay.thickness : gScoutDisplay.coverage;
      int32_t& other = id == 26 ? gScoutDisplay.coverage : gScoutDisplay.thickness;
      mine = !mine;
      if (mine) other = 0;
      CheckScoutControl(26, gScoutDisplay.thickness);
      CheckScoutControl(53, gScoutDisplay.coverage);
      break;
    }
    case 34:
      gScoutDisplay.presats = !gScoutDisplay.presats;
      CheckScoutControl(34, gScoutDisplay.presats);
      break;
    case 50:
      gScoutDisplay.perpendicular = !gScoutDisplay.perpendicular;
      CheckScoutControl(50, gScoutDisplay.perpendicular);
      break;
    case 51:
      gScoutDisplay.actualWrap = !gScoutDisplay.actualWrap;
      CheckScoutControl(51, gScoutDisplay.actualWrap);
      break;
    case 52:
      gScoutDisplay.potentialWrap = !gScoutDisplay.potentialWrap;
      CheckScoutControl(52, gScoutDisplay.potentialWrap);
      break;
    case 58:
      gScoutDisplay.intersectionLines = !gScoutDisplay.intersectionLines;
      CheckScoutControl(58, gScoutDisplay.intersectionLines);
      break;
    case 62:
      gScoutDisplay.reverseWindow = !gScoutDisplay.reverseWindow;
      CheckScoutControl(62, gScoutDisplay.reverseWindow);
      break;
    case 36:
      gCursorType = CursorThreePlane;
      BuildThreePlaneStacks(LayoutFrame());
      break;
    case 69:
      if (gCursorType != CursorRadial) BuildRadialStacks(1, LayoutFrame());
      break;
    case 35:
      gCursorType = CursorScoutPlane;
      break;
    case 37:
    case 38:
    case 39:
      gFrameToFile = id - 37;
      for (int c = 37; c <= 39; c++) CheckScoutControl(c, c == id);
      break;
    case 100:
    case 101: {
      int32_t want = id == 100 ? 1 : 3;
      for (int guard = 0; gActiveStack && gActiveStack->LinesInStack != want && guard < 300; guard++) {
        int32_t before = gActiveStack->LinesInStack;
        if (!ChangeSliceCount(before < want ? 1 : -1, LayoutFrame()) || gActiveStack->LinesInStack == before) break;
      }
      UpdateActiveStack(0, 0);
      break;
    }
    case 17:
    case 18:
    case 19:
    case 20:
    case 33:
    case 45:
    case 48:
    case 55:
    case 60:
    case 64:
    case 67:
      if (note == 0x200) ApplyScoutEdit(id);
      return;
    default:
      return;
  }
  PaintScoutPortal();
  PaintScoutInfoPanel();
  ShowScoutStackValues();
  ShowScoutListing();
}

void DoScroll(WindowHandle window, uint32_t scrollCode, WindowHandle scrollBar) {
  if (OperatingMode != ModeScouting) return;  // the filter panel's bars go to the filter panel
  if (!gScoutScreen.up || !scrollBar) return;
  int32_t bar = GetDlgCtrlID((HWND)scrollBar);
  struct Spin {
    int32_t bar, edit;
    double step;
  };
  static const Spin kSpins[] = {{31, 17, 1.0}, {41, 18, 0.1}, {42, 19, 0.1}, {43, 20, 0.1}, {49, 48, 0.1}, {57, 33, 1.0}};
  for (const Spin& sp : kSpins) {
    if (sp.bar != bar) continue;
    double v = 0;
    if (!ReadScoutEditNumber(sp.edit, &v)) v = 0;
    if (scrollCode == SB_LINEUP) v += sp.step;
    else if (scrollCode == SB_LINEDOWN) v -= sp.step;
    else return;
    SetScoutEditNumber(sp.edit, "%.4f", v);
    ApplyScoutEdit(sp.edit);
    return;
  }
}

// The scouting screen's control panel: its controls, their values, the edits and
// spinners, and the commands they send.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "store/geometry.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"
#include "planning/scout_panel_win32.h"


namespace {

const double kPi = 3.141592653589793;

// One row of the control table: window class, caption and the style bits particular to the
// control. PlaceScoutControls adds WS_CHILD and WS_VISIBLE to the style when it creates the
// window.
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
// The check and radio styles are the non-automatic ones, so Windows does not change the mark on a
// click. ScoutCommand flips the stored value and then sets the mark through CheckScoutControl;
// without that second step the box would not follow the value.
const DWORD kPush = BS_PUSHBUTTON, kCheck = BS_CHECKBOX, kRadio = BS_RADIOBUTTON, kGroup = BS_GROUPBOX;
const DWORD kEdit = WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, kSpin = SBS_VERT;

// A row's position is the control's id. The same number indexes gLayout, gScoutScreen.controls and
// gEditProcs, is the child window id, and is the case label in ScoutCommand. Row 17, for instance,
// is the edit beneath label 21, "1st Angle". Inserting or reordering rows shifts the ids, so new
// controls belong at the end, together with a larger kScoutControls.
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
// The window procedure each edit had before SubclassEdits replaced it, by control id. Entries stay
// null for controls that were not subclassed.
WNDPROC gEditProcs[kScoutControls];

// Runs in front of the edit's own procedure and takes just the Enter and Tab characters; other
// messages go on to the saved procedure. Returning 0 for those two characters keeps the edit from
// seeing them, as a single-line edit would answer with a beep. Moving the focus makes the edit
// send its kill-focus notification (0x200), the one on which ScoutCommand applies the value.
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
    // Walks the order cyclically from the edit after the current one and skips those missing,
    // disabled or hidden. From 17 it tries 33, then 19; from 55, the last, it wraps to 60. Step 11
    // comes back to the starting edit, so the search ends even when no other edit can take the
    // focus.
    for (int32_t step = 1; step <= 11; step++) {
      HWND next = gScoutScreen.controls[kEditOrder[(at + step) % 11]];
      if (next && IsWindowEnabled(next) && IsWindowVisible(next)) {
        SetFocus(next);
        // Selects the whole text, so that typing replaces the old number.
        SendMessageA(next, EM_SETSEL, 0, -1);
        break;
      }
    }
    return 0;
  }
  return own ? CallWindowProcA(own, edit, msg, wp, lp) : DefWindowProcA(edit, msg, wp, lp);
}

// Needs the edits to exist already, and must run once for each created window. A second run on the
// same window would save ScoutEditProc as the edit's own procedure, and it would then call itself
// without end.
void SubclassEdits() {
  for (int32_t id : kEditOrder) {
    HWND h = gScoutScreen.controls[id];
    if (!h) continue;
    gEditProcs[id] = (WNDPROC)SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)ScoutEditProc);
  }
}


// Turns RefAngle, in radians, into the displayed degrees, which run the opposite way: 360 minus
// the angle, reduced to a half turn in multi-frame mode and to a full turn otherwise. A RefAngle
// of pi/2 gives 270, shown as 270 in single-frame mode and as 90 in multi-frame mode. The
// correction after fmod covers a RefAngle above a full turn, where the remainder is negative.
void ShowFirstAngle() {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  double m = gMultiFrame ? 180 : 360;
  double v = fmod(360 - s->RefAngle * 180 / kPi, m);
  if (v < 0) v += m;
  SetScoutEditNumber(17, "%.0f", (double)RoundToInt(v));
}

}  // namespace

// ---- the layout ----

namespace {

// Where each control goes; a width not above 0 leaves the control out.
struct ControlRect {
  int32_t x, y, w, h;
};
// Filled by LayOutControls and read by PlaceScoutControls, in pixels of the main window's client
// area.
ControlRect gLayout[kScoutControls];

// The sizes every cell is made of, from the FixedSys text extent of "Cancel".
struct LayoutUnits {
  int32_t cx, cy;       // the extent
  int32_t bw, bh;       // button
  int32_t ew, eh;       // edit
  int32_t lh;           // label
  int32_t sw;           // spinner
};
// Set near the start of LayOutControls; the placing helpers below read it, so they give useful
// cells only after that.
LayoutUnits gUnits;

void HideControl(int32_t id) { gLayout[id] = ControlRect{-1, -1, -1, -1}; }
void SetControlRect(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) { gLayout[id] = ControlRect{x, y, w, h}; }
// Gives 0 for a control that was left out, so callers must place the control before stacking
// something beneath it.
int32_t ControlBottom(int32_t id) { return gLayout[id].w > 0 ? gLayout[id].y + gLayout[id].h : 0; }

// The width of a text in the panel's font, with room for a check box or the
// border of a button.
int32_t TextWidth(HDC dc, const char* text, int32_t extra) {
  SIZE size = {0, 0};
  if (dc) GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
  return size.cx + extra;
}

// A label over its edit with the spinner right of the edit; the cell is as wide as
// the edit and the spinner.
int32_t LayOutTrio(int32_t label, int32_t edit, int32_t spin, int32_t x, int32_t y) {
  const LayoutUnits& u = gUnits;
  SetControlRect(label, x, y, u.ew + u.sw, u.lh);
  SetControlRect(edit, x, y + u.lh, u.ew, u.eh);
  SetControlRect(spin, x + u.ew, y + u.lh, u.sw, u.eh);
  return y + u.lh + u.eh;
}

// The zoom's cell: the label left of the edit on one line.
int32_t LayOutZoomTrio(int32_t label, int32_t edit, int32_t spin, HDC dc, int32_t x, int32_t y) {
  const LayoutUnits& u = gUnits;
  int32_t lw = TextWidth(dc, "Zoom", u.cx / 6);
  SetControlRect(label, x, y, lw, u.lh);
  SetControlRect(edit, x + lw, y, u.ew, u.eh);
  SetControlRect(spin, x + lw + u.ew, y, u.sw, u.eh);
  return y + (u.eh > u.lh ? u.eh : u.lh);
}

// A group box around the controls it names (those laid out), its caption above
// them.
void SetGroupBoxAround(int32_t box, std::initializer_list<int32_t> ids) {
  int32_t l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  for (int32_t id : ids) {
    const ControlRect& c = gLayout[id];
    if (c.w <= 0) continue;
    l = c.x < l ? c.x : l;
    t = c.y < t ? c.y : t;
    r = c.x + c.w > r ? c.x + c.w : r;
    b = c.y + c.h > b ? c.y + c.h : b;
  }
  // r keeps its starting value of -1 when none of the listed controls is laid out; an empty box is
  // then left out as well.
  if (r < 0) {
    HideControl(box);
    return;
  }
  int32_t pad = gUnits.cx / 6;
  SetControlRect(box, l - pad, t - gUnits.lh, r - l + 2 * pad, b - t + gUnits.lh + pad);
}

}  // namespace

// Computes rectangles only and creates no windows. All controls start hidden, then y moves down
// the panel section by section and each section places what its mode needs. Whatever a mode does
// not place keeps its width of -1, and PlaceScoutControls does not create it.
void LayOutControls() {
  for (int32_t id = 0; id < kScoutControls; id++) HideControl(id);
  HFONT font = (HFONT)GetStockObject(SYSTEM_FIXED_FONT);
  HDC dc = GetDC((HWND)gMainWindow);
  HGDIOBJ old = dc ? SelectObject(dc, font) : nullptr;
  // The fallback extent, used when there is no device context or the measurement gives nothing;
  // every other size is a multiple of it and must stay positive.
  SIZE ext = {48, 16};
  if (dc) GetTextExtentPoint32A(dc, "Cancel", 6, &ext);
  if (ext.cx <= 0 || ext.cy <= 0) ext = SIZE{48, 16};
  LayoutUnits& u = gUnits;
  u.cx = ext.cx;
  u.cy = ext.cy;
  u.bw = RoundToInt(1.3 * ext.cx);
  u.bh = RoundToInt(1.9 * ext.cy);
  u.ew = RoundToInt(1.2 * ext.cx);
  u.eh = RoundToInt(1.2 * ext.cy);
  u.lh = RoundToInt(1.4 * ext.cy);
  u.sw = ext.cy;
  // These three flags choose the sections: 3-D drops the stack buttons and adds the slab row, more
  // than one slab drops the mode buttons, and single swaps the file check boxes for the mode
  // buttons.
  bool threeD = gSlabState.threeD != 0, several = gSlabState.slabCount > 1;
  bool single = gScoutScreen.single != 0;
  // The portal takes a square of this side at the left, and the panel starts 20 pixels to the
  // right of it.
  int32_t S = gScoutScreen.side;
  int32_t x0 = S + 20;                           // the row labels
  int32_t xa = x0 + RoundToInt(1.2 * u.bw);      // first button column
  int32_t xb = xa + RoundToInt(1.4 * u.bw);      // second
  int32_t gap = u.cy / 4;

  // The command column.
  int32_t y = u.bh;
  SetControlRect(0, xa, y, u.bw, u.bh);
  SetControlRect(1, xb, y, u.bw, u.bh);
  y += u.bh + u.bh / 2;
  SetControlRect(30, xa, y, u.bw, u.bh);
  SetControlRect(28, xb, y, u.bw, u.bh);
  y += u.bh + RoundToInt(1.5 * u.bh);
  // Labels are lower than buttons; this offset centres them on the button row. With heights of 22
  // and 30 it is 4.
  int32_t labelTop = (u.bh - u.lh) / 2;
  if (threeD) {
    // No stacks to add or pick: the Slice buttons stand in the first column.
    SetControlRect(4, x0, y + labelTop, xa - x0 - gap, u.lh);
    SetControlRect(3, xa, y, u.bw, u.bh);
    y += u.bh + gap;
    SetControlRect(7, x0, y + labelTop, xa - x0 - gap, u.lh);
    SetControlRect(6, xa, y, u.bw, u.bh);
    y += u.bh + gap;
  } else {
    // Each row holds the ids of a label and its two buttons: Add with Stack and Slice, Delete with
    // the same, Select with Next and Prior.
    const int32_t rows[3][3] = {{4, 2, 3}, {7, 5, 6}, {10, 11, 12}};
    for (const auto& r : rows) {
      SetControlRect(r[0], x0, y + labelTop, xa - x0 - gap, u.lh);
      SetControlRect(r[1], xa, y, u.bw, u.bh);
      SetControlRect(r[2], xb, y, u.bw, u.bh);
      y += u.bh + gap;
    }
  }
  SetControlRect(70, xa, y, TextWidth(dc, "Bright Balance", u.cx / 2), u.bh);
  y += u.bh + u.bh / 2;
  if (single) {
    // The mode buttons are measured in their own bold font.
    HGDIOBJ panelFont = dc && gScoutPanel.modeFont ? SelectObject(dc, gScoutPanel.modeFont) : nullptr;
    TEXTMETRICA tm;
    int32_t mh = u.lh;
    // The mode font may be taller than the label height, so the row grows to fit it with 4 pixels
    // to spare.
    if (panelFont && GetTextMetricsA(dc, &tm) && tm.tmHeight + 4 > mh) mh = tm.tmHeight + 4;
    int32_t x = x0;
    // 3-Plane and Radial are offered for a single-slab 2-D exam. Use Scout Plane is offered in 3-D
    // too, again just when there are not several slabs.
    if (!threeD && !several) {
      SetControlRect(36, x, y, TextWidth(dc, "3-Plane", u.cy + u.cx / 3), mh);
      x += gLayout[36].w + gap;
      SetControlRect(69, x, y, TextWidth(dc, "Radial", u.cy + u.cx / 3), mh);
      x += gLayout[69].w + gap;
    }
    if (!several) SetControlRect(35, x, y, TextWidth(dc, "Use Scout Plane", u.cy + u.cx / 3), mh);
    // The panel font must be back in the context here, because the widths measured further down
    // are for controls that use it.
    if (panelFont) SelectObject(dc, panelFont);
    y += mh + u.lh;
  } else {
    y += u.lh;  // the group box's caption
    int32_t x = x0 + u.cx / 3;
    for (int32_t id : {37, 38, 39}) {
      SetControlRect(id, x, y, TextWidth(dc, kControls[id].text, u.cy + u.cx / 3), u.lh);
      x += gLayout[id].w + gap;
    }
    // The box is drawn one label height above the check boxes, in the space added to y before they
    // were placed, and the next section starts from its bottom.
    SetGroupBoxAround(40, {37, 38, 39});
    y = ControlBottom(40) + u.lh;
  }

  // The active stack's values, label-edit-spinner cells in rows.
  y += u.lh;
  int32_t cell = u.ew + u.sw + 2 * gap;
  // Each cell is label, edit, spinner; a first id of -1 marks an empty cell. The fourth row holds
  // the slab thickness and slab oversampling and is placed for 3-D exams alone.
  const int32_t trios[4][3][3] = {
      {{59, 60, 61}, {21, 17, 31}, {32, 33, 57}},
      {{23, 19, 42}, {44, 45, 46}, {-1, -1, -1}},
      {{22, 18, 41}, {24, 20, 43}, {47, 48, 49}},
      {{63, 64, 65}, {66, 67, 68}, {-1, -1, -1}},
  };
  for (int32_t row = 0; row < (threeD ? 4 : 3); row++) {
    int32_t bottom = y;
    for (int32_t k = 0; k < 3; k++) {
      const int32_t* t = trios[row][k];
      if (t[0] < 0) continue;
      bottom = LayOutTrio(t[0], t[1], t[2], x0 + k * cell, y);
    }
    y = bottom + gap;
  }
  // Lists the slab controls for both kinds of exam; in a 2-D exam they have no width here and do
  // not enlarge the box.
  SetGroupBoxAround(29, {59, 60, 61, 21, 17, 31, 32, 33, 57, 23, 19, 42, 44, 45, 46, 22, 18, 41, 24, 20, 43, 47, 48,
                         49, 63, 64, 65, 66, 67, 68});
  y = ControlBottom(29) + u.lh + gap;

  // The display toggles in two columns, and the zoom.
  int32_t left[] = {26, 53, 34, 8}, right[] = {50, 58, 51, 52, 62};
  int32_t leftWidth = 0;
  // The left column takes the width of its longest caption, so that the right column starts at the
  // same x in every row.
  for (int32_t id : left) {
    int32_t w = TextWidth(dc, kControls[id].text, u.cy + u.cx / 3);
    leftWidth = w > leftWidth ? w : leftWidth;
  }
  int32_t ry = y, ly = y;
  for (int32_t id : left) {
    SetControlRect(id, x0, ly, leftWidth, u.lh);
    ly += u.lh;
  }
  for (int32_t id : right) {
    SetControlRect(id, x0 + leftWidth + u.cx, ry, TextWidth(dc, kControls[id].text, u.cy + u.cx / 3), u.lh);
    ry += u.lh;
  }
  // The columns have different numbers of rows, so the zoom goes below whichever ends lower.
  y = (ly > ry ? ly : ry) + gap;
  y = LayOutZoomTrio(54, 55, 56, dc, x0, y);
  SetGroupBoxAround(9, {26, 53, 34, 8, 50, 58, 51, 52, 62, 54, 55, 56});
  y = ControlBottom(9) + u.lh + gap;

  // The colour of the other stacks (2-D exams only).
  if (!threeD) {
    int32_t x = x0;
    for (int32_t id : {13, 14, 15}) {
      SetControlRect(id, x, y, TextWidth(dc, kControls[id].text, u.cy + u.cx / 3), u.lh);
      x += gLayout[id].w + u.cx;
    }
    SetGroupBoxAround(16, {13, 14, 15});
  }

  // Below the portal: the status line across it, then the list of slices, ten text
  // lines above the bottom of the screen.
  int32_t listTop = gImageAreaBottom - 10 * u.cy;
  // On a low screen the list would slide up over the status line; it is held just beneath that
  // line's bottom edge, S + 2 + u.lh.
  if (listTop < S + u.lh + 2) listTop = S + u.lh + 2;
  SetControlRect(27, 0, S + 2, S + 1, u.lh);
  // Asks for eleven lines and is then cut at the bottom of the image area. With 16-pixel text the
  // list starts 160 above the bottom, so 176 is cut to 160. If the list was pushed down below the
  // status line, less remains, but the height is kept to at least one text line.
  int32_t listHeight = 11 * u.cy;
  if (listTop + listHeight > gImageAreaBottom) listHeight = gImageAreaBottom - listTop;
  SetControlRect(25, 0, listTop, S + 1, listHeight > u.cy ? listHeight : u.cy);
  // The original font goes back before the context is released, as GDI expects.
  if (dc) {
    SelectObject(dc, old);
    ReleaseDC((HWND)gMainWindow, dc);
  }
}

// Creates the windows in id order from the rectangles just computed. Handles already stored are
// overwritten without being destroyed, so DestroyScoutControls has to run before a panel is placed
// again. The edits are subclassed last, once their windows exist.
void PlaceScoutControls() {
  LayOutControls();
  HFONT font = (HFONT)GetStockObject(SYSTEM_FIXED_FONT);
  for (int32_t id = 0; id < kScoutControls; id++) {
    const ControlRect& p = gLayout[id];
    if (p.w <= 0) continue;
    const ControlSpec& c = kControls[id];
    const char* text = c.text;
    // With a single frame there is one angle to edit, and the edit next to it holds the radial
    // step, so the two captions change to match.
    if (gScoutScreen.single && id == 21) text = "Angle";
    if (gScoutScreen.single && id == 32) text = "Step";
    // For a child window the menu argument carries the control id. GetDlgCtrlID reads it back, and
    // WM_COMMAND delivers it in the low word that ScoutCommand takes apart.
    HWND h = CreateWindowExA(0, c.cls, text, WS_CHILD | WS_VISIBLE | c.style, p.x, p.y, p.w, p.h,
                             (HWND)gMainWindow, (HMENU)(intptr_t)id, (HINSTANCE)gInstance, nullptr);
    gScoutScreen.controls[id] = h;
    if (h) SendMessageA(h, WM_SETFONT, (WPARAM)font, 0);
  }
  // This bar's position also holds the running first angle for SpinFirstAngleByStep, which is why
  // it gets a range of a full turn.
  if (gScoutScreen.controls[31]) SetScrollRange(gScoutScreen.controls[31], SB_CTL, 0, 360, FALSE);
  if (!gScoutScreen.third && gScoutScreen.controls[39]) EnableWindow(gScoutScreen.controls[39], FALSE);
  SubclassEdits();
}

// The format must take exactly one double. Setting the text does not apply the value: the edit
// then reports a change, while ScoutCommand applies an edit on notification 0x200 alone. The id is
// not range-checked here, so it must be a valid control.
void SetScoutEditNumber(int32_t id, const char* format, double value) {
  char text[64];
  snprintf(text, sizeof(text), format, value);
  if (gScoutScreen.controls[id]) SetWindowTextA(gScoutScreen.controls[id], text);
}

// Accepts a number at the start of the text and ignores what follows, so "12 cm" reads as 12. With
// no leading number, an infinity or a NaN, it returns false and leaves *out as it was, which lets
// callers keep their present value.
bool ReadScoutEditNumber(int32_t id, double* out) {
  if (id < 0 || id >= kScoutControls || !gScoutScreen.controls[id]) return false;
  char text[64] = "";
  GetWindowTextA(gScoutScreen.controls[id], text, sizeof(text));
  char* end = nullptr;
  double v = strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

void EnableScoutControl(int32_t id, bool on) {
  if (id >= 0 && id < kScoutControls && gScoutScreen.controls[id])
    EnableWindow(gScoutScreen.controls[id], on ? TRUE : FALSE);
}

void CheckScoutControl(int32_t id, int32_t on) {
  if (id >= 0 && id < kScoutControls && gScoutScreen.controls[id])
    SendMessageA(gScoutScreen.controls[id], BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Copies the state into the edits, from model to screen. ApplyScoutEdit goes the other way and
// ends by coming through here, so a value it clamped or rounded replaces what was typed.
void ShowScoutStackValues() {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  if (gScoutPanel.rotateBy < 1) gScoutPanel.rotateBy = 1;
  if (gScoutPanel.rotateBy > 180) gScoutPanel.rotateBy = 180;
  SetScoutEditNumber(60, "%.0f", gScoutPanel.rotateBy);
  ShowFirstAngle();
  SetScoutEditNumber(19, "%.2f", s->Fov);
  SetScoutEditNumber(45, "%.3f", gScoutExam.prFovRatio);
  SetScoutEditNumber(18, "%.2f", s->Thick);
  // A presat band has no spacing between slices, so interval and gap are shown as 0 in that mode
  // whatever the stack holds.
  bool presat = gCursorType == CursorPresat;
  double gap = presat ? 0 : s->Interval - s->Thick;
  SetScoutEditNumber(20, "%.2f", presat ? 0 : s->Interval);
  SetScoutEditNumber(48, "%.2f", gap);
  char label[32] = "Gap";
  // The gap is also given as a share of the thickness: 5 thick at an interval of 6 leaves a gap of
  // 1, labelled "Gap 20%". A zero thickness, or a percentage outside the range tested, leaves the
  // plain "Gap".
  if (s->Thick > 0) {
    double percent = gap / s->Thick * 100;
    if (percent > -100 && percent < 999) snprintf(label, sizeof(label), "Gap %d%%", (int)RoundToInt(percent));
  }
  if (gScoutScreen.controls[47]) SetWindowTextA(gScoutScreen.controls[47], label);
  if (gSlabState.threeD) {
    SetScoutEditNumber(64, "%.2f", gSlabState.slabThick);
    SetScoutEditNumber(67, "%.3f", gSlabState.slabOver);
  }
  SetScoutEditNumber(55, "%.2f", gScoutZoom.zoom);
  // The first-angle and rotate-by controls are enabled together from one flag. In scout-plane mode
  // they are left in the state they already have.
  bool turnable = !gScoutDisplay.frameParallel[0];
  if (gCursorType != CursorScoutPlane) {
    EnableScoutControl(60, turnable);
    EnableScoutControl(17, turnable);
    EnableScoutControl(61, turnable);
    EnableScoutControl(31, turnable);
  }
  // Edit 33 has three uses: the step between radial slices, the second angle in multi-frame mode,
  // and otherwise nothing, when it is blanked. ApplyScoutEdit must make the same choice when it
  // reads the edit back.
  if (gCursorType == CursorRadial) {
    SetScoutEditNumber(33, "%.1f", gSlabState.radialStep);
    EnableScoutControl(33, true);
    EnableScoutControl(57, true);
  } else if (gMultiFrame) {
    SetScoutEditNumber(33, "%.0f", (double)RoundToInt(s->RefAngle2 * 180 / kPi));
    EnableScoutControl(33, !gScoutDisplay.frameParallel[1]);
    EnableScoutControl(57, !gScoutDisplay.frameParallel[1]);
  } else if (gScoutScreen.controls[33]) {
    SetWindowTextA(gScoutScreen.controls[33], "");
  }
}

// ---- the list box ----

static void AddLine(HWND list, const char* line) { SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line); }

static void ShowInstructions(HWND list) {
  static const char* const kSeries[] = {
      " Instructions for Multi-Series Scouting:",
      "   1. Right click over a series and scroll the wheel to the desired view or slice.",
  };
  static const char* const kFrames[] = {
      " Instructions for Multi-Frame Scouting:",
      "   1. Right click in a frame and scroll the wheel to the desired view and slice.",
  };
  static const char* const kCommon[] = {
      "   2. Repeat step 1 in the other frames.  Click Reset to start over if necessary.",
      "   3. The first click on a slice cursor control will set the Reference image",
      "       and restrict scrolling in each frame to slices with the same view.",
      "   4. In the upper right, check 1st, 2nd, or 3rd to select a scout image for the scan.",
  };
  static const char* const kSingle[] = {
      " Instructions for Single-Frame Scouting:",
      "   1. Click Presat to plan a presat band instead of slices.",
      "   2. Scroll the mouse wheel to scroll through images.",
      "   3. Right click to re-center the FoV of the active stack at the highlighted location.",
      "   4. After planning the slices, scroll the wheel to the image to keep as the scout.",
      "   5. Click OK or Cancel to exit, or click Reset to start over if necessary.",
  };
  if (!gMultiFrame) {
    for (const char* l : kSingle) AddLine(list, l);
    return;
  }
  // The first step depends on whether a scout series is set in the first slot; the remaining steps
  // are common to both kinds.
  for (const char* l : gScoutSeries[0] ? kSeries : kFrames) AddLine(list, l);
  for (const char* l : kCommon) AddLine(list, l);
}

// Cuts the label to four characters to fit the list's View column. The buffer passed in must hold
// at least five bytes.
static void PlaneLabel(double theta, double phi, double psi, char* out) {
  char label[32] = "";
  FormatPlaneLabel(theta, phi, psi, label, sizeof(label));
  snprintf(out, 5, "%.4s", label);
}

// Rebuilds the list from nothing on each call. With no active stack it stays empty. Every path
// past that point also refreshes the add and delete buttons through EnableAddDelete, so callers
// need not do it themselves.
void ShowScoutListing() {
  HWND list = gScoutScreen.controls[25];
  if (!list) return;
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  ScoutStack* active = gActiveStack;
  if (!active) return;
  if (gScoutScreen.instructions) {
    ShowInstructions(list);
    EnableAddDelete(active->LinesInStack, 1, active->LinesInStack);
    return;
  }
  static const char kHeader[] =
      "    Slice   View   Superior   Anterior       Left     Theta   Phi   Psi     Thickness    FoV (cm)";
  if (gSlabState.threeD) {
    char header[160];
    // The 3-D rows carry no slice number. The first nine characters of the header, the indent and
    // "Slice", are replaced by nine blanks, which keeps the other columns in place.
    snprintf(header, sizeof(header), "         %s", kHeader + 9);
    AddLine(list, header);
  } else {
    AddLine(list, kHeader);
  }
  char line[220], plane[8];
  // In this mode the scan uses the plane of the displayed scout image, so the one row comes from
  // that image's own geometry rather than from a stack. The third centre coordinate changes sign
  // to match the Superior column.
  if (gCursorType == CursorScoutPlane) {
    const ScoutFrame* f = LayoutFrame();
    if (f->image) {
      const ImageChunk* c = f->image;
      PlaneLabel(c->planeAngle1, c->planeAngle2, c->planeAngle3, plane);
      snprintf(line, sizeof(line), " **%5d   %4s   %8.1f   %8.1f   %8.1f     %5d   %3d   %3d     %9.2f    %8.1f", 1,
               plane, -c->sliceCentre3, c->sliceCentre2, c->sliceCentre1, (int)c->planeAngle1, (int)c->planeAngle2,
               (int)c->planeAngle3, (double)c->sliceThickness, (double)c->fovCm);
      AddLine(list, line);
    }
    EnableAddDelete(active->LinesInStack, CountStacks(), CountPrescribedSlices());
    return;
  }
  int32_t number = 0, top = -1;
  ScoutStack* s = gFirstStack;
  // The stacks form a ring, so the walk stops on returning to the first one; guard bounds it if
  // the ring does not close. The slice number runs on across stacks.
  for (int guard = 0; s && guard < kMaxPrescribedSlices + 8; guard++) {
    PlaneLabel(s->Theta, s->Phi, s->Psi, plane);
    for (int32_t i = 0; i < s->LinesInStack; i++) {
      number++;
      // Integer division picks the middle line: index 2 for five lines and also for four. In 3-D
      // this is the one row shown for each slab.
      bool middle = i == s->LinesInStack / 2;
      if (gSlabState.threeD && !middle) continue;
      char slice[8] = "";
      if (!gSlabState.threeD) snprintf(slice, sizeof(slice), "%5d", (int)number);
      const StackLine& l = s->lines[i];
      // The first mark tells the active stack and the second its middle slice, so "**" stands on
      // the middle slice of the active stack.
      snprintf(line, sizeof(line), " %s%s%5s   %4s   %8.1f   %8.1f   %8.1f     %5d   %3d   %3d     %9.2f    %8.1f",
               s == active ? "*" : " ", middle ? "*" : " ", slice, plane, l.Sup, l.Ant, l.Left, s->Theta, s->Phi,
               s->Psi, s->Thick, s->Fov);
      LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line);
      if (s == active && middle && at >= 0) top = (int32_t)at;
    }
    if (gCursorType != CursorRadial) AddLine(list, "");
    s = s->next;
    if (s == gFirstStack) break;
  }
  // Done once all rows are in, because the list box cannot scroll a row to the top before enough
  // rows follow it.
  if (top >= 0) SendMessageA(list, LB_SETTOPINDEX, (WPARAM)top, 0);
  EnableAddDelete(active->LinesInStack, CountStacks(), CountPrescribedSlices());
}

void RefreshScoutValues() {
  PaintScoutPortal();
  PaintScoutInfoPanel();
  ShowScoutStackValues();
}

// ---- applying the edits ----

static void PresatOff() { EnableScoutControl(30, false); }

// The slab thickness of the edit (or as it is when unreadable) in its bounds, and
// the oversampling bounds that follow from it.
static void ApplySlabThickness() {
  // The bounds keep the oversampled slice count between the prescribed lines and 256. With 32
  // lines of 2 and a slab of 64, the factor may run from 32*2/64 = 1 to 2*256/64 = 8; a factor of
  // 1.5 gives 64*1.5/2 = 48 slices. The slab thickness is clamped first because both bounds are
  // divided by it.
  ScoutStack* s = gActiveStack;
  double v = 0;
  if (ReadScoutEditNumber(64, &v) && v > 0) gSlabState.slabThick = v;
  gSlabState.slabThick = ClampDouble(gSlabState.minSlabThick, gSlabState.slabThick, gSlabState.maxSlabThick);
  int32_t lines = s->LinesInStack;
  if (gSlabState.slabThick > 0) {
    gSlabState.minSlabOver = lines * s->Thick / gSlabState.slabThick;
    gSlabState.maxSlabOver = s->Thick * 256 / gSlabState.slabThick;
  }
  gSlabState.slabOver = ClampDouble(gSlabState.minSlabOver, gSlabState.slabOver, gSlabState.maxSlabOver);
  int32_t over = s->Thick > 0 ? RoundToInt(gSlabState.slabThick * gSlabState.slabOver / s->Thick) : lines;
  gSlabState.oversampledSlices = over < lines ? lines : over;
  gScoutLimits.maxSlices = kMaxPrescribedSlices;
}

static void ApplySlabOversampling() {
  ScoutStack* s = gActiveStack;
  double v = 0;
  if (ReadScoutEditNumber(67, &v)) gSlabState.slabOver = v;
  gSlabState.slabOver = ClampDouble(gSlabState.minSlabOver, gSlabState.slabOver, gSlabState.maxSlabOver);
  int32_t lines = s->LinesInStack;
  // A thickness of 0 from a chunk or the console does not divide.
  int32_t over = s->Thick > 0 ? RoundToInt(gSlabState.slabThick * gSlabState.slabOver / s->Thick) : lines;
  if (over < lines) over = lines;
  gSlabState.oversampledSlices = over;
  if (gSlabState.slabThick > 0) gSlabState.slabOver = over * s->Thick / gSlabState.slabThick;
  gScoutLimits.maxSlices = kMaxPrescribedSlices;
}

static void ApplyZoom() {
  double v = 0;
  if (!ReadScoutEditNumber(55, &v)) return;
  ApplyScoutZoom(v);
  InvalidateRect((HWND)gMainWindow, nullptr, FALSE);
}

// Applies one edit to the active stack: read, clamp, store, then recompute what depends on it.
// Branches that return early on unreadable text leave the stack and the typed text alone. Those
// that break reach the shared refresh, which rewrites the edits from the stored values. Most edits
// that affect the plan also disable the Presat button.
void ApplyScoutEdit(int32_t id) {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  double v = 0;
  switch (id) {
    case 17:
      if (!ReadScoutEditNumber(17, &v)) return;
      if (gMultiFrame) {
        double a = fmod((double)RoundToInt(v), 180);
        SetStackAngle(s, 0, a);
        // ShowFirstAngle displays 360 minus this angle, modulo 180. Mirroring it about pi makes
        // the edit show the angle as SetStackAngle left it: 30 degrees becomes 150, and 360 - 150
        // = 210 reduces to 30.
        s->RefAngle = kPi - s->RefAngle;
      } else {
        double a = fmod((double)RoundToInt(v), 360);
        // Brings a negative entry into the full turn before the direction is reversed: -30 becomes
        // 330, stored as 30 degrees in radians. An entry of 0 gives a full turn, which the check
        // after the conversion folds back to 0.
        if (a < 0) a += 360;
        s->RefAngle = (360 - a) * kPi / 180;
        if (s->RefAngle >= 2 * kPi) s->RefAngle -= 2 * kPi;
        int32_t x = 0, y = 0;
        RotateHandleCorner(s, &x, &y);
        RotateStackToPoint(s, x, y, 0);
        UpdateActiveStack(0, 0);
      }
      PresatOff();
      break;
    case 18: {
      // Unlike the other edits, unreadable text does not end this one: the present thickness is
      // clamped and applied again.
      if (!ReadScoutEditNumber(18, &v)) v = s->Thick;
      v = ClampDouble(gScoutLimits.minThick, v, gScoutLimits.maxThick);
      double old = s->Thick;
      // 3-D slices touch, so the interval and both its limits follow the thickness. In 2-D,
      // gapFactor is the smallest allowed ratio of interval to thickness: with a factor of 1 and
      // an interval of 5, a thickness of 6 raises the interval to 6.
      if (gSlabState.threeD) {
        s->Interval = (float)v;
        gScoutLimits.interval = gScoutLimits.minInterval = gScoutLimits.maxInterval = (float)v;
      } else if (v > 0 && gScoutLimits.gapFactor > s->Interval / v) {
        s->Interval = (float)(v * gScoutLimits.gapFactor);
        if (!gMultiFrame) LayOutLines(s, &gScoutFrames[0]);
      }
      s->Thick = (float)v;
      if (gSlabState.threeD && old > 0) {
        // The slab scales with its slices: going from 2 to 3 takes a slab of 64 to 96 before
        // clamping. This needs the thickness from before the change, which is why old is saved
        // above. The oversampling bounds are then recomputed for the new sizes.
        gSlabState.slabThick = ClampDouble(gSlabState.minSlabThick, gSlabState.slabThick * v / old,
                                           gSlabState.maxSlabThick);
        if (gSlabState.slabThick > 0) {
          gSlabState.minSlabOver = s->LinesInStack * v / gSlabState.slabThick;
          gSlabState.maxSlabOver = v * 256 / gSlabState.slabThick;
        }
        gSlabState.slabOver = ClampDouble(gSlabState.minSlabOver, gSlabState.slabOver, gSlabState.maxSlabOver);
      }
      UpdateActiveStack(0, 0);
      StoreStackAsLimits();
      PresatOff();
      break;
    }
    case 19:
      if (!ReadScoutEditNumber(19, &v)) return;
      v = ClampDouble(gScoutLimits.minFov, v, gScoutLimits.maxFov);
      SetScoutEditNumber(19, "%.2f", v);
      s->Fov = (float)v;
      if (!gMultiFrame) {
        // Resizes the middle line about its own midpoint along RefAngle, and LayOutLines runs
        // after it. The field of view is in cm, hence the factor of 10: 24 cm at 2 pixels per mm
        // puts each end 240 pixels from the midpoint.
        StackLine& m = s->lines[s->LinesInStack / 2];
        double mx = (m.Start.x + m.End.x) * 0.5, my = (m.Start.y + m.End.y) * 0.5;
        double half = 0.5 * s->Fov * 10 * FramePixelsPerMm(&gScoutFrames[0]);
        m.Start = IntPoint{RoundToInt(mx - half * cos(s->RefAngle)), RoundToInt(my - half * sin(s->RefAngle))};
        m.End = IntPoint{RoundToInt(mx + half * cos(s->RefAngle)), RoundToInt(my + half * sin(s->RefAngle))};
        LayOutLines(s, &gScoutFrames[0]);
      }
      UpdateActiveStack(0, 0);
      StoreStackAsLimits();
      PresatOff();
      break;
    case 20:
      if (!ReadScoutEditNumber(20, &v)) return;
      v = ClampDouble(gScoutLimits.minInterval, v, gScoutLimits.maxInterval);
      // Keeps the interval large enough that the thickness derived from it below cannot drop under
      // minThick. With a factor of 1.2, an interval of 6 and a thickness of 6, the ratio 1 is too
      // small and the thickness becomes 5.
      if (v < gScoutLimits.gapFactor * gScoutLimits.minThick) v = gScoutLimits.gapFactor * gScoutLimits.minThick;
      if (gScoutLimits.gapFactor > 0 && s->Thick > 0 && gScoutLimits.gapFactor > v / s->Thick)
        s->Thick = (float)(v / gScoutLimits.gapFactor);
      SetScoutEditNumber(20, "%.1f", v);
      s->Interval = (float)v;
      if (!gMultiFrame) LayOutLines(s, &gScoutFrames[0]);
      UpdateActiveStack(0, 0);
      StoreStackAsLimits();
      PresatOff();
      break;
    case 33:
      if (gCursorType == CursorRadial) {
        GetEditAngleWrapped(33, &v, 180);
        gSlabState.radialStep = v;
        BuildRadialStacks(0, LayoutFrame());
      } else if (gMultiFrame) {
        if (!ReadScoutEditNumber(33, &v)) return;
        SetStackAngle(s, 1, fmod((double)RoundToInt(v), 180));
      } else {
        return;
      }
      PresatOff();
      break;
    case 45:
      if (!ReadScoutEditNumber(45, &v)) return;
      if (v <= gScoutExam.minPrFovRatio) v = gScoutExam.minPrFovRatio;
      if (v >= gScoutExam.maxPrFovRatio) v = gScoutExam.maxPrFovRatio;
      gScoutExam.prFovRatio = v;
      PresatOff();
      break;
    case 48:
      // The gap is not stored. It is converted to an interval, 5 thick with a gap of 1 giving 6,
      // and the main window is told that the interval edit lost the focus. That nested command
      // clamps, stores and refreshes, so this one returns directly.
      if (!ReadScoutEditNumber(48, &v)) return;
      SetScoutEditNumber(20, "%.2f", s->Thick + v);
      SendMessageA((HWND)gMainWindow, WM_COMMAND, MAKEWPARAM(20, 0x200), 0);
      return;
    case 55:
      ApplyZoom();
      PresatOff();
      break;
    case 60:
      if (gMultiFrame || !ReadScoutEditNumber(60, &v)) return;
      // Far-off numbers would not fit the step; it is held to 1 .. 180 when shown.
      gScoutPanel.rotateBy = v < 1 ? 1 : v > 180 ? 180 : (int32_t)v;
      break;
    case 64:
      if (!gSlabState.threeD) return;
      ApplySlabThickness();
      PresatOff();
      break;
    case 67:
      if (!gSlabState.threeD) return;
      ApplySlabOversampling();
      PresatOff();
      break;
    default:
      return;
  }
  RefreshScoutValues();
  ShowScoutListing();
}

// ---- ending ----

void DestroyScoutControls() {
  // The handle is cleared along with the window, as the other routines take a null entry to mean
  // that the control is absent.
  for (HWND& h : gScoutScreen.controls) {
    if (h) DestroyWindow(h);
    h = nullptr;
  }
}

// After Add Stack (the button, the popup or the add-stack handle) the pointer is put
// on the new stack's move handle, as the frame's zoom and pan show it; from the
// add-stack handle the new stack is picked up at once and follows the pointer
// until the next release places it.
static void PointerOntoNewStack() {
  gScoutDrag.panMoves = gScoutDrag.rotateMoves = gScoutDrag.otherMoves = 0;
  gScoutDrag.fovWrapX = gScoutDrag.fovWrapY = gScoutDrag.intervalWrapX = gScoutDrag.intervalWrapY = 0;
  gScoutDisplay.bold = 1;
  PaintScoutPortal();
  const StackHandle& h = gActiveStack->handles[HandleMove];
  if (!h.visible || h.x < 0 || h.y < 0) return;
  // The handle's position is in frame coordinates. UseFrameView selects the frame's view,
  // FrameToView converts to the window's client coordinates, and ClientToScreen makes the screen
  // position SetCursorPos needs. The simulated button press takes the client coordinates, so x and
  // y are kept apart from p.
  int32_t x = h.x, y = h.y;
  UseFrameView(HandleFrame(HandleMove));
  FrameToView(&x, &y);
  POINT p = {x, y};
  ClientToScreen((HWND)gMainWindow, &p);
  SetCursorPos(p.x, p.y);
  if (gScoutDrag.newStack == 1) SendMessageA((HWND)gMainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
}

// The frame to scroll shows the reference image of the stack made active, when
// that image belongs to the frame's study.
static void ShowActiveStackReference() {
  if (gActiveStack) ScrollFrameImage(0, gActiveStack->RefImgNum);
}

// The label control of an edit or spinner for the click trace, -1 for none.
static int32_t LabelOf(int32_t id) {
  static const int32_t kPairs[][2] = {{17, 21}, {31, 21}, {18, 22}, {41, 22}, {19, 23}, {42, 23}, {20, 24},
                                      {43, 24}, {33, 32}, {57, 32}, {45, 44}, {46, 44}, {48, 47}, {49, 47},
                                      {55, 54}, {56, 54}, {60, 59}, {61, 59}, {64, 63}, {65, 63}, {67, 66},
                                      {68, 66}, {2, 4},   {3, 4},   {5, 7},   {6, 7},   {11, 10}, {12, 10}};
  for (const auto& p : kPairs)
    if (p[0] == id) return p[1];
  return -1;
}

// The low word of wParam is the control or menu id, the high word the notification. Cases that
// break have changed the plan or the display and share the repaint, refresh and click log at the
// end. Cases that return have done their own work, or need none, and skip that tail.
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
      LogControlClick(id, -1);
      AcceptScouting();
      return;
    case 1:
      LogControlClick(id, -1);
      if (ConfirmScouting(1)) LeaveScouting();
      return;
    case 4116:
      LeaveScouting();
      return;
    case 4099:
    case 4100:
      ScrollScoutFrameImage(id == 4099 ? 1 : -1);
      return;
    case 28:
      LogControlClick(id, -1);
      if (ConfirmScouting(28)) StartScouting(0, 0, 0, 1);
      return;
    // Presat bands and slice stacks are added by different routines. The update and the pointer
    // move follow only when one was really added; a refused or declined request goes straight to
    // the shared refresh.
    case 2: {
      if (!s || !ConfirmDuplicateStack()) break;
      bool added;
      if (gCursorType == CursorPresat) {
        added = AddPresatStack(s) != 0;
      } else {
        added = DuplicateStack(s) != 0;
        if (added) PresatOff();
      }
      if (added && gActiveStack) {
        UpdateActiveStack(0, 0);
        PointerOntoNewStack();
      }
      break;
    }
    case 30:
      // Presat planning needs a single frame and at least one permitted band; otherwise the click
      // just refreshes the panel.
      if (gMultiFrame || gMaxPresats <= 0) break;
      gCursorType = CursorPresat;
      EnterPresatMode(&gScoutFrames[0]);
      ShowPresatPanel();
      SetFocus((HWND)gMainWindow);
      break;
    case 3:
    case 6:
      if (!s) break;
      if (gSlabState.threeD && gSlabState.slabCount > 1)
        StepSliceCount(id == 3 ? 1 : -1, LayoutFrame());
      else
        ChangeSliceCount(id == 3 ? 1 : -1, LayoutFrame());
      UpdateActiveStack(0, 0);
      StoreStackAsLimits();
      PresatOff();
      break;
    case 5:
      if (s && CountStacks() > 1) {
        // The neighbour is read before RemoveStack, since s must not be used afterwards. The count
        // test above keeps the last stack from being deleted, so there is still one to make
        // active.
        ScoutStack* prior = s->prior;
        RemoveStack(s);
        gActiveStack = prior;
        UpdateActiveStack(0, 0);
        if (gCursorType == CursorPresat && gPrescribedPresats > 1) gPrescribedPresats--;
      }
      break;
    case 11:
    case 12:
      if (!s) break;
      gActiveStack = id == 11 ? NextStack(s) : PriorStack(s);
      ShowActiveStackReference();
      break;
    case 8:
      gScoutDisplay.allStacks = !gScoutDisplay.allStacks;
      CheckScoutControl(8, gScoutDisplay.allStacks);
      break;
    case 13:
    case 14:
    case 15:
      SetScoutSlicePen(id == 13 ? 255 : id == 14 ? 128 : 0);
      break;
    case 25:
      // Hands the focus back to the main window, because Windows sends wheel messages to the
      // focused window and the list would otherwise scroll in place of the images.
      SetFocus((HWND)gMainWindow);
      return;
    case 26:
    case 53: {
      // Thickness and coverage exclude each other: switching one on clears the other, while both
      // may be off. Both marks are set again because either value may have changed.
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
      gScoutPanel.perpendicularKept = gScoutDisplay.perpendicular;
      CheckScoutControl(50, gScoutDisplay.perpendicular);
      EnableScoutControl(50, true);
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
    case 35:
      gCursorType = CursorScoutPlane;
      ShowScoutPlanePanel();
      break;
    case 36:
      gCursorType = CursorThreePlane;
      BuildThreePlaneStacks(LayoutFrame());
      ShowThreePlanePanel();
      break;
    case 69:
      // A click while radial mode is already on does not rebuild the stacks, so the present radial
      // plan is kept.
      if (gCursorType == CursorRadial) break;
      BuildRadialStacks(1, LayoutFrame());
      ShowRadialPanel();
      break;
    case 37:
    case 38:
    case 39:
      // Maps ids 37 to 39 to frames 0 to 2, so "2nd" selects frame 1. The controls are check
      // boxes, and the loop makes them behave as one choice by marking just the clicked one.
      gFrameToFile = id - 37;
      for (int c = 37; c <= 39; c++) CheckScoutControl(c, c == id);
      break;
    case 70:
      ScoutBrightBalance();
      break;
    case ScoutItemOneSlice:
    case ScoutItemThreeSlices: {
      // Step toward the wanted count; a refused step ends it with the lines it has.
      int32_t want = id == ScoutItemOneSlice ? 1 : 3;
      for (int guard = 0; gActiveStack && gActiveStack->LinesInStack != want && guard < 2 * kMaxPrescribedSlices;
           guard++) {
        int32_t before = gActiveStack->LinesInStack;
        if (!ChangeSliceCount(before < want ? 1 : -1, LayoutFrame()) || gActiveStack->LinesInStack == before) break;
        UpdateActiveStack(0, 0);
      }
      UpdateActiveStack(0, 0);
      PresatOff();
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
      // 0x200 is the edit's kill-focus notification. The change messages sent while typing are
      // ignored, so half-typed numbers are not applied. Enter, Tab, the spinners and the gap edit
      // all arrive through this same path.
      if (note == 0x200) {
        ApplyScoutEdit(id);
        LogControlClick(id, LabelOf(id));
      }
      return;
    default:
      return;
  }
  PaintScoutPortal();
  PaintScoutInfoPanel();
  ShowScoutStackValues();
  ShowScoutListing();
  LogControlClick(id, LabelOf(id));
}

// ---- spinners ----

// The step of a spinner for the edit's current value.
static double SpinStep(int32_t bar, double value) {
  switch (bar) {
    case 31: case 57: case 65: return 1.0;
    case 41: case 42: case 43: case 49: return 0.1;
    case 46:
      // prFovStep serves only as a switch here; the step itself is 0.025 below a ratio of 1 and
      // 0.05 from there on.
      if (gScoutExam.prFovStep <= 0 || !(gScoutExam.minPrFovRatio < gScoutExam.maxPrFovRatio)) return 0;
      return value < 1.0 ? 0.025 : 0.05;
    case 56: return gScoutZoom.step;
    case 61: return gScoutPanel.rotateBy;
    case 68: {
      // One more oversampled slice.
      ScoutStack* s = gActiveStack;
      if (!s || !(gSlabState.slabThick > 0)) return 0;
      // The change in the factor that yields one more whole slice. With 48 slices of 2, a slab of
      // 64 and a factor of 1.5, it is 49*2/64 - 1.5 = 0.03125. ApplySlabOversampling rounds the
      // result to whole slices again.
      return (gSlabState.oversampledSlices + 1) * s->Thick / gSlabState.slabThick - gSlabState.slabOver;
    }
    default: return 0;
  }
}

// Pairs each spinner with the edit it changes. DoScroll overrides the entry for 61, whose click
// turns the first angle instead of changing the step in edit 60.
static int32_t SpinnerEdit(int32_t bar) {
  static const int32_t kPairs[][2] = {{31, 17}, {41, 18}, {42, 19}, {43, 20}, {46, 45}, {49, 48},
                                      {56, 55}, {57, 33}, {61, 60}, {65, 64}, {68, 67}};
  for (const auto& p : kPairs)
    if (p[0] == bar) return p[1];
  return -1;
}

// The multi-frame rotate-by spinner turns the stack by whole steps while its first
// angle is on a quarter turn, and puts it back to 0 otherwise.
static void SpinFirstAngleByStep(uint32_t code) {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  double first = 0;
  if (!ReadScoutEditNumber(17, &first)) first = 0;
  int32_t a = RoundToInt(fmod(first, 360));
  if (a < 0) a += 360;
  HWND bar = gScoutScreen.controls[31];
  // The test uses the angle shown in edit 17, whereas the step is added to the position kept in
  // scroll bar 31. With a step of 90, up from 0 gives 90 and down from 0 gives -90, wrapped to
  // 270. Once the edit reads 45, the next click takes the other branch and returns both to 0.
  if (a % 90 == 0) {
    int32_t pos = bar ? GetScrollPos(bar, SB_CTL) : 0;
    pos += code == SB_LINEUP ? gScoutPanel.rotateBy : -gScoutPanel.rotateBy;
    pos %= 360;
    if (pos < 0) pos += 360;
    if (bar) SetScrollPos(bar, SB_CTL, pos, TRUE);
    SetStackAngle(s, 0, pos);
    s->RefAngle = kPi - s->RefAngle;
    RefreshScoutValues();
    ShowScoutListing();
  } else {
    if (bar) SetScrollPos(bar, SB_CTL, 0, TRUE);
    SetScoutEditNumber(17, "%.4f", 0);
    // Applies the 0 just written as though the edit had lost the focus, so ApplyScoutEdit does the
    // work and the refresh.
    SendMessageA((HWND)gMainWindow, WM_COMMAND, MAKEWPARAM(17, 0x200), 0);
  }
  LogControlClick(61, 59);
}

// A spinner click does not touch the stack directly. The new number is written into the paired
// edit and a kill-focus notification is sent for it, so typed and spun values go through the same
// limits in ApplyScoutEdit.
void DoScroll(WindowHandle window, uint32_t scrollCode, WindowHandle scrollBar) {
  if (OperatingMode != ModeScouting) return;  // the filter panel's bars go to the filter panel
  if (!gScoutScreen.up || !scrollBar) return;
  // The spinners are scroll bars, which also send thumb and end-of-scroll codes; ignoring these
  // makes one arrow click one step.
  if (scrollCode != SB_LINEUP && scrollCode != SB_LINEDOWN) return;
  int32_t bar = GetDlgCtrlID((HWND)scrollBar);
  if (bar == 61 && gMultiFrame) {
    SpinFirstAngleByStep(scrollCode);
    return;
  }
  int32_t edit = SpinnerEdit(bar);
  if (bar == 61) edit = 17;  // single frame: the rotate-by step turns the first angle
  if (edit < 0 || !gScoutScreen.controls[edit]) return;
  double v = 0;
  if (!ReadScoutEditNumber(edit, &v)) v = 0;
  double step = SpinStep(bar, v);
  v += scrollCode == SB_LINEUP ? step : -step;
  // Four decimals keep small steps such as 0.025 alive until the edit is parsed again, which the
  // two-decimal display formats would not. The refresh then restores the normal format.
  SetScoutEditNumber(edit, "%.4f", v);
  LogControlClick(bar, LabelOf(bar));
  SendMessageA((HWND)gMainWindow, WM_COMMAND, MAKEWPARAM(edit, 0x200), 0);
  PaintScoutPortal();
}

// The scouting screen (operating mode 44): the scout portal on the left of the image
// area, the control panel right of and below it, the commands of its controls, the
// mouse on the stacks' handles, and the way out.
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

struct ScreenState {
  bool up;
  int32_t images[3], startImages[3];
  int32_t single, third;
  ScoutLimits startLimits;
  StudyRecord* study;
  int32_t side;
  HWND controls[kScoutControls];
  HFONT panelFont, annotationFont;
  HPEN pens[ScoutPenCount];
  HBRUSH brushes[ScoutBrushCount];
  int32_t handle;      // the handle being dragged, -1 none
  int32_t sliceGrey;   // 255, 128, 0
  int32_t instructions;
  char label[260];
  IntPoint pointer;     // client coordinates of the last move
  int32_t dragView;     // the stack's view when a turn began
};
ScreenState gScreen;

// ---- the canvas on a device context ----

struct GdiCanvas {
  HDC dc;
};

void CanvasPen(void* c, int32_t pen) {
  if (pen >= 0 && pen < ScoutPenCount && gScreen.pens[pen]) SelectObject(((GdiCanvas*)c)->dc, gScreen.pens[pen]);
}
void CanvasSegment(void* c, IntPoint a, IntPoint b) {
  HDC dc = ((GdiCanvas*)c)->dc;
  MoveToEx(dc, a.x, a.y, nullptr);
  LineTo(dc, b.x, b.y);
}
void CanvasPolygon(void* c, const IntPoint* p, int32_t n) {
  HDC dc = ((GdiCanvas*)c)->dc;
  if (n < 2) return;
  MoveToEx(dc, p[0].x, p[0].y, nullptr);
  for (int32_t i = 1; i < n; i++) LineTo(dc, p[i].x, p[i].y);
  LineTo(dc, p[0].x, p[0].y);
}
void CanvasFill(void* c, const IntPoint* p, int32_t n, int32_t brush) {
  HDC dc = ((GdiCanvas*)c)->dc;
  if (n < 3 || n > 16 || brush < 0 || brush >= ScoutBrushCount || !gScreen.brushes[brush]) return;
  POINT pts[16];
  for (int32_t i = 0; i < n; i++) pts[i] = POINT{p[i].x, p[i].y};
  HGDIOBJ oldBrush = SelectObject(dc, gScreen.brushes[brush]);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  int mode = SetBkMode(dc, TRANSPARENT);
  Polygon(dc, pts, n);
  SetBkMode(dc, mode);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}
void CanvasText(void* c, const char* text, ScoutRect r, uint32_t colour, int32_t opaque) {
  HDC dc = ((GdiCanvas*)c)->dc;
  RECT rect = {r.left, r.top, r.right, r.bottom};
  SetTextColor(dc, RGB((colour >> 16) & 255, (colour >> 8) & 255, colour & 255));
  SetBkColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
  if (gScreen.annotationFont) SelectObject(dc, gScreen.annotationFont);
  DrawTextA(dc, text, -1, &rect, DT_SINGLELINE | DT_NOCLIP | (opaque ? DT_LEFT : DT_CENTER));
}
void CanvasClip(void* c, const ScoutRect* r) {
  HDC dc = ((GdiCanvas*)c)->dc;
  if (!r) {
    SelectClipRgn(dc, nullptr);
    return;
  }
  HRGN region = CreateRectRgn(r->left, r->top, r->right, r->bottom);
  SelectClipRgn(dc, region);
  DeleteObject(region);
}

void CreateDrawingObjects() {
  struct PenSpec {
    int style, width;
    COLORREF colour;
  };
  const PenSpec pens[ScoutPenCount] = {
      {PS_SOLID, 1, RGB(255, 255, 255)}, {PS_SOLID, 1, RGB(255, 0, 0)},     {PS_SOLID, 3, RGB(255, 0, 0)},
      {PS_SOLID, 1, RGB(0, 255, 255)},   {PS_SOLID, 3, RGB(0, 255, 255)},   {PS_DASH, 1, RGB(0, 255, 255)},
      {PS_DOT, 1, RGB(0, 160, 160)},     {PS_SOLID, 1, RGB(0, 160, 160)},   {PS_SOLID, 1, RGB(0, 160, 0)},
      {PS_SOLID, 3, RGB(255, 255, 0)},   {PS_DOT, 1, RGB(160, 160, 0)},     {PS_SOLID, 1, RGB(160, 0, 160)},
      {PS_DASH, 1, RGB(160, 0, 160)},    {PS_SOLID, 3, RGB(255, 0, 255)},   {PS_SOLID, 3, RGB(0, 0, 0)},
      {PS_SOLID, 1, RGB(100, 100, 100)}, {PS_SOLID, 1, RGB(255, 255, 255)},
  };
  for (int i = 0; i < ScoutPenCount; i++) gScreen.pens[i] = CreatePen(pens[i].style, pens[i].width, pens[i].colour);
  gScreen.brushes[BrushRedHatch] = CreateHatchBrush(HS_DIAGCROSS, RGB(128, 0, 0));
  gScreen.brushes[BrushYellowHatch] = CreateHatchBrush(HS_DIAGCROSS, RGB(128, 128, 0));
  gScreen.brushes[BrushSlabHatch] = CreateHatchBrush(HS_CROSS, RGB(0, 160, 160));
  gScreen.brushes[BrushCyan] = CreateSolidBrush(RGB(0, 255, 255));
  gScreen.brushes[BrushDarkCyan] = CreateSolidBrush(RGB(0, 160, 160));
  gScreen.brushes[BrushYellow] = CreateSolidBrush(RGB(255, 255, 0));
  gScreen.brushes[BrushDarkYellow] = CreateSolidBrush(RGB(160, 160, 0));
  gScreen.annotationFont = CreateFontA(-11, 6, 0, 0, 100, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  gScreen.panelFont = CreateFontA(-8, 5, 0, 0, 500, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "FixedSys");
}

void SetSlicePen(int32_t grey) {
  gScreen.sliceGrey = grey;
  if (gScreen.pens[PenSlice]) DeleteObject(gScreen.pens[PenSlice]);
  gScreen.pens[PenSlice] = CreatePen(PS_SOLID, 1, RGB(grey, grey, grey));
}

void DeleteDrawingObjects() {
  for (HPEN& p : gScreen.pens) {
    if (p) DeleteObject(p);
    p = nullptr;
  }
  for (HBRUSH& b : gScreen.brushes) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
  if (gScreen.annotationFont) DeleteObject(gScreen.annotationFont);
  if (gScreen.panelFont) DeleteObject(gScreen.panelFont);
  gScreen.annotationFont = gScreen.panelFont = nullptr;
}

// ---- frames ----

const ImageChunk* ChunkAt(StudyRecord* study, int32_t index) {
  if (!study || !study->images || index < 0 || index >= study->imageCount) return nullptr;
  return study->images[index].imageChunk;
}

void SetUpFrames() {
  int32_t area = gImageAreaBottom < 1280 ? gImageAreaBottom : 1280;
  int32_t s = (int32_t)(0.825 * area);
  if (s < 64) s = 64;
  gScreen.side = s;
  memset(gScoutFrames, 0, sizeof(gScoutFrames));
  gScoutFrameRects[0] = ScoutRect{0, 0, s, s};
  gScoutFrameRects[1] = ScoutRect{0, 0, s / 2, s / 2};
  gScoutFrameRects[2] = ScoutRect{s / 2, 0, s, s / 2};
  gScoutFrameRects[3] = ScoutRect{0, s / 2, s / 2, s};
  memset(gScoutFrameViews, 0, sizeof(gScoutFrameViews));
  gMultiFrame = gScreen.single ? 0 : 1;
  gScoutDisplay.thirdFrame = gScreen.third;
  gScoutFrames[0] = ScoutFrame{s, s, ChunkAt(gScreen.study, gScreen.images[0]), gScreen.images[0]};
  for (int f = 1; f <= 3; f++) {
    int32_t index = gScreen.images[f - 1];
    gScoutFrames[f] = ScoutFrame{s / 2, s / 2, ChunkAt(gScreen.study, index), index};
  }
  if (!gScreen.third) gScoutFrames[3].image = nullptr;
}

void DrawFrameImage(HDC dc, int32_t frame) {
  const ScoutFrame& f = gScoutFrames[frame];
  if (!gScreen.study || f.imageIndex < 0 || f.imageIndex >= gScreen.study->imageCount) return;
  ImageRecord* image = &gScreen.study->images[f.imageIndex];
  if (!image->dibHeader || !image->dibBits) return;
  RenderImage(image);
  const ScoutRect& r = gScoutFrameRects[frame];
  const DibHeader& h = image->dibHeader->header;
  int32_t h2 = h.height < 0 ? -h.height : h.height;
  SetStretchBltMode(dc, COLORONCOLOR);
  if (StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, h.width, h2, image->dibBits,
                    (const BITMAPINFO*)image->dibHeader, DIB_RGB_COLORS,
                    gScoutDisplay.reverseWindow ? NOTSRCCOPY : SRCCOPY) == 0)
    ReportError("PaintScoutImage :", "BitBlt error", ReportTrace | ReportSystemText);
}

// ---- controls ----

void SubclassEdits();

void PlaceControls() {
  int32_t x0 = gScreen.side + 20, bw = 90, bh = 26, ew = 70, y = 10;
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
      {27, 0, gScreen.side + 4, gScreen.side + 1, 20},
      {25, 0, gScreen.side + 28, gScreen.side + 1, 160},
  };
  HFONT font = (HFONT)GetStockObject(ANSI_FIXED_FONT);
  for (const Place& p : places) {
    if (p.w <= 0) continue;
    if (gScreen.single && p.id >= 37 && p.id <= 40) continue;
    if (!gScreen.single && (p.id == 35 || p.id == 36 || p.id == 69)) continue;
    const ControlSpec& c = kControls[p.id];
    const char* text = c.text;
    if (gScreen.single && p.id == 21) text = "Angle";
    if (gScreen.single && p.id == 32) text = "Step";
    HWND h = CreateWindowExA(0, c.cls, text, WS_CHILD | WS_VISIBLE | c.style, p.x, p.y, p.w, p.h,
                             (HWND)gMainWindow, (HMENU)(intptr_t)p.id, (HINSTANCE)gInstance, nullptr);
    gScreen.controls[p.id] = h;
    if (h) SendMessageA(h, WM_SETFONT, (WPARAM)font, 0);
  }
  if (gScreen.controls[31]) SetScrollRange(gScreen.controls[31], SB_CTL, 0, 360, FALSE);
  if (!gScreen.third && gScreen.controls[39]) EnableWindow(gScreen.controls[39], FALSE);
  SubclassEdits();
}

void SetEditNumber(int32_t id, const char* format, double value) {
  char text[64];
  snprintf(text, sizeof(text), format, value);
  if (gScreen.controls[id]) SetWindowTextA(gScreen.controls[id], text);
}

bool ReadEditNumber(int32_t id, double* out) {
  if (!gScreen.controls[id]) return false;
  char text[64] = "";
  GetWindowTextA(gScreen.controls[id], text, sizeof(text));
  char* end = nullptr;
  double v = strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

void Enable(int32_t id, bool on) {
  if (gScreen.controls[id]) EnableWindow(gScreen.controls[id], on ? TRUE : FALSE);
}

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
      HWND next = gScreen.controls[kEditOrder[(at + step) % 11]];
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
    HWND h = gScreen.controls[id];
    if (!h) continue;
    gEditProcs[id] = (WNDPROC)SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)ScoutEditProc);
  }
}

void Check(int32_t id, int32_t on) {
  if (gScreen.controls[id]) SendMessageA(gScreen.controls[id], BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ShowFirstAngle() {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  double m = gMultiFrame ? 180 : 360;
  double v = fmod(360 - s->RefAngle * 180 / kPi, m);
  if (v < 0) v += m;
  SetEditNumber(17, "%.0f", (double)RoundToInt(v));
}

void ShowStackValues() {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  SetEditNumber(60, "%.0f", 90);
  ShowFirstAngle();
  SetEditNumber(19, "%.2f", s->Fov);
  SetEditNumber(45, "%.3f", gScoutExam.prFovRatio);
  SetEditNumber(18, "%.2f", s->Thick);
  bool presat = gCursorType == CursorPresat;
  SetEditNumber(20, "%.2f", presat ? 0 : s->Interval);
  SetEditNumber(48, "%.2f", presat ? 0 : s->Interval - s->Thick);
  SetEditNumber(55, "%.2f", gScoutZoom.zoom > 0 ? gScoutZoom.zoom : 1.0);
  if (gSlabState.threeD) {
    SetEditNumber(64, "%.2f", gSlabState.slabThick);
    SetEditNumber(67, "%.3f", gSlabState.slabOver);
  }
  if (gCursorType == CursorRadial) SetEditNumber(33, "%.1f", gSlabState.radialStep);
  else if (gMultiFrame) SetEditNumber(33, "%.0f", (double)RoundToInt(s->RefAngle2 * 180 / kPi));
  else if (gScreen.controls[33]) SetWindowTextA(gScreen.controls[33], "");
}

void ShowScoutListing() {
  HWND list = gScreen.controls[25];
  if (!list) return;
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  if (!gActiveStack) return;
  if (gScreen.instructions) {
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

void Refresh() {
  PaintScoutPortal();
  PaintScoutInfoPanel();
  ShowStackValues();
}

void ApplyEdit(int32_t id) {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  double v = 0;
  switch (id) {
    case 17:
      if (!ReadEditNumber(17, &v)) return;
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
      if (!ReadEditNumber(18, &v)) v = s->Thick;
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
      if (!ReadEditNumber(19, &v)) return;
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
      if (!ReadEditNumber(20, &v)) return;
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
      if (!ReadEditNumber(45, &v)) return;
      if (v <= gScoutExam.minPrFovRatio) v = gScoutExam.minPrFovRatio;
      if (v >= gScoutExam.maxPrFovRatio) v = gScoutExam.maxPrFovRatio;
      gScoutExam.prFovRatio = v;
      break;
    case 48:
      if (!ReadEditNumber(48, &v)) return;
      SetEditNumber(20, "%.2f", s->Thick + v);
      ApplyEdit(20);
      return;
    default:
      return;
  }
  Refresh();
}

// ---- ending ----

void DestroyControls() {
  for (HWND& h : gScreen.controls) {
    if (h) DestroyWindow(h);
    h = nullptr;
  }
}

bool Confirm(const char* text, const char* caption) {
  return ShowMessageBox(gMainWindow, text, caption, QMB_YESNO | QMB_ICONQUESTION | QMB_SYSTEMMODAL) == 6;  // IDYES
}

void Accept() {
  if (!gActiveStack) return;
  FillReadbackTable(gScoutFrames[gMultiFrame ? 1 : 0].image);
  if (!VerifySliceOrder()) return;
  char path[260];
  if (GetPrescriptionPath(path, sizeof(path))) {
    PrescriptionGeneral general;
    memset(&general, 0, sizeof(general));
    general.imageIndex[0] = gScreen.images[0];
    general.imageIndex[1] = gMultiFrame ? gScreen.images[1] : -1;
    general.imageIndex[2] = gScreen.third ? gScreen.images[2] : -1;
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

void Leave() {
  gReadbackTable.count = 0;
  TransmitScoutValues();
  EndScouting();
  UnlockQmv();
}

int32_t HandleAt(const ScoutStack* s, int32_t x, int32_t y) {
  if (!s) return -1;
  static const int order[] = {0, 1, 12, 2, 3, 6, 5, 4, 7, 8, 9, 10, 14, 15, 13};
  for (int h : order) {
    const StackHandle& hd = s->handles[h];
    if (hd.visible && RegionContainsPoint(&hd.hitRegion, x, y)) return h;
  }
  return -1;
}

int32_t StateOfHandle(int32_t h) {
  switch (h) {
    case 0: return 1;
    case 1: return 2;
    case 12: return 6;
    case 2: return 7;
    case 6: return 5;
    case 5: return 4;
    case 4: return 3;
    case 7: return 14;
    case 8: return 15;
    case 9: return 9;
    case 10: return 10;
    case 14: return 11;
    case 15: return 12;
    case 13: return 8;
    default: return 0;
  }
}

// The hidden pointer of the field-of-view and interval drags: the point whose
// projection gives the value back.
void PlaceVirtualCursor(int32_t state, double value, int32_t* x, int32_t* y) {
  double a = state == 5 ? gActiveStack->RefAngle : gActiveStack->RefAngle - kPi / 2;
  double v = value * 100;
  int32_t bx = RoundToInt(-v * cos(a)), by = RoundToInt(-v * sin(a));
  int32_t W = gImageAreaRight - 1 > 0 ? gImageAreaRight - 1 : 1, H = gImageAreaBottom - 1 > 0 ? gImageAreaBottom - 1 : 1;
  int32_t wx = (int32_t)floor((double)bx / W), wy = (int32_t)floor((double)by / H);
  *x = bx - wx * W;
  *y = by - wy * H;
  gScoutDrag.areaWidth = W + 1;
  gScoutDrag.areaHeight = H + 1;
  if (state == 5) {
    gScoutDrag.fovWrapX = wx;
    gScoutDrag.fovWrapY = wy;
  } else {
    gScoutDrag.intervalWrapX = wx;
    gScoutDrag.intervalWrapY = wy;
  }
}

// The text that follows a drag: the value being changed, near the handle or the
// pointer, kept inside the frame.
void PaintDragReadout(HDC dc) {
  ScoutStack* s = gActiveStack;
  int32_t state = gScoutDrag.state;
  if (!s || s->LinesInStack <= 0 || !state) return;
  char text[160] = "";
  IntPoint at = gScreen.pointer;
  COLORREF colour = RGB(255, 255, 255);
  const StackLine& m = s->lines[s->LinesInStack / 2];
  static const char* const kViews[3] = {"Axial", "Coronal", "Sagittal"};
  switch (state) {
    case 1:
    case 6:
    case 8: {
      double d = sqrt((double)m.Sup * m.Sup + (double)m.Ant * m.Ant + (double)m.Left * m.Left);
      if (!(d > gScoutExam.maxShift)) return;
      snprintf(text, sizeof(text), "%.0f mm from Isocenter", d);
      const StackHandle& h = s->handles[state == 1 ? 0 : state == 6 ? 12 : 13];
      at = IntPoint{h.x, h.y - 15};
      colour = RGB(255, 255, 0);
      break;
    }
    case 2:
    case 7: {
      int32_t view = ViewOfAngles(s->Theta, s->Phi, s->Psi);
      snprintf(text, sizeof(text), "%s", kViews[view >= 0 && view <= 2 ? view : 0]);
      if (view != gScreen.dragView) colour = RGB(255, 255, 0);
      break;
    }
    case 3:
      snprintf(text, sizeof(text), "Slice Thickness = %.1f", s->Thick);
      break;
    case 4:
      snprintf(text, sizeof(text), "Interval = %.1f", s->Interval);
      at = IntPoint{s->handles[HandleInterval].x, s->handles[HandleInterval].y};
      break;
    case 5:
      snprintf(text, sizeof(text), "FoV = %.1f cm", s->Fov);
      at = IntPoint{s->handles[HandleFov].x, s->handles[HandleFov].y};
      break;
    case 9:
    case 10:
    case 11:
    case 12: {
      int32_t n = s->LinesInStack;
      int used = snprintf(text, sizeof(text), "%d Slice%s", (int)n, n >= 2 ? "s" : "");
      if (CountStacks() > 1 && used > 0 && (size_t)used < sizeof(text))
        snprintf(text + used, sizeof(text) - (size_t)used, " of %d", (int)CountPrescribedSlices());
      AppendScanTime(text, sizeof(text), gSlabState.slabCount, gScoutExam.subScanTime, gScoutExam.prFovRatio);
      at.x += 10;
      break;
    }
    case 14:
      snprintf(text, sizeof(text), "3D Slab Thickness = %.1f", gSlabState.slabThick);
      break;
    case 15:
      snprintf(text, sizeof(text), "3D Slab Oversampling = %.3f", gSlabState.slabOver);
      break;
    case 16:
      snprintf(text, sizeof(text), "Step = %.1f", gSlabState.radialStep);
      break;
    default:
      return;
  }
  int32_t f = !gMultiFrame ? 0 : (state == 6 || state == 7 || state == 11 || state == 12) ? 2 : state == 8 ? 3 : 1;
  const ScoutRect& r = gScoutFrameRects[f];
  HGDIOBJ oldFont = SelectObject(dc, gScreen.annotationFont ? (HGDIOBJ)gScreen.annotationFont : GetStockObject(ANSI_VAR_FONT));
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
  int32_t left = at.x < r.left + 3 ? r.left + 3 : at.x;
  if (left + size.cx > r.right - 3) left = r.right - 3 - size.cx;
  int32_t bottom = at.y > r.bottom - 3 ? r.bottom - 3 : at.y;
  int32_t top = bottom - size.cy;
  if (top < r.top + 3) {
    top = r.top + 3;
    bottom = top + size.cy;
  }
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 0));
  SetTextColor(dc, colour);
  TextOutA(dc, left, top, text, (int)strlen(text));
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, oldFont);
}

// Pages the frame to scroll through its series and re-enters the screen on the
// new image; the stacks stay.
void ScrollFrameImage(int32_t step) {
  int32_t frame = gMultiFrame ? (gFrameToFile >= 0 && gFrameToFile <= 2 ? gFrameToFile : 0) : 0;
  int32_t index = gScreen.images[frame];
  char exam[520] = "", pixels[520] = "";
  StudyLivePaths(gScreen.study, exam, sizeof(exam), pixels, sizeof(pixels));
  int sameView = !gMultiFrame || gCurrentRefImage >= 0;
  if (!FindNextFrameImage(gScreen.study, &index, step, sameView, gCurrentRefImage >= 0, exam, pixels)) {
    FlashWindow((HWND)gMainWindow, TRUE);
    return;
  }
  int32_t images[3] = {gScreen.images[0], gMultiFrame ? gScreen.images[1] : -1, gScreen.third ? gScreen.images[2] : -1};
  images[frame] = index;
  StartScouting(images[0], images[1], images[2], 2);
}

}  // namespace

// ---- what others call ----

bool ScoutScreenUp() { return gScreen.up; }
HWND ScoutControl(int32_t id) { return gScreen.up && id >= 0 && id < kScoutControls ? gScreen.controls[id] : nullptr; }
int32_t ScoutPortalSide() { return gScreen.up ? gScreen.side : 0; }

void PaintScoutPortal() {
  if (!gScreen.up) return;
  if (gScoutDisplay.computeOnly) {
    if (gMultiFrame) PaintStacks();
    return;
  }
  HWND window = (HWND)gMainWindow;
  HDC windowDc = GetDC(window);
  if (!windowDc) return;
  HDC dc = CreateCompatibleDC(windowDc);
  int32_t s = gScreen.side;
  HBITMAP bitmap = CreateCompatibleBitmap(windowDc, s, s);
  if (!dc || !bitmap) {
    ReportError(" PaintScoutPortal", "bitmap not created", ReportTrace);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    ReleaseDC(window, windowDc);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all = {0, 0, s, s};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  if (gMultiFrame) {
    for (int f = 1; f <= (gScreen.third ? 3 : 2); f++) DrawFrameImage(dc, f);
    SelectObject(dc, gScreen.pens[PenGrey]);
    MoveToEx(dc, s / 2, 0, nullptr);
    LineTo(dc, s / 2, s);
    MoveToEx(dc, 0, s / 2, nullptr);
    LineTo(dc, s, s / 2);
  } else {
    DrawFrameImage(dc, 0);
  }
  // The frame border: magenta in presat mode, yellow on the reference image.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  if (!gMultiFrame && (gCursorType == CursorPresat ||
                       (gActiveStack && gActiveStack->RefImgNum == gScoutFrames[0].imageIndex))) {
    SelectObject(dc, gScreen.pens[gCursorType == CursorPresat ? PenMagentaThick : PenYellowThick]);
    Rectangle(dc, 1, 1, s - 1 - 1 + 1, s - 1 - 1 + 1);
  }
  SelectObject(dc, oldBrush);
  GdiCanvas gdi = {dc};
  ScoutCanvas canvas = {&gdi, CanvasPen, CanvasSegment, CanvasPolygon, CanvasFill, CanvasText, CanvasClip};
  ScoutCanvas* previous = gScoutCanvas;
  gScoutCanvas = &canvas;
  SetBkMode(dc, TRANSPARENT);
  PaintStacks();
  gScoutCanvas = previous;
  SelectClipRgn(dc, nullptr);
  PaintDragReadout(dc);
  if (!BitBlt(windowDc, 0, 0, s, s, dc, 0, 0, SRCCOPY))
    ReportError("PaintScoutPortal :", "BitBlt error", ReportTrace | ReportSystemText);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(window, windowDc);
}

int StartScouting(int32_t image1, int32_t image2, int32_t image3, int32_t callMode) {
  StudyRecord* study = gScoutSeries[0] ? gScoutSeries[0] : gActiveStudy;
  if (callMode == 2 && gScreen.up) study = gScreen.study;
  if (callMode == 1) {
    image1 = gScreen.startImages[0];
    image2 = gScreen.startImages[1];
    image3 = gScreen.startImages[2];
    study = gScreen.study;
  }
  // Indexes from a file or the console are held to the study's images.
  int32_t count = study ? study->imageCount : 0;
  // Indexes past the study (a prescription file of another series) are held to its
  // last image.
  if (image1 >= count) image1 = count - 1;
  if (image1 < 0 || count <= 0) {
    ShowMessageBox(gMainWindow, "Select one, two, or three images.\n", "Scout image selection",
                   QMB_ICONWARNING | QMB_OK | QMB_SYSTEMMODAL);
    if (gScreen.up) return 1;
    if (gScoutSessionActive) AbortScouting();
    if (OperatingMode == ModeScouting) OperatingMode = ModeIdle;
    return 0;
  }
  if (image2 >= count) image2 = count - 1;
  if (image3 >= count) image3 = count - 1;
  if (callMode == 0) {
    if (gScreen.up) EndScouting();
    memset(&gScreen, 0, sizeof(gScreen));
    gScreen.study = study;
    gScreen.startImages[0] = image1;
    gScreen.startImages[1] = image2;
    gScreen.startImages[2] = image3;
    GrayAllMenus();
    CreateDrawingObjects();
    SetSlicePen(255);
    BuildRotationTables();
    if (study->kind == StudyConsoleScout) {
      ScoutLimits limits;
      static_assert(sizeof(limits) == sizeof(gConsoleScoutLimits), "console limits as the screen keeps them");
      memcpy(&limits, &gConsoleScoutLimits, sizeof(limits));
      LoadScoutLimits(&limits);
      snprintf(gScreen.label, sizeof(gScreen.label), "%s", gScoutImagePath);
    } else {
      DeriveLimitsFromStudy(study, gScreen.label, sizeof(gScreen.label));
    }
    gScreen.startLimits = gScoutLimits;
    TakePresatLimits(&gScoutLimits);
  } else if (callMode == 1) {
    LoadScoutLimits(&gScreen.startLimits);
  }
  gScreen.single = image2 < 0;
  gScreen.third = image3 >= 0;
  gScreen.images[0] = image1;
  gScreen.images[1] = image2 < 0 ? image1 : image2;
  gScreen.images[2] = image3 < 0 ? image1 : image3;
  gScoutStudy = study;
  gScreen.handle = -1;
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
    gScreen.instructions = 1;
    gFrameToFile = 0;
    memset(&gScoutDrag, 0, sizeof(gScoutDrag));
    ResetZoomAndPan();
    if (gMultiFrame || callMode == 1) gSlabState.radialStep = 0;
  }
  SetUpFrames();
  gScreen.up = true;
  if (callMode == 0) PlaceControls();
  char exam[260] = "", prescription[260] = "";
  GetScoutExamPath(exam, sizeof(exam));
  GetPrescriptionPath(prescription, sizeof(prescription));
  ScoutSessionFiles files = {"", study->kind == StudyConsoleScout ? exam : "", "", prescription};
  if (callMode == 2 && gActiveStack) {
    // Re-entered on another image: the stacks stay where they are.
    PaintScoutPortal();
    ShowStackValues();
    ShowScoutListing();
    return 1;
  }
  InitializeStacks(callMode, study->kind == StudyConsoleScout, &files);
  gCurrentRefImage = gMultiFrame ? -1 : (gActiveStack ? gActiveStack->RefImgNum : -1);
  Check(8, gScoutDisplay.allStacks);
  Check(34, gScoutDisplay.presats);
  Check(50, gScoutDisplay.perpendicular);
  Check(51, gScoutDisplay.actualWrap);
  Check(58, gScoutDisplay.intersectionLines);
  Check(13, 1);
  Enable(30, !gMultiFrame && gMaxPresats > 0 && gCursorType != CursorPresat);
  ShowStackValues();
  ShowScoutListing();
  InvalidateRect((HWND)gMainWindow, nullptr, TRUE);
  return 1;
}

void ScoutCommand(uint32_t wParam, intptr_t lParam) {
  int32_t id = (int32_t)(wParam & 0xFFFF), note = (int32_t)(wParam >> 16);
  if (!gScreen.up) {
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
      Accept();
      return;
    case 1:
      if (Confirm("Cancel will exit this screen with no changes to the slice placement.\n\nAre you sure that you want "
                  "to cancel?",
                  "Cancel Scouting"))
        Leave();
      return;
    case 4116:
      Leave();
      return;
    case 4099:
    case 4100:
      ScrollFrameImage(id == 4099 ? 1 : -1);
      return;
    case 28:
      if (Confirm("Reset will restart with the initial slice placement.\n\nAre you sure that you want to reset?",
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
      Enable(30, false);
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
      Check(8, gScoutDisplay.allStacks);
      break;
    case 13:
    case 14:
    case 15:
      SetSlicePen(id == 13 ? 255 : id == 14 ? 128 : 0);
      Check(13, id == 13);
      Check(14, id == 14);
      Check(15, id == 15);
      break;
    case 26:
    case 53: {
      int32_t& mine = id == 26 ? gScoutDisplay.thickness : gScoutDisplay.coverage;
      int32_t& other = id == 26 ? gScoutDisplay.coverage : gScoutDisplay.thickness;
      mine = !mine;
      if (mine) other = 0;
      Check(26, gScoutDisplay.thickness);
      Check(53, gScoutDisplay.coverage);
      break;
    }
    case 34:
      gScoutDisplay.presats = !gScoutDisplay.presats;
      Check(34, gScoutDisplay.presats);
      break;
    case 50:
      gScoutDisplay.perpendicular = !gScoutDisplay.perpendicular;
      Check(50, gScoutDisplay.perpendicular);
      break;
    case 51:
      gScoutDisplay.actualWrap = !gScoutDisplay.actualWrap;
      Check(51, gScoutDisplay.actualWrap);
      break;
    case 52:
      gScoutDisplay.potentialWrap = !gScoutDisplay.potentialWrap;
      Check(52, gScoutDisplay.potentialWrap);
      break;
    case 58:
      gScoutDisplay.intersectionLines = !gScoutDisplay.intersectionLines;
      Check(58, gScoutDisplay.intersectionLines);
      break;
    case 62:
      gScoutDisplay.reverseWindow = !gScoutDisplay.reverseWindow;
      Check(62, gScoutDisplay.reverseWindow);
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
      for (int c = 37; c <= 39; c++) Check(c, c == id);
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
      if (note == 0x200) ApplyEdit(id);
      return;
    default:
      return;
  }
  PaintScoutPortal();
  PaintScoutInfoPanel();
  ShowStackValues();
  ShowScoutListing();
}

void ScoutLButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScreen.up || !gActiveStack) return;
  ScoutStack* s = gActiveStack;
  int32_t px = x, py = y;
  PointerToFrame(gMultiFrame ? 1 : 0, &px, &py);
  int32_t h = HandleAt(s, px, py);
  if (h == 3) {
    ScoutCommand(2, 0);
    return;
  }
  int32_t state = StateOfHandle(h);
  if (!state) return;
  gScoutDrag.state = state;
  gScreen.handle = h;
  gScreen.pointer = IntPoint{x, y};
  gScreen.dragView = ViewOfAngles(s->Theta, s->Phi, s->Psi);
  gScoutDisplay.thicknessDrag = state == 3;
  // The first handle taken on the three frames fixes the reference image: the frame
  // under the point, and every stack is put on its centre.
  if (gMultiFrame && gCurrentRefImage < 0) {
    for (int f = 1; f <= 3; f++) {
      const ScoutRect& r = gScoutFrameRects[f];
      if (!gScoutFrames[f].image || x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
      gCurrentRefImage = gScoutFrames[f].imageIndex;
      CenterStacksOnReference();
      PaintScoutPortal();
      break;
    }
  }
  gScreen.instructions = 0;
  SetCapture((HWND)window);
  if (!gMultiFrame && (state == 4 || state == 5)) {
    // The pointer goes where its projection gives the current value.
    int32_t vx = 0, vy = 0;
    PlaceVirtualCursor(state, state == 5 ? s->Fov : s->Interval, &vx, &vy);
    POINT p = {vx, vy};
    ClientToScreen((HWND)window, &p);
    SetCursorPos(p.x, p.y);
  }
}

void ScoutMouseMove(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScreen.up || !gActiveStack) return;
  ScoutStack* s = gActiveStack;
  int32_t fx = x, fy = y;
  PointerToFrame(gMultiFrame ? 1 : 0, &fx, &fy);
  gScreen.pointer = IntPoint{x, y};
  switch (gScoutDrag.state) {
    case 0:
      gScoutDisplay.pointer = IntPoint{fx, fy};
      PaintScoutPortal();
      return;
    case 1:
    case 6:
    case 8:
      MoveStack(s, x, y);
      break;
    case 2:
    case 7:
      RotateStackToPoint(s, fx, fy, gScoutDrag.state == 7 ? 1 : 0);
      UpdateActiveStack(0, 0);
      break;
    case 3:
      DragThickness(s, x, y);
      break;
    case 4:
      DragInterval(s, x, y);
      UpdateActiveStack(0, 0);
      break;
    case 5:
      DragFov(s, x, y);
      UpdateActiveStack(0, 0);
      break;
    case 9:
    case 10:
      DragSliceCount(x, y, 1);
      break;
    case 11:
    case 12:
      DragSliceCount(x, y, 2);
      break;
    case 14:
      DragSlabThickness(s, x, y);
      break;
    case 15:
      DragSlabOversampling(s, x, y);
      break;
    default:
      return;
  }
  PaintScoutPortal();
  ShowStackValues();
}

void ScoutLButtonUp(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScreen.up) return;
  if (gScoutDrag.state) ReleaseCapture();
  gScoutDrag.state = 0;
  gScoutDrag.clamped = 0;
  gScoutDisplay.bold = 0;
  gScoutDisplay.thicknessDrag = 0;
  gScreen.handle = -1;
  PaintScoutPortal();
  ShowScoutListing();
}

void ScoutRButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScreen.up) return;
  if (!gMultiFrame && x >= 0 && y >= 0 && x < gScreen.side && y < gScreen.side) {
    CenterStackOnImage(gScoutFrames[0].imageIndex);
    ShowScoutListing();
  }
  PaintScoutPortal();
}

void PaintScoutInfoPanel() {
  if (!gScreen.up) return;
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (!dc) return;
  char text[160];
  snprintf(text, sizeof(text), "Total Number of %s:  %-3d   ", gCursorType == CursorPresat ? "Presats" : "Slices",
           (int)CountPrescribedSlices());
  AppendScanTime(text, sizeof(text), gSlabState.slabCount, gScoutExam.subScanTime, gScoutExam.prFovRatio);
  int mode = SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(128, 128, 128));
  SetTextColor(dc, RGB(0, 0, 0));
  RECT r = {gScreen.side + 20, gScreen.side + 30, gImageAreaRight, gScreen.side + 60};
  HFONT title = CreateFontA(-20, 10, 0, 0, 700, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(dc, title);
  DrawTextA(dc, text, -1, &r, DT_NOCLIP | DT_SINGLELINE);
  const ScoutStack* s = gActiveStack;
  if (s && s->LinesInStack > 0) {
    const StackLine& m = s->lines[s->LinesInStack / 2];
    const ScoutFrame& f = gScoutFrames[gMultiFrame ? 1 : 0];
    char centre[64] = "      \nCenter Y (mm):        ";
    double p = f.image && f.image->columns > 0 ? (double)f.width * s->pix_per_mm / f.image->columns : 0;
    if (p > 0) {
      double x = ((m.Start.x + m.End.x) * 0.5 - f.width / 2.0) / p, y = (f.height / 2.0 - (m.Start.y + m.End.y) * 0.5) / p;
      double limit = f.image->fovCm * 10;
      if (fabs(x) < limit && fabs(y) < limit) snprintf(centre, sizeof(centre), "%6.1f\nCenter Y (mm):  %6.1f", x, y);
    }
    char block[256];
    snprintf(block, sizeof(block),
             "Superior (mm):  %6.1f\nAnterior (mm):  %6.1f\n    Left (mm):  %6.1f\n\nCenter X (mm):  %s", m.Sup, m.Ant,
             m.Left, centre);
    SelectObject(dc, gScreen.panelFont ? (HGDIOBJ)gScreen.panelFont : GetStockObject(ANSI_FIXED_FONT));
    RECT b = {r.left, r.top + 40, r.right, r.top + 160};
    DrawTextA(dc, block, -1, &b, DT_NOCLIP);
  }
  SelectObject(dc, old);
  DeleteObject(title);
  SetBkMode(dc, mode);
  ReleaseDC(window, dc);
}

void PaintScoutScreen(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!gScreen.up) return;
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (dc) {
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    RECT below = {0, gScreen.side, gScreen.side + 1, gImageAreaBottom};
    RECT panel = {gScreen.side, 0, gImageAreaRight, gImageAreaBottom};
    FillRect(dc, &below, grey);
    FillRect(dc, &panel, grey);
    DeleteObject(grey);
    ReleaseDC(window, dc);
  }
  PaintScoutInfoPanel();
  PaintScoutPortal();
}

void DoScroll(WindowHandle window, uint32_t scrollCode, WindowHandle scrollBar) {
  if (!gScreen.up || !scrollBar) return;
  int32_t bar = GetDlgCtrlID((HWND)scrollBar);
  struct Spin {
    int32_t bar, edit;
    double step;
  };
  static const Spin kSpins[] = {{31, 17, 1.0}, {41, 18, 0.1}, {42, 19, 0.1}, {43, 20, 0.1}, {49, 48, 0.1}, {57, 33, 1.0}};
  for (const Spin& sp : kSpins) {
    if (sp.bar != bar) continue;
    double v = 0;
    if (!ReadEditNumber(sp.edit, &v)) v = 0;
    if (scrollCode == SB_LINEUP) v += sp.step;
    else if (scrollCode == SB_LINEDOWN) v -= sp.step;
    else return;
    SetEditNumber(sp.edit, "%.4f", v);
    ApplyEdit(sp.edit);
    return;
  }
}

void AbortScouting() {
  gScoutSessionActive = 0;
  gReadbackTable.count = 0;
  TransmitScoutValues();
  EndScouting();
}

void EndScouting() {
  if (gScreen.up) {
    DestroyControls();
    DeleteDrawingObjects();
    FreeStackList();
    FreePresatBands();
    memset(gScoutFrames, 0, sizeof(gScoutFrames));
    gScoutStudy = nullptr;
    gScreen.up = false;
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

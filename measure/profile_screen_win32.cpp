// The intensity profile screen on the main window: its drawing tools and controls,
// the off-screen composition of the four quadrants, the graphs and read-outs, the
// statistics file, and the commands, mouse and keys of the screen.
#include "measure/profile_screen.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "measure/profile_list.h"
#include "state/command_ids.h"
#include "state/main_window.h"
#include "state/window_objects_win32.h"
#include "state/menu_state_win32.h"
#include "display/pointer_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/si_chunks.h"
#include "store/study_holds.h"
#include "store/system_services.h"

namespace {

const int kControls = 40;
const int kInterpPortal = 50;
const double kPi = 3.14159265358979323846;

struct ControlEntry {
  const char* cls;
  const char* text;
  DWORD style;
};

const DWORD kPush = BS_PUSHBUTTON, kRadio = BS_RADIOBUTTON, kLeft = SS_LEFT, kCentre = SS_CENTER;
const DWORD kEditC = WS_BORDER | ES_AUTOHSCROLL | ES_CENTER, kEditR = WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT;

// The position in this table is the control's id: it indexes gPlaces and gControlWindows, is given
// to the window as its child id and comes back with its commands. Inserting an entry shifts the Id
// constants and the numbers used in LayoutProfileControls and Skipped.
const ControlEntry kTable[kControls] = {
    {"BUTTON", "Close", kPush},     {"BUTTON", "<Image", kPush},  {"BUTTON", "Image>", kPush},
    {"BUTTON", "Orig", kPush},      {"BUTTON", "Interp", kPush},  {"STATIC", "Reset", kLeft},
    {"BUTTON", "Profile", kPush},   {"BUTTON", "Screen", kPush},  {"STATIC", "Add", kLeft},
    {"BUTTON", "Profile", kPush},   {"BUTTON", "Cursor", kPush},  {"STATIC", "Delete", kLeft},
    {"BUTTON", "Profile", kPush},   {"BUTTON", "Cursor", kPush},  {"STATIC", "Display", kLeft},
    {"BUTTON", "Active", kPush},    {"BUTTON", "All", kPush},     {"STATIC", "Profile", kLeft},
    {"BUTTON", "Next", kPush},      {"BUTTON", "Prior", kPush},   {"STATIC", "Window", kLeft},
    {"STATIC", "Level", kCentre},   {"EDIT", nullptr, kEditC},    {"STATIC", "Width", kCentre},
    {"EDIT", nullptr, kEditC},      {"STATIC", "Profile", kLeft}, {"BUTTON", "White", kRadio},
    {"BUTTON", "Gray", kRadio},     {"BUTTON", "Black", kRadio},  {"STATIC", "Controls", kLeft},
    {"BUTTON", "White", kRadio},    {"BUTTON", "Gray", kRadio},   {"BUTTON", "Black", kRadio},
    {"STATIC", "Active\nProfile\nData", kLeft}, {"STATIC", "Angle", kCentre}, {"EDIT", nullptr, kEditR},
    {"STATIC", "FOV (cm)", kCentre}, {"EDIT", nullptr, kEditR},  {"STATIC", "Thick (mm)", kLeft},
    {"EDIT", nullptr, kEditR},
};

// The numbers left out belong to the static labels and to the controls 29 to 32, for which
// ProfileCommand has no case.
enum {
  IdClose = 0, IdPrevImage = 1, IdNextImage = 2, IdOrig = 3, IdInterp = 4, IdResetProfile = 6,
  IdResetScreen = 7, IdAddProfile = 9, IdAddCursor = 10, IdDeleteProfile = 12, IdDeleteCursor = 13,
  IdShowActive = 15, IdShowAll = 16, IdNext = 18, IdPrior = 19, IdLevel = 22, IdWidth = 24,
  IdWhite = 26, IdGray = 27, IdBlack = 28, IdAngle = 35, IdFov = 37, IdThick = 39,
};

struct ControlPlace {
  int32_t x, y, w, h;
};

// Null while the screen is down. The drawing functions test the window DC before use, so a late
// call draws nothing.
HDC gWindowDC;
HDC gMemoryDC;
HPEN gPens[8];
HFONT gFont;
HWND gControlWindows[kControls];
// The original window procedures of the edit fields, by control id; ProfileEditProc passes on to
// them whatever it does not handle itself.
WNDPROC gEditProcs[kControls];
ControlPlace gPlaces[kControls];
int32_t gButtonHeight;
// Set once the tools exist and cleared in CloseProfileScreen. The mouse, key and paint handlers
// test it, so that messages arriving outside that span change nothing.
bool gScreenUp;
// The study the screen shows, held while the screen is up: its images are stepped
// through and windowed until the screen is left.
StudyRecord* gHeldStudy = nullptr;
// The print portal lends the screen its slot for the interpolated view; its
// rectangle is given back when the screen ends.
IntRect gSavedInterpPortal;

// Pens are picked by position: 0 to 6 colour the curves, 0, 1 and 7 the band outlines, 2 and 3 the
// cursor pairs on the image, and 4 the handles. kColourNames must keep the same order, because
// DrawProfileInfo names the active curve with it.
const COLORREF kPenColours[8] = {RGB(255, 255, 255), RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),
                                 RGB(0, 255, 255),   RGB(255, 0, 255),   RGB(255, 255, 0), RGB(0, 0, 0)};
const char* const kColourNames[8] = {"White", "Gray", "Red", "Green", "Cyan", "Magenta", "Yellow", "Black"};

HWND Main() { return (HWND)gMainWindow; }

bool IsEdit(int id) { return id == IdLevel || id == IdWidth || id == IdAngle || id == IdFov || id == IdThick; }
// Entries 29 to 32, the second colour group, keep their places in the table but get no window.
bool Skipped(int id) { return id >= 29 && id <= 32; }

// ---- Tools and controls ----

void CreateProfileTools() {
  // The window DC is kept for the life of the screen, so that redraws and text output can share
  // it; ReleaseProfileTools gives it back.
  gWindowDC = GetDC(Main());
  gMemoryDC = CreateCompatibleDC(gWindowDC);
  for (int i = 0; i < 8; i++) gPens[i] = CreatePen(PS_SOLID, 1, kPenColours[i]);
  gFont = CreateFontA(-8, 5, 0, 0, 500, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, "Fixedsys");
}

// The memory DC goes before the pens, so none is still selected into it when it is deleted.
// Clearing the handles makes a second call harmless and tells RedrawProfileScreen that there is
// nothing to draw with.
void ReleaseProfileTools() {
  if (gMemoryDC) DeleteDC(gMemoryDC);
  if (gWindowDC) ReleaseDC(Main(), gWindowDC);
  gMemoryDC = nullptr;
  gWindowDC = nullptr;
  for (HPEN& pen : gPens) {
    if (pen) DeleteObject(pen);
    pen = nullptr;
  }
  if (gFont) DeleteObject(gFont);
  gFont = nullptr;
}

int ScreenRows() { return GetSystemMetrics(SM_CYSCREEN); }

// Derives the positions from the text size, the screen height and the quadrant side, and stores
// them in gPlaces and gButtonHeight without creating a window. It must run before
// CreateProfileControls. The places matter even for controls that are not created, because
// DrawProfileInfo positions its text by two of them.
void LayoutProfileControls() {
  HDC dc = GetDC(Main());
  SIZE d = {0, 0}, ta = {0, 0}, tb = {0, 0};
  GetTextExtentPoint32A(dc, "Display", 7, &d);
  GetTextExtentPoint32A(dc, "Active Slice", 12, &ta);
  bool large = ScreenRows() >= 1024;
  if (large)
    GetTextExtentPoint32A(dc, "Attributes ", 11, &tb);
  else
    GetTextExtentPoint32A(dc, "Active", 6, &tb);
  ReleaseDC(Main(), dc);
  int32_t s = gProfile.side;
  int32_t R = gImageAreaRight < 1280 ? gImageAreaRight : 1280;
  int32_t c = (int32_t)(1.33 * d.cx), b = (int32_t)(2 * d.cy + 0.5), h = (int32_t)(1.5 * d.cy + 0.5);
  int32_t t = (b - d.cy) / 2;
  int rows = ScreenRows();
  // k shrinks the vertical gaps while the button height b stays the same. With b = 32 the row step
  // P is 48 at 1024 rows and 44 at 768.
  double k = rows >= 1024 ? 1.0 : rows == 768 ? 0.75 : rows == 600 ? 0.59 : 1.0;
  int32_t g = (int32_t)(k * b), P = b + (int32_t)(0.5 * k * b);
  int32_t e = (int32_t)(1.25 * c), f = (int32_t)(1.1 * c), w1 = (int32_t)(1.1 * ta.cx), w2 = (int32_t)(1.5 * c);
  int32_t wa = tb.cx;
  // Three buttons of width c at steps of 1.25c span 3.5c, so C0 centres them between the quadrants
  // and R. With R = 1280, s = 512 and c = 64, the free width is 256 - 224 = 32 and C0 is 1024 + 16
  // = 1040.
  int32_t C0 = 2 * s + (int32_t)(0.5 * (R - 2 * s - 3.5 * c));
  // The two columns A and B span 2.25c, and the offset 0.625c centres them under the three top
  // buttons. Labels start at Lc, one button width to the left of A.
  int32_t A = C0 + (int32_t)(0.625 * c), B = A + e, Lc = A - c;
  int32_t Y[13];
  Y[0] = g;
  Y[1] = b + 2 * g;
  for (int i = 2; i <= 7; i++) Y[i] = Y[i - 1] + P;
  Y[8] = Y[7] + h + 1;
  Y[9] = (int32_t)(2 * k * b + Y[8] + t);
  Y[10] = Y[9] + h + 1;
  Y[11] = Y[10] + (int32_t)(1.5 * k * b);
  Y[12] = Y[11] + h + 1 + (int32_t)(1.5 * k * b);
  gButtonHeight = b;
  auto put = [](int id, int32_t x, int32_t y, int32_t w, int32_t hh) { gPlaces[id] = {x, y, w, hh}; };
  put(0, C0, Y[0], c, b);
  put(1, C0 + e, Y[0], c, b);
  put(2, C0 + 2 * e, Y[0], c, b);
  put(3, A, Y[1], c, b);
  put(4, B, Y[1], c, b);
  // Rows 2 to 6 each hold a label and two buttons with consecutive ids: row 3 starts at 5 + 3 = 8,
  // the Add label, followed by the buttons 9 and 10.
  for (int row = 2; row <= 6; row++) {
    int first = 5 + (row - 2) * 3;
    put(first, Lc, Y[row] + t, c, b);
    put(first + 1, A, Y[row], c, b);
    put(first + 2, B, Y[row], c, b);
  }
  put(20, Lc, Y[8] + t, c, b);
  put(21, A, Y[7], c, h);
  put(22, A, Y[8], c, h);
  put(23, B, Y[7], c, h);
  put(24, B, Y[8], c, h);
  for (int row = 9; row <= 10; row++) {
    int first = row == 9 ? 25 : 29;
    put(first, Lc, Y[row], w1, h);
    put(first + 1, A, Y[row], c, h);
    put(first + 2, B, Y[row], c, h);
    put(first + 3, B + f, Y[row], c, h);
  }
  put(33, A - wa, Y[11], wa, 3 * h);
  put(34, A, Y[11], c, h);
  put(35, A, Y[11] + h + 1, c, h);
  put(36, A, Y[12], c, h);
  put(37, A, Y[12] + h + 1, c, h);
  put(38, B, Y[12], w2, h);
  put(39, B, Y[12] + h + 1, c, h);
}

// Stands in front of the edit fields' own procedure to catch Enter and Tab. Moving the focus away
// is what commits a field: it raises EN_KILLFOCUS, the one edit notification that ProfileCommand
// acts on.
LRESULT CALLBACK ProfileEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  int id = GetDlgCtrlID(hwnd);
  WNDPROC old = (id >= 0 && id < kControls) ? gEditProcs[id] : nullptr;
  if (msg == WM_CHAR && wp == 13) {
    SetFocus(Main());
    return 0;
  }
  // Tab goes back and forth between level and width, and round through angle, FOV and thickness.
  // The target's text is selected from its start, up to 5 or 7 characters, so that typing replaces
  // it.
  if (msg == WM_CHAR && wp == 9) {
    int target = id == IdLevel ? IdWidth : id == IdWidth ? IdLevel : id == IdAngle ? IdFov : id == IdFov ? IdThick : IdAngle;
    HWND next = gControlWindows[target];
    if (next) {
      SetFocus(next);
      SendMessageA(next, EM_SETSEL, 0, (target == IdLevel || target == IdWidth) ? 5 : 7);
    }
    return 0;
  }
  return old ? CallWindowProcA(old, hwnd, msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

void CreateProfileControls() {
  // Below 1024 rows the panel has no room for the controls; the Close button alone
  // stays, so that the screen can always be left.
  bool large = ScreenRows() >= 1024;
  for (int id = 0; id < kControls; id++) {
    if (Skipped(id) || (!large && id != IdClose)) continue;
    const ControlPlace& p = gPlaces[id];
    HWND w = CreateWindowExA(0, kTable[id].cls, kTable[id].text ? kTable[id].text : "",
                             kTable[id].style | WS_CHILD | WS_VISIBLE, p.x, p.y, p.w, p.h, Main(),
                             (HMENU)(intptr_t)id, GetModuleHandleA(nullptr), nullptr);
    gControlWindows[id] = w;
    if (!w) continue;
    SendMessageA(w, WM_SETFONT, (WPARAM)gFont, TRUE);
    // The previous procedure is what the call returns. Until it is stored, gEditProcs holds null
    // for this id and ProfileEditProc falls back to DefWindowProcA.
    if (IsEdit(id)) gEditProcs[id] = (WNDPROC)SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)ProfileEditProc);
  }
}

// Each window is destroyed before its saved procedure is cleared, because the messages sent during
// destruction still pass through ProfileEditProc. Null entries stand for controls that were not
// created.
void DestroyProfileControls() {
  for (int id = 0; id < kControls; id++) {
    if (gControlWindows[id]) DestroyWindow(gControlWindows[id]);
    gControlWindows[id] = nullptr;
    gEditProcs[id] = nullptr;
  }
}

void FillProfilePanel() {
  if (!gWindowDC) return;
  RECT r = {gProfile.quads[ProfileQuadFirst].right, 0, gImageAreaRight, gImageAreaBottom};
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(gWindowDC, &r, grey);
  DeleteObject(grey);
}

// Does nothing when the control has no window, as on a screen below 1024 rows, so callers need not
// check.
void ShowEditDouble(int id, double value) {
  if (gControlWindows[id]) SetEditDouble(gControlWindows[id], value);
}
void ShowEditShort(int id, int value) {
  if (gControlWindows[id]) SetEditShort(gControlWindows[id], (int16_t)value);
}
// A missing control, an empty field or text that is no number reads as 0, since atof reports no
// error. The level, width, length and thickness commands clamp the result to their own ranges.
double ReadEdit(int id) {
  char text[81] = "";
  if (gControlWindows[id]) GetWindowTextA(gControlWindows[id], text, sizeof(text));
  return atof(text);
}
// Buttons of style BS_RADIOBUTTON do not check themselves, so all three states are set here. A
// value other than 255, 128 or 0 leaves them all unchecked.
void CheckOutlineButtons(uint8_t value) {
  const int ids[3] = {IdWhite, IdGray, IdBlack};
  const uint8_t values[3] = {255, 128, 0};
  for (int i = 0; i < 3; i++)
    if (gControlWindows[ids[i]])
      SendMessageA(gControlWindows[ids[i]], BM_SETCHECK, value == values[i] ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ShowProfileValues() {
  ProfileRecord* r = gProfile.active;
  if (!r) return;
  ShowEditDouble(IdAngle, ProfileAngleDegrees(r->angle));
  ShowEditDouble(IdFov, r->length);
  ShowEditDouble(IdThick, r->thickness);
}
void ShowWindowValues() {
  if (!gProfile.image) return;
  ShowEditShort(IdLevel, gProfile.image->windowLevel);
  ShowEditShort(IdWidth, gProfile.image->windowWidth);
}

// ---- The interpolated copy ----

ImageRecord* InterpCopy() { return gPortalTable[kInterpPortal].displayCopy; }

// Gives the borrowed slot a square of side pixels at the origin before the copy is built from the
// current image. EnterProfileScreen has to save the slot's own rectangle before the first call.
// After a change of level or width the copy has to be made again.
void MakeProfileInterpCopy() {
  int32_t s = gProfile.side;
  PortalRecord& p = gPortalTable[kInterpPortal];
  p.left = 0;
  p.top = 0;
  p.right = s;
  p.bottom = s;
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  BuildPortalDisplayImage(gProfile.image, kInterpPortal);
  SetCursor(previous);
}

void FreeProfileInterpCopy() { ReleasePortalDisplayCopy(kInterpPortal, nullptr); }

// ---- Composition ----

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

void Cross(HDC dc, int32_t x, int32_t y) {
  Line(dc, x - 5, y - 5, x + 5, y + 5);
  Line(dc, x + 5, y - 5, x - 5, y + 5);
}

// The clip region is reset first because IntersectClipRect can only shrink the current one;
// otherwise going from one quadrant to the next would leave an empty region and nothing would be
// drawn.
void ClipTo(HDC dc, int quad) {
  SelectClipRgn(dc, nullptr);
  const IntRect& q = gProfile.quads[quad];
  IntersectClipRect(dc, q.left, q.top, q.right, q.bottom);
}

void StretchImage(HDC dc, const ImageRecord* image, int32_t x, int32_t y, int32_t size) {
  if (!image || !image->dibHeader || !image->dibBits) return;
  int32_t height = image->dibHeader->header.height;
  if (height < 0) height = -height;
  // StretchDIBits counts source rows from the bottom, while sourceY counts from the top: with 512
  // rows, sourceY 100 and sourceHeight 200, the copy starts at row 212. The header's sign is
  // dropped before this, since it tells the row order and not the size.
  int32_t sy = height - image->sourceY - image->sourceHeight;
  SetStretchBltMode(dc, COLORONCOLOR);
  if (StretchDIBits(dc, x, y, size, size, image->sourceX, sy, image->sourceWidth, image->sourceHeight,
                    image->dibBits, (const BITMAPINFO*)image->dibHeader, DIB_RGB_COLORS, SRCCOPY) == 0)
    ReportError("BeginPaintFromMemory :", "StretchDIBits error", ReportTrace);
}

// Marks the active band on the image with a cross at its middle, an arrow at end 1 and frames
// around the three handles. PlaceProfileHandles comes first because the frames are drawn from the
// rectangles in the record.
void DrawProfileHandles(HDC dc) {
  ProfileRecord* r = gProfile.active;
  if (!r) return;
  PlaceProfileHandles();
  ClipTo(dc, ProfileQuadImage);
  SelectObject(dc, gPens[4]);
  int32_t d = (r->x1 + r->x2) / 2, e = (r->y1 + r->y2) / 2;
  Cross(dc, d, e);
  double a = r->angle;
  // The shaft runs 25 pixels to either side of end 1 along the angle. At angle 0 with end 1 at
  // (100, 100) it goes from x = 75 to 125, and the head strokes end at (114, 95) and (114, 105).
  int32_t tx = r->x1 + (int32_t)(25 * std::cos(a)), ty = r->y1 + (int32_t)(25 * std::sin(a));
  Line(dc, r->x1 - (int32_t)(25 * std::cos(a)), r->y1 - (int32_t)(25 * std::sin(a)), tx, ty);
  double w25 = 25 * kPi / 180;
  Line(dc, tx, ty, (int32_t)(tx - 12 * std::cos(a + w25) + 0.5), (int32_t)(ty - 12 * std::sin(a + w25) + 0.5));
  Line(dc, tx, ty, (int32_t)(tx - 12 * std::cos(a - w25) + 0.5), (int32_t)(ty - 12 * std::sin(a - w25) + 0.5));
  HBRUSH cyan = CreateSolidBrush(kPenColours[4]);
  const IntRect& rot = r->rotationHandle;
  HRGN ellipse = CreateEllipticRgn(rot.left, rot.top, rot.right, rot.bottom);
  if (ellipse) {
    FrameRgn(dc, ellipse, cyan, 1, 1);
    DeleteObject(ellipse);
  }
  const IntRect* boxes[2] = {&r->lengthHandle, &r->widthHandle};
  for (const IntRect* box : boxes) {
    RECT rc = {box->left, box->top, box->right, box->bottom};
    FrameRect(dc, &rc, cyan);
  }
  DeleteObject(cyan);
  SelectClipRgn(dc, nullptr);
}

// Draws one profile's three curves from the point arrays in its record, each clipped to its own
// quadrant over a white base line. The intensity line lies at side - 5, while both derivatives use
// the middle height of the first derivative's quadrant.
void DrawProfileCurves(HDC dc, ProfileRecord* r, HPEN pen) {
  const IntRect& g1 = gProfile.quads[ProfileQuadIntensity];
  const IntRect& g2 = gProfile.quads[ProfileQuadFirst];
  const IntRect& g3 = gProfile.quads[ProfileQuadSecond];
  int32_t ym = (g2.bottom + g2.top + 1) / 2;
  int32_t n = r->sampleCount;
  struct Graph {
    int quad;
    int32_t baseY;
    IntPoint* points;
  } graphs[3] = {{ProfileQuadIntensity, gProfile.side - 5, r->valuePoints},
                 {ProfileQuadFirst, ym, r->firstPoints},
                 {ProfileQuadSecond, ym, r->secondPoints}};
  for (const Graph& g : graphs) {
    const IntRect& q = gProfile.quads[g.quad];
    ClipTo(dc, g.quad);
    SelectObject(dc, gPens[0]);
    Line(dc, q.left + 5, g.baseY, q.right - 5, g.baseY);
    SelectObject(dc, pen);
    // With fewer than two samples there is no line to draw, so a single pixel stands for the
    // curve: LineTo leaves out its end point, and a step of 1 sets just the start.
    if (n < 2) {
      IntPoint p = n == 1 ? g.points[0] : IntPoint{q.left + 5, g.baseY};
      Line(dc, p.x, p.y, p.x + 1, p.y);
    } else {
      MoveToEx(dc, g.points[0].x, g.points[0].y, nullptr);
      for (int32_t i = 1; i < n; i++) LineTo(dc, g.points[i].x, g.points[i].y);
    }
  }
  (void)g1;
  (void)g3;
  SelectClipRgn(dc, nullptr);
}

void DrawProfileGraphs(HDC dc) {
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, gFont);
  const IntRect& g1 = gProfile.quads[ProfileQuadIntensity];
  const IntRect& g2 = gProfile.quads[ProfileQuadFirst];
  const IntRect& g3 = gProfile.quads[ProfileQuadSecond];
  RECT t1 = {g1.right - 100, g1.top + 5, g1.right, g1.top + 105};
  DrawTextA(dc, "Intensity", -1, &t1, DT_NOCLIP);
  RECT t2 = {g2.right - 140, g2.bottom - 25, g2.right, g2.bottom};
  DrawTextA(dc, "1st Derivative", -1, &t2, DT_NOCLIP);
  RECT t3 = {g3.left + 5, g3.bottom - 25, g3.right, g3.bottom};
  DrawTextA(dc, "2nd Derivative", -1, &t3, DT_NOCLIP);
  SelectObject(dc, oldFont);
  ProfileRecord* r = gProfile.head;
  int32_t counter = 0;
  // The list is a ring, so the walk ends on coming back to the head; the null test covers an empty
  // list. Colours follow the list position modulo 7 and are assigned to hidden profiles too, since
  // the cursors and the information text read colourIndex afterwards.
  while (r) {
    r->colourIndex = counter++ % 7;
    if (!gProfile.displayActive || r == gProfile.active) DrawProfileCurves(dc, r, gPens[r->colourIndex]);
    r = r->next;
    if (r == gProfile.head) break;
  }
}

// Turns a cursor's image point into millimetres from the middle of the whole matrix: the distance
// from centreX is divided by gProfile.m and the shift of the shown part added. With centreX 256,
// gProfile.m 2, a point at 306 and the full matrix shown, x is 25. y is negated, so that up counts
// as positive.
void CursorMm(const ProfileCursor& c, double* x, double* y) {
  const ProfileImage& v = gProfile.sampling;
  double p = v.pixelsPerMm;
  *x = (c.points[0].x - gProfile.centreX) / gProfile.m + (v.vw / 2 + v.vx - v.cols / 2) / p;
  *y = -(c.points[0].y - gProfile.centreY) / gProfile.m - (v.vy + v.vh / 2 - v.rows / 2) / p;
}

void DrawCursorReadouts(HDC dc, bool both) {
  ProfileRecord* r = gProfile.active;
  double X[4] = {0}, Y[4] = {0};
  int32_t q[4] = {0};
  int count = both ? 4 : 2;
  // ComputeCursorPoints returns the index of the cursor's sample, kept in q for the graph values
  // below. It runs before CursorMm, which reads the cursor's points.
  for (int i = 0; i < count; i++) {
    q[i] = ComputeCursorPoints(i);
    CursorMm(r->cursors[i], &X[i], &Y[i]);
  }
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 0));
  HGDIOBJ oldFont = SelectObject(dc, gFont);
  const IntRect& im = gProfile.quads[ProfileQuadImage];
  char text[400];
  RECT rc = {im.left + 5, im.top + 5, im.right, im.top + 105};
  double d12 = std::hypot(X[0] - X[1], Y[0] - Y[1]), d34 = std::hypot(X[2] - X[3], Y[2] - Y[3]);
  if (both)
    snprintf(text, sizeof(text),
             "Cur1: X= %-7.2f Y= %-7.2f\nCur2: X= %-7.2f Y= %-7.2f\nCur3: X= %-7.2f Y= %-7.2f\nCur4: X= %-7.2f Y= %-7.2f",
             X[0], Y[0], X[1], Y[1], X[2], Y[2], X[3], Y[3]);
  else
    snprintf(text, sizeof(text), "Cur1: X= %-7.2f Y= %-7.2f\nCur2: X= %-7.2f Y= %-7.2f", X[0], Y[0], X[1], Y[1]);
  DrawTextA(dc, text, -1, &rc, 0);
  if (both)
    snprintf(text, sizeof(text), "Dist 1-2= %-7.2f\n\nDist 3-4= %-7.2f", d12, d34);
  else
    snprintf(text, sizeof(text), "Dist 1-2= %-7.2f", d12);
  // DT_CALCRECT measures the text without drawing it, so that the distances can be set against the
  // right edge of the image quadrant at their real width.
  RECT calc = rc;
  DrawTextA(dc, text, -1, &calc, DT_CALCRECT);
  int32_t width = calc.right - calc.left;
  RECT right = {im.right - width, rc.top, im.right, rc.bottom};
  DrawTextA(dc, text, -1, &right, 0);
  // While a handle is being dragged the graph values are left out; ProfileLButtonUp samples again
  // when such a drag ends. The test relies on the handle states lying together between
  // ProfileDragRotate and ProfileDragWidth.
  if (gProfile.drag < ProfileDragRotate || gProfile.drag > ProfileDragWidth) {
    const int quads[3] = {ProfileQuadIntensity, ProfileQuadFirst, ProfileQuadSecond};
    for (int g = 0; g < 3; g++) {
      const double* values = g == 0 ? r->values : g == 1 ? r->first : r->second;
      const IntRect& gq = gProfile.quads[quads[g]];
      // Values are cut towards zero, so -3.7 shows as -3. A profile without samples shows 0 and
      // the array is not read.
      auto value = [&](int i) { return r->sampleCount > 0 ? (int)values[q[i]] : 0; };
      snprintf(text, sizeof(text), "Cur1 = %-5d\nCur2 = %-5d\n", value(0), value(1));
      RECT a = {gq.left + 5, gq.top + 5, gq.right, gq.top + 105};
      DrawTextA(dc, text, -1, &a, 0);
      if (both) {
        snprintf(text, sizeof(text), "Cur3 = %-5d\nCur4 = %-5d\n", value(2), value(3));
        RECT b = {gq.left + 5, gq.top + 40, gq.right, gq.top + 140};
        DrawTextA(dc, text, -1, &b, 0);
      }
    }
  }
  SelectObject(dc, oldFont);
  SetBkMode(dc, TRANSPARENT);
}

// k is 0 or 2 and stands for that cursor and the next. On the image the first pair is red and the
// second green; in the graphs both take the active curve's colour, which DrawProfileGraphs must
// have assigned before.
void DrawCursorPair(HDC dc, int k) {
  ProfileRecord* r = gProfile.active;
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, gFont);
  for (int i = k; i <= k + 1; i++) ComputeCursorPoints(i);
  for (int quad = 0; quad < 4; quad++) {
    ClipTo(dc, quad);
    SelectObject(dc, quad == ProfileQuadImage ? gPens[k == 0 ? 2 : 3] : gPens[r->colourIndex]);
    for (int i = k; i <= k + 1; i++) {
      IntPoint p = r->cursors[i].points[quad];
      char number[8];
      snprintf(number, sizeof(number), "%1d", i + 1);
      RECT rc = {p.x - 6, p.y - 18, p.x + 6, p.y - 6};
      DrawTextA(dc, number, -1, &rc, DT_CENTER | DT_SINGLELINE);
      Cross(dc, p.x, p.y);
    }
  }
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, oldFont);
}

// Cursors are handled in pairs, so the first of each pair is tested for both. The read-outs follow
// the marks, and their opaque background keeps the numbers readable where the two overlap.
void DrawProfileCursors(HDC dc) {
  ProfileRecord* r = gProfile.active;
  if (!r || !(r->cursors[0].present || r->cursors[2].present)) return;
  if (r->cursors[0].present) DrawCursorPair(dc, 0);
  if (r->cursors[2].present) DrawCursorPair(dc, 2);
  DrawCursorReadouts(dc, r->cursors[2].present != 0);
}

// Moves both ends by half the thickness at right angles to the band. At angle 0, with gProfile.m 2
// and thickness 10, the long sides lie 10 pixels above and below the centre line. The fifth point
// repeats the first because Polyline does not close the figure.
void DrawProfileOutline(HDC dc, const ProfileRecord* r) {
  int pen = r->outline[0] == 0 ? 7 : r->outline[0] == 128 ? 1 : 0;
  SelectObject(dc, gPens[pen]);
  ClipTo(dc, ProfileQuadImage);
  double h = gProfile.m * r->thickness / 2, a = r->angle;
  double hs = h * std::sin(a), hc = h * std::cos(a);
  POINT p[5] = {{RoundToInt(r->x2 + hs), RoundToInt(r->y2 - hc)},
                {RoundToInt(r->x2 - hs), RoundToInt(r->y2 + hc)},
                {RoundToInt(r->x1 - hs), RoundToInt(r->y1 + hc)},
                {RoundToInt(r->x1 + hs), RoundToInt(r->y1 - hc)},
                {0, 0}};
  p[4] = p[0];
  Polyline(dc, p, 5);
  SelectClipRgn(dc, nullptr);
}

void DrawProfileOutlines(HDC dc) {
  if (gProfile.displayActive) {
    if (gProfile.active) DrawProfileOutline(dc, gProfile.active);
    return;
  }
  ProfileRecord* r = gProfile.head;
  while (r) {
    DrawProfileOutline(dc, r);
    r = r->next;
    if (r == gProfile.head) break;
  }
}

// Composes the four quadrants in a bitmap and copies it to the window in one step, so that no
// half-drawn state shows. DrawProfileGraphs precedes DrawProfileCursors because it sets the colour
// indices the cursors use; the outlines are drawn last and lie on top.
void RedrawProfileScreen() {
  if (!gScreenUp || !gWindowDC || !gMemoryDC) return;
  int32_t side = 2 * gProfile.side;
  if (side <= 0) return;
  // The bitmap is made from the window DC: a new memory DC holds a monochrome bitmap, and one made
  // compatible with it would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(gWindowDC, side, side);
  CheckBitmapCreated(bitmap, " BeginPaintFromMemory");
  if (!bitmap) return;
  HGDIOBJ oldBitmap = SelectObject(gMemoryDC, bitmap);
  HGDIOBJ oldPen = SelectObject(gMemoryDC, gPens[0]);
  PatBlt(gMemoryDC, 0, 0, side, side, BLACKNESS);
  const ImageRecord* shown = gProfile.interpView && InterpCopy() ? InterpCopy() : gProfile.image;
  StretchImage(gMemoryDC, shown, 0, 0, gProfile.side);
  DrawProfileHandles(gMemoryDC);
  DrawProfileGraphs(gMemoryDC);
  DrawProfileCursors(gMemoryDC);
  DrawProfileOutlines(gMemoryDC);
  if (!BitBlt(gWindowDC, 0, 0, side, side, gMemoryDC, 0, 0, SRCCOPY))
    ReportError("PaintFromMemory :", "BitBlt error", ReportTrace | ReportSystemText);
  SelectObject(gMemoryDC, oldPen);
  // The old bitmap is selected back first, since a bitmap cannot be deleted while it is selected
  // into a DC; without this each redraw would leak one.
  SelectObject(gMemoryDC, oldBitmap);
  DeleteObject(bitmap);
}

// ---- The information text ----

void DrawProfileInfo() {
  ProfileRecord* r = gProfile.active;
  ImageRecord* image = gProfile.image;
  if (!gScreenUp || !r || !image || !gWindowDC) return;
  double right, up;
  ProfileCentreMm(&right, &up);
  // Has to run before the text is built, which adds patientOffset to the slice centre.
  ComputeProfilePatientOffset();
  if (!image->study || !image->study->indexChunk || !image->imageChunk) return;
  const ImageChunk* chunk = image->imageChunk;
  int echo, perSlice, slices, scan;
  // An image with a scout chunk takes its echo, slice and scan numbers from there; otherwise they
  // come from the image chunk and the study's scan chunk. Without a scan chunk perSlice is 1,
  // which also leaves out the image line.
  if (image->scoutChunk) {
    echo = image->scoutChunk->image.echoNumber;
    perSlice = image->scoutChunk->scoutImagesPerSlice;
    slices = image->scoutChunk->scoutSlices;
    scan = image->scoutChunk->scoutScanNumber;
  } else {
    const ScanChunk* sc = image->study->scanChunk;
    echo = chunk->echoNumber;
    perSlice = sc ? sc->imagesPerSlice : 1;
    slices = sc ? sc->slices : 0;
    scan = sc ? sc->scanNumber : 0;
  }
  char imageText[64] = "";
  if (perSlice != 1) snprintf(imageText, sizeof(imageText), "Image #:\t%d of %d  ", echo, perSlice);
  // The text goes straight to the window over what was there before. The opaque grey background
  // and the trailing spaces wipe out a longer earlier value, so the panel need not be filled
  // between updates.
  int bk = SetBkMode(gWindowDC, OPAQUE);
  SetBkColor(gWindowDC, RGB(128, 128, 128));
  int32_t left = gPlaces[IdAddProfile].x;
  int32_t top = gPlaces[IdFov].y + 2 * gButtonHeight + 1;
  char text[512];
  snprintf(text, sizeof(text), "Sup:\t\t%-+7.2f     \nAnt:\t\t%-+7.2f     \nLeft:\t\t%-+7.2f     \n\n",
           chunk->sliceCentre3 + r->patientOffset[0], chunk->sliceCentre2 + r->patientOffset[1],
           chunk->sliceCentre1 + r->patientOffset[2]);
  RECT rc = {left, top, gImageAreaRight, top + 70};
  DrawTextA(gWindowDC, text, -1, &rc, DT_NOCLIP | DT_EXPANDTABS);
  snprintf(text, sizeof(text), "Center X:\t%-+7.2f    \nCenter Y:\t%-+7.2f    \n", right, up);
  // The new rectangle is complete before it is assigned, so both uses of rc.bottom mean the block
  // above: after a bottom of 270 the next block runs from 271 to 321.
  rc = {left, rc.bottom + 1, gImageAreaRight, rc.bottom + 51};
  DrawTextA(gWindowDC, text, -1, &rc, DT_NOCLIP | DT_EXPANDTABS);
  snprintf(text, sizeof(text), "Scan #:\t\t%d\nSlice #:\t\t%d of %d     \n%s\n\nActive\nGraph\nColor:\t\t%s        \n",
           scan, chunk->sliceNumber, slices, imageText, kColourNames[r->colourIndex % 7]);
  rc = {left, rc.bottom + 1, gImageAreaRight, rc.bottom + 51};
  DrawTextA(gWindowDC, text, -1, &rc, DT_NOCLIP | DT_EXPANDTABS);
  SetBkMode(gWindowDC, bk);
}

// ---- The statistics file ----

// Number 0 starts the file anew; the others are added to it, so that after a line
// drag it holds every profile of the list.
void WriteProfileStatsToFile(const ProfileRecord* r, int32_t number) {
  char folder[kIniTextSize] = "";
  if (!gProgramIniPath[0]) return;
  ReadIni(folder, gProgramIniPath, "MenuSettings", "ProfileDir", "", 0, 0);
  // Ends the folder name at 260 characters at most, which leaves room in path for the file name.
  folder[260] = 0;
  if (!folder[0] || strcmp(folder, kIniKeyNotFound) == 0) return;
  char path[600];
  snprintf(path, sizeof(path), "%s\\ProfileIntensity.txt", folder);
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            number == 0 ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    char message[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, message,
                   sizeof(message), nullptr);
    ShowMessageBox(gMainWindow, message, "WriteProfileStatsToFile Create Data File error",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError("Profile", "WriteProfileStatsToFile Create Data File error.", ReportTrace);
    return;
  }
  // OPEN_ALWAYS leaves the position at the start of an existing file; without the seek, each later
  // profile would overwrite the text of profile 0.
  if (number != 0) SetFilePointer(file, 0, nullptr, FILE_END);
  const size_t size = 64 * 1024;
  char* text = (char*)malloc(size);
  if (text) {
    time_t now = time(nullptr);
    const char* when = ctime(&now);
    char stamp[32] = "";
    // ctime gives the weekday and a space in 4 characters, then 20 characters of date and time,
    // then a line feed. Skipping 4 and copying 20 keeps the middle part alone.
    if (when && strlen(when) > 4) snprintf(stamp, sizeof(stamp), "%.20s", when + 4);
    const StudyRecord* study = gProfile.image ? gProfile.image->study : nullptr;
    const char* id = study && study->patientChunk ? study->patientChunk->patientId : "";
    char idText[66];
    snprintf(idText, sizeof(idText), "%.65s", id);
    int32_t studyNumber = study && study->scanChunk ? study->scanChunk->studyNumber : 0;
    int32_t scan = study && study->scanChunk ? study->scanChunk->scanNumber : 0;
    size_t n = FormatProfileStats(text, size, stamp, idText, studyNumber, scan, number, r->values, r->sampleCount);
    DWORD written = 0;
    WriteFile(file, text, (DWORD)n, &written, nullptr);
    free(text);
  }
  CloseHandle(file);
}

// Numbers run from 0 in ring order, so the head restarts the file and the others are appended.
// Starting at another number would leave the text of an earlier run in place.
void WriteAllProfileStats() {
  ProfileRecord* r = gProfile.head;
  int32_t number = 0;
  while (r) {
    WriteProfileStatsToFile(r, number++);
    r = r->next;
    if (r == gProfile.head) break;
  }
}

// ---- Images ----

bool UsableImage(const ImageRecord* image) {
  // The pixels are needed for sampling, the header and bits for StretchImage, and the image chunk
  // for the information text.
  return image && image != gBlankImage && image->pixels && image->dibHeader && image->dibBits && image->imageChunk;
}

// The screen draws and samples its bands in the square image quadrant with one
// scale for both axes: an image shown stretched (its shown part not square) would
// be measured wrongly, so it is not taken.
static bool ShownSquare(const ImageRecord* image) { return image->sourceWidth == image->sourceHeight; }

// I shows its own window everywhere on this screen, without the ROI windows.
void TakeImage(ImageRecord* image) {
  // The image loses its mask for good here: it is freed and the pointer cleared before
  // update_image runs. The index stored below is what StepImage counts from.
  free(image->roiMask);
  image->roiMask = nullptr;
  update_image(image);
  gProfile.imageIndex = image->imageIndex;
  SetProfileImage(image, ProfileQuadrantSide(gImageAreaBottom), gImageAreaRight, gImageAreaBottom);
}

// Steps through the study's images as a ring: with 20 images, index 19 plus 1 wraps to 0, and 0
// minus 1 to 19. An unusable or non-square neighbour is refused before anything is released, so
// the screen stays on the present image; it is not stepped over.
void StepImage(int step) {
  StudyRecord* study = gProfile.image ? gProfile.image->study : nullptr;
  if (!study || !study->images || study->imageCount <= 0) return;
  int32_t index = gProfile.imageIndex + step;
  if (index < 0) index = study->imageCount - 1;
  if (index >= study->imageCount) index = 0;
  ImageRecord* next = &study->images[index];
  if (!UsableImage(next) || !ShownSquare(next)) return;
  // The cursor regions and the interpolated copy belong to the image being left, so they go before
  // TakeImage replaces it. The profile list is then started anew, and the outline buttons return
  // to white with it.
  DeletePresentCursorRegions();
  FreeProfileInterpCopy();
  TakeImage(next);
  MakeProfileInterpCopy();
  InitProfileList();
  SampleAllProfiles();
  ShowWindowValues();
  ShowProfileValues();
  CheckOutlineButtons(255);
  RedrawProfileScreen();
  CreatePresentCursorRegions();
  DrawProfileInfo();
}

// Writes the clamped number back into the field, so that 5000 becomes 4095, and then applies it.
// update_image comes before the interpolated copy and the redraw, since both work from the image
// with its new window.
void SetWindowValue(int id) {
  ImageRecord* image = gProfile.image;
  double value = ClampDouble(0, ReadEdit(id), 4095);
  ShowEditShort(id, (int)value);
  if (id == IdLevel)
    image->windowLevel = (int32_t)value;
  else
    image->windowWidth = (int32_t)value;
  update_image(image);
  MakeProfileInterpCopy();
  RedrawProfileScreen();
}

void AfterActiveChange() {
  UpdateProfileCentre();
  // The redraw comes before DrawProfileInfo because it assigns the colour indices anew: after a
  // deletion the active curve may have another colour, which the text has to name.
  RedrawProfileScreen();
  CreatePresentCursorRegions();
  if (gProfile.active) CheckOutlineButtons(gProfile.active->outline[0]);
  ShowProfileValues();
  DrawProfileInfo();
}

// Leaves the screen in ProfileDragPlaced with no button held. Capture and the clipped pointer last
// until the next click: a press on a handle turns the state into that drag, a press elsewhere
// changes nothing, and the release then ends it.
void AddProfileCommand() {
  DeletePresentCursorRegions();
  if (!AddProfile(gProfile.active)) return;
  POINT p = {(LONG)(gProfile.cx + 0.5), (LONG)(gProfile.cy + 0.5)};
  ClientToScreen(Main(), &p);
  SetCursorPos(p.x, p.y);
  gProfile.drag = ProfileDragPlaced;
  SetCapture(Main());
  ClipCursorToImageArea();
  SampleAllProfiles();
  RedrawProfileScreen();
  CreatePresentCursorRegions();
}

// Takes client coordinates, whereas SetCursorPos wants screen coordinates.
void MovePointer(int32_t x, int32_t y) {
  POINT p = {x, y};
  ClientToScreen(Main(), &p);
  SetCursorPos(p.x, p.y);
}

// Tests in the same order as ProfileLButtonDown, handles first and then cursor boxes, so that the
// shape foretells what a click will do. The boxes exclude their right and bottom edges.
void SetProfilePointerShape(int32_t x, int32_t y) {
  if (HitProfileHandle(x, y)) {
    // With a class cursor set, Windows would put it back on mouse movement and the cross would
    // flicker.
    SetClassLongPtrA(Main(), GCLP_HCURSOR, 0);
    SetCursor(gCrossCursor);
    return;
  }
  ProfileRecord* r = gProfile.active;
  if (r && gProfile.drag != ProfileDragPlaced)
    for (const ProfileCursor& c : r->cursors) {
      if (!c.present) continue;
      for (const IntRect& box : c.regions)
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
          SetCursor(gCrossCursor);
          return;
        }
    }
  HCURSOR shape = gProfile.drag == ProfileDragWindow ? LoadCursor(nullptr, IDC_WAIT) : LoadCursor(nullptr, IDC_ARROW);
  SetCursor(shape);
  if (gProfile.drag != ProfileDragWindow) SetClassLongPtrA(Main(), GCLP_HCURSOR, (LONG_PTR)shape);
}

// Lets a length or thickness drag go on past the edge of the area by moving the pointer to the
// opposite side and counting the crossing. With W = 1280, x = 1279 becomes one wrap and x = 0,
// which ProfileUnwrapPointer turns into 1279 * 1 + 0, the same position.
void WrapProfileMouse(int32_t x, int32_t y, int kind) {
  ProfileRecord* r = gProfile.active;
  int32_t W = gProfile.areaWidth, H = gProfile.areaHeight;
  // At a limit the pointer is put back where it stands for the stored value; otherwise it would
  // run on, and the whole way would have to be dragged back before the value changed again.
  if (gProfile.atLimit) {
    int32_t px, py;
    ProfileValueToMouse(kind, kind == ProfileDragLength ? r->length : r->thickness, &px, &py);
    MovePointer(px, py);
    return;
  }
  ProfileWrapCounts& wraps = kind == ProfileDragLength ? gProfile.lengthWraps : gProfile.thickWraps;
  if (x >= W - 1) {
    // Moving the pointer brings another mouse move, now at the opposite edge. The flag lets that
    // one pass; without it the move would count as a crossing back, and the pointer would bounce
    // between the sides.
    if (gProfile.xSkip) {
      gProfile.xSkip = 0;
    } else {
      wraps.x++;
      MovePointer(0, y);
      gProfile.xSkip = 1;
    }
  } else if (x <= 0) {
    if (gProfile.xSkip) {
      gProfile.xSkip = 0;
    } else {
      wraps.x--;
      MovePointer(W - 1, y);
      gProfile.xSkip = 1;
    }
  }
  if (y > 0 && y < H - 1) return;
  if (gProfile.ySkip) {
    gProfile.ySkip = 0;
  } else if (y <= 0) {
    wraps.y--;
    MovePointer(x, H - 2);
    gProfile.ySkip = 1;
  } else {
    wraps.y++;
    MovePointer(x, 1);
    gProfile.ySkip = 1;
  }
}

// Undoes what EnterProfileScreen set up. The interpolation slot gets its rectangle back once its
// copy has been freed, and the study is released after the copy and the profile list are gone,
// since its image is in use until then.
void CloseProfileScreen(bool exiting) {
  RefreshMenuBar();
  ClearImageArea();
  ReleaseProfileTools();
  DestroyProfileControls();
  DeletePresentCursorRegions();
  FreeProfileInterpCopy();
  FreeProfileList();
  PortalRecord& interp = gPortalTable[kInterpPortal];
  interp.left = gSavedInterpPortal.left;
  interp.top = gSavedInterpPortal.top;
  interp.right = gSavedInterpPortal.right;
  interp.bottom = gSavedInterpPortal.bottom;
  gScreenUp = false;
  StudyRecord* held = gHeldStudy;
  gHeldStudy = nullptr;
  ReleaseStudy(held, HolderScreen);
  // When the program is exiting, no repaint is requested, because the program's own exit follows.
  if (!exiting) SendMessageA(Main(), WM_COMMAND, CmdClearAndRepaint, 0);
}

// The close button, the mode command, program exit and a failed start all leave through here. The
// first test makes a repeated call harmless. Capture and the pointer's clip rectangle are released
// because the screen may be left in the middle of a drag.
void LeaveScreen(bool exiting) {
  if (!gScreenUp) return;
  if (GetCapture() == Main()) ReleaseCapture();
  ClipCursor(nullptr);
  // The idle mode is set before CloseProfileScreen sends its repaint command, so that command is
  // no longer handled under the profile mode.
  OperatingMode = ModeIdle;
  gAccelerators = LoadAcceleratorsA(GetModuleHandleA(nullptr), "QMV");
  CloseProfileScreen(exiting);
  UnlockQmv();
  if (!exiting) SetFocus(Main());
}

}  // namespace

// With 1024 rows or more and each creation successful this gives 46: 8 pens, the font, the memory
// DC and 36 controls. On a smaller screen it is 11, and after CloseProfileScreen 0. The window DC
// is not counted.
int32_t ProfileScreenObjectCount() {
  int32_t n = 0;
  for (HPEN pen : gPens) n += pen != nullptr;
  n += gFont != nullptr;
  n += gMemoryDC != nullptr;
  for (HWND w : gControlWindows) n += w != nullptr;
  return n;
}

int EnterProfileScreen(int32_t portal) {
  ImageRecord* image = PortalImage(portal);
  if (!UsableImage(image) || gScreenUp) return 0;
  if (!ShownSquare(image)) {
    char text[200];
    snprintf(text, sizeof(text),
             "The intensity profile measures images shown square only; this image is shown as %d x %d pixels.",
             (int)image->sourceWidth, (int)image->sourceHeight);
    ShowMessageBox(gMainWindow, text, "Function Not Available", QMB_ICONSTOP | QMB_OK);
    return 0;
  }
  // Clears what an earlier run left behind. activeCursor then needs -1, as 0 would name the first
  // cursor.
  memset(&gProfile, 0, sizeof(gProfile));
  gProfile.activeCursor = -1;
  TakeImage(image);
  if (gProfile.side <= 0) return 0;
  const PortalRecord& interp = gPortalTable[kInterpPortal];
  // Saved before MakeProfileInterpCopy overwrites the rectangle; CloseProfileScreen puts it back.
  gSavedInterpPortal = {interp.left, interp.top, interp.right, interp.bottom};
  GrayAllMenus();
  CreateProfileTools();
  // Set before the remaining steps, because LeaveScreen returns at once while it is false and
  // could not undo them if InitProfileList fails.
  gScreenUp = true;
  gHeldStudy = image->study;
  HoldStudy(gHeldStudy, HolderScreen);
  LayoutProfileControls();
  MakeProfileInterpCopy();
  FillProfilePanel();
  CreateProfileControls();
  if (!InitProfileList()) {
    LeaveScreen(false);
    return 1;
  }
  SampleAllProfiles();
  ShowProfileValues();
  ShowWindowValues();
  CheckOutlineButtons(255);
  WriteProfileStatsToFile(gProfile.head, 0);
  gAccelerators = LoadAcceleratorsA(GetModuleHandleA(nullptr), "PRO");
  RedrawProfileScreen();
  DrawProfileInfo();
  return 1;
}

void LeaveProfileScreen() { LeaveScreen(false); }

// Returns 1 for CmdExit, after closing the screen, and 0 in the other cases. The mask 0x7FFF drops
// the top bit of the id before it is compared with the two program commands.
int ProfileCommand(uint32_t wParam, intptr_t) {
  int id = LOWORD(wParam), code = HIWORD(wParam);
  // Closing the program from this screen: the screen goes first, then the program's
  // own exit clean-up runs.
  if ((id & 0x7FFF) == CmdExit) {
    LeaveScreen(true);
    return 1;
  }
  if ((id & 0x7FFF) == CmdExitMode && code == 0) {
    LeaveScreen(false);
    return 0;
  }
  if (!gScreenUp) return 0;
  // Buttons act on code 0, a click, and edit fields on losing the focus. The change notifications
  // that come with typing, or when ShowEditDouble writes a field, are dropped, so showing a value
  // does not trigger its command.
  if (IsEdit(id) ? code != EN_KILLFOCUS : code != 0) return 0;
  if (id >= kControls) {
    SetFocus(Main());
    return 0;
  }
  ProfileRecord* r = gProfile.active;
  switch (id) {
    case IdClose:
      LeaveScreen(false);
      return 0;
    case IdPrevImage:
    case IdNextImage:
      StepImage(id == IdPrevImage ? -1 : 1);
      break;
    case IdOrig:
    case IdInterp:
      gProfile.interpView = id == IdInterp;
      RedrawProfileScreen();
      break;
    case IdResetProfile:
      ResetActiveProfile();
      ShowProfileValues();
      RedrawProfileScreen();
      DrawProfileInfo();
      break;
    case IdResetScreen:
      gProfile.displayActive = 0;
      DeletePresentCursorRegions();
      InitProfileList();
      SampleAllProfiles();
      ShowProfileValues();
      CheckOutlineButtons(255);
      RedrawProfileScreen();
      DrawProfileInfo();
      break;
    case IdAddProfile:
      AddProfileCommand();
      break;
    case IdAddCursor: {
      int32_t k;
      if (AddCursorPair(&k)) {
        RedrawProfileScreen();
        CreateCursorRegions(k);
      }
      break;
    }
    case IdDeleteProfile:
      DeletePresentCursorRegions();
      DeleteActiveProfile();
      AfterActiveChange();
      break;
    case IdDeleteCursor:
      if (DeleteCursorPair()) RedrawProfileScreen();
      break;
    case IdShowActive:
    case IdShowAll:
      gProfile.displayActive = id == IdShowActive;
      RedrawProfileScreen();
      break;
    case IdNext:
    case IdPrior:
      if (!r) break;
      DeletePresentCursorRegions();
      gProfile.active = id == IdNext ? r->next : r->prior;
      // Without this the arrow keys could move a cursor of the new profile by an index chosen on
      // the old one.
      gProfile.activeCursor = -1;
      AfterActiveChange();
      break;
    case IdLevel:
    case IdWidth:
      SetWindowValue(id);
      break;
    case IdWhite:
    case IdGray:
    case IdBlack:
      if (!r) break;
      // All three bytes take the same value; DrawProfileOutline and the radio buttons look at the
      // first alone.
      memset(r->outline, id == IdWhite ? 255 : id == IdGray ? 128 : 0, 3);
      CheckOutlineButtons(r->outline[0]);
      RedrawProfileScreen();
      break;
    case IdAngle:
      SetProfileAngleDegrees(ReadEdit(IdAngle));
      ShowEditDouble(IdAngle, ProfileAngleDegrees(gProfile.active->angle));
      RedrawProfileScreen();
      break;
    case IdFov:
    case IdThick: {
      if (!r) break;
      bool length = id == IdFov;
      double value = length ? ClampDouble(gProfile.lengthMin, ReadEdit(id), gProfile.lengthMax)
                            : ClampDouble(gProfile.thickMin, ReadEdit(id), gProfile.thickMax);
      int32_t x, y;
      // A typed value takes the same route as a drag: it is turned into a pointer position and
      // read back from it. One pair of setters thus serves both ways of input, and the field is
      // rewritten from the record afterwards to show what was really stored.
      ProfileValueToMouse(length ? ProfileDragLength : ProfileDragWidth, value, &x, &y);
      if (length)
        SetProfileLengthFromMouse(x, y);
      else
        SetProfileThicknessFromMouse(x, y);
      gProfile.atLimit = 0;
      ShowEditDouble(id, length ? r->length : r->thickness);
      // The samples belong to the old length or thickness, so the flag is cleared before
      // SampleAllProfiles runs.
      r->sampled = 0;
      SampleAllProfiles();
      RedrawProfileScreen();
      break;
    }
    default:
      break;
  }
  // Gives the keyboard back to the main window, so that the arrow keys do not stay with the button
  // just pressed. This is left out if the command has closed the screen.
  if (gScreenUp) SetFocus(Main());
  return 0;
}

// Decides what a press starts, in a fixed order: a handle of the active band, a cursor box, or a
// window drag on the image. The state stored in gProfile.drag steers ProfileMouseMove and
// ProfileLButtonUp until the release.
void ProfileLButtonDown(int32_t x, int32_t y) {
  ProfileRecord* r = gProfile.active;
  if (!gScreenUp || !r) return;
  int32_t hit = HitProfileHandle(x, y);
  if (hit) {
    // HitProfileHandle returns 0 or the drag state itself, so its result can be stored directly.
    gProfile.drag = hit;
    DeletePresentCursorRegions();
    SetCapture(Main());
    ClipCursorToImageArea();
    if (hit == ProfileDragLength || hit == ProfileDragWidth) {
      int32_t px, py;
      // Length and thickness drags read the value from the pointer's position, not from its
      // distance to the handle. The pointer therefore goes to the spot that stands for the present
      // value, and the first move continues from there without a jump.
      ProfileValueToMouse(hit, hit == ProfileDragLength ? r->length : r->thickness, &px, &py);
      MovePointer(px, py);
      HideCursorFully();
    }
    return;
  }
  if (gProfile.drag != ProfileDragPlaced)
    for (int i = 0; i < 4; i++) {
      const ProfileCursor& c = r->cursors[i];
      if (!c.present) continue;
      for (int q = 0; q < 4; q++) {
        const IntRect& b = c.regions[q];
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) {
          // The quadrant is remembered because ProfileMouseMove clamps the cursor to it: one
          // grabbed in a graph stays in that graph for the whole drag.
          gProfile.dragPortal = q;
          DeletePresentCursorRegions();
          // The four cursor states follow one another without a gap; ProfileMouseMove subtracts
          // ProfileDragCursor1 again to get the cursor's index.
          gProfile.drag = ProfileDragCursor1 + i;
          HideCursorFully();
          SetCapture(Main());
          ClipCursorToImageArea();
          return;
        }
      }
    }
  const IntRect& quad = gProfile.quads[ProfileQuadImage];
  if (gProfile.drag == ProfileDragNone && x >= quad.left && x < quad.right && y >= quad.top && y < quad.bottom) {
    ImageRecord* image = gProfile.image;
    gProfile.drag = ProfileDragWindow;
    // The click position is kept because the drag moves the pointer elsewhere; ProfileLButtonUp
    // brings it back here.
    gProfile.clickX = x;
    gProfile.clickY = y;
    SetCapture(Main());
    // Inverts the conversion in ProfileMouseMove, so that the drag starts from the present level
    // and width: with a horizontal scale of 4, level 1024 lies 256 pixels from the area's left
    // edge.
    MovePointer((int32_t)(gImageAreaLeft + image->windowLevel / gScreenScaleX + 0.5),
                (int32_t)(gImageAreaLeft + image->windowWidth / gScreenScaleY + 0.5));
    ClipCursorToImageArea();
    // The interpolated copy is rebuilt at the release and not on each move, so the original image
    // is shown during the drag and the chosen view is remembered.
    gProfile.interpBeforeDrag = gProfile.interpView;
    if (gProfile.interpView) {
      gProfile.interpView = 0;
      RedrawProfileScreen();
    }
    SetProfilePointerShape(x, y);
  }
}

void ProfileMouseMove(int32_t x, int32_t y) {
  ProfileRecord* r = gProfile.active;
  if (!gScreenUp || !r) return;
  int32_t state = gProfile.drag;
  switch (state) {
    case ProfileDragRotate:
      RotateProfileToPoint(x, y);
      ShowEditDouble(IdAngle, ProfileAngleDegrees(r->angle));
      break;
    case ProfileDragMove: {
      const IntRect& q = gProfile.quads[ProfileQuadImage];
      MoveProfileCentre(ClampInt(q.left, x, q.right), ClampInt(q.top, y, q.bottom));
      break;
    }
    case ProfileDragLength:
      SetProfileLengthFromMouse(x, y);
      ShowEditDouble(IdFov, r->length);
      WrapProfileMouse(x, y, ProfileDragLength);
      break;
    case ProfileDragWidth:
      SetProfileThicknessFromMouse(x, y);
      ShowEditDouble(IdThick, r->thickness);
      WrapProfileMouse(x, y, ProfileDragWidth);
      break;
    case ProfileDragWindow: {
      ImageRecord* image = gProfile.image;
      image->windowLevel = (int32_t)ClampDouble(0, (x - gImageAreaLeft) * gScreenScaleX, 4095);
      image->windowWidth = (int32_t)ClampDouble(0, (y - gImageAreaLeft) * gScreenScaleY, 4095);
      ShowWindowValues();
      update_image(image);
      break;
    }
    case ProfileDragPlaced:
      SetClassLongPtrA(Main(), GCLP_HCURSOR, 0);
      SetCursor(LoadCursor(nullptr, HitProfileHandle(x, y) ? IDC_UPARROW : IDC_NO));
      break;
    default:
      if (state >= ProfileDragCursor1 && state <= ProfileDragCursor1 + 3) {
        gProfile.activeCursor = state - ProfileDragCursor1;
        const IntRect& q = gProfile.quads[gProfile.dragPortal];
        int32_t cx = ClampInt(q.left, x, q.right - 1), cy = ClampInt(q.top, y, q.bottom - 1);
        // In a graph the cursor may go from the curve's first sample to its end. With q.left 512,
        // 200 samples and gProfile.xs 2, the range is 517 to 917.
        if (gProfile.dragPortal != ProfileQuadImage)
          cx = ClampInt(q.left + 5, cx, (int32_t)(r->sampleCount * gProfile.xs + q.left + 5 + 0.5));
        SetCursorFromPoint(gProfile.activeCursor, cx, cy);
      }
      break;
  }
  if (state == ProfileDragMove) DrawProfileInfo();
  if (state == ProfileDragNone || state == ProfileDragWindow) SetProfilePointerShape(x, y);
  // Without a drag nothing in the quadrants has changed, so plain pointer movement costs no
  // redraw.
  if (state != ProfileDragNone) RedrawProfileScreen();
}

// Ends whichever drag is running; the result is ModeProfile whatever the state was. Each branch
// releases the capture and the clip rectangle and sets the state back to ProfileDragNone.
int ProfileLButtonUp(int32_t, int32_t) {
  ProfileRecord* r = gProfile.active;
  if (!gScreenUp || !r) return ModeProfile;
  int32_t state = gProfile.drag;
  if (state >= ProfileDragRotate && state <= ProfileDragWidth) {
    ReleaseCapture();
    if (state == ProfileDragLength || state == ProfileDragWidth) {
      const IntRect& h = state == ProfileDragLength ? r->lengthHandle : r->widthHandle;
      // During the drag the pointer was hidden and away from the handle, so it is put at the
      // handle's middle before it reappears. The limit and skip flags are cleared, so that they
      // cannot affect the next drag.
      MovePointer((h.left + h.right) / 2, (h.top + h.bottom) / 2);
      gProfile.atLimit = gProfile.xSkip = gProfile.ySkip = 0;
    }
    r->sampled = 0;
    SampleAllProfiles();
    WriteAllProfileStats();
    // Cleared before the redraw, because DrawCursorReadouts leaves out the graph values while a
    // handle drag is on.
    gProfile.drag = ProfileDragNone;
    RedrawProfileScreen();
    CreatePresentCursorRegions();
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    SetCursor(arrow);
    SetClassLongPtrA(Main(), GCLP_HCURSOR, (LONG_PTR)arrow);
    ClipCursor(nullptr);
    DrawProfileInfo();
    ShowCursorFully();
  } else if (state == ProfileDragWindow) {
    ReleaseCapture();
    // Rebuilt with the new level and width before the earlier view is restored, so that an
    // interpolated view does not come back with the old window.
    MakeProfileInterpCopy();
    gProfile.interpView = gProfile.interpBeforeDrag;
    gProfile.drag = ProfileDragNone;
    // The state is already cleared, so this picks the shape that suits the click position and not
    // the wait cursor of the drag.
    SetProfilePointerShape(gProfile.clickX, gProfile.clickY);
    RedrawProfileScreen();
    ClipCursor(nullptr);
    MovePointer(gProfile.clickX, gProfile.clickY);
  } else if (state == ProfileDragPlaced) {
    ReleaseCapture();
    r->sampled = 0;
    SampleAllProfiles();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    gProfile.drag = ProfileDragNone;
    RedrawProfileScreen();
    DrawProfileInfo();
    ClipCursor(nullptr);
  } else if (state >= ProfileDragCursor1 && state <= ProfileDragCursor1 + 3) {
    ReleaseCapture();
    gProfile.drag = ProfileDragNone;
    RedrawProfileScreen();
    CreatePresentCursorRegions();
    ShowCursorFully();
    ClipCursor(nullptr);
  }
  return ModeProfile;
}

int ProfileRButtonDown() { return ModeProfile; }

void ProfileKeyDown(uint32_t key) {
  if (!gScreenUp) return;
  uint32_t k = key & 0x7FFF;
  if (k != VK_LEFT && k != VK_RIGHT) return;
  ProfileRecord* r = gProfile.active;
  int32_t c = gProfile.activeCursor;
  // activeCursor may be -1, or may name a cursor that is no longer present, so both its range and
  // the cursor's presence are checked.
  if (!r || c < 0 || c > 3 || !r->cursors[c].present) return;
  NudgeActiveCursor(k == VK_LEFT ? -1 : 1);
  RedrawProfileScreen();
  DrawProfileInfo();
}

// Redraws just the parts the update rectangle touches: the control panel on the right, the square
// of quadrants, or both. Filling the panel wipes the information text, so DrawProfileInfo has to
// follow it.
void PaintProfileScreen(const IntRect* rect) {
  if (!gScreenUp) return;
  IntRect all = {0, 0, gImageAreaRight, gImageAreaBottom};
  const IntRect& u = rect ? *rect : all;
  int32_t panelLeft = gProfile.quads[ProfileQuadIntensity].right;
  int32_t squareRight = gProfile.quads[ProfileQuadFirst].right, squareBottom = gProfile.quads[ProfileQuadFirst].bottom;
  bool panel = u.right > panelLeft && u.left < gImageAreaRight && u.bottom > 0 && u.top < gImageAreaBottom;
  bool square = u.left < squareRight && u.top < squareBottom && u.right > 0 && u.bottom > 0;
  if (panel) {
    FillProfilePanel();
    DrawProfileInfo();
  }
  if (square) RedrawProfileScreen();
}

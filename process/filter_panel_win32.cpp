// The filter panel screen: the image before and after filtering in two panes across
// the top of the main window, the panel's controls below them.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/portals.h"
#include "platform/double_precision.h"
#include "process/filter_image.h"
#include "process/filter_panel.h"
#include "store/errors.h"
#include "store/image_render.h"
#include "store/study_holds.h"
#include "store/study_table.h"

ImageRecord* gFilterPanelImage;
int32_t gFilterPanelDrag;
void (*gFilterPanelGrayMenusHook)();
void (*gFilterPanelClosedHook)();

namespace {

const int kControls = 37;
enum {
  IdClose = 0, IdPrev = 1, IdNext = 2, IdWindow = 3, IdLevel = 5, IdWidth = 7, IdApply = 9, IdRemove = 10,
  IdCopy = 11, IdMaskBar = 12, IdMask = 13, IdSharpBar = 15, IdSharp = 16, IdSmoothBar = 18, IdSmooth = 19,
  IdDetailEnable = 21, IdDetailCentre = 23, IdDetailSpread = 25, IdWhiteBar = 26, IdWhite = 27, IdBlackBar = 29,
  IdBlack = 30, IdMeanEnable = 32, IdMeanCentre = 34, IdMeanSpread = 36,
};

// bar and edit are control ids; the other fields are whole scroll units. A row's place in kSliders
// is also its index in PanelState::positions, and StoreSliders and ShowImage use those numbers
// directly: 0 mask, 1 sharp, 2 smooth, 3 white, 4 black.
struct Slider {
  int bar, edit, low, high, initial, step;
};
// Mask size positions 0..5 stand for 3..13; the gains are position / 10.
const Slider kSliders[] = {{IdMaskBar, IdMask, 0, 5, 1, 1},       {IdSharpBar, IdSharp, 10, 30, 14, 2},
                           {IdSmoothBar, IdSmooth, 1, 10, 8, 1},  {IdWhiteBar, IdWhite, 10, 20, 11, 1},
                           {IdBlackBar, IdBlack, 2, 10, 8, 1}};

// Cleared with memset on every open, so it must stay plain data. index is the shown image's place
// in study->images, controls is indexed by control id with null for a control that was not made,
// and paneSide is the side of each square pane.
struct PanelState {
  bool open;
  int32_t index;
  int positions[5];
  HWND controls[kControls];
  HFONT font;
  int paneSide;
};
PanelState gPanel;

HWND Main() { return (HWND)gMainWindow; }
StudyRecord* Study() { return gFilterPanelImage ? gFilterPanelImage->study : nullptr; }

void SetText(int id, const char* text) {
  if (gPanel.controls[id]) SetWindowTextA(gPanel.controls[id], text);
}
void SetInt(int id, int value) {
  char t[32];
  snprintf(t, sizeof t, "%5d", value);
  SetText(id, t);
}
void SetGain(int id, double value) {
  char t[32];
  snprintf(t, sizeof t, "%7.2f", value);
  SetText(id, t);
}
// strtod skips the blanks that SetInt and SetGain pad with. A missing control or text without a
// number gives 0, which the callers clamp into their own range.
double ReadNumber(int id) {
  char t[64] = "";
  if (gPanel.controls[id]) GetWindowTextA(gPanel.controls[id], t, sizeof t);
  return strtod(t, nullptr);
}
void Enable(int id, bool on) {
  if (gPanel.controls[id]) EnableWindow(gPanel.controls[id], on);
}

// ---- Panes ----

void DrawPane(HDC dc, int left, const int16_t* pixels) {
  ImageRecord* image = gFilterPanelImage;
  StudyRecord* study = Study();
  if (!image || !study || !image->dibHeader || !pixels) return;
  int32_t columns = study->columns, rows = study->rows;
  // A DIB row is padded to a multiple of 4 bytes: 510 columns give (4080 + 31) / 8 = 513, and
  // clearing the low two bits leaves 512.
  std::vector<uint8_t> bits((size_t)rows * (((columns * 8 + 31) / 8) & ~3));
  MapPixelsToDib(pixels, bits.data(), image->lut, rows, columns);
  int side = gPanel.paneSide;
  int sx = image->sourceX, sw = image->sourceWidth, sh = image->sourceHeight;
  // Bottom-up rows: the source's top is counted from the bottom.
  int sy = rows - image->sourceY - sh;
  SetStretchBltMode(dc, COLORONCOLOR);
  DWORD rop = image->invert ? NOTSRCCOPY : SRCCOPY;
  if (StretchDIBits(dc, left, 0, side, side, sx, sy, sw, sh, bits.data(), (BITMAPINFO*)image->dibHeader,
                    DIB_RGB_COLORS, rop) == 0)
    ReportError("paint :", "StretchBlt error", ReportTrace);
}

// During a map drag the pane shows the work buffer, provided its statistics belong to this image;
// otherwise it shows the image's own pixels. Callers that finish a map change therefore run
// MatchAndStore and reset the drag state before they paint.
const int16_t* FilteredPixels() {
  ImageRecord* image = gFilterPanelImage;
  if (gFilterWork.statsImage == image && gFilterWork.result && (gFilterPanelDrag == 1 || gFilterPanelDrag == 2))
    return gFilterWork.result;
  return image ? image->pixels : nullptr;
}

void PaintPanes(bool left, bool right) {
  ImageRecord* image = gFilterPanelImage;
  if (!gPanel.open || !image) return;
  RenderImage(image);  // the lookup table of the current window
  HDC dc = GetDC(Main());
  // Without a prepared filter there is no separate original, so the left pane falls back to the
  // image's current pixels.
  if (left) DrawPane(dc, 0, image->filter.FilterPrepared && image->filter.OriginalPixels ? image->filter.OriginalPixels
                                                                                         : image->pixels);
  if (right) DrawPane(dc, gPanel.paneSide, FilteredPixels());
  ReleaseDC(Main(), dc);
}

void FillBackground() {
  RECT client;
  GetClientRect(Main(), &client);
  HDC dc = GetDC(Main());
  RECT below = {0, gPanel.paneSide, client.right, client.bottom};
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  FillRect(dc, &below, grey);
  DeleteObject(grey);
  ReleaseDC(Main(), dc);
}

// ---- Controls ----

struct ControlDef {
  const char* cls;
  const char* text;
  int kind;  // 0 button, 1 centred static, 2 left static, 3 edit, 4 scroll bar
};
// Indexed by control id, so the rows must keep the order of the enum. kind also decides in
// FilterPanelCommand which messages a control may act on.
const ControlDef kDefs[kControls] = {
    {"BUTTON", "Close", 0},  {"BUTTON", "<Image", 0}, {"BUTTON", "Image>", 0}, {"BUTTON", "Window", 0},
    {"STATIC", "Mean", 1},   {"EDIT", "", 3},         {"STATIC", "Width", 1},  {"EDIT", "", 3},
    {"STATIC", "Filter", 1}, {"BUTTON", "Apply", 0},  {"BUTTON", "Remove", 0}, {"BUTTON", "Copy", 0},
    {"SCROLLBAR", "", 4},    {"EDIT", "", 3},         {"STATIC", "Mask Size", 2}, {"SCROLLBAR", "", 4},
    {"EDIT", "", 3},         {"STATIC", "Sharp", 1},  {"SCROLLBAR", "", 4},    {"EDIT", "", 3},
    {"STATIC", "Smooth", 1}, {"BUTTON", "Enable", 0}, {"STATIC", "Center", 1}, {"EDIT", "", 3},
    {"STATIC", "Spread", 1}, {"EDIT", "", 3},         {"SCROLLBAR", "", 4},    {"EDIT", "", 3},
    {"STATIC", "White", 1},  {"SCROLLBAR", "", 4},    {"EDIT", "", 3},         {"STATIC", "Black", 1},
    {"BUTTON", "Enable", 0}, {"STATIC", "Center", 1}, {"EDIT", "", 3},         {"STATIC", "Spread", 1},
    {"EDIT", "", 3},
};

// The layout scales with the size of the word "Display" in the panel font, so the font must exist
// before this runs; ext keeps its preset size if measuring fails.
void CreateControls(bool all) {
  HDC dc = GetDC(Main());
  HGDIOBJ old = SelectObject(dc, gPanel.font);
  SIZE ext = {40, 8};
  GetTextExtentPoint32A(dc, "Display", 7, &ext);
  SelectObject(dc, old);
  ReleaseDC(Main(), dc);
  int tw = ext.cx, th = ext.cy;
  int P = gPanel.paneSide;
  int c = (int)(1.33 * tw), d = (int)(2 * th + 0.5), o = (int)(1.5 * th + 0.5);
  // e, l and M are negative, so subtracting them moves down or right. With tw = 40 and th = 8: c =
  // 53, d = 16, e = -24, h = 26 and l = -66, so the first button row starts at P + 24 and its
  // buttons at x = 26, 92 and 158.
  int e = (int)(-1.5 * d), h = (int)(0.5 * c), l = (int)(-1.25 * c), M = (int)(-1.5 * c);
  int A = (int)(0.2 * c), C = (int)(1.5 * d), t = c / 2, H = 2 * c;
  int X1 = h - l, X2 = X1 - l, K = X2 + H, Y0 = P - e;
  int Y1 = (int)(0.5 * d + Y0 + d), Y2 = Y1 + o + 1, Y3 = Y2 - (int)(0.5 * (d - o)), Y4 = (int)(0.5 * d + Y3 + d);
  int YS = (int)(0.8 * d + P), YB = (int)(d + P + 0.25 * d), YE = YS + o + 1;
  int U = 2 * t + K - M, T = U + t + H, Q = U + H - l;
  // One row of x, y, width, height per control id, in the order of kDefs.
  const int rects[kControls][4] = {
      {h, Y0, c, d},          {X1, Y0, c, d},         {X2, Y0, c, d},
      {h, Y3, c, d},          {X1, Y1, c, o},         {X1, Y2, c, o},
      {X2, Y1, c, o},         {X2, Y2, c, o},         {X1, Y4 + d - e, c, d},
      {h, Y4 + 2 * d - e + 1, c, d}, {X1, Y4 + 2 * d - e + 1, c, d}, {X2, Y4 + 2 * d - e + 1, c, d},
      {c + h, Y3 + 2 * d, A, C}, {t + c + h, Y4 + o + 1, c, o}, {h + t + c, Y4, c, o},
      {K, YB, A, C},          {t + K, YE, c, o},      {t + K, YS, c, o},
      {t + K - M, YB, A, C},  {U, YE, c, o},          {t + H + K, YS, c, o},
      {K, Y3, c, d},          {K - l, Y1, c, o},      {K - l, Y2, c, o},
      {K - 2 * l, Y1, c, o},  {K - 2 * l, Y2, c, o},  {H + U, YB, A, C},
      {T, YE, c, o},          {T, YS, c, o},          {T - M, YB, A, C},
      {H + T, YE, c, o},      {H + T, YS, c, o},      {H + U, Y3, c, d},
      {Q, Y1, c, o},          {Q, Y2, c, o},          {Q - l, Y1, c, o},
      {Q - l, Y2, c, o},
  };
  for (int i = 0; i < kControls; i++) {
    // On a small screen only Close is made: the panel must always have a way out.
    if (!all && i != IdClose) continue;
    const ControlDef& def = kDefs[i];
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (def.kind == 1) style |= SS_CENTER;
    if (def.kind == 3) style |= WS_BORDER | ES_CENTER | ES_MULTILINE | ES_AUTOHSCROLL;
    if (def.kind == 4) style |= SBS_VERT;
    int x = rects[i][0], y = rects[i][1], w = rects[i][2], hh = rects[i][3];
    if (!all) {
      RECT client;
      GetClientRect(Main(), &client);
      // The panes fill the window; Close sits at its bottom left.
      x = 4;
      y = client.bottom - d - 4;
    }
    // For a child window the menu argument is its control id; WM_COMMAND brings it back and
    // FilterPanelCommand uses it as the index into kDefs.
    gPanel.controls[i] = CreateWindowExA(0, def.cls, def.text, style, x, y, w, hh, Main(), (HMENU)(INT_PTR)i,
                                         GetModuleHandleA(nullptr), nullptr);
    if (gPanel.controls[i]) SendMessageA(gPanel.controls[i], WM_SETFONT, (WPARAM)gPanel.font, FALSE);
  }
  for (int s = 0; s < 5; s++)
    if (gPanel.controls[kSliders[s].bar])
      SetScrollRange(gPanel.controls[kSliders[s].bar], SB_CTL, kSliders[s].low, kSliders[s].high, FALSE);
}

void ShowWindowValues() {
  SetInt(IdLevel, gFilterPanelImage->windowLevel);
  SetInt(IdWidth, gFilterPanelImage->windowWidth);
}

// Position 5 of the mask slider shows 3 + 2 * 5 = 13; position 14 of a gain slider shows 1.40.
void ShowSlider(int s) {
  const Slider& sl = kSliders[s];
  if (gPanel.controls[sl.bar]) SetScrollPos(gPanel.controls[sl.bar], SB_CTL, gPanel.positions[s], TRUE);
  if (s == 0)
    SetInt(sl.edit, 3 + 2 * gPanel.positions[s]);
  else
    SetGain(sl.edit, gPanel.positions[s] / 10.0);
}

// The panel's values are worked out in double arithmetic, as in every other build
// (process/double_precision.h).
QMV_APART void StoreSlidersApart(ImageRecord* image) {
  ImageFilterState& f = image->filter;
  f.MaskSize = 3 + 2 * gPanel.positions[0];
  f.SharpGain = gPanel.positions[1] / 10.0;
  f.SmoothGain = gPanel.positions[2] / 10.0;
  f.WhiteGain = gPanel.positions[3] / 10.0;
  f.BlackGain = gPanel.positions[4] / 10.0;
}

// The scope object lives through the whole call, so the divisions in StoreSlidersApart run inside
// it.
void StoreSliders(ImageRecord* image) {
  DoublePrecisionScope scope;
  StoreSlidersApart(image);
}

// The drag's new window (state 3) or map centre and spread (1, 2) from the mouse.
QMV_APART void DragValuesApart(ImageRecord* image, int32_t x, int32_t y, int wc, int bc) {
  ImageFilterState& f = image->filter;
  switch (gFilterPanelDrag) {
    case 3: {
      double level = (x - gImageAreaLeft) * gScreenScaleX, width = (y - gImageAreaLeft) * gScreenScaleY;
      // Clamped while still a double, because converting a double outside the int32_t range is
      // undefined.
      image->windowLevel = (int32_t)(level < 0 ? 0 : level > 4095 ? 4095 : level);
      image->windowWidth = (int32_t)(width < 0 ? 0 : width > 4095 ? 4095 : width);
      break;
    }
    case 1:
      // The position counts squared, which gives finer steps at the low end: with StdMin 10,
      // StdMax 110 and wc 1000, x = 500 gives 10 + 100 / 4 = 35. The casts come first so that the
      // squares are not formed in int, where they could overflow.
      f.DetailCentre = f.StdMin + (double)x * x * (f.StdMax - f.StdMin) / ((double)wc * wc);
      f.DetailSpread = (double)y * y * (f.StdMax - f.StdMin) / ((double)bc * bc);
      // The top edge of the window or a flat range gives 0; the spread is kept above that.
      if (f.DetailSpread == 0) f.DetailSpread = 1.0;
      break;
    case 2:
      // The mean map is linear: with MeanMin 100, MeanMax 900 and wc 1000, x = 250 gives a centre
      // of 300.
      f.MeanCentre = f.MeanMin + (double)x * (f.MeanMax - f.MeanMin) / wc;
      f.MeanSpread = (double)y * (f.MeanMax - f.MeanMin) / bc;
      if (f.MeanSpread == 0) f.MeanSpread = 1.0;
      break;
  }
}

// The positions must be reset along with the image's own values, because RunFilter copies the
// positions over the image's gains and mask size before it filters.
void ResetSliders(ImageRecord* image) {
  for (int s = 0; s < 5; s++) gPanel.positions[s] = kSliders[s].initial;
  SetFilterDefaults(image);
  for (int s = 0; s < 5; s++) ShowSlider(s);
}

// A map that is off shows blank fields, unless it is the one being dragged. The values are
// truncated to whole numbers for display only; the image keeps the fractions.
void ShowMap(bool detail) {
  ImageFilterState& f = gFilterPanelImage->filter;
  bool on = detail ? f.DetailMapOn : f.MeanMapOn;
  int ci = detail ? IdDetailCentre : IdMeanCentre, si = detail ? IdDetailSpread : IdMeanSpread;
  if (!on && gFilterPanelDrag != (detail ? 1 : 2)) {
    SetText(ci, "");
    SetText(si, "");
    return;
  }
  SetInt(ci, (int)(detail ? f.DetailCentre : f.MeanCentre));
  SetInt(si, (int)(detail ? f.DetailSpread : f.MeanSpread));
}

// Needs the ranges that PrepareFilter leaves in the image. Centre and spread both get the
// midpoint: a deviation range of 10 to 110 gives 60 for each.
void MiddleOfRanges(ImageRecord* image) {
  ImageFilterState& f = image->filter;
  f.DetailCentre = f.DetailSpread = (f.StdMin + f.StdMax) / 2;
  f.MeanCentre = f.MeanSpread = (f.MeanMin + f.MeanMax) / 2;
}

void Refuse(const char* text, const char* caption) {
  ShowMessageBox(gMainWindow, text, caption, QMB_SYSTEMMODAL | QMB_ICONSTOP);
}

// ClipCursor takes screen coordinates, so both corners are converted. The clip stays until
// FilterPanelRightButton or CloseFilterPanel lifts it.
void ClipToClient() {
  RECT r;
  GetClientRect(Main(), &r);
  POINT a = {r.left, r.top}, b = {r.right, r.bottom};
  ClientToScreen(Main(), &a);
  ClientToScreen(Main(), &b);
  RECT s = {a.x, a.y, b.x, b.y};
  ClipCursor(&s);
}

void PutCursor(double x, double y) {
  POINT p = {(LONG)std::lround(x), (LONG)std::lround(y)};
  ClientToScreen(Main(), &p);
  SetCursorPos(p.x, p.y);
}

// At least 1 each way, because DragValuesApart divides by these and a minimised window has an
// empty client area.
void ClientSize(int* w, int* h) {
  RECT r;
  GetClientRect(Main(), &r);
  *w = r.right > 0 ? r.right : 1;
  *h = r.bottom > 0 ? r.bottom : 1;
}

// The sliders are stored first so that the filter sees their current values, and the drag state
// says which map to switch on. MatchAndStore is left to the callers: a mouse move skips it, and
// the end of a drag or a typed value runs it.
void RunFilter() {
  ImageRecord* image = gFilterPanelImage;
  StoreSliders(image);
  if (gFilterPanelDrag == 1) image->filter.DetailMapOn = 1;
  if (gFilterPanelDrag == 2) image->filter.MeanMapOn = 1;
  FilterImage(image);
}

// index must lie within the study's images. The study is fetched before gFilterPanelImage changes,
// since Study() goes through that pointer. The source rectangle is set back to the whole matrix,
// so the panes show the full image.
void ShowImage(int32_t index) {
  StudyRecord* study = Study();
  gPanel.index = index;
  gFilterPanelImage = &study->images[index];
  ImageRecord* image = gFilterPanelImage;
  image->sourceX = image->sourceY = 0;
  image->sourceWidth = study->columns;
  image->sourceHeight = study->rows;
  ShowWindowValues();
  ImageFilterState& f = image->filter;
  // A prepared image brings its own mask size back to the slider, 7 giving position (7 - 3) / 2 =
  // 2, and Apply is disabled; any other image starts from the defaults with Apply enabled.
  if (f.FilterPrepared) {
    Enable(IdApply, false);
    gPanel.positions[0] = (f.MaskSize - 3) / 2;
    ShowSlider(0);
  } else {
    Enable(IdApply, true);
    f.DetailCentre = f.DetailSpread = f.MeanCentre = f.MeanSpread = 0;
    ResetSliders(image);
  }
  if (f.DetailMapOn) {
    // Rounded rather than truncated, so that a product just below 14 does not fall to position 13.
    // When a prepared image has the map off, its two sliders keep the positions they had.
    gPanel.positions[1] = (int)std::lround(f.SharpGain * 10);
    gPanel.positions[2] = (int)std::lround(f.SmoothGain * 10);
    ShowSlider(1);
    ShowSlider(2);
  }
  if (f.MeanMapOn) {
    gPanel.positions[3] = (int)std::lround(f.WhiteGain * 10);
    gPanel.positions[4] = (int)std::lround(f.BlackGain * 10);
    ShowSlider(3);
    ShowSlider(4);
  }
  ShowMap(true);
  ShowMap(false);
  PaintPanes(true, true);
}

// Works like a complete drag without the mouse: prepare, clamp the value, filter, store, paint.
// The preparation comes first because the limits are the image's own statistics; if it fails,
// nothing is changed.
void TypedMapValue(int id) {
  ImageRecord* image = gFilterPanelImage;
  ImageFilterState& f = image->filter;
  bool detail = id == IdDetailCentre || id == IdDetailSpread;
  if (!PrepareFilter(image)) return;
  double lo = detail ? f.StdMin : f.MeanMin, hi = detail ? f.StdMax : f.MeanMax;
  double v = ReadNumber(id);
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  SetInt(id, (int)v);
  double* centre = detail ? &f.DetailCentre : &f.MeanCentre;
  double* spread = detail ? &f.DetailSpread : &f.MeanSpread;
  bool isCentre = id == IdDetailCentre || id == IdMeanCentre;
  (isCentre ? *centre : *spread) = v;
  // Set for the length of this call because RunFilter reads it to switch the map on.
  gFilterPanelDrag = detail ? 1 : 2;
  double* partner = isCentre ? spread : centre;
  // A partner below 1 counts as not yet chosen and gets the middle of the range. With 10 to 110,
  // typing 500 as the centre stores 110, and a spread of 0 becomes 60.
  if (*partner < 1) *partner = (lo + hi) / 2;
  RunFilter();
  ShowMap(detail);
  MatchAndStore(image);
  gFilterPanelDrag = 0;
  PaintPanes(false, true);
  Enable(IdApply, false);
}

void Rerender() { PaintPanes(true, true); }

}  // namespace

int OpenFilterPanel(int32_t portal) {
  ImageRecord* image = PortalImage(portal);
  if (!image || !image->study || !image->pixels || image->scoutChunk) return 0;
  StudyRecord* study = image->study;
  memset(&gPanel, 0, sizeof gPanel);
  gFilterPanelImage = image;
  gFilterPanelDrag = 0;
  // Cleared so that the Enable buttons do not take work from an earlier session for this image's:
  // they prepare again unless this pointer matches.
  gLastPreparedImage = nullptr;
  free(image->roiMask);
  image->roiMask = nullptr;
  // Sized once from the study's matrix and used for whichever of its images is shown. On failure
  // the study is not yet held and no control exists, so forgetting the image is the only undo.
  if (!AllocFilterWork(study->columns, study->rows)) {
    ShowMessageBox(gMainWindow, "Not enough memory for the filter panel.", "Filter Panel",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP);
    gFilterPanelImage = nullptr;
    return 0;
  }
  gPanel.open = true;
  // The panel filters the study's images until it closes: the study stays till then.
  HoldStudy(study, HolderScreen);
  if (gFilterPanelGrayMenusHook) gFilterPanelGrayMenusHook();
  RECT client;
  GetClientRect(Main(), &client);
  gPanel.paneSide = client.right / 2;
  gPanel.font = CreateFontA(8, 5, 0, 0, FW_MEDIUM, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Fixedsys");
  FillBackground();
  CreateControls(GetSystemMetrics(SM_CYSCREEN) >= 1024);
  int32_t index = (int32_t)(image - study->images);
  ShowImage(index);
  // ShowImage resets the sliders only for an unprepared image; this makes every opening start from
  // the initial positions.
  ResetSliders(image);
  return 1;
}

// Does nothing when the panel is closed, so it may be called twice. gFilterPanelImage is kept on
// purpose: FilterPanelLastImage still looks it up afterwards.
void CloseFilterPanel() {
  if (!gPanel.open) return;
  StudyRecord* study = Study();
  ReleaseStudyFilters(study);
  FreeFilterWork();
  ReleaseCapture();
  ClipCursor(nullptr);
  for (HWND& c : gPanel.controls)
    if (c) {
      DestroyWindow(c);
      c = nullptr;
    }
  if (gPanel.font) DeleteObject(gPanel.font);
  gPanel.open = false;
  gFilterPanelDrag = 0;
  if (study)
    for (int32_t i = 0; i < study->imageCount; i++) RenderImage(&study->images[i]);
  // The hold is given up after the last use of the study's images. The hook comes last, when open
  // is already false, so a repaint it causes cannot draw the panel again.
  ReleaseStudy(study, HolderScreen);
  if (gFilterPanelClosedHook) gFilterPanelClosedHook();
}

void PaintFilterPanel() {
  if (!gPanel.open) return;
  FillBackground();
  PaintPanes(true, true);
}

// Edit fields act when they lose the focus, not on each keystroke; statics and scroll bars are
// ignored here. Ids beyond the table are dropped before they can index kDefs.
void FilterPanelCommand(uint32_t wParam) {
  if (!gPanel.open || !gFilterPanelImage) return;
  int id = (int)(wParam & 0xFFFF), note = (int)(wParam >> 16);
  bool isEdit = id < kControls && kDefs[id].kind == 3;
  if (id >= kControls) return;
  if (isEdit && note != EN_KILLFOCUS) return;
  if (!isEdit && kDefs[id].kind != 0) return;
  ImageRecord* image = gFilterPanelImage;
  StudyRecord* study = Study();
  // State 4 follows Apply or a new mask size on a prepared image: the ranges are fresh but no map
  // has been set from them. These commands wait until an Enable button or a typed map value ends
  // that state.
  bool marked = id == IdClose || id == IdPrev || id == IdNext || id == IdWindow || id == IdLevel ||
                id == IdWidth || id == IdRemove || id == IdCopy;
  if (marked && gFilterPanelDrag == 4) {
    // Puts the image's real values back over the text that was just refused.
    if (id == IdLevel || id == IdWidth) ShowWindowValues();
    Refuse("You must press Enable button to continue.", "Function Not Performed");
    return;
  }
  switch (id) {
    case IdClose: CloseFilterPanel(); return;
    case IdPrev:
    case IdNext: {
      // Image 0 is left out of the cycle when firstImage is 1. With 20 images, Next from 19 then
      // goes to 1 and Prev from 1 goes to 19.
      int32_t n = study->imageCount, first = study->firstImage == 1 ? 1 : 0;
      int32_t i = gPanel.index + (id == IdNext ? 1 : -1);
      if (i >= n) i = first;
      if (i < first) i = n - 1;
      ShowImage(i);
      return;
    }
    case IdWindow:
      gFilterPanelDrag = 3;
      SetCapture(Main());
      // The inverse of the window drag in DragValuesApart, so the first mouse move continues from
      // the current window instead of jumping: level 1000 at a scale of 4 puts the cursor 250
      // pixels right of gImageAreaLeft.
      PutCursor(gImageAreaLeft + image->windowLevel / gScreenScaleX, gImageAreaLeft + image->windowWidth / gScreenScaleY);
      ClipToClient();
      Rerender();
      return;
    case IdLevel:
    case IdWidth: {
      double v = ReadNumber(id);
      int32_t value = (int32_t)(v < 0 ? 0 : v > 4095 ? 4095 : v);
      SetInt(id, value);
      (id == IdLevel ? image->windowLevel : image->windowWidth) = value;
      Rerender();
      return;
    }
    case IdApply:
      // The mask size must be in the image before PrepareFilter runs. RunFilter is not called
      // here; filtering waits for a map to be enabled or typed.
      StoreSliders(image);
      if (!PrepareFilter(image)) return;
      MiddleOfRanges(image);
      gFilterPanelDrag = 4;
      Enable(IdApply, false);
      return;
    case IdRemove:
      RemoveFilter(image);
      PaintPanes(true, true);
      Enable(IdApply, true);
      for (int e : {IdDetailCentre, IdDetailSpread, IdMeanCentre, IdMeanSpread}) SetText(e, "");
      return;
    case IdCopy: {
      HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
      CopyFilterToStudy(study, image);
      SetCursor(old);
      Enable(IdApply, false);
      return;
    }
    case IdDetailEnable:
    case IdMeanEnable: {
      ImageFilterState& f = image->filter;
      if (!f.FilterPrepared) {
        Refuse("You must press Apply button to initiate filtering.", "Filter Not Applied");
        return;
      }
      // The work buffers hold the statistics of one image at a time, so after a step to another
      // image they must be computed again before a drag.
      if (gLastPreparedImage != image || gFilterWork.statsImage != image) {
        if (!PrepareFilter(image)) return;
      }
      gFilterPanelDrag = id == IdDetailEnable ? 1 : 2;
      SetCapture(Main());
      int wc, bc;
      ClientSize(&wc, &bc);
      // A flat interior has no range: the cursor goes to the corner.
      if (id == IdDetailEnable) {
        double range = f.StdMax - f.StdMin;
        // Undoes the squared scale of the drag: centre 35 in a range of 10 to 110 gives sqrt(1000
        // * 1000 * 25 / 100) = 500 in a window 1000 wide. fmax keeps a centre below StdMin from
        // reaching the square root as a negative number.
        double x = range > 0 ? std::sqrt(std::fmax(0.0, (double)wc * wc * (f.DetailCentre - f.StdMin) / range)) : 0;
        double y = range > 0 ? std::sqrt(std::fmax(0.0, (double)bc * bc * f.DetailSpread / range)) : 0;
        PutCursor(x, y);
      } else {
        double range = f.MeanMax - f.MeanMin;
        // The linear inverse for the mean map: centre 300 in a range of 100 to 900 gives x = 250
        // of 1000.
        double x = range > 0 ? (f.MeanCentre - f.MeanMin) * wc / range : 0;
        double y = range > 0 ? f.MeanSpread * bc / range : 0;
        PutCursor(x, y);
      }
      ClipToClient();
      return;
    }
    case IdDetailCentre:
    case IdDetailSpread:
    case IdMeanCentre:
    case IdMeanSpread:
      TypedMapValue(id);
      return;
  }
}

// Only the arrow steps count; page and thumb moves are ignored. The slider is found by its window
// handle. One step on the sharp slider goes from 14 to 16, a gain of 1.6, and the ends of the
// range stop it.
void FilterPanelScroll(uint32_t scrollCode, WindowHandle scrollBar) {
  if (!gPanel.open || !gFilterPanelImage) return;
  int code = (int)(scrollCode & 0xFFFF);
  if (code != SB_LINEUP && code != SB_LINEDOWN) return;
  int s = -1;
  for (int i = 0; i < 5; i++)
    if (gPanel.controls[kSliders[i].bar] == (HWND)scrollBar) s = i;
  if (s < 0) return;
  const Slider& sl = kSliders[s];
  int p = gPanel.positions[s] + (code == SB_LINEUP ? -sl.step : sl.step);
  if (p < sl.low) p = sl.low;
  if (p > sl.high) p = sl.high;
  gPanel.positions[s] = p;
  StoreSliders(gFilterPanelImage);
  ShowSlider(s);
  // A new mask size makes the old statistics invalid, so a prepared image is prepared again and
  // its maps return to the middle. A changed gain is only stored and takes effect at the next
  // RunFilter.
  if (s == 0 && gFilterPanelImage->filter.FilterPrepared) {
    gFilterPanelDrag = 4;
    if (PrepareFilter(gFilterPanelImage)) {
      MiddleOfRanges(gFilterPanelImage);
      SetInt(IdDetailCentre, (int)gFilterPanelImage->filter.DetailCentre);
      SetInt(IdDetailSpread, (int)gFilterPanelImage->filter.DetailSpread);
    }
  }
}

void FilterPanelMouseMove(uint32_t, int32_t x, int32_t y) {
  if (!gPanel.open || !gFilterPanelImage) return;
  ImageRecord* image = gFilterPanelImage;
  if (gFilterPanelDrag < 1 || gFilterPanelDrag > 3) return;
  int wc, bc;
  ClientSize(&wc, &bc);
  {
    // The block ends the scope before any drawing starts.
    DoublePrecisionScope scope;
    DragValuesApart(image, x, y, wc, bc);
  }
  if (gFilterPanelDrag == 3) {
    ShowWindowValues();
    Rerender();
    return;
  }
  // A map drag leaves the original alone, so the right pane is the only one to repaint.
  RunFilter();
  ShowMap(true);
  ShowMap(false);
  PaintPanes(false, true);
}

void FilterPanelRightButton() {
  if (!gPanel.open) return;
  if (gFilterPanelDrag == 1 || gFilterPanelDrag == 2) {
    // Runs while the drag state still names the map, since RunFilter reads it; the values of the
    // last move become final and are stored.
    RunFilter();
    MatchAndStore(gFilterPanelImage);
  }
  if (gFilterPanelDrag >= 1 && gFilterPanelDrag <= 3) {
    ReleaseCapture();
    // Reset before painting so that FilteredPixels returns the stored pixels. State 4 is not ended
    // here; for it only the cursor clip is lifted.
    gFilterPanelDrag = 0;
    PaintPanes(true, true);
  }
  ClipCursor(nullptr);
}

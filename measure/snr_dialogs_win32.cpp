// The SNR dialogs (built in memory). The shared frame: the image shown 512 x 512 at
// the top left, the slice and echo counters, Next and Previous through the study,
// and the window drag that moves the pointer over the main window's image area.
// The measurements themselves are portable (phantom_detect, phantom_geometry,
// cubic_phantom, threshold_snr); this file draws their regions and writes them.
#include "measure/snr_dialogs.h"
#include "measure/snr_dialogs_win32.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/image_update.h"
#include "display/portals.h"
#include "measure/auto_roi.h"
#include "measure/cubic_phantom.h"
#include "measure/phantom_detect.h"
#include "measure/phantom_geometry.h"
#include "measure/roi_edit.h"
#include "measure/threshold_snr.h"
#include "state/main_window.h"
#include "store/errors.h"
#include "store/geometry.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_holds.h"

// Runs three measurement dialogs, ACR, cubic and threshold, through one window procedure and one
// state object per dialog. Initialisation and each image step analyse the current image and store
// the regions found; painting then computes the statistics from those regions, fills the text
// fields and draws a coloured copy of the image. The threshold kind has no stored analysis: its
// scroll bars hold the limits and painting reads them. Dragging changes the image's window level
// and width and repaints. A state belongs to the modal run that made it or, for a modeless dialog,
// to the window.
SnrDialogResponder gSnrDialogResponder = nullptr;

// ---- State of the open dialog ----

struct SnrDialogState {
  // Selects the template, the analysis and the paint routine; painting and templates treat a value
  // other than ACR or cubic as threshold.
  int kind;
  // Borrowed from the study; Next, Previous and the search for the highest SNR point it at another
  // image, after which Analyse has to run again.
  ImageRecord* image;
  // Nonzero between button down and button up. Mouse moves are ignored otherwise, and closing the
  // dialog checks it to release the pointer.
  int32_t dragging;
  // ACR
  std::vector<int32_t> labels;
  AcrRegions acr;
  // Zero until an analysis succeeds; regions and labels are used for drawing and statistics only
  // when it is nonzero.
  int32_t measurable;
  // In steps of 45 degrees: index 0 is shown as 0, 1 as 45, 2 as 90 and 3 as 135.
  double diameters[4];
  // Written by PaintAcr and read by FindMaxSnr, so it is current only after a paint.
  double snr;
  // cubic
  CubicRegions cubic;
  int32_t found;
};

// Null until WM_INITDIALOG stores the pointer; messages sent earlier during creation see null,
// hence the checks in the handlers.
static SnrDialogState* StateOf(HWND dialog) { return (SnrDialogState*)GetWindowLongPtrA(dialog, DWLP_USER); }

static void SetText(HWND dialog, int id, const char* format, double value) {
  char text[64];
  snprintf(text, sizeof(text), format, value);
  SetDlgItemTextA(dialog, id, text);
}

// ---- The frame ----

static void PlaceOnMainClient(HWND dialog) {
  if (!gMainWindow) return;
  POINT origin = {0, 0};
  ClientToScreen((HWND)gMainWindow, &origin);
  SetWindowPos(dialog, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Scout images take their totals from the scout chunk, others from the scan chunk; with neither,
// the slice total reads 0. Slice and echo numbers come from the image chunk.
static void WriteCounters(HWND dialog, const ImageRecord* image) {
  const StudyRecord* study = image->study;
  int slices = 0, perSlice = 1;
  if (image->scoutChunk) {
    slices = image->scoutChunk->scoutSlices;
    perSlice = image->scoutChunk->scoutImagesPerSlice;
  } else if (study && study->scanChunk) {
    slices = study->scanChunk->slices;
    perSlice = study->scanChunk->imagesPerSlice;
  }
  int slice = image->imageChunk ? image->imageChunk->sliceNumber : 0;
  int echo = image->imageChunk ? image->imageChunk->echoNumber : 0;
  char text[48];
  if (perSlice == 1)
    text[0] = 0;
  else
    snprintf(text, sizeof(text), "%d/%d", echo, perSlice);
  SetDlgItemTextA(dialog, kSnrEchoText, text);
  snprintf(text, sizeof(text), "Slice %d of %d", slice, slices);
  SetDlgItemTextA(dialog, kSnrSliceText, text);
}

// The study's next (step 1) or previous (-1) image, null at its end.
static ImageRecord* StepImage(ImageRecord* image, int step) {
  StudyRecord* study = image->study;
  if (!study || !study->images) return nullptr;
  // imageIndex is used as the position in the study's array, so a step moves by one stored image,
  // not by one slice.
  int32_t i = image->imageIndex + step;
  if (i < 0 || i >= study->imageCount) return nullptr;
  return &study->images[i];
}

static void PlaneText(const ImageRecord* image, char* out, size_t size) {
  out[0] = 0;
  const ImageChunk* c = image->imageChunk;
  if (c) FormatPlaneLabel(c->planeAngle1, c->planeAngle2, c->planeAngle3, out, size);
}

// The image's grey rendering as 32-bit colours, row 0 at the top.
struct Canvas {
  HDC dc;
  HBITMAP bitmap, previous;
  // Points into memory owned by bitmap, so it is unusable once CloseCanvas has run.
  uint32_t* bits;
  int32_t columns, rows;
};

// A false return may leave a bitmap behind, so callers run CloseCanvas in either case; the zeroed
// fields tell it what there is to release.
static bool OpenCanvas(HDC target, const ImageRecord* image, const char* tag, Canvas* c) {
  memset(c, 0, sizeof(*c));
  c->columns = ImageColumns(image);
  c->rows = ImageRows(image);
  if (c->columns <= 0 || c->rows <= 0 || !image->dibBits || !image->dibHeader) return false;
  BITMAPINFO info;
  memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = c->columns;
  // Negative height puts row 0 at the top, so canvas rows count like image rows.
  info.bmiHeader.biHeight = -c->rows;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  c->bitmap = CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  CheckBitmapCreated(c->bitmap, tag);
  if (!c->bitmap || !bits) return false;
  c->bits = (uint32_t*)bits;
  c->dc = CreateCompatibleDC(target);
  c->previous = (HBITMAP)SelectObject(c->dc, c->bitmap);
  int32_t rowBytes = DibRowBytes(c->columns);
  for (int32_t y = 0; y < c->rows; y++) {
    // The stored DIB is bottom-up: with 256 rows, canvas row 0 comes from stored row 255.
    const uint8_t* row = image->dibBits + (size_t)(c->rows - 1 - y) * rowBytes;
    for (int32_t x = 0; x < c->columns; x++) {
      // Each stored byte is an index into the header's colour table, not a colour.
      const DibColour& k = image->dibHeader->colours[row[x]];
      c->bits[(size_t)y * c->columns + x] = ((uint32_t)k.red << 16) | ((uint32_t)k.green << 8) | k.blue;
    }
  }
  return true;
}

// Precondition: x and y lie inside the canvas, as they do in the callers' loops over columns and
// rows.
static void SetCanvasPixel(Canvas* c, int32_t x, int32_t y, int r, int g, int b) {
  c->bits[(size_t)y * c->columns + x] = ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b;
}

static void Outline(Canvas* c, const IntRect& r, COLORREF colour, bool ellipse) {
  if (RectEmpty(&r)) return;
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldPen = SelectObject(c->dc, pen), oldBrush = SelectObject(c->dc, GetStockObject(HOLLOW_BRUSH));
  if (ellipse)
    Ellipse(c->dc, r.left, r.top, r.right, r.bottom);
  else
    Rectangle(c->dc, r.left, r.top, r.right, r.bottom);
  SelectObject(c->dc, oldBrush);
  SelectObject(c->dc, oldPen);
  DeleteObject(pen);
}

static void ShowCanvas(HDC target, Canvas* c, const ImageRecord* image, int32_t x) {
  int32_t sx = image->sourceX, sy = image->sourceY, sw = image->sourceWidth, sh = image->sourceHeight;
  // Without a usable source rectangle the whole canvas is shown. The result is stretched to 512 x
  // 512 either way, so a 256 x 256 source is doubled.
  if (sw <= 0 || sh <= 0) sx = 0, sy = 0, sw = c->columns, sh = c->rows;
  // Pixels are also written straight into the bitmap's memory, so pending GDI drawing is flushed
  // where the two kinds of access meet.
  GdiFlush();
  SetStretchBltMode(target, COLORONCOLOR);
  StretchBlt(target, x, 0, 512, 512, c->dc, sx, sy, sw, sh, SRCCOPY);
}

static void CloseCanvas(Canvas* c) {
  // The bitmap must leave the DC before it can be deleted, which fixes the order of these steps.
  if (c->dc) {
    SelectObject(c->dc, c->previous);
    DeleteDC(c->dc);
  }
  if (c->bitmap) DeleteObject(c->bitmap);
  memset(c, 0, sizeof(*c));
}

static uint8_t Tint(const ImageRecord* image, int32_t v) {
  return PhantomTint(v, image->windowLevel, image->windowWidth, gGrayLevels);
}

// ---- ACR phantom ----

static void AnalyseAcr(SnrDialogState* s) {
  PhantomImage px = PhantomImageOf(s->image);
  // Old results are cleared first, because the early returns below leave them as they are; an
  // image without a phantom then paints as not measurable.
  memset(&s->acr, 0, sizeof(s->acr));
  memset(s->diameters, 0, sizeof(s->diameters));
  s->measurable = 0;
  if (!px.pixels || px.columns <= 0 || px.rows <= 0) return;
  int32_t t = FindPhantomThreshold(&px);
  s->labels.assign((size_t)px.columns * px.rows, 0);
  if (!KeepLargestRegion(&px, t, s->labels.data())) return;
  // Signal region, box and diameters come from the labelled region; the bands and the second
  // diameter step below start from that box, so this has to succeed first.
  s->measurable = MeasurePhantomExtents(&px, s->labels.data(), &s->acr.signal, &s->acr.box, s->diameters);
  char plane[16];
  PlaneText(s->image, plane, sizeof(plane));
  if (!s->measurable) return;
  // The plane label decides whether the ghost bands run vertically; without an image chunk the
  // label is empty.
  PlacePhantomBands(&px, &s->acr.box, GhostBandsVertical(plane), &s->acr.noise1, &s->acr.noise2, &s->acr.ghost1,
                    &s->acr.ghost2);
  MeasurePhantomDiameters(&px, &s->acr.box, s->diameters, s->labels.data());
}

static void PaintAcr(HWND dialog, HDC dc, SnrDialogState* s) {
  const ImageRecord* image = s->image;
  PhantomImage px = PhantomImageOf(image);
  Canvas c;
  bool drawn = OpenCanvas(dc, image, " PaintSNRACRPhantomDlg", &c);
  AcrStatistics st;
  // Zeroed so that an unmeasurable image shows 0 in the statistics fields and stores an SNR of 0.
  memset(&st, 0, sizeof(st));
  UniformityResult u;
  memset(&u, 0, sizeof(u));
  double v = 0, h = 0, skew = 0;
  int32_t grid = 0;
  // Statistics depend on the analysis alone; only the colouring and outlines need the canvas, so
  // the numbers appear even if no bitmap could be made.
  if (s->measurable && px.pixels) {
    ComputeAcrStatistics(&px, &s->acr, &st);
    MeasureUniformity(&px, &s->acr.box, &s->acr.signal, &u);
    grid = MeasureGridDistortion(&px, &s->acr.box, s->labels.data(), &v, &h, &skew);
    if (drawn)
      for (int32_t y = 0; y < c.rows; y++)
        for (int32_t x = 0; x < c.columns; x++) {
          int32_t k = ClassifyAcrPixel(&s->acr, x, y);
          if (k == AcrOther) continue;
          // The tint follows the pixel's grey level, so image detail stays visible: signal green,
          // ghost cyan, the remaining class red.
          uint8_t g = Tint(image, PhantomPixel(&px, x, y));
          if (k == AcrSignal) SetCanvasPixel(&c, x, y, 0, g, 0);
          else if (k == AcrGhost) SetCanvasPixel(&c, x, y, 0, g, g);
          else SetCanvasPixel(&c, x, y, g, 0, 0);
        }
    if (drawn) {
      IntRect sig = s->acr.signal;
      Outline(&c, sig, RGB(0, 255, 0), true);
      Outline(&c, s->acr.ghost1, RGB(0, 255, 255), false);
      Outline(&c, s->acr.ghost2, RGB(0, 255, 255), false);
      Outline(&c, s->acr.noise1, RGB(255, 0, 0), false);
      Outline(&c, s->acr.noise2, RGB(255, 0, 0), false);
      Outline(&c, u.largeBox, RGB(0, 0, 255), true);
      Outline(&c, u.maxBox, RGB(255, 255, 0), true);
      Outline(&c, u.minBox, RGB(255, 0, 255), true);
    }
  }
  s->snr = st.snr;
  // Blank fields mean no grid result, which keeps it apart from a measured distortion of 0.0.
  if (grid) {
    SetText(dialog, kSnrVDistortion, "%-8.1f", v);
    SetText(dialog, kSnrHDistortion, "%-8.1f", h);
    SetText(dialog, kSnrSkew, "%-8.1f", skew);
  } else {
    SetDlgItemTextA(dialog, kSnrVDistortion, "");
    SetDlgItemTextA(dialog, kSnrHDistortion, "");
    SetDlgItemTextA(dialog, kSnrSkew, "");
  }
  SetText(dialog, kSnrSignalMean, "%-8.2f", st.signalMean);
  SetText(dialog, kSnrNoiseSd, "%-8.2f", st.noiseSd);
  SetText(dialog, kSnrSnr, "%-8.1f", st.snr);
  SetText(dialog, kSnrNoiseMean, "%-8.2f", st.noiseMean);
  SetText(dialog, kSnrGhostMean, "%-8.2f", st.ghostMean);
  SetText(dialog, kSnrGhosting, "%-8.2f", st.ghostingPercent);
  SetText(dialog, kSnrDiameter0, "%-8.1f", s->diameters[0]);
  SetText(dialog, kSnrDiameter90, "%-8.1f", s->diameters[2]);
  SetText(dialog, kSnrDiameter45, "%-8.1f", s->diameters[1]);
  SetText(dialog, kSnrDiameter135, "%-8.1f", s->diameters[3]);
  SetText(dialog, kSnrUniformity, "%-8.1f", u.uniformity);
  SetText(dialog, kSnrMin, "%-8.1f", u.minMean);
  SetText(dialog, kSnrMax, "%-8.1f", u.maxMean);
  WriteCounters(dialog, image);
  SetDlgItemTextA(dialog, kSnrMessage, s->measurable ? "" : "NOT MEASURABLE: NO PHANTOM FOUND");
  if (drawn) ShowCanvas(dc, &c, image, 0);
  CloseCanvas(&c);
}

// ---- Cubic phantom ----

static PhantomImage CubicPixels(const ImageRecord* image) {
  PhantomImage px = PhantomImageOf(image);
  const ImageChunk* c = image->imageChunk;
  // Replaces the scale from PhantomImageOf with one derived from rows and field of view; 0 when
  // there is no image chunk. Analysis and painting both come through here, so they use the same
  // scale.
  px.pixelsPerMm = c ? CubicPixelsPerMm(px.rows, c->fovCm) : 0;
  return px;
}

static void AnalyseCubic(SnrDialogState* s) {
  PhantomImage px = CubicPixels(s->image);
  char plane[16];
  PlaneText(s->image, plane, sizeof(plane));
  // Without pixels the regions keep their earlier contents, but found is 0 and PaintCubic then
  // ignores them.
  s->found = px.pixels && px.columns > 0 && px.rows > 0 ? AnalyseCubicPhantom(&px, GhostBandsVertical(plane), &s->cubic)
                                                        : 0;
}

static void PaintCubic(HWND dialog, HDC dc, SnrDialogState* s) {
  const ImageRecord* image = s->image;
  PhantomImage px = CubicPixels(image);
  Canvas c;
  bool drawn = OpenCanvas(dc, image, " PaintSNRQuarvelPhantomDlg", &c);
  const int ids[7] = {kSnrSignalMean, kSnrNoiseSd, kSnrSnr, kSnrGhostMean, kSnrSnr2, kSnrCubicGhost, kSnrGhosting};
  if (s->found && px.pixels) {
    if (drawn)
      for (int32_t y = 0; y < c.rows; y++)
        for (int32_t x = 0; x < c.columns; x++) {
          int32_t k = ClassifyCubicPixel(&s->cubic, x, y);
          if (k == CubicOther) continue;
          uint8_t g = Tint(image, PhantomPixel(&px, x, y));
          if (k == CubicSignal) SetCanvasPixel(&c, x, y, 0, g, 0);
          else if (k == CubicNoise) SetCanvasPixel(&c, x, y, g, 0, 0);
          else SetCanvasPixel(&c, x, y, 0, g, g);
        }
    CubicStatistics st;
    ComputeCubicStatistics(&px, &s->cubic, &st);
    if (drawn) {
      Outline(&c, s->cubic.s1, RGB(0, 255, 0), false);
      Outline(&c, s->cubic.s2, RGB(0, 255, 0), false);
      Outline(&c, s->cubic.g1, RGB(0, 255, 255), false);
      Outline(&c, s->cubic.g2, RGB(0, 255, 255), false);
      const IntRect* corners[4] = {&s->cubic.tl, &s->cubic.tr, &s->cubic.bl, &s->cubic.br};
      for (const IntRect* r : corners) Outline(&c, *r, RGB(255, 0, 0), false);
    }
    // SM, NM, SNR1, NSD, SNR2, GM, ghosting.
    SetText(dialog, kSnrSignalMean, "%-8.2f", st.signalMean);
    // Two controls carry other quantities here than their names say: kSnrNoiseSd shows the noise
    // mean and kSnrGhostMean the noise deviation. CubicTemplate labels them that way, so both
    // places must change together.
    SetText(dialog, kSnrNoiseSd, "%-8.2f", st.noiseMean);
    SetText(dialog, kSnrSnr, "%-8.1f", st.snr1);
    SetText(dialog, kSnrGhostMean, "%-8.2f", st.noiseSd);
    SetText(dialog, kSnrSnr2, "%-8.1f", st.snr2);
    SetText(dialog, kSnrCubicGhost, "%-8.2f", st.ghostMean);
    SetText(dialog, kSnrGhosting, "%-8.2f", st.ghostingPercent);
  } else {
    for (int id : ids) SetDlgItemTextA(dialog, id, "0");
  }
  WriteCounters(dialog, image);
  SetDlgItemTextA(dialog, kSnrMessage, s->found ? "" : "ERROR:  PHANTOM NOT DETECTED!");
  if (drawn) ShowCanvas(dc, &c, image, 0);
  CloseCanvas(&c);
}

// ---- SNR by threshold ----

static const int kBarIds[4] = {kSnrSignalMinBar, kSnrSignalMaxBar, kSnrNoiseMaxBar, kSnrNoiseMinBar};
// Runs parallel to kBarIds: signal minimum, signal maximum, noise maximum, noise minimum. The
// positions arrays use the same order.
static const int kBarTextIds[4] = {kSnrSignalMinText, kSnrSignalMaxText, kSnrNoiseMaxText, kSnrNoiseMinText};

static void ReadBars(HWND dialog, int32_t* positions) {
  // The scroll bars themselves store the thresholds; the state has no copy.
  for (int i = 0; i < 4; i++) positions[i] = GetScrollPos(GetDlgItem(dialog, kBarIds[i]), SB_CTL);
}

static void SetBar(HWND dialog, int bar, int32_t position) {
  SetScrollPos(GetDlgItem(dialog, kBarIds[bar]), SB_CTL, position, TRUE);
  char text[16];
  snprintf(text, sizeof(text), "%d", (int)position);
  SetDlgItemTextA(dialog, kBarTextIds[bar], text);
}

// 1 when the bar moved.
static int HandleThresholdScroll(HWND dialog, HWND bar, WPARAM request) {
  int id = GetDlgCtrlID(bar), index = -1;
  for (int i = 0; i < 4; i++)
    if (kBarIds[i] == id) index = i;
  if (index < 0) return 0;
  int32_t positions[4];
  ReadBars(dialog, positions);
  // The low word is the scroll request, the high word the thumb position; the cast through short
  // keeps its sign.
  if (!ApplyThresholdScroll(index, LOWORD(request), (int32_t)(short)HIWORD(request), positions)) return 0;
  SetBar(dialog, index, positions[index]);
  return 1;
}

static void PaintThreshold(HWND dialog, HDC dc, SnrDialogState* s) {
  const ImageRecord* image = s->image;
  PhantomImage px = PhantomImageOf(image);
  Canvas c;
  bool drawn = OpenCanvas(dc, image, " PaintSNRDlg", &c);
  // This plain copy at x 512 has to be shown before the loop recolours the canvas; the coloured
  // one goes to x 0 at the end.
  if (drawn) ShowCanvas(dc, &c, image, 512);
  int32_t positions[4];
  ReadBars(dialog, positions);
  ThresholdSnr st;
  memset(&st, 0, sizeof(st));
  if (px.pixels) {
    if (drawn)
      for (int32_t y = 0; y < c.rows; y++)
        for (int32_t x = 0; x < c.columns; x++) {
          // Classes come from PhantomPixel and the bar positions, not from the canvas, so
          // colouring pixels here does not affect the statistics below.
          int32_t k = ClassifyThresholdPixel(PhantomPixel(&px, x, y), positions);
          if (k == 1) SetCanvasPixel(&c, x, y, 0, 255, 0);
          else if (k == 2) SetCanvasPixel(&c, x, y, 255, 0, 0);
        }
    ComputeThresholdSnr(&px, positions, &st);
  }
  SetText(dialog, kSnrSignalMeanT, "%-8.2f", st.signalMean);
  SetText(dialog, kSnrNoiseMean, "%-8.2f", st.noiseMean);
  SetText(dialog, kSnrGhostMean, "%-8.2f", st.noiseSd);
  SetText(dialog, kSnrSnr2, "%-8.1f", st.snr);
  WriteCounters(dialog, image);
  if (drawn) ShowCanvas(dc, &c, image, 0);
  CloseCanvas(&c);
}

// ---- The dialog procedure shared by the three ----

static void Paint(HWND dialog, HDC dc) {
  SnrDialogState* s = StateOf(dialog);
  if (!s || !s->image) return;
  if (s->kind == SnrDialogAcr) PaintAcr(dialog, dc, s);
  else if (s->kind == SnrDialogCubic) PaintCubic(dialog, dc, s);
  else PaintThreshold(dialog, dc, s);
}

// Paints at once through GetDC instead of invalidating the window, so the fields and s->snr are
// updated before the caller goes on.
static void PaintNow(HWND dialog) {
  HDC dc = GetDC(dialog);
  if (!dc) return;
  Paint(dialog, dc);
  ReleaseDC(dialog, dc);
}

// The threshold kind has nothing to prepare; its statistics are computed from the bars at each
// paint.
static void Analyse(SnrDialogState* s) {
  if (s->kind == SnrDialogAcr) AnalyseAcr(s);
  else if (s->kind == SnrDialogCubic) AnalyseCubic(s);
}

static void FindMaxSnr(HWND dialog, SnrDialogState* s) {
  StudyRecord* study = s->image->study;
  if (!study || !study->images) return;
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  // Starts below 0 so that a first image with SNR 0 is accepted. Ties keep the earlier image:
  // 12.0, 30.5, 30.5 selects the second.
  double best = -1;
  int32_t first = study->firstImage > 0 ? study->firstImage : 0, bestIndex = first;
  for (int32_t i = first; i < study->imageCount; i++) {
    s->image = &study->images[i];
    Analyse(s);
    // More than display: PaintAcr is what computes the SNR compared next.
    PaintNow(dialog);
    if (s->snr > best) {
      best = s->snr;
      bestIndex = i;
    }
  }
  s->image = &study->images[bestIndex];
  // The state still holds the regions of the last image visited, so the chosen one is analysed
  // again.
  Analyse(s);
  PaintNow(dialog);
  SetCursor(previous);
}

static void DragTo(SnrDialogState* s) {
  if (!gMainWindow) return;
  POINT point;
  GetCursorPos(&point);
  ScreenToClient((HWND)gMainWindow, &point);
  // Reverses the mapping in StartDrag. With a scale of 4, a point 300 pixels right of the area's
  // left edge gives level 1200; 1100 pixels give 4400, which is cut to 4095.
  double level = (point.x - gImageAreaLeft) * gScreenScaleX, width = (point.y - gImageAreaLeft) * gScreenScaleY;
  s->image->windowLevel = (int32_t)(level < 0 ? 0 : level > 4095 ? 4095 : level);
  s->image->windowWidth = (int32_t)(width < 0 ? 0 : width > 4095 ? 4095 : width);
  // Has to precede the caller's repaint, because OpenCanvas reads the grey picture stored with the
  // image.
  update_image(s->image);
}

static void StartDrag(HWND dialog, SnrDialogState* s) {
  // Capture keeps moves and the button release coming here while the pointer is over the main
  // window.
  SetCapture(dialog);
  s->dragging = 1;
  if (gMainWindow && gScreenScaleX > 0 && gScreenScaleY > 0) {
    // Places the pointer where the current level and width map to, so the first move does not
    // jump. Level 1000 at scale 4 lies 250 pixels from the area's edge.
    POINT point = {(LONG)(gImageAreaLeft + s->image->windowLevel / gScreenScaleX + 0.5),
                   (LONG)(gImageAreaLeft + s->image->windowWidth / gScreenScaleY + 0.5)};
    ClientToScreen((HWND)gMainWindow, &point);
    SetCursorPos(point.x, point.y);
    RECT area = {0, 0, gImageAreaRight, gImageAreaBottom};
    // ClipCursor takes screen coordinates; the rectangle is converted as its two corner points.
    MapWindowPoints((HWND)gMainWindow, nullptr, (POINT*)&area, 2);
    ClipCursor(&area);
  }
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

// Counterpart of StartDrag. It also runs when the dialog closes during a drag, as the pointer
// would otherwise remain confined to the image area.
static void EndDrag(SnrDialogState* s) {
  ReleaseCapture();
  s->dragging = 0;
  ClipCursor(nullptr);
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

static void InitThresholdBars(HWND dialog) {
  int32_t positions[4];
  DefaultThresholdPositions(positions);
  for (int i = 0; i < 4; i++) {
    // The range goes first, since setting a position limits it to the range in force.
    SetScrollRange(GetDlgItem(dialog, kBarIds[i]), SB_CTL, 0, 4095, FALSE);
    SetBar(dialog, i, positions[i]);
  }
}

// Set while a dialog runs modal.
static bool sSnrModal = false;

static INT_PTR CALLBACK SnrDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  SnrDialogState* s = StateOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      if (sSnrModal) SetModalScreenWindow(dialog);
      SetWindowLongPtrA(dialog, DWLP_USER, lp);
      s = (SnrDialogState*)lp;
      PlaceOnMainClient(dialog);
      if (s->kind == SnrDialogThreshold) InitThresholdBars(dialog);
      // Painting uses stored regions, so the first analysis has to be done before the first
      // WM_PAINT.
      Analyse(s);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      Paint(dialog, dc);
      EndPaint(dialog, &ps);
      return TRUE;
    }
    case WM_HSCROLL:
      if (!s || s->kind != SnrDialogThreshold) break;
      HandleThresholdScroll(dialog, (HWND)lp, wp);
      PaintNow(dialog);
      return TRUE;
    case WM_COMMAND:
      if (!s) break;
      switch (LOWORD(wp)) {
        case IDOK:
        case IDCANCEL:
          if (s->dragging) EndDrag(s);
          // IDOK and IDCANCEL are 1 and 2, so either way of closing makes RunModal return 1.
          EndDialog(dialog, LOWORD(wp));
          return TRUE;
        case kSnrNext:
        case kSnrPrevious: {
          ImageRecord* next = StepImage(s->image, LOWORD(wp) == kSnrNext ? 1 : -1);
          if (!next) return TRUE;
          s->image = next;
          Analyse(s);
          PaintNow(dialog);
          return TRUE;
        }
        case kSnrFindMax:
          // Restricted to ACR because only PaintAcr fills in the snr that the search compares.
          if (s->kind == SnrDialogAcr) FindMaxSnr(dialog, s);
          return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (!s) break;
      StartDrag(dialog, s);
      return TRUE;
    case WM_MOUSEMOVE:
      if (!s || !s->dragging) break;
      DragTo(s);
      PaintNow(dialog);
      return TRUE;
    case WM_LBUTTONUP:
      if (!s || !s->dragging) break;
      EndDrag(s);
      return TRUE;
    case WM_NCDESTROY:
      // A modeless dialog owns its state.
      if (GetPropA(dialog, "QmvSnrState")) {
        // The property exists only on modeless dialogs; for a modal one RunModal deletes the
        // state, so it is freed once.
        RemovePropA(dialog, "QmvSnrState");
        delete s;
      }
      break;
  }
  return FALSE;
}

// ---- Templates ----

struct SnrTemplate {
  std::vector<WORD> words;
  WORD* count;
  void Align() {
    // Dialog items must start on a DWORD boundary, which is an even count of words.
    if (words.size() % 2) words.push_back(0);
  }
  void Dword(DWORD v) {
    words.push_back(LOWORD(v));
    words.push_back(HIWORD(v));
  }
  void Text(const char* s) {
    for (; *s; s++) words.push_back((WORD)(unsigned char)*s);
    words.push_back(0);
  }
  int items = 0;
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char* text) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    words.push_back(x), words.push_back(y), words.push_back(cx), words.push_back(cy);
    words.push_back(id);
    words.push_back(0xFFFF), words.push_back(classAtom);
    Text(text);
    words.push_back(0);
    items++;
  }
  void Label(short x, short y, short cx, const char* text) { Item(SS_LEFT, x, y, cx, 9, 0xFFFF, 0x0082, text); }
  void Value(short x, short y, WORD id) { Item(SS_LEFT, x, y, 50, 9, id, 0x0082, ""); }
  void Button(short x, short y, WORD id, const char* text) {
    Item(BS_PUSHBUTTON | WS_TABSTOP, x, y, 56, 14, id, 0x0080, text);
  }
};

static void BeginTemplate(SnrTemplate* t, const char* caption, short cx, short cy) {
  t->Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  t->Dword(0);
  t->words.push_back(0); // items, set at the end
  t->words.push_back(0), t->words.push_back(0), t->words.push_back(cx), t->words.push_back(cy);
  t->words.push_back(0);
  t->words.push_back(0);
  t->Text(caption);
  t->words.push_back(8);
  t->Text("MS Sans Serif");
}

static std::vector<WORD> EndTemplate(SnrTemplate* t) {
  t->Align();
  // Two DWORDs fill words 0 to 3, so the item count is word 4. It is known only after the last
  // Item call.
  t->words[4] = (WORD)t->items;
  return t->words;
}

// Image 512 x 512 pixels at the top left; the read-outs to its right (x from 350
// dialog units) or below it.
static std::vector<WORD> AcrTemplate() {
  SnrTemplate t;
  BeginTemplate(&t, "SNR and other Measurements - ACR and other Phantoms", 520, 330);
  const struct {
    const char* label;
    WORD id;
  } rows[] = {{"SIGNAL MEAN (SM)", kSnrSignalMean},    {"NOISE STD DEV (NSD)", kSnrNoiseSd},
              {"0.655*(SM/NSD) = SNR", kSnrSnr},       {"NOISE MEAN (red)", kSnrNoiseMean},
              {"GHOST MEAN (cyan)", kSnrGhostMean},    {"GHOSTING (%)", kSnrGhosting},
              {"MAX (yellow)", kSnrMax},               {"MIN (purple)", kSnrMin},
              {"UNIFORMITY (%)", kSnrUniformity},      {"V Distortion (mm)", kSnrVDistortion},
              {"H Distortion (mm)", kSnrHDistortion},  {"Skew Angle (deg)", kSnrSkew},
              {"horizontal - 0", kSnrDiameter0},       {"diagonal - 45", kSnrDiameter45},
              {"vertical - 90", kSnrDiameter90},       {"diagonal - 135", kSnrDiameter135}};
  short y = 6;
  for (const auto& r : rows) {
    t.Label(350, y, 90, r.label);
    t.Value(445, y, r.id);
    y += 12;
  }
  // Sixteen rows of 12 units from y 6 leave y at 198, so the counters start at 200 and 212 and the
  // message at 224, above the buttons at 280.
  t.Item(SS_LEFT, 350, y + 2, 160, 9, kSnrSliceText, 0x0082, "");
  t.Item(SS_LEFT, 350, y + 14, 160, 9, kSnrEchoText, 0x0082, "");
  t.Item(SS_LEFT, 350, y + 26, 160, 18, kSnrMessage, 0x0082, "");
  t.Button(350, 280, kSnrPrevious, "Previous");
  t.Button(410, 280, kSnrNext, "Next");
  t.Button(350, 300, kSnrFindMax, "Find Max SNR");
  t.Button(410, 300, IDOK, "Close");
  return EndTemplate(&t);
}

static std::vector<WORD> CubicTemplate() {
  SnrTemplate t;
  BeginTemplate(&t, "SNR Measurement - QUARVEL Phantom", 520, 330);
  const struct {
    const char* label;
    WORD id;
  } rows[] = {{"Signal Mean (SM)", kSnrSignalMean}, {"Noise Mean (NM)", kSnrNoiseSd},
              {"SNR =SM/NM", kSnrSnr},              {"Noise Std Dev (NSD)", kSnrGhostMean},
              {"SNR =0.655*(SM/NSD)", kSnrSnr2},    {"Ghost Mean", kSnrCubicGhost},
              {"Ghosting (%)", kSnrGhosting}};
  short y = 6;
  for (const auto& r : rows) {
    t.Label(350, y, 90, r.label);
    t.Value(445, y, r.id);
    y += 12;
  }
  t.Item(SS_LEFT, 350, y + 2, 111, 36, kSnrMessage, 0x0082, "");
  t.Item(SS_LEFT, 350, y + 40, 160, 9, kSnrSliceText, 0x0082, "");
  t.Item(SS_LEFT, 350, y + 52, 160, 9, kSnrEchoText, 0x0082, "");
  t.Button(350, 280, kSnrPrevious, "Previous");
  t.Button(410, 280, kSnrNext, "Next");
  t.Button(410, 300, IDOK, "Close");
  return EndTemplate(&t);
}

static std::vector<WORD> ThresholdTemplate() {
  SnrTemplate t;
  // Wider than the other two to fit the plain second picture to the right of the coloured one.
  BeginTemplate(&t, "SNR Measurement by Threshold", 690, 420);
  const struct {
    const char* label;
    WORD bar, text;
  } bars[] = {{"Signal Min", kSnrSignalMinBar, kSnrSignalMinText},
              {"Signal Max", kSnrSignalMaxBar, kSnrSignalMaxText},
              {"Noise Max", kSnrNoiseMaxBar, kSnrNoiseMaxText},
              {"Noise Min", kSnrNoiseMinBar, kSnrNoiseMinText}};
  short y = 325;
  for (const auto& b : bars) {
    t.Label(6, y, 50, b.label);
    t.Item(SBS_HORZ, 60, y, 200, 10, b.bar, 0x0084, "");
    t.Value(266, y, b.text);
    y += 14;
  }
  const struct {
    const char* label;
    WORD id;
  } rows[] = {{"Signal Mean (SM)", kSnrSignalMeanT},
              {"Noise Mean", kSnrNoiseMean},
              {"Noise Std Dev (NSD)", kSnrGhostMean},
              {"SNR =0.655*(SM/NSD)", kSnrSnr2}};
  y = 325;
  for (const auto& r : rows) {
    t.Label(330, y, 90, r.label);
    t.Value(425, y, r.id);
    y += 14;
  }
  t.Item(SS_LEFT, 490, 325, 120, 9, kSnrSliceText, 0x0082, "");
  t.Item(SS_LEFT, 490, 339, 120, 9, kSnrEchoText, 0x0082, "");
  t.Button(490, 380, kSnrPrevious, "Prev");
  t.Button(550, 380, kSnrNext, "Next");
  t.Button(610, 380, IDOK, "Close");
  return EndTemplate(&t);
}

static std::vector<WORD> TemplateOf(int kind) {
  if (kind == SnrDialogAcr) return AcrTemplate();
  if (kind == SnrDialogCubic) return CubicTemplate();
  return ThresholdTemplate();
}

static ImageRecord* ActivePortalImage() {
  if (gActivePortal < 0 || gActivePortal >= kPortals) return nullptr;
  ImageRecord* image = gPortalTable[gActivePortal].image;
  return image && image != gBlankImage && image->pixels ? image : nullptr;
}

static int RunModal(int kind, WindowHandle owner) {
  // Answered before the image check, so a responder works with an empty portal.
  if (gSnrDialogResponder) return gSnrDialogResponder(kind);
  ImageRecord* image = ActivePortalImage();
  if (!image) return 0;
  SnrDialogState* state = new SnrDialogState();
  state->kind = kind;
  state->image = image;
  std::vector<WORD> words = TemplateOf(kind);
  // The dialog measures on this image until it ends.
  ModalScreenScope screen(image->study);
  sSnrModal = true;
  INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), (LPCDLGTEMPLATEA)words.data(), (HWND)owner,
                                           SnrDlgProc, (LPARAM)state);
  sSnrModal = false;
  delete state;
  // DialogBoxIndirectParam gives 0 or -1 when the dialog could not be created, which becomes 0
  // here.
  return result > 0 ? 1 : 0;
}

int ShowSnrPhantomDialog(WindowHandle owner) { return RunModal(SnrDialogAcr, owner); }
int ShowSnrCubicPhantomDialog(WindowHandle owner) { return RunModal(SnrDialogCubic, owner); }
int ShowSnrAnatomyDialog(WindowHandle owner) { return RunModal(SnrDialogThreshold, owner); }


HWND OpenSnrDialogModeless(int kind, HWND owner) {
  ImageRecord* image = ActivePortalImage();
  if (!image) return nullptr;
  SnrDialogState* state = new SnrDialogState();
  state->kind = kind;
  state->image = image;
  std::vector<WORD> words = TemplateOf(kind);
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), (LPCDLGTEMPLATEA)words.data(), owner,
                                           SnrDlgProc, (LPARAM)state);
  if (!dialog) {
    // No property has been set, so the window procedure has not freed the state; it is still owned
    // here.
    delete state;
    return nullptr;
  }
  // From here the window owns the state and WM_NCDESTROY deletes it.
  SetPropA(dialog, "QmvSnrState", (HANDLE)state);
  ShowWindow(dialog, SW_SHOW);
  PaintNow(dialog);
  return dialog;
}

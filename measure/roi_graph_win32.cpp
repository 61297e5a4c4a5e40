// The ROI graph dialog (built in memory, no controls) and the saving of its picture.
#include "measure/roi_graph_win32.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "display/portals.h"
#include "measure/measure_paint_win32.h"
#include "display/measure_colors.h"
#include "measure/roi_edit.h"
#include "measure/roi_graph.h"
#include "platform/os.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/si_chunks.h"
#include "store/study_holds.h"

// Draws the converted ROI means of the active portal's study as a line graph in a dialog and saves
// a copy of the window as a bitmap when the dialog is closed. The modal and the modeless entry
// build the same in-memory template and run the same dialog procedure. WM_PAINT recomputes range,
// frame and curves from the global series, so the dialog keeps no plot data of its own. Painting
// and saving each look up the active portal's image again, so that portal has to keep its image
// while the dialog is open.
RoiGraphResponder gRoiGraphResponder = nullptr;

// Yields null for a portal index out of range, an empty portal, the blank image or an image
// without a study, so callers may use image->study directly.
static ImageRecord* GraphImage() {
  if (gActivePortal < 0 || gActivePortal >= kPortals) return nullptr;
  ImageRecord* image = gPortalTable[gActivePortal].image;
  return image && image != gBlankImage && image->study ? image : nullptr;
}

// Leading scouts are skipped and the global count caps the result: 25 images with 3 leading scouts
// leave 22, or 20 when gRoiGraphCount is 20.
static int32_t PlottedImages(const ImageRecord* image) {
  const StudyRecord* study = image->study;
  int32_t first = 0;
  while (first < study->imageCount && study->images[first].scoutChunk) first++;
  int32_t n = study->imageCount - first;
  if (n > gRoiGraphCount) n = gRoiGraphCount;
  return n < 0 ? 0 : n;
}

static void TextAt(HDC dc, int32_t x, int32_t y, const char* text) { TextOutA(dc, x, y, text, (int)strlen(text)); }

static void PaintRoiGraph(HWND dialog, HDC dc) {
  ImageRecord* image = GraphImage();
  if (!image) return;
  const StudyRecord* study = image->study;
  const PatientChunk* patient = image->patientChunk ? image->patientChunk : study->patientChunk;
  char text[400];
  snprintf(text, sizeof(text), "QUARVEL Corp. -  %s", patient ? patient->siteName : "");
  SetWindowTextA(dialog, text);
  RECT client;
  GetClientRect(dialog, &client);
  int32_t w = client.right, h = client.bottom;
  FillRect(dc, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, black);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const ScanChunk* scan = study->scanChunk;
  snprintf(text, sizeof(text), "%s - %s\r\n%d.%d - %s", patient ? patient->patientName : "",
           patient ? patient->patientId : "", scan ? (int)scan->studyNumber : 0, scan ? (int)scan->scanNumber : 0,
           scan ? scan->seriesDate : "");
  RECT box = {10, 10, w, h};
  DrawTextA(dc, text, -1, &box, DT_NOCLIP | DT_LEFT);

  int32_t drawn[kRoiGraphColumns];
  // Presence is taken from the portal's own image, while the values drawn come from the global
  // series of the same column.
  for (int k = 0; k < kRoiGraphColumns; k++) drawn[k] = RoiIsPresent(image, k) ? 1 : 0;
  int32_t n = PlottedImages(image);
  double max, min;
  RoiGraphRange(drawn, n, &max, &min);
  RoiGraphFrame f = RoiGraphFrameOf(w, h);
  MoveToEx(dc, f.x0, f.top, nullptr);
  LineTo(dc, f.x0, f.bottom);
  SIZE size;
  GetTextExtentPoint32A(dc, "0", 1, &size);
  int32_t th = size.cy;
  for (int k = 0; k <= 10; k++) {
    // Tick k sits at k tenths of the 0.8 share that RoiGraphValueY uses, so tick 0 is the row of
    // max and tick 10 the row of min.
    int32_t y = f.y0 + RoundToInt(0.1 * k * 0.8 * f.a);
    MoveToEx(dc, f.x0 - 5, y, nullptr);
    LineTo(dc, f.x0 + 5, y);
    snprintf(text, sizeof(text), "%.2f", RoiGraphTickValue(k, max, min));
    RECT r = {0, y - th / 2, f.x0 - 10, y + th - th / 2};
    DrawTextA(dc, text, -1, &r, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
  }
  if (image->imageChunk) {
    RECT r = {0, f.top - th, f.x0, f.top};
    DrawTextA(dc, image->imageChunk->pixelUnit, -1, &r, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
  }
  // The image axis lies on the row of value 0, which the range contains. With max 30, min -10, y0
  // 108 and a 280 it is 108 + 30/40 * 224 = 276.
  int32_t yz = max == min ? f.y0 : f.y0 + RoundToInt(max / (max - min) * 0.8 * f.a);
  MoveToEx(dc, f.x0, yz, nullptr);
  LineTo(dc, f.right, yz);
  for (int32_t i = 0; i < n; i++) {
    int32_t x = RoiGraphImageX(&f, i, n);
    MoveToEx(dc, x, yz - 5, nullptr);
    LineTo(dc, x, yz + 5);
    // Every third image gets a number: i = 2, 5, 8 print 3, 6, 9.
    if (i % 3 == 2) {
      snprintf(text, sizeof(text), "%d", (int)(i + 1));
      GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
      TextAt(dc, x - size.cx / 2, yz + th, text);
    }
  }
  TextAt(dc, RoiGraphImageX(&f, n > 0 ? n - 1 : 0, n) + 20, yz + th, "Image#");
  static const char* const kLegend[kRoiGraphColumns] = {"R1", "R2", "C1", "C2", "A1"};
  const int32_t colours[kRoiGraphColumns] = {gRect1Color, gRect2Color, gCirc1Color, gCirc2Color, gArbitColor};
  for (int k = 0; k < kRoiGraphColumns; k++) {
    if (!drawn[k]) continue;
    HPEN pen = CreatePen(PS_SOLID, 0, MeasureColor(colours[k]));
    HGDIOBJ before = SelectObject(dc, pen);
    GetTextExtentPoint32A(dc, kLegend[k], 2, &size);
    // The slot k also counts series that are not drawn, so a legend entry keeps its row whichever
    // others are shown.
    int32_t ly = f.y0 + k * (size.cy + 5);
    TextAt(dc, 5, ly, kLegend[k]);
    MoveToEx(dc, 5 + size.cx + 5, ly + size.cy / 2, nullptr);
    LineTo(dc, 5 + 2 * size.cx + 5, ly + size.cy / 2);
    if (n > 0) {
      std::vector<POINT> points((size_t)(n > 16 ? n : 16));
      for (int32_t i = 0; i < n; i++)
        points[(size_t)i] = POINT{RoiGraphImageX(&f, i, n), RoiGraphValueY(&f, gRoiGraphSeries[k][i], max, min)};
      Polyline(dc, points.data(), n);
    }
    // GDI does not delete a pen still selected into a DC, so the earlier one goes back first.
    SelectObject(dc, before);
    DeleteObject(pen);
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(black);
}

static void Box(const char* text, const char* caption) {
  ShowMessageBox(nullptr, text, caption, QMB_SYSTEMMODAL | QMB_ICONSTOP);
}

// Call it directly after the failing call: GetLastError is read here, and another system call in
// between could replace the code.
static void SystemTextBox(const char* caption) {
  char text[300];
  text[0] = 0;
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                 sizeof(text), nullptr);
  Box(text[0] ? text : "Unknown error.", caption);
}

static bool EnsureFolder(const char* path) { return OsFileExists(path) || OsCreateFolder(path); }

// Checks the settings, the study and the patient ID before touching the patient's folder, then
// picks a free name, copies the window and writes the file. Each failed step returns 0 at once.
int SaveGraphRoiImage(HWND dialog, char* outPath, size_t outSize) {
  ImageRecord* image = GraphImage();
  if (!image) return 0;
  const StudyRecord* study = image->study;
  char roiDir[kIniTextSize];
  roiDir[0] = 0;
  ReadIniString(gProgramIniPath, "MenuSettings", "RoiDir", "", 0, roiDir);
  if (!roiDir[0] || !EnsureFolder(roiDir)) {
    Box("RoiDir not found.", "SaveGraphRoiImage Create Measurement Directory error.");
    ReportError("Roi", "RoiDir not found.", 1);
    return 0;
  }
  char home[kIniTextSize], pix[kIniTextSize];
  // "0" stands for a missing setting: it is both the preset and the default passed to the read,
  // and the comparison below tests for it.
  snprintf(home, sizeof(home), "0");
  snprintf(pix, sizeof(pix), "0");
  ReadIniString(gMakerIniName, "FilePaths", "HomePath", "0", 0, home);
  ReadIniString(gMakerIniName, "FilePaths", "PixFiles", "0", 0, pix);
  if (!strcmp(home, "0") || !strcmp(pix, "0")) {
    const char* what = !strcmp(home, "0") ? "HomePath not found." : "PixFiles not found.";
    Box(what, "SaveGraphRoiImage GetPrivateProfileString error.");
    ReportError("SpineScreen", what, 1);
    return 0;
  }
  if (!study->indexChunk) {
    Box("Si file not found.", "SaveGraphRoiImage Create Measurement Directory error.");
    return 0;
  }
  const char* id = study->patientChunk ? study->patientChunk->patientId : "";
  if (!IsSafeNamePiece(id)) {
    // The ID names the folder: one that could lead elsewhere is not used.
    Box("The patient ID cannot name a folder.", "SaveGraphRoiImage CreateDirectory error");
    return 0;
  }
  char folder[1200];
  snprintf(folder, sizeof(folder), "%s%s\\%s", home, pix, id);
  if (!EnsureFolder(folder)) {
    SystemTextBox("SaveGraphRoiImage CreateDirectory error");
    return 0;
  }
  char path[1300];
  int studyNumber = study->scanChunk ? (int)study->scanChunk->studyNumber : 0;
  int scanNumber = study->scanChunk ? (int)study->scanChunk->scanNumber : 0;
  if (!ChooseRoiGraphFile(folder, studyNumber, scanNumber, path, sizeof(path))) {
    Box("SaveGraphRoiImage Too Many Image Files error", "SaveGraphRoiImage Too Many Image Files error");
    ReportError("SaveGraphRoiImage Too Many Image Files error.", "", 1);
    return 0;
  }
  RECT r;
  // The window rectangle includes caption and border, and GetWindowDC covers the same area, so the
  // sizes match.
  GetWindowRect(dialog, &r);
  int32_t w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return 0;
  std::vector<uint32_t> pixels;
  pixels.assign((size_t)w * h, 0);
  HDC windowDc = GetWindowDC(dialog);
  HDC memory = CreateCompatibleDC(windowDc);
  BITMAPINFO info;
  memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height makes the rows top-down, the order WriteRoiGraphBitmap expects.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, windowDc, 0, 0, SRCCOPY);
    // GDI may batch the copy; the flush completes it before the bits are read from memory.
    GdiFlush();
    memcpy(pixels.data(), bits, pixels.size() * sizeof(uint32_t));
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(dialog, windowDc);
  if (!WriteRoiGraphBitmap(path, w, h, pixels.data())) {
    SystemTextBox("SaveGraphRoiImage Create Image File error");
    return 0;
  }
  if (outPath && outSize) snprintf(outPath, outSize, "%s", path);
  return 1;
}

// Set while the graph runs as a modal dialog.
static bool sGraphModal = false;

static INT_PTR CALLBACK RoiGraphDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      if (sGraphModal) SetModalScreenWindow(dialog);
      HWND parent = GetParent(dialog);
      RECT p, d;
      GetWindowRect(dialog, &d);
      if (parent && GetWindowRect(parent, &p)) {
        int32_t x = (p.left + p.right) / 2 - (d.right - d.left) / 2, y = (p.top + p.bottom) / 2 - (d.bottom - d.top) / 2;
        SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      PaintRoiGraph(dialog, dc);
      EndPaint(dialog, &ps);
      return FALSE;
    }
    case WM_COMMAND:
      // The caption's close button arrives as IDCANCEL through the default WM_CLOSE handling.
      // Saving comes before EndDialog because it copies the live window; its result does not hold
      // up closing.
      if (LOWORD(wp) == IDCANCEL) {
        SaveGraphRoiImage(dialog, nullptr, 0);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

static std::vector<WORD> GraphTemplate() {
  std::vector<WORD> w;
  auto dword = [&](DWORD v) {
    w.push_back(LOWORD(v));
    w.push_back(HIWORD(v));
  };
  auto text = [&](const char* s) {
    for (; *s; s++) w.push_back((WORD)(unsigned char)*s);
    w.push_back(0);
  };
  dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  dword(0);
  // This word is the control count: zero, since everything is painted.
  w.push_back(0);
  w.push_back(0), w.push_back(0), w.push_back(477), w.push_back(313);
  w.push_back(0);
  w.push_back(0);
  text("Quarvel Corp.");
  w.push_back(8);
  text("MS Sans Serif");
  if (w.size() % 2) w.push_back(0);
  return w;
}

int ShowRoiGraphDialog(WindowHandle owner) {
  // Asked before the image check, so a responder answers even with no image in the portal.
  if (gRoiGraphResponder) return gRoiGraphResponder();
  if (!GraphImage()) return 0;
  std::vector<WORD> words = GraphTemplate();
  const ImageRecord* image = GraphImage();
  ModalScreenScope screen(image ? image->study : nullptr);
  // Only the modal run sets this, and WM_INITDIALOG reads it, so it must be set before the call
  // and cleared after it.
  sGraphModal = true;
  DialogBoxIndirectParamA(GetModuleHandleA(nullptr), (LPCDLGTEMPLATEA)words.data(), (HWND)owner, RoiGraphDlgProc, 0);
  sGraphModal = false;
  return 1;
}

HWND OpenRoiGraphModeless(HWND owner) {
  if (!GraphImage()) return nullptr;
  std::vector<WORD> words = GraphTemplate();
  HWND dialog =
      CreateDialogIndirectParamA(GetModuleHandleA(nullptr), (LPCDLGTEMPLATEA)words.data(), owner, RoiGraphDlgProc, 0);
  if (dialog) {
    // The template has no WS_VISIBLE, so the modeless window must be shown here; UpdateWindow then
    // paints it without waiting for the message loop.
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
  }
  return dialog;
}

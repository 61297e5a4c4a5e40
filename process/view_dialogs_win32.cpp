/*
 * Runs two modal dialogs, each on working copies resampled from the caller's images and held in a
 * file-wide state record. The show function clears that record and fills in the sources before it
 * opens the dialog, because WM_INITDIALOG builds the copies from them. Mouse and button messages
 * then change the copy's window, pixels or marks and repaint directly. The end function frees the
 * copies and passes on the button code, which the show function stores as the dialog's result.
 */
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/portals.h"
#include "process/filter_kernels.h"
#include "process/image_copies.h"
#include "process/view_bitmap.h"
#include "process/view_dialogs.h"
#include "state/resource_ids.h"
#include "store/errors.h"
#include "store/file_dialog.h"
#include "store/image_render.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/system_services.h"
#include "store/study_holds.h"

void* gViewDialogModule;
int32_t gResearchDlgResult;
int32_t gCorvexDlgResult;

namespace {

HINSTANCE Module() { return gViewDialogModule ? (HINSTANCE)gViewDialogModule : GetModuleHandleA(nullptr); }

// A working copy: the source's whole image resampled to side x side (into the
// portal's square when a portal is given), deep-copied, with the source's window,
// the whole copy shown and its pixels per millimetre scaled to the new rows.
bool MakeWorkCopy(ImageRecord* work, const ImageRecord* source, int side, int portal) {
  // Cleared first, so that an early return leaves null pixels, which DrawWork and
  // CorvexWorkingImage take as no picture.
  memset(work, 0, sizeof(ImageRecord));
  if (!source->dibHeader || side < 1) return false;
  // A bitmap header may carry a negative height for top-down rows, so the row count is its
  // absolute value.
  int32_t columns = source->dibHeader->header.width, rows = abs(source->dibHeader->header.height);
  // The resampling reads the whole image; the source itself keeps its rectangle.
  ImageRecord whole = *source;
  whole.sourceX = whole.sourceY = 0;
  whole.sourceWidth = columns;
  whole.sourceHeight = rows;
  ImageRecord resampled;
  memset(&resampled, 0, sizeof(resampled));
  // With a portal the size comes from the portal's rectangle, which the caller must have set
  // beforehand; side is then used for the check above alone.
  bool ok = portal >= 0 ? InterpolatePortalImage(&whole, &resampled, portal) != 0
                        : InterpolateImageToSize(&whole, &resampled, side, side) != 0;
  work->windowLevel = source->windowLevel;
  work->windowWidth = source->windowWidth;
  work->invert = source->invert;
  work->activeRoi = -1;
  work->OtherCursor = -1;
  work->zoom = 1.0;
  ok = ok && CloneImage(work, &resampled) && work->pixels;
  // The resampled image is an intermediate and is released whether or not the clone succeeded.
  FreePortalImageCopy(&resampled);
  // On failure the portal gets null, so that the table does not point at a record about to be
  // freed.
  if (portal >= 0) gPortalTable[portal].image = ok ? work : nullptr;
  if (!ok) {
    FreeClonedImage(work);
    return false;
  }
  int32_t copyRows = abs(work->dibHeader->header.height);
  work->sourceX = work->sourceY = 0;
  work->sourceWidth = work->dibHeader->header.width;
  work->sourceHeight = copyRows;
  // A source of 512 rows resampled to 1024 doubles the value, so 1.5 pixels per millimetre become
  // 3. Distances in millimetres thus stay the same on the copy.
  if (work->imageChunk && rows > 0) work->imageChunk->pixelsPerMm *= (float)copyRows / (float)rows;
  RenderImage(work);
  return true;
}

// Renders again on each call, so a window level, width or pixel changed since the last paint shows
// without any separate update step.
void DrawWork(HDC dc, int x, int y, int side, ImageRecord* work) {
  if (!work->pixels || !work->dibHeader) return;
  RenderImage(work);
  int rows = abs(work->dibHeader->header.height);
  SetStretchBltMode(dc, COLORONCOLOR);
  // sourceY counts from the top while the source rectangle passed here counts from the bottom: 512
  // rows with sourceY 100 and sourceHeight 200 start at 212. Inversion happens in the raster
  // operation, leaving the pixels as they are.
  StretchDIBits(dc, x, y, side, side, work->sourceX, rows - work->sourceY - work->sourceHeight, work->sourceWidth,
                work->sourceHeight, work->dibBits, (BITMAPINFO*)work->dibHeader, DIB_RGB_COLORS,
                work->invert ? NOTSRCCOPY : SRCCOPY);
}

// The horizontal distance from gImageAreaLeft sets the level and the vertical distance the width,
// each held to 0..4095. With a scale of 4, a pointer 100 pixels past the origin gives 400; one
// before the origin gives 0.
void WindowFromMouse(ImageRecord* work, int x, int y) {
  double level = (x - gImageAreaLeft) * gScreenScaleX, width = (y - gImageAreaLeft) * gScreenScaleY;
  work->windowLevel = (int32_t)(level < 0 ? 0 : level > 4095 ? 4095 : level);
  work->windowWidth = (int32_t)(width < 0 ? 0 : width > 4095 ? 4095 : width);
}

// The inverse of WindowFromMouse. Putting the pointer where the present level and width lie lets a
// drag start from them instead of jumping, so both functions must keep the same origin and scales.
void CursorToWindow(HWND d, const ImageRecord* work) {
  POINT p = {(LONG)std::lround(gImageAreaLeft + work->windowLevel / gScreenScaleX),
             (LONG)std::lround(gImageAreaLeft + work->windowWidth / gScreenScaleY)};
  ClientToScreen(d, &p);
  SetCursorPos(p.x, p.y);
}

// Takes the owner's rectangle in screen coordinates. Callers measure their client area before this
// call, since KeepControls needs the old size.
void CoverOwner(HWND d) {
  HWND owner = GetParent(d);
  RECT r;
  if (!owner || !GetWindowRect(owner, &r)) return;
  MoveWindow(d, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Keeps the controls at their distance from a corner of the dialog as it is resized.
void KeepControls(HWND d, const int* ids, int count, RECT before, bool bottom) {
  RECT after;
  GetClientRect(d, &after);
  // A client area growing from 800 to 1200 wide moves each control 400 to the right; without
  // bottom its height in the dialog stays.
  int dx = after.right - before.right, dy = bottom ? after.bottom - before.bottom : 0;
  for (int i = 0; i < count; i++) {
    HWND c = GetDlgItem(d, ids[i]);
    if (!c) {
      ShowFailureBox("Button error.", "A control of the dialog is missing.");
      continue;
    }
    RECT r;
    GetWindowRect(c, &r);
    // GetWindowRect answers in screen coordinates, but a child control is placed in its parent's
    // client coordinates.
    POINT p = {r.left, r.top};
    ScreenToClient(d, &p);
    SetWindowPos(c, nullptr, p.x + dx, p.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
}

// ---- Research ----

struct ResearchState {
  // Kept for the whole dialog, because going back to the unfiltered view resamples from it again.
  const ImageRecord* source;
  ImageRecord work;
  bool sobel;
  // True from button 1093 until a right click; mouse moves change the window only meanwhile.
  bool dragging;
  PortalRecord savedPortal;  // portal 57 as the dialog found it
};
ResearchState gResearch;
const int kResearchPortal = 57;

// Takes 70 percent of the owner's client height and makes it even: 1001 gives 701 after rounding,
// then 702. The copy and the painting both use it, so they agree on the size.
int ResearchSide(HWND d) {
  RECT r;
  GetClientRect(GetParent(d) ? GetParent(d) : d, &r);
  int s = (int)std::lround(r.bottom * 0.7);
  return s % 2 ? s + 1 : s;
}

// Writes the square into the live entry of portal 57 before the resampling reads it.
// ShowResearchDlg must have saved the entry by then, as it puts it back afterwards.
bool MakeResearchCopy(HWND d) {
  int side = ResearchSide(d);
  PortalRecord& p = gPortalTable[kResearchPortal];
  p.left = p.top = 0;
  p.right = p.bottom = side;
  return MakeWorkCopy(&gResearch.work, gResearch.source, side, kResearchPortal);
}

// Draws through its own device context rather than that of WM_PAINT, so mouse moves and buttons
// can repaint at once.
void PaintResearch(HWND d) {
  HDC dc = GetDC(d);
  DrawWork(dc, 0, 0, ResearchSide(d), &gResearch.work);
  ReleaseDC(d, dc);
}

void ResearchSobel() {
  ImageRecord* w = &gResearch.work;
  if (!w->pixels || !w->dibHeader) return;
  int32_t columns = w->dibHeader->header.width, rows = abs(w->dibHeader->header.height);
  // The filter writes to a separate buffer, since each result depends on neighbours that must
  // still hold their unfiltered values. The copy's pixels are overwritten afterwards; the earlier
  // ones come back only by rebuilding the copy.
  std::vector<int16_t> out((size_t)columns * rows);
  SobelMagnitude(w->pixels, columns, rows, out.data());
  memcpy(w->pixels, out.data(), out.size() * sizeof(int16_t));
}

void EndResearch(HWND d, int code) {
  if (gResearch.dragging) ReleaseCapture();
  FreeClonedImage(&gResearch.work);
  EndDialog(d, code);
}

// Dragging needs no held button: 1093 captures the mouse, moves then set the window, and a right
// click releases it. Returning TRUE marks a message as handled.
INT_PTR CALLBACK ResearchProc(HWND d, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      SetModalScreenWindow(d);
      RECT before;
      GetClientRect(d, &before);
      CoverOwner(d);
      const int ids[] = {2, 1093, 1346, 1348, 1347, 1350};
      KeepControls(d, ids, 6, before, false);
      CheckRadioButton(d, 1347, 1348, 1348);
      if (!MakeResearchCopy(d)) {
        ShowFailureBox("Image Processing Research", "Not enough memory for the image copy.");
        EndDialog(d, 0);
      }
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair marks the window as painted; without it Windows would keep sending WM_PAINT. The
      // drawing itself follows on another device context.
      BeginPaint(d, &ps);
      EndPaint(d, &ps);
      PaintResearch(d);
      return TRUE;
    }
    case WM_MOUSEMOVE:
      if (gResearch.dragging) {
        // The casts to short keep the sign, as a captured mouse can report positions left of or
        // above the dialog.
        WindowFromMouse(&gResearch.work, (short)LOWORD(lp), (short)HIWORD(lp));
        PaintResearch(d);
      }
      return TRUE;
    case WM_RBUTTONDOWN:
      if (gResearch.dragging) ReleaseCapture();
      gResearch.dragging = false;
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
        case IDCANCEL: EndResearch(d, LOWORD(wp)); return TRUE;
        case 1093:
          SetCapture(d);
          CursorToWindow(d, &gResearch.work);
          gResearch.dragging = true;
          return TRUE;
        case 1348:
          // The old copy must go first, because MakeWorkCopy zeroes the record and its buffers
          // would then be lost.
          FreeClonedImage(&gResearch.work);
          if (!MakeResearchCopy(d)) {
            EndResearch(d, 0);
            return TRUE;
          }
          gResearch.sobel = false;
          PaintResearch(d);
          return TRUE;
        case 1347:
          ResearchSobel();
          gResearch.sobel = true;
          PaintResearch(d);
          return TRUE;
        case 1350: PaintResearch(d); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- Corvex ----

struct MarkSet {
  // In client coordinates of the dialog, which are also those of the picture, since it is drawn at
  // the origin.
  POINT points[2];
  int count;
};
struct CorvexState {
  const ImageRecord* sources[2];
  ImageRecord work[2];
  MarkSet marks[2];
  // Sets begun so far, 0 to 2; the one being marked is at setsUsed - 1. It does not go down while
  // the dialog is open.
  int setsUsed;
  int mode;  // 0 none, 1 / 2 window drag of the left / right image, 3 marking
  POINT follow;
};
CorvexState gCorvex;

// The client height rounded down to an even number, so that the two panes split it equally: 901
// gives 900 and panes of 450.
int CorvexB(HWND d) {
  RECT r;
  GetClientRect(d, &r);
  return r.bottom % 2 ? r.bottom - 1 : r.bottom;
}

void Cross(HDC dc, POINT p) {
  MoveToEx(dc, p.x - 5, p.y, nullptr);
  // LineTo leaves out its end point, so + 6 gives arms of 5 pixels on both sides of the mark.
  LineTo(dc, p.x + 6, p.y);
  MoveToEx(dc, p.x, p.y - 5, nullptr);
  LineTo(dc, p.x, p.y + 6);
}

// The dialog's picture on a dc holding a bitmap of B x height: the image strip with
// the marks, and below it the read-out square; the rest in the dialog's colour.
void DrawCorvexPicture(HDC dc, int B, int height) {
  int half = B / 2;
  RECT all = {0, 0, B, height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_3DFACE));
  DrawWork(dc, 0, 0, half, &gCorvex.work[0]);
  DrawWork(dc, half, 0, half, &gCorvex.work[1]);
  const COLORREF colours[2] = {RGB(255, 0, 0), RGB(0, 255, 0)};
  int saved = SaveDC(dc);
  // Keeps the arms of a mark near the lower edge of the strip from running into the read-out
  // square.
  IntersectClipRect(dc, 0, 0, B, half);
  for (int s = 0; s < 2; s++) {
    HPEN pen = CreatePen(PS_SOLID, 1, colours[s]);
    HGDIOBJ old = SelectObject(dc, pen);
    for (int k = 0; k < gCorvex.marks[s].count && k < 2; k++) Cross(dc, gCorvex.marks[s].points[k]);
    // GDI does not delete an object still selected into a device context, so the old pen goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  RestoreDC(dc, saved);

  // The read-out square: orientation cross and letters, and the dialog's reference
  // projections once a mark set is complete. They are fixed values, not measured
  // from the marks, and are labelled so.
  int side = height - half;
  if (side <= 0) return;
  saved = SaveDC(dc);
  // Moves the origin to the square's corner, so everything below counts from 0. It must precede
  // the clipping, whose rectangle is given in these coordinates.
  SetViewportOrgEx(dc, 0, half, nullptr);
  IntersectClipRect(dc, 0, 0, side, side);
  RECT square = {0, 0, side, side};
  FillRect(dc, &square, (HBRUSH)GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  MoveToEx(dc, side / 2, 0, nullptr);
  LineTo(dc, side / 2, side);
  MoveToEx(dc, 0, side / 2, nullptr);
  LineTo(dc, side, side / 2);
  HFONT font = CreateFontA(12, 7, 0, 0, FW_MEDIUM, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOutA(dc, side / 2 + 2, 2, "A", 1);
  TextOutA(dc, side / 2 + 2, side - 18, "P", 1);
  TextOutA(dc, 2, side / 2 + 2, "L", 1);
  TextOutA(dc, side - 18, side / 2 + 2, "R", 1);
  struct Readout {
    double x, y;
    const char* text;
    int dx, dy;
  } readouts[2] = {{0.75, 0.9090909090909092, "Reference\n6.3cm\n-53.8deg", 2, -2},
                   {0.4, 0.7272727272727273, "Reference\n3.8cm\n-126.2deg", -50, 0}};
  for (int s = 0; s < 2; s++) {
    if (gCorvex.marks[s].count < 2) continue;
    HPEN pen = CreatePen(PS_SOLID, 1, colours[s]);
    SelectObject(dc, pen);
    // Fractions of the square become its pixels: with a side of 400 the first line ends at 300,
    // 363 and the second at 160, 290.
    int ex = (int)(readouts[s].x * side), ey = (int)(readouts[s].y * side);
    MoveToEx(dc, side / 2, side / 2, nullptr);
    LineTo(dc, ex, ey);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    SetTextColor(dc, colours[s]);
    RECT box = {ex + readouts[s].dx, ey + readouts[s].dy - 36, ex + readouts[s].dx + 90, ey + readouts[s].dy + 40};
    DrawTextA(dc, readouts[s].text, -1, &box, DT_LEFT | DT_NOCLIP);
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  RestoreDC(dc, saved);
}

// Composes the picture in memory and copies it over in one step, so that the repaints during a
// drag do not flicker.
void PaintCorvex(HWND d) {
  RECT client;
  GetClientRect(d, &client);
  int B = CorvexB(d);
  if (B < 2 || client.bottom < 1) return;
  HDC dc = GetDC(d);
  HDC mem = CreateCompatibleDC(dc);
  // Made from the window's context, not from mem: a new memory context holds a monochrome bitmap,
  // and one compatible with it would lose the colours.
  HBITMAP picture = CreateCompatibleBitmap(dc, B, client.bottom);
  CheckBitmapCreated(picture, " PaintCorvexDlg");
  if (picture) {
    HGDIOBJ oldBitmap = SelectObject(mem, picture);
    DrawCorvexPicture(mem, B, client.bottom);
    BitBlt(dc, 0, 0, B, client.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBitmap);
    DeleteObject(picture);
  }
  DeleteDC(mem);
  ReleaseDC(d, dc);
}

// "Save": the picture as shown (both images with the marks and the read-out
// square) to a bitmap file the user names, in the folder of the last saved bitmap.
void SaveCorvexPicture(HWND d) {
  RECT client;
  GetClientRect(d, &client);
  int B = CorvexB(d), height = client.bottom;
  if (B < 2 || height < 1) return;
  char folder[260] = "";
  ReadIniString(gProgramIniPath, "FileSystem", "SaveBMPPath", "", 0, folder);
  FileNameRequest request = {};
  request.save = 1;
  // The filter is a list of text and pattern pairs ended by an empty string; the literal's own
  // final null supplies that end.
  request.filter = "Bitmap Files (*.bmp)\0*.bmp\0";
  request.defaultExt = "bmp";
  request.initialDir = folder[0] ? folder : nullptr;
  char path[260] = "";
  if (!ChooseFileName(request, path, sizeof(path))) return;
  path[sizeof(path) - 1] = 0;
  char chosenFolder[260];
  snprintf(chosenFolder, sizeof(chosenFolder), "%s", path);
  if (char* slash = strrchr(chosenFolder, '\\')) {
    slash[1] = 0;
    WriteIniString(gProgramIniPath, "FileSystem", "SaveBMPPath", chosenFolder);
  }
  if (!CheckWriteAccess(path)) return;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = B;
  // Top-down rows are what WriteColourBitmap expects; it turns them over itself.
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(d);
  HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  CheckBitmapCreated(picture, " SaveCorvexPicture");
  bool written = false;
  if (picture && bits) {
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, picture);
    DrawCorvexPicture(mem, B, height);
    // GDI may batch its drawing, so it is flushed before the bitmap's memory is read directly.
    GdiFlush();
    // Rows of a DIB section are aligned to 4 bytes: B of 902 gives 2706 bytes, stored as 2708.
    size_t stride = ((size_t)B * 3 + 3) & ~(size_t)3;
    written = WriteColourBitmap(path, (const uint8_t*)bits, B, height, stride);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  if (picture) DeleteObject(picture);
  ReleaseDC(d, screen);
  // Also reached when the bitmap could not be created, as written starts out false.
  if (!written) {
    char text[400];
    snprintf(text, sizeof(text), "The picture could not be written to %s.", path);
    ShowMessageBox(d, text, "Corvex Projections", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
  }
}

void EndCorvex(HWND d, int code) {
  // Only the two window drags capture the mouse; marking does not.
  if (gCorvex.mode == 1 || gCorvex.mode == 2) ReleaseCapture();
  FreeClonedImage(&gCorvex.work[0]);
  FreeClonedImage(&gCorvex.work[1]);
  EndDialog(d, code);
}

INT_PTR CALLBACK CorvexProc(HWND d, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      SetModalScreenWindow(d);
      RECT before;
      GetClientRect(d, &before);
      CoverOwner(d);
      const int ids[] = {1, 2, 1365, 1311, 1367, 1366};
      KeepControls(d, ids, 6, before, true);
      // The panes are squares of half the strip.
      int pane = CorvexB(d) / 2;
      // The -1 asks for a copy outside the portal table. If the second copy fails, EndCorvex
      // releases the first.
      if (!MakeWorkCopy(&gCorvex.work[0], gCorvex.sources[0], pane, -1) ||
          !MakeWorkCopy(&gCorvex.work[1], gCorvex.sources[1], pane, -1)) {
        ShowFailureBox("Corvex Projections", "Not enough memory for the image copies.");
        EndCorvex(d, 0);
      }
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(d, &ps);
      EndPaint(d, &ps);
      PaintCorvex(d);
      return TRUE;
    }
    case WM_MOUSEMOVE: {
      int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
      if (gCorvex.mode == 1 || gCorvex.mode == 2) {
        WindowFromMouse(&gCorvex.work[gCorvex.mode - 1], x, y);
        PaintCorvex(d);
      } else if (gCorvex.mode == 3) {
        gCorvex.follow = {x, y};
        PaintCorvex(d);
      }
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
      int B = CorvexB(d);
      // A mark counts only inside the image strip, B wide and half as high. Clicks elsewhere leave
      // the set open.
      if (gCorvex.mode == 3 && gCorvex.setsUsed >= 1 && x >= 0 && x < B && y >= 0 && y < B / 2) {
        MarkSet& set = gCorvex.marks[gCorvex.setsUsed - 1];
        if (set.count < 2) set.points[set.count++] = {x, y};
        // The second point ends the marking, and the repaint below then shows this set's read-out.
        if (set.count >= 2) gCorvex.mode = 0;
      }
      PaintCorvex(d);
      return TRUE;
    }
    case WM_RBUTTONDOWN:
      if (gCorvex.mode == 1 || gCorvex.mode == 2) {
        ReleaseCapture();
        gCorvex.mode = 0;
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
        case IDCANCEL: EndCorvex(d, LOWORD(wp)); return TRUE;
        case 1365:
          // A new set starts only when nothing else is going on, and a third is refused because
          // marks holds two.
          if (gCorvex.setsUsed < 2 && gCorvex.mode == 0) {
            gCorvex.marks[gCorvex.setsUsed].count = 0;
            gCorvex.setsUsed++;
            gCorvex.mode = 3;
          }
          return TRUE;
        case 1367:
        case 1366: {
          int which = LOWORD(wp) == 1367 ? 0 : 1;
          SetCapture(d);
          // The pointer is moved before the mode changes, to the place that stands for this
          // image's present window.
          CursorToWindow(d, &gCorvex.work[which]);
          gCorvex.mode = which + 1;
          return TRUE;
        }
        case 1311: SaveCorvexPicture(d); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int ShowResearchDlg(WindowHandle owner, ImageRecord* source) {
  if (!source || !source->pixels) return 0;
  memset(&gResearch, 0, sizeof gResearch);
  gResearch.source = source;
  // Saved before the dialog opens, since building the copy overwrites the portal's rectangle and
  // image.
  gResearch.savedPortal = gPortalTable[kResearchPortal];
  INT_PTR r;
  {
    ModalScreenScope screen(source->study);
    r = DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_RESEARCH), (HWND)owner, ResearchProc, 0);
  }
  FreeClonedImage(&gResearch.work);
  // Also takes the pointer to the dialog's copy out of the portal table.
  gPortalTable[kResearchPortal] = gResearch.savedPortal;
  // DialogBoxParamA returns -1 on failure, which is reported as 0.
  gResearchDlgResult = r < 0 ? 0 : (int32_t)r;
  return gResearchDlgResult;
}

int CheckCorvexImages(const ImageRecord*, const ImageRecord*) { return 1; }

const ImageRecord* CorvexWorkingImage(int which) {
  if (which < 0 || which > 1 || !gCorvex.work[which].pixels) return nullptr;
  // Points into the dialog's state, which the next opening clears, so callers should not hold on
  // to it.
  return &gCorvex.work[which];
}

int ShowCorvexProjectionsDlg(WindowHandle owner, ImageRecord* first, ImageRecord* second) {
  if (!first || !second || !first->pixels || !second->pixels) return 0;
  memset(&gCorvex, 0, sizeof gCorvex);
  gCorvex.sources[0] = first;
  gCorvex.sources[1] = second;
  INT_PTR r;
  {
    ModalScreenScope screen(first->study, second->study);
    r = DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_CORVEX_PROJECTIONS), (HWND)owner, CorvexProc, 0);
  }
  FreeClonedImage(&gCorvex.work[0]);
  FreeClonedImage(&gCorvex.work[1]);
  gCorvexDlgResult = r < 0 ? 0 : (int32_t)r;
  return gCorvexDlgResult;
}

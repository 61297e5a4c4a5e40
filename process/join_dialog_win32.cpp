/*
 * Lets the user align two studies, by scroll bars or from a pair of marks, and makes a joined
 * study from the result. ShowJoinStudiesDlg fills the shared state gJoin before the dialog starts;
 * the message handlers change it and invalidate the window, and PaintJoinDlg draws from it. Layout
 * has to run before the bars are set or anything is painted, since it sets the square size w that
 * the shifts, marks and ranges are measured in. The left column is two w x w squares, the bottom
 * one starting at y = w, and the right column shows the matching cross-sections. A study made on
 * closing travels through sJoined to ShowJoinStudiesDlg, which finishes the work after the dialog
 * has ended.
 */
#include "process/join_dialog.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/portals.h"
#include "process/derived_slots.h"
#include "process/joined_study.h"
#include "store/errors.h"
#include "store/study_holds.h"
#include "store/study_table.h"

JoinDialogHook gJoinDialogHook = nullptr;
void* gJoinDialogModule = nullptr;

namespace {

// The control ids must agree with the dialog template in the resources; the last value is a
// command sent to the main window, not a control.
enum {
  IdJoinDialog = 131,
  IdSwap = 1278,
  IdTopSlice = 1284,
  IdTopSliceText = 1282,
  IdTopWindow = 1283,
  IdBottomSlice = 1287,
  IdBottomSliceText = 1285,
  IdBottomWindow = 1286,
  IdBoth = 1289,
  IdTopBox = 1291,
  IdBottomBox = 1292,
  IdTopY = 1295,
  IdTopYText = 1296,
  IdTopX = 1298,
  IdTopXText = 1297,
  IdBottomY = 1300,
  IdBottomYText = 1301,
  IdBottomX = 1302,
  IdBottomXText = 1303,
  IdBorderBox = 1304,
  IdBorder = 1305,
  IdSaveLocally = 1308,
  IdJoin = 1309,
  IdGreenPlane = 1344,
  IdGreenPlaneBar = 1345,
  IdReset = 1352,
  IdMark = 1354,
  CmdSaveStudyLocally = 4200,
};

// The controls that Layout moves and EnableAll switches; Open refuses to start when one of them is
// missing. The 2 is IDCANCEL, so that button is disabled along with the others while marks are
// placed.
const int kControls[] = {2,    1278, 1279, 1280, 1284, 1282, 1283, 1281, 1287, 1285, 1286, 1288, 1289, 1290,
                         1291, 1292, 1293, 1294, 1295, 1296, 1298, 1297, 1299, 1300, 1301, 1302, 1303, 1304,
                         1306, 1305, 1307, 1308, 1309, 1342, 1345, 1343, 1344, 1352, 1353, 1354};
const int kControlCount = sizeof(kControls) / sizeof(kControls[0]);

struct JoinState {
  StudyRecord* studies[2]; // top, bottom
  // Indices into the images array, from firstImage to imageCount - 1, not the 1-based numbers of
  // the sliders.
  int32_t shown[2];        // image index shown of each
  // Client pixels. The top image's shift counts from the top of the column, the bottom image's and
  // the border from y = w, and green from the middle of the column.
  int32_t tx, ty, bx, by, border, green;
  bool topBox, bottomBox, borderLine, greenLine;
  int32_t mode;            // 0 idle, 1/2 windowing, 3 placing marks, 4 dragging a mark
  // Client coordinates, x then y; entry 0 lies in the top square and entry 1 in the bottom one.
  double marks[2][2];
  int32_t markCount, dragged;
  // Mark position minus click position, kept for the length of a drag.
  double grab[2];
  int32_t H, w;            // client height (multiple of 4), column width
  int32_t level[2], width[2]; // the window of each study in this dialog
};
JoinState gJoin;

// imageCount is an end index, not a number of slices: with firstImage 1 and imageCount 21 the
// middle is 1 + 20 / 2 = 11.
int32_t Middle(const StudyRecord* s) { return s->firstImage + (s->imageCount - s->firstImage) / 2; }
int32_t Slider(int i) { return gJoin.shown[i] - gJoin.studies[i]->firstImage + 1; }
int32_t SliceMax(int i) { return gJoin.studies[i]->imageCount - gJoin.studies[i]->firstImage; }

void SetText(HWND dialog, int id, const char* format, int value) {
  char text[32];
  snprintf(text, sizeof(text), format, value);
  SetDlgItemTextA(dialog, id, text);
}

void SetBar(HWND dialog, int id, int low, int high, int pos) {
  HWND bar = GetDlgItem(dialog, id);
  SetScrollRange(bar, SB_CTL, low, high, FALSE);
  SetScrollPos(bar, SB_CTL, pos, TRUE);
}

// The common bar covers the steps both studies can take together. With slice 3 of 10 and slice 5
// of 8 there are 2 steps down and 3 up, so the range is 1 to 6 and the position 3.
void UpdateBothSlicesScroll(HWND dialog) {
  int32_t t = Slider(0), b = Slider(1);
  int32_t below = std::min(t - 1, b - 1);
  int32_t range = std::min(SliceMax(0) - t, SliceMax(1) - b) + below + 1;
  SetBar(dialog, IdBoth, 1, range, below + 1);
}

void UpdateBars(HWND dialog) {
  SetBar(dialog, IdTopSlice, 1, SliceMax(0), Slider(0));
  SetBar(dialog, IdBottomSlice, 1, SliceMax(1), Slider(1));
  SetText(dialog, IdTopSliceText, "Slice %d", Slider(0));
  SetText(dialog, IdBottomSliceText, "Slice %d", Slider(1));
  UpdateBothSlicesScroll(dialog);
  SetBar(dialog, IdTopX, -gJoin.w / 2, gJoin.w / 2, gJoin.tx);
  SetBar(dialog, IdTopY, -gJoin.w / 2, gJoin.w / 2, gJoin.ty);
  SetBar(dialog, IdBottomX, -gJoin.w / 2, gJoin.w / 2, gJoin.bx);
  SetBar(dialog, IdBottomY, -gJoin.w / 2, gJoin.w / 2, gJoin.by);
  SetText(dialog, IdTopXText, "%d", gJoin.tx);
  SetText(dialog, IdTopYText, "%d", gJoin.ty);
  SetText(dialog, IdBottomXText, "%d", gJoin.bx);
  SetText(dialog, IdBottomYText, "%d", gJoin.by);
  int low = std::min(gJoin.by, gJoin.ty), high = std::max(gJoin.by, gJoin.ty);
  // With equal vertical shifts the range would be empty, so it is widened by one to keep two
  // distinct ends.
  if (low == high) high = low + 1;
  SetBar(dialog, IdBorder, low, high, gJoin.border);
}

void EnableAll(HWND dialog, bool on) {
  for (int i = 0; i < kControlCount; i++) EnableWindow(GetDlgItem(dialog, kControls[i]), on);
}

// 12-bit pixels shown through the dialog's window of the study.
uint8_t Shade(int v, int32_t level, int32_t width) {
  // A width of 0 can be reached with the mouse and would divide by zero below.
  if (width < 1) width = 1;
  double low = level - width / 2.0;
  // With level 1040 and width 400 the window starts at 840, so a value of 940 gives 100 * 255 /
  // 400 = 63.75, shown as 63; values outside the window become 0 or 255.
  double g = (v - low) * 255.0 / width;
  return (uint8_t)(g < 0 ? 0 : g > 255 ? 255 : (int)g);
}

// rows x n pixels (row-major, top first) drawn size x size at x, y in grey.
void DrawGrey(HDC dc, const DibInfo* palette, const std::vector<uint8_t>& bits, int32_t n, int32_t rows, int x,
              int y, int size) {
  DibInfo info = *palette;
  info.header.width = n;
  // A positive height means a bottom-up bitmap, which is why the callers store the image's first
  // row last.
  info.header.height = rows;
  info.header.sizeImage = (uint32_t)(((n + 3) & ~3) * rows);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, x, y, size, size, 0, 0, n, rows, bits.data(), (const BITMAPINFO*)&info, DIB_RGB_COLORS, SRCCOPY);
}

void DrawImage(HDC dc, int i, int x, int y, int size) {
  const StudyRecord* s = gJoin.studies[i];
  const ImageRecord* image = &s->images[gJoin.shown[i]];
  // The DIB header is needed for its colour table alone; the grey values are worked out anew from
  // the 16-bit pixels.
  if (!image->pixels || !image->dibHeader) return;
  // Bitmap rows are padded to a multiple of 4 bytes, while the pixels are packed at n per row, so
  // the two need different indices: 510 columns take 512 bytes.
  int32_t n = s->columns, rows = s->rows, stride = (n + 3) & ~3;
  std::vector<uint8_t> bits((size_t)stride * rows, 0);
  for (int32_t r = 0; r < rows; r++)
    for (int32_t c = 0; c < n; c++)
      bits[(size_t)(rows - 1 - r) * stride + c] = Shade(image->pixels[(size_t)r * n + c], gJoin.level[i], gJoin.width[i]);
  DrawGrey(dc, image->dibHeader, bits, n, rows, x, y, size);
}

void Frame(HDC dc, COLORREF colour, int width, int x, int y, int size) {
  HPEN pen = CreatePen(PS_SOLID, width, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  // The null brush leaves the image inside the rectangle visible; being a stock object, it is not
  // deleted.
  HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, x, y, x + size, y + size);
  SelectObject(dc, brush);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Line(HDC dc, COLORREF colour, int style, int x0, int y0, int x1, int y1) {
  HPEN pen = CreatePen(style, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The cross-section of a study: its slices side by side as columns, each the image
// column under the green plane, centred in an image of the study's width; drawn with
// the shown image's lookup table so that the shown slice lies at the centre.
void DrawCrossSection(HDC dc, int i, int x0, int y0, int size) {
  const StudyRecord* s = gJoin.studies[i];
  const ImageRecord* shown = &s->images[gJoin.shown[i]];
  if (!shown->dibHeader) return;
  int32_t n = s->columns, rows = s->rows, f = s->firstImage, N = s->imageCount;
  int32_t shift = i == 0 ? gJoin.tx : gJoin.bx;
  // Turns the client x of the green plane into an image column, undoing the shift and the scaling
  // of DrawImage. With w 400, green 50, shift 10 and 512 columns: 240 * 512 / 400 = 307.2, so
  // column 307.
  int32_t g = (int32_t)floor((gJoin.w / 2.0 + gJoin.green - shift) * n / gJoin.w + 0.5);
  // The first output column that holds a slice: for 512 columns and 20 slices it is 256 - 10 =
  // 246.
  int32_t k = n / 2 - (N - f) / 2;
  int32_t stride = (n + 3) & ~3;
  std::vector<uint8_t> bits((size_t)stride * rows, 0);
  for (int32_t j = 0; j < n; j++) {
    int32_t slice = f + j - k;
    // Columns without a slice, and the whole picture when the plane lies beside the image, keep
    // the zero fill and stay black.
    if (slice < f || slice >= N || g < 0 || g >= n) continue;
    const int16_t* pixels = s->images[slice].pixels;
    for (int32_t r = 0; r < rows; r++) {
      bits[(size_t)(rows - 1 - r) * stride + j] = Shade(pixels[(size_t)r * n + g], gJoin.level[i], gJoin.width[i]);
    }
  }
  int32_t visible = s->images[f].sourceWidth > 0 ? s->images[f].sourceWidth : n;
  // How far the shown slice lies from the middle of the stack, in client pixels. Slice offset 15
  // of 20 with w 400 and 512 visible columns gives 5 * 400 / 512 = 3.9, rounded to 4, and the
  // picture is drawn that much further left.
  int32_t t = (int32_t)floor((gJoin.shown[i] - (N - f) / 2.0 - f) * gJoin.w / visible + 0.5);
  DrawGrey(dc, shown->dibHeader, bits, n, rows, x0 - t, y0, size);
}

void PaintJoinDlg(HWND dialog) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(dialog, &ps);
  int w = gJoin.w, H = gJoin.H;
  // Drawing goes to a memory bitmap copied to the screen in one step, so the overlapping layers do
  // not flicker.
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 2 * w, H);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // A new bitmap has undefined contents, and shifted images leave gaps that must show as black.
  PatBlt(dc, 0, 0, 2 * w, H, BLACKNESS);
  HRGN column = CreateRectRgn(0, 0, w, H);
  SelectClipRgn(dc, column);
  DrawImage(dc, 0, gJoin.tx, gJoin.ty, w);
  // The bottom image is drawn second and clipped to start at the border, so it covers the top
  // image from there down while the top image stays visible above.
  HRGN below = CreateRectRgn(0, w + gJoin.border, w, H);
  SelectClipRgn(dc, below);
  DrawImage(dc, 1, gJoin.bx, w + gJoin.by, w);
  SelectClipRgn(dc, column);
  if (gJoin.topBox) Frame(dc, RGB(0, 255, 255), 2, gJoin.tx, gJoin.ty, w);
  if (gJoin.bottomBox) Frame(dc, RGB(255, 0, 255), 2, gJoin.bx, w + gJoin.by, w);
  if (gJoin.borderLine) Line(dc, RGB(255, 0, 0), PS_SOLID, 0, w + gJoin.border, w, w + gJoin.border);
  // While marks are being placed, the one still following the mouse is drawn too; the bound of 2
  // in the loops keeps the index inside the array.
  int marks = gJoin.mode == 3 ? gJoin.markCount + 1 : gJoin.markCount;
  for (int m = 0; m < marks && m < 2; m++) {
    int x = (int)gJoin.marks[m][0], y = (int)gJoin.marks[m][1];
    // LineTo leaves out its end point, so x - 5 to x + 6 draws 11 pixels centred on the mark.
    Line(dc, RGB(255, 0, 0), PS_SOLID, x - 5, y, x + 6, y);
    Line(dc, RGB(255, 0, 0), PS_SOLID, x, y - 5, x, y + 6);
    Line(dc, RGB(255, 0, 0), PS_DASH, 0, y, w, y);
  }
  if (gJoin.greenLine) Line(dc, RGB(0, 255, 0), PS_SOLID, w / 2 + gJoin.green, 0, w / 2 + gJoin.green, H);
  // The right column: the cross-sections, the bottom one cut like the bottom image.
  HRGN right = CreateRectRgn(w, 0, 2 * w, H);
  SelectClipRgn(dc, right);
  DrawCrossSection(dc, 0, w, gJoin.ty, w);
  HRGN rightBelow = CreateRectRgn(w, w + gJoin.border, 2 * w, H);
  SelectClipRgn(dc, rightBelow);
  DrawCrossSection(dc, 1, w, w + gJoin.by, w);
  SelectClipRgn(dc, right);
  for (int m = 0; m < marks && m < 2; m++)
    Line(dc, RGB(255, 0, 0), PS_DASH, w, (int)gJoin.marks[m][1], 2 * w, (int)gJoin.marks[m][1]);
  SelectClipRgn(dc, nullptr);
  DeleteObject(right);
  DeleteObject(rightBelow);
  DeleteObject(column);
  DeleteObject(below);
  BitBlt(screen, 0, 0, 2 * w, H, dc, 0, 0, SRCCOPY);
  // GDI does not delete a bitmap that is still selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EndPaint(dialog, &ps);
}

// Limited to the two drawn columns and without erasing, because PaintJoinDlg fills that whole area
// itself.
void Repaint(HWND dialog) {
  RECT r = {0, 0, 2 * gJoin.w, gJoin.H};
  InvalidateRect(dialog, &r, FALSE);
}

// Clamps to the study's range, so callers may pass an index that runs past either end, as Join
// does after adding the slice offset it found.
void SetShown(int i, int32_t index) {
  StudyRecord* s = gJoin.studies[i];
  if (index < s->firstImage) index = s->firstImage;
  if (index > s->imageCount - 1) index = s->imageCount - 1;
  gJoin.shown[i] = index;
}

// Puts shifts, border, plane, slices and marks back, but keeps the window of each study and the
// choice of overlays.
void Reset(HWND dialog) {
  gJoin.tx = gJoin.ty = gJoin.bx = gJoin.by = gJoin.border = 0;
  gJoin.green = 0;
  for (int i = 0; i < 2; i++) SetShown(i, Middle(gJoin.studies[i]));
  gJoin.markCount = 0;
  gJoin.mode = 0;
  UpdateBars(dialog);
  Repaint(dialog);
}

// The shifts are in client pixels, so w goes along as the size they were measured in. The result
// may be null, which the callers test.
StudyRecord* Create() {
  return CreateJoinedStudy(gJoin.studies[0], gJoin.studies[1], gJoin.tx, gJoin.ty, gJoin.bx, gJoin.by, gJoin.border,
                           gJoin.shown[0], gJoin.shown[1], gJoin.w, gJoin.w);
}

void SaveLocally(HWND dialog) {
  HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  StudyRecord* joined = Create();
  if (joined) {
    // The save command is run with the joined study as the current one, so both the slot and the
    // active study are remembered to be put back.
    int32_t previous = gCurrentStudySlot;
    StudyRecord* active = gActiveStudy;
    gActiveStudy = SetCurrentStudy(joined->slotIndex);
    // SendMessage returns after the main window has handled the command, so the earlier study can
    // be restored right after it.
    SendMessageA((HWND)gMainWindow, WM_COMMAND, CmdSaveStudyLocally, 0);
    SetCurrentStudy(previous);
    gActiveStudy = active;
  }
  SetCursor(cursor);
  Repaint(dialog);
}

void Join(HWND dialog) {
  // Without two placed marks, or while one is being dragged, a click on the button just repaints.
  if (gJoin.markCount == 2 && gJoin.mode == 0) {
    int32_t dy = 0, dx = 0, dv = 0;
    // H is a multiple of 4, so this equals w and takes the second mark's y from the client area
    // into the bottom square.
    double half = gJoin.H / 2;
    if (FindJoinOverlap(gJoin.studies[0], gJoin.studies[1], gJoin.shown[0], gJoin.marks[0][0], gJoin.marks[0][1],
                        gJoin.marks[1][0], gJoin.marks[1][1] - half, gJoin.shown[1], gJoin.w, &dy, &dx, &dv)) {
      // Moves the bottom image so that its mark meets the top one, corrected by the offsets the
      // search found. Marks at (100, 350) and (110, 420) with zero offsets give bx -10 and by -70.
      // This counts from zero shifts, which is how IdMark leaves them.
      gJoin.bx = (int32_t)(gJoin.marks[0][0] - gJoin.marks[1][0]) - dx;
      gJoin.by = (int32_t)(gJoin.marks[0][1] - gJoin.marks[1][1]) - dy;
      // Halfway through the overlap: ty 0 and by -70 put the border at -35.
      gJoin.border = (gJoin.by + gJoin.ty) / 2;
      SetShown(1, gJoin.shown[1] + dv);
    }
    // The marks are dropped whether or not an overlap was found, and the controls come back,
    // including the mark button that Click disabled.
    gJoin.markCount = 0;
    gJoin.mode = 0;
    EnableAll(dialog, true);
    UpdateBars(dialog);
  }
  Repaint(dialog);
}

// Portal 60 stands for the top square; another number is taken as the bottom one. The far edges
// are excluded, so y = w belongs to the bottom square alone.
bool InPortal(int portal, double x, double y) {
  int w = gJoin.w;
  int top = portal == 60 ? 0 : w;
  return x >= 0 && x < w && y >= top && y < top + w;
}

void Click(HWND dialog, double x, double y) {
  if (gJoin.mode == 3) {
    if (x < 0 || x >= gJoin.w || y < 0 || y >= gJoin.H) return;
    int m = gJoin.markCount;
    // The order matters: Join hands mark 0 to the search as the top study's point and mark 1 as
    // the bottom study's. A click in the wrong square leaves the count as it was, and the user can
    // try again.
    if (m == 0 && !InPortal(60, x, y)) {
      ShowMessageBox(dialog, "First mark must be in top image.", "Click in top image.",
                     QMB_SYSTEMMODAL | QMB_ICONSTOP);
      return;
    }
    if (m == 1 && !InPortal(61, x, y)) {
      ShowMessageBox(dialog, "Second mark must be in bottom image.", "Click in bottom image.",
                     QMB_SYSTEMMODAL | QMB_ICONSTOP);
      return;
    }
    gJoin.marks[m][0] = x;
    gJoin.marks[m][1] = y;
    gJoin.markCount = m + 1;
    if (gJoin.markCount == 2) {
      // Everything is switched on first and the mark button off again after it; the reverse order
      // would leave it enabled.
      EnableAll(dialog, true);
      EnableWindow(GetDlgItem(dialog, IdMark), FALSE);
      gJoin.mode = 0;
    }
    Repaint(dialog);
    return;
  }
  if (gJoin.mode == 0 && gJoin.markCount == 2) {
    for (int m = 0; m < 2; m++)
      if (fabs(x - gJoin.marks[m][0]) <= 9 && fabs(y - gJoin.marks[m][1]) <= 9) {
        gJoin.mode = 4;
        gJoin.dragged = m;
        // Keeps the mark from jumping to the pointer. A mark at x 100 clicked at 104 stores -4, so
        // moving to 120 puts it at 116.
        gJoin.grab[0] = gJoin.marks[m][0] - x;
        gJoin.grab[1] = gJoin.marks[m][1] - y;
        SetCapture(dialog);
        return;
      }
  }
}

void JoinMouseMove(HWND dialog, int x, int y) {
  if (gJoin.mode == 1 || gJoin.mode == 2) {
    int i = gJoin.mode - 1;
    // Horizontal movement sets the level and vertical movement the width, each held to 0..4095.
    // The formula is the inverse of the one that places the pointer when windowing starts, and the
    // two must change together.
    gJoin.level[i] = std::max(0, std::min(4095, (int)((x - gImageAreaLeft) * gScreenScaleX)));
    gJoin.width[i] = std::max(0, std::min(4095, (int)((y - gImageAreaLeft) * gScreenScaleY)));
  } else if (gJoin.mode == 3 && gJoin.markCount < 2) {
    gJoin.marks[gJoin.markCount][0] = x;
    gJoin.marks[gJoin.markCount][1] = y;
  } else if (gJoin.mode == 4) {
    // A dragged mark is kept inside its own square, so the top and bottom order set by Click still
    // holds.
    int top = gJoin.dragged == 0 ? 0 : gJoin.w;
    double mx = std::max(0.0, std::min((double)gJoin.w - 1, x + gJoin.grab[0]));
    double my = std::max((double)top, std::min((double)top + gJoin.w - 1, y + gJoin.grab[1]));
    gJoin.marks[gJoin.dragged][0] = mx;
    gJoin.marks[gJoin.dragged][1] = my;
  } else {
    return;
  }
  Repaint(dialog);
}

// A vertical shift stays within its bar's range (half the display copy's height
// either way), so that the value used is the one the bar shows; a value the
// alignment put beyond it may still step back.
bool WithinBar(int32_t value, int step) {
  int32_t half = gJoin.w / 2, next = value + step;
  if (next >= -half && next <= half) return true;
  // With w 400 the limit is 200: a shift of 230 may step to 229 but not to 231.
  return (value < -half && step > 0) || (value > half && step < 0);
}

void Scroll(HWND dialog, HWND bar, int code, int thumb) {
  int id = GetDlgCtrlID(bar);
  // Codes that are neither a line nor a page, such as the end of scrolling, give a step of 0 and
  // lead to no more than a refresh.
  int step = code == SB_LINELEFT ? -1 : code == SB_LINERIGHT ? 1 : 0;
  int page = code == SB_PAGELEFT ? -10 : code == SB_PAGERIGHT ? 10 : 0;
  auto slice = [&](int i, int32_t slider) {
    slider = std::max(1, std::min(SliceMax(i), slider));
    SetShown(i, gJoin.studies[i]->firstImage + slider - 1);
  };
  switch (id) {
    case IdTopSlice:
    case IdBottomSlice: {
      int i = id == IdTopSlice ? 0 : 1;
      // During the drag just the slice number follows. Returning here avoids UpdateBars, which
      // would set the thumb back to the slice still shown; the image changes when the thumb is
      // released.
      if (code == SB_THUMBTRACK) {
        SetText(dialog, i ? IdBottomSliceText : IdTopSliceText, "Slice %d", thumb);
        return;
      }
      slice(i, code == SB_THUMBPOSITION ? thumb : Slider(i) + step + page);
      break;
    }
    case IdBoth: {
      int delta = step + page;
      if (code == SB_THUMBPOSITION) delta = thumb - (std::min(Slider(0), Slider(1)));
      int32_t low = std::min(Slider(0), Slider(1)) - 1, high = std::min(SliceMax(0) - Slider(0), SliceMax(1) - Slider(1));
      // Both studies move by the same amount and stop when either reaches an end, which keeps
      // their distance. With slices 3 of 10 and 5 of 8, a page of -10 becomes -2 and one of 10
      // becomes 3.
      delta = std::max(-low, std::min(high, delta));
      slice(0, Slider(0) + delta);
      slice(1, Slider(1) + delta);
      break;
    }
    case IdTopX: gJoin.tx = std::max(-gJoin.w / 2, std::min(gJoin.w / 2, gJoin.tx + step)); break;
    case IdBottomX: gJoin.bx = std::max(-gJoin.w / 2, std::min(gJoin.w / 2, gJoin.bx + step)); break;
    case IdGreenPlaneBar: gJoin.green += step; break;
    case IdTopY:
      // The top shift must stay greater than the bottom one: with by at -70, ty may go down to -69
      // but no further. The test for the bottom image below mirrors this.
      if (step && gJoin.ty + step > gJoin.by && WithinBar(gJoin.ty, step)) gJoin.ty += step;
      // The border may not leave the overlap, so it is pulled along when the image edge passes it.
      if (gJoin.border > gJoin.ty) gJoin.border = gJoin.ty;
      EnableWindow(GetDlgItem(dialog, IdBorder), TRUE);
      break;
    case IdBottomY:
      if (step && gJoin.by + step < gJoin.ty && WithinBar(gJoin.by, step)) gJoin.by += step;
      if (gJoin.border < gJoin.by) gJoin.border = gJoin.by;
      EnableWindow(GetDlgItem(dialog, IdBorder), TRUE);
      break;
    case IdBorder:
      // Held between the two vertical shifts, whichever is smaller.
      gJoin.border = std::max(std::min(gJoin.by, gJoin.ty), std::min(std::max(gJoin.by, gJoin.ty), gJoin.border + step));
      break;
  }
  UpdateBars(dialog);
  Repaint(dialog);
}

void Toggle(HWND dialog, int id, bool* flag) {
  *flag = !*flag;
  CheckDlgButton(dialog, id, *flag ? BST_CHECKED : BST_UNCHECKED);
  // The plane can be moved only while its line is shown.
  if (id == IdGreenPlane) EnableWindow(GetDlgItem(dialog, IdGreenPlaneBar), *flag);
  Repaint(dialog);
}

void Layout(HWND dialog) {
  RECT main = {0, 0, 800, 600}, before, client;
  // The dialog takes over the main window's rectangle; without a main window the 800 x 600 default
  // is used.
  if (gMainWindow) GetWindowRect((HWND)gMainWindow, &main);
  GetWindowRect(dialog, &before);
  MoveWindow(dialog, main.left, main.top, main.right - main.left, main.bottom - main.top, FALSE);
  // The controls move by the growth of the dialog, so they keep their distance from its lower
  // right corner and the left is free for the images.
  int dx = (main.right - main.left) - (before.right - before.left);
  int dy = (main.bottom - main.top) - (before.bottom - before.top);
  for (int i = 0; i < kControlCount; i++) {
    HWND control = GetDlgItem(dialog, kControls[i]);
    if (!control) continue;
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, (POINT*)&r, 2);
    MoveWindow(control, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, FALSE);
  }
  GetClientRect(dialog, &client);
  // Rounding down to a multiple of 4 makes w even and w / 2 exact: a client height of 1003 gives H
  // 1000, w 500 and half 250.
  gJoin.H = (client.bottom / 4) * 4;
  gJoin.w = gJoin.H / 2;
}

bool Open(HWND dialog) {
  for (int i = 0; i < kControlCount; i++)
    if (!GetDlgItem(dialog, kControls[i])) {
      char text[256] = "";
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, text, sizeof(text), nullptr);
      ShowMessageBox(dialog, text, "Button error.", QMB_SYSTEMMODAL | QMB_ICONSTOP);
      return false;
    }
  Layout(dialog);
  gJoin.topBox = gJoin.bottomBox = true;
  gJoin.borderLine = gJoin.greenLine = false;
  CheckDlgButton(dialog, IdTopBox, BST_CHECKED);
  CheckDlgButton(dialog, IdBottomBox, BST_CHECKED);
  // Needs w from Layout for the bar ranges. It also sets green to 0, so the plane's starting
  // position has to be assigned after it.
  Reset(dialog);
  gJoin.green = gJoin.w / 8;
  SetBar(dialog, IdGreenPlaneBar, -gJoin.w / 2, gJoin.w / 2, gJoin.green);
  EnableWindow(GetDlgItem(dialog, IdGreenPlaneBar), FALSE);
  // Both vertical shifts are 0 at the start, which leaves the border no room; a vertical scroll,
  // or EnableAll after marking, enables the bar.
  EnableWindow(GetDlgItem(dialog, IdBorder), FALSE);
  return true;
}

// The joined study the dialog ended with: the open-study limit is applied to it once
// the dialog no longer holds the two studies it was made from.
StudyRecord* sJoined = nullptr;

// Reached from the close box as well as from the IDCANCEL button, so leaving the dialog either way
// tries to make the joined study. When that yields null, the active study is not changed.
void SaveAndClose(HWND dialog) {
  StudyRecord* joined = Create();
  sJoined = joined;
  if (joined) {
    gActiveStudy = SetCurrentStudy(joined->slotIndex);
    if (!gActiveStudy) gActiveStudy = joined;
  }
  EndDialog(dialog, joined ? 1 : 0);
}

INT_PTR CALLBACK JoinStudiesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetModalScreenWindow(dialog);
      if (!Open(dialog)) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      if (gJoinDialogHook) gJoinDialogHook(dialog);
      return TRUE;
    case WM_PAINT: PaintJoinDlg(dialog); return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      int code = LOWORD(wParam);
      // Arrow codes of a vertical bar are mapped to their horizontal names so that Scroll handles
      // one set; other vertical codes become -1 and are ignored.
      if (message == WM_VSCROLL) code = code == SB_LINEUP ? SB_LINELEFT : code == SB_LINEDOWN ? SB_LINERIGHT : -1;
      if (code >= 0) Scroll(dialog, (HWND)lParam, code, (short)HIWORD(wParam));
      return TRUE;
    }
    case WM_LBUTTONDOWN: Click(dialog, (short)LOWORD(lParam), (short)HIWORD(lParam)); return TRUE;
    case WM_LBUTTONUP:
      if (gJoin.mode == 4) {
        gJoin.mode = 0;
        ReleaseCapture();
      }
      return TRUE;
    case WM_RBUTTONDOWN:
      // Windowing goes on without a button held down and is ended by a right click, which also
      // gives the mouse back.
      if (gJoin.mode == 1 || gJoin.mode == 2) {
        gJoin.mode = 0;
        ReleaseCapture();
      }
      return TRUE;
    // The casts keep the sign: with the mouse captured, a pointer left of the window arrives as
    // 65531 and must be read as -5.
    case WM_MOUSEMOVE: JoinMouseMove(dialog, (short)LOWORD(lParam), (short)HIWORD(lParam)); return TRUE;
    case WM_CLOSE: SaveAndClose(dialog); return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IdTopBox: Toggle(dialog, IdTopBox, &gJoin.topBox); break;
        case IdBottomBox: Toggle(dialog, IdBottomBox, &gJoin.bottomBox); break;
        case IdBorderBox: Toggle(dialog, IdBorderBox, &gJoin.borderLine); break;
        case IdGreenPlane: Toggle(dialog, IdGreenPlane, &gJoin.greenLine); break;
        case IdTopWindow:
        case IdBottomWindow:
          gJoin.mode = LOWORD(wParam) == IdTopWindow ? 1 : 2;
          {
            int i = gJoin.mode - 1;
            // Places the pointer where the current level and width would be read back, so the
            // first movement does not make them jump. With the area starting at 100, a scale of 2
            // and level 1000, x is 100 + 500 = 600, and JoinMouseMove gets 500 * 2 = 1000 again.
            POINT at = {(LONG)floor(gImageAreaLeft + gJoin.level[i] / (gScreenScaleX > 0 ? gScreenScaleX : 1) + 0.5),
                        (LONG)floor(gImageAreaLeft + gJoin.width[i] / (gScreenScaleY > 0 ? gScreenScaleY : 1) + 0.5)};
            ClientToScreen(dialog, &at);
            SetCursorPos(at.x, at.y);
          }
          SetCapture(dialog);
          break;
        case IdSwap: {
          StudyRecord* s = gJoin.studies[0];
          gJoin.studies[0] = gJoin.studies[1];
          gJoin.studies[1] = s;
          int32_t k = gJoin.shown[0];
          gJoin.shown[0] = gJoin.shown[1];
          gJoin.shown[1] = k;
          // Slice and window travel with their study, while the shifts and the border stay with
          // the top and bottom places.
          std::swap(gJoin.level[0], gJoin.level[1]);
          std::swap(gJoin.width[0], gJoin.width[1]);
          UpdateBars(dialog);
          Repaint(dialog);
          break;
        }
        case IdReset: Reset(dialog); break;
        case IdMark:
          gJoin.markCount = 0;
          gJoin.mode = 3;
          // Marking starts from unshifted images, and the controls are disabled afterwards so that
          // nothing moves until both marks are set.
          gJoin.tx = gJoin.ty = gJoin.bx = gJoin.by = gJoin.border = 0;
          UpdateBars(dialog);
          EnableAll(dialog, false);
          Repaint(dialog);
          break;
        case IdJoin: Join(dialog); break;
        case IdSaveLocally: SaveLocally(dialog); break;
        case IDCANCEL: SaveAndClose(dialog); break;
      }
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void ShowJoinStudiesDlg(WindowHandle parent) {
  // Both of the first two slots need a study with at least one image from firstImage on; otherwise
  // the call returns without a message. The rest of the code relies on this when it indexes
  // images.
  for (int i = 0; i < 2; i++)
    if (!gOpenStudies[i] || !gOpenStudies[i]->images || gOpenStudies[i]->imageCount <= gOpenStudies[i]->firstImage)
      return;
  memset(&gJoin, 0, sizeof(gJoin));
  gJoin.studies[0] = gOpenStudies[0];
  gJoin.studies[1] = gOpenStudies[1];
  for (int i = 0; i < 2; i++) {
    const ImageRecord* middle = &gJoin.studies[i]->images[Middle(gJoin.studies[i])];
    // The dialog works on its own window values, taken from the middle image, so windowing here
    // does not alter the image records.
    gJoin.level[i] = middle->windowLevel;
    gJoin.width[i] = middle->windowWidth;
  }
  sJoined = nullptr;
  {
    // Both studies are read until the dialog ends, whatever its loop lets in.
    ModalScreenScope screen(gJoin.studies[0], gJoin.studies[1]);
    DialogBoxParamA(gJoinDialogModule ? (HINSTANCE)gJoinDialogModule : GetModuleHandleA(nullptr),
                    MAKEINTRESOURCEA(IdJoinDialog), (HWND)parent, JoinStudiesDlgProc, 0);
  }
  StudyRecord* joined = sJoined;
  sJoined = nullptr;
  // The study is used only if its slot has not been marked free in the meantime. It is made
  // current once more after the limit has been applied.
  if (joined && joined->kind != StudyFree) {
    ApplyOpenStudyLimit(joined);
    gActiveStudy = SetCurrentStudy(joined->slotIndex);
    if (!gActiveStudy) gActiveStudy = joined;
  }
}

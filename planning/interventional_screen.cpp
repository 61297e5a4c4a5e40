// Portable pieces of the interventional screen.
#include "planning/interventional_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/numeric.h"

// Calculations and texts for the screen, free of window calls: callers pass the values in and get
// results through the return value or their own buffers. One group places and fits the exam
// buttons, another keeps the image view and the line's geometry, and the rest turn drags and
// joystick deflection into amounts. FormatStatusText joins the mode and interpolation texts into
// the block that PaintKplScreen draws. A control mode text that is not known gives -1, and an
// empty one counts as Screen.
int ControlModeFromText(const char* text) {
  if (!text[0] || strcmp(text, "Screen") == 0) return 0;
  if (strcmp(text, "MiddleButton") == 0) return 1;
  if (strcmp(text, "JoyStick") == 0) return 2;
  return -1;
}

// Spreads the buttons with equal gaps, three to a row, each row by its own count. In an area 300
// wide with buttons of 80, a full row has gaps of 15 and x = 15, 110, 205; a fourth button alone
// in row two gets x = 110.
void LayoutExamButtons(int n, int w, int h, int areaLeft, int areaTop, int areaRight, int areaBottom,
                       ExamButtonLayout* out) {
  if (n <= 0) return;
  // Every slot in key order has its row, Pause included, so no name falls below
  // the last row (four names need two rows).
  int rows = (n + 2) / 3;
  int vgap = (areaBottom - rows * h - areaTop) / (rows + 1);
  for (int k = 0; k < n; k++) {
    int r = k / 3 + 1, c = k % 3 + 1;
    // The slots in this row, Pause counted: so a name in column 3 stays inside.
    int columns = r < rows ? 3 : n - 3 * (r - 1);
    if (columns < c) columns = c;
    int hgap = (areaRight - columns * w - areaLeft) / (columns + 1);
    out[k].x = areaLeft + hgap * c + (c - 1) * w;
    out[k].y = areaTop + (r - 1) * h + r * vgap;
  }
}

// Smallest gaps between the buttons and to the area's edges.
static const int kExamGapX = 4, kExamGapY = 2;

// Makes room by moving the box's left edge, then shrinks the buttons if that is not enough. Four
// buttons of 80 need 262; a box from 200 to 400 then starts at 138. With leftLimit 150 it starts
// there, and the width falls to (244 - 16) / 3 = 76. The height of the box stays, so only h gives
// way.
void FitExamBox(int n, int* w, int* h, int32_t box[4], int32_t leftLimit) {
  if (n <= 0 || !w || !h || !box) return;
  int columns = n < 3 ? n : 3, rows = (n + 2) / 3;
  int needWidth = columns * *w + (columns + 1) * kExamGapX + 6;
  // A limit to the right of the box is pulled back to its edge, so the box is never narrowed.
  if (leftLimit > box[0]) leftLimit = box[0];
  if (box[2] - box[0] < needWidth) box[0] = box[2] - needWidth < leftLimit ? leftLimit : box[2] - needWidth;
  // The 6 taken off here is the 6 added in needWidth; they must change together.
  int areaWidth = box[2] - box[0] - 6, areaHeight = box[3] - box[1] - 20;
  if (areaWidth < columns * *w + (columns + 1) * kExamGapX) {
    int fit = (areaWidth - (columns + 1) * kExamGapX) / columns;
    *w = fit > 1 ? fit : 1;
  }
  if (areaHeight < rows * *h + (rows + 1) * kExamGapY) {
    int fit = (areaHeight - (rows + 1) * kExamGapY) / rows;
    *h = fit > 1 ? fit : 1;
  }
}

// Fits the view to an image of another size without changing its width or height. recentre works
// once and is cleared; otherwise the distance from the image centre is kept: left 64 on 256
// columns becomes 256 + 64 - 128 = 192 on 512.
void PlaceViewOnImage(int32_t view[4], int32_t columns, int32_t rows, int32_t keptColumns, int32_t keptRows,
                      int32_t* recentre) {
  if (*recentre) {
    view[0] = RoundToInt((columns - view[2]) * 0.5);
    view[1] = RoundToInt((rows - view[3]) * 0.5);
    *recentre = 0;
  } else {
    view[0] = RoundToInt(columns * 0.5 + view[0] - keptColumns * 0.5);
    view[1] = RoundToInt(rows * 0.5 + view[1] - keptRows * 0.5);
  }
}

// Call after either end moves: the painter relies on length and angle. band is a rectangle
// reaching 10 pixels to each side of the line, its corners in ring order.
void UpdateLineGeometry(PlaneLine* l) {
  l->length = hypot(l->x1 - l->x0, l->y1 - l->y0);
  l->angle = atan2(l->y1 - l->y0, l->x1 - l->x0);
  double s = sin(-l->angle), k = cos(-l->angle);
  int x0 = (int)l->x0, y0 = (int)l->y0, x1 = (int)l->x1, y1 = (int)l->y1;
  const double pts[4][2] = {{x0 + 10 * s, y0 + 10 * k}, {x0 - 10 * s, y0 - 10 * k},
                            {x1 - 10 * s, y1 - 10 * k}, {x1 + 10 * s, y1 + 10 * k}};
  for (int i = 0; i < 4; i++) {
    l->band[i][0] = RoundToInt(pts[i][0]);
    l->band[i][1] = RoundToInt(pts[i][1]);
  }
}

// A drag across the full side is worth 800, so 128 pixels of 512 give 200.
int32_t ShiftDragValue(int offset, int side) { return side > 0 ? RoundToInt(offset * 800.0 / side) : 0; }

// Nine tenths of the height stand for 360 degrees, so the limit of 180 is reached at 45 percent:
// at height 500, 100 pixels give 80 and 225 give 180.
int32_t RotationDragValue(int offset, int height) {
  if (height <= 0) return 0;
  int m = RoundToInt(offset * 360.0 / (height * 0.9));
  return m < -180 ? -180 : m > 180 ? 180 : m;
}

void FormatModeText(int32_t d, int32_t axis, char* out, size_t size) {
  const char* t = "Mode:\t\tNormal";
  // These numbers must match the yellow and red ranges in PaintKplScreen; others read as Normal.
  switch (d) {
    case 1: t = "Mode:\t\tWindowing"; break;
    case 2: t = "Mode:\t\tZooming"; break;
    case 5: case 6: case 16: t = "Mode:\t\tAdjust Line"; break;
    case 7: t = "Mode:\t\tShift UD-LR"; break;
    case 8: t = "Mode:\t\tShift IO-LR"; break;
    case 9: case 10: t = axis == 1 ? "Mode:\t\tVertical Rot" : "Mode:\t\tHorizontal Rot"; break;
    case 12: t = "Mode:\t\tCentering"; break;
    case 13: t = "Mode:\t\tShift In-Out"; break;
    case 14: case 15:
      t = axis == 1 ? "Mode:\t\tVertical Rot 90 deg steps" : "Mode:\t\tHorizontal Rot 90 deg steps";
      break;
    default: break;
  }
  snprintf(out, size, "%s", t);
}

void FormatInterpText(int32_t on, char* out, size_t size) {
  snprintf(out, size, "%s", on ? "Interpolation:\tON" : "Interpolation:\tOFF");
}

void FormatImagePlaneText(const PlaneSwapState* s, char* out, size_t size) {
  const char* t = "Image Plane:\tOriginal";
  if (s->green)
    t = "Image Plane:\tGreen";
  else if (s->red)
    t = "Image Plane:\tRed";
  else if (s->blue)
    t = "Image Plane:\tBlue";
  else if (s->purple)
    t = "Image Plane:\tPurple";
  snprintf(out, size, "%s", t);
}

void FormatStatusText(const char* planeText, int32_t dragState, int32_t axis, int32_t frames, int32_t elapsed,
                      int32_t level, int32_t width, double zoom, int32_t interpolation, double lineMm,
                      const char* examName, char* out, size_t size) {
  char mode[64], interp[32];
  FormatModeText(dragState, axis, mode, sizeof(mode));
  FormatInterpText(interpolation, interp, sizeof(interp));
  // elapsed is in seconds: 125 prints as 2:05. Text beyond size is cut off.
  snprintf(out, size,
           "%s\n%s\nFrame [mm:ss]:\t%d  [%d:%02d]\nWindow:\t%d, %d\nZoom:\t\t%-7.2f\n%s\nLine:\t\t%-7.1f mm\n"
           "Exam:\t\t%s",
           planeText, mode, frames, elapsed / 60, elapsed % 60, level, width, zoom, interp, lineMm, examName);
}

int JoystickStep(int32_t deflection, int32_t maximum) {
  double d = maximum / 5.0;  // a fifth of the range, exact on every FPU
  if (d == 0) return 0;
  double f = deflection / d;
  // The square loses the sign, so it is put back for negative deflections.
  return (int)(f < 0 ? -f * f : f * f);
}

// The spine measurement screen: the dialog, its controls and commands, its painting
// and the outputs that need a device context.
#include <windows.h>
#include <commdlg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/image_update.h"
#include "display/portals.h"
#include "spine/spine_outputs.h"
#include "spine/spine_reformat.h"
#include "spine/spine_screen.h"
#include "spine/spine_screen_state.h"
#include "spine/spine_table.h"
#include "store/errors.h"
#include "store/geometry.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/scout_lines.h"
#include "store/si_chunks.h"
#include "store/study_holds.h"
#include "store/study_table.h"

namespace {

const char kLocation[] = "SpineScreen.c";
const double kPi = 3.14159265358979323846;
const int kDialogId = 125;
const int kGrowRegionId = 1370;

// The screen's controls, in table order; the last one opens the region seed mode.
const int kControlIds[] = {
    2,    1277, 1093, 1189, 1122, 1221, 1222, 1223, 1224, 1225, 1227, 1226, 1228, 1229, 1232, 1233,
    1115, 1234, 1235, 1236, 1237, 1238, 1239, 1244, 1241, 1256, 1257, 1258, 1262, 1264, 1265, 1266,
    1268, 1269, 1270, 1271, 1273, 1274, 1275, 1276, 1310, 1311, 1312, 1313, 1316, 1317, 1314, 1315,
    1319, 1318, 1320, 1321, 1322, 1323, 1324, 1325, 1326, 1327, 1328, 1329, 1330, 1331, 1332, 1333,
    1338, 1341, 1272, 1240, 1278, 1351, 1360, 1361, 1362, 1363, 1364, kGrowRegionId};
const int kControlCount = sizeof(kControlIds) / sizeof(kControlIds[0]);

// One row of the layout table. A null window marks an id with no control in the dialog, and the
// loops over sControls skip such a row.
struct SpineControl {
  int id;
  HWND window;
  RECT rect; // client coordinates of the dialog as created
};
SpineControl sControls[kControlCount];
HWND sDialog = nullptr;
HWND sParent = nullptr;
bool sModal = false;
// Client size of the dialog before InitScreen resizes it to the main window. LayoutControls
// measures each control's distance from the bottom-right corner against it.
SIZE sTemplateClient;
// The latest result of Reformat, or null. FreeSession only drops the pointer; when the screen is
// modal the study itself is kept by sScreenScope.
StudyRecord* sReformatStudy = nullptr;
// The modal screen's scope while it runs: it holds the source study, and each curved
// reformat the screen makes, until the screen has ended.
ModalScreenScope* sScreenScope = nullptr;
int sReformatDone = 0;

// The selection index of combo box 1338 is used directly as the index here, so this table and
// kPathColourNames must keep the same order and length.
const COLORREF kPathColours[9] = {RGB(255, 255, 0), RGB(255, 0, 255), RGB(0, 255, 255),
                                  RGB(0, 255, 0),   RGB(255, 0, 0),   RGB(0, 0, 255),
                                  RGB(255, 255, 255), RGB(0, 0, 0),   RGB(128, 128, 128)};
const char* const kPathColourNames[9] = {"Yellow", "Magenta", "Cyan", "Green", "Red",
                                         "Blue",   "White",   "Black", "Gray"};

void Check(int id, bool on) { CheckDlgButton(sDialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(int id, bool on) { EnableWindow(GetDlgItem(sDialog, id), on); }
bool Checked(int id) { return IsDlgButtonChecked(sDialog, id) == BST_CHECKED; }

// Enables everything first and then takes away what the current state forbids, so a new
// restriction belongs after the loop. Call it again whenever a count or the diameter type it tests
// has changed.
void EnableScreenControls() {
  for (const SpineControl& c : sControls)
    if (c.window) EnableWindow(c.window, TRUE);
  if (gSpineSet->quadCount <= 0) Enable(1312, false);
  if (!gSpineFlags.autoLabel) {
    Enable(1312, false);
    Enable(1241, false);
  }
  Enable(1244, false);
  Enable(1241, false);
  // The diameter outputs need at least one diameter and a type other than DiameterOther, which is
  // what button 1315 stands for.
  if (Checked(1315) || gSpineSet->diameterCount <= 0) {
    Enable(1321, false);
    Enable(1324, false);
  }
  // Only one balance measure can exist, so its add button stays off until DeleteBalance has
  // brought the count back to zero.
  if (gSpineSet->balanceCount > 0) Enable(1240, false);
}

// Used while a mark is being placed, so that no other command can start halfway through. The close
// control, id 2, is in the table too and is disabled with the rest.
void DisableScreenControls() {
  for (const SpineControl& c : sControls)
    if (c.window) EnableWindow(c.window, FALSE);
}

void ShowReadouts(const char* first, const char* second) {
  SetDlgItemTextA(sDialog, 1322, first);
  SetDlgItemTextA(sDialog, 1323, second);
}

void SelectLabel(int32_t index) { SendDlgItemMessageA(sDialog, 1241, CB_SETCURSEL, index, 0); }

// Falls back to DiameterOther when none of the three named types is checked, so the result is a
// valid type even before a button has been set.
int32_t CheckedDiameterType() {
  if (Checked(1316)) return DiameterCanal;
  if (Checked(1317)) return DiameterRForamen;
  if (Checked(1314)) return DiameterLForamen;
  return DiameterOther;
}

void CheckDiameterType(int32_t type) {
  Check(1316, type == DiameterCanal);
  Check(1317, type == DiameterRForamen);
  Check(1314, type == DiameterLForamen);
  Check(1315, type == DiameterOther);
}

// Takes client coordinates of the dialog, whereas SetCursorPos works in screen coordinates.
void MoveCursorTo(int32_t x, int32_t y) {
  POINT p = {x, y};
  ClientToScreen(sDialog, &p);
  SetCursorPos(p.x, p.y);
}

void ReleaseMouse() { ReleaseCapture(); }

// ClipCursor wants screen coordinates, so both corners of the client rectangle are mapped as two
// points. The clip is system-wide and outlasts the call; EndScreen lifts it again.
void ClipToClient(int on) {
  if (!on) {
    ClipCursor(nullptr);
    return;
  }
  RECT r;
  GetClientRect(sDialog, &r);
  MapWindowPoints(sDialog, nullptr, (POINT*)&r, 2);
  ClipCursor(&r);
}

// ---- painting ----

HFONT MakeFont() {
  // A fontSize of 1 selects the large font and any other value the small one. The negative heights
  // ask for character height without internal leading. The caller owns the font and must delete
  // it.
  bool large = gSpineFlags.fontSize == 1;
  return CreateFontA(large ? -30 : -12, large ? 18 : 7, 0, 0, 500, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
}

void Line(HDC dc, const SpinePoint& a, const SpinePoint& b) {
  MoveToEx(dc, RoundToInt(a.x), RoundToInt(a.y), nullptr);
  LineTo(dc, RoundToInt(b.x), RoundToInt(b.y));
}

// Outlines with the selected pen and fills with the selected brush, so a hollow brush must be
// selected if the image is to show through.
void Dot(HDC dc, const SpinePoint& p, int radius) {
  Ellipse(dc, RoundToInt(p.x) - radius, RoundToInt(p.y) - radius, RoundToInt(p.x) + radius,
          RoundToInt(p.y) + radius);
}

// Where a value text of that size goes beside a point.
RECT PlaceValueText(double a, double x, double y, int height, int width) {
  // The angle is that of the line arriving at the point, with y growing downwards, and the text
  // goes on the far side of the point. For a line from (100,100) to (200,50) the angle is about
  // -0.46, so a text 12 high starts at x 205 and y 38. Turning -pi into pi gives a level line
  // drawn leftwards one placement, below the point, whatever the sign of its zero.
  if (a == -kPi) a = kPi;
  double left = (a > -kPi / 2 && a <= kPi / 2) ? x + 5 : x - width - 5;
  double top = a <= 0 ? y - height : y;
  RECT r;
  r.left = RoundToInt(left);
  r.top = RoundToInt(top);
  // Only the top-left corner matters: the callers draw with DT_NOCLIP, so the text runs past this
  // one-pixel box.
  r.right = r.left + 1;
  r.bottom = r.top + 1;
  return r;
}

// Measures with the font selected in dc at that moment, so select the font before calling.
SIZE TextSize(HDC dc, const char* text) {
  RECT r = {0, 0, 0, 0};
  DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_NOCLIP);
  SIZE s = {r.right - r.left, r.bottom - r.top};
  return s;
}

// Returns the whole box the text covers, not the one-pixel box it was drawn with. The label loop
// stores it as the label's rectangle.
RECT DrawValue(HDC dc, const char* text, double angle, const SpinePoint& at) {
  SIZE s = TextSize(dc, text);
  RECT r = PlaceValueText(angle, at.x, at.y, s.cy, s.cx);
  DrawTextA(dc, text, -1, &r, DT_NOCLIP);
  RECT whole = {r.left, r.top, r.left + s.cx, r.top + s.cy};
  return whole;
}

// The two angles are a quarter turn either side of the line, so each end gets a bar across it.
// With a screenWidth of 1200 each half is 12 pixels and the bar 24.
void DrawEndTicks(HDC dc, double a, const SpinePoint& p, const SpinePoint& q, int screenWidth) {
  double len = 0.01 * screenWidth;
  for (const SpinePoint* e : {&p, &q})
    for (double t : {a + kPi / 2, a + 3 * kPi / 2}) Line(dc, *e, {e->x + len * std::cos(t), e->y + len * std::sin(t)});
}

// Here a points from the tip towards the text, so the two barbs open 30 degrees either side of the
// shaft and lean back along it.
void DrawLabelArrowHead(HDC dc, double a, const SpinePoint& tip, int screenWidth) {
  double len = 0.01 * screenWidth;
  for (double t : {a + kPi / 6, a - kPi / 6}) Line(dc, tip, {tip.x + len * std::cos(t), tip.y + len * std::sin(t)});
}

void StretchImage(HDC dc, const ImageRecord* image, int side) {
  // Leaves the pane as it was when there is no bitmap; the callers have already filled it with
  // black.
  if (!image || !image->dibHeader || !image->dibBits) return;
  int rows = image->dibHeader->header.height;
  SetStretchBltMode(dc, COLORONCOLOR);
  // The rows of the bitmap are stored bottom up, so the source's lower edge is given as a distance
  // from the bottom. With 512 rows, a sourceY of 100 and a sourceHeight of 200, that is 512 - 300
  // = 212. Inversion happens only in the copy, so the stored pixels do not change.
  StretchDIBits(dc, 0, 0, side, side, image->sourceX, rows - (image->sourceY + image->sourceHeight),
                image->sourceWidth, image->sourceHeight, image->dibBits, (const BITMAPINFO*)image->dibHeader,
                DIB_RGB_COLORS, image->invert ? NOTSRCCOPY : SRCCOPY);
}

// The measurement pane with every shown mark, composed on the memory context.
void ComposeMeasurementPane(HDC dc, int side) {
  update_image(&gSpineImage);
  RECT all = {0, 0, side, side};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  StretchImage(dc, &gSpineImage, side);
  // Painting also writes: each complete quad's centre and each label's rectangle are refreshed
  // through gSpineSet below. They are therefore only as recent as the last paint that showed them.
  const SpineMeasurementSet* s = gSpineSet;
  const SpineDisplayFlags& f = gSpineFlags;
  int penWidth = f.fontSize == 1 ? 3 : 1;
  // Ticks, crosses and arrow heads scale with the width of the dialog's client area, not with the
  // side of this pane.
  int screenWidth = gSpineClientWidth;
  double ppm = SpinePixelsPerMm(SpineCurrentView());
  HFONT font = MakeFont();
  HPEN pen = CreatePen(PS_SOLID, penWidth, RGB(255, 255, 0));
  // The remainder keeps a colour number of 9 or more inside the table.
  HPEN pathPen = CreatePen(PS_SOLID, penWidth, kPathColours[gSpinePathColour % 9]);
  // The previous objects are kept so that they can be selected back at the end; a GDI object must
  // not be deleted while it is still selected into a device context.
  HGDIOBJ oldFont = SelectObject(dc, font);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  SetTextColor(dc, RGB(255, 255, 0));
  SetBkColor(dc, RGB(0, 0, 0));
  // Opaque black behind the yellow text keeps the values readable over bright parts of the image.
  SetBkMode(dc, OPAQUE);
  char text[64];
  // While an object with a code from 0 to 28 is being dragged, complete quads are drawn as corner
  // dots instead of outlines.
  bool draggingQuad = gSpineMouseMode == SpineModeDrag && s->selection.objectCode >= 0 && s->selection.objectCode < 29;

  if (f.quads)
    for (int i = 0; i < s->quadCount && i < kSpineMarks; i++) {
      VertebraQuad& q = gSpineSet->quads[i];
      // Only the last quad can be unfinished. With quadCount 3 and quadCornersPlaced 2, quads 0
      // and 1 are drawn whole and quad 2 shows two dots with no centre or label.
      bool complete = i < s->quadCount - 1 || s->quadCornersPlaced >= 4;
      if (!complete) {
        for (int k = 0; k < s->quadCornersPlaced; k++) Dot(dc, q.corners[k], 2);
        continue;
      }
      if (draggingQuad) {
        for (int k = 0; k < 4; k++) Dot(dc, q.corners[k], 2);
      } else {
        for (int k = 0; k < 4; k++) Line(dc, q.corners[k], q.corners[(k + 1) % 4]);
      }
      // Recomputed at each paint, so the cross and the label follow the corners when they are
      // moved.
      q.centre = ComputeQuadCentre(q.corners);
      int half = RoundToInt(0.005 * screenWidth);
      int cx = RoundToInt(q.centre.x), cy = RoundToInt(q.centre.y);
      MoveToEx(dc, cx - half, cy, nullptr);
      LineTo(dc, cx + half, cy);
      MoveToEx(dc, cx, cy - half, nullptr);
      LineTo(dc, cx, cy + half);
      if (f.autoLabel)
        snprintf(text, sizeof(text), "%s", q.label);
      else
        snprintf(text, sizeof(text), "%d", i + 1);
      RECT r = {RoundToInt(q.centre.x + 3), RoundToInt(q.centre.y + 3), 0, 0};
      r.right = r.left + 1, r.bottom = r.top + 1;
      DrawTextA(dc, text, -1, &r, DT_NOCLIP);
    }
  if (f.diameters)
    for (int i = 0; i < s->diameterCount && i < kSpineMarks; i++) {
      // The last box is left out until both of its points are placed, because its four corners are
      // not complete before then.
      if (i == s->diameterCount - 1 && s->diameterPointsPlaced < 2) continue;
      const DiameterBox& b = s->diameters[i];
      for (int k = 0; k < 4; k++) Line(dc, b.p[k], b.p[(k + 1) % 4]);
    }
  if (f.distances)
    for (int i = 0; i < s->lineCount && i < kSpineMarks; i++) {
      // The last line appears once its first point is placed, and its second end is drawn from
      // whatever p[1] holds at that time.
      if (i == s->lineCount - 1 && s->linePointsPlaced < 1) continue;
      const DistanceLine& l = s->lines[i];
      double a = std::atan2(l.p[1].y - l.p[0].y, l.p[1].x - l.p[0].x);
      Line(dc, l.p[0], l.p[1]);
      DrawEndTicks(dc, a, l.p[0], l.p[1], screenWidth);
      snprintf(text, sizeof(text), "%.1f mm", DistanceMm(l.p[0], l.p[1], ppm));
      DrawValue(dc, text, a, l.p[1]);
    }
  if (f.balance && s->balanceCount > 0 && s->balancePointsPlaced >= 1) {
    const BalanceMeasure& b = s->balance;
    // A vertical line drops from the first point to 20 pixels below the height of the second. The
    // short line at the second point is held back until the placing mode has ended.
    Line(dc, b.p[0], {b.p[0].x, b.p[1].y + 20});
    if (gSpineMouseMode != SpineModeBalance) Line(dc, b.p[1], {b.p[1].x, b.p[1].y + 20});
    snprintf(text, sizeof(text), "%.1f mm", BalanceMm(b.p[0], b.p[1], ppm));
    // The angle is 0 when the second point lies right of the first and pi when it lies left.
    // PlaceValueText then puts the value outside the pair: up and to the right, or down and to the
    // left.
    DrawValue(dc, text, std::atan2(0.0, b.p[1].x - b.p[0].x), b.p[1]);
  }
  if (f.path && (s->path.pathCount > 0 || s->path.pathLastIndex > 0)) {
    SelectObject(dc, pathPen);
    const ReformatPath& p = s->path;
    MoveToEx(dc, RoundToInt(p.drawn[0].x), RoundToInt(p.drawn[0].y), nullptr);
    if (p.pathLastIndex > 0) Dot(dc, p.drawn[0], 5);
    for (int i = 1; i <= p.pathLastIndex && i < kPathDrawnPoints; i++) {
      Dot(dc, p.drawn[i], 5);
      Line(dc, p.drawn[i - 1], p.drawn[i]);
    }
    // The marks drawn after the path use the yellow pen again.
    SelectObject(dc, pen);
  }
  if (f.angles)
    for (int i = 0; i < s->angleCount && i < kSpineMarks; i++) {
      // Complete angles count as 3 points and only the last one uses the running counter. At 1 the
      // first arm is drawn; at 2 the second arm and the value are added, with p[2] read as
      // currently stored.
      int placed = i == s->angleCount - 1 ? s->anglePointsPlaced : 3;
      const ThreePointAngle& a = s->angles[i];
      if (placed >= 1) Line(dc, a.p[0], a.p[1]);
      if (placed >= 2) {
        Line(dc, a.p[1], a.p[2]);
        snprintf(text, sizeof(text), "%.1f \xBA", ThreePointAngleDegrees(a.p[0], a.p[1], a.p[2]));
        DrawValue(dc, text, std::atan2(a.p[2].y - a.p[1].y, a.p[2].x - a.p[1].x), a.p[2]);
      }
    }
  if (f.twoLineAngles)
    for (int i = 0; i < s->twoLineAngleCount && i < kSpineMarks; i++) {
      // Complete pairs count as 4 points. The first line shows from 1 point on, the second line
      // and the angle from 3. The same letter stands at the start of both lines and after the
      // value, which ties them together when several pairs are shown.
      int placed = i == s->twoLineAngleCount - 1 ? s->twoLinePointsPlaced : 4;
      const TwoLineAngle& t = s->twoLineAngles[i];
      char letter[4];
      TwoLineAngleLetter(i, letter, sizeof(letter));
      if (placed >= 1) {
        Line(dc, t.p[0], t.p[1]);
        DrawValue(dc, letter, std::atan2(t.p[1].y - t.p[0].y, t.p[1].x - t.p[0].x), t.p[0]);
      }
      if (placed >= 3) {
        Line(dc, t.p[2], t.p[3]);
        DrawValue(dc, letter, std::atan2(t.p[3].y - t.p[2].y, t.p[3].x - t.p[2].x), t.p[2]);
        snprintf(text, sizeof(text), "%.1f \xBA %s", TwoLineAngleDegrees(t.p), letter);
        DrawValue(dc, text, std::atan2(t.p[3].y - t.p[2].y, t.p[3].x - t.p[2].x), t.p[3]);
      }
    }
  if (f.labels)
    for (int i = 0; i < s->labelCount && i < kSpineMarks; i++) {
      SpineLabel& l = gSpineSet->labels[i];
      // Measured from the tip to the text, so the text is placed on the side away from the arrow.
      double a = std::atan2(l.textPos.y - l.tip.y, l.textPos.x - l.tip.x);
      RECT r = DrawValue(dc, l.text, a, l.textPos);
      // Stored as left, top, right, bottom of the text as drawn. While labels are hidden this does
      // not run and the rectangles keep their last values.
      l.rect[0] = r.left, l.rect[1] = r.top, l.rect[2] = r.right, l.rect[3] = r.bottom;
      if (l.arrow) {
        Line(dc, l.tip, l.textPos);
        DrawLabelArrowHead(dc, a, l.tip, screenWidth);
      }
    }
  // Selecting the old objects back must come before the deletes below.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(font);
  DeleteObject(pen);
  DeleteObject(pathPen);
}

// Composes the pane on a memory bitmap and copies it to the window in one step, so the black fill
// and the separate marks are not seen being drawn. The compose callback works in coordinates that
// start at the pane's own top-left corner.
void PaintPane(HDC target, int portal, void (*compose)(HDC, int), const char* tag) {
  const PortalRecord& p = gPortalTable[portal];
  // Panes are square: only the portal's width is read, and it is used for the height as well.
  int side = p.right - p.left;
  if (side <= 0) return;
  HDC memory = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, side, side);
  CheckBitmapCreated(bitmap, tag);
  if (!bitmap) {
    DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  compose(memory, side);
  BitBlt(target, p.left, p.top, side, side, memory, 0, 0, SRCCOPY);
  // The bitmap has to be out of the memory context before it is deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void ComposeScout(HDC dc, int side) {
  RECT all = {0, 0, side, side};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  StudyRecord* study = gSpineStudy;
  // Image 0 is the scout only when firstImage is above zero; otherwise the study has none and the
  // pane stays black.
  if (!study || !study->firstImage || !study->images) return;
  ImageRecord* scout = &study->images[0];
  StretchImage(dc, scout, side);
  const ImageChunk* sc = scout->imageChunk;
  const ImageChunk* m = gSpineSource ? gSpineSource->imageChunk : nullptr;
  if (!sc || !m || scout->sourceWidth <= 0) return;
  // A slice with the same plane angles as the scout is parallel to it, so there is no line where
  // the two cross.
  if (sc->planeAngle1 == m->planeAngle1 && sc->planeAngle2 == m->planeAngle2 && sc->planeAngle3 == m->planeAngle3)
    return;
  double p[3], q[3], r[3];
  int cls, ci, cl, ca;
  // Fills the direction vectors and class numbers of the scout's plane. They go straight into
  // SliceGeometryFromAngles, which yields the line's angle g in degrees and its offset u, v in
  // millimetres from the scout's centre.
  OrientationFromAngles(p, q, r, sc->planeAngle1, sc->planeAngle2, sc->planeAngle3, &cls, &ci, &cl, &ca);
  double scoutCentre[3] = {sc->sliceCentre1, sc->sliceCentre2, sc->sliceCentre3};
  double sliceCentre[3] = {m->sliceCentre1, m->sliceCentre2, m->sliceCentre3};
  int32_t g = 0;
  double u = 0, v = 0;
  if (!SliceGeometryFromAngles(q, r, cls, ci, cl, ca, m->planeAngle1, m->planeAngle2, m->planeAngle3, scoutCentre,
                               sliceCentre, &g, &u, &v))
    return;
  double n = scout->dibHeader ? scout->dibHeader->header.height : 256;
  double ppm = sc->pixelsPerMm > 0 ? sc->pixelsPerMm : 1;
  // The v offset points upwards while pixel rows run downwards, hence the flip. With n 256, ppm
  // 0.5, u 20 and v 40, the centre falls at cx 138 and cy 256 - 148 = 108.
  double cx = n / 2 + ppm * u, cy = n - (n / 2 + ppm * v);
  // Half the slice's field of view, from centimetres through millimetres to scout pixels. A fovCm
  // of 24 at 0.5 pixels per millimetre gives 60.
  double half = 0.5 * 10 * m->fovCm * ppm;
  // Negated for the same reason as v: screen rows grow downwards.
  double a = -g * kPi / 180;
  double ends[2][2] = {{cx + half * std::cos(a), cy + half * std::sin(a)}, {cx - half * std::cos(a), cy - half * std::sin(a)}};
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  // The ends are in full scout pixels, but the pane shows only the source window. They are shifted
  // by its origin and then scaled: with a side of 512 and a sourceWidth of 256, column 138 of a
  // window starting at 0 lands at 276.
  double scale = (double)side / scout->sourceWidth;
  MoveToEx(dc, RoundToInt((ends[0][0] - scout->sourceX) * scale), RoundToInt((ends[0][1] - scout->sourceY) * scale), nullptr);
  LineTo(dc, RoundToInt((ends[1][0] - scout->sourceX) * scale), RoundToInt((ends[1][1] - scout->sourceY) * scale));
  SelectObject(dc, old);
  DeleteObject(pen);
}

void ComposeReformat(HDC dc, int side) {
  RECT all = {0, 0, side, side};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  // The pane stays black until Reformat has produced a study, and goes black again after
  // FreeSession.
  if (sReformatDone && sReformatStudy && sReformatStudy->images) StretchImage(dc, &sReformatStudy->images[0], side);
}

void PaintSpineDlg(HDC dc) {
  // A paint message can arrive when no session exists, and the compose functions read gSpineSet
  // without checking it.
  if (!gSpineSet) return;
  PaintPane(dc, kSpineMeasurePortal, ComposeMeasurementPane, " PaintSpineDlg");
  if (gSpineStudy && gSpineStudy->firstImage != 0) PaintPane(dc, kSpineScoutPortal, ComposeScout, " PaintScoutImage");
  PaintPane(dc, kSpineReformatPortal, ComposeReformat, " PaintReformatImage");
}

// Draws at once into the dialog's own context instead of invalidating it, so the new state is on
// screen when the call returns.
void Repaint() {
  HDC dc = GetDC(sDialog);
  PaintSpineDlg(dc);
  ReleaseDC(sDialog, dc);
}

// The rows (top first, blue green red) of a drawing made by compose.
std::vector<uint8_t> RenderRows(int width, int height, void (*compose)(HDC, int, int), const char* tag) {
  // Stays empty when the bitmap cannot be made or read, which is how the callers recognise
  // failure.
  std::vector<uint8_t> rows;
  HDC screen = GetDC(sDialog);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  CheckBitmapCreated(bitmap, tag);
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    compose(memory, width, height);
    // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
    // before its rows are read.
    SelectObject(memory, old);
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for the top row first; a positive one would return the
    // picture bottom up.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    // Bitmap rows are padded to a multiple of four bytes. A width of 101 needs 303 bytes and takes
    // 304; the copy below drops the padding so that the result is tightly packed.
    int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> padded((size_t)stride * height);
    if (GetDIBits(memory, bitmap, 0, height, padded.data(), &info, DIB_RGB_COLORS) == height) {
      rows.resize((size_t)width * 3 * height);
      for (int y = 0; y < height; y++) memcpy(&rows[(size_t)y * width * 3], &padded[(size_t)y * stride], width * 3);
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(sDialog, screen);
  return rows;
}

// Fits the pane's compose function to RenderRows. The height is ignored because the pane is
// square, so pass the same value for both.
void ComposePaneRows(HDC dc, int width, int) { ComposeMeasurementPane(dc, width); }

// Shows and traces the system's last error, so call it directly after the failing step, before
// another system call can replace that error.
void SystemBox(const char* title) {
  char text[300];
  OsSystemMessage(OsLastError(), text, sizeof(text));
  ShowMessageBox(sDialog, text, title, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  char traced[200];
  snprintf(traced, sizeof(traced), "%s.", title);
  ReportError(kLocation, traced, ReportTrace);
}

// Stores the measurement pane as rendered off screen; 1 with its path.
int SaveMeasurementImage(char* outPath, size_t outSize) {
  static const char kTitle[] = "SaveMeasurementImage Create Measurement Directory error.";
  char smDir[256];
  OsGetProfileString("MenuSettings", "SMDir", "", smDir, sizeof(smDir), gProgramIniPath);
  if (!smDir[0]) {
    ShowMessageBox(sDialog, "SMDir not found.", kTitle, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError(kLocation, "SMDir not found.", ReportTrace);
    return 0;
  }
  // A directory that already exists counts as success. CreateDirectoryA makes only the last level,
  // so the parent folder must be there.
  if (!CreateDirectoryA(smDir, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    SystemBox(kTitle);
    return 0;
  }
  if (!gSpineStudy || !gSpineStudy->indexChunk) {
    ShowMessageBox(sDialog, "Si file not found.", kTitle, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError(kLocation, "Si file not found.", ReportTrace);
    return 0;
  }
  // The pane is composed afresh at its screen size, so windows lying over the dialog do not end up
  // in the stored picture.
  int side = SpinePaneSide();
  std::vector<uint8_t> rows = RenderRows(side, side, ComposePaneRows, " SaveMeasurementImage");
  if (rows.empty()) {
    ShowMessageBox(sDialog, "lpPixel calloc error.", "SaveMeasurementImage lpPixel calloc error.",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    return 0;
  }
  const ScanChunk* scan = gSpineStudy->scanChunk;
  // Falls back to 0 when the source image carries no image chunk, as the study and scan numbers do
  // without a scan chunk.
  int32_t imageNumber = gSpineSource && gSpineSource->imageChunk ? gSpineSource->imageChunk->sliceNumber : 0;
  return SaveMeasurementPicture(sDialog, gSpineTableFolder, scan ? scan->studyNumber : 0, scan ? scan->scanNumber : 0,
                                imageNumber, side, side, rows.data(), outPath, outSize);
}

void DisplayTable() {
  std::vector<SpineTableStats> stats(kSpineSuffixes);
  // The list is emptied only after the table has been read, so a failed read leaves the earlier
  // lines standing.
  if (!ReadStatsFromIni(sDialog, stats.data(), gSpineTablePath)) return;
  HWND list = GetDlgItem(sDialog, 1239);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  SendMessageA(list, LB_SETTABSTOPS, 10, (LPARAM)kTableListTabStops);
  for (const std::string& line : ComposeTableListLines(stats.data(), gSpineTablePath))
    SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line.c_str());
}

// Carries the text into ComposeTableBitmap. SaveTableImageFile measures this same string first, so
// both must use the same font and tab handling or the text will not fit the bitmap.
std::string sComposedTable;
void ComposeTableBitmap(HDC dc, int width, int height) {
  RECT all = {0, 0, width, height};
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // Rectangle fills with the white brush and frames with the black pen in one call.
  Rectangle(dc, all.left, all.top, all.right, all.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  RECT text = {0, 0, width, height};
  DrawTextA(dc, sComposedTable.c_str(), -1, &text, DT_NOCLIP | DT_EXPANDTABS);
  SelectObject(dc, oldFont);
}

int SaveTableImageFile() {
  std::vector<SpineTableStats> stats(kSpineSuffixes);
  if (!ReadStatsFromIni(sDialog, stats.data(), gSpineTablePath)) return 0;
  char path[1200];
  // The picture lies beside the table file under the same name, with the extension bmp.
  if (!ReplaceExtension(gSpineTablePath, "bmp", path, sizeof(path))) return 0;
  sComposedTable = ComposeTableText(stats.data(), gSpineTablePath);
  HDC screen = GetDC(sDialog);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ oldFont = SelectObject(memory, GetStockObject(SYSTEM_FIXED_FONT));
  RECT r = {0, 0, 0, 0};
  // Only measures the text. The bitmap size is taken from it plus 40 pixels each way, which leaves
  // room at the right and at the bottom.
  DrawTextA(memory, sComposedTable.c_str(), -1, &r, DT_CALCRECT | DT_EXPANDTABS);
  SelectObject(memory, oldFont);
  int width = r.right + 40, height = r.bottom + 40;
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  CheckBitmapCreated(bitmap, " SaveTableImageFile");
  int result = 0;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ComposeTableBitmap(memory, width, height);
    SelectObject(memory, old);
    // BITMAPINFO itself has room for one colour only, while an 8-bit bitmap needs 256 entries
    // directly behind its header.
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } info;
    memset(&info, 0, sizeof(info));
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    // The positive height gives rows from the bottom up, the usual order in a bitmap file.
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    for (int i = 0; i < 256; i++) info.colours[i].rgbRed = info.colours[i].rgbGreen = info.colours[i].rgbBlue = (BYTE)i;
    // One byte per pixel, padded to a multiple of four: a width of 101 takes 104 bytes.
    int stride = (width + 3) & ~3;
    std::vector<uint8_t> bits((size_t)stride * height);
    // GetDIBits fills in the colour table that belongs to the 8-bit rows it returns, so
    // info.colours goes to WriteBitmap8 only after this call.
    if (GetDIBits(memory, bitmap, 0, height, bits.data(), (BITMAPINFO*)&info, DIB_RGB_COLORS) == height) {
      int written = WriteBitmap8(path, width, height, (const uint8_t*)info.colours, bits.data());
      // Indexed by the result of WriteBitmap8, so the order must follow its result codes.
      static const char* const kTitles[] = {"", "SaveTableImageFile BITMAPFILEHEADER WriteFile error.",
                                            "SaveTableImageFile BITMAPINFOHEADER WriteFile error.",
                                            "SaveTableImageFile BITMAPINFOHEADER WriteFile error.",
                                            "SaveTableImageFile Create Data File error"};
      if (written != BitmapWritten)
        SystemBox(kTitles[written]);
      else
        result = 1;
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(sDialog, screen);
  return result;
}

// The quad drawing of the suffix stored with the image.
const SpineTableStats* sQuadStats = nullptr;
// Needs sQuadStats to be set. RenderRows passes its callback only a context and a size, so the
// table row to draw has to come in through that variable.
void ComposeQuadDrawing(HDC dc, int width, int height) {
  RECT all = {0, 0, width, height};
  FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
  const SpineTableStats& t = *sQuadStats;
  QuadDrawingFrame f = ComputeQuadDrawingFrame(t, width, height);
  // Maps a stored corner into the picture. With a minX of 100, a scale of 2 and an offsetX of 20,
  // a stored x of 150 becomes 50 * 2 + 20 = 120.
  auto at = [&](int q, int c) {
    POINT p = {RoundToInt((t.cornerXY[q][c][0] - f.minX) * f.scale + f.offsetX),
               RoundToInt((t.cornerXY[q][c][1] - f.minY) * f.scale + f.offsetY)};
    return p;
  };
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  char text[80];
  for (int q = 0; q < t.NumQuads && q < kSpineMarks; q++) {
    POINT sum = {0, 0};
    for (int c = 0; c < 4; c++) {
      POINT a = at(q, c), b = at(q, (c + 1) % 4);
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, b.x, b.y);
      sum.x += a.x, sum.y += a.y;
    }
    // The label starts at the mean of the four corners as drawn.
    RECT r = {RoundToInt(sum.x / 4.0), RoundToInt(sum.y / 4.0), 0, 0};
    r.right = r.left + 1, r.bottom = r.top + 1;
    // Labels go by position in the table: the first quad gets the first entry, whatever label was
    // shown on the screen.
    DrawTextA(dc, kVertebraLabelTable[q], -1, &r, DT_NOCLIP);
  }
  for (int q = 0; q + 1 < t.NumQuads && q + 1 < kSpineMarks; q++) {
    // Corners 2 of one quad and 1 of the next bound the gap on the posterior side, corners 3 and 0
    // the gap on the anterior side. The values for the gap are stored under the index of the
    // second quad, q + 1.
    POINT u2 = at(q, 2), l1 = at(q + 1, 1), u3 = at(q, 3), l0 = at(q + 1, 0);
    double shift = t.Shift[q + 1];
    // The arrow character shows the direction of the shift: one for zero or more, the other for
    // negative values. The number keeps its sign as well.
    snprintf(text, sizeof(text), "%.1f mm\n%s%.1f mm", t.Height_Post[q + 1], shift >= 0 ? "\xBB " : "\xAB ", shift);
    SIZE s = TextSize(dc, text);
    // Starts right of whichever corner reaches further right, so the text clears both quads, at
    // the height midway between the two corners.
    int x = u2.x > l1.x ? u2.x : l1.x, y = (u2.y + l1.y) / 2;
    // The text has two lines, so a quarter of its height is half a line. Lifting it by that much
    // centres the first line, the height, on the gap.
    RECT r = {x + 4, y - s.cy / 4, x + 4 + s.cx, y - s.cy / 4 + s.cy};
    DrawTextA(dc, text, -1, &r, DT_NOCLIP);
    snprintf(text, sizeof(text), "%.1f mm", t.Height_Ant[q + 1]);
    s = TextSize(dc, text);
    // The mirror case: the text ends 4 pixels left of the corner that reaches further left. It is
    // a single line, so half its height centres it.
    x = u3.x < l0.x ? u3.x : l0.x, y = (u3.y + l0.y) / 2;
    RECT a = {x - 4 - s.cx, y - s.cy / 2, x - 4, y - s.cy / 2 + s.cy};
    DrawTextA(dc, text, -1, &a, DT_NOCLIP);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldFont);
}

int SaveQuadImage(const char* imagePath) {
  std::vector<SpineTableStats> stats(kSpineSuffixes);
  if (!ReadStatsFromIni(sDialog, stats.data(), gSpineTablePath)) return 0;
  char path[1200];
  if (!QuadImageName(imagePath, path, sizeof(path))) return 0;
  // An existing drawing is never overwritten. The error is set by hand because no system call has
  // failed, and SystemBox takes its text from the last error.
  if (OsFileExists(path)) {
    OsSetLastError(ERROR_ALREADY_EXISTS);
    SystemBox("SaveQuadImage Create Image File error");
    return 0;
  }
  // Finds the table row by the image path stored in it, so the row for this image must already
  // have been written to the table file. UpdateTable keeps that order.
  int s = FindSuffixOfImage(stats.data(), imagePath);
  if (s < 0) return 0;
  // Points into the local vector, so it is cleared as soon as the drawing is finished and must not
  // be kept longer.
  sQuadStats = &stats[s];
  int side = SpinePaneSide();
  std::vector<uint8_t> rows = RenderRows(side, side, ComposeQuadDrawing, " SaveQuadImageFile");
  sQuadStats = nullptr;
  if (rows.empty()) return 0;
  if (WriteBitmap24(path, side, side, rows.data()) != BitmapWritten) {
    SystemBox("SaveQuadImage Create Image File error");
    return 0;
  }
  return 1;
}

int ChooseTableFile(WindowHandle owner, const char* folder, char* out, size_t outSize) {
  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof(ofn));
  // The dialog reads this buffer as its initial file name, so it has to start as an empty string.
  out[0] = 0;
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = (HWND)owner;
  // The filter is a list of strings closed by an empty one; the literal's own terminator supplies
  // the second zero at the end.
  ofn.lpstrFilter = "Data Files (*.ini)\0*.ini\0";
  ofn.lpstrFile = out;
  ofn.nMaxFile = (DWORD)outSize;
  ofn.lpstrInitialDir = folder;
  ofn.lpstrDefExt = "ini";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  // Gives 0 both when the user cancels and when the dialog fails.
  return GetOpenFileNameA(&ofn) ? 1 : 0;
}

// ---- commands ----

void EndScreen(INT_PTR result) {
  // Kept in a global because a modeless screen has no DialogBoxParamA call to return it. It is 0
  // without a source image, 1 after command 1 and 2 after CloseScreen.
  gSpineDialogResult = result;
  ClipCursor(nullptr);
  // A modal dialog must be ended with EndDialog so that its message loop returns. DestroyWindow
  // sends WM_DESTROY before it returns, so for a modeless screen sDialog is already null after
  // this.
  if (sModal)
    EndDialog(sDialog, result);
  else
    DestroyWindow(sDialog);
}

// Drops the pointer to the reformat together with the session, so that a later paint or save does
// not reach the old study.
void FreeSession() {
  SpineEndSession();
  sReformatStudy = nullptr;
  sReformatDone = 0;
}

void CloseScreen() {
  // A table file that still has no bytes is deleted rather than left behind. The handle is closed
  // first because it was opened without delete sharing, and DeleteFileA would fail while it is
  // open.
  if (gSpineTablePath[0]) {
    HANDLE file = CreateFileA(gSpineTablePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD size = GetFileSize(file, nullptr);
      CloseHandle(file);
      if (size == 0) DeleteFileA(gSpineTablePath);
    }
  }
  // The drawn path is copied out before FreeSession ends the session that holds it. The size is
  // that of the destination, so drawn must be at least as large.
  memcpy(gSpineSavedPath, gSpineSet->path.drawn, sizeof(gSpineSavedPath));
  gSpineSavedPathLast = gSpineSet->path.pathLastIndex;
  FreeSession();
  EndScreen(2);
}

SpineTableInput TableInput(char* operatorId, size_t size) {
  SpineTableInput in;
  memset(&in, 0, sizeof(in));
  // The patient data of the measured image comes first; the study's own is used only when the
  // image has none.
  in.patient = gSpineSource ? gSpineSource->patientChunk : nullptr;
  if (!in.patient && gSpineStudy) in.patient = gSpineStudy->patientChunk;
  in.scan = gSpineStudy ? gSpineStudy->scanChunk : nullptr;
  in.measuredChunk = gSpineSource ? gSpineSource->imageChunk : nullptr;
  in.measured = gSpineSource;
  in.view = SpineCurrentView();
  ReadOperatorId("", operatorId, size);
  // The result points into the caller's buffer, which must therefore live as long as the input is
  // used.
  in.operatorId = operatorId;
  return in;
}

// Updates the quad part of the table when quads is true and the diameter part otherwise. Nothing
// is written until the path, the table check and the user's answer have let it through.
void UpdateTable(bool quads) {
  const char* kind = quads ? "Quad" : "Diam";
  if (!gSpineTablePath[0]) {
    ShowMessageBox(sDialog, "TableFilePath is empty.  Cannot proceed.", "Data File Update", QMB_OK | QMB_ICONSTOP);
    return;
  }
  if (!CheckTableUpdate(sDialog, gSpineTablePath, gSpineFlags, gSpineSet, kind)) return;
  char question[1400];
  snprintf(question, sizeof(question), "Do you want to update %s data table in file %s?", CurrentSuffix(gSpineFlags),
           gSpineTablePath);
  if (ShowMessageBox(sDialog, question, "Data File Update", QMB_YESNO | QMB_ICONQUESTION) == QID_NO) return;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  char image[1200] = "";
  // The image is stored first because its path is written into the table. If that fails the table
  // stays untouched.
  if (SaveMeasurementImage(image, sizeof(image))) {
    char op[256];
    SpineTableInput in = TableInput(op, sizeof(op));
    WriteStatsToIni(sDialog, gSpineSet, quads, !quads, image, gSpineFlags, gSpineTablePath, in);
    // The list, the text file and the picture are all made by reading the table file back, so they
    // must follow WriteStatsToIni.
    DisplayTable();
    SaveTableTextFile(sDialog, gSpineTablePath);
    SaveTableImageFile();
    if (quads) SaveQuadImage(image);
  }
  SetCursor(old);
}

// Positions count from 1, as the scroll range does, and not from the index of the image in the
// study.
void SetSlicePosition(int position) {
  SetScrollPos(GetDlgItem(sDialog, 1361), SB_CTL, position, TRUE);
  char text[16];
  snprintf(text, sizeof(text), "%3d", position);
  SetDlgItemTextA(sDialog, 1364, text);
}

void LoadSlice(int index) {
  // Indexes before the first slice or past the last are ignored, so the next and previous commands
  // simply stop at the ends.
  if (!gSpineStudy || index < gSpineFirstImage || index >= gSpineStudy->imageCount) return;
  ImageRecord* image = &gSpineStudy->images[index];
  // The source changes only after a successful load, so the chunk data used for measuring and
  // saving stays that of the picture on show.
  if (SpineLoadImage(image, 1, gSpineSavedLevel, gSpineSavedWidth)) {
    gSpineSource = image;
    gSpineSourceIndex = index;
  }
}

void SliceScroll(int code, int thumb) {
  HWND bar = GetDlgItem(sDialog, 1361);
  int low = 1, high = 1;
  GetScrollRange(bar, SB_CTL, &low, &high);
  int position = GetScrollPos(bar, SB_CTL);
  switch (code) {
    case SB_LINELEFT:
      if (position >= 2) position--;
      break;
    case SB_LINERIGHT:
      if (position < high) position++;
      break;
    case SB_PAGELEFT:
      // Pages move 10 slices and stop at the ends: position 10 goes to 1, and position 18 in a
      // range up to 24 goes to 24.
      position = position > 10 ? position - 10 : 1;
      break;
    case SB_PAGERIGHT:
      position = high - position >= 10 ? position + 10 : high;
      break;
    case SB_THUMBPOSITION:
      position = thumb;
      break;
    // While the thumb is being dragged only the number follows; the slice is loaded once the thumb
    // is released.
    case SB_THUMBTRACK: {
      char text[16];
      snprintf(text, sizeof(text), "%3d", thumb);
      SetDlgItemTextA(sDialog, 1364, text);
      return;
    }
    default:
      return;
  }
  SetSlicePosition(position);
  // Position 5 with gSpineFirstImage 1 loads image 5; in a study whose first image is 0 it loads
  // image 4.
  LoadSlice(gSpineFirstImage + position - 1);
  Repaint();
}

// Flips the flag, makes the box agree with it, and lets the given buttons work only while their
// kind of mark is shown.
void ToggleShown(int32_t* flag, int box, std::initializer_list<int> buttons) {
  *flag = !*flag;
  Check(box, *flag != 0);
  for (int id : buttons) Enable(id, *flag != 0);
  Repaint();
}

// An add command that succeeds only starts the placing. The controls stay off until
// EnableScreenControls runs, which the mouse handling can reach through gSpineUi.
void AfterAdd(int ok) {
  if (ok) DisableScreenControls();
}

void Reformat() {
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  int32_t columns = gSpineSource && gSpineSource->imageChunk ? gSpineSource->imageChunk->columns : 0;
  // Uses the bitmap's width when the image chunk gives no column count.
  if (columns <= 0 && gSpineSource && gSpineSource->dibHeader) columns = gSpineSource->dibHeader->header.width;
  if (!ResampleReformatPath(gSpineSet, SpineCurrentView(), columns)) {
    ShowMessageBox(sDialog, "Cannot reformat image.", "Too many or zero points", QMB_OK | QMB_ICONSTOP);
  } else {
    StudyRecord* curve = CreateCurveReformatStudy(sDialog, gSpineStudy, gSpineSet);
    if (curve) {
      // There is a scope only while the screen is modal; a modeless screen keeps just the plain
      // pointer. An earlier reformat stays held when a new one replaces it here.
      if (sScreenScope) sScreenScope->Hold(curve);
      sReformatStudy = curve;
      sReformatDone = 1;
      Repaint();
    }
  }
  SetCursor(old);
}

void SaveReformat() {
  if (!sReformatDone || !sReformatStudy) {
    ShowMessageBox(sDialog, "Reformat images before saving.", "Save Error.", QMB_OK | QMB_ICONSTOP);
    return;
  }
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  // The main window's save takes the active study: the reformat is made active for
  // it, and the source's study, slot and portal come back after.
  StudyRecord* previous = gActiveStudy;
  int32_t previousSlot = gCurrentStudySlot;
  int32_t previousPortal = gActivePortal;
  // SetCurrentStudy goes by slot, so the slot number is saved separately from the study pointer
  // and both are put back.
  gActiveStudy = SetCurrentStudy(sReformatStudy->slotIndex);
  // SendMessageA returns only when the save has been handled. A posted message would run after the
  // old study had been restored and would save the wrong one.
  SendMessageA(sParent, WM_COMMAND, 4200, 0);
  SetCurrentStudy(previousSlot);
  gActiveStudy = previous;
  gActivePortal = previousPortal;
  SetCursor(old);
}

// Runs one command of the dialog. Commands 1 and 2 free the session that s belongs to, so they
// return at once and nothing may use s after them.
void Command(int id, int notification) {
  SpineMeasurementSet* s = gSpineSet;
  switch (id) {
    case 1:
      // Without patient and scan data the quad statistics are skipped, but the screen still ends
      // with result 1.
      if (gSpineStudy && gSpineStudy->patientChunk && gSpineStudy->scanChunk)
        WriteQuadStatsToFile2(sDialog, s, gSpineStudy->patientChunk->patientId,
                              sizeof(gSpineStudy->patientChunk->patientId), gSpineStudy->scanChunk->studyNumber,
                              SpinePixelsPerMm(SpineCurrentView()));
      FreeSession();
      EndScreen(1);
      return;
    case 2: CloseScreen(); return;
    case 1093: {
      SetCapture(sDialog);
      // Puts the cursor where the current level and width belong, so that adjusting starts from
      // the present values. With a gImageAreaLeft of 10, a level of 300 and a gScreenScaleX of 2,
      // x becomes 160. The test also keeps the division from dividing by zero.
      if (gScreenScaleX > 0 && gScreenScaleY > 0)
        MoveCursorTo((int)(gImageAreaLeft + gSpineImage.windowLevel / gScreenScaleX + 0.5),
                     (int)(gImageAreaLeft + gSpineImage.windowWidth / gScreenScaleY + 0.5));
      gSpineMouseMode = SpineModeWindow;
      return;
    }
    case 1189:
      SetCapture(sDialog);
      StartZoom();
      return;
    case 1122: LoadSlice(gSpineSourceIndex + 1); Repaint(); return;
    case 1310: LoadSlice(gSpineSourceIndex - 1); Repaint(); return;
    case 1221: ToggleShown(&gSpineFlags.quads, 1221, {1223}); return;
    case 1225: ToggleShown(&gSpineFlags.distances, 1225, {1224, 1271}); return;
    case 1229: ToggleShown(&gSpineFlags.angles, 1229, {1228, 1266}); return;
    case 1235: ToggleShown(&gSpineFlags.labels, 1235, {1233, 1264}); return;
    case 1238: ToggleShown(&gSpineFlags.twoLineAngles, 1238, {1237, 1269}); return;
    case 1276: ToggleShown(&gSpineFlags.path, 1276, {1274, 1275}); return;
    case 1319: ToggleShown(&gSpineFlags.diameters, 1319, {1318}); return;
    // Not done through ToggleShown because the add button depends on the count as well as on the
    // flag: it must stay off while a balance measure exists.
    case 1351:
      gSpineFlags.balance = !gSpineFlags.balance;
      Check(1351, gSpineFlags.balance != 0);
      Enable(1278, gSpineFlags.balance != 0);
      Enable(1240, gSpineFlags.balance != 0 && s->balanceCount < 1);
      Repaint();
      return;
    case 1234:
      gSpineFlags.arrow = !gSpineFlags.arrow;
      Check(1234, gSpineFlags.arrow != 0);
      return;
    case 1244:
      gSpineFlags.autoLabel = !gSpineFlags.autoLabel;
      Check(1244, gSpineFlags.autoLabel != 0);
      Enable(1241, gSpineFlags.autoLabel != 0);
      return;
    case 1241:
      // The combo box sends other notifications too, and only a changed selection counts. The
      // range test also drops the -1 that means nothing is selected.
      if (notification == CBN_SELCHANGE) {
        LRESULT sel = SendDlgItemMessageA(sDialog, 1241, CB_GETCURSEL, 0, 0);
        if (sel >= 0 && sel < kVertebraLabels) s->nextLabelIndex = (int32_t)sel;
      }
      return;
    case 1223: AfterAdd(AddQuad(sDialog, s, &gSpineMouseMode)); return;
    case 1224: AfterAdd(AddLine(sDialog, s, &gSpineMouseMode)); return;
    case 1228: AfterAdd(AddAngle(sDialog, s, &gSpineMouseMode)); return;
    case 1237: AfterAdd(AddTwoLineAngle(sDialog, s, &gSpineMouseMode)); return;
    case 1240: AfterAdd(AddBalance(sDialog, s, &gSpineMouseMode)); return;
    case 1274: AfterAdd(AddPath(sDialog, s, &gSpineMouseMode)); return;
    case 1318:
      if (AddDiameter(sDialog, s, &gSpineMouseMode)) {
        DisableScreenControls();
        ShowReadouts("", "");
      }
      return;
    case 1233: {
      char text[64] = "";
      GetDlgItemTextA(sDialog, 1115, text, sizeof(text));
      const PortalRecord& p = gPortalTable[kSpineMeasurePortal];
      // A label is added in one step with no placing mode, so the pane is repainted and the
      // controls stay enabled.
      if (AddLabelText(sDialog, s, text, gSpineFlags.arrow, p.left, p.bottom)) Repaint();
      return;
    }
    // The next label and the combo box go back to the first entry together. The controls are
    // refreshed because the quad update button depends on the quad count.
    case 1226:
      DeleteAllQuads(s);
      s->nextLabelIndex = 0;
      EnableScreenControls();
      SelectLabel(0);
      Repaint();
      return;
    case 1320:
      DeleteAllDiameters(s);
      EnableScreenControls();
      ShowReadouts("", "");
      Repaint();
      return;
    case 1271: DeleteAllLines(s); Repaint(); return;
    case 1266: DeleteAllAngles(s); Repaint(); return;
    case 1269: DeleteAllTwoLineAngles(s); Repaint(); return;
    case 1264: DeleteAllLabels(s); Repaint(); return;
    case 1275: DeletePath(s); Repaint(); return;
    case 1278:
      DeleteBalance(s);
      Repaint();
      EnableScreenControls();
      return;
    case 1314: case 1315: case 1316: case 1317:
      // Buttons 1321 and 1324 depend on the chosen type, so the controls are refreshed after the
      // change.
      CheckDiameterType(id == 1316 ? DiameterCanal : id == 1317 ? DiameterRForamen : id == 1314 ? DiameterLForamen : DiameterOther);
      EnableScreenControls();
      return;
    case 1256: case 1257:
      gSpineFlags.fontSize = id == 1257;
      Check(1256, id == 1256);
      Check(1257, id == 1257);
      Repaint();
      return;
    // The three ids are consecutive, so the difference is the stored value: 1327 gives posture 1.
    // The region buttons below work the same way.
    case 1326: case 1327: case 1328:
      gSpineFlags.posture = id - 1326;
      for (int k = 1326; k <= 1328; k++) Check(k, k == id);
      return;
    case 1329: case 1330: case 1331:
      gSpineFlags.region = id - 1329;
      for (int k = 1329; k <= 1331; k++) Check(k, k == id);
      return;
    case 1338:
      if (notification == CBN_SELCHANGE) {
        LRESULT sel = SendDlgItemMessageA(sDialog, 1338, CB_GETCURSEL, 0, 0);
        if (sel >= 0 && sel < 9) gSpinePathColour = (int32_t)sel;
        Repaint();
      }
      return;
    case 1341:
      // Changes only the flag; StretchImage inverts while drawing, for this pane alone.
      gSpineImage.invert = !gSpineImage.invert;
      Repaint();
      return;
    case 1262: {
      HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
      char path[1200];
      SaveMeasurementImage(path, sizeof(path));
      SetCursor(old);
      return;
    }
    case 1312: UpdateTable(true); return;
    case 1324: UpdateTable(false); return;
    case 1332: DisplayTable(); return;
    case 1333: {
      HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
      SaveTableTextFile(sDialog, gSpineTablePath);
      SaveTableImageFile();
      SetCursor(old);
      gSpineFlags.fontSize = 0;
      Check(1256, true);
      Check(1257, false);
      Repaint();
      return;
    }
    case 1277: Reformat(); return;
    case 1311: SaveReformat(); return;
    case kGrowRegionId:
      // Only sets the mode. Unlike the add commands it leaves the controls enabled.
      gSpineMouseMode = SpineModeRegionSeed;
      return;
    default:
      return;
  }
}

// Records where the template put each control, so it must run before the dialog is resized. A
// missing control is reported and keeps a null window, and the screen goes on without it.
void BuildControlTable() {
  for (int i = 0; i < kControlCount; i++) {
    SpineControl& c = sControls[i];
    c.id = kControlIds[i];
    c.window = GetDlgItem(sDialog, c.id);
    memset(&c.rect, 0, sizeof(c.rect));
    if (!c.window) {
      char text[300];
      OsSystemMessage(OsLastError(), text, sizeof(text));
      ShowMessageBox(sParent, text, "Button error.", QMB_OK | QMB_ICONSTOP);
      continue;
    }
    GetWindowRect(c.window, &c.rect);
    MapWindowPoints(nullptr, sDialog, (POINT*)&c.rect, 2);
  }
}

// Every control keeps its distance from the bottom-right corner; the table list runs
// under the measurement pane from the left edge to the controls.
void LayoutControls(int width, int height) {
  int side = SpinePaneSide();
  int controlsLeft = width;
  HWND list = nullptr;
  for (const SpineControl& c : sControls) {
    if (!c.window) continue;
    // The list is placed last because its width depends on where the leftmost visible control ends
    // up.
    if (c.id == 1239) {
      list = c.window;
      continue;
    }
    int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
    // A control 100 pixels from the right edge of an 800 wide template stays 100 from the edge: in
    // a 1200 wide client it moves from x 700 to x 1100. Its size does not change.
    int x = width - (sTemplateClient.cx - c.rect.left), y = height - (sTemplateClient.cy - c.rect.top);
    MoveWindow(c.window, x, y, w, h, FALSE);
    // Hidden controls are moved as well but do not narrow the list.
    if (x < controlsLeft && (GetWindowLongA(c.window, GWL_STYLE) & WS_VISIBLE)) controlsLeft = x;
  }
  if (list) {
    int top = side + 10, bottom = height - 10;
    // Ends at the pane's right edge, or 10 pixels before the controls if that comes sooner, and is
    // at least 100 wide.
    int right = controlsLeft - 10 < side ? controlsLeft - 10 : side;
    if (right < 100) right = 100;
    MoveWindow(list, 0, top, right, bottom > top ? bottom - top : 1, FALSE);
  }
}

BOOL InitScreen(HWND dialog) {
  sDialog = dialog;
  ImageRecord* source = SpineScreenSourceImage(sParent);
  // The session has not begun yet, so there is nothing to free and the screen just ends with 0.
  if (!source) {
    EndScreen(0);
    return TRUE;
  }
  SpineBeginSession();
  sReformatDone = 0;
  sReformatStudy = nullptr;
  // These hooks let the mouse and mark handling reach the dialog's controls without knowing its
  // window. They must be in place before the first mouse message.
  gSpineUi.enableControls = EnableScreenControls;
  gSpineUi.disableControls = DisableScreenControls;
  gSpineUi.showReadouts = ShowReadouts;
  gSpineUi.selectLabel = SelectLabel;
  gSpineUi.checkedDiameterType = CheckedDiameterType;
  gSpineUi.checkDiameterType = CheckDiameterType;
  gSpineUi.moveCursor = MoveCursorTo;
  gSpineUi.releaseCapture = ReleaseMouse;
  gSpineUi.clipCursor = ClipToClient;
  gSpineUi.refused = nullptr;

  // The boxes show the state of gSpineFlags. Later the commands set each box from its flag, never
  // the flag from its box.
  for (int id : {1221, 1319, 1225, 1276, 1351, 1229, 1238, 1235, 1234, 1244}) Check(id, true);
  Check(1256, true);
  Check(1257, false);
  CheckDiameterType(DiameterOther);
  ShowReadouts("", "");
  Check(1326, true);
  Check(1329, true);
  HWND colours = GetDlgItem(dialog, 1338);
  for (const char* name : kPathColourNames) SendMessageA(colours, CB_ADDSTRING, 0, (LPARAM)name);
  SendMessageA(colours, CB_SETCURSEL, 0, 0);

  RECT client;
  GetClientRect(dialog, &client);
  // Taken before the dialog is moved: both this size and the rectangles in BuildControlTable must
  // be those of the template, or LayoutControls would shift everything.
  sTemplateClient.cx = client.right;
  sTemplateClient.cy = client.bottom;
  BuildControlTable();
  RECT parent;
  if (sParent && GetWindowRect(sParent, &parent))
    MoveWindow(dialog, parent.left, parent.top, parent.right - parent.left, parent.bottom - parent.top, FALSE);
  GetClientRect(dialog, &client);
  // The panes come first because LayoutControls asks SpinePaneSide where the table list may start.
  SpineLayoutPanes(client.right, client.bottom);
  LayoutControls(client.right, client.bottom);

  gSpineSource = source;
  // The source image must belong to a study; the pointer is used on the next lines without a test.
  gSpineStudy = source->study;
  gSpineSourceIndex = source->imageIndex;
  gSpineFirstImage = gSpineStudy->firstImage;
  gSpineSavedLevel = source->windowLevel;
  gSpineSavedWidth = source->windowWidth;
  SpineLoadImage(source, 0, source->windowLevel, source->windowWidth);

  HWND labels = GetDlgItem(dialog, 1241);
  for (int i = 0; i < kVertebraLabels; i++) SendMessageA(labels, CB_ADDSTRING, 0, (LPARAM)kVertebraLabelTable[i]);
  SelectLabel(0);
  EnableScreenControls();

  HWND bar = GetDlgItem(dialog, 1361);
  // Counts the slices without the scout. With 25 images and a first image of 1 the range is 1 to
  // 24, and it never falls below one position.
  int count = gSpineStudy->imageCount - gSpineFirstImage;
  SetScrollRange(bar, SB_CTL, 1, count > 1 ? count : 1, FALSE);
  SetSlicePosition(gSpineSourceIndex - gSpineFirstImage + 1);

  // Emptied before the file is chosen, so that CloseScreen does not go looking for the table of an
  // earlier session.
  gSpineTablePath[0] = gSpineTableFolder[0] = 0;
  gSpineChooseTableFile = ChooseTableFile;
  // Kept as the last step: on failure CloseScreen frees the session and ends the dialog, so
  // nothing after it may use either.
  if (!OpenAndCheckTableFile2(dialog, gSpineStudy, gSpineTableFolder, sizeof(gSpineTableFolder), gSpineTablePath,
                              sizeof(gSpineTablePath)))
    CloseScreen();
  return TRUE;
}

INT_PTR CALLBACK SpineScreenDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // While the mouse is captured, positions left of or above the client area are negative. The
  // casts keep the sign: without them -5 would read as 65531.
  int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
  switch (message) {
    case WM_INITDIALOG:
      // Its boxes and the dialogs it opens (Save Study Locally's among them) belong to
      // it, so that none of them enables the main window beneath it.
      if (sModal) SetModalScreenWindow(dialog);
      return InitScreen(dialog);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      PaintSpineDlg(dc);
      EndPaint(dialog, &ps);
      return 0;
    }
    case WM_COMMAND:
      // Controls can send notifications before the session begins and after it has been freed, so
      // commands and mouse messages are dropped without a set.
      if (gSpineSet) Command(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      if ((HWND)lParam == GetDlgItem(dialog, 1361)) SliceScroll(LOWORD(wParam), (short)HIWORD(wParam));
      return TRUE;
    case WM_MOUSEMOVE:
      // The mouse functions return nonzero when something visible has changed, and only then are
      // the panes redrawn.
      if (gSpineSet && SpineMouseMove((uint32_t)wParam, x, y)) Repaint();
      return TRUE;
    case WM_LBUTTONDOWN:
      if (gSpineSet && SpineLButtonDown((uint32_t)wParam, x, y)) Repaint();
      return TRUE;
    case WM_LBUTTONUP:
      if (gSpineSet && SpineLButtonUp((uint32_t)wParam, x, y)) Repaint();
      return TRUE;
    case WM_RBUTTONDOWN:
      if (gSpineSet && SpineRButtonDown((uint32_t)wParam, x, y)) Repaint();
      return TRUE;
    case WM_DESTROY:
      // A modeless window can also be destroyed without command 1 or 2, for instance along with
      // its owner. Pixels that are still present mean the session has to be freed here.
      if (!sModal && gSpineImage.pixels) FreeSession();
      // Also what allows the next screen to open, since ScreenAlreadyOpen tests this handle.
      sDialog = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

HINSTANCE ResourceModule() {
  // Without a module set by the host, the dialog template is looked up in the program file of the
  // process.
  return gSpineResourceModule ? (HINSTANCE)gSpineResourceModule : GetModuleHandleA(nullptr);
}

} // namespace

// One screen at a time: a request that reaches the main window while the screen is
// open (posted by another program, or dispatched by a box's loop) brings the open
// one forward; a second screen would share and free the first one's session.
static bool ScreenAlreadyOpen() {
  if (!sDialog) return false;
  SetForegroundWindow(sDialog);
  return true;
}

int ShowSpineScreenDlg(WindowHandle parent) {
  if (ScreenAlreadyOpen()) return 0;
  ImageRecord* source = SpineScreenSourceImage(parent);
  if (!source) return 0;
  sParent = (HWND)parent;
  sModal = true;
  {
    // Lives around the whole dialog call, so the studies it holds outlast the screen. The global
    // pointer is cleared before the scope ends.
    ModalScreenScope screen(source->study);
    sScreenScope = &screen;
    // For a dialog that opened, this is the value EndScreen passed to EndDialog; -1 means it could
    // not be created.
    gSpineDialogResult =
        DialogBoxParamA(ResourceModule(), MAKEINTRESOURCEA(kDialogId), (HWND)parent, SpineScreenDlg, 0);
    sScreenScope = nullptr;
  }
  sModal = false;
  if (gSpineDialogResult == -1) {
    static const char kText[] = "The spine measurement screen could not be opened.";
    ShowMessageBox(parent, kText, "Spine measurements error", QMB_OK | QMB_ICONSTOP);
    ReportError("ShowSpineScreenDlg", kText, ReportSystemText);
    return 0;
  }
  // Both ways of ending the screen, 1 and 2, count as success; 0 means there was no source image.
  return gSpineDialogResult > 0 ? 1 : 0;
}

// The modeless form: it returns while the screen is still open. No scope is set up, so Reformat
// finds sScreenScope null and skips the hold.
WindowHandle CreateSpineScreen(WindowHandle parent) {
  if (ScreenAlreadyOpen()) return nullptr;
  if (!SpineScreenSourceImage(parent)) return nullptr;
  sParent = (HWND)parent;
  sModal = false;
  HWND dialog = CreateDialogParamA(ResourceModule(), MAKEINTRESOURCEA(kDialogId), (HWND)parent, SpineScreenDlg, 0);
  // InitScreen can end the screen while it is still being created, so the returned handle may
  // already belong to a destroyed window.
  if (dialog && !IsWindow(dialog)) return nullptr;
  if (dialog) ShowWindow(dialog, SW_SHOW);
  // WM_DESTROY clears sDialog, so a screen that closed in the meantime is not handed to the
  // caller.
  return sDialog ? dialog : nullptr;
}

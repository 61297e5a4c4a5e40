// The spine measurement set and the values derived from its marks.
#include "spine/spine_set.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/errors.h"

// Keeps the marks of a spine measurement in one fixed-size record and turns their points into
// lengths, angles, diameters and disc metrics. An add operation checks the limit, opens the next
// slot and, labels apart, sets the mouse mode; the delete operations only reset counters. The two
// set conversions carry points between a working set in pane coordinates and a shadow set in image
// coordinates, both through a SpineView. ComputeDiameterValues stores its results in the box,
// including a patient position, the kind of centre AssignDiscSpaces matches to the gaps between
// neighbouring quads.
const char* const kVertebraLabelTable[kVertebraLabels] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "AA", "BB", "CC", ""};

const char* const kTableSuffixTable[3][3] = {
    {"Lumbar_Neutral", "Lumbar_Flexion", "Lumbar_Extension"},
    {"Cervical_Neutral", "Cervical_Flexion", "Cervical_Extension"},
    {"Thoracic_Neutral", "Thoracic_Flexion", "Thoracic_Extension"}};

SpinePatientCoordsFn gSpinePatientCoords = nullptr;

namespace {

const double kPi = 3.14159265358979323846;

// Callers run this before they write to the set, so a refused add leaves counts and mode as they
// were.
void Refuse(WindowHandle owner, const char* text, const char* caption) {
  ShowMessageBox(owner, text, caption, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
}

double Length(const SpinePoint& a, const SpinePoint& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// Length from p to its perpendicular foot on the line through a and b.
double DistanceToLine(const SpinePoint& p, const SpinePoint& a, const SpinePoint& b) {
  SpinePoint foot;
  // Two coinciding points also land here, which keeps the division below from becoming 0/0; the
  // result is then the horizontal distance to them.
  if (a.x == b.x) {
    foot.x = a.x;
    foot.y = p.y;
  } else {
    double dx = b.x - a.x, dy = b.y - a.y;
    // t is the foot's position along a-b: 0 at a, 1 at b. It is not clamped, so the foot may lie
    // beyond either end, as suits an endless line.
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    foot.x = a.x + t * dx;
    foot.y = a.y + t * dy;
  }
  return Length(p, foot);
}

// Both angles come from atan2, so they differ by at most a full turn, and folding at half a turn
// gives 0 to 180 degrees. For 170 and -170 degrees the difference is 340, folded to 20.
double AngleBetween(double a1, double a2) {
  double r = std::fabs(a1 - a2);
  if (r > kPi) r = std::fabs(r - 2 * kPi);
  return r * 180.0 / kPi;
}

void Convert(SpinePoint* p, int count, const SpineView& view, bool toPane) {
  for (int i = 0; i < count; i++) {
    if (toPane)
      ImageToPanePoint(view, &p[i]);
    else
      PaneToImagePoint(view, &p[i]);
  }
}

// Copies the convertible marks of from into to and converts them.
void ConvertSet(const SpineMeasurementSet* from, SpineMeasurementSet* to, const SpineView& view,
                bool toPane, int32_t last) {
  // All slots are converted, whatever the counts say. Only points are carried over: counts, label
  // texts, quad centres and box values in the target stay as they are.
  for (int i = 0; i < kSpineMarks; i++) {
    std::memcpy(to->quads[i].corners, from->quads[i].corners, sizeof(from->quads[i].corners));
    Convert(to->quads[i].corners, 4, view, toPane);
    std::memcpy(to->diameters[i].p, from->diameters[i].p, sizeof(from->diameters[i].p));
    Convert(to->diameters[i].p, 4, view, toPane);
    to->lines[i] = from->lines[i];
    Convert(to->lines[i].p, 2, view, toPane);
    to->angles[i] = from->angles[i];
    Convert(to->angles[i].p, 3, view, toPane);
    to->twoLineAngles[i] = from->twoLineAngles[i];
    Convert(to->twoLineAngles[i].p, 4, view, toPane);
    to->labels[i].tip = from->labels[i].tip;
    to->labels[i].textPos = from->labels[i].textPos;
    Convert(&to->labels[i].tip, 1, view, toPane);
    Convert(&to->labels[i].textPos, 1, view, toPane);
  }
  // The callers take this index from the working set in both directions. Clamping keeps it inside
  // drawn, whose last index is 50: 60 becomes 50 and -3 becomes 0, so the first point is copied
  // even when there is no path.
  if (last < 0) last = 0;
  if (last > kPathDrawnPoints - 1) last = kPathDrawnPoints - 1;
  for (int i = 0; i <= last; i++) {
    to->path.drawn[i] = from->path.drawn[i];
    Convert(&to->path.drawn[i], 1, view, toPane);
  }
}

} // namespace

double SpinePixelsPerMm(const SpineView& view) {
  // Without a visible width there is no zoom to apply, so the copy's own scale is returned.
  // Otherwise 2 pixels per mm with 256 columns shown in a 512 pixel pane gives 4.
  if (view.vw <= 0) return view.copyPixelsPerMm;
  return view.copyPixelsPerMm * view.paneSide / view.vw;
}

void ImageToPanePoint(const SpineView& view, SpinePoint* p) {
  if (view.vw <= 0) return;
  // Both axes use paneSide / vw, so the scale is uniform. With vx 100, vw 256 and a 512 pixel
  // pane, image x 164 becomes 128, and PaneToImagePoint turns 128 back into 164.
  p->x = (p->x - view.vx) * view.paneSide / view.vw;
  p->y = (p->y - view.vy) * view.paneSide / view.vw;
}

void PaneToImagePoint(const SpineView& view, SpinePoint* p) {
  if (view.paneSide <= 0) return;
  p->x = p->x * view.vw / view.paneSide + view.vx;
  p->y = p->y * view.vw / view.paneSide + view.vy;
}

void PaneSetToImageSet(const SpineMeasurementSet* working, SpineMeasurementSet* shadow,
                       const SpineView& view) {
  ConvertSet(working, shadow, view, false, working->path.pathLastIndex);
}

void ImageSetToPaneSet(SpineMeasurementSet* working, const SpineMeasurementSet* shadow,
                       const SpineView& view) {
  ConvertSet(shadow, working, view, true, working->path.pathLastIndex);
}

// A zeroed set has keyNumber 0 in its boxes, not the -1 that means unwritten; AddDiameter supplies
// that when a box is opened.
void ClearSpineSet(SpineMeasurementSet* set) { std::memset(set, 0, sizeof(*set)); }

int AddQuad(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode) {
  // The 29th quad is accepted at count 28 and the next is refused at 29. The count rises before
  // any corner is placed, so quadCornersPlaced describes the last quad only.
  if (set->quadCount > kSpineMarks - 1) {
    Refuse(owner, "Cannot add new quad.", "Too many quads");
    return 0;
  }
  set->quadCornersPlaced = 0;
  set->quadCount++;
  *mode = SpineModeQuad;
  return 1;
}

int AddDiameter(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode) {
  if (set->diameterCount > kSpineMarks - 1) {
    Refuse(owner, "Cannot add new diameter measurement.", "Too many diams");
    return 0;
  }
  set->diameterPointsPlaced = 0;
  set->diameterCount++;
  // Slots are reused after DeleteAllDiameters, which leaves their contents alone, so a key left by
  // an earlier box must be dropped here.
  set->diameters[set->diameterCount - 1].keyNumber = -1;
  *mode = SpineModeDiameter;
  return 1;
}

int AddLine(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode) {
  if (set->lineCount > kSpineMarks - 1) {
    Refuse(owner, "Cannot add new line.", "Too many lines");
    return 0;
  }
  set->linePointsPlaced = 0;
  set->lineCount++;
  *mode = SpineModeDistance;
  return 1;
}

int AddAngle(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode) {
  if (set->angleCount > kSpineMarks - 1) {
    Refuse(owner, "Cannot add new angle.", "Too many angles");
    return 0;
  }
  set->anglePointsPlaced = 0;
  set->angleCount++;
  *mode = SpineModeAngle;
  return 1;
}

int AddTwoLineAngle(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode) {
  if (set->twoLineAngleCount > kSpineMarks - 1) {
    Refuse(owner, "Cannot add new 2 line angle.", "Too many 2 line angles");
    return 0;
  }
  set->twoLinePointsPlaced = 0;
  set->twoLineAngleCount++;
  *mode = SpineModeTwoLine;
  return 1;
}

int AddPath(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode) {
  // The set has room for a single path, so a second is refused until DeletePath resets the count.
  if (set->path.pathCount > 0) {
    Refuse(owner, "Cannot add new path.", "Too many paths");
    return 0;
  }
  set->path.pathLastIndex = 0;
  set->path.pathCount++;
  *mode = SpineModePath;
  return 1;
}

int AddBalance(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode) {
  if (set->balanceCount > 0) {
    Refuse(owner, "Cannot add new balance measurement.", "Too many lines");
    return 0;
  }
  set->balancePointsPlaced = 0;
  set->balanceCount++;
  *mode = SpineModeBalance;
  return 1;
}

int AddLabelText(WindowHandle owner, SpineMeasurementSet* set, const char* text, int arrow,
                 double paneLeft, double paneBottom) {
  if (set->labelCount >= kSpineMarks) {
    Refuse(owner, "Cannot add new label.", "Too many labels");
    return 0;
  }
  if (!text || !text[0]) {
    Refuse(owner, "Please enter label text.", "No label found");
    return 0;
  }
  // The slot is claimed only after both checks have passed, so a refusal leaves no blank label
  // behind.
  SpineLabel* label = &set->labels[set->labelCount++];
  std::memset(label, 0, sizeof(*label));
  // The precision stops at 20 characters, which with the terminator fills text exactly.
  std::snprintf(label->text, sizeof(label->text), "%.20s", text);
  label->arrow = arrow ? 1 : 0;
  label->tip.x = paneLeft;
  label->tip.y = paneBottom;
  label->textPos.x = paneLeft + 30;
  // Pane y grows downward, so subtracting moves the text up.
  label->textPos.y = paneBottom - 30;
  return 1;
}

// Coordinates stay in the slots and nextLabelIndex is untouched; ClearSpineSet is what zeroes
// everything.
void DeleteAllQuads(SpineMeasurementSet* set) { set->quadCount = set->quadCornersPlaced = 0; }
void DeleteAllDiameters(SpineMeasurementSet* set) { set->diameterCount = set->diameterPointsPlaced = 0; }
void DeleteAllLines(SpineMeasurementSet* set) { set->lineCount = set->linePointsPlaced = 0; }
void DeleteAllAngles(SpineMeasurementSet* set) { set->angleCount = set->anglePointsPlaced = 0; }
void DeleteAllTwoLineAngles(SpineMeasurementSet* set) {
  set->twoLineAngleCount = set->twoLinePointsPlaced = 0;
}
void DeleteBalance(SpineMeasurementSet* set) { set->balanceCount = set->balancePointsPlaced = 0; }
void DeletePath(SpineMeasurementSet* set) { set->path.pathCount = set->path.pathLastIndex = 0; }
void DeleteAllLabels(SpineMeasurementSet* set) { set->labelCount = 0; }

SpinePoint ComputeQuadCentre(const SpinePoint c[4]) {
  SpinePoint centre;
  // A vertical diagonal has no finite slope, so it is handled apart: its x is the answer and y
  // comes from the other diagonal. If both are vertical, y falls back to corner 1.
  if (c[0].x == c[2].x) {
    centre.x = c[0].x;
    if (c[1].x == c[3].x) {
      centre.y = c[1].y;
    } else {
      double m2 = (c[3].y - c[1].y) / (c[3].x - c[1].x);
      centre.y = c[1].y + m2 * (centre.x - c[1].x);
    }
    return centre;
  }
  double m1 = (c[2].y - c[0].y) / (c[2].x - c[0].x);
  double b1 = c[0].y - m1 * c[0].x;
  if (c[1].x == c[3].x) {
    centre.x = c[1].x;
    centre.y = m1 * centre.x + b1;
    return centre;
  }
  double m2 = (c[3].y - c[1].y) / (c[3].x - c[1].x);
  double b2 = c[1].y - m2 * c[1].x;
  // Parallel diagonals never cross at one point, so corner 0 stands in and the division by zero is
  // avoided.
  if (m1 == m2) return c[0];
  // For corners (0,0), (10,0), (10,10), (0,10): m1 = 1, b1 = 0, m2 = -1, b2 = 10, so x = 10 / 2 =
  // 5 and y = 5.
  centre.x = (b2 - b1) / (m1 - m2);
  centre.y = m1 * centre.x + b1;
  return centre;
}

void ComputeDiameterValues(SpineMeasurementSet* set, const SpineView& view, const ImageRecord* image,
                           int32_t index) {
  if (index < 0 || index >= kSpineMarks) return;
  DiameterBox* box = &set->diameters[index];
  // Missing column counts or scales become 1, so the divisions below stay defined.
  double c = view.copyColumns > 0 ? view.copyColumns : 1;
  double p = view.copyPixelsPerMm > 0 ? view.copyPixelsPerMm : 1;
  // The visible share of the copy undoes the zoom. With 512 columns, 256 of them visible and 2
  // pixels per mm, a side of 100 gives 100 / 2 * 0.5 = 25 mm.
  double f = view.vw / c;
  box->value1 = Length(box->p[0], box->p[3]) / p * f;
  box->value2 = Length(box->p[0], box->p[1]) / p * f;
  const char* f1 = "V: %.1f mm";
  const char* f2 = "H: %.1f mm";
  if (box->type == DiameterCanal) {
    f1 = "A/P: %.1f mm";
    f2 = "L/R: %.1f mm";
  } else if (box->type == DiameterRForamen || box->type == DiameterLForamen) {
    f1 = "S/I: %.1f mm";
    f2 = "A/P: %.1f mm";
  }
  std::snprintf(box->text1, sizeof(box->text1), f1, box->value1);
  std::snprintf(box->text2, sizeof(box->text2), f2, box->value2);
  // The box's middle is mapped into the visible rectangle, then measured from the copy's centre.
  // With c 512, vx 128 and vw 256, a middle at 256 gives 128 + 128 - 256 = 0 mm. The y value is
  // negated because rows grow downward while the callback expects y up.
  double xMm = (((box->p[0].x + box->p[1].x) / 2) / c * view.vw + view.vx - c / 2) / p;
  double yMm = -((((box->p[0].y + box->p[3].y) / 2) / c * view.vh + view.vy - c / 2) / p);
  box->centre[0] = box->centre[1] = box->centre[2] = 0;
  if (gSpinePatientCoords)
    gSpinePatientCoords(image, xMm, yMm, &box->centre[0], &box->centre[1], &box->centre[2]);
}

double DistanceMm(const SpinePoint& p0, const SpinePoint& p1, double pixelsPerMm) {
  if (pixelsPerMm <= 0) return 0;
  return Length(p0, p1) / pixelsPerMm;
}

double ThreePointAngleDegrees(const SpinePoint& p0, const SpinePoint& p1, const SpinePoint& p2) {
  // The first arm is reversed so that both directions leave the vertex p1. A straight run of
  // points therefore reads 180 degrees, and (0,0), (10,0), (10,10) reads 90.
  double a1 = std::atan2(-(p1.y - p0.y), -(p1.x - p0.x));
  double a2 = std::atan2(p2.y - p1.y, p2.x - p1.x);
  return AngleBetween(a1, a2);
}

double TwoLineAngleDegrees(const SpinePoint p[4]) {
  // The first line is taken from p[1] to p[0], the second from p[2] to p[3], so drawing order
  // matters: parallel lines drawn the same way read 180, drawn opposite ways 0.
  double a1 = std::atan2(-(p[1].y - p[0].y), -(p[1].x - p[0].x));
  double a2 = std::atan2(p[3].y - p[2].y, p[3].x - p[2].x);
  return AngleBetween(a1, a2);
}

double BalanceMm(const SpinePoint& plumb, const SpinePoint& offset, double pixelsPerMm) {
  if (pixelsPerMm <= 0) return 0;
  // Only the horizontal offset counts, and its sign is kept: positive when the offset point has
  // the larger x.
  return (offset.x - plumb.x) / pixelsPerMm;
}

void TwoLineAngleLetter(int32_t index, char* out, size_t outSize) {
  // Adding 26 after the first remainder keeps a negative index within a to z. Index 27 gives "bb",
  // and 52 gives "aa" again, as the letter is never more than doubled.
  char letter = (char)('a' + (index % 26 + 26) % 26);
  if (index >= 26)
    std::snprintf(out, outSize, "%c%c", letter, letter);
  else
    std::snprintf(out, outSize, "%c", letter);
}

DiscMetrics ComputeDiscMetrics(const SpinePoint u[4], const SpinePoint l[4], double ppm) {
  DiscMetrics m;
  if (ppm <= 0) ppm = 1;
  // The foot is the upper quad's inferior posterior corner projected onto the lower quad's top
  // edge. With l[0] (0,100), l[1] (40,100) and u[2] (35,90), t is 0.875 and the foot (35,100).
  SpinePoint foot;
  if (l[0].x == l[1].x) {
    foot.x = l[1].x;
    foot.y = u[2].y;
  } else {
    double dx = l[1].x - l[0].x, dy = l[1].y - l[0].y;
    double t = ((u[2].x - l[0].x) * dx + (u[2].y - l[0].y) * dy) / (dx * dx + dy * dy);
    foot.x = l[0].x + t * dx;
    foot.y = l[0].y + t * dy;
  }
  double sx = l[1].x - foot.x, sy = l[1].y - foot.y;
  m.shift = std::sqrt(sx * sx + sy * sy) / ppm;
  // The sign comes from x alone, while the magnitude is measured along the edge. In the example
  // above sx is 5, so 2 pixels per mm give +2.5.
  m.shiftPositive = sx >= 0;
  // The line from a to b runs midway between the facing edges. Each height adds the distances of
  // the two facing corners to it, so tilted edges are measured across the disc rather than
  // straight down the screen.
  SpinePoint a = {(u[3].x + l[0].x) / 2, (u[3].y + l[0].y) / 2};
  SpinePoint b = {(u[2].x + l[1].x) / 2, (u[2].y + l[1].y) / 2};
  m.heightAnt = (DistanceToLine(u[3], a, b) + DistanceToLine(l[0], a, b)) / ppm;
  m.heightPost = (DistanceToLine(u[2], a, b) + DistanceToLine(l[1], a, b)) / ppm;
  return m;
}

void FormatShift(const DiscMetrics& m, char* out, size_t outSize) {
  std::snprintf(out, outSize, "%s%.1f", m.shiftPositive ? "+" : "-", m.shift);
}

void AssignDiscSpaces(int32_t quadCount, const double (*q)[4][3], int32_t diameterCount,
                      const double (*centres)[3], const int32_t* types, int32_t* spaces) {
  double best[kSpineStoredDiameters];
  // Entries of spaces past the cap are not written.
  if (diameterCount > kSpineStoredDiameters) diameterCount = kSpineStoredDiameters;
  if (quadCount > kSpineMarks) quadCount = kSpineMarks;
  for (int32_t d = 0; d < diameterCount; d++) {
    spaces[d] = -1;
    best[d] = 1e12;
    if (types[d] == DiameterOther) continue;
    double bestValue = 1e12;
    int32_t bestK = -1;
    for (int32_t k = 1; k < quadCount; k++) {
      double sum = 0;
      for (int j = 0; j < 3; j++) {
        // Disc space k is represented by the midpoint between quad k's superior posterior corner
        // and quad k - 1's inferior posterior corner, so quads must be in anatomical order. Fewer
        // than two quads leave every diameter at -1.
        double centre = (q[k][1][j] + q[k - 1][2][j]) / 2;
        double diff = centre - centres[d][j];
        sum += diff * diff;
      }
      // Squared distances suffice for comparing. Equal distances go to the higher k, because a
      // later match replaces an earlier one.
      if (sum <= bestValue) {
        bestValue = sum;
        bestK = k;
      }
    }
    spaces[d] = bestK;
    best[d] = bestValue;
  }
  // One diameter of a type per disc space: the nearest, the first among equals.
  for (int32_t d = 0; d < diameterCount; d++) {
    if (spaces[d] < 0) continue;
    for (int32_t e = 0; e < diameterCount; e++) {
      if (e == d || spaces[e] != spaces[d] || types[e] != types[d]) continue;
      // The order by distance, then index, has no ties, so the winner is never dropped and
      // clearing entries during the scan is harmless. With squared distances 4, 1, 4 only the
      // second stays; a loser gets -1, not its next nearest space.
      if (best[e] < best[d] || (best[e] == best[d] && e < d)) {
        spaces[d] = -1;
        break;
      }
    }
  }
}

// The spine measurement set: every mark of the spine screen in one fixed-size
// record, its add and delete operations with their limits, the conversion between
// pane and image coordinates and every value derived from the marks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os.h"

const int kSpineMarks = 29;           // capacity of every kind but the path and balance
// Diameter keys one suffix of a table holds. Key numbers only grow (a stored box keeps
// its number across updates), so the table holds more than the 29 boxes of one
// screen; an update past this many keys is refused with a message, never wrapped.
const int kSpineStoredDiameters = 200;
const int kVertebraLabels = 30;       // 29 texts and a closing empty one
const int kPathDrawnPoints = 51;      // 50 placed points and the trailing one
const int kPathPlacedPoints = 50;
const int kPathResampledPoints = 4096;
const int kSpineLabelChars = 20;

struct SpinePoint {
  double x, y;
};

// Corners 0 superior anterior, 1 superior posterior, 2 inferior posterior,
// 3 inferior anterior.
struct VertebraQuad {
  SpinePoint corners[4];
  SpinePoint centre;
  int32_t labelIndex;
  double patient[4][3]; // S, A, L of each corner, filled by the table update
  char label[5];
};

enum DiameterType { DiameterCanal = 0, DiameterRForamen = 1, DiameterLForamen = 2, DiameterOther = 3 };

// P0 (x0, y0), P1 (x1, y0), P2 (x1, y1), P3 (x0, y1).
struct DiameterBox {
  SpinePoint p[4];
  int32_t type;
  int32_t keyNumber; // -1 until first written to the table
  char text1[32];
  char text2[32];
  double value1; // vertical extent, mm
  double value2; // horizontal extent, mm
  double centre[3]; // S, A, L
};

struct DistanceLine {
  SpinePoint p[2];
};
struct BalanceMeasure {
  SpinePoint p[2]; // plumb point, offset point
};
struct ReformatPath {
  SpinePoint drawn[kPathDrawnPoints];
  SpinePoint resampled[kPathResampledPoints];
  int32_t resampledCount; // index of the last resampled point
  int32_t pathCount;
  int32_t pathLastIndex;  // index of the trailing point = placed points
};
struct ThreePointAngle {
  SpinePoint p[3]; // arm end, vertex, arm end
};
struct TwoLineAngle {
  SpinePoint p[4];
};
struct SpineLabel {
  SpinePoint tip;
  SpinePoint textPos;
  char text[kSpineLabelChars + 1];
  int32_t rect[4]; // left, top, right, bottom as last drawn
  int32_t arrow;
};
struct SpineSelection {
  int32_t objectCode;
  int32_t pointIndex;
  double grabDx, grabDy;
};

// Object codes of SpineSelection.
enum {
  kSelQuad = 0,
  kSelLine = 29,
  kSelAngle = 58,
  kSelTwoLine = 87,
  kSelLabel = 116,
  kSelPath = 146,
  kSelDiameter = 174,
  kSelBalancePlumb = 203,
  kSelBalanceOffset = 204,
};

struct SpineMeasurementSet {
  VertebraQuad quads[kSpineMarks];
  int32_t quadCount, quadCornersPlaced, nextLabelIndex;
  DiameterBox diameters[kSpineMarks];
  int32_t diameterCount, diameterPointsPlaced;
  DistanceLine lines[kSpineMarks];
  int32_t lineCount, linePointsPlaced;
  BalanceMeasure balance;
  int32_t balanceCount, balancePointsPlaced;
  ReformatPath path;
  ThreePointAngle angles[kSpineMarks];
  int32_t angleCount, anglePointsPlaced;
  SpineLabel labels[kSpineMarks];
  int32_t labelCount;
  TwoLineAngle twoLineAngles[kSpineMarks];
  int32_t twoLineAngleCount, twoLinePointsPlaced;
  SpineSelection selection;
};

// The thirteen display flags of the screen, in this order.
struct SpineDisplayFlags {
  int32_t quads, distances, angles, labels, twoLineAngles, arrow, autoLabel, fontSize, path,
      diameters, balance, posture, region;
};

// Mouse modes of the screen.
enum {
  SpineModeIdle = 0,
  SpineModeWindow = 1,
  SpineModeZoom = 2,
  SpineModeQuad = 3,
  SpineModeDistance = 4,
  SpineModeAngle = 5,
  SpineModeTwoLine = 6,
  SpineModeDrag = 7,
  SpineModeRegionSeed = 8,
  SpineModePath = 9,
  SpineModeDiameter = 10,
  SpineModeBalance = 11,
};

extern const char* const kVertebraLabelTable[kVertebraLabels];
extern const char* const kTableSuffixTable[3][3]; // [region][posture]

// What the conversions and read-outs need of the displayed copy: its visible source
// rectangle, its column count, its pixels per millimetre and the pane's side.
struct SpineView {
  double vx, vy, vw, vh;
  int32_t paneSide;
  int32_t copyColumns;
  double copyPixelsPerMm;
};

// Screen pixels per millimetre: copy pixels per mm x pane side / visible width.
double SpinePixelsPerMm(const SpineView& view);
void ImageToPanePoint(const SpineView& view, SpinePoint* p);
void PaneToImagePoint(const SpineView& view, SpinePoint* p);
// Shadow (image coordinates) from working (pane coordinates) and back: quads,
// diameters, lines, the drawn path, angles, two-line angles and labels.
void PaneSetToImageSet(const SpineMeasurementSet* working, SpineMeasurementSet* shadow,
                       const SpineView& view);
void ImageSetToPaneSet(SpineMeasurementSet* working, const SpineMeasurementSet* shadow,
                       const SpineView& view);

void ClearSpineSet(SpineMeasurementSet* set);

// Add operations: 1 with the kind's new empty element last and the mode set; 0
// after the refusal box with nothing changed.
int AddQuad(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode);
int AddDiameter(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode);
int AddLine(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode);
int AddAngle(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode);
int AddTwoLineAngle(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode);
int AddPath(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode);
int AddBalance(WindowHandle owner, SpineMeasurementSet* set, int32_t* mode);
// A label of the text (cut to 20 characters) with its tip at the pane's bottom-left
// corner and its text 30 pixels right of and above it. 1, or 0 after the box.
int AddLabelText(WindowHandle owner, SpineMeasurementSet* set, const char* text, int arrow,
                 double paneLeft, double paneBottom);

void DeleteAllQuads(SpineMeasurementSet* set);
void DeleteAllDiameters(SpineMeasurementSet* set);
void DeleteAllLines(SpineMeasurementSet* set);
void DeleteAllAngles(SpineMeasurementSet* set);
void DeleteAllTwoLineAngles(SpineMeasurementSet* set);
void DeleteBalance(SpineMeasurementSet* set);
void DeletePath(SpineMeasurementSet* set);
void DeleteAllLabels(SpineMeasurementSet* set);

// The intersection of the diagonals P0-P2 and P1-P3.
SpinePoint ComputeQuadCentre(const SpinePoint corners[4]);

// Patient position of a point of the measured image, x and y in mm from its centre
// (y up); out S, A, L. Set by the screen; null gives zeros.
struct ImageRecord;
typedef void (*SpinePatientCoordsFn)(const ImageRecord* image, double xMm, double yMm, double* s,
                                     double* a, double* l);
extern SpinePatientCoordsFn gSpinePatientCoords;

// Both values, both texts and the centre's patient position of one box.
void ComputeDiameterValues(SpineMeasurementSet* set, const SpineView& view, const ImageRecord* image,
                           int32_t index);

// Values shown beside the marks.
double DistanceMm(const SpinePoint& p0, const SpinePoint& p1, double pixelsPerMm);
double ThreePointAngleDegrees(const SpinePoint& p0, const SpinePoint& p1, const SpinePoint& p2);
double TwoLineAngleDegrees(const SpinePoint p[4]);
double BalanceMm(const SpinePoint& plumb, const SpinePoint& offset, double pixelsPerMm);
// The letters of two-line angle i: 'a' + i mod 26, doubled from 26 on.
void TwoLineAngleLetter(int32_t index, char* out, size_t outSize);

// Disc-space metrics of an upper and a lower quad from their corner X and Y (screen
// pixels): the signed shift and the anterior and posterior disc heights in mm.
struct DiscMetrics {
  double shift; // unsigned magnitude
  int shiftPositive;
  double heightAnt, heightPost;
};
DiscMetrics ComputeDiscMetrics(const SpinePoint upper[4], const SpinePoint lower[4], double pixelsPerMm);
// "+2.3" / "-0.4".
void FormatShift(const DiscMetrics& m, char* out, size_t outSize);

// Disc space of each diameter from the quads' corner patient positions (corners of
// quad k: cornerSal[k][corner][S, A, L]) and the diameters' centres: the index k
// (1 .. quadCount - 1) of its nearest disc space, or -1 for none. Of the diameters
// of one type (Other excepted: always -1) that share a disc space only the nearest
// keeps it. At most kSpineStoredDiameters diameters.
void AssignDiscSpaces(int32_t quadCount, const double (*cornerSal)[4][3], int32_t diameterCount,
                      const double (*centres)[3], const int32_t* types, int32_t* spaces);

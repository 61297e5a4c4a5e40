// The geometry the scouting screen stands on: views, the screen axes of a frame, the
// axis codes tying a stack to its frame, the turning of stack axes, the table of
// points on a circle, the line along which a slice cuts a scout frame, the lines
// where two frames cross, the projection of patient points onto an image, and the
// transform between frame pixels and the zoomed, panned picture.
//
// Patient vectors are (I, L, A) in mm; a stored position (Superior, Anterior, Left)
// is the vector (-Superior, Left, Anterior).
#pragma once
#include <cstdint>

#include "store/line_geometry.h"
#include "store/numeric.h"

struct ImageChunk;
struct ScoutStack;

enum ScoutView { ViewAxial = 0, ViewCoronal = 1, ViewSagittal = 2 };

const int kRotationSteps = 36000;
// 1000 x cos and 1000 x sin of 0.00, 0.01 ... 359.99 degrees, built once.
extern double gRotationCos[kRotationSteps];
extern double gRotationSin[kRotationSteps];
extern double gRotationRadius; // -1 until built, then 1000
void BuildRotationTables();

int ViewOfAngles(double theta, double phi, double psi);
int ViewOfImage(const ImageChunk* chunk);

// H to the right of the shown image, V down it.
void FrameScreenAxes(const ImageChunk* image, double* h, double* v);
void ComputeStackAxisCodes(const double* h, const double* v, ScoutStack* stack);
// The stack axis an identifier names: 1 RefVX, 2 RefVY, anything else RefVZ.
const double* SelectAxis(int32_t id, const ScoutStack* stack);
// Turns the axes named by a and b about the third by angle (radians).
void RotateAxisPair(double angle, ScoutStack* stack, int32_t a, int32_t b);

// A frame's rectangle in portal pixels.
struct FrameRect {
  int32_t left, top, right, bottom;
};
// The same for files that also see the platform's routine of that name.
typedef FrameRect ScoutRect;

// The line where slice k cuts the frame image's plane, within the slice's field of
// view, searched at 1 mm steps within 1000 mm; (-1, -1) ends when none of it lies
// there, and the ends untouched when the planes do not meet near the patient. The
// middle slice's line angle in [0, pi) into angle when given. Always 0.
int ComputeSliceLine(const ScoutStack* stack, int32_t k, const ImageChunk* frameImage, FrameRect frame,
                     double* angle, IntPoint* start, IntPoint* end);
// The line of slice k on the single frame from the stack's angles; always 1.
int ComputeSingleFrameLine(const ScoutStack* stack, int32_t k, const ImageChunk* frameImage, FrameRect frame,
                           double* angle, IntPoint* start, IntPoint* end);
// Two patient points to two pixels of an image shown width x height, by the axes a
// and b chosen by identifiers idA and idB, times scale.
void ProjectPointsOnImage(const ImageChunk* image, int32_t width, int32_t height, const double* axisA,
                          const double* axisB, const double* p1, const double* p2, IntPoint* q1, IntPoint* q2,
                          int32_t idA, int32_t idB, double scale);
// 1 when the stack's slices lie within a degree of parallel to the image.
int IsFrameParallelToStack(const ImageChunk* image, const ScoutStack* stack);
// Where the plane of image b crosses image a, in a's pixels; 0 and four -1 values
// for equal views or fields of view that do not meet.
int ComputeFrameIntersection(const ImageChunk* a, const ImageChunk* b, IntPoint* start, IntPoint* end);

// The frame view transform: frame pixels to the zoomed and panned picture.
struct FrameView {
  int32_t left, top;
  double scale;
  double offsetX, offsetY;
};
extern FrameView gFrameView;
// zoom >= 1: the shown part is visibleWidth of matrixWidth pixels around the pan
// point (panX, panY within an image area areaWidth x areaHeight); zoom < 1 shrinks
// the picture about the frame centre.
void SetFrameView(FrameRect frame, double zoom, int32_t matrixWidth, double visibleWidth, double panX,
                  double panY, double areaWidth, double areaHeight);
void FrameToView(int32_t* x, int32_t* y);
void ViewToFrame(int32_t* x, int32_t* y);

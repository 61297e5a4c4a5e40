// The interventional screen's plane: read from and written to the first
// slice-geometry row of the exam record, turned and shifted by control steps, and
// projected with its field of view onto a scout image. Also the plane intersection
// and clipping the scouting screen's presat bands use.
//
// Vectors are (I, L, A); a centre is (-Superior, Left, Anterior) in mm.
#pragma once
#include <cstdint>

#include "store/line_geometry.h"
#include "store/numeric.h"

struct ExamRecord;
struct ImageChunk;

struct PlaneVectors {
  Vec3 normal;
  Vec3 axis2;
  Vec3 axis3;
  Vec3 centre;
};

// What the plane arithmetic keeps beside the plane: the screen's axis codes (the
// signed plane vector along the screen's right, its up and the normal; 0 before the
// first projection), the plane class, the displayed image's own vectors and the two
// marker points on the scout.
struct PlaneState {
  PlaneVectors plane;
  int32_t horizontalCode, verticalCode, normalCode;
  int32_t planeClass;
  Vec3 refNormal, refAxis2, refAxis3;
  IntPoint markers[2];
};

// Control numbers of ApplyPlaneControl.
enum {
  PlaneControlVerticalRotation = 1191,
  PlaneControlHorizontalRotation = 1193,
  PlaneControlInOut = 1194,
  PlaneControlUpDown = 1195,
  PlaneControlLeftRight = 1196,
};

void SetPlaneFromExamRow(const ExamRecord* exam, PlaneState* state);
// Row 0 from the plane, angles rounded half away from zero; the plane is untouched.
void WritePlaneToExamRow(const PlaneState* state, ExamRecord* exam);
// One step: degrees for the rotations, mm for the shifts; other numbers do nothing.
void ApplyPlaneControl(int32_t control, double amount, PlaneState* state);
// The drag state (9 or 10) that turns the plane about the screen axis (1 vertical,
// 2 horizontal).
int32_t RotationModeForAxis(const PlaneState* state, int32_t axis);

// Screen codes (horizontal, vertical, normal) of a plane class and its axis codes.
void ScreenAxisCodes(int32_t planeClass, int32_t codeI, int32_t codeL, int32_t codeA, int32_t* horizontal,
                     int32_t* vertical, int32_t* normal);
// Where two planes cross: the direction and one point; 0 when they are parallel.
// codes1 and codes2 (three each: horizontal, vertical, normal) may be null.
int IntersectPlanes(const double* n1, const double* a21, const double* a31, const double* c1, const double* n2,
                    const double* a22, const double* a32, const double* c2, double* direction, double* point,
                    int32_t* codes1, int32_t* codes2, int32_t* class1);
// The same with both planes from image chunks; the vectors of both go out too.
int IntersectImagePlanes(const ImageChunk* image1, const ImageChunk* image2, PlaneVectors* out1, PlaneVectors* out2,
                         double* direction, double* point, int32_t* codes1, int32_t* codes2);
// The two points where the line meets the edges of the image's field-of-view
// square; ends not found stay (10000, 10000, 10000).
void ClipLineToFov(const ImageChunk* image, const double* direction, const double* point, const double* axis2,
                   const double* axis3, double* end1, double* end2);
void FovCorners(const ImageChunk* image, const double* axis2, const double* axis3, double corners[4][3]);
void ProjectCornersToImage(const ImageChunk* scout, const PlaneVectors* scoutPlane, const double corners[4][3],
                           int32_t horizontal, int32_t vertical, int32_t width, int32_t height, IntPoint* pixels,
                           int32_t* behind, double scale);
void FovEdgeMidpoints(const ImageChunk* image, const double* axis2, const double* axis3, double points[2][3],
                      int32_t horizontal, int32_t vertical);
// NearestLineEnd: the line end nearer the edge's line; the first at a tie.
IntPoint NearestLineEnd(IntPoint edgeStart, IntPoint edgeEnd, IntPoint end1, IntPoint end2);
// 1 when the plane's normal is the displayed image's, either way round.
int IsPlaneShown(const PlaneState* state);

// The plane as projected onto the scout: the line ends, the corners of its field
// of view and the side of each. 1 when drawn, 0 when the planes are parallel.
struct PlaneProjection {
  IntPoint lineEnds[2];
  IntPoint corners[4];
  int32_t behind[4];
};
// The current plane measured with the displayed image's field of view and pixel
// size; the displayed image's chunk is changed only while measuring.
int ProjectCurrentPlane(ImageChunk* displayed, const ImageChunk* scout, int32_t width, int32_t height,
                        PlaneState* state, PlaneProjection* out, double scale);
// The displayed image's own plane; its vectors become the state's reference ones.
int ProjectImagePlane(const ImageChunk* displayed, const ImageChunk* scout, int32_t width, int32_t height,
                      PlaneState* state, PlaneProjection* out, double scale);

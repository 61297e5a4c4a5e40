// Where one slice's plane cuts a scout image (the scout line), and the angles of a
// plane prescribed on a scout frame. Plane vectors, classes and axis codes are those
// of store/geometry.h.
//
// Centres are passed as the image chunk stores them: (c1, c2, c3) = (Left,
// Anterior, Superior) in mm; in the plane frame that is (I, L, A) = (-c3, c1, c2).
// Display ends are pixels of the square of side displaySize the scout is drawn into,
// x to the right, y downward.
#pragma once
#include <cstdint>

#include "store/line_geometry.h"

struct ImageChunk;

// The two ends of the slice's line on the scout. 1 when a line was computed; 0 when
// the planes are parallel (equal first and second angles), when the scout's plane
// gives no display geometry, or, for a scout whose angles are all multiples of 90,
// when no part of the slice within its field of view lies in the scout's plane.
int ComputeScoutLine(const ImageChunk* scout, const ImageChunk* slice, int32_t displaySize, IntPoint* end1,
                     IntPoint* end2);
// True when the first angles are equal and the second angles are equal.
bool SamePlaneAngles(const ImageChunk* scout, const ImageChunk* slice);
// True when all three angles are multiples of 90.
bool IsOrthogonalPlane(const ImageChunk* chunk);
// The exact intersection for a scout of an axis plane: the first and last points of
// the line, searched along the display, that lie within the slice's field of view.
// End 1 has the larger x. 1 and the ends, or 0 and both ends (0, 0).
int ComputeOrthogonalScoutLine(int scoutClass, const double* scoutCentre, double scoutFovCm,
                               double sliceFovCm, double a, double b, double c, const double* sliceCentre,
                               int32_t displaySize, IntPoint* end1, IntPoint* end2);
// The direction of the slice's line in whole degrees and the slice centre's offset
// from the scout centre in mm (horizontal to the right, vertical upward), for a scout
// with in-plane vectors q, r, class and codes; slice angles a, b, c in degrees.
// False, outputs untouched, for a scout class with no display geometry.
bool SliceGeometryFromAngles(const double* q, const double* r, int scoutClass, int codeI, int codeL,
                             int codeA, double a, double b, double c, const double* scoutCentre,
                             const double* sliceCentre, int32_t* angle, double* horizontal,
                             double* vertical);
bool SliceLineAngle(const double* q, const double* r, int scoutClass, int codeI, int codeL, int codeA,
                    const double* sliceNormal, int32_t* angle);
bool SliceCentreOffsets(const double* q, const double* r, int scoutClass, int codeI, int codeL, int codeA,
                        const double* scoutCentre, const double* sliceCentre, double* horizontal,
                        double* vertical);
// The angles (radians) of the plane built from the reference vectors v1, v2, v3 by
// the plane type (0, 1, 2), the axis codes codeB, codeC, codeD and the turns a, b, c
// (degrees). 1, or 0 with the outputs untouched for a type other than 0, 1, 2.
int ComputePlaneFromPoints(const double* v1, const double* v2, const double* v3, int type, double a,
                           double b, double c, double* outA, double* outB, double* outC, int codeB,
                           int codeC, int codeD);

// The pixel and size arithmetic of reformatted studies: the interpolated volume's
// slice count, the result's size and centring shift, the reduced-field crop, the
// slice centres, and the exchange of the volume's axes into the result images.
// Pure arithmetic on arrays, so it is tested natively.
#pragma once
#include <cstdint>

// Which volume index becomes the image number, the row and the column of a
// reformatted image (codes 0..5: 0 slice, 1 reversed slice, 2 row/column pairs,
// see ResampleReformatVolume).
struct ReformatAxes {
  int32_t imageCode;  // 0: column i, 1: reversed column, 2: row r, 3: reversed row
  int32_t rowCode;    // the result row y
  int32_t columnCode; // the result column x
};

// Slices of the interpolated volume: (slice span + thickness) x pixels per mm,
// rounded half up; at least 1.
int32_t InterpolatedSliceCount(double centreDistance, double thickness, double pixelsPerMm);
// The centring shift of the shorter axis in the size x size image (d is +1 or -1).
int32_t ReformatShift(int32_t volumeColumns, int32_t volumeSlices, int32_t d);
// Plane count and crop for a reduced field of view along the image axis: ratio < 1
// along the stepping axis gives round(columns x ratio) planes and round((1 - ratio) x
// columns / 2) skipped on each side; otherwise all columns and no crop.
void ReformatPlaneCount(int32_t columns, double ratio, bool reducedAlongImageAxis, int32_t* count, int32_t* crop);
// Coordinate c of volume slice k of count: linear between first and last; a
// one-slice volume takes the first.
float InterpolateSliceCoordinate(float first, float last, int32_t count, int32_t k);

// The image, row and column codes from the new plane vectors (normal, row, column),
// the source vectors R and C (N = R x C), the new plane class and the first and last
// volume slice centres (x, y, z). False when the new vectors lie along none of the
// source axes.
bool ChooseReformatAxes(int32_t newClass, const double* newNormal, const double* newRow, const double* newColumn,
                        const double* R, const double* C, const float* firstCentre, const float* lastCentre,
                        ReformatAxes* axes);

// Every voxel (slice c, row r, column i) of the volume (slices x rows x columns,
// slice-major, row-major) copied into result image n (0-based among the count
// planes; out[n] has size x size pixels) at the row and column its codes give:
//   code 0: c, 1: slices-1-c, 2: i (row) / r (column), 3: columns-1-i / rows-1-r,
//   4: r (row) / i (column), 5: rows-1-r / columns-1-i.
// A negative shift moves rows down by its size, a positive one columns right. Only
// the central part of the image axis is copied (crop on each side). A voxel whose
// place lies outside its image is skipped, so nothing is written outside out.
void ResampleReformatVolume(const int16_t* volume, int32_t slices, int32_t rows, int32_t columns,
                            const ReformatAxes& axes, int32_t shift, int32_t crop, int32_t count, int32_t size,
                            int16_t* const* out);

/*
 * Holds the arithmetic that turns a volume into perpendicular images, without touching studies or
 * files. Slice count, plane count, crop and shift fix the sizes, and ChooseReformatAxes translates
 * plane vectors into three axis codes. ResampleReformatVolume then visits the voxels once and uses
 * those codes, the crop and the shift to place each one; nothing is interpolated in that step.
 */
#include "process/reformat_sampling.h"

#include <cmath>

// A span of 40 mm, thickness 5 and 1.5 pixels per mm give 67.5, rounded to 68. The negated
// comparison also sends NaN to 1, and 4096 is the upper limit.
int32_t InterpolatedSliceCount(double centreDistance, double thickness, double pixelsPerMm) {
  double value = floor((centreDistance + thickness) * pixelsPerMm + 0.5);
  if (!(value >= 1)) return 1;
  if (value > 4096) return 4096;
  return (int32_t)value;
}

// Half the difference of the two extents; the sign tells ResampleReformatVolume which axis to
// move. 256 columns, 100 slices and d = 1 give 78, so the slices fill x 78 to 177; with d = -1 the
// result is -78 and y moves instead.
int32_t ReformatShift(int32_t volumeColumns, int32_t volumeSlices, int32_t d) {
  if (volumeColumns < volumeSlices) return (volumeSlices - volumeColumns) * d / -2;
  return (volumeColumns - volumeSlices) * d / 2;
}

static int32_t RoundHalfUp(double v) { return (int32_t)floor(v + 0.5); }

void ReformatPlaneCount(int32_t columns, double ratio, bool reducedAlongImageAxis, int32_t* count, int32_t* crop) {
  *count = columns;
  *crop = 0;
  if (ratio < 1 && ratio > 0 && reducedAlongImageAxis) {
    *count = RoundHalfUp(columns * ratio);
    *crop = RoundHalfUp((1 - ratio) * columns * 0.5);
    if (*count < 1) *count = 1;
  }
}

// The divisor is count - 1, so both ends are reached: from 0 to 10 with 5 slices, k = 3 gives 7.5.
// A count of 1 would divide by zero and is handled first.
float InterpolateSliceCoordinate(float first, float last, int32_t count, int32_t k) {
  if (count <= 1) return first;
  return first + k * (last - first) / (count - 1);
}

static double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// +1 or -1 when a lies along b (|dot| within 0.005 of 1), else 0.
static int AlongSign(const double* a, const double* b) {
  // The dot product equals the cosine only for unit vectors, so callers must pass normalised
  // directions.
  double d = Dot(a, b);
  if (fabs(fabs(d) - 1) >= 0.005) return 0;
  return d < 0 ? -1 : 1;
}

bool ChooseReformatAxes(int32_t newClass, const double* newNormal, const double* newRow, const double* newColumn,
                        const double* R, const double* C, const float* firstCentre, const float* lastCentre,
                        ReformatAxes* axes) {
  double N[3] = {R[1] * C[2] - R[2] * C[1], R[2] * C[0] - R[0] * C[2], R[0] * C[1] - R[1] * C[0]};
  // Image axis.
  if (AlongSign(newNormal, R)) {
    // True exactly where ComputeReformatSliceCentre takes sign 1 for a step along R, which keeps
    // the image order in line with the stored centres.
    bool forward = newClass == 0 ? R[0] < 0 : newClass == 2 ? R[1] > 0 : newClass == 1 ? R[2] > 0 : false;
    axes->imageCode = forward ? 0 : 1;
  } else if (AlongSign(newNormal, C)) {
    if (newClass == 0) axes->imageCode = C[0] > 0 ? 2 : 3;
    else if (newClass == 1) axes->imageCode = C[2] >= 0 ? 3 : 2;
    else if (newClass == 2) axes->imageCode = C[1] >= 0 ? 3 : 2;
    else axes->imageCode = 3;
  } else {
    return false;
  }
  // Column from the new row vector.
  int s;
  // Along N the order comes from the slice centres, because the normal's sign does not tell which
  // way the slices were stacked. Equal centres count as not increasing here and give code 1 for
  // classes 0 and 1.
  if (AlongSign(newRow, N)) {
    if (newClass == 0 || newClass == 1) axes->columnCode = lastCentre[0] > firstCentre[0] ? 0 : 1;
    else axes->columnCode = lastCentre[1] >= firstCentre[1] ? 1 : 0;
  } else if ((s = AlongSign(newRow, C)) != 0) {
    // With the new row along -C, x is the source row r; along +C it is rows - 1 - r. For R the
    // senses are the other way round.
    axes->columnCode = s < 0 ? 2 : 3;
  } else if ((s = AlongSign(newRow, R)) != 0) {
    axes->columnCode = s > 0 ? 4 : 5;
  } else {
    return false;
  }
  // Row from the new column vector.
  if (AlongSign(newColumn, N)) {
    // Classes 1 and 2 compare the third centre coordinate, the others the second.
    int axis = (newClass == 1 || newClass == 2) ? 2 : 1;
    axes->rowCode = lastCentre[axis] >= firstCentre[axis] ? 1 : 0;
  } else if ((s = AlongSign(newColumn, R)) != 0) {
    axes->rowCode = s < 0 ? 2 : 3;
  } else if ((s = AlongSign(newColumn, C)) != 0) {
    axes->rowCode = s > 0 ? 4 : 5;
  } else {
    return false;
  }
  return true;
}

// The place a code gives from slice c, row r, column i. forRow picks which of the
// row/column pair the codes 2..5 take.
static int32_t Place(int32_t code, bool forRow, int32_t c, int32_t r, int32_t i, int32_t slices, int32_t rows,
                     int32_t columns) {
  switch (code) {
    case 0: return c;
    case 1: return slices - 1 - c;
    case 2: return forRow ? i : r;
    case 3: return forRow ? columns - 1 - i : rows - 1 - r;
    case 4: return forRow ? r : i;
    case 5: return forRow ? rows - 1 - r : columns - 1 - i;
  }
  return -1;
}

// Goes from voxel to destination, so result pixels that no voxel maps to keep what they held
// before.
void ResampleReformatVolume(const int16_t* volume, int32_t slices, int32_t rows, int32_t columns,
                            const ReformatAxes& axes, int32_t shift, int32_t crop, int32_t count, int32_t size,
                            int16_t* const* out) {
  if (!volume || !out || slices < 1 || rows < 1 || columns < 1 || count < 1 || size < 1 || crop < 0) return;
  bool alongColumns = axes.imageCode == 0 || axes.imageCode == 1;
  for (int32_t c = 0; c < slices; c++) {
    const int16_t* slice = volume + (int64_t)c * rows * columns;
    for (int32_t r = 0; r < rows; r++) {
      // The crop applies to the axis the images step along: with 256 rows and a crop of 32, rows
      // 32 to 223 remain and become planes 0 to 191.
      if (!alongColumns && (r < crop || r > rows - 1 - crop)) continue;
      for (int32_t i = 0; i < columns; i++) {
        if (alongColumns && (i < crop || i > columns - 1 - crop)) continue;
        int32_t n;
        switch (axes.imageCode) {
          case 0: n = i - crop; break;
          case 1: n = columns - 1 - i - crop; break;
          case 2: n = r - crop; break;
          default: n = rows - 1 - r - crop; break;
        }
        // Count and crop are rounded separately and can disagree: 10 columns at ratio 0.71 give 7
        // planes but a crop of 1, leaving 8 columns. The eighth then shares the last plane.
        if (n > count - 1) n = count - 1;
        if (n < 0) continue;
        int32_t y = Place(axes.rowCode, true, c, r, i, slices, rows, columns);
        int32_t x = Place(axes.columnCode, false, c, r, i, slices, rows, columns);
        // Only one axis is moved, the shorter one; subtracting a negative shift increases y.
        if (shift < 0) y -= shift;
        else x += shift;
        // Tested after the shift, since the shift itself can push a place beyond the image.
        if (y < 0 || y >= size || x < 0 || x >= size) continue;
        out[n][(int64_t)y * size + x] = slice[(int64_t)r * columns + i];
      }
    }
  }
}

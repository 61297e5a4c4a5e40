// The vector routines of the spline resampler (display/interpolation.cpp holds the
// plain one and chooses). They compute what the plain routine computes, in the same
// order of double operations, many splines side by side: the row pass runs a strip
// of source rows at once (each vector lane one row), the column pass a strip of
// output columns. The values are the plain routine's byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>

// Source rows per strip of the row pass and output columns per strip of the column
// pass, multiples of every vector width.
const int32_t kSplineRowLanes = 16;
const int32_t kSplineColumnLanes = 64;

struct SplineJob {
  int32_t rows, rowLength, newRows, newColumns;
  int32_t y, height;          // the rectangle's rows, cut to the source
  double maxValue;            // 4095 or 255
  const uint8_t* source;      // rows of sourceStride bytes
  size_t sourceStride;
  int32_t sampleBytes;        // 2: int16_t samples (and output), 1: uint8_t
  uint8_t* out;               // newRows rows of outStride bytes
  size_t outStride;
  const double* rowM;         // solve factors along the rows and the columns
  const double* rowX;
  const double* colM;
  const double* colX;
  const double* columnAt;     // source position of each output column
  const double* columnT;      // its fraction within its interval
  double* block;              // rows of blockStride doubles, newColumns used
  size_t blockStride;         // newColumns and a little, so that rows do not share cache sets
  double* blockSecond;        // rows x min(newColumns, kSplineColumnLanes): a strip's forward sweep
  double* work;               // the rest
};

// Doubles the vector routines need beyond the plain routine's block and second
// derivatives, which they use for their own.
uint64_t SplineLanesScratchDoubles(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns);
// The padding of a block row.
const int32_t kSplineBlockPad = 8;

// Two lanes (SSE2) and four (AVX); only called where the processor has them.
void SplineLanesSse2(const SplineJob* job);
void SplineLanesAvx(const SplineJob* job);

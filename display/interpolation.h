// Resampling of a rectangle of an image to a new size for display, printing, bitmap
// export and study stretching: a separable natural cubic spline, first along the
// source rows, then down the columns of the result. 16-bit pixels hold 0..4095 and
// stay within it; 8-bit DIB data stay within 0..255.
//
// The rectangle (x, y, width, height) is cut to the source image, so no read goes
// beyond the source rows x row length; an empty cut rectangle resamples nothing. The
// first and last output rows and columns land on the rectangle's edges; a single
// output row or column takes the rectangle's first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dib.h"
#include "store/study_record.h"

// The engine: 0 the spline. 1 and 2 are what start-up sets on processors with MMX
// or SSE (from gCpuInfo); they asked for the imaging library's zoom, decimate and
// resize, which the program does not ship, and are served by the spline too. Any
// other value resamples nothing.
extern int32_t gInterpolationMethod;

// The spline's routine: 0 the plain one, 1 two SSE2 lanes, 2 four AVX lanes; all
// give the same bytes. Start-up sets the best the processor has; a value above what
// the processor has runs the best it has, below 0 the plain one.
extern int32_t gSplineKernel;
// The best routine of this processor (0 where it has no SSE2).
int32_t SplineKernelOfProcessor();

// Second derivatives of a natural cubic spline through count evenly spaced samples
// (all zero for two samples or fewer).
void SplineSecondDerivatives16(const double* samples, int32_t count, double* out);
void SplineSecondDerivatives8(const double* samples, int32_t count, double* out);
// The spline between the samples left and right (second derivatives leftSecond,
// rightSecond) at fraction t, cut to 0..4095 (0..255), NaN giving 0.
int32_t SplineEvaluate16(double left, double right, double leftSecond, double rightSecond, double t);
int32_t SplineEvaluate8(double left, double right, double leftSecond, double rightSecond, double t);

// Doubles of scratch the spline resamplers need for a source of rows x rowLength and
// an output of newRows x newColumns; 0 when the sizes are unusable or too large.
size_t SplineScratchDoubles(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns);
// Resamples the rectangle of the rows x rowLength pixels to newRows x newColumns in
// out (row-major). False, out untouched, when a size is unusable, the rectangle is
// empty or the scratch holds fewer than SplineScratchDoubles doubles.
bool SplineResample16(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns, int32_t height,
                      int32_t width, int32_t x, int32_t y, const int16_t* source, double* scratch,
                      size_t scratchDoubles, int16_t* out);
// The same for 8-bit DIB data: rows of rowLength bytes padded to 4, bottom-up; y is
// the DIB row of the rectangle's bottom edge (DIB height - top y - height). out is
// written as DIB rows of newColumns padded to 4; the padding bytes are not touched.
bool SplineResample8(int32_t rows, int32_t rowLength, int32_t newRows, int32_t newColumns, int32_t height,
                     int32_t width, int32_t x, int32_t y, const uint8_t* source, double* scratch,
                     size_t scratchDoubles, uint8_t* out);
// The engines of methods 1 and 2: the same resampling with a scratch of their own,
// kept between calls (one per thread). False also when memory is short.
bool IplResample(int32_t rows, int32_t columns, int32_t newRows, int32_t newColumns, int32_t height,
                 int32_t width, int32_t x, int32_t y, const int16_t* source, int16_t* out);
bool IplResample8(int32_t rows, int32_t columns, int32_t newRows, int32_t newColumns, int32_t height,
                  int32_t width, int32_t x, int32_t y, const uint8_t* source, uint8_t* out);

// The pixel core of an image's interpolation to a portal: the visible rectangle
// (x, y from the top) of the rows x columns pixels resampled to newRows x
// newColumns by the engine of gInterpolationMethod. False, out untouched, for an
// unknown method, unusable sizes or short memory.
bool ResamplePixels16(const int16_t* source, int32_t rows, int32_t columns, int32_t x, int32_t y,
                      int32_t width, int32_t height, int32_t newRows, int32_t newColumns, int16_t* out);
// The same from an 8-bit DIB of dibHeight x dibWidth; the rectangle's y counts from
// the image's top; out receives padded DIB rows of newColumns.
bool ResampleDib8(const uint8_t* bits, int32_t dibHeight, int32_t dibWidth, int32_t x, int32_t y,
                  int32_t width, int32_t height, int32_t newRows, int32_t newColumns, uint8_t* out);

// One zero-filled block: the 1064-byte header (40-byte info header, 256 colour
// entries) followed by rows of columns bytes padded to 4. Header: width columns,
// height rows (bottom-up), 1 plane, 8 bits, no compression, image size rows x
// stride, 256 colours used. Null for unusable sizes or short memory; free() it.
// The bits start at DibBitsOf(block).
DibInfo* NewDib8Bit(int32_t rows, int32_t columns);
uint8_t* DibBitsOf(DibInfo* dib);

// The image record's 12-bit pixels, its visible rectangle resampled to the portal's
// size and rendered through its own lookup table: the record gets new pixels, DIB
// (grey colour table) and device bitmap of W x H, and shows them whole. The caller
// passes a private copy of a record, whose study buffers stay untouched, and owns
// and frees (free(), OsDeleteGdiObject) the new buffers. Nothing changes when the
// sizes are unusable or memory is short; a bitmap that cannot be made is told
// under "Interp" and the record is left without one.
void Interp(ImageRecord* image, int32_t portal);

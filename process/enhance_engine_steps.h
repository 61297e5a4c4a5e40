// The enhancement filter's two routines: the plain one (the reference) and a fast
// one for processors with SSE2 that gives the same pixels. The fast routine keeps
// every double sum in the plain routine's order and calls the plain steps below
// wherever a result depends on the library's functions. Tests set the level to 0
// to get the plain routine.
#pragma once
#include <cstdint>

#include "process/enhance_engine.h"

// -1 not yet decided (the first use checks the processor), 0 plain, 1 fast.
extern int32_t gEnhanceKernelLevel;
int32_t EnhanceKernelLevel();

// The fast routine on one image; false when it does not apply (pixels outside
// 0..4095, a window over 11, memory short): the caller then runs the plain one.
// Runs inside the caller's double-precision scope.
bool EnhancePixelsFast(int16_t* pixels, int32_t columns, int32_t rows, const EnhanceParams* params,
                       const KernelTable* table);

// The fast routine's direction steps on their own, for tests (0 when the build has
// no SSE2 routine).
int32_t EstimateDirectionsFast(const int16_t* pixels, int32_t columns, int32_t rows, uint8_t* direction,
                               int32_t* anisotropy);
int32_t RefineDirectionsFast(const uint8_t* direction, const int32_t* anisotropy, int32_t columns, int32_t rows,
                             uint8_t* refined);
// The fast routine's bin of the refined angle of the sums (-1 without the routine).
int32_t RefinedDirectionFast(double sy, double sx);

// Steps of the plain routine the fast one shares.
// The refined direction of the sums (the angle's bin); the library's atan2.
int32_t RefinedDirectionOf(double sy, double sx);
// cos and sin of k x pi / 8 for k = -8..7 at index k + 8.
void RefineAngleTables(double* cosines, double* sines);
// The direction estimate of one pixel, with its border rules.
void EstimateDirectionAt(const int16_t* I, int32_t columns, int32_t rows, int32_t x, int32_t y,
                         uint8_t* direction, int32_t* anisotropy);
// The low and high deviation thresholds from the image's least and greatest.
void DeviationThresholds(int32_t sMin, int32_t sMax, const EnhanceParams* params, int32_t* lo, int32_t* hi);
// The strength entry of every deviation level lo .. hi - 1 (null when hi <= lo or
// memory is short; free it), and the entry of one deviation.
int8_t* NewStrengthEntries(int32_t lo, int32_t hi);
int32_t StrengthEntryOf(int32_t s, int32_t lo, int32_t hi, const int8_t* entries);
// Every kernel's weight sum over its whole window, in row order.
void KernelFullSums(const KernelTable* table, double (*sums)[kKernelDirections]);
// The 5 x 5 mean of a window sum over n pixels, as stored.
int32_t MeanOfWindow(int64_t sum, int64_t n);
// I = B + g (I - B), the gain following the deviation.
void VarianceBlend(int16_t* I, const int32_t* B, const int32_t* sigma, size_t count, int32_t lo, int32_t hi,
                   double edge, double flat);

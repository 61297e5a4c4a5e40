// Bright balance: removes the slow shading of every image of a study. Per image a
// multiplicative gain field (16 Gaussian bumps on a 4 x 4 grid) is fitted by least
// squares so that the gained pixels approach the image's histogram-equalised values;
// the gain is applied and the result stretched to 0..4095. The study is then marked
// "Bright" in its scan description.
#pragma once
#include <cstdint>

#include "store/study_record.h"

enum BrightBalanceResult {
  BrightBalanced = 1,     // every image balanced (a singular one left unchanged)
  BrightRefused = 0,      // the series used global intensity scaling: nothing done
  BrightNoImages = -1,    // no non-scout image, or sizes unusable
  BrightNoMemory = -2,
};

// The pixels of the study's non-scout images balanced in place and the scan chunk
// marked. While gExamRunMode is 1 the study's exam file is consulted (its
// [ExamMisc] MustScale refuses) and a singular fit is reported to the user. Nothing
// is re-rendered.
int BrightBalancePixels(StudyRecord* study);

// The pieces, for tests.
// rows x columns x 16 basis values, [pixel][k], k = 4 gy + gx.
void BuildGaussianBasis(double* table, int32_t rows, int32_t columns, int32_t gridX, int32_t gridY);
// Whether the pixel counts for the histogram: the first present ROI of the image
// (rectangle 1, 2, ellipse 1, 2, arbitrary 1..5) decides; without one every pixel.
bool PointInImageRoi(const ImageRecord* image, int32_t x, int32_t y);
// One image in place; false (pixels unchanged) when the fit is singular.
bool BalanceImage(const ImageRecord* image, int16_t* pixels, const double* basis, int32_t rows,
                  int32_t columns);
// Crout LU with partial pivoting and implicit row scaling, in place: 1, or 0 for a
// singular matrix (a row of zeros).
int ludcmp2(double* a, int32_t n, int32_t* index, double* parity);
void LuBackSubstitute(const double* a, int32_t n, const int32_t* index, double* b);

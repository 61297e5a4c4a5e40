// SNR by threshold: a signal range and a noise range of pixel values, held in four
// scroll bars whose limits follow each other so the noise range stays below.
#pragma once
#include <cstdint>

#include "measure/phantom_detect.h"

enum ThresholdBar { BarSignalMin = 0, BarSignalMax = 1, BarNoiseMax = 2, BarNoiseMin = 3 };

// positions[ThresholdBar]; the defaults on opening: 300, 4095, 100, 0.
void DefaultThresholdPositions(int32_t* positions);
void ThresholdBarLimits(int32_t bar, const int32_t* positions, int32_t* lowest, int32_t* highest);

// The scroll request codes (the platform's values).
enum ThresholdScrollRequest {
  ScrollLineUp = 0, ScrollLineDown = 1, ScrollPageUp = 2, ScrollPageDown = 3,
  ScrollThumbPosition = 4, ScrollThumbTrack = 5, ScrollTop = 6, ScrollBottom = 7, ScrollEnd = 8
};

// Moves positions[bar] for the request (thumb: the signed thumb position); 1 when
// it moved. ScrollTop moves to the lowest position.
int32_t ApplyThresholdScroll(int32_t bar, int32_t request, int32_t thumb, int32_t* positions);

struct ThresholdSnr {
  double signalMean, noiseMean, noiseSd, snr;
  int32_t signalCount, noiseCount;
};

// 1 signal (shown green), 2 noise (red), 0 neither.
inline int32_t ClassifyThresholdPixel(int32_t v, const int32_t* positions) {
  if (v >= positions[BarSignalMin] && v <= positions[BarSignalMax]) return 1;
  if (v >= positions[BarNoiseMin] && v <= positions[BarNoiseMax]) return 2;
  return 0;
}

void ComputeThresholdSnr(const PhantomImage* image, const int32_t* positions, ThresholdSnr* out);

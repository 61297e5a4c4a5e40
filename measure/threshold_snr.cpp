// SNR by threshold.
#include "measure/threshold_snr.h"

#include <cmath>
#include <cstring>

// Splits pixel values into a signal range and a noise range and derives a signal-to-noise ratio
// from them. Four positions in one caller-owned array, indexed by ThresholdBar, are the shared
// state: scrolling changes them and the computation only reads them. The array has to be filled
// before either is called, because each bar's limits come from its neighbours' current positions.
void DefaultThresholdPositions(int32_t* p) {
  p[BarSignalMin] = 300;
  p[BarSignalMax] = 4095;
  p[BarNoiseMax] = 100;
  p[BarNoiseMin] = 0;
}

// With the default positions the signal minimum may move in 100..4095, the noise maximum in
// 0..299.
void ThresholdBarLimits(int32_t bar, const int32_t* p, int32_t* lo, int32_t* hi) {
  switch (bar) {
    case BarSignalMin: *lo = p[BarNoiseMax]; *hi = p[BarSignalMax]; break;
    case BarSignalMax: *lo = p[BarSignalMin]; *hi = 4095; break;
    case BarNoiseMax: *lo = p[BarNoiseMin]; *hi = p[BarSignalMin] - 1; break;
    default: *lo = 0; *hi = p[BarNoiseMax]; break;
  }
}

int32_t ApplyThresholdScroll(int32_t bar, int32_t request, int32_t thumb, int32_t* p) {
  if (bar < 0 || bar > 3) return 0;
  int32_t lo, hi, pos = p[bar], next = pos;
  ThresholdBarLimits(bar, p, &lo, &hi);
  switch (request) {
    case ScrollLineUp: if (pos > lo) next = pos - 1; break;
    case ScrollLineDown: if (pos < hi) next = pos + 1; break;
    // A page is 50 values, cut off at the limit: with a lowest position of 100, 300 goes to 250
    // but 120 goes to 100.
    case ScrollPageUp: if (pos > lo) next = pos - 50 < lo ? lo : pos - 50; break;
    case ScrollPageDown: if (pos < hi) next = pos + 50 > hi ? hi : pos + 50; break;
    case ScrollThumbPosition:
    case ScrollThumbTrack: next = thumb < lo ? lo : thumb > hi ? hi : thumb; break;
    case ScrollTop: next = lo; break;
    default: break;
  }
  if (next == pos) return 0;
  p[bar] = next;
  return 1;
}

void ComputeThresholdSnr(const PhantomImage* image, const int32_t* p, ThresholdSnr* out) {
  memset(out, 0, sizeof(*out));
  size_t n = (size_t)image->columns * (size_t)image->rows;
  double sSum = 0, nSum = 0;
  for (size_t i = 0; i < n; i++) {
    int32_t v = image->pixels[i];
    // Signal is tested first, so a value lying in both ranges counts as signal.
    int32_t c = ClassifyThresholdPixel(v, p);
    if (c == 1) {
      sSum += v;
      out->signalCount++;
    } else if (c == 2) {
      nSum += v;
      out->noiseCount++;
    }
  }
  double SM = out->signalCount ? sSum / out->signalCount : 0;
  double NM = out->noiseCount ? nSum / out->noiseCount : 0;
  // Every pixel of the noise range enters the spread, also one counted as signal
  // because the two ranges share their end value.
  double q = 0;
  // The spread needs the finished noise mean, hence a second pass.
  for (size_t i = 0; i < n; i++) {
    int32_t v = image->pixels[i];
    if (v >= p[BarNoiseMin] && v <= p[BarNoiseMax]) q += (v - NM) * (v - NM);
  }
  double nsd = out->noiseCount ? sqrt(q / out->noiseCount) : 0;
  out->signalMean = SM;
  out->noiseMean = NM;
  out->noiseSd = nsd;
  out->snr = nsd != 0 ? kRayleighFactor * SM / nsd : 0;
}

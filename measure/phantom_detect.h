// Finding a round phantom in an image and placing the regions the phantom
// measurements read: the threshold between background and phantom, the largest
// bright region, its box and signal region, and the noise and ghost bands beside it.
// Pure arithmetic on the pixel words; the dialogs draw what these return.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/measure_records.h"

// The pixels the measurements read: row-major words, columns x rows.
struct PhantomImage {
  const int16_t* pixels;
  int32_t columns, rows;
  double pixelsPerMm;
};

inline int32_t PhantomPixel(const PhantomImage* image, int32_t x, int32_t y) {
  return image->pixels[(size_t)y * (size_t)image->columns + (size_t)x];
}

// The level that best splits the histogram into a dark and a bright class (the
// smallest sum of the two classes' standard deviations, the first such level).
// 4096 when no level splits it, and also when a pixel word lies outside 0..4095:
// such an image is not measurable.
int32_t FindPhantomThreshold(const PhantomImage* image);

// Leaves 1 in labels (columns x rows, zeroed by the caller) for the largest
// 8-connected region of pixels at or above the threshold, 0 elsewhere. The outermost
// rows and columns never join a region; between equal sizes the region met first in
// raster order wins. 1, or 0 when the work table cannot be allocated.
int32_t KeepLargestRegion(const PhantomImage* image, int32_t threshold, int32_t* labels);

// Box of the mask (right and bottom outside), the signal region inside it and the
// box's width (sizes[0]) and height (sizes[2]) in mm. 1; 0 for an empty mask, with
// the box (columns, rows, 0, 0), an empty signal region and sizes of 0.
int32_t MeasurePhantomExtents(const PhantomImage* image, const int32_t* mask, IntRect* signal, IntRect* box,
                              double* sizes);

// 1 when the ghosts of an image with this plane text run up and down, 0 when they
// run left and right. A text naming no known plane counts as horizontal.
int32_t GhostBandsVertical(const char* planeText);

// The two noise bands and two ghost bands, 8 pixels off the box and the border. A
// band that would come out inverted (a phantom near the border) is left empty.
void PlacePhantomBands(const PhantomImage* image, const IntRect* box, int32_t vertical, IntRect* noise1,
                       IntRect* noise2, IntRect* ghost1, IntRect* ghost2);

// Point tests of the regions, as the dialogs tint and count them. An ellipse is
// given by its bounding box (right and bottom outside); a pixel belongs to it when
// its centre does.
bool RectHolds(const IntRect* r, int32_t x, int32_t y);
bool EllipseBoxHolds(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y);
inline bool RectEmpty(const IntRect* r) { return r->right <= r->left || r->bottom <= r->top; }

// The grey a pixel of value v takes in the tinted renderings: the window's 0..255
// ramp cut to the number of grey levels. A window width of 0 gives a hard step at
// the level.
uint8_t PhantomTint(int32_t v, int32_t level, int32_t width, int32_t grayLevels);

// What the region of a pixel is in the ACR painting.
enum AcrPixelClass { AcrOther = 0, AcrSignal = 1, AcrNoise1 = 2, AcrNoise2 = 3, AcrGhost = 4 };

struct AcrRegions {
  IntRect signal; // the signal is the ellipse through left..right, top..bottom inclusive
  IntRect box;
  IntRect noise1, noise2, ghost1, ghost2;
};

int32_t ClassifyAcrPixel(const AcrRegions* regions, int32_t x, int32_t y);

struct AcrStatistics {
  double signalMean, noiseMean, ghostMean;
  double noiseSd;
  double snr;
  double ghostingPercent;
  int32_t signalCount, noiseCount, ghostCount;
};

// Means, the noise standard deviation, the SNR (0.655 x SM / NSD) and the ghosting.
void ComputeAcrStatistics(const PhantomImage* image, const AcrRegions* regions, AcrStatistics* out);

// The noise-to-SNR factor: the square root of 2 - pi / 2.
const double kRayleighFactor = 0.6551363775620336;

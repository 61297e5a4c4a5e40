// Synthetic quality-assurance phantoms whose measurements are known by construction.
// Shared by make_sample_study and the tests. Square images, size x size, axial (so
// ghosts run up and down), pixelsPerMm = p. Background: mean 100, noise standard
// deviation 10; ghosts add 50 to the background beyond the phantom's box.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>

struct SyntheticRng {
  uint32_t state;
};

inline double SyntheticGaussian(SyntheticRng* r) {
  double sum = 0;
  for (int i = 0; i < 12; i++) {
    uint32_t x = r->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    r->state = x;
    sum += (x >> 8) / 16777216.0;
  }
  return sum - 6.0;
}

inline int16_t SyntheticClamp(double v) { return (int16_t)(v < 0 ? 0 : v > 4095 ? 4095 : v + 0.5); }

const double kSyntheticSignal = 1000, kSyntheticNoiseMean = 100, kSyntheticNoiseSd = 10, kSyntheticGhost = 50;

// A uniform disc of the given diameter (mm) centred between the middle pixels, with a
// bright (+100) and a dark (-100) patch of 15 mm radius 40 mm left and right of the
// centre (uniformity 90 %, the signal mean unchanged), ghosts above and below.
// grid: dark 1-pixel lines (value 20) every 15 mm through the middle pixel, up to
// 80 mm from it and 10 mm short of the rim, instead of the patches.
inline void PaintSyntheticDisc(int16_t* px, int size, double p, double diameterMm, bool grid, uint32_t seed) {
  SyntheticRng rng = {seed ? seed : 1u};
  const double c = size / 2.0 - 0.5, r = diameterMm / 2 * p;
  const int mid = size / 2;
  const int top = (int)ceil(c - r), bottom = (int)floor(c + r); // rows and columns the disc reaches
  const double patch = 15 * p, off = 40 * p;
  const int step = (int)(15 * p + 0.5), reach = (int)(80 * p);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      double dx = x - c, dy = y - c, v;
      if (dx * dx + dy * dy <= r * r) {
        v = kSyntheticSignal;
        if (grid) {
          // The lines stop 10 mm inside the rim, so the rim stays one region.
          int gx = x - mid, gy = y - mid;
          bool inGrid = abs(gx) <= reach && abs(gy) <= reach && dx * dx + dy * dy <= (r - 10 * p) * (r - 10 * p);
          if (inGrid && ((gx % step) == 0 || (gy % step) == 0)) v = 20;
        } else {
          if ((dx + off) * (dx + off) + dy * dy <= patch * patch) v += 100;
          if ((dx - off) * (dx - off) + dy * dy <= patch * patch) v -= 100;
        }
      } else {
        v = kSyntheticNoiseMean + kSyntheticNoiseSd * SyntheticGaussian(&rng);
        if (x >= top && x <= bottom && (y < top || y > bottom)) v += kSyntheticGhost;
      }
      px[(size_t)y * size + x] = SyntheticClamp(v);
    }
}

// The cubic phantom: two slabs 160 mm wide and 50 mm high, 20 mm apart, centred;
// ghosts above and below within the slabs' columns.
struct SyntheticCube {
  int left, right;        // columns of the slabs, right outside
  int top1, bottom1;      // rows of the upper slab, bottom outside
  int top2, bottom2;
};

inline SyntheticCube SyntheticCubeLayout(int size, double p) {
  SyntheticCube k;
  int w = (int)(160 * p + 0.5), hh = (int)(50 * p + 0.5), gap = (int)(20 * p + 0.5);
  k.left = (size - w) / 2;
  k.right = k.left + w;
  k.top1 = (size - 2 * hh - gap) / 2;
  k.bottom1 = k.top1 + hh;
  k.top2 = k.bottom1 + gap;
  k.bottom2 = k.top2 + hh;
  return k;
}

inline void PaintSyntheticCube(int16_t* px, int size, double p, uint32_t seed) {
  SyntheticRng rng = {seed ? seed : 1u};
  SyntheticCube k = SyntheticCubeLayout(size, p);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      bool inX = x >= k.left && x < k.right;
      bool slab = inX && ((y >= k.top1 && y < k.bottom1) || (y >= k.top2 && y < k.bottom2));
      double v;
      if (slab) {
        v = kSyntheticSignal;
      } else {
        v = kSyntheticNoiseMean + kSyntheticNoiseSd * SyntheticGaussian(&rng);
        if (inX && (y < k.top1 || y >= k.bottom2)) v += kSyntheticGhost;
      }
      px[(size_t)y * size + x] = SyntheticClamp(v);
    }
  // The threshold lands on the brightest background value, which then counts as
  // bright itself: one pixel in the corner, one above every other background pixel,
  // takes that place, so no stray bright pixel shifts a row's first bright column.
  int16_t most = 0;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      bool inX = x >= k.left && x < k.right;
      bool slab = inX && ((y >= k.top1 && y < k.bottom1) || (y >= k.top2 && y < k.bottom2));
      if (!slab && px[(size_t)y * size + x] > most) most = px[(size_t)y * size + x];
    }
  px[0] = (int16_t)(most + 1);
}

// Cubic phantom search and statistics.
#include "measure/cubic_phantom.h"

#include <cmath>
#include <cstring>
#include <vector>

// Looks for two bright slabs, one above the other, and turns them into signal, noise and ghost
// figures. AnalyseCubicPhantom gets a threshold, has FindCubicPhantom scan the rows for long
// bright runs, then places the noise corners around the box and the ghost bands from those
// corners, so that order is fixed. ComputeCubicStatistics works from the finished regions and
// sorts the pixels through ClassifyCubicPixel.
double CubicPixelsPerMm(int32_t rows, double fovCm) { return fovCm > 0 ? rows / (10.0 * fovCm) : 0; }

// Rows with a run over lBig count towards a slab, and the first row without one closes it once 10
// have been counted. A first slab that breaks off sooner is forgotten and the search restarts,
// while gaps in the second are bridged until it has 10 rows. Both slabs need such a closing row
// below them, or the result is 0. At 1 pixel per mm lBig is 145, so a run must reach 146 pixels.
int32_t FindCubicPhantom(const PhantomImage* image, int32_t t, IntRect* box, IntRect* s1, IntRect* s2) {
  int32_t w = image->columns, h = image->rows;
  double p = image->pixelsPerMm;
  int32_t lBig = (int32_t)(145.8 * p), lSmall = (int32_t)(64.8 * p);
  int32_t topRow = -1, bottomRow = -1;
  int32_t count = 0, c0 = -1, cFirst = -1, cLast = -1, band1Last = -1;
  int32_t b0 = -1, bFirst = -1, bLast = -1, band2Last = -1;
  bool band1 = false, band2 = false;
  for (int32_t r = 0; r < h; r++) {
    int32_t run = 0, firstCol = -1, lastLongCol = -1;
    bool wide = false;
    for (int32_t c = 0; c < w; c++) {
      if (PhantomPixel(image, c, r) >= t) {
        run++;
        if (firstCol < 0) firstCol = c;
      } else {
        run = 0;
      }
      if (run > lBig) lastLongCol = c;
      if (run > lSmall) wide = true;
    }
    if (wide) {
      if (topRow < 0) topRow = r;
      bottomRow = r;
    }
    if (lastLongCol >= 0) {
      count++;
      if (c0 < 0) {
        c0 = r;
        cFirst = firstCol;
        cLast = lastLongCol;
      }
      if (!band1) band1Last = r;
      if (band1 && b0 < 0) {
        b0 = r;
        bFirst = firstCol;
        bLast = lastLongCol;
      }
      if (!band2) band2Last = r;
    } else if (count >= 10) {
      if (c0 >= 0 && !band1) {
        band1 = true;
        count = 0;
      }
      if (b0 >= 0) band2 = true;
    } else if (c0 >= 0 && !band1) {
      c0 = cFirst = cLast = -1;
      count = 0;
    }
  }
  *box = {0, 0, 0, 0};
  *s1 = *s2 = {0, 0, 0, 0};
  if (!band1 || !band2 || c0 < 0 || b0 < 0) return 0;
  // The margins come from the whole phantom, first slab top to second slab bottom, not from one
  // slab: H = 140 gives mH = 7, W = 150 gives mW = 4.
  int32_t H = band2Last - c0, W = cLast - cFirst;
  int32_t mH = (int32_t)((H - 0.9 * H + 1) * 0.5), mW = (int32_t)((W - 0.95 * W + 1) * 0.5);
  *box = {cFirst, topRow, cLast + 1, bottomRow + 1};
  *s1 = {cFirst + mW, c0 + mH, cLast - mW + 1, band1Last - mH + 1};
  *s2 = {bFirst + mW, b0 + mH, bLast - mW + 1, band2Last - mH + 1};
  const IntRect* both[2] = {s1, s2};
  for (const IntRect* s : both)
    if (s->left < 0 || s->top < 0 || s->right < 0 || s->bottom < 0 || s->right <= s->left || s->bottom <= s->top)
      return 0;
  return 1;
}

// An inverted side collapses onto its start: a box starting at column 12 gives the left corners
// right = 4, which becomes 8, a width of zero.
static IntRect Ordered(int32_t l, int32_t t, int32_t r, int32_t b) {
  if (r < l) r = l;
  if (b < t) b = t;
  return {l, t, r, b};
}

void PlaceCubicNoiseCorners(const PhantomImage* image, const IntRect* box, IntRect* tl, IntRect* tr, IntRect* bl,
                            IntRect* br) {
  int32_t w = image->columns, h = image->rows;
  *tl = Ordered(8, 8, box->left - 8, box->top - 8);
  *tr = Ordered(box->right + 8, 8, w - 8, box->top - 8);
  *bl = Ordered(8, box->bottom + 8, box->left - 8, h - 8);
  *br = Ordered(box->right + 8, box->bottom + 8, w - 8, h - 8);
}

// Each band takes the outer half of the corners' depth: tl rows 8 to 58 give a top band from 8 to
// 33.
void PlaceCubicGhostBands(int32_t vertical, const IntRect* s1, const IntRect* s2, const IntRect* tl,
                          const IntRect* tr, const IntRect* bl, IntRect* g1, IntRect* g2) {
  if (vertical) {
    *g1 = Ordered(s1->left, tl->top, s1->right, tl->top + (tl->bottom - tl->top + 1) / 2);
    *g2 = Ordered(s1->left, bl->top + (bl->bottom - bl->top + 1) / 2, s1->right, bl->bottom);
  } else {
    *g1 = Ordered(tl->left, s1->top, tl->left + (tl->right - tl->left + 1) / 2, s2->bottom);
    *g2 = Ordered(tr->left + (tr->right - tr->left + 1) / 2, s1->top, tr->right, s2->bottom);
  }
}

int32_t AnalyseCubicPhantom(const PhantomImage* image, int32_t vertical, CubicRegions* out) {
  memset(out, 0, sizeof(*out));
  int32_t t = FindPhantomThreshold(image);
  if (!FindCubicPhantom(image, t, &out->box, &out->s1, &out->s2)) {
    // The search may have filled the box and signal rectangles before refusing them.
    memset(out, 0, sizeof(*out));
    return 0;
  }
  PlaceCubicNoiseCorners(image, &out->box, &out->tl, &out->tr, &out->bl, &out->br);
  PlaceCubicGhostBands(vertical, &out->s1, &out->s2, &out->tl, &out->tr, &out->bl, &out->g1, &out->g2);
  return 1;
}

int32_t ClassifyCubicPixel(const CubicRegions* g, int32_t x, int32_t y) {
  // The order settles overlaps: signal wins over noise and noise over ghost, so a pixel counts
  // once.
  if (RectHolds(&g->s1, x, y) || RectHolds(&g->s2, x, y)) return CubicSignal;
  if (RectHolds(&g->tl, x, y) || RectHolds(&g->tr, x, y) || RectHolds(&g->bl, x, y) || RectHolds(&g->br, x, y))
    return CubicNoise;
  if (RectHolds(&g->g1, x, y) || RectHolds(&g->g2, x, y)) return CubicGhost;
  return CubicOther;
}

void ComputeCubicStatistics(const PhantomImage* image, const CubicRegions* regions, CubicStatistics* out) {
  memset(out, 0, sizeof(*out));
  int32_t w = image->columns, h = image->rows;
  double sums[4] = {0, 0, 0, 0};
  int32_t counts[4] = {0, 0, 0, 0};
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      int32_t c = ClassifyCubicPixel(regions, x, y);
      sums[c] += PhantomPixel(image, x, y);
      counts[c]++;
    }
  double SM = counts[CubicSignal] ? sums[CubicSignal] / counts[CubicSignal] : 0;
  double NM = counts[CubicNoise] ? sums[CubicNoise] / counts[CubicNoise] : 0;
  double GM = counts[CubicGhost] ? sums[CubicGhost] / counts[CubicGhost] : 0;
  double q = 0;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      if (ClassifyCubicPixel(regions, x, y) == CubicNoise) {
        double d = PhantomPixel(image, x, y) - NM;
        q += d * d;
      }
  double nsd = counts[CubicNoise] ? sqrt(q / counts[CubicNoise]) : 0;
  out->signalMean = SM;
  out->noiseMean = NM;
  out->ghostMean = GM;
  out->noiseSd = nsd;
  // A noise mean below 1 gives 0 instead of a huge ratio; means of 200 and 10 give 19.
  out->snr1 = (int32_t)NM > 0 ? SM / NM - 1 : 0;
  out->snr2 = nsd != 0 ? kRayleighFactor * SM / nsd : 0;
  out->ghostingPercent = SM != NM ? 100 * (GM - NM) / (SM - NM) : 0;
}

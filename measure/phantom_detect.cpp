// Phantom detection and band placement.
#include "measure/phantom_detect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns a pixel array into region statistics in steps that hand results on through caller-owned
// buffers, with no shared state. The threshold goes into KeepLargestRegion, whose 0/1 mask
// MeasurePhantomExtents reduces to a box, and PlacePhantomBands lays its bands around that box
// along the axis GhostBandsVertical picks. ClassifyAcrPixel then gives every pixel one class,
// which ComputeAcrStatistics accumulates. A threshold of 4096 lies above every 12-bit value, so
// for such an image it leads to an empty mask and a 0 from MeasurePhantomExtents.
int32_t FindPhantomThreshold(const PhantomImage* image) {
  if (!image || !image->pixels || image->columns <= 0 || image->rows <= 0) return 4096;
  std::vector<double> histogram(4096, 0.0);
  size_t n = (size_t)image->columns * (size_t)image->rows;
  for (size_t i = 0; i < n; i++) {
    int32_t v = image->pixels[i];
    if (v < 0 || v > 4095) return 4096; // no bin for it: not a 12-bit image
    histogram[(size_t)v] += 1.0;
  }
  // Totals of count, value and squared value. The upper class of each split is these minus the
  // running lower sums, so no split needs a second pass over the histogram.
  double N = 0, S = 0, Q = 0;
  for (int j = 0; j < 4096; j++) {
    N += histogram[(size_t)j];
    S += histogram[(size_t)j] * j;
    Q += histogram[(size_t)j] * (double)j * j;
  }
  double best = 2000000000.0, nj = 0, sj = 0, qj = 0;
  int32_t t = 4096;
  for (int j = 0; j < 4096; j++) {
    double h = histogram[(size_t)j];
    nj += h;
    sj += h * j;
    qj += h * (double)j * j;
    // Both classes need pixels, or a mean would divide by zero. An image of one single value never
    // gets past this and keeps 4096.
    if (nj > 0 && N - nj > 0) {
      double m1 = sj / nj, m2 = (S - sj) / (N - nj);
      double v1 = qj / nj - m1 * m1, v2 = (Q - qj) / (N - nj) - m2 * m2;
      // Rounding can push the variance of a nearly uniform class just below zero; without the
      // clamp sqrt would give NaN and the split would be lost.
      double d = sqrt(v1 > 0 ? v1 : 0) + sqrt(v2 > 0 ? v2 : 0);
      if (d < best) {
        best = d;
        t = j;
      }
    }
  }
  return t;
}

// Union-find over labels; the root of a set is its smallest label, which is the
// class number the merge walk would give.
static int32_t FindRoot(int32_t* parent, int32_t k) {
  int32_t r = k;
  while (parent[r] != r) r = parent[r];
  // Second walk points every label passed straight at the root, which keeps later lookups short.
  while (parent[k] != r) {
    int32_t next = parent[k];
    parent[k] = r;
    k = next;
  }
  return r;
}

// Labels interior pixels in one raster pass, joins labels that turn out to touch, then counts per
// root and rewrites labels as the mask. The border is read as a neighbour but not written in the
// first pass, so stale values there would leak in as labels.
int32_t KeepLargestRegion(const PhantomImage* image, int32_t threshold, int32_t* labels) {
  int32_t w = image->columns, h = image->rows;
  if (w <= 0 || h <= 0) return 1;
  size_t n = (size_t)w * (size_t)h;
  int32_t* parent = (int32_t*)malloc(n * sizeof(int32_t));
  if (!parent) return 0;
  parent[0] = 0;
  int32_t next = 1;
  for (int32_t y = 1; y < h - 1; y++)
    for (int32_t x = 1; x < w - 1; x++) {
      if (PhantomPixel(image, x, y) < threshold) continue;
      size_t i = (size_t)y * w + x;
      int32_t a = 0;
      // Upper left, upper and left neighbours touch one another, so those that are set already
      // share a set and the first one found is enough. Only the upper right one can bring in a
      // separate set.
      if (labels[i - w - 1] > 0) a = labels[i - w - 1];
      else if (labels[i - w] > 0) a = labels[i - w];
      else if (labels[i - 1] > 0) a = labels[i - 1];
      int32_t u = labels[i - w + 1];
      if (a == 0) {
        if (u != 0) {
          labels[i] = u;
        } else {
          labels[i] = next;
          parent[next] = next;
          next++;
        }
      } else {
        labels[i] = a;
        if (u > 0) {
          int32_t ra = FindRoot(parent, a), ru = FindRoot(parent, u);
          if (ra != ru) {
            // The larger root goes under the smaller. When regions 1 and 2 meet, parent[2] becomes
            // 1, so parents never exceed their children and the chains end.
            if (ra < ru) parent[ru] = ra;
            else parent[ra] = ru;
          }
        }
      }
    }
  // Counts per class, reusing nothing of the labels: a second table.
  int32_t* counts = (int32_t*)calloc((size_t)next, sizeof(int32_t));
  // A failure here leaves provisional class numbers in labels, not a mask.
  if (!counts) {
    free(parent);
    return 0;
  }
  for (int32_t y = 1; y < h - 1; y++)
    for (int32_t x = 1; x < w - 1; x++) {
      int32_t l = labels[(size_t)y * w + x];
      if (l > 0) counts[FindRoot(parent, l)]++;
    }
  int32_t c = 0, most = 0;
  for (int32_t k = 1; k < next; k++)
    if (counts[k] > most) {
      most = counts[k];
      c = k;
    }
  for (size_t i = 0; i < n; i++) {
    int32_t l = labels[i];
    labels[i] = (l > 0 && c > 0 && FindRoot(parent, l) == c) ? 1 : 0;
  }
  free(counts);
  free(parent);
  return 1;
}

int32_t MeasurePhantomExtents(const PhantomImage* image, const int32_t* mask, IntRect* signal, IntRect* box,
                              double* sizes) {
  int32_t w = image->columns, h = image->rows;
  // Inverted start values let the first mask pixel set all four; c1 still at -1 means there was
  // none.
  int32_t c0 = w, c1 = -1, r0 = h, r1 = -1;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      if (mask[(size_t)y * w + x] > 0) {
        if (x < c0) c0 = x;
        if (x > c1) c1 = x;
        if (y < r0) r0 = y;
        if (y > r1) r1 = y;
      }
  if (c1 < 0) {
    *box = {w, h, 0, 0};
    *signal = {0, 0, 0, 0};
    sizes[0] = sizes[2] = 0;
    return 0;
  }
  // Without a pixel scale, the sizes come out in pixels.
  double p = image->pixelsPerMm > 0 ? image->pixelsPerMm : 1.0;
  *box = {c0, r0, c1 + 1, r1 + 1};
  // Only slots 0 and 2 are written, the ones MeasurePhantomDiameters uses for its horizontal and
  // vertical diameters.
  sizes[0] = (c1 - c0 + 1) / p;
  sizes[2] = (r1 - r0 + 1) / p;
  double cx = (box->left + box->right) / 2.0, cy = (box->top + box->bottom) / 2.0;
  // A box within 5 mm of 190 both ways gets a circle of fixed radius. At 1 pixel per mm, columns
  // 20 to 210 have centre 115 and give a signal from 36 to 195.
  if (fabs((box->bottom - box->top) / p - 190) < 5 && fabs((box->right - box->left) / p - 190) < 5) {
    double r = 78.78 * p;
    *signal = {(int32_t)(cx - r + 0.5), (int32_t)(cy - r + 0.5), (int32_t)(cx + r + 0.5) + 1,
               (int32_t)(cy + r + 0.5) + 1};
  } else {
    int32_t hr = r1 - r0, wc = c1 - c0;
    // Trims both sides to keep about 85 percent. Columns 10 to 110 span 100, so mc is 8 and the
    // signal runs from 18 to 103, right edge outside.
    int32_t mr = (int32_t)((hr - 0.85 * hr + 1) * 0.5), mc = (int32_t)((wc - 0.85 * wc + 1) * 0.5);
    *signal = {c0 + mc, r0 + mr, c1 - mc + 1, r1 - mr + 1};
  }
  return 1;
}

// The order of tests matters: '>' overrides everything, then a backslash, and only then do plane
// name and letter count. "AXI" with a P gives 1, "SAG" with a P gives 0.
int32_t GhostBandsVertical(const char* t) {
  if (!t) return 0;
  if (strchr(t, '>')) return 0;
  if (strchr(t, '\\')) return 1;
  if (strstr(t, "SAG")) return strchr(t, 'P') ? 0 : 1;
  if (strstr(t, "COR")) return strchr(t, 'L') ? 0 : 1;
  if (strstr(t, "AXI")) return strchr(t, 'P') ? 1 : 0;
  return 0;
}

static IntRect Band(int32_t l, int32_t t, int32_t r, int32_t b) {
  if (r < l) r = l;
  if (b < t) b = t;
  return {l, t, r, b};
}

// Noise bands run the full length of the image beside the box, while ghost bands span only the
// box's own width or height, so the two kinds do not overlap.
void PlacePhantomBands(const PhantomImage* image, const IntRect* box, int32_t vertical, IntRect* noise1,
                       IntRect* noise2, IntRect* ghost1, IntRect* ghost2) {
  int32_t w = image->columns, h = image->rows;
  int32_t L = box->left, T = box->top, R = box->right, B = box->bottom;
  if (vertical) {
    *noise1 = Band(8, 8, L - 8, h - 8);
    *noise2 = Band(R + 8, 8, w - 8, h - 8);
    *ghost1 = Band(L, 8, R, T - 8);
    *ghost2 = Band(L, B + 8, R, h - 8);
  } else {
    *noise1 = Band(8, 8, w - 8, T - 8);
    *noise2 = Band(8, B + 8, w - 8, h - 8);
    *ghost1 = Band(8, T, L - 8, B);
    *ghost2 = Band(R + 8, T, w - 8, B);
  }
}

bool RectHolds(const IntRect* r, int32_t x, int32_t y) {
  return x >= r->left && x < r->right && y >= r->top && y < r->bottom;
}

bool EllipseBoxHolds(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y) {
  // Also keeps the half axes below from being zero.
  if (right <= left || bottom <= top) return false;
  double a = (right - left) / 2.0, b = (bottom - top) / 2.0;
  double dx = (x + 0.5 - (left + right) / 2.0) / a, dy = (y + 0.5 - (top + bottom) / 2.0) / b;
  return dx * dx + dy * dy <= 1.0;
}

uint8_t PhantomTint(int32_t v, int32_t level, int32_t width, int32_t grayLevels) {
  int32_t d;
  if (width == 0) {
    d = v >= level ? 255 : 0;
  } else {
    // Maps the window linearly to 0..255: with level 100 and width 200, 0 gives 0, 100 gives 127
    // and 200 gives 255.
    double f = v * 255.0 / width + (width / 2.0 - level) * 255.0 / width;
    if (f < 0) f = 0;
    if (f > 255) f = 255;
    d = (int32_t)f;
  }
  if (grayLevels < 2 || grayLevels > 256) grayLevels = 256;
  int32_t step = 256 / grayLevels;
  // With 4 grey levels the step is 64, so 127 falls in bin 1 and becomes 85.
  return (uint8_t)(int32_t)((d / step) * 255.0 / (grayLevels - 1));
}

int32_t ClassifyAcrPixel(const AcrRegions* g, int32_t x, int32_t y) {
  const IntRect& s = g->signal;
  // Emptiness is tested before the edges are widened by one; otherwise an all-zero signal would
  // become a one-pixel ellipse claiming pixel (0, 0). Being tested first, the signal wins where
  // regions overlap.
  if (!RectEmpty(&s) && EllipseBoxHolds(s.left, s.top, s.right + 1, s.bottom + 1, x, y)) return AcrSignal;
  if (RectHolds(&g->noise1, x, y)) return AcrNoise1;
  if (RectHolds(&g->noise2, x, y)) return AcrNoise2;
  if (RectHolds(&g->ghost1, x, y) || RectHolds(&g->ghost2, x, y)) return AcrGhost;
  return AcrOther;
}

void ComputeAcrStatistics(const PhantomImage* image, const AcrRegions* regions, AcrStatistics* out) {
  memset(out, 0, sizeof(*out));
  int32_t w = image->columns, h = image->rows;
  double sSum = 0, nSum = 0, gSum = 0, b1Sum = 0, b2Sum = 0;
  int32_t sN = 0, nN = 0, gN = 0, b1N = 0, b2N = 0;
  // Classes are kept so that the second pass, which needs the finished means, does not repeat the
  // geometry tests.
  std::vector<uint8_t> cls((size_t)w * (size_t)h);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      int32_t c = ClassifyAcrPixel(regions, x, y);
      cls[(size_t)y * w + x] = (uint8_t)c;
      double v = PhantomPixel(image, x, y);
      if (c == AcrSignal) {
        sSum += v;
        sN++;
      } else if (c == AcrNoise1 || c == AcrNoise2) {
        nSum += v;
        nN++;
        if (c == AcrNoise1) {
          b1Sum += v;
          b1N++;
        } else {
          b2Sum += v;
          b2N++;
        }
      } else if (c == AcrGhost) {
        gSum += v;
        gN++;
      }
    }
  double SM = sN ? sSum / sN : 0, NM = nN ? nSum / nN : 0, GM = gN ? gSum / gN : 0;
  double m1 = b1N ? b1Sum / b1N : 0, m2 = b2N ? b2Sum / b2N : 0;
  double q = 0, q1 = 0, q2 = 0;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      int32_t c = cls[(size_t)y * w + x];
      double v = PhantomPixel(image, x, y);
      if (c == AcrNoise1) {
        q += (v - NM) * (v - NM);
        q1 += (v - m1) * (v - m1);
      } else if (c == AcrNoise2) {
        q += (v - NM) * (v - NM);
        q2 += (v - m2) * (v - m2);
      }
    }
  double nsd = 0;
  // Each band's spread is taken about its own mean, so a brightness offset between the bands does
  // not count as noise. Deviations of 3 and 4 combine to the root of 12.5, about 3.54.
  if (b1N && b2N) {
    double sd1 = sqrt(q1 / b1N), sd2 = sqrt(q2 / b2N);
    nsd = sqrt((sd1 * sd1 + sd2 * sd2) / 2);
  } else if (nN) {
    // With one band empty, the common mean is that of the other band.
    nsd = sqrt(q / nN);
  }
  out->signalMean = SM;
  out->noiseMean = NM;
  out->ghostMean = GM;
  out->noiseSd = nsd;
  // A deviation below 0.5 rounds to 0 and reports an SNR of 0 instead of a huge quotient.
  out->snr = (int32_t)(nsd + 0.5) > 0 ? kRayleighFactor * SM / nsd : 0;
  // Signal 1000, noise 20 and ghost 30 give 100 * 10 / 980, about 1.02. The result is negative
  // when the ghost bands are darker than the noise.
  out->ghostingPercent = SM - NM > 0 ? 100 * (GM - NM) / (SM - NM) : 0;
  out->signalCount = sN;
  out->noiseCount = nN;
  out->ghostCount = gN;
}

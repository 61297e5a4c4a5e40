// Phantom diameters, uniformity and grid distortion.
#include "measure/phantom_geometry.h"

#include <cmath>
#include <cstring>
#include <vector>

static int32_t MaskAt(const PhantomImage* image, const int32_t* mask, int32_t x, int32_t y) {
  return mask[(size_t)y * image->columns + x];
}

// One diameter along the walk of points pos(i) = (x0 + i dx, y0 + i dy). Edges at
// steps -iLo and +iHi from the centre; the crossing of half the peak, outward; the
// returned positions are along the walk's coordinate "along" (columns or rows).
struct Walk {
  const PhantomImage* image;
  int32_t x0, y0, dx, dy;
  bool byColumn; // sub-pixel position taken as a column (else as a row)
};

static bool WalkInside(const Walk* k, int32_t i) {
  int32_t x = k->x0 + i * k->dx, y = k->y0 + i * k->dy;
  return x >= 1 && x <= k->image->columns - 2 && y >= 1 && y <= k->image->rows - 2;
}
static double WalkValue(const Walk* k, int32_t i) { return PhantomPixel(k->image, k->x0 + i * k->dx, k->y0 + i * k->dy); }
static double WalkCoord(const Walk* k, int32_t i) {
  return k->byColumn ? k->x0 + i * k->dx : k->y0 + i * k->dy;
}

// The sub-pixel edge at the end found at step e; outward is -1 or +1.
static double EdgePosition(const Walk* k, int32_t e, int32_t outward) {
  int32_t peak = e;
  double best = WalkValue(k, e);
  for (int32_t j = 1; j <= 3; j++) {
    int32_t i = e - outward * j;
    if (!WalkInside(k, i)) break;
    if (WalkValue(k, i) > best) {
      best = WalkValue(k, i);
      peak = i;
    }
  }
  double half = best / 2.0;
  int32_t cross = peak;
  bool found = false;
  for (int32_t j = 1; j <= 8; j++) {
    int32_t i = peak + outward * j;
    if (!WalkInside(k, i)) continue;
    if (WalkValue(k, i) <= half) {
      cross = i;
      found = true;
      break;
    }
  }
  if (!found) cross = peak;
  double a = WalkValue(k, cross), b = WalkValue(k, cross - outward);
  // Level ground: the straight walks keep the crossing, the diagonals the peak.
  if (a == b) return WalkCoord(k, k->byColumn && k->dy != 0 ? peak : cross);
  return WalkCoord(k, cross) - outward * (half - a) / (b - a);
}

void MeasurePhantomDiameters(const PhantomImage* image, const IntRect* box, double* d, const int32_t* mask) {
  int32_t w = image->columns, h = image->rows;
  double p = image->pixelsPerMm > 0 ? image->pixelsPerMm : 1.0;
  int32_t cx = (box->left + box->right + 1) / 2, cy = (box->top + box->bottom + 1) / 2;
  for (int k = 0; k < 4; k++) d[k] = 0;
  if (cx < 1 || cx > w - 2 || cy < 1 || cy > h - 2) return;
  // Straight directions: edges are the first and last mask pixels along the line.
  {
    Walk k = {image, 0, cy, 1, 0, true};
    int32_t eL = -1, eR = -1;
    for (int32_t x = 1; x <= w - 2; x++)
      if (MaskAt(image, mask, x, cy) == 1) {
        if (eL < 0) eL = x;
        eR = x;
      }
    if (eL >= 0) d[0] = (EdgePosition(&k, eR, 1) - EdgePosition(&k, eL, -1)) / p;
  }
  {
    Walk k = {image, cx, 0, 0, 1, false};
    int32_t eT = -1, eB = -1;
    for (int32_t y = 1; y <= h - 2; y++)
      if (MaskAt(image, mask, cx, y) == 1) {
        if (eT < 0) eT = y;
        eB = y;
      }
    if (eT >= 0) d[2] = (EdgePosition(&k, eB, 1) - EdgePosition(&k, eT, -1)) / p;
  }
  // Diagonals: the walk's +1 end is tested first, then its -1 end; positions are
  // columns.
  for (int diag = 0; diag < 2; diag++) {
    // 135: +1 toward lower right (1, 1); 45: +1 toward upper right (1, -1).
    Walk k = {image, cx, cy, 1, diag == 0 ? 1 : -1, true};
    int32_t iPlus = 0, iMinus = 0;
    for (int32_t i = 1;; i++) {
      if (!WalkInside(&k, i)) break;
      if (MaskAt(image, mask, cx + i, cy + i * k.dy) == 1) iPlus = i;
      if (!WalkInside(&k, -i)) break;
      if (MaskAt(image, mask, cx - i, cy - i * k.dy) == 1) iMinus = i;
    }
    if (iPlus == 0 || iMinus == 0) continue;
    double t = (EdgePosition(&k, iPlus, 1) - EdgePosition(&k, -iMinus, -1)) * sqrt(2.0) / p;
    d[diag == 0 ? 3 : 1] = t;
  }
}

// Mean of the small circle's pixels moved by (ox, oy), or -1 when any of them lies
// outside the large region (or the image).
static double CircleMeanInside(const PhantomImage* image, const std::vector<uint8_t>& large,
                               const std::vector<int32_t>& offsets, int32_t ox, int32_t oy) {
  int32_t w = image->columns, h = image->rows;
  double sum = 0;
  for (size_t i = 0; i + 1 < offsets.size(); i += 2) {
    int32_t x = offsets[i] + ox, y = offsets[i + 1] + oy;
    if (x < 0 || y < 0 || x >= w || y >= h || !large[(size_t)y * w + x]) return -1;
    sum += PhantomPixel(image, x, y);
  }
  return offsets.empty() ? -1 : sum / (double)(offsets.size() / 2);
}

int32_t MeasureUniformity(const PhantomImage* image, const IntRect* box, const IntRect* signal,
                          UniformityResult* out) {
  memset(out, 0, sizeof(*out));
  int32_t w = image->columns, h = image->rows;
  double p = image->pixelsPerMm > 0 ? image->pixelsPerMm : 1.0;
  IntRect big = *signal;
  int32_t L = box->left, T = box->top, R = box->right, B = box->bottom;
  if (fabs((B - T) / p - 190) < 5 && fabs((R - L) / p - 190) < 5) {
    double cx = (L + R) / 2.0, cy = (T + B) / 2.0, t = 78.78 * p;
    big = {(int32_t)(cx - t + 0.5), (int32_t)(cy - t + 0.5), (int32_t)(cx + t + 0.5), (int32_t)(cy + t + 0.5)};
  }
  if (big.left < 0 || big.left > w - 1 || big.right < 0 || big.right > w - 1 || big.top < 0 || big.top > h - 1 ||
      big.bottom < 0 || big.bottom > h - 1 || RectEmpty(&big))
    return 0;
  std::vector<uint8_t> large((size_t)w * (size_t)h, 0);
  for (int32_t y = big.top; y < big.bottom; y++)
    for (int32_t x = big.left; x < big.right; x++)
      large[(size_t)y * w + x] = EllipseBoxHolds(big.left, big.top, big.right, big.bottom, x, y) ? 1 : 0;
  double r = 5.64 * p;
  int32_t D = (int32_t)(0.5 - r), E = (int32_t)(r + 0.5);
  std::vector<int32_t> offsets;
  for (int32_t y = D; y < E; y++)
    for (int32_t x = D; x < E; x++)
      if (EllipseBoxHolds(D, D, E, E, x, y)) {
        offsets.push_back(x);
        offsets.push_back(y);
      }
  int32_t s = (int32_t)(11.28 * p), g = s / 2;
  if (g < 1) return 0;
  double most = -1, least = 1e12;
  int32_t maxX = 0, maxY = 0, minX = 0, minY = 0;
  bool any = false;
  for (int32_t y = 0; y < h; y += g)
    for (int32_t x = 0; x < w; x += g) {
      double m = CircleMeanInside(image, large, offsets, x, y);
      if (m < 0) continue;
      any = true;
      if (m >= most) {
        most = m;
        maxX = x;
        maxY = y;
      }
      if (m <= least) {
        least = m;
        minX = x;
        minY = y;
      }
    }
  if (!any) return 0;
  // Fine searches: the placed circle's box has its top-left corner at (x - g, y - g).
  double fineMin = 1e12, fineMax = -1;
  for (int pass = 0; pass < 2; pass++) {
    int32_t x0 = pass == 0 ? minX : maxX, y0 = pass == 0 ? minY : maxY;
    for (int32_t y = y0 - s; y < y0 + s; y++)
      for (int32_t x = x0 - s; x < x0 + s; x++) {
        int32_t ox = x - g - D, oy = y - g - D;
        double m = CircleMeanInside(image, large, offsets, ox, oy);
        if (m < 0) continue;
        IntRect placed = {D + ox, D + oy, E + ox, E + oy};
        if (pass == 0 && m <= fineMin) {
          fineMin = m;
          out->minBox = placed;
        }
        if (pass == 1 && m >= fineMax) {
          fineMax = m;
          out->maxBox = placed;
        }
      }
  }
  // The coarse positions lie inside, so each fine window holds at least one placement
  // only when it reaches them; keep the coarse result otherwise.
  if (fineMin > 1e11) {
    fineMin = least;
    out->minBox = {D + minX, D + minY, E + minX, E + minY};
  }
  if (fineMax < 0) {
    fineMax = most;
    out->maxBox = {D + maxX, D + maxY, E + maxX, E + maxY};
  }
  out->largeBox = big;
  out->minMean = fineMin;
  out->maxMean = fineMax;
  out->uniformity = fineMax + fineMin > 0 ? 100 * (1 - (fineMax - fineMin) / (fineMax + fineMin)) : 0;
  return 1;
}

int32_t FindGridCrossing(const PhantomImage* image, int32_t x0, int32_t y0, int32_t arms, int32_t* outX,
                         int32_t* outY) {
  int32_t w = image->columns, h = image->rows;
  int32_t left = arms == 2 ? 0 : 2, right = arms == 1 ? 0 : 2, down = arms == 3 ? 0 : 2;
  int64_t best = 1000000;
  bool found = false;
  for (int32_t y = y0 - 5; y <= y0 + 5; y++)
    for (int32_t x = x0 - 5; x <= x0 + 5; x++) {
      if (x - left < 0 || x + right >= w || y - 2 < 0 || y + down >= h) continue;
      int64_t sum = 0;
      for (int32_t j = -2; j <= down; j++) sum += PhantomPixel(image, x, y + j);
      for (int32_t i = -left; i <= right; i++) sum += PhantomPixel(image, x + i, y);
      sum -= PhantomPixel(image, x, y);
      if (sum < best) {
        best = sum;
        *outX = x;
        *outY = y;
        found = true;
      }
    }
  return found ? 1 : 0;
}

int32_t MeasureGridDistortion(const PhantomImage* image, const IntRect* box, const int32_t* mask, double* outV,
                              double* outH, double* outSkew) {
  int32_t w = image->columns, h = image->rows;
  double p = image->pixelsPerMm;
  if (!(p >= 0.85 && p <= 1.15)) return 0;
  double cxr = (box->left + box->right) / 2.0, cyr = (box->top + box->bottom) / 2.0;
  if (cxr / p < 80 || (w - cxr) / p < 80 || cyr / p < 80 || (h - cyr) / p < 80) return 0;
  int32_t cx = (int32_t)cxr, cy = (int32_t)cyr, q = (int32_t)(15 * p);
  int32_t hx[11], hy[11]; // index n + 5
  int32_t dark = 0;
  int32_t x0 = cx, y0 = cy;
  for (int n = 0; n <= 5; n++) {
    if (!FindGridCrossing(image, x0, y0, n == 5 ? 1 : 0, &hx[n + 5], &hy[n + 5])) return 0;
    x0 = hx[n + 5] + q;
    y0 = hy[n + 5];
  }
  x0 = hx[5] - q;
  y0 = hy[5];
  for (int n = -1; n >= -5; n--) {
    if (!FindGridCrossing(image, x0, y0, n == -5 ? 2 : 0, &hx[n + 5], &hy[n + 5])) return 0;
    x0 = hx[n + 5] - q;
    y0 = hy[n + 5];
  }
  for (int i = 0; i < 11; i++)
    if (MaskAt(image, mask, hx[i], hy[i]) == 0) dark++;
  double dx = hx[10] - hx[0], dy = hy[10] - hy[0];
  if (dx == 0) return 0;
  double M = dy / dx, d = hy[0] - M * hx[0], a1 = atan2(dy, dx), V = 0;
  for (int i = 0; i < 11; i++) {
    double e = fabs(hy[i] - M * hx[i] - d) / sqrt(M * M + 1);
    if (e > V) V = e;
  }
  int32_t vx[10], vy[10]; // index n + 4
  x0 = cx;
  y0 = cy;
  for (int n = 0; n <= 5; n++) {
    if (!FindGridCrossing(image, x0, y0, n == 5 ? 3 : 0, &vx[n + 4], &vy[n + 4])) return 0;
    x0 = vx[n + 4];
    y0 = vy[n + 4] + q;
  }
  x0 = vx[4];
  y0 = vy[4] - q;
  for (int n = -1; n >= -4; n--) {
    if (!FindGridCrossing(image, x0, y0, 0, &vx[n + 4], &vy[n + 4])) return 0;
    x0 = vx[n + 4];
    y0 = vy[n + 4] - q;
  }
  for (int i = 0; i < 10; i++)
    if (i != 4 && MaskAt(image, mask, vx[i], vy[i]) == 0) dark++;
  double dc = vx[9] - vx[0], dr = vy[9] - vy[0];
  if (dr == 0) return 0;
  double M2 = dc / dr, d2 = vx[0] - M2 * vy[0], a2 = atan2(dr, dc), H = 0;
  for (int i = 0; i < 10; i++) {
    double e = fabs(vx[i] - M2 * vy[i] - d2) / sqrt(M2 * M2 + 1);
    if (e > H) H = e;
  }
  // The dialog shows them in mm: the distances are in pixels until divided by p.
  *outV = V / p;
  *outH = H / p;
  *outSkew = (a2 - a1) * 57.29577951308232;
  return dark >= 18 ? 1 : 0;
}

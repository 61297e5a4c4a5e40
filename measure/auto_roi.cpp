// Region growth, contour tracing and the circle phantom ROI.
#include "measure/auto_roi.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/image_update.h"
#include "display/portals.h"
#include "measure/roi_edit.h"
#include "measure/roi_shapes.h"
#include "store/errors.h"
#include "store/si_chunks.h"

// The value is read as an unsigned 16-bit word, so a negative one wraps high and lands in the top
// bin. Each bin spans 51.2 grey levels: 1000 gives 19.53, bin 19, and 4095 gives 79.98, bin 79.
static int32_t GrowthBin(int32_t v) {
  uint16_t u = (uint16_t)v;
  int32_t b = (int32_t)(u * 0.01953125);
  return b > 79 ? 79 : b; // words above 4095 share the top bin
}

// Grows greedily by one pixel a step: the neighbours of the pixel added last join the candidate
// list, the best-scoring candidate joins the region, and order records the sequence. The list
// stays complete because earlier pixels queued their neighbours when they were added. Growth ends
// at kGrowthSteps pixels or when no candidate is left; the histograms then decide how much of
// order is kept.
int32_t GrowRoiFromSeed(const PhantomImage* image, int32_t seedX, int32_t seedY, RoiPoint* order, uint8_t* mask,
                        int32_t* chosenCount) {
  int32_t w = image->columns, h = image->rows;
  *chosenCount = 1;
  if (seedX < 0 || seedY < 0 || seedX >= w || seedY >= h) return 0;
  auto value = [&](int32_t x, int32_t y) { return (double)(uint16_t)PhantomPixel(image, x, y); };
  double regionHist[80] = {0}, separation[kGrowthSteps] = {0};
  std::vector<RoiPoint> candidates;
  order[0] = {seedX, seedY};
  mask[(size_t)seedY * w + seedX] = 2;
  regionHist[GrowthBin(PhantomPixel(image, seedX, seedY))] += 1;
  double regionSum = value(seedX, seedY), C = regionSum;
  int32_t n = 1;
  RoiPoint last = order[0];
  while (n < kGrowthSteps) {
    for (int32_t dy = -1; dy <= 1; dy++)
      for (int32_t dx = -1; dx <= 1; dx++) {
        int32_t x = last.x + dx, y = last.y + dy;
        if (x < 0 || y < 0 || x >= w || y >= h || mask[(size_t)y * w + x] != 0) continue;
        // Marking on entry keeps a pixel from being queued twice. It also means that a mask not
        // zeroed by the caller would bar its non-zero pixels from the region.
        mask[(size_t)y * w + x] = 1;
        candidates.push_back({x, y});
      }
    if (candidates.empty()) break;
    double candHist[80] = {0}, best = -1;
    size_t chosen = 0;
    for (size_t k = 0; k < candidates.size(); k++) {
      RoiPoint c = candidates[k];
      int32_t u = 0;
      for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
          int32_t x = c.x + dx, y = c.y + dy;
          if ((dx || dy) && x >= 0 && y >= 0 && x < w && y < h && mask[(size_t)y * w + x] == 2) u++;
        }
      double v = value(c.x, c.y);
      candHist[GrowthBin(PhantomPixel(image, c.x, c.y))] += 1;
      // The score is brightness times region neighbours, divided by the distance from the mean C.
      // With C = 100, a pixel of 110 with three region neighbours scores 33, while one of 101 with
      // a single neighbour scores 101. The equal case avoids a division by zero, and on a tie the
      // later candidate wins.
      double score = v == C ? v * u : v * u / fabs(v - C);
      if (score >= best) {
        best = score;
        chosen = k;
      }
    }
    // Sums the differences between the region's and the candidates' normalised histograms: 0 for
    // equal shares, 2 when no bin is shared. Entry n - 1 belongs to the region of n pixels, before
    // this step's pixel joins; below nine pixels the entries stay 0.
    if (n >= 9) {
      double m = (double)candidates.size(), sum = 0;
      for (int b = 0; b < 80; b++) sum += fabs(regionHist[b] / n - candHist[b] / m);
      separation[n - 1] = sum;
    }
    // Taken before the chosen pixel enters regionSum, so the next step scores against the mean
    // without it.
    C = regionSum / n;
    RoiPoint c = candidates[chosen];
    candidates[chosen] = candidates.back();
    candidates.pop_back();
    order[n] = c;
    mask[(size_t)c.y * w + c.x] = 2;
    regionSum += value(c.x, c.y);
    regionHist[GrowthBin(PhantomPixel(image, c.x, c.y))] += 1;
    last = c;
    n++;
  }
  // Ties go to the larger index, and the kept size is s - 1: a peak at separation[99], measured
  // with 100 pixels, keeps 98. A region that stopped at 5 pixels has only zeros, so s is 4 and 3
  // pixels are kept.
  int32_t s = 0;
  for (int32_t k = 0; k < n; k++)
    if (separation[k] >= separation[s]) s = k;
  *chosenCount = s - 1 >= 1 ? s - 1 : 1;
  if (*chosenCount > n) *chosenCount = n;
  return n;
}

enum { DirRight = 0, DirDown = 1, DirLeft = 2, DirUp = 3, DirNone = 4 };
static const int32_t kDx[4] = {1, 0, -1, 0}, kDy[4] = {0, 1, 0, -1};
// Examination order of the 4-neighbours: up, left, right, down.
static const int32_t kLookOrder[4] = {DirUp, DirLeft, DirRight, DirDown};
// The row is the direction of arrival, the column that of leaving. Arriving right and leaving down
// at pixel (12, 7) adds (1, 0), its top right corner (13, 7). The DirNone row adds nothing.
static const int32_t kCornerX[5][4] = {{0, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
static const int32_t kCornerY[5][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}};

int32_t TraceRegionContour(int32_t seedX, int32_t seedY, const RoiPoint* order, int32_t chosenCount, int32_t rows,
                           int32_t columns, const uint8_t* mask, RoiPoint* vertices, int32_t capacity,
                           int32_t* lastIndex) {
  *lastIndex = -1;
  int32_t w = columns, h = rows;
  if (w <= 0 || h <= 0 || capacity <= 0 || chosenCount <= 0) return 0;
  // A working copy, so the caller's mask keeps its codes. Here 5 is a chosen pixel, 6 its
  // surroundings, 3 a chosen pixel touching a 6, and 4 a 3 that also touches a remaining 5. The
  // walk follows only 4s, which leaves out thin spurs with no inside beside them.
  std::vector<uint8_t> m(mask, mask + (size_t)w * h);
  auto at = [&](int32_t x, int32_t y) -> int32_t {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : m[(size_t)y * w + x];
  };
  auto touches = [&](int32_t x, int32_t y, int32_t code) {
    for (int32_t dy = -1; dy <= 1; dy++)
      for (int32_t dx = -1; dx <= 1; dx++)
        if ((dx || dy) && at(x + dx, y + dy) == code) return true;
    return false;
  };
  int32_t bx0 = w, by0 = h, bx1 = -1, by1 = -1;
  for (int32_t k = 0; k < chosenCount; k++) {
    RoiPoint p = order[k];
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) continue;
    m[(size_t)p.y * w + p.x] = 5;
    if (p.x < bx0) bx0 = p.x;
    if (p.x > bx1) bx1 = p.x;
    if (p.y < by0) by0 = p.y;
    if (p.y > by1) by1 = p.y;
  }
  if (bx1 < 0) return 0;
  for (int32_t k = 0; k < chosenCount; k++) {
    RoiPoint p = order[k];
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) continue;
    for (int32_t dy = -1; dy <= 1; dy++)
      for (int32_t dx = -1; dx <= 1; dx++) {
        int32_t x = p.x + dx, y = p.y + dy;
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        uint8_t& c = m[(size_t)y * w + x];
        // Pixels grown after the first chosenCount also turn into 6, so they count as
        // surroundings.
        if (c != 5 && c != 6) c = 6;
      }
  }
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      if (m[(size_t)y * w + x] == 5 && touches(x, y, 6)) m[(size_t)y * w + x] = 3;
  int32_t sx = -1, sy = -1;
  int64_t bestD = INT64_MAX;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      if (m[(size_t)y * w + x] == 3 && touches(x, y, 5)) {
        m[(size_t)y * w + x] = 4;
        int64_t d = (int64_t)(seedY - y) * (seedY - y) + (int64_t)(seedX - x) * (seedX - x);
        if (d <= bestD) {
          bestD = d;
          sx = x;
          sy = y;
        }
      }
  // The box runs along pixel corners, hence the + 1: the single pixel (10, 20) gives (10, 20),
  // (11, 20), (11, 21), (10, 21) and (10, 20) again, with lastIndex 4.
  if (sx < 0) {
    // No inside to go round: the outline of the region's box.
    RoiPoint box[5] = {{bx0, by0}, {bx1 + 1, by0}, {bx1 + 1, by1 + 1}, {bx0, by1 + 1}, {bx0, by0}};
    int32_t n = capacity < 5 ? capacity : 5;
    for (int32_t i = 0; i < n; i++) vertices[i] = box[i];
    *lastIndex = n - 1;
    return n == 5 ? 1 : 0;
  }
  // The initial direction from the start's contour neighbours.
  int32_t t = DirNone, u = DirNone;
  // With more than two contour neighbours, t and u are the first and the last in look order. With
  // fewer than two, dir stays DirNone and the walk first looks round the start pixel without
  // stepping.
  for (int32_t k = 0; k < 4; k++) {
    int32_t d = kLookOrder[k];
    if (at(sx + kDx[d], sy + kDy[d]) != 4) continue;
    if (t == DirNone) t = d;
    else u = d;
  }
  bool R6 = at(sx + 1, sy) == 6, L6 = at(sx - 1, sy) == 6, A6 = at(sx, sy - 1) == 6;
  auto pair = [&](int32_t a, int32_t b) { return (t == a && u == b) || (t == b && u == a); };
  int32_t dir = DirNone;
  if (u != DirNone) {
    if (pair(DirLeft, DirDown)) dir = R6 ? DirDown : DirLeft;
    else if (pair(DirUp, DirDown)) dir = R6 ? DirDown : DirUp;
    else if (pair(DirUp, DirLeft)) dir = R6 ? DirLeft : DirUp;
    else if (pair(DirRight, DirDown)) dir = L6 ? DirRight : DirDown;
    else if (pair(DirLeft, DirRight)) dir = A6 ? DirRight : DirLeft;
    else if (pair(DirUp, DirRight)) dir = L6 ? DirRight : DirUp;
  }
  int32_t x = sx, y = sy, n = -1;
  // Every contour pixel is passed at most a few times on a closed outline.
  int64_t stepsLeft = 4 * (int64_t)w * h + 16;
  // Each pass steps one pixel along dir, then takes the first contour neighbour in look order
  // except the one it came from. Only a change of direction writes a vertex, so straight runs use
  // no capacity. Without a neighbour dir is kept, and the walk goes straight on until it meets
  // contour again, leaves the image or runs out of steps.
  while (stepsLeft-- > 0) {
    if (dir != DirNone) {
      int32_t nx = x + kDx[dir], ny = y + kDy[dir];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) break;
      x = nx;
      y = ny;
    }
    int32_t from = dir == DirNone ? DirNone : (dir + 2) % 4;
    int32_t next = DirNone;
    for (int32_t k = 0; k < 4; k++) {
      int32_t d = kLookOrder[k];
      if (d == from) continue;
      if (at(x + kDx[d], y + kDy[d]) == 4) {
        next = d;
        break;
      }
    }
    if (next != DirNone && next != dir) {
      if (n + 1 >= capacity) {
        *lastIndex = n;
        return 0;
      }
      n++;
      vertices[n] = {x + kCornerX[dir][next], y + kCornerY[dir][next]};
      dir = next;
    }
    // Closure shows one vertex late: on a square, vertex 4 repeats vertex 0, but the test holds
    // only once vertex 5 is stored, so lastIndex is 5.
    if (n >= 2 && vertices[n - 1].x == vertices[0].x && vertices[n - 1].y == vertices[0].y) {
      *lastIndex = n;
      return 1;
    }
  }
  *lastIndex = n;
  return 0;
}

PhantomImage PhantomImageOf(const ImageRecord* image) {
  PhantomImage p = {image->pixels, ImageColumns(image), ImageRows(image), 1.0};
  const ImageChunk* c = image->scoutChunk ? &image->scoutChunk->image : image->imageChunk;
  if (c && c->pixelsPerMm > 0 && std::isfinite(c->pixelsPerMm)) p.pixelsPerMm = c->pixelsPerMm;
  return p;
}

int32_t FirstFreeAutomaticRoi(const ImageRecord* image) {
  for (int32_t roi = 5; roi <= 8; roi++)
    if (!RoiIsPresent(image, roi)) return roi;
  return -1;
}

int32_t MakeRegionRoi(ImageRecord* image, int32_t portal, int32_t roi, int32_t seedX, int32_t seedY) {
  if (!image || !image->pixels || roi < 5 || roi > 8 || RoiIsPresent(image, roi)) return 0;
  PhantomImage px = PhantomImageOf(image);
  if (seedX < 0 || seedY < 0 || seedX >= px.columns || seedY >= px.rows) return 0;
  ArbitRoi* r = &image->arbitRois[roi - RoiArbitrary1];
  int32_t capacity = ArbitVertexCapacity(image);
  // The buffer stays with the ROI when a later step fails, and the next attempt uses it again.
  if (!r->points) {
    r->points = (RoiPoint*)calloc((size_t)capacity, sizeof(RoiPoint));
    if (!r->points) return 0;
  }
  size_t n = (size_t)px.columns * px.rows;
  uint8_t* mask = (uint8_t*)calloc(n, 1);
  RoiPoint* order = (RoiPoint*)calloc(n, sizeof(RoiPoint));
  if (!mask || !order) {
    free(mask);
    free(order);
    return 0;
  }
  int32_t chosen = 1, last = -1;
  GrowRoiFromSeed(&px, seedX, seedY, order, mask, &chosen);
  TraceRegionContour(seedX, seedY, order, chosen, px.rows, px.columns, mask, r->points, capacity, &last);
  free(mask);
  free(order);
  // The trace's own result is not consulted: an outline that was cut or left open is kept as long
  // as it has a vertex.
  if (last < 0) return 0;
  r->lastIndex = last;
  r->fillMode = 1;
  r->windowLevel = image->windowLevel;
  r->windowWidth = image->windowWidth;
  MarkArbitraryRoi(image, roi);
  UpdateRoiStats(image, portal);
  return 1;
}

static void CircleRoiOnImage(ImageRecord* image, int32_t number) {
  PhantomImage px = PhantomImageOf(image);
  if (!px.pixels || px.columns <= 0 || px.rows <= 0) return;
  std::vector<int32_t> labels((size_t)px.columns * px.rows, 0);
  int32_t t = FindPhantomThreshold(&px);
  KeepLargestRegion(&px, t, labels.data());
  IntRect signal, box;
  double sizes[4] = {0, 0, 0, 0};
  MeasurePhantomExtents(&px, labels.data(), &signal, &box, sizes);
  // This test comes before the deletion below, so a failed detection leaves an existing ellipse in
  // place.
  if (box.bottom - box.top < 30 || box.right - box.left < 30) {
    char text[96];
    snprintf(text, sizeof(text), "Circular object diameter too small in image %d.", (int)number);
    ShowMessageBox(nullptr, text, "Circular ROI not created.", QMB_SYSTEMMODAL | QMB_ICONSTOP);
    return;
  }
  DeleteEllipseRoi(image, 0);
  CircRoi* c = &image->circRois[0];
  c->left = box.left;
  c->top = box.top;
  c->right = box.right;
  c->bottom = box.bottom;
  c->windowLevel = image->windowLevel;
  c->windowWidth = image->windowWidth;
  c->present = 1;
  UpdateRoiStats(image, -1);
  update_image(image);
}

int AutoCirclePhantomRoi(StudyRecord* study, int all) {
  if (!study || !study->images) return 0;
  int32_t first = study->firstImage > 0 ? study->firstImage : 0;
  ImageRecord* active = nullptr;
  if (gActivePortal >= 0 && gActivePortal < kPortals) active = gPortalTable[gActivePortal].image;
  if (all) {
    // The number in the message counts from the first non-scout image: with first = 3, index 5 is
    // image 3.
    for (int32_t i = first; i < study->imageCount; i++) CircleRoiOnImage(&study->images[i], i - first + 1);
  } else if (active && active->study == study) {
    CircleRoiOnImage(active, active->imageIndex - first + 1);
  }
  // CircleRoiOnImage passes -1 as the portal, so the active image's statistics are updated again
  // for its own portal.
  if (active) UpdateRoiStats(active, gActivePortal);
  return 1;
}

/*
 * Converts pointer heights to zooms and back, and zoom and pan to the part of a bitmap shown,
 * while callers keep the results in a table by study slot and view.
 */
#include "planning/scout_zoom.h"

#include <cmath>
#include <cstring>

#include "store/numeric.h"

ScoutImageView gScoutImageViews[kStudySlots][3];
double gScoutFrameZoom[3] = {1.0, 1.0, 1.0};

void ResetScoutImageViews() {
  memset(gScoutImageViews, 0, sizeof(gScoutImageViews));
  for (double& z : gScoutFrameZoom) z = 1.0;
}

ScoutImageView* ScoutViewOf(const StudyRecord* study, int32_t view) {
  if (!study || study->slotIndex < 0 || study->slotIndex >= kStudySlots) return nullptr;
  // An unknown view shares entry 0 instead of giving null.
  if (view < 0 || view > 2) view = 0;
  return &gScoutImageViews[study->slotIndex][view];
}

double ZoomAtHeight(int32_t y, int32_t areaHeight, double minimum, double maximum) {
  if (areaHeight <= 0 || !std::isfinite(minimum) || !std::isfinite(maximum)) return minimum;
  double z = (double)(areaHeight - y) / areaHeight * (maximum - minimum) + minimum;
  // The pointer is held to the image area; a point outside it gives the bound.
  double low = minimum < maximum ? minimum : maximum, high = minimum < maximum ? maximum : minimum;
  return z < low ? low : z > high ? high : z;
}

int32_t HeightOfZoom(double zoom, int32_t areaHeight, double minimum, double maximum) {
  double range = maximum - minimum;
  // Equal bounds would divide by zero; the negated test also catches NaN, and both give the
  // bottom.
  if (!(fabs(range) > 1e-12) || !std::isfinite(zoom)) return areaHeight;
  return RoundToInt((1 - (zoom - minimum) / range) * areaHeight);
}

int32_t VisibleWidthAtZoom(int32_t bitmapWidth, double zoom) {
  // A zero zoom would divide: the whole bitmap then.
  if (!(zoom > 0) || !std::isfinite(zoom)) return bitmapWidth > 2 ? bitmapWidth & ~1 : 2;
  int32_t v = RoundToInt(bitmapWidth / zoom);
  // Clearing the low bit rounds down to even: 512 at zoom 3 gives 171, then 170.
  v &= ~1;
  return v < 2 ? 2 : v;
}

int32_t VisibleOrigin(int32_t bitmapWidth, int32_t visibleWidth, double pan, double areaSize) {
  if (visibleWidth <= 0 || visibleWidth >= bitmapWidth || !(areaSize > 0)) return 0;
  // A larger pan shows earlier pixels: with 256 of 512 shown and an area of 800, pan 0 gives 256,
  // 400 gives 128, 800 gives 0.
  int32_t o = RoundToInt((bitmapWidth - visibleWidth) * (1 - pan / areaSize));
  int32_t last = bitmapWidth - visibleWidth;
  return o < 0 ? 0 : o > last ? last : o;
}

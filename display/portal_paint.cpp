// The rules of portal painting that need no device context.
#include "display/portal_paint.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "state/operating_mode.h"
#include "store/numeric.h"
#include "store/percentile_window.h"
#include "store/scout_lines.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

// Holds the decisions of a portal paint that need no device context: the bitmap to draw from,
// where the cross-reference, grid and histogram curve fall, and which frames apply. The painter
// calls these functions while it composes a portal, and they answer through return values and
// caller buffers. They read shared state, such as the active study, active portal and modes, at
// the moment of the call. DeleteAllGrids alone changes images, and then repaints. The lock kept
// here is taken around the whole paint, not inside these functions.
thread_local int32_t gPrinting = 0;
int32_t gGridShow = 0;
int32_t gPaintCaches = 1;

// Recursive because a paint can run within a paint on the same thread, which a plain mutex would
// deadlock. Each lock needs its own unlock.
static std::recursive_mutex sPaintLock;

void LockPortalPainting() { sPaintLock.lock(); }

void UnlockPortalPainting() { sPaintLock.unlock(); }

static const int kFormat20Up = 5;
// Also the stride between two images' bins in gWindowHistograms, so it must match how that table
// is filled.
static const int kHistogramBins = 4096;

void DeleteAllGrids() {
  StudyRecord* study = gActiveStudy;
  if (study && study->images)
    for (int32_t i = 0; i < study->imageCount; i++) study->images[i].grid = 0;
  RepaintCurrentFormat();
}

// True has two effects: PaintFromImageBitmap bypasses the interpolated copy, and a paint on a kept
// surface passes false as the last argument of PaintImageTextKept.
bool IsPaintDragMode(int32_t mode) {
  switch (mode) {
    case ModeWindowImage:
    case ModeWindowStudy:
    case ModeZoomImage:
    case ModeZoomStudy:
    case ModeWindowRectRoi:
    case ModeWindowEllipseRoi:
    case ModeWindowArbitRoi:
    case ModeWindowRectRois:
    case ModeWindowEllipseRois:
    case ModeWindowArbitRois:
    case ModeRoiMove:
    case ModeRoiResize:
      return true;
  }
  return false;
}

bool PaintFromImageBitmap(const ImageRecord* image, int32_t format, int32_t interpolation, int32_t mode) {
  if (!interpolation || IsPaintDragMode(mode)) return true;
  if (format != kFormat20Up) return false;
  if (!image || !image->dibHeader || image->sourceWidth <= 0) return true;
  // The cast keeps the fraction: a 512 wide DIB showing 510 columns gives 1.004 and counts as
  // unzoomed, showing 300 gives 1.71 and does not.
  return (double)image->dibHeader->header.width / image->sourceWidth <= 1.005;
}

// A copy needs a device bitmap to be chosen, since PaintImageSource makes a missing one for the
// image itself but not for a copy.
const ImageRecord* PaintSourceImage(int32_t portal, int32_t mode) {
  const ImageRecord* image = PortalImage(portal);
  if (!image) return nullptr;
  if (PaintFromImageBitmap(image, gScreenFormat, gInterpolation, mode)) return image;
  const ImageRecord* copy = gPortalTable[portal].displayCopy;
  // A portal whose copy could not be made paints from the image itself.
  return copy && copy->deviceBitmap ? copy : image;
}

// Stops at a terminator or after size characters, so an id that fills its field without a
// terminator is not read past the end.
static bool SameText(const char* a, const char* b, size_t size) { return strncmp(a, b, size) == 0; }

bool ComputeCrossReferenceLine(const ImageRecord* image, const ImageRecord* active, int32_t side, IntPoint* end1,
                               IntPoint* end2) {
  if (!image || !active || image == gBlankImage || gPrinting) return false;
  const StudyRecord* s1 = image->study;
  const StudyRecord* s2 = active->study;
  if (!s1 || !s2 || !s1->patientChunk || !s2->patientChunk) return false;
  if (!SameText(s1->patientChunk->patientId, s2->patientChunk->patientId, sizeof(s1->patientChunk->patientId)))
    return false;
  const ScanChunk* c1 = s1->scanChunk;
  const ScanChunk* c2 = s2->scanChunk;
  if (!c1 || !c2 || c1->studyNumber != c2->studyNumber) return false;
  // Written as a negated <= so that a NaN reading also rejects the line; a plain > 1.0 would let
  // it through.
  if (!(fabs(c1->railPosition - c2->railPosition) <= 1.0)) return false;
  if (!(fabs(c1->slabPosition - c2->slabPosition) <= 1.0)) return false;
  if (!(fabs(c1->rotationReading - c2->rotationReading) <= 1.0)) return false;
  const ImageChunk* chunk = image->imageChunk;
  if (!chunk || !active->imageChunk || chunk->flipFlags != 0) return false;
  int32_t m = chunk->rows;
  if (m <= 0 || image->sourceHeight <= 0 || side <= 0) return false;
  IntPoint a, b;
  if (!ComputeScoutLine(chunk, active->imageChunk, side, &a, &b)) return false;
  // Dividing by s turns portal pixels into image pixels; pan and zoom are then applied. With side
  // 256, 512 rows, and 256 rows shown from sourceX 128, s is 0.5 and zf is 2, so a.x = 100 becomes
  // (200 - 128) * 2 * 0.5 = 72.
  double s = (double)side / m;
  double zf = (double)m / image->sourceHeight;
  if (end1) *end1 = IntPoint{RoundToInt((a.x / s - image->sourceX) * zf * s), RoundToInt((a.y / s - image->sourceY) * zf * s)};
  if (end2) *end2 = IntPoint{RoundToInt((b.x / s - image->sourceX) * zf * s), RoundToInt((b.y / s - image->sourceY) * zf * s)};
  return true;
}

int32_t ComputeGridLines(const ImageRecord* image, GridLine* lines, int32_t capacity) {
  if (!image || !lines || capacity < 1 || !image->imageChunk) return 0;
  if (!gActiveStudy || !gActiveStudy->indexChunk) return 0;
  double e = image->imageChunk->pixelsPerMm;
  double b = (double)image->imageChunk->fovCm * 10.0;
  // A field of view beyond 10 m is no field of view; it would only flood the portal.
  if (!std::isfinite(e) || !std::isfinite(b) || e <= 0 || b <= 0 || b > 10000.0) return 0;
  // Offsets o are millimetres from the centre, and o + c from the image's edge. A 24 cm field
  // gives c = 120, hence 13 + 12 lines each way, 50 in all.
  double c = b / 2;
  int32_t r = RoundToInt(c);
  double zs = image->zoom;
  double vx = image->sourceX, vy = image->sourceY;
  int32_t n = 0;
  // Lines span the field of view rather than the portal, so ends may be negative or beyond it when
  // the image is panned or zoomed.
  int32_t top = RoundToInt(-vy * zs), bottom = RoundToInt((b * e - vy) * zs);
  int32_t left = RoundToInt(-vx * zs), right = RoundToInt((b * e - vx) * zs);
  // Vertical lines: the centre, then to the right, then (from 10 mm) to the left.
  for (int32_t o = 0; o <= r && n < capacity; o += 10) {
    int32_t x = RoundToInt((e * (o + c) - vx) * zs);
    lines[n++] = GridLine{{x, top}, {x, bottom}, o == 0};
  }
  if (r >= 10)
    for (int32_t o = -10; o >= -r && n < capacity; o -= 10) {
      int32_t x = RoundToInt((e * (o + c) - vx) * zs);
      lines[n++] = GridLine{{x, top}, {x, bottom}, 0};
    }
  for (int32_t o = 0; o <= r && n < capacity; o += 10) {
    int32_t y = RoundToInt((e * (c + o) - vy) * zs);
    lines[n++] = GridLine{{left, y}, {right, y}, o == 0};
  }
  if (r >= 10)
    for (int32_t o = -10; o >= -r && n < capacity; o -= 10) {
      int32_t y = RoundToInt((e * (c + o) - vy) * zs);
      lines[n++] = GridLine{{left, y}, {right, y}, 0};
    }
  return n;
}

// Needs low <= high; the callers' upper bounds cannot go below 0 because each run starts at or
// before w.
static int32_t ClampRun(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

bool ComputeHistogramReadout(const int32_t* bins, int32_t pixelCount, int32_t portalHeight, int32_t textHeight,
                             int32_t mouseX, int32_t mouseY, int32_t areaWidth, int32_t areaHeight,
                             HistogramReadout* out, IntPoint* points, int32_t capacity) {
  if (!bins || !out || !points || areaWidth <= 0 || areaHeight <= 0) return false;
  int32_t w = portalHeight - 6;
  if (w < 2 || w > capacity) return false;
  memset(out, 0, sizeof(*out));
  int32_t maximum = bins[0], minimum = pixelCount;
  for (int32_t i = 0; i < kHistogramBins; i++) {
    if (bins[i] > maximum) maximum = bins[i];
    if (bins[i] < minimum) minimum = bins[i];
  }
  int32_t y0 = portalHeight - 3;
  int32_t gh = w - textHeight;
  if (gh < 0) gh = 0;
  // A flat histogram has no height to scale.
  double yScale = maximum > minimum ? (double)gh / ((double)maximum - minimum) : 0.0;
  for (int32_t k = 0; k < w; k++) points[k] = IntPoint{k + 3, y0};
  for (int32_t i = 0; i < kHistogramBins; i++) {
    // Several bins share a column when w is below 4096, and the tallest wins. The product is
    // 64-bit, and k stays below w because i is below 4096.
    int32_t k = (int32_t)((int64_t)i * w / kHistogramBins);
    int32_t y = y0 - RoundToInt(bins[i] * yScale);
    if (y < points[k].y) points[k].y = y;
  }

  double fx = (double)mouseX / areaWidth, fy = (double)mouseY / areaHeight;
  // Mouse x centres the window and y sets its width: fx 0.5 with fy 0.4 gives 0.3 to 0.7. At the
  // low end the window shifts to keep its width, at the high end it is cut.
  double low = fx - fy / 2;
  if (low < 0) low = 0;
  double high = low + fy;
  if (high > 1) high = 1;
  int32_t lo = RoundToInt((double)pixelCount * low), hi = RoundToInt((double)pixelCount * high);
  int32_t b1 = -1, b2 = -1;
  int64_t sum = 0;
  for (int32_t i = 0; i < kHistogramBins; i++) {
    sum += bins[i];
    // The strict test skips empty leading bins when lo is 0, while >= lets hi equal to the full
    // pixel count be reached. Bins 10, 20, 70 with lo 10 and hi 30 give b1 = b2 = 1.
    if (b1 < 0 && sum > lo) b1 = i;
    if (b2 < 0 && sum >= hi) b2 = i;
  }

  out->maximum = maximum;
  out->minimum = minimum;
  out->fx = fx;
  out->fy = fy;
  out->low = low;
  out->high = high;
  out->b1 = b1;
  out->b2 = b2;
  out->points = w;
  out->graphHeight = gh;
  // Below the window, the window (b1 to b2), above it; each run kept inside the
  // points, the first sharing its last point with the second.
  int32_t k1 = (int32_t)((int64_t)b1 * w / kHistogramBins);
  // With w 256, b1 1024 and b2 2048 the runs start at 0, 64 and 128 with 65, 64 and 128 points. A
  // b2 of -1 makes n2 zero or negative, which the clamp turns into an empty run.
  int32_t n2 = (int32_t)((int64_t)(b2 - b1) * w / kHistogramBins);
  int32_t n3 = (int32_t)((int64_t)(kHistogramBins - b2) * w / kHistogramBins);
  k1 = ClampRun(k1, 0, w);
  out->runStart[0] = 0;
  out->runCount[0] = k1 > 0 ? ClampRun(k1 + 1, 0, w) : 0;
  out->runStart[1] = k1;
  out->runCount[1] = ClampRun(n2, 0, w - k1);
  out->runStart[2] = k1 + out->runCount[1];
  out->runCount[2] = ClampRun(n3, 0, w - out->runStart[2]);
  return true;
}

void FormatHistogramText(const HistogramReadout* r, int32_t level, int32_t width, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  // Emptied first, so a null read-out still leaves a terminated string.
  out[0] = 0;
  if (!r) return;
  snprintf(out, outSize, "%d  XY(%4.2f,%4.2f) LH(%4.2f,%4.2f) BW(%d,%d) LC(%d,%d)", (int)r->maximum, r->fx, r->fy,
           r->low, r->high, (int)r->b1, (int)r->b2, (int)level, (int)width);
}

const int32_t* ImageHistogram(const ImageRecord* image) {
  if (!gWindowHistograms || !image || !gActiveStudy || image->study != gActiveStudy) return nullptr;
  if (image->imageIndex < 0 || image->imageIndex >= gActiveStudy->imageCount) return nullptr;
  return gWindowHistograms + (size_t)image->imageIndex * kHistogramBins;
}

bool WantsActiveFrame(int32_t portal, const ImageRecord* image) {
  // The portal >= 0 test matters when no portal is active: a negative gActivePortal could
  // otherwise equal a negative argument.
  return portal >= 0 && portal == gActivePortal && image && image != gBlankImage;
}

bool WantsFilmFrame(const ImageRecord* image) {
  if (!image || !(image->flags & ImageSelected)) return false;
  // Either mode variable is enough. ComposePortal draws this frame after the active one on the
  // same rectangle, so yellow covers cyan.
  return OperatingMode == ModeFrameSelection || gMouseMode == ModeFrameSelection;
}

bool WantsCentreCross(const ImageRecord* image) {
  if (!gScoutSessionActive || !image || !image->imageChunk) return false;
  const ImageChunk* c = image->imageChunk;
  // Exact comparison: a centre even slightly off zero gets no cross.
  return c->sliceCentre1 == 0.0f && c->sliceCentre2 == 0.0f && c->sliceCentre3 == 0.0f;
}

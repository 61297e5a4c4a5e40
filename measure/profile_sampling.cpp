/*
 * Turns a thick, rotated line over an image into an intensity curve with two derivatives, and maps
 * drag values to wrapped pointer positions and back. SampleProfileBand sizes a grid with the two
 * count functions, fills it through SampleProfilePoint, averages across the band and runs the
 * curve through ProfileDerivative twice. For a drag, ProfileValueToPointer wraps a position,
 * ProfileUnwrapPointer undoes the wrapping, and the length or thickness function projects the
 * result back to a value. No state is kept between calls.
 */
#include "measure/profile_sampling.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/numeric.h"

int32_t ProfileRoom(int32_t vw) { return vw > 0 ? (int32_t)(1.5 * vw) : 0; }

int32_t ProfileSamplesAcross(const ProfileImage& image, double thicknessMm) {
  int32_t na = (int32_t)(image.pixelsPerMm * thicknessMm + 0.5);
  int32_t room = ProfileRoom(image.vw);
  if (na > room) na = room;
  // A band thinner than half a pixel would average nothing.
  return na < 1 ? 1 : na;
}

int32_t ProfileSamplesAlong(const ProfileImage& image, double lengthCm, int32_t room) {
  // Length comes in centimetres, hence the factor 10: at 2 pixels per mm a 5 cm band takes 100
  // samples. The count is cut to the caller's room, so SampleProfileBand stays inside its arrays.
  int32_t n = (int32_t)(image.pixelsPerMm * lengthCm * 10 + 0.5);
  int32_t limit = image.vh > 0 ? (int32_t)(1.5 * image.vh) : 0;
  if (n > limit) n = limit;
  if (n > room) n = room;
  return n < 0 ? 0 : n;
}

static int32_t PixelAt(const ProfileImage& image, int32_t c, int32_t r) {
  return (uint16_t)image.pixels[(size_t)r * image.cols + c];
}

int32_t SampleProfilePoint(const ProfileImage& image, double x, double y) {
  // Written as a negated range test so that a NaN coordinate also gives 0, before the integer
  // casts below.
  if (!(x >= image.vx && x < image.vx + image.vw && y >= image.vy && y < image.vy + image.vh)) return 0;
  int32_t ix = (int32_t)x, iy = (int32_t)y;
  double fx = x - ix, fy = y - iy;
  if (fx + fy == 0) {
    if (ix < 0 || iy < 0 || ix >= image.cols || iy >= image.rows) return 0;
    return PixelAt(image, ix, iy);
  }
  // The third column and row lie on the nearer side: x = 10.7 uses 10, 11 and 12, while x = 10.2
  // uses 10, 11 and 9.
  int32_t columns[3] = {ix, ix + 1, fx >= 0.5 ? ix + 2 : ix - 1};
  int32_t rowsAt[3] = {iy, iy + 1, fy >= 0.5 ? iy + 2 : iy - 1};
  double sum = 0, weights = 0;
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      int32_t c = columns[a], r = rowsAt[b];
      if (c < 0 || r < 0 || c >= image.cols || r >= image.rows) continue;
      double d = std::fabs(x - c) + std::fabs(y - r);
      if (d <= 0) return PixelAt(image, c, r);
      double w = 1.0 / d;
      sum += w * PixelAt(image, c, r);
      weights += w;
    }
  if (weights <= 0) return 0;
  return (int32_t)(sum / weights + 0.5);
}

// The divisor 8 makes a ramp rising by 1 per sample give 1 throughout, including the one-sided
// formulas at both ends. out must not overlap u, because later results still read earlier inputs.
void ProfileDerivative(const double* u, int32_t n, double* out) {
  if (n < 5) return;
  for (int32_t k = 2; k <= n - 3; k++) out[k] = (-u[k - 2] - 2 * u[k - 1] + 2 * u[k + 1] + u[k + 2]) / 8;
  out[0] = (-3 * u[0] + u[2] + 2 * u[3]) / 8;
  out[1] = (-3 * u[0] + 2 * u[2] + u[4]) / 8;
  out[n - 2] = (3 * u[n - 1] - 2 * u[n - 3] - u[n - 5]) / 8;
  out[n - 1] = (3 * u[n - 1] - u[n - 3] - 2 * u[n - 4]) / 8;
}

int32_t SampleProfileBand(const ProfileImage& image, const ProfileBand& band, double* values, double* d1,
                          double* d2, int32_t room) {
  if (!image.pixels || image.cols <= 0 || image.rows <= 0 || image.side <= 0 || room <= 0) return 0;
  int32_t na = ProfileSamplesAcross(image, band.thicknessMm);
  int32_t n = ProfileSamplesAlong(image, band.lengthCm, room);
  if (n <= 0) return 0;
  uint16_t* grid = (uint16_t*)calloc((size_t)n * na, sizeof(uint16_t));
  if (!grid) return -1;
  double scale = (double)image.vw / image.side;
  double xc = image.vx + scale * (band.x1 + band.x2) / 2.0;
  double yc = image.vy + scale * (band.y1 + band.y2) / 2.0;
  double ca = std::cos(band.angle), sa = std::sin(band.angle);
  for (int32_t i = 0; i < n; i++) {
    // Offsets are centred on the band's middle: n = 5 gives ta from -2 to 2, n = 4 from -1.5 to
    // 1.5.
    double ta = i - (n - 1) / 2.0;
    for (int32_t j = 0; j < na; j++) {
      double tc = j - (na - 1) / 2.0;
      double x = xc + ta * ca + tc * sa;
      double y = yc + ta * sa - tc * ca;
      grid[(size_t)i * na + j] = (uint16_t)SampleProfilePoint(image, x, y);
    }
  }
  for (int32_t i = 0; i < n; i++) {
    double sum = 0;
    for (int32_t j = 0; j < na; j++) sum += grid[(size_t)i * na + j];
    values[i] = sum / na;
  }
  free(grid);
  if (n >= 5) {
    ProfileDerivative(values, n, d1);
    ProfileDerivative(d1, n, d2);
  } else {
    // Too short to differentiate: flat curves, not stale ones.
    for (int32_t i = 0; i < n; i++) d1[i] = d2[i] = 0;
  }
  return n;
}

static void WrapAxis(int32_t position, int32_t span, int32_t* wraps, int32_t* out) {
  if (span <= 0) {
    *wraps = 0;
    *out = position;
    return;
  }
  // Division truncates towards zero, so negative positions need a correction: with span 100, -5
  // becomes count -1 and rest 95, while -200 stays at count -2 and rest 0.
  int32_t count = position / span;
  int32_t rest = position % span;
  // Only a position short of an exact multiple lies in the band below.
  if (position < 0 && rest != 0) count -= 1;
  while (rest < 0) rest += span;
  *wraps = count;
  *out = rest;
}

void ProfileValueToPointer(double value, double direction, int32_t areaWidth, int32_t areaHeight,
                           ProfileWrapCounts* wraps, int32_t* x, int32_t* y) {
  // The factor -100 is undone by angle + pi and 0.01 in the length function: value 2.5 at
  // direction 0 gives -250, which reads back as 2.5.
  int32_t px = RoundToInt(-100 * value * std::cos(direction));
  int32_t py = RoundToInt(-100 * value * std::sin(direction));
  WrapAxis(px, areaWidth - 1, &wraps->x, x);
  WrapAxis(py, areaHeight - 1, &wraps->y, y);
}

void ProfileUnwrapPointer(const ProfileWrapCounts& wraps, int32_t x, int32_t y, int32_t areaWidth,
                          int32_t areaHeight, double* u, double* v) {
  *u = (double)(areaWidth - 1) * wraps.x + x;
  *v = (double)(areaHeight - 1) * wraps.y + y;
}

double ProfileLengthFromPointer(double u, double v, double angle) {
  const double pi = std::acos(-1.0);
  return (u * std::cos(angle + pi) + v * std::sin(angle + pi)) * 0.01;
}

double ProfileThicknessFromPointer(double u, double v, double angle) {
  const double pi = std::acos(-1.0);
  return (std::sin(angle - pi / 2) * v + std::cos(angle - pi / 2) * u) * 0.01;
}

size_t FormatProfileStats(char* out, size_t size, const char* timeText, const char* patientId,
                          int32_t studyNumber, int32_t scanNumber, int32_t number, const double* values,
                          int32_t count) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  size_t used = 0;
  char line[256];
  int n = snprintf(line, sizeof(line), "Measured %20.20s:  PatientID=%.64s, Study=%d, Scan=%d\r\n\r\n",
                   timeText ? timeText : "", patientId ? patientId : "", (int)studyNumber, (int)scanNumber);
  // Each pass appends the line formatted before it and prepares the next: the heading is appended
  // at i = -2, the cursor line at -1, values[0] at 0. A truncated line, or one leaving no room for
  // the terminating zero, ends the text.
  for (int32_t i = -2; n > 0; i++) {
    if ((size_t)n >= sizeof(line) || used + (size_t)n >= size) break;
    memcpy(out + used, line, (size_t)n);
    used += (size_t)n;
    out[used] = 0;
    if (i == -2)
      n = snprintf(line, sizeof(line), "Cursor Number %d\r\n", (int)number);
    else if (i + 1 < count && values)
      n = snprintf(line, sizeof(line), "%.1f\r\n", values[i + 1]);
    else
      break;
  }
  return used;
}

// ROI graph arithmetic and its bitmap file.
#include "measure/roi_graph.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os.h"
#include "store/numeric.h"

// Turns the stored ROI series into plot coordinates and writes a finished picture to disk. The
// range and the frame are computed first; value rows and image columns are then derived from them,
// both spread over 0.8 of the frame's height or width. The file half is separate: one function
// picks an unused name, the other writes rows of pixels to whatever path it is given.
void RoiGraphRange(const int32_t* drawn, int32_t n, double* max, double* min) {
  double hi = -1e12, lo = 1e12;
  if (n > kRoiGraphCapacity) n = kRoiGraphCapacity;
  for (int32_t i = 0; i < n; i++)
    for (int32_t k = 0; k < kRoiGraphColumns; k++)
      if (drawn[k]) {
        double v = gRoiGraphSeries[k][i];
        if (v > hi) hi = v;
        if (v < lo) lo = v;
      }
  if (hi < 0) hi = 0;
  if (lo > 0) lo = 0;
  *max = hi;
  *min = lo;
}

// A 500 x 400 area gives top 80, bottom 360, a 280, x0 100, y0 108, right 450 and l 350.
RoiGraphFrame RoiGraphFrameOf(int32_t w, int32_t h) {
  RoiGraphFrame f;
  f.top = (int32_t)(0.2 * h);
  f.bottom = (int32_t)(0.9 * h);
  f.a = f.bottom - f.top;
  f.x0 = (int32_t)(0.2 * w);
  f.y0 = f.top + RoundToInt(0.1 * f.a);
  f.right = (int32_t)(0.9 * w);
  f.l = f.right - f.x0;
  return f;
}

int32_t RoiGraphValueY(const RoiGraphFrame* f, double v, double max, double min) {
  // A range from RoiGraphRange holds 0, so max equals min only when both are 0; this return avoids
  // dividing by zero.
  if (max == min) return f->y0;
  return f->y0 + RoundToInt((max - v) / (max - min) * 0.8 * f->a);
}

int32_t RoiGraphImageX(const RoiGraphFrame* f, int32_t i, int32_t n) {
  // A single image would divide by n - 1 = 0.
  if (n <= 1) return f->x0;
  return f->x0 + RoundToInt((double)i / (n - 1) * 0.8 * f->l);
}

double RoiGraphTickValue(int32_t k, double max, double min) {
  if (max == min) return max;
  return max - (max - min) * 0.1 * k;
}

int32_t ChooseRoiGraphFile(const char* folder, int32_t study, int32_t scan, char* out, size_t outSize) {
  // The folder's own separator (the native build's folders have slashes).
  char separator = strchr(folder, '\\') || !strchr(folder, '/') ? '\\' : '/';
  for (int k = 0; k <= 199; k++) {
    snprintf(out, outSize, "%s%c%d.%d.%d.bmp", folder, separator, (int)study, (int)scan, k);
    if (!OsFileExists(out)) return 1;
  }
  return 0;
}

static void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
static void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

int32_t WriteRoiGraphBitmap(const char* path, int32_t width, int32_t height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return 0;
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
  size_t rowBytes = ((size_t)width * 3 + 3) & ~(size_t)3;
  size_t imageBytes = rowBytes * (size_t)height;
  std::vector<uint8_t> b;
  b.reserve(54 + imageBytes);
  b.push_back('B');
  b.push_back('M');
  Put32(b, (uint32_t)(54 + imageBytes));
  Put16(b, 0);
  Put16(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, (uint32_t)width);
  Put32(b, (uint32_t)height);
  Put16(b, 1);
  Put16(b, 24);
  for (int i = 0; i < 6; i++) Put32(b, 0);
  // A positive height in the header means bottom row first, so the top-down input is read from its
  // last row.
  for (int32_t y = height - 1; y >= 0; y--) {
    const uint32_t* row = pixels + (size_t)y * width;
    for (int32_t x = 0; x < width; x++) {
      b.push_back((uint8_t)row[x]);
      b.push_back((uint8_t)(row[x] >> 8));
      b.push_back((uint8_t)(row[x] >> 16));
    }
    for (size_t pad = (size_t)width * 3; pad < rowBytes; pad++) b.push_back(0);
  }
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  size_t written = fwrite(b.data(), 1, b.size(), f);
  // Buffered data may reach the disk only in fclose, so its result counts too.
  int closed = fclose(f);
  return written == b.size() && closed == 0 ? 1 : 0;
}

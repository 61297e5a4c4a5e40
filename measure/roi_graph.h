// The ROI graph: the converted mean of each reported ROI on every non-scout image,
// plotted against the image number, and the picture of it saved as a 24-bit BMP.
// The layout arithmetic and the file are portable; the dialog is roi_graph_win32.
#pragma once
#include <cstddef>
#include <cstdint>

#include "measure/roi_commands.h"
#include "store/safe_name.h"

// The value range over the drawn series (drawn[k] nonzero) of n images, widened to
// hold 0. Both 0 without images.
void RoiGraphRange(const int32_t* drawn, int32_t n, double* max, double* min);

// The frame of a client area of w x h pixels.
struct RoiGraphFrame {
  int32_t top, bottom, a, x0, y0, right, l;
};
RoiGraphFrame RoiGraphFrameOf(int32_t w, int32_t h);
// Row of value v (y0 when max = min).
int32_t RoiGraphValueY(const RoiGraphFrame* f, double v, double max, double min);
// Column of image i of n.
int32_t RoiGraphImageX(const RoiGraphFrame* f, int32_t i, int32_t n);
// Label of value tick k (0..10).
double RoiGraphTickValue(int32_t k, double max, double min);

// "<folder>\<study>.<scan>.<k>.bmp" with the first k of 0..199 that names no file;
// 0 when all 200 exist.
int32_t ChooseRoiGraphFile(const char* folder, int32_t study, int32_t scan, char* out, size_t outSize);

// A 24-bit bottom-up BMP of width x height from rows top-down of 0x00RRGGBB
// pixels. 1 when written.
int32_t WriteRoiGraphBitmap(const char* path, int32_t width, int32_t height, const uint32_t* pixels);


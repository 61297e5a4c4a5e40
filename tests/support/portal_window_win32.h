// A borderless 1280 x 1024 window driven by the program's own window procedure for
// the painting tests, reading its client area back, writing screenshots, and
// sample studies whose grey levels say where each image went.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/study_record.h"

// The window (class "QmvPaintTest", black background; its WM_PAINT goes through
// MainWndProc) at (0, 0) with a client area of width x height; it becomes
// gMainWindow.
HWND CreatePaintTestWindow(int width, int height);

// The client area as 32-bit pixels, top row first.
struct Capture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return pixels[(size_t)y * (size_t)width + (size_t)x];
  }
};
Capture CaptureClient(HWND window);
// A 24-bit BMP of the capture; true when written.
bool SaveCaptureBmp(const Capture& capture, const std::string& path);
// <build>/test-artifacts/, made when missing (beside the tests folder of the
// running test executable).
std::string ArtifactFolder();

inline uint32_t Rgb(int r, int g, int b) { return (uint32_t)(r << 16 | g << 8 | b); }
inline int RedOf(uint32_t c) { return (int)(c >> 16 & 0xFF); }
inline int GreenOf(uint32_t c) { return (int)(c >> 8 & 0xFF); }
inline int BlueOf(uint32_t c) { return (int)(c & 0xFF); }

// Sample images of 256 x 256: columns 0..85 black with a white block in rows
// 0..31 (so a picture upside down shows), columns 86..170 the image's own value
// SampleValue(index), columns 171..255 white (4095).
int16_t SamplePixel(int32_t image, int32_t x, int32_t y);
int32_t SampleValue(int32_t image);
// The grey of a value under the window level 2048, width 4096.
int SampleGrey(int32_t value);
// Writes and loads a study of slices images (one echo) with a scout through the
// program's writer and loader, and gives every image the window 2048 / 4096.
StudyRecord* LoadSampleStudy(const std::string& folder, const std::string& name, int slices, bool scout);

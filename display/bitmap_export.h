// The shown image of a portal written as a square 8-bit grey bitmap file whose size
// follows a print resolution and print size ([MenuSettings] BmpDpi, BmpPrintInches).
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// Largest side written: bigger bitmaps are refused rather than allocated.
const int32_t kMaxBitmapSide = 8192;

// The side: the larger of the shown height and trunc(dpi x inches + 0.5), rounded up
// to a multiple of 4. 0 when dpi or inches are not positive or the side would pass
// kMaxBitmapSide.
int32_t ComputeBitmapSide(int32_t shownHeight, int32_t dpi, double inches);
// Pixels per metre for the side printed over inches.
int32_t BitmapPelsPerMeter(int32_t side, double inches);

// Reads [MenuSettings] BmpDpi (300) and BmpPrintInches (5.0 when it does not parse).
void ReadBitmapSettings(int32_t* dpi, double* inches);

// Writes side x side 8-bit grey rows (top row first) as a bitmap file. False when the
// file could not be created or written.
bool WriteGrayBitmap(const char* path, const uint8_t* topDownRows, int32_t side, int32_t pelsPerMeter);

enum BitmapWriteResult {
  BitmapWritten = 1,
  BitmapBadSize = 0,     // settings out of range, nothing done
  BitmapNoMemory = -1,
  BitmapWriteFailed = -2,
};
// The image's shown region resampled to the side of the settings, mapped through its
// own window table (ROI windows not applied) and written.
int WriteBitmapFile(const char* path, const ImageRecord* image);
// The same with the size given.
int WriteBitmapFileSized(const char* path, const ImageRecord* image, int32_t dpi, double inches);

// The active portal's image to a ".bmp" path the user chooses; 1 when written.
int SaveImageAsBitmap();

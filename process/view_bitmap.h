// A dialog's picture written as a 24-bit colour bitmap file (what the Corvex
// projections dialog saves).
#pragma once
#include <cstddef>
#include <cstdint>

// Largest side written.
const int32_t kMaxViewBitmapSide = 8192;

// Writes width x height pixels given as top-down rows of blue, green, red bytes,
// stride bytes apart (at least 3 x width), as an uncompressed bottom-up 24-bit
// bitmap file with rows padded to 4 bytes and no resolution. False for a size out of
// 1..kMaxViewBitmapSide or when the file could not be created or written.
bool WriteColourBitmap(const char* path, const uint8_t* topDownBgr, int32_t width, int32_t height, size_t stride);

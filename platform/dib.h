// The header of an 8-bit DIB as it lies in memory before its bits: the 40-byte
// BITMAPINFOHEADER and 256 colour entries. Same layout as the platform's BITMAPINFO
// with a 256-entry colour table.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
struct DibHeader {
  uint32_t size;        // 40
  int32_t width;
  int32_t height;       // positive: bottom-up rows
  uint16_t planes;      // 1
  uint16_t bitCount;    // 8
  uint32_t compression; // 0, none
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;     // 256
  uint32_t clrImportant;
};
struct DibColour {
  uint8_t blue, green, red, reserved;
};
struct DibInfo {
  DibHeader header;
  DibColour colours[256];
};
#pragma pack(pop)
static_assert(sizeof(DibHeader) == 40, "DIB header is 40 bytes");
static_assert(sizeof(DibInfo) == 1064, "DIB header with 256 colours is 1064 bytes");

// Bytes of one row of an 8-bit DIB: padded to a multiple of 4.
inline int32_t DibRowBytes(int32_t columns) { return (columns + 3) & ~3; }

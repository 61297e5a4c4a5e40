/*
 * Packs a header and pixel rows into an uncompressed bitmap file, after checking the size. Put16
 * and Put32 lay each number down low byte first, whatever the machine's own order.
 */
#include "process/view_bitmap.h"

#include <cstdio>
#include <cstring>
#include <vector>

static void Put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

bool WriteColourBitmap(const char* path, const uint8_t* topDownBgr, int32_t width, int32_t height, size_t stride) {
  if (!path || !topDownBgr || width < 1 || height < 1 || width > kMaxViewBitmapSide ||
      height > kMaxViewBitmapSide || stride < (size_t)width * 3)
    return false;
  // Rounds a row up to a multiple of 4 bytes: width 5 gives 15, plus 3 is 18, masked to 16.
  const size_t rowBytes = ((size_t)width * 3 + 3) & ~(size_t)3;
  const uint32_t imageSize = (uint32_t)(rowBytes * (size_t)height);
  uint8_t head[54];
  memset(head, 0, sizeof(head));
  head[0] = 'B';
  head[1] = 'M';
  Put32(head + 2, imageSize + (uint32_t)sizeof(head));
  Put32(head + 10, (uint32_t)sizeof(head));
  Put32(head + 14, 40);
  Put32(head + 18, (uint32_t)width);
  Put32(head + 22, (uint32_t)height);
  Put16(head + 26, 1);
  Put16(head + 28, 24);
  Put32(head + 34, imageSize);
  FILE* file = fopen(path, "wb");
  if (!file) return false;
  bool ok = fwrite(head, 1, sizeof(head), file) == sizeof(head);
  std::vector<uint8_t> row(rowBytes, 0);
  // A positive height in the header means the last row comes first. The padding bytes stay 0 from
  // the vector's start.
  for (int32_t y = height - 1; ok && y >= 0; y--) {
    memcpy(row.data(), topDownBgr + (size_t)y * stride, (size_t)width * 3);
    ok = fwrite(row.data(), 1, rowBytes, file) == rowBytes;
  }
  if (fclose(file) != 0) ok = false;
  return ok;
}

/*
 * Walks a fixed patch row by row and replaces each pixel above the limit by the mean of its darker
 * neighbours, writing into the buffer it reads from.
 */
#include "shell/bright_pixels.h"

static const int32_t kFirstRow = 115, kLastRow = 139;
static const int32_t kFirstColumn = 190, kLastColumn = 255;
static const int16_t kBright = 300;

void ClampBrightPixels(int16_t* pixels, size_t pixelCount, int32_t width, int32_t height) {
  // Both sizes must exceed the last index, so a width of 256 and a height of 140 are the least
  // accepted.
  if (!pixels || width <= kLastColumn || height <= kLastRow) return;
  if (pixelCount < (size_t)width * (size_t)height) return;
  for (int32_t r = kFirstRow; r <= kLastRow; r++) {
    for (int32_t c = kFirstColumn; c <= kLastColumn; c++) {
      int16_t* pixel = &pixels[(size_t)r * (size_t)width + (size_t)c];
      if (*pixel <= kBright) continue;
      int32_t sum = 0, count = 0;
      for (int32_t dr = -3; dr <= 3; dr++) {
        for (int32_t dc = -3; dc <= 3; dc++) {
          // Past the row's end the index runs on into the next row, as the buffer lies.
          long long at = (long long)(r + dr) * width + (c + dc);
          if (at < 0 || at >= (long long)pixelCount) continue;
          int16_t v = pixels[at];
          // Values of exactly 300 are neither replaced nor averaged. The replaced pixel itself
          // fails this test too.
          if (v < kBright) {
            sum += v;
            count++;
          }
        }
      }
      *pixel = (int16_t)(count ? sum / count : 0);
    }
  }
}

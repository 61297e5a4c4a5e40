// Print sizes of overlay graphics and the note's escapes.
#include "display/print_metrics.h"

// The whole part of pixels per mm x numerator / denominator, at least 1, in whole
// numbers so that every build cuts the same way; fallback when the device reports
// nothing usable (a printer driver may answer 0 for its size).
static int32_t DeviceMillimetres(int32_t horizontalPixels, int32_t horizontalMm, int64_t numerator,
                                 int64_t denominator, int32_t fallback) {
  if (horizontalPixels <= 0 || horizontalMm <= 0) return fallback;
  int64_t v = (int64_t)horizontalPixels * numerator / ((int64_t)horizontalMm * denominator);
  if (v > INT32_MAX) return INT32_MAX;
  return v < 1 ? 1 : (int32_t)v;
}

int32_t PrintPenWidthFromMetrics(int32_t renderFormat, int32_t horizontalPixels, int32_t horizontalMm) {
  if (renderFormat == kDicomFilmFormat) return 2;
  return DeviceMillimetres(horizontalPixels, horizontalMm, 15, 100, 1);
}

int32_t PrintArrowHeadSizeFromMetrics(int32_t renderFormat, int32_t horizontalPixels, int32_t horizontalMm) {
  if (renderFormat == kDicomFilmFormat) return 32;
  return DeviceMillimetres(horizontalPixels, horizontalMm, 2, 1, 12);
}

int32_t PrintCursorMarkSizeFromMetrics(int32_t renderFormat, int32_t horizontalPixels,
                                       int32_t horizontalMm) {
  if (renderFormat == kDicomFilmFormat) return 26;
  return DeviceMillimetres(horizontalPixels, horizontalMm, 2, 1, 6);
}

void ExpandTextEscapes(char* text, size_t size) {
  if (!text || size == 0) return;
  size_t limit = size - 1 < 255 ? size - 1 : 255;
  size_t in = 0, out = 0;
  while (in < limit && text[in]) {
    char c = text[in++];
    if (c != '?') {
      text[out++] = c;
      continue;
    }
    if (in >= limit || !text[in]) break; // a "?" at the end is dropped
    char next = text[in++];
    switch (next) {
      case 'b': text[out++] = ' '; break;
      case 'd': text[out++] = (char)0x95; break;
      case 'r': text[out++] = (char)0xAE; break;
      case 't': text[out++] = (char)0x99; break;
      default: text[out++] = next; break;
    }
  }
  text[out] = 0;
}

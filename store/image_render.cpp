// Window lookup tables, the 8-bit rendering of an image, the grey palette and the
// automatic window: the pixel side of display, with no window or portal.
#include "store/image_render.h"

#include <cstdlib>
#include <cstring>

#include "platform/double_precision.h"
#include "store/render_kernels.h"
#include "store/si_chunks.h"

int32_t gGrayLevels = 256;

static const int kLutEntries = 4096;
static const int kRoiTables = kRectRois + kCircRois + kArbitRois;

// The last table each thread built, with its window: a study re-windowed to one
// window builds its table once, and a table equal to this one may be mapped by the
// ramp found for it.
struct LutCache {
  bool valid;
  bool rampChecked;
  int32_t levels, level, width;
  WindowRamp ramp;
  uint8_t table[kLutEntries];
};
static thread_local LutCache tLutCache;

static int32_t MenuGrayLevels() {
  // Only the menu's powers of two are meaningful; anything else renders with 256.
  int32_t levels = gGrayLevels;
  if (levels < 2 || levels > 256) levels = 256;
  return levels;
}

// The table as the window defines it, entry by entry. The integer part of m is
// found by comparing m with whole numbers, following it from entry to entry: on
// the x87 unit of the i686 build every conversion to an integer changes the control
// word twice, which made this loop the dearest part of rendering an image. The 256
// quantised greys are converted once each.
QMV_APART static void BuildWindowLutPlain(uint8_t* table, int32_t level, int32_t width) {
  int32_t levels = MenuGrayLevels();
  // In 64 bits: no level and width of the full int32 range overflow here.
  int64_t low = (int64_t)level - width / 2;
  int32_t step = 256 / levels;
  double slope = width == 0 ? 255.0 : 255.0 / (double)width;
  double scale = 255.0 / (double)(levels - 1);
  uint8_t grey[256];
  for (int32_t v = 0; v < 256; v++) {
    int32_t entry = (int32_t)((double)(v / step) * scale);
    grey[v] = (uint8_t)(entry > 255 ? 255 : entry);
  }
  // i - low and v are whole numbers far below 2^53, kept as doubles: every step of
  // 1.0 is exact, and no integer has to pass through memory into the x87 unit.
  double difference = (double)(0 - low);
  int32_t v = 0;
  double wholeV = 0.0;
  for (int32_t i = 0; i < kLutEntries; i++, difference += 1.0) {
    double m = difference * slope;
    int32_t entry;
    if (m < 0) {
      entry = 0;
    } else if (m > 255) {
      entry = 255;
    } else {
      while (v < 255 && m >= wholeV + 1.0) {
        v++;
        wholeV += 1.0;
      }
      while (v > 0 && m < wholeV) {
        v--;
        wholeV -= 1.0;
      }
      entry = grey[v];
    }
    table[i] = (uint8_t)entry;
  }
  if (level == 0 && width == 0) table[0] = 255;
}

void BuildWindowLut(uint8_t* table, int32_t level, int32_t width) {
  if (!table) return;
  LutCache* cache = &tLutCache;
  int32_t levels = MenuGrayLevels();
  if (!cache->valid || cache->levels != levels || cache->level != level || cache->width != width) {
    cache->valid = false;
    {
      // The table's products in double, as every build and every thread computes
      // them: the i686 main and crew threads otherwise run the x87 unit in extended
      // precision, where (i - low) x slope can reach 255 at a window's top and
      // give 255 where double arithmetic gives 254.
      DoublePrecisionScope precision;
      BuildWindowLutPlain(cache->table, level, width);
    }
    cache->levels = levels;
    cache->level = level;
    cache->width = width;
    cache->rampChecked = false;
    cache->valid = true;
  }
  memcpy(table, cache->table, kLutEntries);
}

void MapPixelsToDib(const int16_t* pixels, uint8_t* dibBits, const uint8_t* table, int32_t rows,
                    int32_t columns) {
  if (!pixels || !dibBits || !table || rows <= 0 || columns <= 0) return;
  size_t rowBytes = (size_t)DibRowBytes(columns);
  const uint16_t* in = (const uint16_t*)pixels;
  // A table this thread built last may go through its ramp: only when it still
  // holds exactly those entries, so the bytes are the table's.
  LutCache* cache = &tLutCache;
  if (RenderKernelLevel() == 1 && cache->valid && memcmp(table, cache->table, kLutEntries) == 0) {
    if (!cache->rampChecked) {
      if (cache->levels == 256)
        FindWindowRamp(cache->table, cache->level, cache->width, &cache->ramp);
      else
        memset(&cache->ramp, 0, sizeof(cache->ramp));
      cache->rampChecked = true;
    }
    MapRowsRamp(in, dibBits, table, &cache->ramp, rows, columns, rowBytes);
    return;
  }
  MapRowsPlain(in, dibBits, table, rows, columns, rowBytes);
}

void RenderImage(ImageRecord* image) {
  if (!image || !image->lut || !image->pixels || !image->dibBits || !image->dibHeader) return;
  BuildWindowLut(image->lut, image->windowLevel, image->windowWidth);
  int32_t columns = image->dibHeader->header.width;
  int32_t rows = image->dibHeader->header.height;
  if (columns <= 0 || rows <= 0) return;

  // The ROI tables, only for the ROIs that are present; table k belongs to ROI k.
  uint8_t roiLuts[kRoiTables][kLutEntries];
  bool roiUsed[kRoiTables];
  bool anyRoi = false;
  for (int k = 0; k < kRoiTables; k++) {
    int32_t present, level, width;
    if (k < kRectRois) {
      const RectRoi& r = image->rectRois[k];
      present = r.present, level = r.windowLevel, width = r.windowWidth;
    } else if (k < kRectRois + kCircRois) {
      const CircRoi& c = image->circRois[k - kRectRois];
      present = c.present, level = c.windowLevel, width = c.windowWidth;
    } else {
      const ArbitRoi& a = image->arbitRois[k - kRectRois - kCircRois];
      present = a.present, level = a.windowLevel, width = a.windowWidth;
    }
    roiUsed[k] = present != 0;
    if (!roiUsed[k]) continue;
    BuildWindowLut(roiLuts[k], level, width);
    anyRoi = true;
  }

  if (!image->roiMask || !anyRoi) {
    MapPixelsToDib(image->pixels, image->dibBits, image->lut, rows, columns);
    return;
  }
  size_t rowBytes = (size_t)DibRowBytes(columns);
  for (int32_t r = 0; r < rows; r++) {
    const uint16_t* in = (const uint16_t*)image->pixels + (size_t)r * (size_t)columns;
    const uint8_t* mask = image->roiMask + (size_t)r * (size_t)columns;
    uint8_t* out = image->dibBits + (size_t)(rows - 1 - r) * rowBytes;
    for (int32_t c = 0; c < columns; c++) {
      uint32_t value = in[c] & 0xFFF;
      uint32_t m = mask[c];
      // A mask byte of an ROI that is no longer present falls back to the image window.
      if (m != 0 && m <= (uint32_t)kRoiTables && roiUsed[m - 1])
        out[c] = roiLuts[m - 1][value];
      else
        out[c] = image->lut[value];
    }
  }
}

int FillGrayPalette(LogPalette256* palette) {
  if (!palette) return 0;
  palette->palVersion = 0x300;
  palette->palNumEntries = 256;
  for (int i = 0; i < 256; i++) {
    PaletteEntry* e = &palette->palPalEntry[i];
    uint8_t grey = (uint8_t)i;
    uint8_t flags = 0;
    if (i < 10) {
      grey = 0;
    } else if (i > 245) {
      grey = 255;
    } else {
      flags = (i == 128 || i == 192) ? QPC_RESERVED : QPC_NOCOLLAPSE;
    }
    e->peRed = e->peGreen = e->peBlue = grey;
    e->peFlags = flags;
  }
  return 1;
}

// Four words at i of which one at least has zero low bits. Four zero words (the
// ground around a body) are taken at once: the middle two have only zero
// neighbours, the outer two count only by the word on their far side. Kept out of
// the loop over tissue, whose registers it would otherwise take.
__attribute__((noinline)) static void BinGroupWithZeros(const uint16_t* p, size_t i, size_t n,
                                                        uint16_t (*parts)[kLutEntries], uint32_t* zeros) {
  if ((p[i] | p[i + 1] | p[i + 2] | p[i + 3]) == 0) {
    if (i > 0 && p[i - 1] != 0) ++*zeros;
    if (i + 4 < n && p[i + 4] != 0) ++*zeros;
    return;
  }
  for (size_t k = i; k < i + 4; k++) {
    uint32_t v = p[k] & 0xFFF;
    if (v != 0)
      parts[k & 3][v]++;
    else if (k > 0 && k + 1 < n && (p[k - 1] != 0 || p[k + 1] != 0))
      ++*zeros;
  }
}

void ComputeAutoWindow(const int16_t* pixels, int32_t columns, int32_t rows, int32_t* level,
                       int32_t* width) {
  int32_t lo = 0, hi = -1;
  if (pixels && columns > 0 && rows > 0) {
    // Four interleaved histograms keep neighbouring pixels of equal value from
    // waiting on each other's increment. They count in 16 bits, so that all four
    // fit the processor's first-level cache, and are added into the bins after every
    // 4 x 65535 pixels, before any count can pass 65535.
    uint16_t parts[4][kLutEntries];
    uint32_t bins[kLutEntries];
    memset(bins, 0, sizeof(bins));
    size_t n = (size_t)columns * (size_t)rows;
    const uint16_t* p = (const uint16_t*)pixels;
    uint32_t zeros = 0;
    const size_t kPartRun = (size_t)4 * 65535;
    for (size_t start = 0; start < n; start += kPartRun) {
      size_t end = n - start < kPartRun ? n : start + kPartRun;
      memset(parts, 0, sizeof(parts));
      size_t i = start;
      for (; i + 4 <= end; i += 4) {
        uint32_t v0 = p[i] & 0xFFF, v1 = p[i + 1] & 0xFFF, v2 = p[i + 2] & 0xFFF, v3 = p[i + 3] & 0xFFF;
        if (v0 && v1 && v2 && v3) {
          parts[0][v0]++;
          parts[1][v1]++;
          parts[2][v2]++;
          parts[3][v3]++;
          continue;
        }
        BinGroupWithZeros(p, i, n, parts, &zeros);
      }
      for (; i < end; i++) {
        uint32_t v = p[i] & 0xFFF;
        if (v != 0)
          parts[i & 3][v]++;
        else if (i > 0 && i + 1 < n && (p[i - 1] != 0 || p[i + 1] != 0))
          zeros++;
      }
      for (int b = 0; b < kLutEntries; b++)
        bins[b] += (uint32_t)parts[0][b] + parts[1][b] + parts[2][b] + parts[3][b];
    }
    bins[0] += zeros;
    // The counts and their running sum are whole numbers far below 2^53, summed as
    // integers: the x87 unit of the i686 build would otherwise take every 32-bit
    // count through memory as a 64-bit integer.
    uint64_t total = 0;
    for (int b = 0; b < kLutEntries; b++) total += bins[b];
    double counted = (double)total;
    int64_t lowCount = (int64_t)(counted * 0.015625 + 0.5);
    int64_t highCount = (int64_t)(counted * 0.984375 + 0.5);
    int64_t sum = 0;
    bool loFound = false;
    for (int b = 0; b < kLutEntries; b++) {
      sum += bins[b];
      if (!loFound && sum > lowCount) {
        lo = b;
        loFound = true;
      }
      if (sum > highCount) {
        hi = b;
        break;
      }
    }
  }
  int32_t l = (lo + hi) / 2;
  if (l < 0) l = 0;
  int32_t w = hi - lo;
  if (w < 20) w = 20;
  if (level) *level = l;
  if (width) *width = w;
}

void GetImageDisplaySize(const StudyRecord* study, const ImageRecord* image, int32_t* width,
                         int32_t* height) {
  int32_t w = 0, h = 0;
  if (image && image->scoutChunk) {
    w = image->scoutChunk->image.rows;
    h = image->scoutChunk->image.columns;
  } else if (study) {
    w = study->columns;
    h = study->rows;
  }
  if (width) *width = w;
  if (height) *height = h;
}


/*
 * Joins two studies on plain pixel arrays. The search takes a window around the top mark, slides a
 * window of the same size over the bottom images and keeps the offsets with the lowest score. The
 * layout turns display shifts into row and column ranges, which the copy step then uses to stack
 * the two blocks in a square. Ranges come before the search and a layout before the copy; nothing
 * is kept between calls.
 */
#include "process/join_overlap.h"

#include <algorithm>
#include <cmath>

// The cut covers the unshifted windows: with R = 20, b = 5 and d = 50, up is 5. A shifted bottom
// window can still leave its image, so the search tests each placement again. A mark outside its
// image gives a negative range, which the search refuses.
JoinRanges JoinSearchRanges(int32_t a, int32_t b, int32_t c, int32_t d, int32_t radius, const JoinImage& top,
                            const JoinImage& bottom) {
  JoinRanges r;
  int32_t R = radius < 0 ? 0 : radius;
  r.up = std::min({R, b, d});
  r.left = std::min({R, a, c});
  r.down = std::min({R, top.rows - 1 - b, bottom.rows - 1 - d});
  r.right = std::min({R, top.rowLength - 1 - a, bottom.rowLength - 1 - c});
  return r;
}

// False means a mean of 0, which could not serve as a divisor in the score.
static bool Mean(const JoinImage& im, int32_t y0, int32_t x0, int32_t height, int32_t width, double* mean) {
  double sum = 0;
  for (int32_t y = 0; y < height; y++) {
    // Widened to 64 bits before the multiplication, so a large image cannot overflow the offset.
    const int16_t* row = im.pixels + (int64_t)(y0 + y) * im.rowLength + x0;
    for (int32_t x = 0; x < width; x++) sum += row[x];
  }
  *mean = sum / ((double)height * width);
  return *mean != 0;
}

static bool Inside(const JoinImage& im, int32_t y0, int32_t x0, int32_t height, int32_t width) {
  return im.pixels && y0 >= 0 && x0 >= 0 && y0 + height <= im.rows && x0 + width <= im.rowLength;
}

bool FindJoinOverlapPixels(const JoinImage& top, const JoinImage* bottoms, int32_t back, int32_t forward, int32_t a,
                           int32_t b, int32_t c, int32_t d, const JoinRanges& ranges, int32_t* bestI,
                           int32_t* bestJ, int32_t* bestV, JoinScoreSink sink, void* context) {
  *bestI = *bestJ = *bestV = 0;
  if (!bottoms || back < 0 || forward < 0 || ranges.up < 0 || ranges.down < 0 || ranges.left < 0 || ranges.right < 0)
    return false;
  int32_t height = ranges.up + ranges.down + 1, width = ranges.left + ranges.right + 1;
  int32_t ty = b - ranges.up, tx = a - ranges.left;
  double meanT;
  if (!Inside(top, ty, tx, height, width) || !Mean(top, ty, tx, height, width, &meanT)) return false;
  double best = 1e20;
  bool found = false;
  int32_t index = 0;
  for (int32_t v = -back; v <= forward; v++) {
    const JoinImage& bottom = bottoms[v + back];
    for (int32_t i = -ranges.up; i <= ranges.down; i++) {
      // index also advances for skipped placements, so it follows from the offsets alone. With all
      // ranges and back at 1, the centre i = j = v = 0 has index (1 * 3 + 1) * 3 + 1 = 13.
      for (int32_t j = -ranges.left; j <= ranges.right; j++, index++) {
        int32_t by = d + i - ranges.up, bx = c + j - ranges.left;
        double meanB;
        if (!Inside(bottom, by, bx, height, width) || !Mean(bottom, by, bx, height, width, &meanB)) continue;
        double score = 0;
        for (int32_t y = 0; y < height; y++) {
          const int16_t* t = top.pixels + (int64_t)(ty + y) * top.rowLength + tx;
          const int16_t* s = bottom.pixels + (int64_t)(by + y) * bottom.rowLength + bx;
          for (int32_t x = 0; x < width; x++) {
            // Dividing by the window means cancels a difference in gain: 100 / 50 and 200 / 100
            // both give 2.
            double diff = t[x] / meanT - s[x] / meanB;
            score += diff * diff;
          }
        }
        if (sink) sink(context, i, j, v, index, score);
        if (score <= best) {
          best = score;
          *bestI = i;
          *bestJ = j;
          *bestV = v;
          found = true;
        }
      }
    }
  }
  return found;
}

bool ComputeJoinLayout(int32_t tx, int32_t ty, int32_t bx, int32_t by, int32_t border, int32_t w, int32_t h,
                       int32_t imageWidth, int32_t topRows, int32_t topColumns, int32_t bottomRows,
                       int32_t bottomColumns, JoinLayout* L) {
  if (w < 1 || h < 1 || imageWidth < 1) return false;
  int32_t dx = bx - tx;
  // v x (image width / w), truncated, in integers: a display bound that is a whole
  // number of image pixels gives that number (249 x 64 / 498 is 32, not 31.99...).
  auto scale = [imageWidth, w](int32_t v) { return (int32_t)((int64_t)v * imageWidth / w); };
  L->topFirstRow = 0;
  // Solves row + ty - h = border - 1 for the last top row above the border. With border 300, h 498
  // and ty 400 that is display row 397, and 204 for an image width of 256.
  L->topLastRow = scale(border + h - ty - 1);
  L->bottomFirstRow = scale(border - by);
  L->bottomLastRow = scale(h - 1);
  // Keeps the columns both copies share: dx = 100 and w = 500 give top 100 to 499 and bottom 0 to
  // 399 before scaling.
  L->topFirstColumn = scale(std::max(dx, 0));
  L->topLastColumn = scale(std::min(w - 1, dx + w - 1));
  L->bottomFirstColumn = scale(std::max(-dx, 0));
  L->bottomLastColumn = scale(std::min(w - 1, w - 1 - dx));
  // Each study gives only rows and columns it has.
  L->topLastRow = std::min(L->topLastRow, topRows - 1);
  // A bottom copy that starts below the border gives a negative row here.
  L->bottomFirstRow = std::max(L->bottomFirstRow, 0);
  L->bottomLastRow = std::min(L->bottomLastRow, bottomRows - 1);
  L->topLastColumn = std::min(L->topLastColumn, topColumns - 1);
  L->bottomLastColumn = std::min(L->bottomLastColumn, bottomColumns - 1);
  if (L->topLastRow < L->topFirstRow || L->bottomLastRow < L->bottomFirstRow ||
      L->topLastColumn < L->topFirstColumn || L->bottomLastColumn < L->bottomFirstColumn)
    return false;
  // The sum of both row counts; topFirstRow is 0 and so drops out.
  L->height = L->topLastRow + L->bottomLastRow - L->bottomFirstRow + 2;
  L->width = L->topLastColumn + 1 - L->bottomFirstColumn;
  // Needed for a negative dx: top 0 to 399 and bottom 100 to 499 give 300 above, but each block is
  // 400 wide.
  L->width = std::max({L->width, L->topLastColumn - L->topFirstColumn + 1,
                       L->bottomLastColumn - L->bottomFirstColumn + 1});
  L->size = std::max(L->height, L->width);
  return true;
}

static void CopyBlock(const JoinImage& src, int32_t firstRow, int32_t lastRow, int32_t firstColumn,
                      int32_t lastColumn, int32_t targetRow, int32_t targetColumn, int32_t size, int16_t* out) {
  if (!src.pixels) return;
  for (int32_t r = firstRow; r <= lastRow; r++, targetRow++) {
    if (r < 0 || r >= src.rows || targetRow < 0 || targetRow >= size) continue;
    for (int32_t col = firstColumn, x = targetColumn; col <= lastColumn; col++, x++) {
      if (col < 0 || col >= src.rowLength || x < 0 || x >= size) continue;
      out[(int64_t)targetRow * size + x] = src.pixels[(int64_t)r * src.rowLength + col];
    }
  }
}

void CopyJoinedImage(const JoinImage& top, const JoinImage& bottom, const JoinLayout& L, int16_t* out) {
  if (!out || L.size < 1) return;
  // Puts half of the spare width on the left: columns 0 to 511 in a size of 900 start at 194.
  int32_t column = (L.bottomFirstColumn + L.size - L.topLastColumn - 1) / 2;
  CopyBlock(top, L.topFirstRow, L.topLastRow, L.topFirstColumn, L.topLastColumn, 0, column, L.size, out);
  CopyBlock(bottom, L.bottomFirstRow, L.bottomLastRow, L.bottomFirstColumn, L.bottomLastColumn,
            L.topLastRow - L.topFirstRow + 1, column, L.size, out);
}

// The study with fewer images before its shown one starts at its first image, and the other keeps
// the same distance. F = 10, C = 6, B = E = 1 gives starts 5 and 1; with G = 20 and K = 18 the top
// ends at 19, so count is 15.
void PairJoinSlices(int32_t F, int32_t C, int32_t B, int32_t E, int32_t G, int32_t K, int32_t* topStart,
                    int32_t* bottomStart, int32_t* count) {
  int32_t topEnd;
  if (F - B < C - E) {
    *topStart = B;
    *bottomStart = C + B - F;
  } else {
    *bottomStart = E;
    *topStart = F + E - C;
  }
  if (G - F < K - C) topEnd = G - 1;
  else topEnd = K + F - C - 1;
  *count = topEnd - *topStart + 1;
  if (*count < 0) *count = 0;
}

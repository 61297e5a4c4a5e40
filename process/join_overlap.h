// The pixel work of joined studies: the overlap search between a window around a
// mark on the top image and windows around the matching mark on the bottom images,
// the copied row and column ranges and the copy into the joined images. Pure
// arithmetic on pixel arrays; every read and write stays inside its image.
#pragma once
#include <cstdint>

struct JoinImage {
  const int16_t* pixels; // rows x rowLength, row-major
  int32_t rows;
  int32_t rowLength;
};

// The search ranges around mark 1 (a, b) of the top image and mark 2 (c, d) of the
// bottom images, radius R pixels, each cut so both windows stay in their images.
struct JoinRanges {
  int32_t up, down, left, right;
};
JoinRanges JoinSearchRanges(int32_t a, int32_t b, int32_t c, int32_t d, int32_t radius, const JoinImage& top,
                            const JoinImage& bottom);

// Score of one placement: the sum over the window of (T / meanT - B / meanB)^2.
// Placements whose bottom window leaves the bottom image or whose window mean is 0
// are not scored. bottoms[v + back] is the bottom image at slice offset v. Among
// equal scores the last visited wins (v, then row offset i, then column offset j).
// False when nothing could be scored. sink, when given, receives every score.
typedef void (*JoinScoreSink)(void* context, int32_t i, int32_t j, int32_t v, int32_t index, double score);
bool FindJoinOverlapPixels(const JoinImage& top, const JoinImage* bottoms, int32_t back, int32_t forward, int32_t a,
                           int32_t b, int32_t c, int32_t d, const JoinRanges& ranges, int32_t* bestI,
                           int32_t* bestJ, int32_t* bestV, JoinScoreSink sink, void* context);

// The rows and columns each study gives to the joined images, in image pixels.
struct JoinLayout {
  int32_t topFirstRow, topLastRow, bottomFirstRow, bottomLastRow;
  int32_t topFirstColumn, topLastColumn, bottomFirstColumn, bottomLastColumn;
  int32_t height, width, size; // joined height and width; size = the larger
};
// From the shifts tx, ty, bx, by and the border in display pixels of the top copy
// (w wide, h high), each bound scaled by the top image's width / w and truncated
// (exactly, in integers). The ranges are cut to each study's own rows and columns;
// the width is at least either copied width. False when a range is empty.
bool ComputeJoinLayout(int32_t tx, int32_t ty, int32_t bx, int32_t by, int32_t border, int32_t w, int32_t h,
                       int32_t imageWidth, int32_t topRows, int32_t topColumns, int32_t bottomRows,
                       int32_t bottomColumns, JoinLayout* layout);

// One joined image (size x size, zeroed by the caller): the top rows and columns,
// then the bottom ones directly below, both from the same target column. Each
// study is read with its own row length; what would fall outside is skipped.
void CopyJoinedImage(const JoinImage& top, const JoinImage& bottom, const JoinLayout& layout, int16_t* out);

// The slice pairing from the shown top image F and bottom image C, each study's
// first image after the scout (B, E) and image count (G, K): the top and bottom
// start images and the pair count.
void PairJoinSlices(int32_t F, int32_t C, int32_t B, int32_t E, int32_t G, int32_t K, int32_t* topStart,
                    int32_t* bottomStart, int32_t* count);

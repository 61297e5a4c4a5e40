/*
 * Keeps an image's pixels, regions, arrows and orientation labels in step when it is mirrored or
 * turned. Three flag bits in the image chunk hold the state. On opening, the stored flags are
 * played onto the loaded pixels and annotations and the image is rendered again; the undo and
 * unflip routines work on the caller's buffers instead. Pixels, boxes and points have separate
 * mappings for each command, which must agree. The displayed vectors are derived from the acquired
 * ones and the flags.
 */
#include "store/image_flips.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/geometry.h"
#include "store/image_render.h"
#include "store/si_chunks.h"
#include "store/si_text.h"

// Rows: current flags; columns: side to side, top to bottom, clockwise, counter-clockwise.
static const int8_t kFlipTable[8][4] = {
    {1, 2, 6, 5}, {0, 3, 7, 4}, {3, 0, 4, 7}, {2, 1, 5, 6},
    {6, 5, 1, 2}, {7, 4, 0, 3}, {4, 7, 3, 0}, {5, 6, 2, 1},
};

static int CommandColumn(int32_t command) {
  switch (command) {
    case FlipSideToSide: return 0;
    case FlipTopToBottom: return 1;
    case FlipRotateClockwise: return 2;
    case FlipRotateCounterClockwise: return 3;
  }
  return -1;
}

int32_t NextFlipFlags(int32_t flags, int32_t command) {
  int column = CommandColumn(command);
  if (column < 0 || flags < 0 || flags > 7) return -1;
  // Four clockwise turns run 0, 6, 3, 5 and back to 0. The mirror bits count before the transpose,
  // so with bit 4 set side to side changes bit 2: 4 becomes 6.
  return kFlipTable[flags][column];
}

// Swaps in place across the diagonal, so n must be both the width and the height.
static bool Transpose(int16_t* pixels, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    for (int32_t j = i + 1; j < n; j++) {
      int16_t t = pixels[(size_t)i * n + j];
      pixels[(size_t)i * n + j] = pixels[(size_t)j * n + i];
      pixels[(size_t)j * n + i] = t;
    }
  return true;
}

// Nothing is written until the checks and the copy have succeeded, so false leaves the pixels as
// they were. The caller keeps the flags in step.
bool TransformPixels(int16_t* pixels, int32_t c, int32_t r, int32_t command) {
  if (!pixels || c <= 0 || r <= 0 || CommandColumn(command) < 0) return false;
  bool turn = command == FlipRotateClockwise || command == FlipRotateCounterClockwise;
  if (turn && c != r) return false;
  size_t count = (size_t)c * r;
  std::vector<int16_t> old;
  try {
    old.assign(pixels, pixels + count);
  } catch (...) {
    return false;
  }
  for (int32_t i = 0; i < r; i++)
    for (int32_t j = 0; j < c; j++) {
      size_t from = 0;
      switch (command) {
        // Each target pixel looks up its source: a clockwise turn makes the rows 1 2 / 3 4 into 3
        // 1 / 4 2.
        case FlipRotateClockwise: from = (size_t)(r - 1 - j) * c + i; break;
        case FlipRotateCounterClockwise: from = (size_t)j * c + (c - 1 - i); break;
        case FlipTopToBottom: from = (size_t)(r - 1 - i) * c + j; break;
        case FlipSideToSide: from = (size_t)i * c + (c - 1 - j); break;
      }
      pixels[(size_t)i * c + j] = old[from];
    }
  return true;
}

// The bitmap's height is taken without its sign, since a top-down bitmap has a negative one. The
// study's size replaces both values when either is missing.
static void ImageSize(const ImageRecord* image, int32_t* c, int32_t* r) {
  *c = image->dibHeader ? image->dibHeader->header.width : 0;
  *r = image->dibHeader ? std::abs(image->dibHeader->header.height) : 0;
  if ((*c <= 0 || *r <= 0) && image->study) {
    *c = image->study->columns;
    *r = image->study->rows;
  }
}

static int32_t FlagsOf(const ImageRecord* image) {
  return image->imageChunk ? (image->imageChunk->flipFlags & 7) : 0;
}

// The image itself stays unchanged. The transpose went on last, so it comes off first. Scout
// images are copied as they are.
bool UndoFlipsIntoBuffer(const ImageRecord* image, int16_t* out, size_t outWords) {
  if (!image || !image->pixels || !out) return false;
  int32_t c, r;
  ImageSize(image, &c, &r);
  if (c <= 0 || r <= 0 || (size_t)c * r > outWords) return false;
  memcpy(out, image->pixels, (size_t)c * r * sizeof(int16_t));
  int32_t flags = image->scoutChunk ? 0 : FlagsOf(image);
  if ((flags & 4) && c == r) Transpose(out, c);
  if (flags & 2) TransformPixels(out, c, r, FlipTopToBottom);
  if (flags & 1) TransformPixels(out, c, r, FlipSideToSide);
  return true;
}

// Boxes hold edges, so they mirror as c - x, without the - 1 that FlipPoint() needs for pixels.
// Left and right trade roles to stay in order: 10 to 30 in width 256 becomes 226 to 246.
static void FlipBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, int32_t command,
                    int32_t c, int32_t r) {
  int32_t l = *left, t = *top, rt = *right, b = *bottom;
  switch (command) {
    case FlipRotateClockwise: *left = r - b; *top = l; *right = r - t; *bottom = rt; break;
    case FlipRotateCounterClockwise: *left = t; *top = c - rt; *right = b; *bottom = c - l; break;
    case FlipTopToBottom: *top = r - b; *bottom = r - t; break;
    case FlipSideToSide: *left = c - rt; *right = c - l; break;
  }
}

// A pixel position carried along; angle (degrees) too when given.
static void FlipPoint(int32_t* x, int32_t* y, int32_t command, int32_t c, int32_t r) {
  int32_t ox = *x, oy = *y;
  switch (command) {
    case FlipRotateClockwise: *x = r - oy - 1; *y = ox; break;
    case FlipRotateCounterClockwise: *x = oy; *y = c - ox - 1; break;
    case FlipTopToBottom: *y = r - oy - 1; break;
    case FlipSideToSide: *x = c - ox - 1; break;
  }
}

void FlipRoiCoordinates(ImageRecord* image, int32_t command, int32_t c, int32_t r) {
  if (!image) return;
  for (RectRoi& roi : image->rectRois)
    if (roi.present) FlipBox(&roi.left, &roi.top, &roi.right, &roi.bottom, command, c, r);
  for (CircRoi& roi : image->circRois)
    if (roi.present) FlipBox(&roi.left, &roi.top, &roi.right, &roi.bottom, command, c, r);
  for (ArbitRoi& roi : image->arbitRois) {
    if (!roi.present || !roi.points) continue;
    // lastIndex is the index of the last point, not a count, hence <=.
    for (int32_t k = 0; k <= roi.lastIndex; k++) FlipPoint(&roi.points[k].x, &roi.points[k].y, command, c, r);
  }
}

// One correction is enough while the angle started within -180 to 180: 120 + 90 = 210 becomes
// -150.
static int32_t WrapAngle(int32_t a) {
  if (a > 180) a -= 360;
  else if (a < -180) a += 360;
  return a;
}

void FlipArrowCoordinates(ImageRecord* image, int32_t command, int32_t c, int32_t r) {
  if (!image) return;
  for (ArrowRecord& arrow : image->arrows) {
    if (arrow.length == 0) continue;
    int32_t x = arrow.tipX, y = arrow.tipY, a = arrow.angle;
    FlipPoint(&x, &y, command, c, r);
    switch (command) {
      case FlipRotateClockwise: a += 90; break;
      case FlipRotateCounterClockwise: a -= 90; break;
      case FlipTopToBottom: a = -a; break;
      case FlipSideToSide: a = 180 - a; break;
    }
    arrow.tipX = (int16_t)x;
    arrow.tipY = (int16_t)y;
    arrow.angle = (int16_t)WrapAngle(a);
  }
}

// Changes the given record, not the image. With c = 256 and flags 5, fields 1 and 2 holding 40 and
// 60 are swapped, then field 1 becomes 256 - 60 = 196. Fields 3 and 4 are swapped but not
// mirrored.
void UnflipRoiRecord(const ImageRecord* image, int16_t* record) {
  if (!image || !record || record[0] == -1) return;
  int32_t c, r;
  ImageSize(image, &c, &r);
  int32_t flags = FlagsOf(image);
  if (flags & 4) {
    int16_t t = record[1]; record[1] = record[2]; record[2] = t;
    t = record[3]; record[3] = record[4]; record[4] = t;
  }
  if (flags & 2) record[2] = (int16_t)(r - record[2]);
  if (flags & 1) record[1] = (int16_t)(c - record[1]);
}

// Arrow tips are pixel positions: each flip is undone with the same mapping that made
// it (rows - 1 - y), so a saved and reloaded arrow lands where it was.
void UnflipArrowRecords(const ImageRecord* image, int16_t* records) {
  if (!image || !records) return;
  int32_t c, r;
  ImageSize(image, &c, &r);
  int32_t flags = FlagsOf(image);
  for (int k = 0; k < kArrowsPerImage; k++) {
    if (image->arrows[k].length == 0) continue;
    int16_t* rec = records + 3 * k;
    int32_t x = rec[0], y = rec[1], a = rec[2];
    // The swap comes first because it was applied last. In a 256 square with flags 6, a tip at
    // (235, 10) becomes (10, 235), then (10, 20).
    if (flags & 4) {
      int32_t t = x; x = y; y = t;
      a = WrapAngle(270 - a);
    }
    if (flags & 2) {
      y = r - 1 - y;
      a = -a;
    }
    if (flags & 1) {
      x = c - 1 - x;
      a = WrapAngle(180 - a);
    }
    rec[0] = (int16_t)x;
    rec[1] = (int16_t)y;
    rec[2] = (int16_t)a;
  }
}

// Meaningful once UpdateImageOrientation() has filled the displayed vectors; it compares the six
// row and column components.
bool IsImageFlipped(const ImageRecord* image) {
  if (!image) return false;
  for (int k = 0; k < 6; k++)
    if (std::fabs(image->displayedPlane[k] - image->acquiredPlane[k]) > 0.0001) return true;
  return false;
}

// The stored flips applied to freshly loaded pixels: side to side, top to bottom,
// then the transpose as side to side and a counter-clockwise turn.
static void ApplyStoredFlips(ImageRecord* image, int32_t flags) {
  int32_t c, r;
  ImageSize(image, &c, &r);
  int32_t steps[4];
  int n = 0;
  if (flags & 1) steps[n++] = FlipSideToSide;
  if (flags & 2) steps[n++] = FlipTopToBottom;
  // The transpose is made of two commands so that regions and arrows can follow through their own
  // mappings. The turn needs a square image.
  if ((flags & 4) && c == r) {
    steps[n++] = FlipSideToSide;
    steps[n++] = FlipRotateCounterClockwise;
  }
  for (int k = 0; k < n; k++) {
    // Returning before the annotations move keeps them in line with the pixels when a step fails.
    if (!TransformPixels(image->pixels, c, r, steps[k])) return;
    FlipRoiCoordinates(image, steps[k], c, r);
    FlipArrowCoordinates(image, steps[k], c, r);
  }
}

// Pass fromHeader nonzero once, on freshly loaded pixels, because a second call would flip them
// again. After a flip command pass 0 with the chunk's flags already updated; the pixels are then
// left alone.
void UpdateImageOrientation(ImageRecord* image, StudyRecord* study, int fromHeader) {
  if (!image) return;
  ImageChunk* chunk = image->imageChunk;
  if (!chunk || image->scoutChunk) {
    image->labelValid = 0;
    return;
  }
  image->labelValid = 1;
  double version = study ? study->softwareVersion : 0.0;
  if (fromHeader) {
    // A null study counts as version 0, so it too gets only a label from the angles, with
    // labelValid 0.
    if (version < 7.0) {
      FormatPlaneLabel(chunk->planeAngle1, chunk->planeAngle2, chunk->planeAngle3, image->planeLabel,
                       sizeof(image->planeLabel));
      image->labelValid = 0;
      return;
    }
    memcpy(image->acquiredPlane, chunk->acquiredPlane, sizeof(image->acquiredPlane));
  }
  int32_t flags = chunk->flipFlags & 7;
  // Starts from the acquired vectors each time, so repeated flips do not pile up.
  FlipPlaneVectors(image->acquiredPlane, image->acquiredPlane + 3, flags, image->displayedPlane,
                   image->displayedPlane + 3);
  if (fromHeader && flags) ApplyStoredFlips(image, flags);
  char top[8], left[8];
  FormatImageOrientationLabels(image->displayedPlane, image->displayedPlane + 3, chunk->planeAngle1,
                               chunk->planeAngle2, chunk->planeAngle3, top, sizeof(top), left,
                               sizeof(left), image->planeLabel, sizeof(image->planeLabel));
  CopySiText(chunk->label1, sizeof(chunk->label1), top, sizeof(top));
  CopySiText(chunk->label2, sizeof(chunk->label2), left, sizeof(left));
}

void UpdateStudyOrientation(StudyRecord* study, int fromHeader) {
  if (!study || !study->images) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (!study->scanChunk) {
      image->labelValid = 0;
    } else if (!fromHeader || study->softwareVersion >= 7.0) {
      UpdateImageOrientation(image, study, fromHeader);
    } else if (image->imageChunk) {
      const ImageChunk* chunk = image->imageChunk;
      FormatPlaneLabel(chunk->planeAngle1, chunk->planeAngle2, chunk->planeAngle3, image->planeLabel,
                       sizeof(image->planeLabel));
      image->labelValid = 0;
    }
  }
}

// Run this once per loaded study, since the stored flips change the pixels in place. Flagged
// images that already have bitmap bits are rendered again so that the bits follow the pixels.
void ApplyOpenedStudyOrientation(StudyRecord* study) {
  if (!study || !study->images) return;
  UpdateStudyOrientation(study, 1);
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (image->imageChunk && !image->scoutChunk && (image->imageChunk->flipFlags & 7) && image->dibBits)
      RenderImage(image);
  }
}

// Window lookup tables, rendering, the grey palette, the automatic window and the
// display state of images.
#include "display/render.h"

#include <cstdlib>
#include <cstring>

#include "display/image_update.h"
#include "display/portals.h"
#include "store/si_chunks.h"

// Sets up and changes how a study's images are shown: window, shown rectangle, marks and rendered
// bitmap. InitImageDisplay takes saved values or computes a window and then renders; the reset,
// window and zoom routines later change the same ImageRecord fields. A window change is rendered
// and then copied into the device bitmap if the image has one, while the zoom routines only store
// the rectangle. ROI statistics, mark deletion and the idle state are reached through hooks,
// tested for null before each call. The low-pass filter differs in rewriting the pixels
// themselves.
SavedRoiHook gSavedRoiHook = nullptr;
RoiStatsHook gRoiStatsHook = nullptr;
ImageMarksHook gDeleteImageMarksHook = nullptr;
MeasureIdleHook gMeasureIdleHook = nullptr;

// Gives null for a missing study, a study without images or an index out of range, so callers need
// only one test.
static ImageRecord* StudyImage(StudyRecord* study, int32_t index) {
  if (!study || !study->images || index < 0 || index >= study->imageCount) return nullptr;
  return &study->images[index];
}

// Describes an uncompressed 8-bit DIB whose palette is a straight grey ramp, so a rendered byte i
// shows as grey i. An image without a DIB header is left alone.
static void SetDibHeader(ImageRecord* image, int32_t width, int32_t height) {
  DibInfo* info = image->dibHeader;
  if (!info) return;
  memset(&info->header, 0, sizeof(info->header));
  info->header.size = 40;
  info->header.width = width;
  info->header.height = height;
  info->header.planes = 1;
  info->header.bitCount = 8;
  info->header.compression = 0;
  // DIB rows are padded to whole 4-byte units: a width of 258 gives (2064 + 31) / 32 = 65 units,
  // so 260 bytes a row. The 64-bit width keeps the product from overflowing.
  info->header.sizeImage = (uint32_t)(((8 * (int64_t)width + 31) / 32) * 4 * height);
  info->header.clrUsed = 256;
  info->header.clrImportant = 0;
  for (int i = 0; i < 256; i++) {
    info->colours[i].blue = info->colours[i].green = info->colours[i].red = (uint8_t)i;
    info->colours[i].reserved = 0;
  }
}

static bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

static int32_t ClampInt32(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// The saved view: a square of chunk columns / zoom image pixels around the saved
// centre, kept inside the image.
static void RestoreSavedZoom(ImageRecord* image, const ImageChunk* chunk, int32_t width, int32_t height) {
  float zoom = chunk->zoom;
  int32_t cx = chunk->viewCentreX, cy = chunk->viewCentreY;
  // The negated test also refuses a NaN zoom. Each early return leaves the whole-image size that
  // InitImageDisplay set before the call.
  if (!(zoom > 1.0f) || cx < 0 || cx >= width || cy < 0 || cy >= height) return;
  double shown = (double)chunk->columns / (double)zoom;
  if (!(shown >= 1.0)) return;
  // The cap comes before the conversion, because converting a double beyond the int32_t range is
  // undefined.
  int32_t side = shown > 4096.0 ? 4096 : (int32_t)shown;
  int32_t limit = width < height ? width : height;
  if (side > limit) side = limit;
  image->sourceWidth = side;
  image->sourceHeight = side;
  // In a 256 x 256 image with 256 columns and zoom 2 the side is 128: a centre at 40 gives 40 - 64
  // = -24, moved to 0, and a centre at 250 gives 186, moved to 128. The side never exceeds the
  // smaller dimension, so the upper bound cannot be negative.
  image->sourceX = ClampInt32(cx - side / 2, 0, width - side);
  image->sourceY = ClampInt32(cy - side / 2, 0, height - side);
}

// The saved ROI: rectangle 0 or ellipse 0 around the saved centre, with its window;
// the box is kept inside the image.
static void RestoreSavedRoi(ImageRecord* image, const ImageChunk* chunk, int32_t width, int32_t height) {
  int32_t kind = chunk->roiKind;
  int32_t cx = chunk->roiCentreX, cy = chunk->roiCentreY;
  int32_t w = chunk->roiWidth, h = chunk->roiHeight;
  int32_t level = chunk->roiLevel, window = chunk->roiWindow;
  // Kind 1 is the rectangle and kind 2 the ellipse; any other value restores nothing.
  if (kind != 1 && kind != 2) return;
  if (cx < 0 || cx >= width || cy < 0 || cy >= height) return;
  if (w < 0 || h < 0 || !InRange(level, 0, 4095) || !InRange(window, 0, 4095)) return;
  // An odd size puts its extra pixel on the right and bottom: width 5 about 100 runs from 98 to
  // 103. A box that crosses the border is cut there, not moved.
  int32_t left = ClampInt32(cx - w / 2, 0, width);
  int32_t right = ClampInt32(cx + w / 2 + (w & 1), 0, width);
  int32_t top = ClampInt32(cy - h / 2, 0, height);
  int32_t bottom = ClampInt32(cy + h / 2 + (h & 1), 0, height);
  if (kind == 1) {
    RectRoi* r = &image->rectRois[0];
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
    r->windowLevel = level;
    r->windowWidth = window;
    // The hook comes after the box and window are stored, since it works on the record and not on
    // arguments.
    if (gSavedRoiHook) gSavedRoiHook(image, RoiRect1);
  } else {
    CircRoi* c = &image->circRois[0];
    c->left = left;
    c->top = top;
    c->right = right;
    c->bottom = bottom;
    c->windowLevel = level;
    c->windowWidth = window;
    if (gSavedRoiHook) gSavedRoiHook(image, RoiEllipse1);
  }
  // The statistics come last, once the ROI is in its final state.
  if (gRoiStatsHook) gRoiStatsHook(image);
}

// Saved arrows whose tip lies inside the image, in their saved order, packed into
// the first free slots.
static void RestoreSavedArrows(ImageRecord* image, const ImageChunk* chunk, int32_t width, int32_t height) {
  // A length of 0 marks a free slot, which is why each restored arrow must get a non-zero length
  // below.
  int32_t slot = 0;
  while (slot < kArrowsPerImage && image->arrows[slot].length != 0) slot++;
  for (int a = 0; a < kArrowsPerImage && slot < kArrowsPerImage; a++) {
    int32_t x = chunk->arrows[a][0], y = chunk->arrows[a][1], minusAngle = chunk->arrows[a][2];
    if (x < 0 || x >= width || y < 0 || y >= height) continue;
    ArrowRecord* arrow = &image->arrows[slot++];
    arrow->tipX = (int16_t)x;
    arrow->tipY = (int16_t)y;
    // The saved angle has the opposite sign to the record's. No length is read from the chunk, so
    // restored arrows get 45.
    arrow->angle = (int16_t)(-minusAngle);
    arrow->length = 45;
  }
}

static bool HasSavedDisplayValues(const StudyRecord* study, const ImageRecord* image) {
  if (!study->scanChunk || !image->imageChunk) return false;
  static const char kMarker[6] = {'f', 'p', 'v', 'a', 'l', 0};
  // All six bytes are compared, terminator included, so a longer word that merely begins with the
  // marker does not match.
  if (memcmp(study->scanChunk->displayValuesMarker, kMarker, sizeof(kMarker)) != 0) return false;
  int32_t level = image->imageChunk->windowLevel, width = image->imageChunk->windowWidth;
  // A window outside 0..4095 makes InitImageDisplay compute an automatic one and also skip the
  // saved zoom, ROI and arrows.
  return InRange(level, 0, 4095) && InRange(width, 0, 4095);
}

void InitImageDisplay(StudyRecord* study, int32_t index, GdiHandle palette) {
  ImageRecord* image = StudyImage(study, index);
  if (!image) return;
  int32_t width, height;
  GetImageDisplaySize(study, image, &width, &height);
  // The whole image is the starting size; RestoreSavedZoom replaces it only when the saved view is
  // usable.
  image->sourceWidth = width;
  image->sourceHeight = height;
  SetDibHeader(image, width, height);

  if (HasSavedDisplayValues(study, image)) {
    const ImageChunk* chunk = image->imageChunk;
    image->windowLevel = chunk->windowLevel;
    image->windowWidth = chunk->windowWidth;
    RestoreSavedZoom(image, chunk, width, height);
    RestoreSavedRoi(image, chunk, width, height);
    RestoreSavedArrows(image, chunk, width, height);
  } else {
    ComputeAutoWindow(image->pixels, width, height, &image->windowLevel, &image->windowWidth);
  }

  image->flags &= ~ImageSelected;
  // Rendering waits until the DIB header and the window are settled, as it draws on both.
  RenderImage(image);
  image->palette = palette;
  // The image's own bitmap is made again when a portal shows it.
  if (image->deviceBitmap) OsDeleteGdiObject(image->deviceBitmap);
  image->deviceBitmap = nullptr;
}

// Renders nothing itself: ResetStudyDisplay calls update_image after it for each image.
void ResetImageDisplay(StudyRecord* study, int32_t index) {
  ImageRecord* image = StudyImage(study, index);
  if (!image) return;
  image->invert = 0;
  int32_t width, height;
  GetImageDisplaySize(study, image, &width, &height);
  image->sourceWidth = width;
  image->sourceHeight = height;
  ComputeAutoWindow(image->pixels, width, height, &image->windowLevel, &image->windowWidth);
  image->sourceX = 0;
  image->sourceY = 0;
  if (gDeleteImageMarksHook) gDeleteImageMarksHook(image);
  image->centeringCursor.present = 0;
  image->grid = 0;
  // The image owns its mask. Clearing the pointer afterwards keeps a second reset from freeing it
  // twice.
  free(image->roiMask);
  image->roiMask = nullptr;
}

void ResetStudyDisplay(StudyRecord* study) {
  if (!study || !study->images) return;
  GdiHandle cursor = GdiBeginWaitCursor();
  for (int32_t i = 0; i < study->imageCount; i++) {
    ResetImageDisplay(study, i);
    update_image(&study->images[i]);
  }
  if (gMeasureIdleHook) gMeasureIdleHook();
  GdiEndWaitCursor(cursor);
}

void RefreshStudyBitmaps(StudyRecord* study) {
  if (!study || !study->images) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    RenderImage(image);
    if (image->deviceBitmap)
      GdiCopyDibToBitmap(image->deviceBitmap, image->palette, image->dibHeader, image->dibBits);
  }
}

void ApplyWindowFromImage(StudyRecord* study, const ImageRecord* source, int all) {
  if (!study || !study->images || !source || source->scoutChunk) return;
  // -1 means no echo limit. It stays so when all is set or when the source has no image chunk to
  // take an echo number from.
  int32_t echo = -1;
  if (!all && source->imageChunk) echo = source->imageChunk->echoNumber;
  // Copied first: the source is usually one of the images changed below.
  int32_t level = source->windowLevel, width = source->windowWidth, invert = source->invert;
  GdiHandle palette = study->images[0].palette;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (image->scoutChunk) continue;
    // With an echo limit, an image without a chunk is skipped, because its echo cannot be
    // compared.
    if (echo >= 0 && (!image->imageChunk || image->imageChunk->echoNumber != echo)) continue;
    image->windowLevel = level;
    image->windowWidth = width;
    image->invert = invert;
    RenderImage(image);
    if (image->deviceBitmap) GdiCopyDibToBitmap(image->deviceBitmap, palette, image->dibHeader, image->dibBits);
  }
}

// A portal that shows no image yields null, which ApplyWindowFromImage turns into no change.
void ApplyWindowToStudy(StudyRecord* study, int all) {
  if (gActivePortal < 0) return;
  ApplyWindowFromImage(study, PortalImage(gActivePortal), all);
}

// Adding 0.5 before truncation rounds halves up: 33 at ratio 0.5 is 16.5 and becomes 17.
static int32_t ScaleHalfUp(int32_t value, double ratio) { return (int32_t)((double)value * ratio + 0.5); }

void PropagateZoomFromImage(StudyRecord* study, const ImageRecord* source) {
  if (!study || !study->images || !source) return;
  // Copied before the loop, as the source may belong to this study and is then rewritten with the
  // rest.
  int32_t x = source->sourceX, y = source->sourceY, w = source->sourceWidth, h = source->sourceHeight;
  int32_t sourceColumns = source->imageChunk ? source->imageChunk->columns : 0;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (image->scoutChunk) continue;
    double ratio = 1.0;
    // From a 256-column source to a 512-column image the ratio is 2, so a start of 10 and a width
    // of 100 become 20 and 200. Without both column counts the ratio stays 1.
    if (study->scanChunk && image->imageChunk && sourceColumns > 0 && image->imageChunk->columns > 0)
      ratio = (double)image->imageChunk->columns / (double)sourceColumns;
    int32_t nw = ScaleHalfUp(w, ratio), nh = ScaleHalfUp(h, ratio);
    int32_t nx = ScaleHalfUp(x, ratio), ny = ScaleHalfUp(y, ratio);
    // Kept inside the image, so nothing later reads past its pixels.
    int32_t width, height;
    GetImageDisplaySize(study, image, &width, &height);
    if (width < 1 || height < 1) continue;
    // The size is clamped before the position, whose upper bound, width - nw, would otherwise be
    // negative for an oversized rectangle.
    nw = ClampInt32(nw, 1, width);
    nh = ClampInt32(nh, 1, height);
    image->sourceWidth = nw;
    image->sourceHeight = nh;
    image->sourceX = ClampInt32(nx, 0, width - nw);
    image->sourceY = ClampInt32(ny, 0, height - nh);
  }
}

void PropagateZoomToStudy(StudyRecord* study, int32_t portal) {
  PropagateZoomFromImage(study, PortalImage(portal));
}

// Each pixel becomes the weighted sum of its neighbourhood divided by the weights that were used.
// The matrix size comes from the DIB header, so SetDibHeader must have run. When 0 is returned the
// pixels are unchanged.
int LowPassFilterImage(ImageRecord* image, const int32_t* weights, int32_t kernelRows, int32_t kernelColumns) {
  if (!image || !image->pixels || !image->dibHeader || !weights || kernelRows < 1 || kernelColumns < 1) return 0;
  int32_t columns = image->dibHeader->header.width;
  int32_t rows = image->dibHeader->header.height;
  if (columns <= 0 || rows <= 0) return 0;
  size_t count = (size_t)columns * (size_t)rows;
  // Results go to a separate buffer, so later pixels still read unsmoothed neighbours.
  uint16_t* filtered = (uint16_t*)malloc(count * sizeof(uint16_t));
  if (!filtered) return 0;
  const uint16_t* pixels = (const uint16_t*)image->pixels;
  // Cells from -(n / 2); an even kernel has no cell beyond its last row or column.
  int32_t firstDy = -(kernelRows / 2), firstDx = -(kernelColumns / 2);
  for (int32_t y = 0; y < rows; y++) {
    for (int32_t x = 0; x < columns; x++) {
      int64_t weightSum = 0;
      uint32_t total = 0;
      for (int32_t ky = 0; ky < kernelRows; ky++) {
        int32_t yy = y + firstDy + ky;
        if (yy < 0 || yy >= rows) continue;
        for (int32_t kx = 0; kx < kernelColumns; kx++) {
          int32_t xx = x + firstDx + kx;
          // Cells outside the image add neither value nor weight. With a 3 x 3 kernel of ones a
          // corner pixel uses 4 cells and divides by 4, so borders do not darken.
          if (xx < 0 || xx >= columns) continue;
          int32_t weight = weights[(size_t)ky * (size_t)kernelColumns + (size_t)kx];
          int32_t pixel = (int16_t)pixels[(size_t)yy * (size_t)columns + (size_t)xx];
          weightSum += weight;
          total += (uint16_t)(uint64_t)((int64_t)pixel * weight);
        }
      }
      size_t at = (size_t)y * (size_t)columns + (size_t)x;
      // Without a positive weight sum there is nothing valid to divide by, and the pixel is kept
      // as it is.
      if (weightSum <= 0) {
        filtered[at] = pixels[at];
        continue;
      }
      int64_t value = (int64_t)(total % 65536u) / weightSum;
      if (value > 4095) value = 4095;
      filtered[at] = (uint16_t)value;
    }
  }
  memcpy(image->pixels, filtered, count * sizeof(uint16_t));
  free(filtered);
  return 1;
}

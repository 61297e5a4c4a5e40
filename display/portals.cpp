// Portals: the table, the layout, the lookup under a point, the display scale, the
// mouse zoom and pan, and which images keep a device bitmap.
#include "display/portals.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
#include "platform/gdi.h"
#include "platform/gdi_paint.h"
#include "store/errors.h"
#include "store/numeric.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

PortalRecord gPortalTable[kPortals];
int32_t gActivePortal = -1;

// With every study closed no portal is active, and the study menu lists none.
static void ForgetActivePortal() {
  gActivePortal = -1;
  UpdateStudyMenu(nullptr);
}
static const bool sStudiesClosedHookSet = (gStudiesClosedHook = ForgetActivePortal, true);

// A study closed by any path (not only the close command, which clears every
// portal first) must leave no portal on its image records: they live in the study's
// block, which goes with it, and the next paint would read them.
static void ForgetPortalsOfStudy(const StudyRecord* study) {
  if (!study || !study->images || study->imageCount <= 0) return;
  const ImageRecord* first = study->images;
  const ImageRecord* end = study->images + study->imageCount;
  LockPortalPainting();
  for (int k = 0; k < kPortals; k++) {
    PortalRecord* p = &gPortalTable[k];
    if (!p->image || p->image < first || p->image >= end) continue;
    ReleasePortalDisplayCopy(k, nullptr);
    p->image = nullptr;
    p->study = nullptr;
    p->studyImageNumber = 0;
    if (k == gActivePortal) gActivePortal = -1;
  }
  UnlockPortalPainting();
}
static const bool sStudyClosingHookSet = (gStudyClosingHook = ForgetPortalsOfStudy, true);
int32_t gImageAreaLeft = 25;
int32_t gImageAreaRight = 0;
int32_t gImageAreaBottom = 0;
double gScreenScaleX = 1.0;
double gScreenScaleY = 1.0;
ImageRecord* gBlankImage = nullptr;
GdiHandle gScratchBitmap = nullptr;
int32_t gZoomAnchorX = 0, gZoomAnchorY = 0, gZoomAnchorWidth = 0, gZoomAnchorHeight = 0;
int32_t gPanArmed = 0;

void SetImageArea(int32_t clientWidth, int32_t clientHeight) {
  gImageAreaRight = clientWidth;
  gImageAreaBottom = clientHeight;
  int32_t w = clientWidth - 2 * gImageAreaLeft;
  int32_t h = clientHeight - 2 * gImageAreaLeft;
  // A window too small for the margins keeps a scale of one level per pixel.
  gScreenScaleX = w > 0 ? 4096.0 / w : 1.0;
  gScreenScaleY = h > 0 ? 4096.0 / h : 1.0;
  // The start-up settings reader sets the area once the window exists; the blank
  // image comes first, then the frames that fill the area.
  if (!gBlankImage) CreateBlankImage();
  // Kept paint surfaces and annotations belong to the old layout (and a new screen
  // may draw the scale bar with another pen).
  ReleasePaintCaches();
  LayoutPortals();
}

void LayoutPortals() {
  int32_t w = gImageAreaRight, h = gImageAreaBottom;
  int32_t next = 0;
  for (int f = 0; f < kScreenFormats && gFormatTable[f].columns > 0; f++) {
    ScreenFormat* format = &gFormatTable[f];
    int32_t columns = format->columns, rows = format->rows;
    int32_t side = w > 0 ? w / columns : 0;
    if (rows * side > h) side = h > 0 ? h / rows : 0;
    format->side = side;
    format->firstPortal = (uint16_t)next;
    int32_t offset = (w - columns * side) / 2;
    int32_t made = 0;
    for (int32_t r = 0; r < rows; r++) {
      for (int32_t c = 0; c < columns && next < kFormatPortals; c++) {
        PortalRecord* p = &gPortalTable[next++];
        p->left = offset + side * c;
        p->top = side * r;
        p->right = p->left + side;
        p->bottom = p->top + side;
        OsDeleteGdiObject(p->region);
        p->region = GdiCreateRectRegion(p->left, p->top, p->right, p->bottom);
        made++;
      }
    }
    format->portalCount = (uint16_t)made;
  }
}

ImageRecord* PortalImage(int32_t portal) {
  if (portal < 0 || portal >= kPortals) return nullptr;
  return gPortalTable[portal].image;
}

int32_t PortalSide(int32_t portal) {
  if (portal < 0 || portal >= kPortals) return 0;
  return gPortalTable[portal].right - gPortalTable[portal].left;
}

int32_t PortalFromPoint(int32_t x, int32_t y) {
  if (gScreenFormat < 0 || gScreenFormat >= kScreenFormats) return -1;
  const ScreenFormat* format = &gFormatTable[gScreenFormat];
  for (int32_t i = 0; i < format->portalCount; i++) {
    int32_t k = format->firstPortal + i;
    if (k >= kPortals) break;
    const PortalRecord* p = &gPortalTable[k];
    if (x >= p->left && x < p->right && y >= p->top && y < p->bottom && p->image) return k;
  }
  return -1;
}

double ComputeDisplayScale(const ImageRecord* image, int32_t portalSide) {
  if (!image || image->sourceHeight <= 0) return 1.0;
  return (double)portalSide / (double)image->sourceHeight;
}

double DisplayScaleY(const ImageRecord* image) {
  if (!image || !std::isfinite(image->zoom) || image->zoom <= 0) return 1.0;
  return image->zoom;
}

double DisplayScaleX(const ImageRecord* image) {
  double zoom = DisplayScaleY(image);
  if (!image || image->sourceWidth <= 0 || image->sourceHeight <= 0 || image->sourceWidth == image->sourceHeight)
    return zoom;
  // zoom x shown height is the side the zoom was made for, a whole number of
  // pixels: taken as that, the scale across is side / shown width to the last bit.
  double side = zoom * image->sourceHeight;
  double whole = std::floor(side + 0.5);
  if (std::fabs(side - whole) < 1e-6) side = whole;
  return side / image->sourceWidth;
}

void SetImageDisplayScales(StudyRecord* study) {
  if (!study || !study->images) return;
  if (gScreenFormat < 0 || gScreenFormat >= kScreenFormats) return;
  int32_t side = PortalSide(gFormatTable[gScreenFormat].firstPortal);
  for (int32_t i = 0; i < study->imageCount; i++)
    study->images[i].zoom = ComputeDisplayScale(&study->images[i], side);
}

void ZoomPanFromMouse(int32_t x, int32_t y, ImageRecord* image, int32_t portal, uint32_t keyFlags) {
  if (!image || !image->dibHeader) return;
  if (gImageAreaRight <= 0 || gImageAreaBottom <= 0) return;
  int32_t cols = image->dibHeader->header.width;
  int32_t rows = image->dibHeader->header.height;
  if (rows < 0) rows = -rows;
  if (cols < 2 || rows < 2) return;

  int32_t sx = image->sourceX, sy = image->sourceY;
  int32_t width = image->sourceWidth, height = image->sourceHeight;
  if (keyFlags & kMouseLeftButton) {
    width = RoundToInt((double)cols * y / gImageAreaBottom);
    height = RoundToInt((double)rows * y / gImageAreaBottom);
    width -= width % 2;
    height -= height % 2;
    if (width < 2) width = 2;
    if (height < 2) height = 2;
    // A drag past the bottom of the area shows the whole image, not more.
    if (width > cols) width = cols;
    if (height > rows) height = rows;
    sx = RoundToInt((gZoomAnchorWidth - width) * 0.5 + gZoomAnchorX);
    sy = RoundToInt((gZoomAnchorHeight - height) * 0.5 + gZoomAnchorY);
  } else {
    if (!gPanArmed) {
      gPanArmed = 1;
      return;
    }
    sx = RoundToInt(cols - width * 0.5 - (double)x * cols / gImageAreaRight);
    sy = RoundToInt(rows - height * 0.5 - (double)y * rows / gImageAreaBottom);
  }
  // Keep the rectangle a pixel short of the last row and column, and inside.
  if (sy + height >= rows) sy = rows - height - 1;
  if (sx + width >= cols) sx = cols - width - 1;
  if (sx < 0) sx = 0;
  if (sy < 0) sy = 0;
  image->sourceX = sx;
  image->sourceY = sy;
  image->sourceWidth = width;
  image->sourceHeight = height;
  image->zoom = ComputeDisplayScale(image, PortalSide(portal));
}

static bool StudyIsInUse(const StudyRecord* study) {
  return study && study->kind != StudyFree && study->kind != StudyBuilding && study->images;
}

void AssignPortalImage(int32_t portal, int32_t imageIndex, StudyRecord* study) {
  if (portal < 0 || portal >= kPortals) return;
  PortalRecord* p = &gPortalTable[portal];
  StudyRecord* before = p->study;
  int32_t beforeIndex = p->imageIndex;
  bool same = before == study && beforeIndex == imageIndex;
  if (!same && StudyIsInUse(before) && beforeIndex >= 0 && beforeIndex < before->imageCount) {
    bool stillShown = false;
    if (gScreenFormat >= 0 && gScreenFormat < kScreenFormats) {
      for (int32_t k = gFormatTable[gScreenFormat].firstPortal; k < portal && k < kPortals; k++) {
        if (gPortalTable[k].study == before && gPortalTable[k].imageIndex == beforeIndex) {
          stillShown = true;
          break;
        }
      }
    }
    if (!stillShown) {
      ImageRecord* old = &before->images[beforeIndex];
      LockPortalPainting();
      OsDeleteGdiObject(old->deviceBitmap);
      old->deviceBitmap = nullptr;
      UnlockPortalPainting();
    }
  }
  p->imageIndex = imageIndex;
  p->study = study;
}

void EnsureImageDeviceBitmap(ImageRecord* image, const char* tag) {
  if (!image || image->deviceBitmap || !image->dibHeader || !image->dibBits) return;
  int32_t width = image->dibHeader->header.width;
  int32_t height = image->dibHeader->header.height;
  if (height < 0) height = -height;
  GdiHandle bitmap = GdiCreateWindowBitmap(width, height);
  CheckBitmapCreated(bitmap, tag);
  if (!bitmap) return;
  GdiCopyDibToBitmap(bitmap, image->palette, image->dibHeader, image->dibBits);
  image->deviceBitmap = bitmap;
}

bool ImageHasData(const ImageRecord* image) {
  if (!image || !image->pixels || !image->imageChunk) return false;
  int64_t count = (int64_t)image->imageChunk->rows * (int64_t)image->imageChunk->columns;
  if (count <= 0) return false;
  // The chunk's matrix may claim more than the image holds: read no further than
  // the image's own pixels.
  int64_t limit;
  if (image->study)
    limit = image->scoutChunk ? image->study->scoutPixels : image->study->pixelsPerImage;
  else if (image->dibHeader)
    limit = (int64_t)image->dibHeader->header.width * (int64_t)abs(image->dibHeader->header.height);
  else
    limit = 0;
  if (count > limit) count = limit;
  for (int64_t i = 0; i < count; i++)
    if (image->pixels[i] != 0) return true;
  return false;
}

void CreateBlankImage() {
  if (gBlankImage) return;
  size_t bytes = sizeof(ImageRecord) + sizeof(DibInfo) + (size_t)kBlankImageSide * kBlankImageSide;
  uint8_t* block = (uint8_t*)calloc(1, bytes);
  if (!block) return;
  ImageRecord* blank = (ImageRecord*)block;
  DibInfo* info = (DibInfo*)(block + sizeof(ImageRecord));
  info->header.size = 40;
  info->header.width = kBlankImageSide;
  info->header.height = kBlankImageSide;
  info->header.planes = 1;
  info->header.bitCount = 8;
  info->header.compression = 0;
  info->header.sizeImage = kBlankImageSide * kBlankImageSide;
  info->header.clrUsed = 256;
  info->header.clrImportant = 0;
  for (int i = 0; i < 256; i++) info->colours[i].red = info->colours[i].green = info->colours[i].blue = (uint8_t)i;
  blank->dibHeader = info;
  blank->dibBits = block + sizeof(ImageRecord) + sizeof(DibInfo);
  blank->sourceWidth = kBlankImageSide;
  blank->sourceHeight = kBlankImageSide;
  blank->zoom = 1.0;
  blank->activeRoi = -1;
  blank->OtherCursor = -1;

  LogPalette256 grey;
  FillGrayPalette(&grey);
  blank->palette = GdiCreatePalette(&grey);
  GdiHandle bitmap = GdiCreateWindowBitmap(kBlankImageSide, kBlankImageSide);
  GdiHandle scratch = GdiCreateWindowBitmap(4, 4);
  if (!blank->palette || !bitmap || !scratch) {
    OsDeleteGdiObject(bitmap);
    OsDeleteGdiObject(scratch);
    GdiDeletePalette(blank->palette);
    free(block);
    return;
  }
  GdiCopyDibToBitmap(bitmap, blank->palette, info, blank->dibBits);
  blank->deviceBitmap = bitmap;
  gScratchBitmap = scratch;
  gBlankImage = blank;
}

void DeleteBlankImage() {
  ReleasePaintCaches();
  for (int k = 0; k < kPortals; k++) {
    if (gPortalTable[k].image == gBlankImage) gPortalTable[k].image = nullptr;
    if (gPortalTable[k].displayCopy == gBlankImage) gPortalTable[k].displayCopy = nullptr;
  }
  if (gBlankImage) {
    OsDeleteGdiObject(gBlankImage->deviceBitmap);
    GdiDeletePalette(gBlankImage->palette);
    free(gBlankImage);
    gBlankImage = nullptr;
  }
  OsDeleteGdiObject(gScratchBitmap);
  gScratchBitmap = nullptr;
}

void ClearPortalImages() {
  for (int k = 0; k < kFormatPortals; k++) {
    // A copy keeps pointers into its image's study; it must not outlive the
    // mapping that made it.
    ReleasePortalDisplayCopy(k, nullptr);
    gPortalTable[k].image = nullptr;
    gPortalTable[k].studyImageNumber = 0;
  }
}

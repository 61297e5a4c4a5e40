/*
 * Keeps a resampled copy of the shown image for each of four frames, as 16-bit pixels and as an
 * 8-bit bitmap made from them through the image's lookup table. FrameImageSquare decides which
 * square of the image is visible, and both the loading of a copy and the placing of the frame view
 * rest on it. UpdateFrameImage resamples only when the source, the size or the square has changed,
 * and otherwise just maps the pixels again. The copies belong to gScoutFrameImages and are
 * released through FreeFrameImage.
 */
#include "planning/scout_frame_images.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/portals.h"
#include "planning/scout_geometry.h"
#include "planning/scout_zoom.h"
#include "display/interpolation.h"
#include "store/errors.h"
#include "store/image_render.h"
#include "store/numeric.h"
#include "store/study_record.h"

ScoutFrameImage gScoutFrameImages[4];

// Only a zoom between 0 and 1 changes the size: a frame of 400 gives 200 at zoom 0.5 but stays 400
// at zoom 2, where a smaller part of the image fills it instead.
static int32_t FrameSideAt(int32_t frameSide, double zoom) {
  double z = zoom > 0 && zoom < 1 ? zoom : 1.0;
  return RoundToInt(frameSide * z);
}

// Only a zoom above 1 shows part of the image; below it the whole image shrinks.
static bool WholeImage(double zoom) { return !(zoom > 1.0 + 1e-9); }

void FrameImageSquare(const StudyRecord* study, const ImageRecord* image, double zoom, double areaWidth,
                      double areaHeight, int32_t* x, int32_t* y, int32_t* width) {
  int32_t columns = 0, rows = 0;
  GetImageDisplaySize(study, image, &columns, &rows);
  int32_t dib = columns < rows ? columns : rows;
  // The screen keeps zoom and pan per study and view, apart from the record's own
  // visible rectangle, which belongs to the main display.
  const ScoutImageView* v = image->imageChunk ? ScoutViewOf(study, ViewOfImage(image->imageChunk)) : nullptr;
  int32_t visible = v ? v->visibleWidth : 0;
  // A stored visible width counts only when zoomed in and smaller than the image; otherwise the
  // square spans the whole shorter side.
  int32_t w = !WholeImage(zoom) && visible > 0 && visible < dib ? visible : dib;
  int32_t spare = dib - w;
  int32_t ox = 0, oy = 0;
  if (spare > 0 && areaWidth > 0 && areaHeight > 0) {
    // Without a pan the middle of the area is used, which centres the square: 512 pixels with 256
    // visible leave 256 spare and an origin of 128. A pan point further right moves the origin
    // left, so the image follows the pan.
    double px = v && v->panSet ? v->panX : areaWidth / 2, py = v && v->panSet ? v->panY : areaHeight / 2;
    ox = RoundToInt(spare * (1 - px / areaWidth));
    oy = RoundToInt(spare * (1 - py / areaHeight));
  }
  *x = ox < 0 ? 0 : ox > spare ? spare : ox;
  *y = oy < 0 ? 0 : oy > spare ? spare : oy;
  *width = w;
}

FrameView ScoutFrameViewOf(FrameRect frame, const StudyRecord* study, const ImageRecord* image, double zoom,
                           double areaWidth, double areaHeight) {
  int32_t columns = 0, rows = 0;
  if (study && image) GetImageDisplaySize(study, image, &columns, &rows);
  int32_t dib = columns < rows ? columns : rows;
  int32_t x = 0, y = 0, w = dib;
  if (study && image && dib > 0) FrameImageSquare(study, image, zoom, areaWidth, areaHeight, &x, &y, &w);
  double z = zoom > 0 ? zoom : 1.0;
  if (dib > 0 && w > 0 && w < dib) {
    // Zoomed in: the square of the copy fills the frame (as SetFrameView with the
    // pan point, the origin held inside the image).
    double h = frame.bottom - frame.top;
    // The view starts outside the frame so that the visible square lands exactly on it. With 512
    // pixels, 256 visible, an origin of 128 and a frame 400 high, the scale is 2 and the left edge
    // lies 200 before the frame.
    return FrameView{frame.left, frame.top, (double)dib / w, frame.left - x * h / w, frame.top - y * h / w};
  }
  // SetFrameView leaves its result in the global gFrameView, so this path changes that global,
  // while the zoomed path above does not.
  SetFrameView(frame, z < 1 ? z : 1.0, dib, dib, 0, 0, areaWidth, areaHeight);
  return gFrameView;
}

void FreeFrameImage(int32_t frame) {
  if (frame < 0 || frame > 3) return;
  ScoutFrameImage& f = gScoutFrameImages[frame];
  free(f.pixels);
  free(f.dib);
  // Zeroing the entry sets side to 0, which UpdateFrameImage takes as an empty frame, and clears
  // the pointers so that a repeated call frees nothing twice.
  memset(&f, 0, sizeof(f));
}

void FreeFrameImages() {
  for (int32_t f = 0; f < 4; f++) FreeFrameImage(f);
}

static const ImageRecord* ImageAt(const StudyRecord* study, int32_t index) {
  if (!study || !study->images || index < 0 || index >= study->imageCount) return nullptr;
  const ImageRecord* image = &study->images[index];
  return image->pixels && image->lut ? image : nullptr;
}

bool LoadFrameImage(int32_t frame, StudyRecord* study, int32_t index, int32_t frameSide, double zoom) {
  if (frame < 0 || frame > 3) return false;
  // The old copy goes first, so each failure below leaves the frame empty and not showing an
  // earlier image.
  FreeFrameImage(frame);
  const ImageRecord* image = ImageAt(study, index);
  int32_t n = FrameSideAt(frameSide, zoom);
  if (!image || n < 1) return false;
  int32_t columns = 0, rows = 0;
  GetImageDisplaySize(study, image, &columns, &rows);
  if (columns < 1 || rows < 1) return false;
  int32_t x, y, w;
  FrameImageSquare(study, image, zoom, gImageAreaRight, gImageAreaBottom, &x, &y, &w);
  if (w < 1) return false;
  int16_t* pixels = (int16_t*)malloc((size_t)n * (size_t)n * sizeof(int16_t));
  DibInfo* dib = pixels ? NewDib8Bit(n, n) : nullptr;
  if (!pixels || !dib) {
    free(pixels);
    free(dib);
    ReportError("ScoutInterp:", "malloc error", ReportTrace);
    return false;
  }
  if (!ResamplePixels16(image->pixels, rows, columns, x, y, w, w, n, n, pixels)) {
    free(pixels);
    free(dib);
    ReportError("ScoutInterp:", "malloc error", ReportTrace);
    return false;
  }
  // A plain grey ramp: each bitmap byte is its own grey level, so brightness changes happen in the
  // lookup table and not in the palette.
  for (int i = 0; i < 256; i++) {
    dib->colours[i].red = dib->colours[i].green = dib->colours[i].blue = (uint8_t)i;
    dib->colours[i].reserved = 0;
  }
  ScoutFrameImage& f = gScoutFrameImages[frame];
  f.pixels = pixels;
  f.dib = dib;
  f.bits = DibBitsOf(dib);
  f.side = n;
  // From here on the source, its pixel pointer and the square are recorded as the key by which
  // UpdateFrameImage judges whether this copy still fits.
  f.source = image;
  f.sourcePixels = image->pixels;
  f.x = x;
  f.y = y;
  f.width = w;
  MapPixelsToDib(f.pixels, f.bits, image->lut, n, n);
  return true;
}

bool UpdateFrameImage(int32_t frame, StudyRecord* study, int32_t index, int32_t frameSide, double zoom) {
  if (frame < 0 || frame > 3) return false;
  ScoutFrameImage& f = gScoutFrameImages[frame];
  const ImageRecord* image = ImageAt(study, index);
  if (!image) {
    FreeFrameImage(frame);
    return false;
  }
  int32_t x = 0, y = 0, w = 0;
  // Must use the same area size as LoadFrameImage, or the squares would differ and the image would
  // be resampled at every update.
  FrameImageSquare(study, image, zoom, gImageAreaRight, gImageAreaBottom, &x, &y, &w);
  // The pixel pointer is compared as well as the record, since the same record may have received a
  // new buffer.
  if (!f.side || f.source != image || f.sourcePixels != image->pixels || f.side != FrameSideAt(frameSide, zoom) ||
      f.x != x || f.y != y || f.width != w)
    return LoadFrameImage(frame, study, index, frameSide, zoom);
  // The geometry is unchanged, so a new lookup table needs only this mapping and no resampling.
  MapPixelsToDib(f.pixels, f.bits, image->lut, f.side, f.side);
  return true;
}

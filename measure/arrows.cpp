// Arrow annotations: slots, geometry, drags, presets and copying.
#include "measure/arrows.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/display_settings.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "measure/roi_edit.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/si_chunks.h"

static const double kRadiansPerDegree = 0.017453292519943295;

void DeleteArrow(ImageRecord* image, int32_t slot) {
  if (!image || slot < 0 || slot >= kArrowsPerImage) return;
  image->arrows[slot].length = 0;
  // Close the gap: the arrows keep their order and stay packed at the front.
  int32_t kept = 0;
  // With lengths 10, 20, 30, 0 and slot 1 deleted, the 30 moves to slot 1. Its old copy remains in
  // slot 2 until the last loop clears it.
  for (int32_t i = 0; i < kArrowsPerImage; i++) {
    if (image->arrows[i].length == 0) continue;
    if (kept != i) image->arrows[kept] = image->arrows[i];
    kept++;
  }
  for (int32_t i = kept; i < kArrowsPerImage; i++) image->arrows[i].length = 0;
}

void DeleteAllArrows(ImageRecord* image) {
  if (!image) return;
  for (int32_t i = 0; i < kArrowsPerImage; i++) image->arrows[i].length = 0;
}

// Length 0 is the only mark of an empty slot, so a present arrow must never be given that length.
// A null image also yields -1.
int32_t FindFreeArrowSlot(const ImageRecord* image) {
  for (int32_t i = 0; image && i < kArrowsPerImage; i++)
    if (image->arrows[i].length == 0) return i;
  return -1;
}

// Matrix width and height of the image chunk; the DIB's for an image without one.
static void MatrixSize(const ImageRecord* image, int32_t* w, int32_t* h) {
  *w = image->imageChunk ? image->imageChunk->columns : 0;
  *h = image->imageChunk ? image->imageChunk->rows : 0;
  // Width and height fall back separately, so one missing chunk value does not discard the other.
  if (*w <= 0) *w = ImageColumns(image);
  if (*h <= 0) *h = ImageRows(image);
}

int32_t PlaceNewArrow(ImageRecord* image) {
  int32_t slot = FindFreeArrowSlot(image);
  if (slot < 0) return -1;
  int32_t w, h;
  MatrixSize(image, &w, &h);
  ArrowRecord* a = &image->arrows[slot];
  // Besides the old label this clears the label rectangle, so ArrowLabelAt finds no hit for the
  // new arrow until a rectangle is stored.
  memset(a, 0, sizeof(*a));
  a->tipX = (int16_t)(w / 2);
  a->tipY = (int16_t)(h / 2);
  // Screen y grows downward, so at -45 degrees the tail lies up and to the right of the tip.
  a->angle = -45;
  a->length = (int16_t)RoundToInt(h * 0.2);
  // On a tiny matrix a fifth of the height can round to 0, which would leave the slot free.
  if (a->length <= 0) a->length = 1;
  image->activeArrow = slot;
  return slot;
}

// Tips are kept in image pixels and shown relative to the source origin: tipX 140 with sourceX 100
// and a scale of 2 gives portal x 80.
IntPoint ArrowTipPoint(const ImageRecord* image, int32_t slot) {
  const ArrowRecord& a = image->arrows[slot];
  return IntPoint{RoundToInt((a.tipX - image->sourceX) * DisplayScaleX(image)),
                  RoundToInt((a.tipY - image->sourceY) * DisplayScaleY(image))};
}

// The arrow is drawn on the screen at its own angle; its length, kept in image
// pixels, is scaled by the zoom (the scale down the image) whatever its direction.
static IntPoint AlongArrow(const ImageRecord* image, int32_t slot, double fraction) {
  const ArrowRecord& a = image->arrows[slot];
  IntPoint t = ArrowTipPoint(image, slot);
  // For length 50, zoom 2 and fraction 0.5 the distance from the tip is 50 screen pixels. Positive
  // angles turn clockwise, as y grows downward.
  double l = ImageZoom(image) * a.length * fraction, angle = a.angle * kRadiansPerDegree;
  return IntPoint{RoundToInt(cos(angle) * l + t.x), RoundToInt(sin(angle) * l + t.y)};
}

IntPoint ArrowTailPoint(const ImageRecord* image, int32_t slot) { return AlongArrow(image, slot, 1.0); }
IntPoint ArrowMidPoint(const ImageRecord* image, int32_t slot) { return AlongArrow(image, slot, 0.5); }

// The upper edges are excluded: around a point at window x 100, the values 94 to 105 hit.
bool NearArrowPoint(int32_t portal, IntPoint point, int32_t x, int32_t y) {
  if (portal < 0 || portal >= kPortals) return false;
  int32_t px = point.x + gPortalTable[portal].left, py = point.y + gPortalTable[portal].top;
  return x >= px - 6 && x < px + 6 && y >= py - 6 && y < py + 6;
}

int32_t ArrowPartAt(const ImageRecord* image, int32_t portal, int32_t x, int32_t y, int32_t* slot) {
  *slot = -1;
  if (!image) return 0;
  // The lowest slot wins where arrows overlap. Within one arrow the tip is tested first, so on a
  // very short arrow it hides the midpoint and the tail.
  for (int32_t i = 0; i < kArrowsPerImage; i++) {
    if (image->arrows[i].length == 0) continue;
    *slot = i;
    if (NearArrowPoint(portal, ArrowTipPoint(image, i), x, y)) return FindFreeArrowSlot(image) >= 0 ? 3 : 4;
    if (NearArrowPoint(portal, ArrowMidPoint(image, i), x, y)) return 1;
    if (NearArrowPoint(portal, ArrowTailPoint(image, i), x, y)) return 2;
  }
  *slot = -1;
  return 0;
}

int32_t ArrowLabelAt(const ImageRecord* image, int32_t portal, int32_t x, int32_t y) {
  if (!image || portal < 0 || portal >= kPortals) return -1;
  const PortalRecord& p = gPortalTable[portal];
  if (!(x >= p.left && x <= p.right && y >= p.top && y <= p.bottom)) return -1;
  for (int32_t i = 0; i < kArrowsPerImage; i++) {
    const ArrowRecord& a = image->arrows[i];
    if (a.length == 0) continue;
    // Right and bottom are exclusive, so an all-zero rectangle matches nothing, not even the point
    // 0, 0.
    if (x >= (int32_t)a.labelLeft && x < (int32_t)a.labelRight && y >= (int32_t)a.labelTop &&
        y < (int32_t)a.labelBottom)
      return i;
  }
  return -1;
}

// Checks the portal number before indexing the table, so the drags can use gPortalTable freely
// once this has passed. All four edges count as inside.
static bool InsidePortal(int32_t portal, int32_t x, int32_t y) {
  if (portal < 0 || portal >= kPortals) return false;
  const PortalRecord& p = gPortalTable[portal];
  return x >= p.left && x <= p.right && y >= p.top && y <= p.bottom;
}

void MoveArrowTo(ImageRecord* image, int32_t portal, int32_t x, int32_t y, int32_t slot) {
  if (!image || slot < 0 || slot >= kArrowsPerImage || !InsidePortal(portal, x, y)) return;
  IntPoint m = ArrowMidPoint(image, slot);
  m.x += gPortalTable[portal].left;
  m.y += gPortalTable[portal].top;
  ArrowRecord* a = &image->arrows[slot];
  // Angle and length stay the same, so shifting the tip shifts the midpoint equally. With the
  // midpoint at 100, the pointer at 120 and a scale of 2, the tip moves 10 image pixels.
  a->tipX = (int16_t)RoundToInt(a->tipX + (x - m.x) / DisplayScaleX(image));
  a->tipY = (int16_t)RoundToInt(a->tipY + (y - m.y) / DisplayScaleY(image));
}

void SwingArrowTail(ImageRecord* image, int32_t portal, int32_t x, int32_t y, int32_t slot) {
  if (!image || slot < 0 || slot >= kArrowsPerImage || !InsidePortal(portal, x, y)) return;
  IntPoint t = ArrowTipPoint(image, slot);
  // Both differences are in screen pixels, as the angle is kept as seen on the screen; only the
  // length is converted back to image pixels. For dx 30, dy 40 and zoom 2, the length is 25 and
  // the angle 53 degrees.
  double dx = x - (t.x + gPortalTable[portal].left), dy = y - (t.y + gPortalTable[portal].top);
  ArrowRecord* a = &image->arrows[slot];
  int32_t length = RoundToInt(sqrt(dx * dx + dy * dy) / ImageZoom(image));
  // A tail dragged onto the tip keeps a stub: length 0 would empty the slot.
  a->length = (int16_t)(length < 1 ? 1 : length > 32767 ? 32767 : length);
  a->angle = (int16_t)RoundToInt(atan2(dy, dx) * 57.29577951308232);
}

int32_t FillPresetArrows(ImageRecord* image, const char* prefix) {
  if (!image) return 0;
  // Existing arrows go first, even when the prefix turns out to have no presets; the image is then
  // left without arrows.
  DeleteAllArrows(image);
  int32_t w, h;
  MatrixSize(image, &w, &h);
  // For a height of 300, x is 60, e is 100 and f is 20, so the tips stand at y 120, 140, 160 and
  // 180, each arrow 60 long.
  int32_t x = RoundToInt(h * 0.2), e = RoundToInt(h * 0.3333333333333333), f = RoundToInt(e * 0.2);
  int32_t length = RoundToInt(h * 0.2);
  int32_t placed = 0;
  for (int32_t i = 0; i < kArrowsPerImage; i++) {
    char key[40], label[kIniTextSize];
    snprintf(key, sizeof(key), "%s%d", prefix, (int)i);
    label[0] = 0;
    ReadIniString(gProgramIniPath, "Arrows", key, "", 0, label);
    // Stopping at the first gap keeps the arrows packed at the front, as the other functions
    // expect.
    if (!label[0]) break;
    ArrowRecord* a = &image->arrows[i];
    memset(a, 0, sizeof(*a));
    a->tipX = (int16_t)x;
    a->tipY = (int16_t)RoundToInt(i * f + e + f);
    // Cosine and sine are both negative at 225 degrees, so the tail lies up and to the left of the
    // tip.
    a->angle = 225;
    a->length = (int16_t)(length > 0 ? length : 1);
    snprintf(a->label, sizeof(a->label), "%.20s", label);
    image->activeArrow = i;
    placed++;
  }
  return placed;
}

int CopyArrowsToPage(ImageRecord* source, int32_t sourcePortal) {
  if (!source || sourcePortal < 0 || sourcePortal >= kPortals) return 0;
  double side = gPortalTable[sourcePortal].bottom - gPortalTable[sourcePortal].top;
  // The portal height is the divisor for the tip fractions below, so a portal without height is
  // refused.
  if (side <= 0) return 0;
  // An out-of-range screen format falls back to entry 0 instead of indexing past the table.
  int32_t f = gScreenFormat >= 0 && gScreenFormat < kScreenFormats ? gScreenFormat : 0;
  const ScreenFormat& format = gFormatTable[f];
  double zx = DisplayScaleX(source), zy = DisplayScaleY(source);
  for (int32_t k = format.firstPortal; k < format.firstPortal + format.portalCount && k < kFormatPortals; k++) {
    ImageRecord* target = gPortalTable[k].image;
    // The source is skipped wherever it is shown, and gBlankImage is left alone so that it gets no
    // arrows.
    if (!target || target == gBlankImage || target == source) continue;
    int32_t tw, th;
    MatrixSize(target, &tw, &th);
    // The tip keeps its place in the portal: the same fraction of the target's shown
    // width across and of its shown height down.
    double shownWidth = target->sourceWidth > 0 ? target->sourceWidth : tw;
    double shownHeight = target->sourceHeight > 0 ? target->sourceHeight : th;
    for (int32_t i = 0; i < kArrowsPerImage; i++) {
      // All four records are copied, empty ones too, so the target's own arrows are replaced.
      // Label, angle and length come over unchanged; only the tip is recomputed.
      ArrowRecord a = source->arrows[i];
      // A tip 128 image pixels from the source origin at scale 2 in a portal 512 high gives 0.5;
      // on a target showing 256 pixels it lands 128 past that image's origin.
      double rx = (a.tipX - source->sourceX) * zx / side, ry = (a.tipY - source->sourceY) * zy / side;
      a.tipX = (int16_t)(RoundToInt(rx * shownWidth) + target->sourceX);
      a.tipY = (int16_t)(RoundToInt(ry * shownHeight) + target->sourceY);
      target->arrows[i] = a;
    }
  }
  return 1;
}

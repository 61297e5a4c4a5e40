// ROI records: normalising drawn boxes and deleting ROIs.
#include "measure/roi_shapes.h"

#include <cstdlib>

#include "display/render.h"

// Puts ROI boxes into left <= right, top <= bottom order, marks them present and empties ROI
// slots. A box may arrive drawn in any direction; its corners are swapped before a rectangle's
// handles are built from them. Boxes restored from a study file take the same path through a hook
// that is installed during static initialisation. Deleting a present ROI clears its flag and the
// image's active ROI.
static void OrderBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  if (*left > *right) {
    int32_t t = *left;
    *left = *right;
    *right = t;
  }
  if (*top > *bottom) {
    int32_t t = *top;
    *top = *bottom;
    *bottom = t;
  }
}

static IntRect HandleAround(int32_t x, int32_t y) { return IntRect{x - 9, y - 9, x + 9, y + 9}; }

void BuildRectRoiHandles(ImageRecord* image, int32_t roi) {
  if (!image || roi < 0 || roi >= kRectRois) return;
  RectRoi* r = &image->rectRois[roi];
  r->handles[0] = HandleAround(r->left, r->top);
  r->handles[1] = HandleAround(r->right, r->top);
  r->handles[2] = HandleAround(r->right, r->bottom);
  r->handles[3] = HandleAround(r->left, r->bottom);
}

void NormalizeRectRoi(ImageRecord* image, int32_t portal, int32_t roi) {
  if (!image || roi < 0 || roi >= kRectRois) return;
  RectRoi* r = &image->rectRois[roi];
  OrderBox(&r->left, &r->top, &r->right, &r->bottom);
  r->present = 1;
  // Runs after the ordering, since handle 0 is to be the top-left corner: a box drawn from x 80 to
  // x 20 has its left handles around 20.
  BuildRectRoiHandles(image, roi);
}

void NormalizeEllipseRoi(ImageRecord* image, int32_t portal, int32_t roi) {
  // Converts the ROI number to a slot: ellipse number 3 becomes index 1.
  int32_t index = roi - RoiEllipse1;
  if (!image || index < 0 || index >= kCircRois) return;
  CircRoi* c = &image->circRois[index];
  OrderBox(&c->left, &c->top, &c->right, &c->bottom);
  c->present = 1;
}

// The display hands over a ROI restored from the study file, its box already set.
static void NormalizeSavedRoi(ImageRecord* image, int32_t roi) {
  if (roi == RoiEllipse1 || roi == RoiEllipse2)
    NormalizeEllipseRoi(image, -1, roi);
  else
    NormalizeRectRoi(image, -1, roi);
}
static const bool sSavedRoiHookSet = (gSavedRoiHook = NormalizeSavedRoi, true);

int DeleteRectRoi(ImageRecord* image, int32_t index) {
  if (!image || index < 0 || index >= kRectRois) return 0;
  image->rectRois[index].present = 0;
  image->activeRoi = RoiNone;
  return 1;
}

int DeleteEllipseRoi(ImageRecord* image, int32_t index) {
  if (!image || index < 0 || index >= kCircRois) return 0;
  image->circRois[index].present = 0;
  image->activeRoi = RoiNone;
  return 1;
}

int DeleteArbitraryRoi(ImageRecord* image, int32_t index) {
  if (!image || index < 0 || index >= kArbitRois) return 0;
  ArbitRoi* a = &image->arbitRois[index];
  // An empty slot is left alone but still returns 1. Clearing points after the free keeps a later
  // delete from freeing the array twice.
  if (a->present) {
    a->present = 0;
    image->activeRoi = RoiNone;
    free(a->points);
    a->points = nullptr;
  }
  return 1;
}

// Zoom and pan of the scout frames on the screen: the zoom from the pointer's
// height, the pan point, the frame view transforms that follow them, and the part
// of each frame image that is shown.
#include <cmath>

#include "display/portals.h"
#include "planning/scout_config.h"
#include "planning/scout_frame_images.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/scout_zoom.h"
#include "planning/scouting.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "store/study_record.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"

namespace {

const ImageRecord* FrameRecord(int32_t f) {
  StudyRecord* study = ScoutFrameStudy(f);
  int32_t index = f >= 0 && f <= 3 ? gScoutFrames[f].imageIndex : -1;
  if (!study || !study->images || index < 0 || index >= study->imageCount) return nullptr;
  return &study->images[index];
}

int32_t BitmapWidth(const ImageRecord* image) {
  if (image && image->dibHeader && image->dibHeader->header.width > 0) return image->dibHeader->header.width;
  return gScoutScreen.study && gScoutScreen.study->columns > 0 ? gScoutScreen.study->columns : 0;
}

int32_t FrameViewOf(int32_t f) {
  const ImageChunk* c = f >= 0 && f <= 3 ? gScoutFrames[f].image : nullptr;
  return c ? ViewOfImage(c) : ViewAxial;
}

bool FrameShown(int32_t f) {
  if (!gMultiFrame) return f == 0;
  return (f == 1 || f == 2 || (f == 3 && gScoutScreen.third)) && gScoutFrames[f].imageIndex >= 0;
}

// The frame the zoom and pan drags work on: the one pressed, else the first.
int32_t DragFrame() {
  int32_t f = gScoutDrag.dragFrame;
  if (!gMultiFrame) return 0;
  return f >= 1 && f <= 3 ? f : 1;
}

double AreaWidth() { return gImageAreaRight > 0 ? gImageAreaRight : 1; }
double AreaHeight() { return gImageAreaBottom > 0 ? gImageAreaBottom : 1; }

}  // namespace

bool FramesShowOwnSeries() { return gScoutSeries[1] != nullptr || gScoutSeries[2] != nullptr; }

void SetScoutFrameView(int32_t f) {
  if (f < 0 || f > 3) return;
  // The view the frame's copy of its image is made for, so the stacks lie on it.
  gScoutFrameViews[f] = ScoutFrameViewOf(ScoutFrameRect(f), ScoutFrameStudy(f), FrameRecord(f), gScoutZoom.zoom,
                                         AreaWidth(), AreaHeight());
}

void UpdateScoutFrameViews() {
  for (int32_t f = 0; f <= 3; f++) SetScoutFrameView(f);
}

void SetZoomFromPointer(int32_t y) {
  double low = gScoutZoom.lowerBound, high = gScoutZoom.upperBound;
  if (!(high > low)) high = low;
  double zoom = ZoomAtHeight(y, gImageAreaBottom, low, high);
  if (!(zoom > 0)) zoom = low > 0 ? low : 1.0;  // never a zero zoom to divide by
  gScoutZoom.zoom = zoom;
  int32_t f = DragFrame();
  int32_t w = BitmapWidth(FrameRecord(f));
  int32_t visible = VisibleWidthAtZoom(w, zoom);
  if (visible > w) visible = w;
  for (int32_t view = 0; view < 3; view++) {
    ScoutImageView* v = ScoutViewOf(ScoutFrameStudy(f), view);
    if (v) v->visibleWidth = visible;
  }
  if (zoom < 1) SetPanPoint(RoundToInt(AreaWidth() / 2), RoundToInt(AreaHeight() / 2));
  UpdateScoutFrameViews();
}

void SetPanPoint(int32_t x, int32_t y) {
  double px = x < 0 ? 0 : x > AreaWidth() ? AreaWidth() : x;
  double py = y < 0 ? 0 : y > AreaHeight() ? AreaHeight() : y;
  if (!gMultiFrame) {
    for (int32_t view = 0; view < 3; view++) {
      ScoutImageView* v = ScoutViewOf(gScoutScreen.study, view);
      if (v) *v = ScoutImageView{v->visibleWidth, 1, px, py};
    }
  } else {
    ScoutImageView* v = ScoutViewOf(ScoutFrameStudy(DragFrame()), FrameViewOf(DragFrame()));
    if (v) *v = ScoutImageView{v->visibleWidth, 1, px, py};
  }
  UpdateScoutFrameViews();
}

void ScoutPanPoint(int32_t* x, int32_t* y) {
  const ScoutImageView* v = ScoutViewOf(ScoutFrameStudy(DragFrame()), FrameViewOf(DragFrame()));
  *x = RoundToInt(v && v->panSet ? v->panX : AreaWidth() / 2);
  *y = RoundToInt(v && v->panSet ? v->panY : AreaHeight() / 2);
}

void RefreshFrameImages(int32_t flag) {
  // The frame images are drawn from their bitmaps at every painting pass; what
  // they need again is their view transform, and a fresh rendering.
  int32_t f = DragFrame();
  int32_t index = gScoutFrames[f].imageIndex;
  int32_t view = FrameViewOf(f);
  for (int32_t g = gMultiFrame ? 1 : 0; g <= (gMultiFrame ? 3 : 0); g++) {
    if (!FrameShown(g)) continue;
    bool again = g == f || !flag || FrameViewOf(g) == view || gScoutFrames[g].imageIndex == index;
    if (!again) continue;
    SetScoutFrameView(g);
  }
}

void ReadFrameZoom(int32_t f) {
  if (!FramesShowOwnSeries() || f < 1 || f > 3) return;
  double v = 0;
  if (ReadScoutEditNumber(55, &v) && v > 0 && std::isfinite(v)) gScoutFrameZoom[f - 1] = v;
}

void ApplyScoutZoom(double zoom) {
  double low = gScoutZoom.lowerBound, high = gScoutZoom.upperBound;
  if (!std::isfinite(zoom)) return;
  if (zoom < low) zoom = low;
  if (zoom > high) zoom = high;
  SetZoomFromPointer(HeightOfZoom(zoom, gImageAreaBottom, low, high));
  RefreshFrameImages(0);
}

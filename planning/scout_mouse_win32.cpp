// The mouse on the scouting screen: the stacks' handles taken, dragged and let go.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/portal_mapping.h"
#include "display/portals.h"
#include "planning/live_readback.h"
#include "planning/prescription_file.h"
#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/scouting.h"
#include "planning/slice_order.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "planning/stack_init.h"
#include "shell/main_window.h"
#include "shell/menu_state_win32.h"
#include "shell/operating_mode.h"
#include "shell/program_lock_win32.h"
#include "store/errors.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"

namespace {
const double kPi = 3.141592653589793;
}  // namespace


int32_t ScoutHandleAt(const ScoutStack* s, int32_t x, int32_t y) {
  if (!s) return -1;
  static const int order[] = {0, 1, 12, 2, 3, 6, 5, 4, 7, 8, 9, 10, 14, 15, 13};
  for (int h : order) {
    const StackHandle& hd = s->handles[h];
    if (hd.visible && RegionContainsPoint(&hd.hitRegion, x, y)) return h;
  }
  return -1;
}

int32_t DragStateOfHandle(int32_t h) {
  switch (h) {
    case 0: return 1;
    case 1: return 2;
    case 12: return 6;
    case 2: return 7;
    case 6: return 5;
    case 5: return 4;
    case 4: return 3;
    case 7: return 14;
    case 8: return 15;
    case 9: return 9;
    case 10: return 10;
    case 14: return 11;
    case 15: return 12;
    case 13: return 8;
    default: return 0;
  }
}

// The hidden pointer of the field-of-view and interval drags: the point whose
// projection gives the value back.
void PlaceScoutVirtualCursor(int32_t state, double value, int32_t* x, int32_t* y) {
  double a = state == 5 ? gActiveStack->RefAngle : gActiveStack->RefAngle - kPi / 2;
  double v = value * 100;
  int32_t bx = RoundToInt(-v * cos(a)), by = RoundToInt(-v * sin(a));
  int32_t W = gImageAreaRight - 1 > 0 ? gImageAreaRight - 1 : 1, H = gImageAreaBottom - 1 > 0 ? gImageAreaBottom - 1 : 1;
  int32_t wx = (int32_t)floor((double)bx / W), wy = (int32_t)floor((double)by / H);
  *x = bx - wx * W;
  *y = by - wy * H;
  gScoutDrag.areaWidth = W + 1;
  gScoutDrag.areaHeight = H + 1;
  if (state == 5) {
    gScoutDrag.fovWrapX = wx;
    gScoutDrag.fovWrapY = wy;
  } else {
    gScoutDrag.intervalWrapX = wx;
    gScoutDrag.intervalWrapY = wy;
  }
}

void ScoutLButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScoutScreen.up || !gActiveStack) return;
  ScoutStack* s = gActiveStack;
  int32_t px = x, py = y;
  PointerToFrame(gMultiFrame ? 1 : 0, &px, &py);
  int32_t h = ScoutHandleAt(s, px, py);
  if (h == 3) {
    ScoutCommand(2, 0);
    return;
  }
  int32_t state = DragStateOfHandle(h);
  if (!state) return;
  gScoutDrag.state = state;
  gScoutScreen.handle = h;
  gScoutScreen.pointer = IntPoint{x, y};
  gScoutScreen.dragView = ViewOfAngles(s->Theta, s->Phi, s->Psi);
  gScoutDisplay.thicknessDrag = state == 3;
  // The first handle taken on the three frames fixes the reference image: the frame
  // under the point, and every stack is put on its centre.
  if (gMultiFrame && gCurrentRefImage < 0) {
    for (int f = 1; f <= 3; f++) {
      const ScoutRect& r = gScoutFrameRects[f];
      if (!gScoutFrames[f].image || x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
      gCurrentRefImage = gScoutFrames[f].imageIndex;
      CenterStacksOnReference();
      PaintScoutPortal();
      break;
    }
  }
  gScoutScreen.instructions = 0;
  SetCapture((HWND)window);
  if (!gMultiFrame && (state == 4 || state == 5)) {
    // The pointer goes where its projection gives the current value.
    int32_t vx = 0, vy = 0;
    PlaceScoutVirtualCursor(state, state == 5 ? s->Fov : s->Interval, &vx, &vy);
    POINT p = {vx, vy};
    ClientToScreen((HWND)window, &p);
    SetCursorPos(p.x, p.y);
  }
}

void ScoutMouseMove(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScoutScreen.up || !gActiveStack) return;
  ScoutStack* s = gActiveStack;
  int32_t fx = x, fy = y;
  PointerToFrame(gMultiFrame ? 1 : 0, &fx, &fy);
  gScoutScreen.pointer = IntPoint{x, y};
  switch (gScoutDrag.state) {
    case 0:
      gScoutDisplay.pointer = IntPoint{fx, fy};
      PaintScoutPortal();
      return;
    case 1:
    case 6:
    case 8:
      MoveStack(s, x, y);
      break;
    case 2:
    case 7:
      RotateStackToPoint(s, fx, fy, gScoutDrag.state == 7 ? 1 : 0);
      UpdateActiveStack(0, 0);
      break;
    case 3:
      DragThickness(s, x, y);
      break;
    case 4:
      DragInterval(s, x, y);
      UpdateActiveStack(0, 0);
      break;
    case 5:
      DragFov(s, x, y);
      UpdateActiveStack(0, 0);
      break;
    case 9:
    case 10:
      DragSliceCount(x, y, 1);
      break;
    case 11:
    case 12:
      DragSliceCount(x, y, 2);
      break;
    case 14:
      DragSlabThickness(s, x, y);
      break;
    case 15:
      DragSlabOversampling(s, x, y);
      break;
    default:
      return;
  }
  PaintScoutPortal();
  ShowScoutStackValues();
}

void ScoutLButtonUp(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScoutScreen.up) return;
  if (gScoutDrag.state) ReleaseCapture();
  gScoutDrag.state = 0;
  gScoutDrag.clamped = 0;
  gScoutDisplay.bold = 0;
  gScoutDisplay.thicknessDrag = 0;
  gScoutScreen.handle = -1;
  PaintScoutPortal();
  ShowScoutListing();
}

void ScoutRButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScoutScreen.up) return;
  if (!gMultiFrame && x >= 0 && y >= 0 && x < gScoutScreen.side && y < gScoutScreen.side) {
    CenterStackOnImage(gScoutFrames[0].imageIndex);
    ShowScoutListing();
  }
  PaintScoutPortal();
}

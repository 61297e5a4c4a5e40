// The mouse on the scouting screen: the stacks' handles taken, dragged and let go,
// another stack picked up, the scout image windowed, zoomed and panned, and the
// frame to page chosen with the right button.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display/image_update.h"
#include "display/portals.h"
#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/scout_zoom.h"
#include "planning/scouting.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "state/main_window.h"
#include "state/window_objects_win32.h"
#include "state/menu_state_win32.h"
#include "display/pointer_win32.h"
#include "store/errors.h"
#include "store/si_chunks.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"
#include "planning/scout_panel_win32.h"

namespace {

const char* const kCaptions[20] = {"",       "Pan",    "Rotate", "Thickness", "Interval", "FoV",  "Pan2",
                                   "Rotate2", "Pan3",  "Slices", "Slices",    "Slices",   "Slices", "",
                                   "SlabThickAdjust", "SlabOverAdjust", "Step", "Window Study", "Zoom Study",
                                   "Pan Study"};

const char* Caption(int32_t state) {
  if (state == 17 && gMultiFrame) return "Window View";
  if (state == 19 && gMultiFrame) return "Pan View";
  return state >= 0 && state < 20 ? kCaptions[state] : "";
}

void ShowCaption(int32_t state) { SetModeIndicator(Caption(state)); }

int32_t FrameOfHandle(int32_t h) { return HandleFrame(h); }

int32_t FrameOfState(int32_t state) {
  if (!gMultiFrame) return 0;
  if (state == 6 || state == 7 || state == 11 || state == 12) return 2;
  return state == 8 ? 3 : 1;
}

bool InRect(const ScoutRect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A client point on the handle of the stack. On the three frames a handle takes
// the pointer only inside its own frame.
bool HitHandle(const ScoutStack* s, int32_t h, int32_t x, int32_t y) {
  if (!s || h < 0 || h >= kStackHandles || !s->handles[h].visible) return false;
  int32_t f = FrameOfHandle(h);
  if (gMultiFrame && !InRect(ScoutFrameRect(f), x, y)) return false;
  int32_t fx = x, fy = y;
  PointerToFrame(f, &fx, &fy);
  return HandleContainsPoint(s, h, &gScoutFrames[f], IntPoint{fx, fy}) != 0;
}

// A frame point of a frame to client coordinates.
IntPoint FrameToClient(int32_t f, IntPoint p) {
  UseFrameView(f);
  FrameToView(&p.x, &p.y);
  return p;
}

void MoveCursorTo(IntPoint client) {
  POINT p = {client.x, client.y};
  ClientToScreen((HWND)gMainWindow, &p);
  SetCursorPos(p.x, p.y);
}

void CaptureMouse() {
  ClipCursorToImageArea();
  SetCapture((HWND)gMainWindow);
}

// Puts the pointer where the zoom drag gives the current zoom back.
void CursorToZoomHeight(int32_t x) {
  MoveCursorTo(IntPoint{x, HeightOfZoom(gScoutZoom.zoom, gImageAreaBottom, gScoutZoom.lowerBound, gScoutZoom.upperBound)});
}

// The lower-right fifth of a frame, where a press zooms.
bool InZoomCorner(const ScoutRect& r, int32_t x, int32_t y) {
  int32_t side = r.right - r.left;
  return x >= r.left + RoundToInt(0.8 * side) && x < r.right && y >= r.top + RoundToInt(0.8 * side) && y < r.bottom;
}

// The stack whose step handle (11) the radial drag takes: the one after the active.
ScoutStack* StepStack() {
  ScoutStack* a = gActiveStack;
  return a && a->next && a->next != a ? a->next : nullptr;
}

// The hover flags of every stack for the pointer, without painting.
void RefreshHover() {
  ScoutStack* s = gFirstStack;
  for (int guard = 0; s && guard < 1024; guard++) {
    if (s == gActiveStack || (gScoutDisplay.allStacks && gCursorType != CursorScoutPlane)) UpdateScoutStackHandles(s);
    s = s->next;
    if (s == gFirstStack) break;
  }
}

// After the first painting pass of a drag that moved the stacks, the pointer goes
// onto the handle being dragged.
void RepositionOnHandle() {
  if (!gScoutDrag.reposition) return;
  gScoutDrag.reposition = 0;
  ScoutStack* s = gScoutDrag.handleStack ? StepStack() : gActiveStack;
  int32_t h = gScoutDrag.handle;
  if (!s || h < 0 || h >= kStackHandles || !s->handles[h].visible) return;
  if (h == HandleFirstSliceBand || h == HandleLastSliceBand || h == HandleFirstSliceBand2 || h == HandleLastSliceBand2)
    return;
  if (!gMultiFrame && (h == HandleFov || h == HandleInterval)) return;  // the hidden pointer stays put
  const StackHandle& hd = s->handles[h];
  if (hd.x < 0 || hd.y < 0) return;
  MoveCursorTo(FrameToClient(FrameOfHandle(h), IntPoint{hd.x, hd.y}));
}

// Prepares a handle drag: the pointer onto the handle, the mouse captured, the
// panel's status cleared, and on the three frames the first handle taken fixes
// the reference image.
void InitializeCursorControl(IntPoint point) {
  int32_t state = gScoutDrag.state;
  gScoutScreen.instructions = 0;
  IntPoint client = point;
  bool screenRelated = !gMultiFrame && (state == 4 || state == 5 || (state >= 9 && state <= 12));
  if (!screenRelated) client = FrameToClient(FrameOfState(state), point);
  MoveCursorTo(client);
  CaptureMouse();
  if (HWND status = ScoutControl(27)) SetWindowTextA(status, "");
  if (HWND list = ScoutControl(25)) SendMessageA(list, LB_RESETCONTENT, 0, 0);
  EnableScoutControl(30, false);
  if (gCurrentRefImage >= 0) return;
  int32_t frame = -1;
  for (int32_t f = 1; f <= 3 && gMultiFrame; f++)
    if (gScoutFrames[f].imageIndex >= 0 && InRect(ScoutFrameRect(f), client.x, client.y)) frame = f;
  if (frame > 0) {
    gCurrentRefImage = gScoutFrames[frame].imageIndex;
    gScoutStudy = gScoutScreen.study;
    CenterStacksOnReference();
  } else {
    char text[96];
    snprintf(text, sizeof(text), "Reference image not set, Center = (%d,%d)", (int)client.x, (int)client.y);
    ReportError("InitializeCursorControl", text, ReportTrace);
  }
  gScoutDrag.reposition = 1;
  PaintScoutPortal();
  RepositionOnHandle();
  PaintScoutInfoPanel();
  if (HWND list = ScoutControl(25)) SendMessageA(list, WM_SETFONT, (WPARAM)gScoutScreen.panelFont, TRUE);
}

// Starts the drag of a handle of the active stack (or, for the step handle, of the
// stack after it).
void StartHandleDrag(int32_t state, int32_t h, IntPoint point) {
  gScoutDrag.state = state;
  gScoutDrag.handle = h;
  gScoutDrag.handleStack = state == 16 ? 1 : 0;
  gScoutScreen.handle = h;
  gScoutDisplay.thicknessDrag = state == 3;
  InitializeCursorControl(point);
}

IntPoint HandlePoint(const ScoutStack* s, int32_t h) { return IntPoint{s->handles[h].x, s->handles[h].y}; }

// The hidden pointer of the single-frame field-of-view and interval drags: put where
// it gives the current value back, with the drag's wrap counters.
IntPoint PlaceHiddenPointer(int32_t state) {
  ScoutStack* s = gActiveStack;
  int32_t x = 0, y = 0;
  PlaceScoutVirtualCursor(state, state == 5 ? s->Fov : s->Interval, &x, &y);
  return IntPoint{x, y};
}

// Window level and width from the pointer, 0 .. 4095 each.
int32_t WindowValue(int32_t v, double scale) {
  double w = (v - gImageAreaLeft) * scale;
  if (!(w > 0)) return 0;
  return w > 4095 ? 4095 : (int32_t)w;
}

ImageRecord* FrameImageRecord(int32_t f) {
  StudyRecord* study = gScoutScreen.study;
  int32_t index = f >= 0 && f <= 3 ? gScoutFrames[f].imageIndex : -1;
  if (!study || !study->images || index < 0 || index >= study->imageCount) return nullptr;
  return &study->images[index];
}

// Counts the moves of a drag; the bold display of a new stack ends after a few.
void CountMove(int32_t state) {
  if (!gScoutDisplay.bold) return;
  if (state == 1 && ++gScoutDrag.panMoves >= 3) gScoutDisplay.bold = 0;
  if (state == 2 && ++gScoutDrag.rotateMoves >= 2) gScoutDisplay.bold = 0;
  if (state >= 3 && state <= 12 && ++gScoutDrag.otherMoves > 1) gScoutDisplay.bold = 0;
}

// The pointer after a move of the single-frame field-of-view or interval drag: at
// a limit held on the limit, else wrapped around the image area's edges.
void WrapDragCursor(int32_t x, int32_t y, int32_t state) {
  ScoutStack* s = gActiveStack;
  if (!s) return;
  if (gScoutDrag.clamped) {
    MoveCursorTo(PlaceHiddenPointer(state));
    return;
  }
  int32_t* wrapX = state == 5 ? &gScoutDrag.fovWrapX : &gScoutDrag.intervalWrapX;
  int32_t* wrapY = state == 5 ? &gScoutDrag.fovWrapY : &gScoutDrag.intervalWrapY;
  int32_t W = gImageAreaRight, H = gImageAreaBottom, to = 0;
  IntPoint at = {x, y};
  bool jump = false;
  if (WrapPointerAxis(x, W, 0, W - 1, wrapX, &gScoutDrag.warpedX, &to)) at.x = to, jump = true;
  if (WrapPointerAxis(y, H, 1, H - 2, wrapY, &gScoutDrag.warpedY, &to)) at.y = to, jump = true;
  if (jump) MoveCursorTo(at);
}

void EndDragCapture() {
  ReleaseCapture();
  ReleaseCursorClip();
  ShowCursorFully();
}

}  // namespace

int32_t ScoutFrameAtPoint(int32_t x, int32_t y) {
  if (!gScoutScreen.up) return -1;
  if (!gMultiFrame) return InRect(ScoutFrameRect(0), x, y) ? 0 : -1;
  for (int32_t f = 1; f <= 3; f++) {
    if (f == 3 && !gScoutScreen.third) break;
    if (InRect(ScoutFrameRect(f), x, y)) return f;
  }
  return -1;
}

// The first stack but the active one whose move handle on frame 1 (kind 1) or frame
// 2 (kind 2) holds the point.
ScoutStack* FindStackPanHandle(int32_t x, int32_t y, int32_t* kind) {
  ScoutStack* s = gFirstStack;
  for (int guard = 0; s && guard < 1024; guard++) {
    if (s != gActiveStack) {
      if (HitHandle(s, HandleMove, x, y)) {
        *kind = 1;
        return s;
      }
      if (gMultiFrame && HitHandle(s, HandleMoveFrame2, x, y)) {
        *kind = 2;
        return s;
      }
    }
    s = s->next;
    if (s == gFirstStack) break;
  }
  return nullptr;
}

// The hidden pointer of the field-of-view and interval drags: the point whose
// projection gives the value back.
void PlaceScoutVirtualCursor(int32_t state, double value, int32_t* x, int32_t* y) {
  int32_t W = gImageAreaRight > 1 ? gImageAreaRight : 2, H = gImageAreaBottom > 1 ? gImageAreaBottom : 2;
  int32_t wx = 0, wy = 0;
  PlaceVirtualPointer(state, value, gActiveStack ? gActiveStack->RefAngle : 0, W, H, x, y, &wx, &wy);
  gScoutDrag.areaWidth = W;
  gScoutDrag.areaHeight = H;
  if (state == 5) {
    gScoutDrag.fovWrapX = wx;
    gScoutDrag.fovWrapY = wy;
  } else {
    gScoutDrag.intervalWrapX = wx;
    gScoutDrag.intervalWrapY = wy;
  }
}

int32_t ScoutHandleAt(const ScoutStack* s, int32_t x, int32_t y) {
  if (!s) return -1;
  static const int order[] = {0, 1, 12, 2, 3, 6, 5, 4, 7, 8, 9, 10, 14, 15, 13};
  for (int h : order)
    if (HitHandle(s, h, x, y)) return h;
  return -1;
}

int32_t DragStateOfHandle(int32_t h) {
  int32_t state = HandleDragState(h);
  return state > 0 ? state : 0;
}

void ApplyWindowToView(ImageRecord* image) {
  StudyRecord* study = gScoutScreen.study;
  if (!image || !study || !study->images) return;
  int32_t level = image->windowLevel, width = image->windowWidth;
  const ImageChunk* chunk = image->imageChunk;
  int32_t view = chunk ? ViewOfImage(chunk) : -1;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* other = &study->images[i];
    if (other == image) continue;
    if (gMultiFrame && (!other->imageChunk || ViewOfImage(other->imageChunk) != view)) continue;
    other->windowLevel = level;
    other->windowWidth = width;
    update_image(other);
  }
  update_image(image);
}

void SetScoutCursorShape() {
  HWND window = (HWND)gMainWindow;
  if (gSliceBandCursor) {
    double angle = 0;
    GetEditAngle(gSliceBandCursor == 2 ? 33 : 17, &angle, 180);
    static const LPCSTR kShapes[4] = {IDC_SIZENS, IDC_SIZENWSE, IDC_SIZEWE, IDC_SIZENESW};
    SetClassLongPtrA(window, GCLP_HCURSOR, 0);
    SetCursor(LoadCursorA(nullptr, kShapes[SliceBandCursorShape(RoundToInt(angle))]));
    return;
  }
  if (gScoutDrag.state == 17) {
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    return;
  }
  if (gScoutDrag.state == 18 || gScoutDrag.state == 19) {
    SetZoomPanCursor(0);
    return;
  }
  if (NoHandleUnderPointer()) {
    IntPoint p = gScoutScreen.pointer;
    int32_t f = ScoutFrameAtPoint(p.x, p.y);
    if (f >= 0 && InZoomCorner(ScoutFrameRect(f), p.x, p.y))
      SetZoomPanCursor(1);
    else
      SetArrowCursor();
    return;
  }
  SetClassLongPtrA(window, GCLP_HCURSOR, 0);
  SetCursor(gCrossCursor ? gCrossCursor : LoadCursorA(nullptr, IDC_CROSS));
}

void GetEditAngle(int32_t control, double* out, int32_t modulus) {
  double v = 0;
  int32_t a = ReadScoutEditNumber(control, &v) && std::isfinite(v) && fabs(v) < 2e9 ? (int32_t)v : 0;
  if (modulus > 0) {
    a %= modulus;
    if (a < 0) a += modulus;
  }
  *out = a;
}

void ScoutLButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScoutScreen.up || !gActiveStack) return;
  gScoutDrag.pressX = x;
  gScoutDrag.pressY = y;
  gScoutDrag.pressTime = (int32_t)clock();
  gScoutScreen.pointer = IntPoint{x, y};
  gScoutClientPointer = IntPoint{x, y};
  if (gScoutDrag.state == 19) {
    // A press while panning goes back to zooming, at the height of the zoom.
    gScoutDrag.state = 18;
    SetZoomPanCursor(1);
    CaptureMouse();
    CursorToZoomHeight(x);
    SetZoomPanCursor(0);
    ShowCaption(18);
    return;
  }
  ScoutStack* s = gActiveStack;
  IntPoint press = {x, y};
  auto hit = [&](int32_t h) { return HitHandle(s, h, x, y); };
  if (hit(HandleMove) || gScoutDrag.newStack == 1) {
    StartHandleDrag(1, HandleMove, HandlePoint(s, HandleMove));
  } else if (hit(HandleRotate)) {
    gScoutScreen.dragView = ViewOfAngles(s->Theta, s->Phi, s->Psi);
    if (gScoutDrag.newStack == 2) gScoutDrag.newStack = 3;
    StartHandleDrag(2, HandleRotate, HandlePoint(s, HandleRotate));
  } else if (gMultiFrame && hit(HandleMoveFrame2)) {
    StartHandleDrag(6, HandleMoveFrame2, HandlePoint(s, HandleMoveFrame2));
  } else if (gMultiFrame && hit(HandleRotateFrame2)) {
    gScoutScreen.dragView = ViewOfAngles(s->Theta, s->Phi, s->Psi);
    StartHandleDrag(7, HandleRotateFrame2, HandlePoint(s, HandleRotateFrame2));
  } else if (hit(HandleAddStack)) {
    // A new stack, which Add Stack hands to the pointer: the stack follows it until
    // this press's release places it (any press does while it waits).
    gScoutDrag.newStack = 1;
    SetHandleState(s, HandleAddStack, 1, 0);
    gScoutDrag.panMoves = gScoutDrag.rotateMoves = gScoutDrag.otherMoves = 0;
    SendMessageA((HWND)window, WM_COMMAND, 2, 0);
    if (!gScoutDrag.state) SetModeIndicator("");
    return;
  } else if (hit(HandleFov) || hit(HandleInterval)) {
    int32_t state = hit(HandleFov) ? 5 : 4;
    int32_t h = state == 5 ? HandleFov : HandleInterval;
    if (gMultiFrame) {
      StartHandleDrag(state, h, HandlePoint(s, h));
    } else {
      IntPoint hidden = PlaceHiddenPointer(state);
      HideCursorFully();
      StartHandleDrag(state, h, hidden);
    }
  } else if (hit(HandleThickness)) {
    StartHandleDrag(3, HandleThickness, HandlePoint(s, HandleThickness));
  } else if (hit(HandleSlabThickness)) {
    StartHandleDrag(14, HandleSlabThickness, HandlePoint(s, HandleSlabThickness));
  } else if (hit(HandleSlabOversampling)) {
    StartHandleDrag(15, HandleSlabOversampling, HandlePoint(s, HandleSlabOversampling));
  } else if (hit(HandleFirstSliceBand) || hit(HandleLastSliceBand) ||
             (gMultiFrame && (hit(HandleFirstSliceBand2) || hit(HandleLastSliceBand2)))) {
    int32_t h = hit(HandleFirstSliceBand)  ? HandleFirstSliceBand
                : hit(HandleLastSliceBand) ? HandleLastSliceBand
                : hit(HandleFirstSliceBand2) ? HandleFirstSliceBand2
                                             : HandleLastSliceBand2;
    // The bands have no centre of their own: the pointer stays where it pressed.
    IntPoint at = press;
    if (gMultiFrame) PointerToFrame(FrameOfHandle(h), &at.x, &at.y);
    StartHandleDrag(HandleDragState(h), h, at);
  } else if (gMultiFrame && gScoutScreen.third && hit(HandleMoveFrame3)) {
    StartHandleDrag(8, HandleMoveFrame3, HandlePoint(s, HandleMoveFrame3));
  } else if (gCursorType == CursorRadial && StepStack() && HitHandle(StepStack(), HandleRadialStep, x, y)) {
    StartHandleDrag(16, HandleRadialStep, HandlePoint(StepStack(), HandleRadialStep));
  } else {
    int32_t kind = 0;
    ScoutStack* other = FindStackPanHandle(x, y, &kind);
    if (other) {
      gActiveStack = other;
      ScrollFrameImage(0, other->RefImgNum);
      int32_t h = kind == 1 ? HandleMove : HandleMoveFrame2;
      PaintScoutPortal();  // the handles of the new active stack
      StartHandleDrag(kind == 1 ? 1 : 6, h, HandlePoint(other, h));
    } else {
      int32_t f = ScoutFrameAtPoint(x, y);
      gScoutDrag.dragFrame = f;
      if (f < 0) return;
      if (InZoomCorner(ScoutFrameRect(f), x, y)) {
        gScoutDrag.state = 18;
        if (FramesShowOwnSeries() && f >= 1) gScoutZoom.zoom = gScoutFrameZoom[f - 1];
        SetZoomPanCursor(1);
        CaptureMouse();
        CursorToZoomHeight(x);
      } else {
        gScoutDrag.state = 17;
        SetArrowCursor();
        CaptureMouse();
        ImageRecord* image = FrameImageRecord(f);
        if (image)
          MoveCursorTo(IntPoint{RoundToInt(image->windowLevel / gScreenScaleX + gImageAreaLeft),
                                RoundToInt(image->windowWidth / gScreenScaleY + gImageAreaLeft)});
      }
    }
  }
  ShowCaption(gScoutDrag.state);
}

void ScoutMouseMove(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScoutScreen.up || !gActiveStack) return;
  ScoutStack* s = gActiveStack;
  gScoutScreen.pointer = IntPoint{x, y};
  gScoutClientPointer = IntPoint{x, y};
  int32_t state = gScoutDrag.state;
  switch (state) {
    case 0: {
      int32_t fx = x, fy = y;
      PointerToFrame(gMultiFrame ? 1 : 0, &fx, &fy);
      gScoutDisplay.pointer = IntPoint{fx, fy};
      RefreshHover();
      if (HandleHoverChanged()) PaintScoutPortal();
      SetScoutCursorShape();
      return;
    }
    case 1:
    case 6:
    case 8: {
      ScoutRect r = ScoutFrameRect(state == 1 ? (gMultiFrame ? 1 : 0) : state == 6 ? 2 : 3);
      x = x < r.left ? r.left : x >= r.right ? r.right - 1 : x;
      y = y < r.top ? r.top : y >= r.bottom ? r.bottom - 1 : y;
      MoveStack(s, x, y);
      PaintScoutPortal();
      PaintScoutInfoPanel();
      break;
    }
    case 2:
    case 7:
      if (!gMultiFrame) PointerToFrame(0, &x, &y);  // on the three frames the turn lifts the pointer itself
      RotateStackToPoint(s, x, y, state == 7 ? 1 : 0);
      UpdateActiveStack(0, 0);
      PaintScoutPortal();
      ShowScoutStackValues();
      break;
    case 3: {
      double before = s->Thick;
      DragThickness(s, x, y);
      if (gSlabState.threeD) {
        s->Interval = s->Thick;
        gScoutLimits.interval = gScoutLimits.minInterval = gScoutLimits.maxInterval = s->Thick;
        if (before > 0) {
          double slab = gSlabState.slabThick * s->Thick / before;
          gSlabState.slabThick = ClampDouble(gSlabState.minSlabThick, slab, gSlabState.maxSlabThick);
        }
      }
      if (!gMultiFrame) {
        // The interval follows a wider slice: re-derived from its own hidden pointer.
        int32_t ix = 0, iy = 0;
        PlaceScoutVirtualCursor(4, s->Interval, &ix, &iy);
        DragInterval(s, ix, iy);
        gScoutDrag.clamped = 0;
        UpdateActiveStack(0, 0);
      }
      PaintScoutPortal();
      ShowScoutStackValues();
      break;
    }
    case 4:
    case 5:
      if (state == 4)
        DragInterval(s, x, y);
      else
        DragFov(s, x, y);
      UpdateActiveStack(0, 0);
      PaintScoutPortal();
      ShowScoutStackValues();
      if (!gMultiFrame) {
        WrapDragCursor(x, y, state);
        Sleep(30);
      }
      break;
    case 9:
    case 10:
    case 11:
    case 12:
      DragSliceCount(x, y, state <= 10 ? 1 : 2);
      PaintScoutPortal();
      PaintScoutInfoPanel();
      ShowScoutStackValues();
      break;
    case 14:
    case 15:
      if (state == 14)
        DragSlabThickness(s, x, y);
      else
        DragSlabOversampling(s, x, y);
      PaintScoutPortal();
      ShowScoutStackValues();
      break;
    case 16:
      PointerToFrame(0, &x, &y);
      DragRadialStep(x, y);
      BuildRadialStacks(0, LayoutFrame());
      PaintScoutPortal();
      ShowScoutStackValues();
      break;
    case 17: {
      ImageRecord* image = FrameImageRecord(gScoutDrag.dragFrame);
      if (image) {
        image->windowLevel = WindowValue(x, gScreenScaleX);
        image->windowWidth = WindowValue(y, gScreenScaleY);
        ApplyWindowToView(image);
      }
      PaintScoutPortal();
      break;
    }
    case 18:
      SetZoomFromPointer(y);
      ShowScoutStackValues();
      SendMessageA((HWND)window, WM_COMMAND, MAKEWPARAM(55, 0x200), 0);
      PaintScoutPortal();
      break;
    case 19:
      SetPanPoint(x, y);
      RefreshFrameImages(1);
      PaintScoutPortal();
      break;
    default:
      return;
  }
  CountMove(state);
}

void ScoutLButtonUp(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScoutScreen.up) return;
  int32_t state = gScoutDrag.state;
  // The release of a press that started no drag (the add-stack handle, a press
  // beside the frames) leaves the new-stack sequence where it is.
  if (!state) return;
  EndDragCapture();
  ScoutStack* s = gActiveStack;
  IntPoint final = {x, y};
  auto onHandle = [&](int32_t h) {
    if (s && s->handles[h].x >= 0 && s->handles[h].y >= 0)
      final = FrameToClient(FrameOfHandle(h), HandlePoint(s, h));
  };
  switch (state) {
    case 1:
      if (gScoutDrag.newStack == 1) {
        PaintScoutPortal();  // the handles at the stack's new place
        onHandle(HandleRotate);
        gScoutDrag.newStack = 2;
      }
      break;
    case 2:
      PaintScoutPortal();
      onHandle(gScoutDrag.newStack == 3 ? HandleAddStack : HandleRotate);
      break;
    case 3: onHandle(HandleThickness); break;
    case 4: onHandle(HandleInterval); break;
    case 5: onHandle(HandleFov); break;
    case 7: onHandle(HandleRotateFrame2); break;
    case 14: onHandle(HandleSlabThickness); break;
    case 15: onHandle(HandleSlabOversampling); break;
    case 17:
    case 19:
      final = IntPoint{gScoutDrag.pressX, gScoutDrag.pressY};
      break;
    case 18:
      gScoutDrag.state = 19;
      if (gScoutZoom.zoom > 1) {
        ShowCaption(19);
        CaptureMouse();
        gScoutDrag.pressX = x;
        gScoutDrag.pressY = y;
        int32_t px = 0, py = 0;
        ScoutPanPoint(&px, &py);
        MoveCursorTo(IntPoint{px, py});
        SetZoomPanCursor(0);
        return;
      }
      // Nothing to pan at this zoom: the pan ends at once.
      SendMessageA((HWND)window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
      return;
    default:
      break;
  }
  gScoutDrag.clamped = 0;
  gScoutDrag.warpedX = gScoutDrag.warpedY = 0;
  if (gScoutDrag.newStack != 2) {
    gScoutDrag.newStack = 0;
    gScoutDisplay.bold = 0;
  }
  gScoutDrag.state = 0;
  gScoutDrag.handle = -1;
  gScoutDrag.handleStack = 0;
  gScoutDisplay.thicknessDrag = 0;
  gScoutScreen.handle = -1;
  SetModeIndicator("");
  MoveCursorTo(final);
  PaintScoutPortal();
  ShowScoutListing();
}

void ScoutRButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y) {
  if (!gScoutScreen.up) return;
  if (gScoutDrag.state == 19) {
    SendMessageA((HWND)window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    return;
  }
  int32_t f = ScoutFrameAtPoint(x, y);
  if (f == 0) {
    gFrameToScroll = 0;
    CenterStackOnImage(gScoutFrames[0].imageIndex);
    ShowScoutListing();
    PaintScoutInfoPanel();
  } else if (f > 0) {
    gFrameToScroll = f - 1;
  }
  PaintScoutPortal();
  char line[64];
  snprintf(line, sizeof(line), "ScrollFrame=%d, RefImg=%d", (int)gFrameToScroll, (int)gCurrentRefImage);
  ScoutLog("RBtnDwn", line);
}

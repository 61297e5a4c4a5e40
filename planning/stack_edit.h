// Changes to a stack's geometry in answer to a handle drag or a typed value: moving,
// turning, the field of view, interval, thickness, slab thickness and oversampling,
// the slice count and the radial step, and placing stacks on a reference image.
//
// On the single frame the lines (Start/End) are the working copy and the 3-D
// centres follow them (UpdateActiveStack); on the three frames the centres and axes
// are changed and the painter derives the lines. Pointers are in portal pixels and
// are brought to frame pixels through the frame's view (gScoutFrameViews).
#pragma once
#include <cstdint>

#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"

// Where each frame sits in its portal (0 the single frame, 1..3 the three frames),
// and the view transform the painter last used on it.
extern FrameRect gScoutFrameRects[4];
extern FrameView gScoutFrameViews[4];

// The drag in progress and the hidden pointer of the single-frame field-of-view and
// interval drags: the wrap counters and the image area they wrap in.
struct ScoutDragState {
  int32_t state;        // 0 none
  int32_t clamped;      // a single-frame drag hit a limit
  int32_t fovWrapX, fovWrapY;
  int32_t intervalWrapX, intervalWrapY;
  int32_t areaWidth, areaHeight;
  int32_t warpedX, warpedY;  // the pointer was just put on the other edge
  int32_t newStack;          // 0 none, 1 just added, 2 placed, 3 turning
  int32_t pressX, pressY;    // client point of the press
  int32_t pressTime;         // clock() at the press
  int32_t dragFrame;         // frame under the press (0 single, 1..3), -1 none
  int32_t handle;            // the handle taken, -1 none
  int32_t handleStack;       // 1 when the handle is the step handle of the next stack
  int32_t panMoves, rotateMoves, otherMoves; // moves since a stack was added
  int32_t reposition;        // put the pointer on the current handle after painting
};
extern ScoutDragState gScoutDrag;

// Control numbers the thickness drags hand their values to.
enum {
  ScoutControlThickness = 18,
  ScoutControlSlabThickness = 64,
  ScoutControlSlabOversampling = 67,
};
// Set by the screen: writes text into the control and lets the panel apply it (the
// command handler with notification 0x200). Unset, the value is applied directly.
extern void (*gStackValueHook)(int32_t control, const char* text);

// The hidden pointer of the single-frame field-of-view (state 5) or interval (4)
// drag: the point (0 <= x < W, 0 <= y < H, W and H the image area less one) and
// the wrap counts whose virtual position gives value back at the stack angle.
void PlaceVirtualPointer(int32_t state, double value, double angle, int32_t areaWidth, int32_t areaHeight,
                         int32_t* x, int32_t* y, int32_t* wrapX, int32_t* wrapY);
// One axis of the wrap after a move of those drags: at the far edge the count grows
// and the pointer goes to low, at the near edge it shrinks and goes to high; the
// event right after a jump is let pass once. 1 with *to set when the pointer jumps.
int WrapPointerAxis(int32_t v, int32_t size, int32_t low, int32_t high, int32_t* count, int32_t* warped,
                    int32_t* to);

// Brings a portal point to frame pixels through the frame's stored view.
void PointerToFrame(int32_t frame, int32_t* x, int32_t* y);

void UpdateActiveStack(double dx, double dy);
// One slab's worth of slices more (direction > 0) or fewer on the active stack.
void StepSliceCount(int32_t direction, const ScoutFrame* frame);
void MoveStack(ScoutStack* stack, int32_t x, int32_t y);
void DragFov(ScoutStack* stack, int32_t x, int32_t y);
void DragInterval(ScoutStack* stack, int32_t x, int32_t y);
// The pointer's distance across the slices from the middle line minus the handle's,
// in mm (0 when the frame has no scale).
double NormalOffsetChange(int32_t hx, int32_t hy, int32_t px, int32_t py);
void DragThickness(ScoutStack* stack, int32_t x, int32_t y);
void DragSlabThickness(ScoutStack* stack, int32_t x, int32_t y);
void DragSlabOversampling(ScoutStack* stack, int32_t x, int32_t y);
// frame: the dragged band's frame, 1..3. Leaves the new count in the active stack;
// the caller repaints.
void DragSliceCount(int32_t x, int32_t y, int32_t frame);
// Pointer in frame pixels. The caller rebuilds the radial stacks.
void DragRadialStep(int32_t x, int32_t y);
// frame 0 or 1 (the first or second of the three frames; 0 on the single frame).
void RotateStackToPoint(ScoutStack* stack, int32_t x, int32_t y, int32_t frame);
void SetStackAngle(ScoutStack* stack, int32_t frame, double degrees);
void RotateHandleCorner(const ScoutStack* stack, int32_t* x, int32_t* y);
void CenterStacksOnReference();
void CenterStackOnImage(int32_t imageIndex);

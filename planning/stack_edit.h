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

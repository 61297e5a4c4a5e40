// The 16 handles of every stack: where each sits on the single frame, when it is
// shown, the region in which it reacts to the pointer and its outline, whether the
// pointer is over it, and the cursor of the slice bands. Drawing is the painter's.
#pragma once
#include <cstdint>

#include "planning/scout_stacks.h"

enum StackHandleNumber {
  HandleMove = 0,
  HandleRotate = 1,
  HandleRotateFrame2 = 2,
  HandleAddStack = 3,
  HandleThickness = 4,
  HandleInterval = 5,
  HandleFov = 6,
  HandleSlabThickness = 7,
  HandleSlabOversampling = 8,
  HandleFirstSliceBand = 9,
  HandleLastSliceBand = 10,
  HandleRadialStep = 11,
  HandleMoveFrame2 = 12,
  HandleMoveFrame3 = 13,
  HandleFirstSliceBand2 = 14,
  HandleLastSliceBand2 = 15,
};

// The outline of a shaped handle as offsets from its centre; null (count 0) for a
// handle without one.
const IntPoint* HandleShape(int32_t handle, int32_t* count);
// The drag state under which a handle counts as current; -1 for none.
int32_t HandleDragState(int32_t handle);

// A point on a slice's line brought into the rectangle: kept when inside, else the
// line's crossing with the edge on the point's side. 0, out untouched, when none.
int ClampHandleToFrame(const StackLine* line, IntRect visible, IntPoint point, IntPoint* out);

void SetHandleState(ScoutStack* stack, int32_t handle, int32_t idle, int32_t visible);
// The first of the active stack's handles 0 .. count - 1 that is visible and not
// idle claims the pointer; claimed is set then. 1 when the pointer is claimed, now
// or earlier in the pass.
int FindHoveredHandle(const ScoutStack* active, int32_t count, int32_t* claimed);
// True when a visible handle of any stack changed its idle flag since the last call.
bool HandleHoverChanged();
bool NoHandleUnderPointer();

// What decides the handles beside the stack.
struct HandleContext {
  int32_t frameParallel;  // frame 1 shows the stack's slices face on
  int32_t thicknessToggle, coverageToggle;
  int32_t dragState;      // 0 none
  int32_t presatLimit;    // bands allowed in presat mode
  int32_t presatCount;
  int32_t frameParallel2; // frame 2 likewise (three frames)
  int32_t sameView;       // frames 1 and 2 show the same view
  int32_t thirdFrame;     // frame 3 shown
};
extern int32_t gSliceBandCursor; // 1 over handle 9 or 10, 2 over 14 or 15, else 0

// Places and hit-tests one stack's handles on the single frame, pointer in frame
// pixels ((-1, -1) when unknown). The handles not shown are left idle and invisible.
void UpdateStackHandles(ScoutStack* stack, const ScoutFrame* frame, IntPoint pointer, const HandleContext* context);

// The width in frame pixels of the slice bands that change the count: the slice
// thickness on the frame plus one, at least 5 with several slabs.
int32_t SliceBandWidth(const ScoutStack* stack, const ScoutFrame* frame);
// 1 when the frame point lies where the handle took the pointer in the last pass:
// within 18 pixels of its centre, or inside its slice band (handles 9, 10 on the
// frame-1 lines, 14, 15 on the frame-2 lines). 0 for a handle not shown.
int HandleContainsPoint(const ScoutStack* stack, int32_t handle, const ScoutFrame* frame, IntPoint point);

// The same on the three frames: handles 0 to 10 on frame 1, 12, 2, 14, 15 on frame 2
// and 13 on frame 3, each hit-tested with its frame's pointer (pointers[1..3],
// frame pixels, (-1, -1) unknown). Frame 1's lines are those of this pass.
void UpdateFrameStackHandles(ScoutStack* stack, const IntPoint* pointers, const HandleContext* context);
// The pointer in client coordinates, (-1, -1) unknown; the mouse keeps it.
extern IntPoint gScoutClientPointer;
// The frame a handle is placed on: 0 on the single frame; else 2 for the frame-2
// handles, 3 for handle 13, 1 for the others.
int32_t HandleFrame(int32_t handle);
// One stack's handles from the screen's state, on the single frame or the three.
void UpdateScoutStackHandles(ScoutStack* stack);

// The cursor of a slice band by the stack's in-frame angle in degrees.
enum SliceBandCursorShape { BandCursorNS = 0, BandCursorNWSE = 1, BandCursorWE = 2, BandCursorNESW = 3 };
int32_t SliceBandCursorShape(int32_t angle);

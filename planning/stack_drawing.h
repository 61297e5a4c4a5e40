// The stacks drawn on the scout frames: slice lines in the style the display options
// ask for (plain, thickness bands, coverage outlines, radial gaps), wrap regions,
// 3-D slab bands, the perpendicular line, the face-on box of a stack parallel to a
// frame, presat bands and the handles. On the three frames the lines are first
// recomputed from the stacks' 3-D geometry.
//
// Points are worked out in frame pixels and mapped with FrameToView of the frame
// being drawn; the canvas, set by the portal painter, puts them on the device. With
// no canvas (or compute-only) lines and handles are computed and nothing is drawn.
#pragma once
#include <cstdint>

#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"

enum ScoutPen {
  PenSlice = 0,       // inactive stacks, grey level by the Inactive Stack Color buttons
  PenRedThin, PenRedThick,
  PenCyanThin, PenCyanThick,
  PenCyanDashed,
  PenDarkCyanDotted,
  PenDarkCyan,
  PenGreen,
  PenYellowThick,
  PenDarkYellowDotted,
  PenPurple, PenPurpleDashed,
  PenMagentaThick,
  PenBlackThick,
  PenGrey,
  PenWhite,
  ScoutPenCount
};

enum ScoutBrush {
  BrushRedHatch = 0,
  BrushYellowHatch,
  BrushSlabHatch,
  BrushCyan, BrushDarkCyan,
  BrushYellow, BrushDarkYellow,
  ScoutBrushCount
};

// Device operations; every point is already in view (portal) pixels.
struct ScoutCanvas {
  void* context;
  void (*selectPen)(void* context, int32_t pen);
  void (*segment)(void* context, IntPoint a, IntPoint b);
  void (*polygon)(void* context, const IntPoint* points, int32_t count); // closed outline
  void (*fillPolygon)(void* context, const IntPoint* points, int32_t count, int32_t brush);
  // Single-line text centred in the rectangle; opaque: on black.
  void (*text)(void* context, const char* text, FrameRect rect, uint32_t colour, int32_t opaque);
  void (*clip)(void* context, const FrameRect* rect); // null removes the clip
  // Outlines one pixel wide in a brush: a closed polygon, a circle.
  void (*frameShape)(void* context, const IntPoint* points, int32_t count, int32_t brush);
  void (*frameCircle)(void* context, IntPoint centre, int32_t radius, int32_t brush);
};
extern ScoutCanvas* gScoutCanvas;
// Set by the screen: the mouse cursor for what lies under the pointer, chosen at
// the end of every painting pass (the handles have just been placed).
extern void (*gScoutCursorShapeHook)();

// The display choices of the control panel and the painting-pass state.
struct ScoutDisplay {
  int32_t allStacks, thickness, coverage, actualWrap, potentialWrap;
  int32_t perpendicular, presats, intersectionLines, reverseWindow;
  int32_t bold;          // a stack was just added
  int32_t computeOnly;   // lines and handles only
  int32_t thicknessDrag; // the thickness is being dragged
  int32_t thirdFrame;    // frame 3 (portal 55) shown
  int32_t plannedDirection; // of the exam's planned plane (PlanePlaneKind)
  int32_t selectedPresat;   // -1 none
  IntPoint pointer;         // frame pixels; (-1, -1) unknown
  int32_t frameParallel[2]; // of this pass: frames 1 and 2 with the active stack
};
extern ScoutDisplay gScoutDisplay;

extern const char kBeyondFovText[];

// Stored view transform of frame f made current.
void UseFrameView(int32_t frame);
// The portal rectangle of frame f (0 the single frame, 1..3).
FrameRect ScoutFrameRect(int32_t frame);

int IsFrameWithinStackFov(const ScoutStack* stack);
// 1 when a wrap on the frame is an actual one (the stack's and frame's kinds with the
// planned direction).
int WrapApplies(int32_t frame, const ScoutStack* stack);

void PaintStacks();
void PaintStack(ScoutStack* stack);
void PaintStackOtherFrames(ScoutStack* stack);
void PaintSliceLine(int32_t frame, ScoutStack* stack, int32_t k, IntPoint start, IntPoint end);
void PaintCoverageBand(int32_t frame, const ScoutStack* stack, int32_t i, int32_t width);
void PaintWrapRegions(int32_t frame, const ScoutStack* stack, IntPoint start, IntPoint end);
void PaintSlabBands(int32_t frame, ScoutStack* stack, IntPoint start, IntPoint end);
void PaintPerpendicularLine(IntPoint start, IntPoint end);
void PaintParallelStackBox(int32_t frame, ScoutStack* stack);
void PaintScoutPlaneBox(ScoutStack* stack);
void PaintMiddleSliceBox(const ScoutStack* stack);
void PaintPresatBands();
void PaintStackHandles(const ScoutStack* stack);

// The frame to scroll of multi-frame scouting (0, 1, 2: frames 1, 2, 3): the one
// the wheel pages and the cyan border marks.
extern int32_t gFrameToScroll;
// What lies between and around the frames: the grey quadrant lines of the three
// frames, the green lines where the frames' planes cross (with "Intersection Lines"
// on), and the border of the frame to scroll, of presat mode or of the reference
// image.
void PaintQuadrantLines();
void PaintIntersectionLines();
// Where the plane of frame b's image crosses frame a's image, in frame a's pixels;
// false for equal views, fields of view that do not meet or an image without a
// matrix width.
bool FrameIntersection(int32_t a, int32_t b, IntPoint* start, IntPoint* end);
void PaintScoutFrameBorder();
// Map with FrameToView and draw an open segment or a closed quadrilateral.
void DrawSegment(IntPoint a, IntPoint b);
void DrawQuad(const IntPoint* four);

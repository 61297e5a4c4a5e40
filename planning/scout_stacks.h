// The scouting prescription in memory: a ring of stacks of parallel slices with
// their lines on the scout frames and their centres in patient millimetres, the
// limits every edit is tested against, the operations that build, grow, shrink,
// duplicate and remove stacks, and the readback table filled from the ring.
//
// Lines are in frame pixels: x to the right, y down, from the frame's top-left
// corner at zoom 1 without pan. Angles of stacks are whole degrees, in-frame angles
// radians, lengths mm, fields of view cm.
#pragma once
#include <cstdint>

#include "net/host_records.h"
#include "store/line_geometry.h"
#include "store/numeric.h"

struct ImageChunk;
struct StudyRecord;

enum CursorType {
  CursorParallel = 0,
  CursorThreePlane = 1,
  CursorRadial = 2,
  CursorScoutPlane = 3, // one slice in the scout's plane: counts as one slice
  CursorPresat = 4,     // the stacks are presat bands: the count sent is negated
};

const int kMaxPrescribedSlices = 256;
const int kStackHandles = 16;

#pragma pack(push, 1)
// The bounds of the prescription, in the layout the console sends them (see
// ConsoleScoutLimits of planning/scouting.h).
struct ScoutLimits {
  int16_t slices;      // default slice count; -1 marks a 3-D (slab) series
  int16_t minSlices;
  int16_t maxSlices;   // largest total over all stacks, never above 256
  float fov, minFov, maxFov;
  float thick, minThick, maxThick;
  float interval, minInterval, maxInterval;
  int16_t reserved[9]; // as the console sent them
  int16_t aux;
  int16_t totalImages;
  int16_t imagesPerSlice;
  float gapFactor;
};
#pragma pack(pop)
static_assert(sizeof(ScoutLimits) == 70, "scout limits as the console sends them");

// One handle of a stack. Regions are kept as rectangles; the painter builds the
// platform regions from them.
struct StackHandle {
  int32_t x, y;
  IntRect hitRegion;
  IntRect shapeRegion;
  int32_t previousIdle;
  int32_t idle;
  int32_t visible;
};

struct StackLine {
  IntPoint Start, End;   // frame 1 (or the single frame)
  IntPoint Start2, End2; // frame 2
  IntPoint Start3, End3; // frame 3
  float Sup, Ant, Left;  // slice centre, mm from the isocentre
};

struct ScoutStack {
  int16_t Theta, Phi, Psi; // degrees, modulo 180
  int32_t LinesInStack;
  int32_t RefImgNum;       // image of the scout study the stack was placed on; -1 none
  float Thick;             // mm
  float Fov;               // cm
  float Interval;          // mm, centre to centre
  float pix_per_mm;        // of the reference frame image
  double RefAngle;         // in-frame angle of the lines, radians
  double RefAngle2;
  Vec3 RefVX, RefVY, RefVZ; // normal and in-plane axes (I, L, A)
  int32_t nEastAxisID, nOrthAxisID, nSouthAxisID;
  StackHandle handles[kStackHandles];
  ScoutStack* next;
  ScoutStack* prior;
  StackLine* lines;        // LinesInStack + 1 entries
};

#pragma pack(push, 1)
// The accepted prescription as the 'C' request carries it, in host order.
struct ReadbackTable {
  int16_t count;           // negated in presat mode
  int16_t scoutSlice;
  int16_t scoutImage;
  ReadbackSlice slices[kMaxPrescribedSlices];
  int16_t totalImages;
  int32_t checksum;
};
#pragma pack(pop)
static_assert(sizeof(ReadbackTable) == 7180, "readback table: offsets 536 .. 7715 of the request");

// A scout frame as the model sees it: its side in portal pixels and the image shown.
struct ScoutFrame {
  int32_t width, height;
  const ImageChunk* image; // null when the frame is empty
  int32_t imageIndex;      // index of the image in the scout study; -1 none
};

// Series and slab state of the planned exam.
struct SlabState {
  int32_t threeD;          // the exam's inner is 2 or more
  int32_t slabCount;       // at least 1
  int32_t slicesPerSlab;
  double mustStep, mustCoverage;
  double slabThick, slabOver;
  double minSlabThick, maxSlabThick;
  double minSlabOver, maxSlabOver;
  int32_t oversampledSlices;
  int32_t radialCount;     // at least 2
  double radialStep;       // degrees
};

extern ScoutStack* gFirstStack;
extern ScoutStack* gLastStack;
extern ScoutStack* gActiveStack;
extern int32_t gCursorType;
extern ScoutLimits gScoutLimits;      // the working limits
extern ScoutLimits gSavedScoutLimits; // as scouting started; Reset restores them
extern int32_t gTotalImagesFloor;
extern SlabState gSlabState;
// Frames: 0 the single frame, 1..3 the frames of multi-frame scouting.
extern ScoutFrame gScoutFrames[4];
extern int32_t gMultiFrame;
extern int32_t gFrameToFile;          // 0, 1, 2: the frame named in the readback
extern int32_t gCurrentRefImage;      // -1 none
extern StudyRecord* gScoutStudy;      // the study the reference images belong to
extern ReadbackTable gReadbackTable;

// Takes the console's limits (or a derived set) as the working and saved limits;
// maxSlices is held to 1 .. 256 whatever was sent.
void LoadScoutLimits(const ScoutLimits* limits);

ScoutStack* AllocateStack(int32_t lines);
void FreeStack(ScoutStack* stack);
void FreeStackList();
void ResetStackHandles(ScoutStack* stack);
void AppendStack(ScoutStack* stack);
ScoutStack* NextStack(ScoutStack* stack);
ScoutStack* PriorStack(ScoutStack* stack);
ScoutStack* RemoveStack(ScoutStack* stack);
void DeleteOtherStacks();
void CopyStackGeometry(ScoutStack* destination, const ScoutStack* source);
int32_t CountStacks();

// The frame the model lays lines out on: frame 1 in multi-frame scouting, else the
// single frame.
const ScoutFrame* LayoutFrame();
// Display pixels per mm of the frame: width x image pixels per mm / matrix width
// (0 for an empty frame).
double FramePixelsPerMm(const ScoutFrame* frame);

// Builds one stack of count lines laid out horizontally across the frame, with the
// working limits' field of view, thickness and interval, as the ring's only stack.
// Those three are first held to their bounds in the working limits (a value that is
// not a finite number takes the frame image's, or for the interval gapFactor times
// the thickness). Null (ring empty) when memory is short or count is out of range.
ScoutStack* BuildInitialStack(int32_t count, const ScoutFrame* frame);
// Lays every line out from the middle line by the stack's angle and interval.
void LayOutLines(ScoutStack* stack, const ScoutFrame* frame);
// Recomputes the stack's angles and every line's centre from the frame-1 lines.
void UpdateStackPositions(ScoutStack* stack, const ScoutFrame* frame);

// +1 or -1 line of the active stack (or the radial count in radial mode), tested
// against the limits; 1 when changed, 0 when refused.
int ChangeSliceCount(int32_t delta, const ScoutFrame* frame);
int32_t CountPrescribedSlices();
int DuplicateStack(ScoutStack* stack);
void BuildThreePlaneStacks(const ScoutFrame* frame);
void BuildRadialStacks(int firstTime, const ScoutFrame* frame);
// Brings the second and third stacks of a three-plane prescription after the first,
// the second moved by (dx, dy) frame pixels.
void AlignThreePlaneStacks(double dx, double dy, const ScoutFrame* frame);
void StoreStackAsLimits();
// Fills gReadbackTable from the ring; scoutSliceChunk is the image named by the
// readback (null: 0).
void FillReadbackTable(const ImageChunk* scoutSliceChunk);
// The readback of no slices (Cancel, abort), naming the scout image shown.
void ClearReadbackTable(const ImageChunk* scoutSliceChunk);
// The frame the readback names by gFrameToFile: frame 2 for 1, frame 3 for 2,
// else the frame the model lays lines out on.
const ScoutFrame* FrameToFileFrame();

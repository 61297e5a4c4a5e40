// The intensity profile screen's state without a window: its profile lines, their
// list, the geometry steps of the active profile (rotate, lengthen, move, widen),
// the profile cursors and the points of the curves. The handles and hit regions are
// plain rectangles tested by the screen itself, so nothing here holds a GDI object.
#pragma once
#include <cstdint>

#include "store/measure_records.h"
#include "measure/profile_sampling.h"
#include "store/line_geometry.h"

struct ImageRecord;

// The quadrants: the image, the intensity graph, the first and the second derivative.
enum { ProfileQuadImage = 0, ProfileQuadIntensity = 1, ProfileQuadFirst = 2, ProfileQuadSecond = 3 };
// Their portal numbers (the drag portal of a cursor drag names one of them).
const int32_t kProfilePortals[4] = {48, 47, 46, 45};

struct ProfileCursor {
  int32_t offset;       // image pixels from the centre, positive toward the second end
  IntPoint points[4];   // on the image and the three graphs, client pixels
  IntRect regions[4];   // 12 x 12 hit boxes round the points; empty when deleted
  int32_t present;
};

struct ProfileRecord {
  double patientOffset[3];  // superior, anterior, left (mm)
  double thickness;         // mm
  double length;            // cm
  int32_t x1, y1, x2, y2;   // client pixels
  uint8_t outline[3];       // 255 white, 128 grey, 0 black
  uint8_t controls[3];
  double angle;             // radians, 0 <= angle < 2 pi, y downward
  IntRect rotationHandle, lengthHandle, centreHandle, widthHandle;
  int32_t sampled;
  ProfileRecord* next;
  ProfileRecord* prior;
  ProfileCursor cursors[4];
  double* values;
  IntPoint* valuePoints;
  double* first;
  IntPoint* firstPoints;
  double* second;
  IntPoint* secondPoints;
  int32_t colourIndex;
  int32_t sampleCount;
  int32_t room;             // elements of each array
};

// Drag states.
enum {
  ProfileDragNone = 0,
  ProfileDragRotate = 1,
  ProfileDragLength = 2,
  ProfileDragMove = 3,
  ProfileDragWidth = 4,
  ProfileDragWindow = 5,
  ProfileDragPlaced = 6,
  ProfileDragCursor1 = 7,  // 7..10
};

struct ProfileScreenState {
  ProfileRecord* head;
  ProfileRecord* tail;
  ProfileRecord* active;
  ImageRecord* image;       // I
  int32_t imageIndex;
  int32_t drag;
  int32_t dragPortal;       // a quadrant index during a cursor drag
  int32_t clickX, clickY;
  int32_t displayActive;
  int32_t interpView, interpBeforeDrag;
  int32_t activeCursor;     // 0..3, -1 none
  ProfileImage sampling;    // I's pixels and view, for the sampler
  int32_t side;             // s
  double m;                 // screen pixels per mm
  double centreX, centreY;  // the portal centre
  IntRect quads[4];
  int32_t areaWidth, areaHeight;  // W and H of the pointer mapping
  double xs, ys;
  double thickMin, thickMax, lengthMin, lengthMax;
  double defaultAngle, defaultLength, defaultThickness;
  double cx, cy;            // the active profile's centre
  ProfileWrapCounts lengthWraps, thickWraps;
  int32_t atLimit, xSkip, ySkip;
};

extern ProfileScreenState gProfile;
// Records alive (made and not yet freed).
extern int32_t gProfileRecordCount;

// The side s of a quadrant for an image area of that height: half, made even.
int32_t ProfileQuadrantSide(int32_t areaBottom);
// Lays out the four quadrants and the portal centre for s and takes I's view:
// pixels, matrix, visible rectangle and pixels per mm.
void SetProfileImage(ImageRecord* image, int32_t side, int32_t areaWidth, int32_t areaHeight);

ProfileRecord* NewProfileRecord();
void FreeProfileRecord(ProfileRecord* record);
// Frees every record; the list is empty after.
void FreeProfileList();
// Replaces the list by one default profile (when a record can be made; 0 when not).
int InitProfileList();
void CreateProfileHandles(const ProfileRecord* source, ProfileRecord* target);
void AppendProfile(ProfileRecord* record);
// A copy of the source appended and made active; 0 when memory runs out.
int AddProfile(const ProfileRecord* source);
// The profile that becomes active; the only one stays.
ProfileRecord* DeleteActiveProfile();
int32_t ProfileCount();

// The active profile's centre from its ends.
void UpdateProfileCentre();
void ProfileEndPoint(int32_t* x, int32_t* y);
void RotateProfileToPoint(int32_t x, int32_t y);
void MoveProfileCentre(int32_t x, int32_t y);
// kind ProfileDragLength or ProfileDragWidth.
void ProfileValueToMouse(int32_t kind, double value, int32_t* x, int32_t* y);
void SetProfileLengthFromMouse(int32_t x, int32_t y);
void SetProfileThicknessFromMouse(int32_t x, int32_t y);
// The angle as the Angle edit shows it: degrees counter-clockwise, 0..360.
double ProfileAngleDegrees(double angle);
// Reset Profile: a quarter turn of a default profile, else back to the defaults.
void ResetActiveProfile();
// The Angle edit's entry (degrees); out of -360..360 keeps the current angle.
void SetProfileAngleDegrees(double degrees);

// Samples every profile whose sampled flag is clear.
void SampleAllProfiles();
// The colour indexes and the three curves' points of every profile.
void ComputeProfileCurves(ProfileRecord* record);

// The cursors of the active profile.
int AddCursorPair(int32_t* k);
void PlaceCursorPair(int32_t k);
void CreateCursorRegions(int32_t k);
void DeleteCursorRegions(int32_t k);
// The regions of every present pair.
void CreatePresentCursorRegions();
void DeletePresentCursorRegions();
// Deletes pair 3-4 when present, else 1-2; 0 when there was none.
int DeleteCursorPair();
// The sample index and the four points of a cursor from its offset.
int32_t ComputeCursorPoints(int32_t cursor);
void SetCursorFromPoint(int32_t cursor, int32_t x, int32_t y);
void NudgeActiveCursor(int32_t step);

// Which handle of the active profile holds the point: the drag state it starts, or 0.
int32_t HitProfileHandle(int32_t x, int32_t y);
// Moves the width and rotation handles to their drawn places.
void PlaceProfileHandles();

// The active profile's offset in mm of its centre from the image centre (right, up).
void ProfileCentreMm(double* right, double* up);
// The active profile's patient offset; 1, or 0 for a plane class other than 0..2.
int ComputeProfilePatientOffset();

// The state of the spine measurement screen while it runs and the parts of it that
// need no window: the displayed copy of the measured image, the view, and the mouse
// steps of every mode with the hit test. The dialog (spine_screen_win32.cpp) feeds
// them its messages and gives them the few control calls they make.
#pragma once
#include <cstddef>
#include <cstdint>

#include "spine/spine_region.h"
#include "spine/spine_set.h"
#include "store/study_record.h"

// The panes, as portals of the portal table.
const int kSpineMeasurePortal = 57;
const int kSpineReformatPortal = 58;
const int kSpineScoutPortal = 59;

extern SpineMeasurementSet* gSpineSet;    // working set, pane coordinates
extern SpineMeasurementSet* gSpineShadow; // image coordinates, while zooming
extern int32_t gSpineMouseMode;
extern SpineDisplayFlags gSpineFlags;
extern ImageRecord gSpineImage;           // the displayed copy (a deep copy)
extern ImageRecord* gSpineSource;         // the measured image
extern StudyRecord* gSpineStudy;
extern int32_t gSpineSourceIndex;
extern int32_t gSpineFirstImage;
extern int32_t gSpineSavedLevel, gSpineSavedWidth;
extern int32_t gSpineClientWidth, gSpineClientHeight;
extern int32_t gSpinePathColour;
extern char gSpineTablePath[1024];
extern char gSpineTableFolder[1024];
extern RegionGrowthResult* gSpineRegion;  // results of the last region growing
// The path kept from one session of the screen to the next (Close saves it).
extern SpinePoint gSpineSavedPath[kPathDrawnPoints];
extern int32_t gSpineSavedPathLast;

// What the mouse steps ask of the dialog; any entry may be null.
struct SpineScreenUi {
  void (*enableControls)();
  void (*disableControls)();
  void (*showReadouts)(const char* first, const char* second);
  void (*selectLabel)(int32_t index);
  int32_t (*checkedDiameterType)();
  void (*checkDiameterType)(int32_t type);
  void (*moveCursor)(int32_t x, int32_t y); // client coordinates
  void (*releaseCapture)();
  void (*clipCursor)(int on);
  void (*refused)(); // a capacity refusal ended the mode
};
extern SpineScreenUi gSpineUi;

// Sets up the sets and the state for a new session: cleared marks with the saved
// path, default flags, mode 0.
void SpineBeginSession();
// Frees the displayed copy and the region results.
void SpineEndSession();
// Lays the three panes out for the client size (portals 57, 58, 59).
void SpineLayoutPanes(int32_t clientWidth, int32_t clientHeight);
int32_t SpinePaneSide();

// Makes the displayed copy of the image for the measurement pane: interpolated from
// the whole image, then deep-copied. keepView keeps the copy's visible rectangle (a
// slice change); otherwise it shows the whole copy. 1, or 0 when no copy could be
// made (the previous one is then kept).
int SpineLoadImage(ImageRecord* image, int keepView, int32_t level, int32_t width);
SpineView SpineCurrentView();
// Pixels per millimetre of the displayed copy.
double SpineCopyPixelsPerMm();

// Mouse steps in client coordinates; 1 when the screen should repaint.
int SpineLButtonDown(uint32_t keys, int32_t x, int32_t y);
int SpineMouseMove(uint32_t keys, int32_t x, int32_t y);
int SpineLButtonUp(uint32_t keys, int32_t x, int32_t y);
int SpineRButtonDown(uint32_t keys, int32_t x, int32_t y);

// Selects the mark under the point (mode 7) when there is one.
void HitTestSpineMarks(int32_t x, int32_t y);
void SegmentBand(const SpinePoint& p, const SpinePoint& q, SpinePoint out[4]);
// True when the point lies in the polygon (nonzero winding).
bool PointInPolygon(const SpinePoint* polygon, int count, double x, double y);
void StartZoom();
void ZoomPan(int32_t x, int32_t y, uint32_t keys);
// The pan position of the current view centre.
void ViewCentreCursor(int32_t* x, int32_t* y);

// Region growing from a pane click on the measured image; writes the statistics
// file beside the study. The region size, or -1.
int32_t SpineGrowRegionAt(int32_t x, int32_t y);

// Zoom and pan of the scout frames. The scouting screen keeps them per study and
// view (every image of a study shows the same part, and on the three frames the
// pan follows the view), apart from the images' own visible rectangles, so that
// the study shows as before once the screen is left.
#pragma once
#include <cstdint>

#include "store/study_record.h"

struct ScoutImageView {
  int32_t visibleWidth;  // image pixels shown across; 0 the whole bitmap
  int32_t panSet;        // 0: centred
  double panX, panY;     // image-area coordinates; the area's centre is centred
};
extern ScoutImageView gScoutImageViews[kStudySlots][3];
// The stored zoom of each of the three frames when they show series of their own.
extern double gScoutFrameZoom[3];

void ResetScoutImageViews();
ScoutImageView* ScoutViewOf(const StudyRecord* study, int32_t view);

// The zoom for a pointer height in the image area: the maximum at the top, the
// minimum at the bottom. The minimum when the area has no height.
double ZoomAtHeight(int32_t y, int32_t areaHeight, double minimum, double maximum);
// The height that gives the zoom back (the pointer's place when a zoom drag starts).
int32_t HeightOfZoom(double zoom, int32_t areaHeight, double minimum, double maximum);
// Image pixels shown across at the zoom: bitmap width / zoom, even, at least 2.
int32_t VisibleWidthAtZoom(int32_t bitmapWidth, double zoom);
// The shown part's first column or row in image pixels for a pan coordinate.
int32_t VisibleOrigin(int32_t bitmapWidth, int32_t visibleWidth, double pan, double areaSize);

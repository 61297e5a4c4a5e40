// Studies and display state for the portal tests: memory studies with a scan
// record, an optional scout and a patient record, and a reset of the display
// globals the portal routines read.
#pragma once
#include <cstdint>

#include "store/study_record.h"
#include "tests/support/study_fixtures.h"

// A study of slices x echoes images (plus the scout first when asked) of side x side
// pixels in a derived slot: scan record slices and images per slice, patient ID
// "PID-1", study number 7, scan number 3. Null when no slot or memory is left.
StudyRecord* MakePortalStudy(int32_t slices, int32_t echoes, bool scout, int32_t side, PixelFunction pixel);

// The display globals back to their start: 6 up, tile mode, slice order,
// interpolation on, no active portal, pages 0, every portal empty, no active study,
// no open studies; the image area laid out as width x height.
void ResetPortalState(int32_t width, int32_t height);
// Releases the display copies, the blank image and every study.
void ReleasePortalState();

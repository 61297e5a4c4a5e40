// The display state of images and studies: their first display after loading,
// resets, window and zoom copied across a study, and the low-pass filter.
#pragma once
#include <cstdint>

#include "platform/gdi.h"
#include "store/study_record.h"

// The pixel side: tables, rendering, palette, automatic window.
#include "store/image_render.h"

// Initial display state of a loaded image: DIB header, window (saved or automatic),
// saved zoom, ROI and arrows of an "fpval" study, rendering, palette.
void InitImageDisplay(StudyRecord* study, int32_t index, GdiHandle palette);
// Back to the whole image with the automatic window and no measurements.
void ResetImageDisplay(StudyRecord* study, int32_t index);
// ResetImageDisplay and update_image for every image, under the wait cursor; then
// gSubMode 0.
void ResetStudyDisplay(StudyRecord* study);
// Renders every image again and refills the device bitmaps that exist.
void RefreshStudyBitmaps(StudyRecord* study);

// Copies the window of the active portal's image to the study's other images (of
// its echo only unless all is set).
void ApplyWindowToStudy(StudyRecord* study, int all);
// The same with the source image given.
void ApplyWindowFromImage(StudyRecord* study, const ImageRecord* source, int all);
// Copies the shown rectangle of the portal's image to every image of the study,
// scaled by their matrix sizes.
void PropagateZoomToStudy(StudyRecord* study, int32_t portal);
// The same with the source image given.
void PropagateZoomFromImage(StudyRecord* study, const ImageRecord* source);

// The measurement layer's part in an image's display state. It sets these hooks when
// the program starts, as the store's closing hooks are set; each is null when it is
// not linked, and images then carry no measurements to keep up.
//
// A ROI saved in the study file, once its box and window are in the image's first
// rectangle (roi RoiRect1) or ellipse (RoiEllipse1): ordered, made present, with its
// handles.
typedef void (*SavedRoiHook)(ImageRecord* image, int32_t roi);
extern SavedRoiHook gSavedRoiHook;
// The statistics of the image's ROIs, computed again.
typedef int (*RoiStatsHook)(ImageRecord* image);
extern RoiStatsHook gRoiStatsHook;
// Every ROI, measurement cursor, the rectangle cursor and every arrow of the image
// deleted.
typedef void (*ImageMarksHook)(ImageRecord* image);
extern ImageMarksHook gDeleteImageMarksHook;
// No measurement under way any more (gSubMode 0).
typedef void (*MeasureIdleHook)();
extern MeasureIdleHook gMeasureIdleHook;

// Smooths the image's pixels in place with the weighted kernel (row-major, kernel
// rows x kernel columns weights). 1, or 0 when nothing was done.
int LowPassFilterImage(ImageRecord* image, const int32_t* weights, int32_t kernelRows,
                       int32_t kernelColumns);

// Window lookup tables, the 8-bit rendering of images, the grey palette, the
// automatic window and the display state of images and studies.
#pragma once
#include <cstdint>

#include "platform/gdi.h"
#include "store/study_record.h"

// Grey levels of the rendering: 256 (default), 128, 64, 32, 16, 8, 4 or 2.
extern int32_t gGrayLevels;

// Fills the 4096 entries for the window level and width, quantised to gGrayLevels.
void BuildWindowLut(uint8_t* table, int32_t level, int32_t width);
// Rebuilds the image's table and the tables of its present ROIs, then writes its
// 8-bit DIB from its pixels; pixels inside an ROI go through the ROI's own window.
void RenderImage(ImageRecord* image);
// Maps the low 12 bits of each pixel through the table into bottom-up rows padded
// to a multiple of 4 bytes.
void MapPixelsToDib(const int16_t* pixels, uint8_t* dibBits, const uint8_t* table, int32_t rows,
                    int32_t columns);
// The program's 256-entry grey palette. 1, or 0 for null.
int FillGrayPalette(LogPalette256* palette);
// The automatic window of an image: level and width from the 1/64 and 63/64 points
// of its histogram; width at least 20.
void ComputeAutoWindow(const int16_t* pixels, int32_t columns, int32_t rows, int32_t* level,
                       int32_t* width);

// The displayed width and height of an image: the scout is shown rows wide and
// columns high (its chunk's words at 54 and 52), every other image with the study's
// columns and rows.
void GetImageDisplaySize(const StudyRecord* study, const ImageRecord* image, int32_t* width,
                         int32_t* height);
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

// Smooths the image's pixels in place with the weighted kernel (row-major, kernel
// rows x kernel columns weights). 1, or 0 when nothing was done.
int LowPassFilterImage(ImageRecord* image, const int32_t* weights, int32_t kernelRows,
                       int32_t kernelColumns);

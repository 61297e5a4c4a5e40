// Window lookup tables, the 8-bit rendering of an image, the grey palette and the
// automatic window: the pixel side of display, with no window or portal.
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

// ROIs made without drawing: a region grown from a clicked seed and traced into an
// automatic arbitrary ROI, and Ellipse 1 set to the box of a round phantom.
#pragma once
#include <cstdint>

#include "measure/phantom_detect.h"
#include "store/study_record.h"

const int32_t kGrowthSteps = 2000;

// Grows from the seed (mask: one byte per pixel, zero-filled; order: columns x rows
// points, zeroed) and gives the chosen region size, at least 1. Mask codes: 1
// candidate, 2 region. The region size reached (the order's used entries).
int32_t GrowRoiFromSeed(const PhantomImage* image, int32_t seedX, int32_t seedY, RoiPoint* order, uint8_t* mask,
                        int32_t* chosenCount);

// Traces the outline of the first chosenCount pixels of the growth order into at
// most capacity vertices; lastIndex the index of the last one (-1 for none). A
// region without contour pixels (too thin to have an inside) gets the outline of
// its bounding box. 1 when the outline closed, 0 when the trace was cut at the
// capacity or could not go on.
int32_t TraceRegionContour(int32_t seedX, int32_t seedY, const RoiPoint* order, int32_t chosenCount, int32_t rows,
                           int32_t columns, const uint8_t* mask, RoiPoint* vertices, int32_t capacity,
                           int32_t* lastIndex);

// Grow and trace on the image into its arbitrary ROI number roi (5..8), with the
// image's window and fill mode 1, present, statistics computed. 1, or 0 when the
// seed lies outside, the ROI exists or memory is short.
int32_t MakeRegionRoi(ImageRecord* image, int32_t portal, int32_t roi, int32_t seedX, int32_t seedY);

// The first absent automatic ROI number 5..8, -1 when all four are present.
int32_t FirstFreeAutomaticRoi(const ImageRecord* image);

// The measured pixels of an image record.
PhantomImage PhantomImageOf(const ImageRecord* image);

// Ellipse 1 on the phantom's box of the active portal's image (all 0) or of every
// non-scout image of the study (all 1).
int AutoCirclePhantomRoi(StudyRecord* study, int all);

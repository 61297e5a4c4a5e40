// Window and level from the mouse position during a window drag, by pixel
// percentiles of the image.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// 4096-bin histograms of the images of the active study, one block per image in
// the order of the study's images; null until a window drag needs them. The
// left-button-up handler frees them with FreeWindowHistograms when the drag ends.
extern int32_t* gWindowHistograms;

// Sets the image's window level and width from the mouse position (x, y) in an
// image area of areaWidth x areaHeight: the height of the mouse sets the share of
// the pixels the window spans (at least one pixel row), its x the position of that
// share. Builds gWindowHistograms for the active study on first use. 1 when the
// window was set; 0 for an image that is not one of the active study's (its study
// pointer or its index says so), an empty area or no memory.
int SetPercentileWindow(ImageRecord* image, int32_t mouseX, int32_t mouseY, int32_t areaWidth,
                        int32_t areaHeight);
void FreeWindowHistograms();

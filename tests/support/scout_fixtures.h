// The scouting model's state for tests: an axial scout frame of 256 x 256 portal
// pixels at one pixel per mm, working limits, and a clean ring before and after.
#pragma once
#include <cstring>

#include "planning/scout_stacks.h"
#include "store/si_chunks.h"

struct ScoutModelFixture {
  ImageChunk scout;
  ScoutFrame frame;

  explicit ScoutModelFixture(int16_t maxSlices = 20) {
    memset(&scout, 0, sizeof(scout));
    scout.sliceNumber = 7;
    scout.echoNumber = 3;
    scout.pixelsPerMm = 1.0f;
    scout.fovCm = 25.6f;
    scout.columns = 256;
    scout.rows = 256;
    frame = ScoutFrame{256, 256, &scout, 0};
    FreeStackList();
    gCursorType = CursorParallel;
    gSlabState = SlabState{0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    gMultiFrame = 0;
    gTotalImagesFloor = 0;
    gScoutStudy = nullptr;
    gFrameToFile = 0;
    memset(gScoutFrames, 0, sizeof(gScoutFrames));
    gScoutFrames[0] = frame;
    ScoutLimits limits;
    memset(&limits, 0, sizeof(limits));
    limits.slices = 1;
    limits.minSlices = 1;
    limits.maxSlices = maxSlices;
    limits.fov = 10;
    limits.minFov = 1;
    limits.maxFov = 100;
    limits.thick = 5;
    limits.minThick = 1;
    limits.maxThick = 20;
    limits.interval = 5;
    limits.minInterval = 1;
    limits.maxInterval = 40;
    limits.imagesPerSlice = 1;
    LoadScoutLimits(&limits);
  }
  ~ScoutModelFixture() { FreeStackList(); }
};

// The program-wide values of the MIP dialog that the study builder, the file
// builder and the kernels read.
#pragma once
#include <cstdint>

enum MipKind {
  MipOrthogonalViews = 0,
  MipRotation = 1,
  MipTumble = 2,
  MipPan = 3,
  MipRotateAndTumble = 4,
  MipCancelled = 5,
};

struct MipSettings {
  int32_t kind;           // MipKind
  int32_t projections;    // 4..60 (multiple of 4), or 2..64 even images per pan MIP
  int32_t thresholdIndex; // into MipDistanceThresholds
  int32_t fourNeighbour;  // 1 four neighbours, 0 nine
  int32_t weighting;      // MipWeighting
  int32_t autoSave;
  int32_t autoEnhance;
  int32_t highRes;
  int32_t quickMip;
  int32_t researchFlag;
  int32_t stretchStack;
  int32_t targetSize;
};

extern MipSettings gMipSettings;

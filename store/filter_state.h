// The filter panel's fields of every image record. The panel owns them.
#pragma once
#include <cstdint>

struct ImageFilterState {
  int32_t FilterPrepared;     // 1 once the unfiltered pixels are saved and the statistics exist
  int32_t DetailMapOn, MeanMapOn;
  double SmoothGain, SharpGain;
  double BlackGain, WhiteGain;
  int32_t MaskSize;           // 3, 5, 7, 9, 11 or 13
  double DetailCentre, DetailSpread;
  double MeanCentre, MeanSpread;
  int32_t MeanMin, MeanMax;
  int32_t StdMin, StdMax;
  int16_t* OriginalPixels;    // copy of the pixels taken when the image was first prepared
  void* OriginalBitmap;       // device bitmap of the unfiltered pixels
};

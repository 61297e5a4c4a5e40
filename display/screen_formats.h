// The screen formats: 1, 2, 4, 6, 12 and 20 portals, then an entry of all zeros that
// ends the table.
#pragma once
#include <cstdint>

struct ScreenFormat {
  int32_t columns;
  int32_t rows;
  int32_t side;          // side of every portal of the format, pixels
  uint16_t page;         // the page shown while the format is current
  uint16_t pageCount;    // pages of the active study in this format
  uint16_t firstPortal;  // index of the format's first portal
  uint16_t portalCount;  // columns x rows
};

const int kScreenFormats = 6;
extern ScreenFormat gFormatTable[kScreenFormats + 1];

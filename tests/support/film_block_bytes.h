// The film requests' blocks built by hand from their layout, for comparing what the
// program builds or sends: a 66072-byte block with the command at 4, the study name
// at 8, copies and format at 536 and 537, then one 66-byte big-endian record per image
// from 538 and the terminating record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/si_fixtures.h"

// One image's record, field by field in the order of the layout.
struct HandValuesRecord {
  int ordinal, number, invert, level, width;
  float zoom;
  int cx, cy, roiKind, roiX, roiY, roiW, roiH, roiLevel, roiWindow;
  int arrows[4][4]; // number, tip x, tip y, angle value; -1s when absent
  int orientation;
};

// The record at at: 16-bit fields at 0..8, the zoom at 10, the view centre and the ROI
// from 14, the arrows from 32 and the orientation at 64.
void PutValuesRecord(Bytes* b, size_t at, const HandValuesRecord& r);
// The terminating record: -1 in every 16-bit field, -1.0 in the float.
void PutValuesTerminator(Bytes* b, size_t at);
// The block's header part: zeros with the command, the name, copies and format.
Bytes FilmBlockHeader(char command, const char* name, int copies, int format);
// The whole block: the header, the records in order and the terminating record.
Bytes FilmBlock(char command, const char* name, int copies, int format, const std::vector<HandValuesRecord>& records);

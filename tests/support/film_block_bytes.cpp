/*
 * Lays a film request out by hand in one buffer sized up front: FilmBlock takes the zeroed header
 * block, steps through it 66 bytes per record and ends with the terminator.
 */
#include "tests/support/film_block_bytes.h"

#include <cstring>

void PutValuesRecord(Bytes* b, size_t at, const HandValuesRecord& r) {
  int head[5] = {r.ordinal, r.number, r.invert, r.level, r.width};
  for (int i = 0; i < 5; i++) PutBe16(b, at + 2 * i, head[i]);
  PutBeFloat(b, at + 10, r.zoom);
  int mid[9] = {r.cx, r.cy, r.roiKind, r.roiX, r.roiY, r.roiW, r.roiH, r.roiLevel, r.roiWindow};
  for (int i = 0; i < 9; i++) PutBe16(b, at + 14 + 2 * i, mid[i]);
  for (int a = 0; a < 4; a++)
    for (int k = 0; k < 4; k++) PutBe16(b, at + 32 + 8 * a + 2 * k, r.arrows[a][k]);
  PutBe16(b, at + 64, r.orientation);
}

void PutValuesTerminator(Bytes* b, size_t at) {
  // Fills offsets 0 to 64 with -1, the zoom's four bytes included, so the float has to be written
  // afterwards.
  for (int i = 0; i < 66; i += 2) PutBe16(b, at + i, -1);
  PutBeFloat(b, at + 10, -1.0f);
}

Bytes FilmBlockHeader(char command, const char* name, int copies, int format) {
  Bytes b(66072, 0);
  b[4] = (uint8_t)command;
  // Copied without its end byte; the zero fill ends it. A name of up to 527 bytes stays clear of
  // the copies at 536.
  memcpy(&b[8], name, strlen(name));
  b[536] = (uint8_t)copies;
  b[537] = (uint8_t)format;
  return b;
}

Bytes FilmBlock(char command, const char* name, int copies, int format, const std::vector<HandValuesRecord>& records) {
  Bytes b = FilmBlockHeader(command, name, copies, format);
  size_t at = 538;
  for (const HandValuesRecord& r : records) {
    PutValuesRecord(&b, at, r);
    at += 66;
  }
  PutValuesTerminator(&b, at);
  return b;
}

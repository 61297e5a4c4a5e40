// Byte-order reversal of ".si" chunks.
#include "store/si_byte_order.h"

#include <cstddef>
#include <cstring>

#include "store/si_index.h"

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
// Reverses multi-byte fields in place, turning headers and the index from host order to file order
// or back, since a second reversal undoes the first. Scalars go through shifts, while record
// fields are reached by byte offset and passed to one byte-reversing loop. The whole-image routine
// works from a host-order copy of the index, so it can still find the other chunks once the index
// in the image is reversed.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the chunk bodies are little-endian");
#endif

// The shifts work on an unsigned value so that no sign bits are drawn in: 0x8001 becomes 0x0180.
int16_t Swap16(int16_t value) {
  uint16_t v = (uint16_t)value;
  return (int16_t)(uint16_t)((v >> 8) | (v << 8));
}

int32_t Swap32(int32_t value) {
  uint32_t v = (uint32_t)value;
  v = (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
  return (int32_t)v;
}

// Swaps from both ends towards the middle: for n = 4 the pairs are 0/3 and 1/2. An odd middle byte
// stays, and n below 2 changes nothing.
void SwapBytes(void* p, int n) {
  uint8_t* b = (uint8_t*)p;
  for (int i = 0, j = n - 1; i < j; i++, j--) {
    uint8_t t = b[i];
    b[i] = b[j];
    b[j] = t;
  }
}

void SwapFloat(void* p) { SwapBytes(p, 4); }

// The tag is text and keeps its order.
void SwapChunkHeader(SiChunkHeader* header) {
  uint8_t* b = (uint8_t*)header;
  SwapBytes(b + offsetof(SiChunkHeader, size), 2);
  SwapBytes(b + offsetof(SiChunkHeader, previous), 4);
  SwapBytes(b + offsetof(SiChunkHeader, next), 4);
}

void SwapIndEntry(IndEntry* entry) {
  uint8_t* b = (uint8_t*)entry;
  SwapBytes(b + offsetof(IndEntry, count), 2);
  SwapBytes(b + offsetof(IndEntry, first), 4);
  SwapBytes(b + offsetof(IndEntry, last), 4);
  SwapBytes(b + offsetof(IndEntry, size), 2);
  SwapBytes(b + offsetof(IndEntry, spare), 2);
}

void SwapIndChunk(IndChunk* index) {
  uint8_t* b = (uint8_t*)index;
  SwapChunkHeader((SiChunkHeader*)b);
  SwapBytes(b + offsetof(IndChunk, byteOrder), 2);
  SwapBytes(b + offsetof(IndChunk, entryCount), 2);
  // Every slot is reversed, used or not, so the loop does not depend on the byte order of
  // entryCount.
  for (int i = 0; i < kIndEntries; i++) SwapIndEntry(&index->entries[i]);
}

void SwapDataChunk(void* chunk) { SwapChunkHeader((SiChunkHeader*)chunk); }

void SwapScoutChunk(ScoutChunk* chunk) { SwapChunkHeader((SiChunkHeader*)chunk); }

// Reverses the header of the chunk at 1-based offset when it lies inside the image.
static void SwapHeaderAt(uint8_t* image, int64_t imageSize, int64_t offset, int chunkSize) {
  if (offset <= 0) return;
  int64_t position = offset - 1;
  // The whole chunk must fit, although only its header is changed.
  if (position + chunkSize > imageSize) return;
  SwapChunkHeader((SiChunkHeader*)(image + position));
}

void SiImageToFileOrder(uint8_t* image, int64_t imageSize) {
  if (!image || imageSize < kIndChunkSize) return;
  IndChunk index;
  // Copied before the image's index is reversed, as the lookups below need host-order offsets.
  memcpy(&index, image, sizeof(index));
  if (index.byteOrder != 1) SwapIndChunk(&index);
  SwapIndChunk((IndChunk*)image);

  SwapHeaderAt(image, imageSize, GetChunkOffset(&index, kTagPatient), kPatientChunkSize);
  SwapHeaderAt(image, imageSize, GetChunkOffset(&index, kTagScan), kScanChunkSize);
  SwapHeaderAt(image, imageSize, GetChunkOffset(&index, kTagScout), kScoutChunkSize);
  const IndEntry* images = GetIndEntry(&index, kTagImage);
  if (!images) return;
  for (int64_t n = 0; n < images->count; n++)
    SwapHeaderAt(image, imageSize, images->first + n * kImageChunkSize, kImageChunkSize);
}

// Lookups in a ".si" index chunk.
#include "store/si_index.h"

#include <cstring>

#include "store/si_byte_order.h"

// Checks chunk tags and answers questions about a chunk index by scanning its used entries from
// the front, so the first of two matching entries wins. The lookups share one clamped entry count,
// which keeps each scan inside the entry array, and null arguments give false, null or 0.
bool IsChunkTag(const void* chunk, const char* tag, int length) {
  if (!chunk || !tag) return false;
  if (length > kChunkTagLength) length = kChunkTagLength;
  if (length < 0) length = 0;
  // A tag shorter than length is refused before memcmp can read past its terminator. A length of 0
  // matches any non-null chunk.
  if ((int)strnlen(tag, (size_t)length) < length) return false;
  const char* own = ((const SiChunkHeader*)chunk)->tag;
  return memcmp(own, tag, (size_t)length) == 0;
}

int IndEntriesInUse(const IndChunk* index) {
  if (!index) return 0;
  int count = index->entryCount;
  if (count < 0) return 0;
  return count > kIndEntries ? kIndEntries : count;
}

const IndEntry* GetIndEntry(const IndChunk* index, const char* tag) {
  if (!index || !tag || strnlen(tag, kChunkTagLength) < kChunkTagLength) return nullptr;
  int used = IndEntriesInUse(index);
  for (int i = 0; i < used; i++)
    if (memcmp(index->entries[i].tag, tag, kChunkTagLength) == 0) return &index->entries[i];
  return nullptr;
}

IndEntry* GetIndEntry(IndChunk* index, const char* tag) {
  return (IndEntry*)GetIndEntry((const IndChunk*)index, tag);
}

int32_t GetChunkOffset(const IndChunk* index, const char* tag) {
  const IndEntry* entry = GetIndEntry(index, tag);
  return entry ? entry->first : 0;
}

int32_t GetChunkCount(const IndChunk* index, const char* tag) {
  if (!index || !tag || strnlen(tag, 4) < 4) return 0;
  int used = IndEntriesInUse(index);
  for (int i = 0; i < used; i++)
    if (memcmp(index->entries[i].tag, tag, 4) == 0) return index->entries[i].count;
  return 0;
}

int64_t GetSiImageSize(const IndChunk* index) {
  if (!index) return 0;
  IndChunk copy;
  memcpy(&copy, index, sizeof(copy));
  // byteOrder reads as 1 in host order; any other value is taken as swapped. The swap works on a
  // copy, so the caller's index is unchanged.
  if (copy.byteOrder != 1) SwapIndChunk(&copy);
  int used = IndEntriesInUse(&copy);
  int64_t total = 0;
  for (int i = 0; i < used; i++) {
    int64_t count = copy.entries[i].count;
    int64_t size = copy.entries[i].size;
    if (count > 0 && size > 0) total += count * size;
  }
  return total;
}

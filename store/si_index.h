// Lookups in a ".si" index chunk held in host byte order. Only the first
// min(entry count, 23) entries are ever looked at; an entry count of 0 or less
// finds nothing.
#pragma once
#include <cstdint>

#include "store/si_chunks.h"

// True when the chunk's tag starts with the first length characters of tag.
bool IsChunkTag(const void* chunk, const char* tag, int length);
// The entry whose tag equals all 6 characters of tag, or null.
IndEntry* GetIndEntry(IndChunk* index, const char* tag);
const IndEntry* GetIndEntry(const IndChunk* index, const char* tag);
// First offset of the entry with exactly this tag, 0 when there is none.
int32_t GetChunkOffset(const IndChunk* index, const char* tag);
// Count of the first entry whose tag starts with the first 4 characters of tag
// ("!IMG" finds "!IMG03" and "!IMG02"), 0 when none.
int32_t GetChunkCount(const IndChunk* index, const char* tag);
// Bytes used: the sum of count x size over the entries in use (negative counts and
// sizes count as 0). The index may be in either byte order.
int64_t GetSiImageSize(const IndChunk* index);
// Number of entries that are looked at: entry count clamped to 0..23.
int IndEntriesInUse(const IndChunk* index);

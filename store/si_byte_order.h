// Byte order of ".si" chunks. Headers and the index are big-endian in the file; the
// program's host is little-endian, so every routine here reverses unconditionally.
// All work in place on raw bytes, never through pointers to packed members.
#pragma once
#include <cstdint>

#include "store/si_chunks.h"

int16_t Swap16(int16_t value);
int32_t Swap32(int32_t value);
// Reverses the four bytes at p (a float or any 4-byte field).
void SwapFloat(void* p);
// Reverses the n bytes at p.
void SwapBytes(void* p, int n);

void SwapChunkHeader(SiChunkHeader* header);
void SwapIndEntry(IndEntry* entry);
void SwapIndChunk(IndChunk* index);
// A "03.00" patient, scan or image chunk: only the header is reversed.
void SwapDataChunk(void* chunk);
void SwapScoutChunk(ScoutChunk* chunk);
// Brings a whole ".si" image built in memory (index in host order) into file order.
// Chunks the index places outside the imageSize bytes are left alone.
void SiImageToFileOrder(uint8_t* image, int64_t imageSize);

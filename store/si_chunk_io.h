// Reading and writing single chunks of a ".si" file. The index is in host order;
// files are C stdio streams opened for reading, or for reading and writing. Every
// routine returns 1 or 0.
//
// A chunk is read by the fixed size of its record, never by the size word in the
// file; afterwards the header must carry that size and the expected tag. The index
// entry of a kind must give the kind's fixed size as its chunk size. Offsets of 1 or
// less, chunks reaching past the end of the file, failed seeks, short reads and
// failed writes all fail. Files of versions "02.00" and "00.00" are read through
// the old-layout converters; "02.00" is written back through them; "00.00" and
// unknown versions are never written.
#pragma once
#include <cstdint>
#include <cstdio>

#include "store/si_chunks.h"

enum SiVersion { SiVersionUnknown = 0, SiVersion03 = 3, SiVersion02 = 2, SiVersion00 = 1 };
SiVersion GetSiVersion(const IndChunk* index);

// Reads the 512-byte index at the file position (always 0) into host order.
int GetIndChunk(int32_t position, FILE* file, IndChunk* buffer);

int GetPatientChunk(const IndChunk* index, FILE* file, PatientChunk* buffer);
int GetScanChunk(const IndChunk* index, FILE* file, ScanChunk* buffer);
// Image chunk n (0-based), only when n is below the kind's count.
int GetImageChunk(const IndChunk* index, int32_t n, FILE* file, ImageChunk* buffer);
// Image chunks first .. first + count - 1 into buffers: read[k] is 1 when chunk
// first + k was read and checked as GetImageChunk reads it, else 0 (its buffer then
// holds nothing of use). A "03.00" file gives them in one read. The count read.
int32_t GetImageChunks(const IndChunk* index, int32_t first, int32_t count, FILE* file, ImageChunk* buffers,
                       uint8_t* read);
int GetScoutChunk(const IndChunk* index, FILE* file, ScoutChunk* buffer);

// Write over the file's chunk; the written header carries the fixed size and tag.
int PutPatientChunk(const IndChunk* index, FILE* file, const PatientChunk* chunk);
int PutScanChunk(const IndChunk* index, FILE* file, const ScanChunk* chunk);
int PutImageChunk(const IndChunk* index, int32_t n, FILE* file, const ImageChunk* chunk);
int PutScoutChunk(const IndChunk* index, FILE* file, const ScoutChunk* chunk);

// The shared steps of every chunk reader and writer, old layouts included. Chunk n
// of the kind named by tag lies at the entry's first offset + n x fixedSize; when
// indexed is set n must be below the entry's count, else n must be 0.
// ReadChunkAt leaves the buffer in file order (the header checked on a copy).
int ReadChunkAt(const IndChunk* index, const char* tag, int fixedSize, int32_t n, bool indexed,
                FILE* file, void* buffer);
int WriteChunkAt(const IndChunk* index, const char* tag, int fixedSize, int32_t n, bool indexed,
                 FILE* file, const void* fileOrderChunk);
// Sets a header's size word and its 6 tag characters.
void SetChunkSizeAndTag(void* chunk, int size, const char* tag);

// Loading and saving whole ".si" files.
#include "store/si_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/si_byte_order.h"
#include "store/si_chunk_io.h"
#include "store/si_index.h"

// Loads a study's chunks from disk into separate heap buffers, and builds a complete file in one
// zeroed memory block before writing it out. Saving puts the index at byte 0, appends patient,
// scan, optional scout and images in that order, and converts to file byte order once the block is
// full. The index drives the appending: its counts and sizes give the next free position, and its
// first and last offsets chain the chunks of one tag. Loading reads the scan ahead of the other
// records, because its counts and scout flag decide what else is read.
void InitIndChunk(IndChunk* index) {
  SetChunkSizeAndTag(index, kIndChunkSize, kTagIndex);
  index->header.previous = 0;
  index->header.next = 0;
  index->byteOrder = 1;
  memcpy(index->version, kSiVersion03, 6);
  index->entryCount = 1;
  memcpy(index->indexTag, kTagIndex, kChunkTagLength);
  IndEntry* self = &index->entries[0];
  memcpy(self->tag, kTagIndex, kChunkTagLength);
  self->count = 1;
  self->first = 1;
  self->last = 1;
  self->size = kIndChunkSize;
  self->spare = 0;
}

void* AddChunk(uint8_t* image, int64_t imageSize, const void* chunk) {
  if (!image || !chunk || imageSize < kIndChunkSize) return nullptr;
  IndChunk* index = (IndChunk*)image;
  SiChunkHeader header;
  memcpy(&header, chunk, sizeof(header));
  int size = header.size;
  if (size < (int)sizeof(SiChunkHeader)) return nullptr;
  if (strnlen(header.tag, kChunkTagLength) < (size_t)kChunkTagLength) return nullptr;

  IndEntry* entry = GetIndEntry(index, header.tag);
  if (entry && (entry->size != size || entry->count >= 0x7fff)) return nullptr;
  if (!entry && IndEntriesInUse(index) >= kIndEntries) return nullptr;
  // Chunks lie end to end, so the sum of count times size is the next free byte. Right after
  // InitIndChunk that is 512, and the first chunk gets offset 513: stored offsets are one-based,
  // which lets 0 mean no chunk.
  int64_t position = GetSiImageSize(index);
  if (position + size > imageSize || position + 1 > 0x7fffffff) return nullptr;

  if (!entry) {
    // The slot is filled before entryCount grows, and its count stays 0 until the chunk has been
    // linked.
    entry = &index->entries[IndEntriesInUse(index)];
    memset(entry, 0, sizeof(*entry));
    memcpy(entry->tag, header.tag, kChunkTagLength);
    entry->size = (int16_t)size;
    index->entryCount = (int16_t)(IndEntriesInUse(index) + 1);
  }

  uint8_t* copy = image + position;
  memcpy(copy, chunk, (size_t)size);
  int32_t offset = (int32_t)(position + 1);
  SiChunkHeader* own = (SiChunkHeader*)copy;
  // Chunks of one kind form a chain: the old last chunk's next and this chunk's previous are set
  // before entry->last moves on.
  if (entry->first > 0) {
    int64_t lastPosition = (int64_t)entry->last - 1;
    if (lastPosition >= 0 && lastPosition + (int64_t)sizeof(SiChunkHeader) <= imageSize)
      ((SiChunkHeader*)(image + lastPosition))->next = offset;
    own->previous = entry->last;
  } else {
    entry->first = offset;
    own->previous = 0;
  }
  own->next = 0;
  entry->count++;
  entry->last = offset;
  return copy;
}

int64_t SiFileSize(int32_t slices, int32_t imagesPerSlice, bool withScout) {
  if (slices < 1 || imagesPerSlice < 1) return 0;
  // Widening before the product keeps large counts from overflowing. 64 x 64 = 4096 images pass,
  // 64 x 65 = 4160 are refused.
  int64_t images = (int64_t)slices * imagesPerSlice;
  if (images > kMaxSiImages) return 0;
  return kScoutChunkPosition + (int64_t)kImageChunkSize * images + (withScout ? kScoutChunkSize : 0);
}

void FreeSiChunks(PatientChunk** patient, ScanChunk** scan, ScoutChunk** scout, ImageChunk** images) {
  if (patient) {
    free(*patient);
    *patient = nullptr;
  }
  if (scan) {
    free(*scan);
    *scan = nullptr;
  }
  if (scout) {
    free(*scout);
    *scout = nullptr;
  }
  if (images) {
    free(*images);
    *images = nullptr;
  }
}

// Reads everything asked for; the caller frees on failure.
static int LoadParts(FILE* file, PatientChunk** patient, ScanChunk** scan, ScoutChunk** scout,
                     ImageChunk** images) {
  IndChunk index;
  if (!GetIndChunk(0, file, &index)) return 0;
  if (GetSiVersion(&index) == SiVersionUnknown) return 0;

  *scan = (ScanChunk*)malloc(sizeof(ScanChunk));
  // The buffer is stored in the out pointer before reading, so the caller can free it if the read
  // fails.
  if (!*scan || !GetScanChunk(&index, file, *scan)) return 0;
  int32_t slices = (*scan)->slices;
  int32_t perSlice = (*scan)->imagesPerSlice;
  if (slices < 1 || perSlice < 1) return 0;
  int64_t count = (int64_t)slices * perSlice;
  // The index may list more images than the scan needs, but not fewer.
  if (count > kMaxSiImages || count > GetChunkCount(&index, "!IMG")) return 0;

  if (patient) {
    *patient = (PatientChunk*)malloc(sizeof(PatientChunk));
    if (!*patient || !GetPatientChunk(&index, file, *patient)) return 0;
  }
  if (scout && (*scan)->scoutFlag) {
    *scout = (ScoutChunk*)malloc(sizeof(ScoutChunk));
    if (!*scout || !GetScoutChunk(&index, file, *scout)) return 0;
  }
  if (images) {
    int64_t bytes = count * (int64_t)sizeof(ImageChunk);
    *images = (ImageChunk*)malloc((size_t)bytes);
    if (!*images) return 0;
    for (int32_t n = 0; n < (int32_t)count; n++)
      if (!GetImageChunk(&index, n, file, &(*images)[n])) return 0;
  }
  return 1;
}

int LoadSiChunks(const char* fileName, PatientChunk** patient, ScanChunk** scan, ScoutChunk** scout,
                 ImageChunk** images) {
  // Outs are nulled ahead of the other checks, so an early return leaves no stale pointer and a
  // partial load can be freed as a whole.
  if (patient) *patient = nullptr;
  if (scout) *scout = nullptr;
  if (images) *images = nullptr;
  if (!scan) return 0;
  *scan = nullptr;
  if (!fileName) return 0;
  FILE* file = fopen(fileName, "rb");
  if (!file) return 0;
  int ok = LoadParts(file, patient, scan, scout, images);
  fclose(file);
  if (!ok) FreeSiChunks(patient, scan, scout, images);
  return ok;
}

int SaveSiChunks(const char* fileName, const PatientChunk* patient, const ScanChunk* scan,
                 const ScoutChunk* scout, const ImageChunk* images) {
  if (!fileName || !patient || !scan || !images) return 0;
  bool withScout = scan->scoutFlag != 0;
  if (withScout && !scout) return 0;
  int64_t size = SiFileSize(scan->slices, scan->imagesPerSlice, withScout);
  if (size <= 0) return 0;
  int32_t count = (int32_t)scan->slices * scan->imagesPerSlice;

  // Zeroed memory matters: InitIndChunk fills just the first entry and leaves the others as they
  // are.
  uint8_t* image = (uint8_t*)calloc(1, (size_t)size);
  if (!image) return 0;
  InitIndChunk((IndChunk*)image);

  bool ok = true;
  PatientChunk p = *patient;
  SetChunkSizeAndTag(&p, kPatientChunkSize, kTagPatient);
  ok = ok && AddChunk(image, size, &p);
  ScanChunk s = *scan;
  SetChunkSizeAndTag(&s, kScanChunkSize, kTagScan);
  ok = ok && AddChunk(image, size, &s);
  if (ok && withScout) {
    ScoutChunk* sc = (ScoutChunk*)malloc(sizeof(ScoutChunk));
    ok = sc != nullptr;
    if (ok) {
      *sc = *scout;
      SetChunkSizeAndTag(sc, kScoutChunkSize, kTagScout);
      ok = AddChunk(image, size, sc) != nullptr;
    }
    free(sc);
  }
  for (int32_t n = 0; ok && n < count; n++) {
    ImageChunk c = images[n];
    SetChunkSizeAndTag(&c, kImageChunkSize, kTagImage);
    ok = AddChunk(image, size, &c) != nullptr;
  }
  // The predicted size and the sum in the index must agree, or the block would have unfilled bytes
  // at its end.
  ok = ok && GetSiImageSize((IndChunk*)image) == size;

  if (ok) {
    // This must follow the last AddChunk, which needs the index in host order.
    SiImageToFileOrder(image, size);
    FILE* file = fopen(fileName, "wb");
    ok = file != nullptr;
    if (file) {
      ok = fwrite(image, 1, (size_t)size, file) == (size_t)size;
      // Buffered bytes may reach the file only at fclose, so its failure counts as a failed save.
      if (fclose(file) != 0) ok = false;
    }
  }
  free(image);
  return ok ? 1 : 0;
}

// Single-chunk reads and writes of ".si" files, with the dispatch to the old layouts.
#include "store/si_chunk_io.h"

#include <cstring>

#include "store/si_byte_order.h"
#include "store/si_index.h"
#include "store/si_old.h"

// Positions beyond this cannot be reached with fseek's long on every platform.
static const int64_t kMaxFilePosition = 0x7fffffff;

// A null index or any other version text gives SiVersionUnknown, which the chunk readers and
// writers below answer with 0.
SiVersion GetSiVersion(const IndChunk* index) {
  if (!index) return SiVersionUnknown;
  // Compared with the terminator, all 6 characters.
  if (memcmp(index->version, kSiVersion03, 6) == 0) return SiVersion03;
  if (memcmp(index->version, kSiVersion02, 6) == 0) return SiVersion02;
  if (memcmp(index->version, kSiVersion00, 6) == 0) return SiVersion00;
  return SiVersionUnknown;
}

// Writes the size in host order, so it must run before the header is reversed. The previous and
// next links keep the values they had.
void SetChunkSizeAndTag(void* chunk, int size, const char* tag) {
  SiChunkHeader* header = (SiChunkHeader*)chunk;
  header->size = (int16_t)size;
  memcpy(header->tag, tag, kChunkTagLength);
}

// Leaves the stream at its end, so callers must seek again before they read or write. A failed
// seek or tell gives -1.
static int64_t FileSize(FILE* file) {
  if (fseek(file, 0, SEEK_END) != 0) return -1;
  long size = ftell(file);
  return size < 0 ? -1 : (int64_t)size;
}

// The 0-based file position of chunk n, or -1 when the index does not place it
// inside the file.
static int64_t ChunkPosition(const IndChunk* index, const char* tag, int fixedSize, int32_t n,
                             bool indexed, FILE* file) {
  const IndEntry* entry = GetIndEntry(index, tag);
  if (!entry) return -1;
  if (entry->size != fixedSize) return -1;
  // Offset 1 would be file position 0, where the index itself lies.
  if (entry->first <= 1) return -1;
  if (n < 0) return -1;
  if (indexed ? n >= entry->count : n != 0) return -1;
  // Worked out in 64 bits so that a large offset cannot overflow. With first = 3457, n = 2 and a
  // size of 259 the position is 3456 + 518 = 3974, and the file must hold at least 4233 bytes.
  int64_t position = (int64_t)entry->first - 1 + (int64_t)n * fixedSize;
  // Testing the chunk's end here is what lets the callers cast the position to long, even where
  // long has 32 bits.
  if (position + fixedSize > kMaxFilePosition) return -1;
  int64_t size = FileSize(file);
  if (size < 0 || position + fixedSize > size) return -1;
  return position;
}

int ReadChunkAt(const IndChunk* index, const char* tag, int fixedSize, int32_t n, bool indexed,
                FILE* file, void* buffer) {
  if (!index || !file || !buffer || !tag) return 0;
  int64_t position = ChunkPosition(index, tag, fixedSize, n, indexed, file);
  if (position < 0) return 0;
  if (fseek(file, (long)position, SEEK_SET) != 0) return 0;
  // From here on a failure may leave file bytes in the buffer, so its content means nothing after
  // a 0.
  if (fread(buffer, 1, (size_t)fixedSize, file) != (size_t)fixedSize) return 0;
  SiChunkHeader header;
  memcpy(&header, buffer, sizeof(header));
  SwapChunkHeader(&header);
  if (header.size != fixedSize) return 0;
  return memcmp(header.tag, tag, kChunkTagLength) == 0 ? 1 : 0;
}

// Overwrites a chunk in place and cannot append: ChunkPosition accepts only a place that already
// lies wholly inside the file. The bytes are written as given, so the caller must have set the
// size and tag and reversed the header.
int WriteChunkAt(const IndChunk* index, const char* tag, int fixedSize, int32_t n, bool indexed,
                 FILE* file, const void* fileOrderChunk) {
  if (!index || !file || !fileOrderChunk || !tag) return 0;
  int64_t position = ChunkPosition(index, tag, fixedSize, n, indexed, file);
  if (position < 0) return 0;
  if (fseek(file, (long)position, SEEK_SET) != 0) return 0;
  if (fwrite(fileOrderChunk, 1, (size_t)fixedSize, file) != (size_t)fixedSize) return 0;
  // Flushing makes a delayed write error show up in this result, and lets the same stream be read
  // next.
  return fflush(file) == 0 ? 1 : 0;
}

int GetIndChunk(int32_t position, FILE* file, IndChunk* buffer) {
  if (!file || !buffer || position < 0) return 0;
  if (fseek(file, (long)position, SEEK_SET) != 0) return 0;
  if (fread(buffer, 1, sizeof(*buffer), file) != sizeof(*buffer)) return 0;
  // Reversed before the checks, because the size can only be compared in host order. The buffer is
  // therefore changed even when a check then fails.
  SwapIndChunk(buffer);
  if (buffer->header.size != kIndChunkSize) return 0;
  // Only the kind is checked; the version digits may be anything.
  return memcmp(buffer->header.tag, kTagIndex, 4) == 0 ? 1 : 0;
}

// The "03.00" read of one chunk: fixed size, header reversed, tag checked.
static int GetChunk03(const IndChunk* index, const char* tag, int size, int32_t n, bool indexed,
                      FILE* file, void* buffer) {
  if (!ReadChunkAt(index, tag, size, n, indexed, file, buffer)) return 0;
  // ReadChunkAt checked a reversed copy of the header, so the one in the buffer is still in file
  // order.
  SwapDataChunk(buffer);
  return 1;
}

// The "03.00" write: a copy with the fixed size and tag, header in file order.
static int PutChunk03(const IndChunk* index, const char* tag, int size, int32_t n, bool indexed,
                      FILE* file, const void* chunk, void* scratch) {
  // The work is done on scratch, which must hold size bytes, so the caller's chunk stays in host
  // order.
  memcpy(scratch, chunk, (size_t)size);
  // The record's own size and tag are replaced, so a chunk whose header was never filled in can
  // still be written.
  SetChunkSizeAndTag(scratch, size, tag);
  SwapDataChunk(scratch);
  return WriteChunkAt(index, tag, size, n, indexed, file, scratch);
}

static bool IsOldVersion(SiVersion v) { return v == SiVersion02 || v == SiVersion00; }

// For the old versions the file is read into a local record and converted only on success, so a
// failed read leaves the caller's buffer untouched. A "03.00" read goes straight into the buffer
// and may change it before failing.
int GetPatientChunk(const IndChunk* index, FILE* file, PatientChunk* buffer) {
  if (!index || !file || !buffer) return 0;
  SiVersion v = GetSiVersion(index);
  if (v == SiVersion03) return GetChunk03(index, kTagPatient, kPatientChunkSize, 0, false, file, buffer);
  if (!IsOldVersion(v)) return 0;
  PatientChunk00 old;
  if (!GetPatientChunk00(index, file, &old)) return 0;
  PatientChunkFromOld(buffer, &old);
  return 1;
}

int GetScanChunk(const IndChunk* index, FILE* file, ScanChunk* buffer) {
  if (!index || !file || !buffer) return 0;
  SiVersion v = GetSiVersion(index);
  if (v == SiVersion03) return GetChunk03(index, kTagScan, kScanChunkSize, 0, false, file, buffer);
  if (!IsOldVersion(v)) return 0;
  ScanChunk02 old;
  if (!GetScanChunk02(index, file, &old)) return 0;
  ScanChunkFromOld(buffer, &old);
  return 1;
}

// For "03.00" the range of n is checked in ChunkPosition; for the old layouts n is handed on to
// their reader.
int GetImageChunk(const IndChunk* index, int32_t n, FILE* file, ImageChunk* buffer) {
  if (!index || !file || !buffer) return 0;
  SiVersion v = GetSiVersion(index);
  if (v == SiVersion03) return GetChunk03(index, kTagImage, kImageChunkSize, n, true, file, buffer);
  if (!IsOldVersion(v)) return 0;
  ImageChunk02 old;
  if (!GetImageChunk02(index, n, file, &old)) return 0;
  ImageChunkFromOld(buffer, &old);
  return 1;
}

int32_t GetImageChunks(const IndChunk* index, int32_t first, int32_t count, FILE* file, ImageChunk* buffers,
                       uint8_t* read) {
  if (!read || count < 1) return 0;
  // Cleared first, so every early return below leaves all the flags at 0.
  memset(read, 0, (size_t)count);
  if (!index || !file || !buffers || first < 0) return 0;
  const IndEntry* entry = GetIndEntry(index, kTagImage);
  int32_t done = 0;
  // These are the tests ChunkPosition makes on an entry, done once for the whole block.
  if (GetSiVersion(index) == SiVersion03 && entry && entry->size == kImageChunkSize && entry->first > 1) {
    // The chunks lie one after another: the ones inside the file come in one read,
    // each then checked as a read of its own would check it.
    int64_t size = FileSize(file);
    int64_t start = (int64_t)entry->first - 1 + (int64_t)first * kImageChunkSize;
    int32_t inside = 0;
    // Counts how many of the wanted chunks are both listed and wholly in the file. With first = 8,
    // count = 5 and 10 chunks listed, inside stops at 2 and read[2] to read[4] stay 0.
    while (inside < count && first + inside < entry->count) {
      int64_t end = start + (int64_t)(inside + 1) * kImageChunkSize;
      if (end > kMaxFilePosition || size < 0 || end > size) break;
      inside++;
    }
    size_t bytes = (size_t)inside * kImageChunkSize;
    // One read can fill the array because ImageChunk is packed to exactly 259 bytes, the spacing
    // of the chunks in the file. If nothing is inside, or the seek or read fails, control falls
    // through to the single reads below.
    if (inside > 0 && fseek(file, (long)start, SEEK_SET) == 0 && fread(buffers, 1, bytes, file) == bytes) {
      for (int32_t k = 0; k < inside; k++) {
        SiChunkHeader header;
        memcpy(&header, &buffers[k], sizeof(header));
        SwapChunkHeader(&header);
        // A chunk with a wrong header is skipped alone; its flag stays 0 and the ones after it are
        // still checked.
        if (header.size != kImageChunkSize || memcmp(header.tag, kTagImage, kChunkTagLength) != 0) continue;
        SwapDataChunk(&buffers[k]);
        read[k] = 1;
        done++;
      }
      return done;
    }
  }
  // Takes the old versions, unusable index entries and failed block reads, one chunk at a time, so
  // one bad chunk does not cost the others.
  for (int32_t k = 0; k < count; k++) {
    read[k] = (uint8_t)(GetImageChunk(index, first + k, file, &buffers[k]) == 1);
    done += read[k];
  }
  return done;
}

// A scout record opens with an image record, so its chunk header comes first and the shared
// "03.00" steps apply unchanged.
int GetScoutChunk(const IndChunk* index, FILE* file, ScoutChunk* buffer) {
  if (!index || !file || !buffer) return 0;
  SiVersion v = GetSiVersion(index);
  if (v == SiVersion03) return GetChunk03(index, kTagScout, kScoutChunkSize, 0, false, file, buffer);
  if (!IsOldVersion(v)) return 0;
  ScoutChunk02 old;
  if (!GetScoutChunk02(index, file, &old)) return 0;
  ScoutChunkFromOld(buffer, &old);
  return 1;
}

// Writing into a "02.00" file: the old chunk is read first and only the converted
// fields are replaced, so the old layout's unconverted bytes survive.
int PutPatientChunk(const IndChunk* index, FILE* file, const PatientChunk* chunk) {
  if (!index || !file || !chunk) return 0;
  SiVersion v = GetSiVersion(index);
  if (v == SiVersion03) {
    PatientChunk scratch;
    return PutChunk03(index, kTagPatient, kPatientChunkSize, 0, false, file, chunk, &scratch);
  }
  if (v != SiVersion02) return 0;
  PatientChunk00 old;
  // If the old record cannot be read, nothing is written.
  if (!GetPatientChunk00(index, file, &old)) return 0;
  PatientChunkToOld(chunk, &old);
  return PutPatientChunk00(index, file, &old);
}

// Takes the same two routes as PutPatientChunk: a scratch copy for "03.00", and read, merge and
// write back for "02.00".
int PutScanChunk(const IndChunk* index, FILE* file, const ScanChunk* chunk) {
  if (!index || !file || !chunk) return 0;
  SiVersion v = GetSiVersion(index);
  if (v == SiVersion03) {
    ScanChunk scratch;
    return PutChunk03(index, kTagScan, kScanChunkSize, 0, false, file, chunk, &scratch);
  }
  if (v != SiVersion02) return 0;
  ScanChunk02 old;
  if (!GetScanChunk02(index, file, &old)) return 0;
  ScanChunkToOld(chunk, &old);
  return PutScanChunk02(index, file, &old);
}

// An n at or beyond the listed count fails in a "03.00" file, so this replaces images but never
// adds one.
int PutImageChunk(const IndChunk* index, int32_t n, FILE* file, const ImageChunk* chunk) {
  if (!index || !file || !chunk) return 0;
  SiVersion v = GetSiVersion(index);
  if (v == SiVersion03) {
    ImageChunk scratch;
    return PutChunk03(index, kTagImage, kImageChunkSize, n, true, file, chunk, &scratch);
  }
  if (v != SiVersion02) return 0;
  ImageChunk02 old;
  if (!GetImageChunk02(index, n, file, &old)) return 0;
  ImageChunkToOld(chunk, &old);
  return PutImageChunk02(index, n, file, &old);
}

int PutScoutChunk(const IndChunk* index, FILE* file, const ScoutChunk* chunk) {
  if (!index || !file || !chunk) return 0;
  SiVersion v = GetSiVersion(index);
  if (v == SiVersion03) {
    ScoutChunk scratch;
    return PutChunk03(index, kTagScout, kScoutChunkSize, 0, false, file, chunk, &scratch);
  }
  // Narrower than the test in GetScoutChunk: "00.00" can be read but is refused here, before the
  // file is touched.
  if (v != SiVersion02) return 0;
  ScoutChunk02 old;
  if (!GetScoutChunk02(index, file, &old)) return 0;
  ScoutChunkToOld(chunk, &old);
  return PutScoutChunk02(index, file, &old);
}

// Study-file fixtures: plausible "03.00" records, good files written through the
// program's own writer, and hand-built old-layout ("02.00", "00.00") files put
// together byte by byte with big-endian numbers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/si_chunks.h"

typedef std::vector<uint8_t> Bytes;

// The records of one study.
struct SiStudy {
  PatientChunk patient;
  ScanChunk scan;
  ScoutChunk scout;
  std::vector<ImageChunk> images;
};

// Fills every record with plausible values; images are numbered slice by slice,
// echo within slice. withScout sets the scan's scout flag and fills the scout.
void MakeSiStudy(SiStudy* study, int slices, int echoes, bool withScout);
// SaveSiChunks of the study; true on success.
bool SaveSiStudy(const std::string& path, const SiStudy& study);

Bytes ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

// Big-endian and text stores into a byte buffer (grown as needed).
void PutBe16(Bytes* b, size_t at, int32_t v);
void PutBe32(Bytes* b, size_t at, int32_t v);
void PutBeFloat(Bytes* b, size_t at, float v);
void PutText(Bytes* b, size_t at, const char* text, size_t field);
int32_t GetBe16(const Bytes& b, size_t at); // signed
int32_t GetBe32(const Bytes& b, size_t at);

// Where the index entry i of a file lies.
inline size_t IndEntryAt(int i) { return 52 + 20 * (size_t)i; }

// An old-layout study file of three slices, one echo, with a scout. The values are
// the ones the tests expect back; see the builder.
struct OldFixture {
  Bytes bytes;
  size_t patientAt, scanAt, scoutAt, imageAt; // 0-based positions
  int images;
};
OldFixture BuildOldStudyFile(const char* version);

// The older chunk layout of ".si" versions "02.00" and "00.00": readers and writers
// of the old records, their byte order, and the converters to and from "03.00".
// The old scan, image and scout records are big-endian in their bodies too; the old
// patient record holds only texts, so only its header is reversed.
#pragma once
#include <cstdint>
#include <cstdio>

#include "store/si_chunks.h"

// Read the old chunk at its kind's first offset (image: record n at
// first + n x 148) and reverse it to host order; 1 when size and tag match.
int GetPatientChunk00(const IndChunk* index, FILE* file, PatientChunk00* buffer);
int GetScanChunk02(const IndChunk* index, FILE* file, ScanChunk02* buffer);
int GetImageChunk02(const IndChunk* index, int32_t n, FILE* file, ImageChunk02* buffer);
int GetScoutChunk02(const IndChunk* index, FILE* file, ScoutChunk02* buffer);

// Reverse a copy to file order and write it over the chunk of its kind (image:
// record n, only when 0 <= n < the kind's count).
int PutPatientChunk00(const IndChunk* index, FILE* file, const PatientChunk00* chunk);
int PutScanChunk02(const IndChunk* index, FILE* file, const ScanChunk02* chunk);
int PutImageChunk02(const IndChunk* index, int32_t n, FILE* file, const ImageChunk02* chunk);
int PutScoutChunk02(const IndChunk* index, FILE* file, const ScoutChunk02* chunk);

// In place: the header and every numeric field.
void SwapScanChunk02(ScanChunk02* chunk);
void SwapImageChunk02(ImageChunk02* chunk);
void SwapScoutChunk02(ScoutChunk02* chunk);
// Reverses four consecutive int16 (one of the scout's 48 groups).
void SwapFourShorts(void* p);

// Build a "03.00" record from an old one: zeroed, header with its size and tag,
// previous and next 0, the fields copied.
void PatientChunkFromOld(PatientChunk* chunk, const PatientChunk00* old);
void ScanChunkFromOld(ScanChunk* chunk, const ScanChunk02* old);
void ImageChunkFromOld(ImageChunk* chunk, const ImageChunk02* old);
void ScoutChunkFromOld(ScoutChunk* chunk, const ScoutChunk02* old);

// The other way: set the old header's size and tag and every converted field; the
// old record's other bytes (links, unconverted fields) are left as they are, so a
// record read from the file keeps them.
void PatientChunkToOld(const PatientChunk* chunk, PatientChunk00* old);
void ScanChunkToOld(const ScanChunk* chunk, ScanChunk02* old);
void ImageChunkToOld(const ImageChunk* chunk, ImageChunk02* old);
void ScoutChunkToOld(const ScoutChunk* chunk, ScoutChunk02* old);

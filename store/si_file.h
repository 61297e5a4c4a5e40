// Whole ".si" files: loading every chunk a study needs, and writing a complete
// version "03.00" file from its records through an image built in memory.
#pragma once
#include <cstdint>

#include "store/si_chunks.h"

// The most image chunks a study may have.
const int32_t kMaxSiImages = 4096;

// Opens the file for reading and reads the index, the scan chunk (required) and
// each part asked for (the other outs may be null) into new buffers: the patient,
// the scout (only when the scan's scout flag is set, else the out scout is null)
// and one array of slices x images-per-slice image chunks. The scan's slices and
// images per slice must each be at least 1 and their product may exceed neither
// the index's image count nor kMaxSiImages. On any failure everything is freed and
// every out is null. The file is closed on every path. 1 / 0.
int LoadSiChunks(const char* fileName, PatientChunk** patient, ScanChunk** scan, ScoutChunk** scout,
                 ImageChunk** images);
// Frees and nulls the buffers; any pointer may be null.
void FreeSiChunks(PatientChunk** patient, ScanChunk** scan, ScoutChunk** scout, ImageChunk** images);

// Writes a complete "03.00" file (created always) from the records: patient, scan,
// the scout when the scan's scout flag is set, then the scan's slices x
// images-per-slice image chunks from images. Headers are set to each record's
// fixed size and tag. 1 / 0.
int SaveSiChunks(const char* fileName, const PatientChunk* patient, const ScanChunk* scan,
                 const ScoutChunk* scout, const ImageChunk* images);
// Bytes of the file SaveSiChunks writes for these counts, 0 when they are refused.
int64_t SiFileSize(int32_t slices, int32_t imagesPerSlice, bool withScout);

// A fresh index in a zeroed 512-byte buffer: size 512, tag "!IND00", byte order 1,
// version "03.00", one entry (the index itself: count 1, first 1, last 1, size 512).
void InitIndChunk(IndChunk* index);
// Appends a copy of the chunk (its size from its header) to the in-memory ".si"
// image of imageSize bytes whose index is at its start in host order, links it to
// the previous chunk of its tag, and returns the copy. Null when the index is full
// (23 kinds), the chunk does not fit, or its size disagrees with its kind's entry.
void* AddChunk(uint8_t* image, int64_t imageSize, const void* chunk);

// Studies for the loader and renderer tests: file pairs written through the
// program's own writers, and studies built straight in memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/study_record.h"
#include "tests/support/si_fixtures.h"

// Writes the ".si" file (SaveSiChunks) at base + ".si" and the raw pixel file at
// base. True on success.
bool WriteStudyPair(const std::string& base, const SiStudy& study, const std::vector<int16_t>& pixels);
// count 12-bit words of a fixed pattern; word i differs from its neighbours.
std::vector<int16_t> PatternPixels(size_t count);
// What the open handler does: a disk slot, the path, SetStudyParams. The study, or
// null after freeing the slot when loading failed.
StudyRecord* LoadStudyFromPath(const std::string& base);

// A study of count images of columns x rows laid out in a derived slot, without
// files: every image has its own chunk copy (echo numbers 1..echoes in turn,
// columns and rows as given, ppmm 1) and the study a scan chunk without the
// "fpval" marker. pixel(i, x, y) gives the pixels. Displays are initialised with a
// grey palette. Null when no slot or memory is left.
typedef int16_t (*PixelFunction)(int32_t image, int32_t x, int32_t y);
StudyRecord* MakeMemoryStudy(int32_t columns, int32_t rows, int32_t count, int32_t echoes, PixelFunction pixel);
// The same in a disk slot (the open-study limit applies), listed as an open study
// opened from a file (though it has none).
StudyRecord* MakeOpenMemoryStudy(int32_t columns, int32_t rows, int32_t count, int32_t echoes, PixelFunction pixel);

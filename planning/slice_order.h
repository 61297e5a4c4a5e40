// The check of an accepted prescription's views and slice order against the body
// region's rules: the offer to reorder, and the order recorded for the console.
#pragma once
#include <cstdint>

struct ReadbackSlice;

const int32_t kSenseUnset = 999;

// The region's slice-order bits from the maker ini's [RegionList]; found tells
// whether the region is listed.
int32_t LookUpSliceOrderBits(const char* makerIni, const char* region, bool* found);
// True to go on with OK, false to go back to scouting. Works on gReadbackTable and
// writes [ExamScoutInfo] SliceOrder into the scout exam file.
bool VerifySliceOrder(const char* makerIni, const char* examPath, const char* region);
bool VerifySliceOrder();

bool FindStackRecords(int32_t stack, int32_t* first, int32_t* middle, int32_t* last);
bool CompareOrder(int32_t a, int32_t b, int32_t view, int32_t* sense);
void ReorderSlices(int32_t view, int32_t sense, int32_t stacks);
void SortRecords(int32_t first, int32_t count, int32_t view, int32_t sense);
double RecordCoordinate(int32_t view, const ReadbackSlice* record);

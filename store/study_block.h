// The memory of study blocks. The block of the last closed study is kept as a spare
// and handed to the next study that fits in it: its pages already belong to the
// process, where the first touch of a fresh block costs the system a page fault for
// every 4 KB, the dearest part of loading a study.
#pragma once
#include <cstddef>
#include <cstdint>

// A spare is kept only while this is set (tests and the benchmark clear it to see
// fresh blocks) and only up to kSpareBlockLimit bytes.
extern bool gKeepSpareStudyBlock;
const size_t kSpareBlockLimit = (size_t)128 << 20;

// A block of bytes, zero-filled except for its first dirtyPrefix bytes, which the
// caller overwrites before anything reads them (they may hold a closed study's
// bytes). Null when the memory cannot be had.
void* AllocStudyBlock(size_t bytes, size_t dirtyPrefix);
// The same with the bytes the caller overwrites given as spans, in increasing order,
// not overlapping; every byte outside them is zero.
struct BlockSpan {
  size_t first, end;
};
void* AllocStudyBlockSpans(size_t bytes, const BlockSpan* dirty, int count);
// True when the block is the kept spare handed out again: its pages belong to the
// process already and its first touches cost nothing.
bool StudyBlockTouched(const void* block);
// Frees a block from AllocStudyBlock, or keeps it as the spare; null does nothing.
// A block not from AllocStudyBlock is freed.
void FreeStudyBlock(void* block);
// Frees the spare, if any.
void FreeSpareStudyBlock();

#include "store/study_block.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "store/study_record.h"
#include "store/work_crew.h"

bool gKeepSpareStudyBlock = true;

namespace {

// Live blocks and their sizes: the study record does not keep its block's size.
struct LiveBlock {
  void* block;
  size_t bytes;
  bool touched;  // its pages belong to the process already (it was the spare)
};
const int kLiveBlocks = kStudySlots * 2;

std::mutex& BlockLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
LiveBlock sLive[kLiveBlocks];
void* sSpare = nullptr;
size_t sSpareBytes = 0;

void Remember(void* block, size_t bytes, bool touched) {
  for (LiveBlock& live : sLive)
    if (!live.block) {
      live = {block, bytes, touched};
      return;
    }
  // Full: the block is simply freed when its study closes.
}

// The bytes to zero: up to kZeroRanges ranges, split evenly over the parts by their
// place in the ranges laid end to end.
const int kZeroRanges = 8;
struct ZeroJob {
  uint8_t* at;
  size_t first[kZeroRanges], end[kZeroRanges];
  int ranges;
  size_t total;
};

void ZeroPart(void* context, int32_t part, int32_t parts) {
  ZeroJob* job = (ZeroJob*)context;
  size_t from = job->total * (size_t)part / (size_t)parts, to = job->total * (size_t)(part + 1) / (size_t)parts;
  size_t passed = 0;
  for (int r = 0; r < job->ranges && passed < to; r++) {
    size_t length = job->end[r] - job->first[r];
    size_t a = from > passed ? from - passed : 0, b = to - passed < length ? to - passed : length;
    if (a < b) memset(job->at + job->first[r] + a, 0, b - a);
    passed += length;
  }
}

}  // namespace

void* AllocStudyBlock(size_t bytes, size_t dirtyPrefix) {
  BlockSpan prefix = {0, dirtyPrefix < bytes ? dirtyPrefix : bytes};
  return AllocStudyBlockSpans(bytes, &prefix, 1);
}

void* AllocStudyBlockSpans(size_t bytes, const BlockSpan* dirty, int count) {
  if (bytes == 0) return nullptr;
  void* spare = nullptr;
  size_t spareBytes = 0;
  {
    std::lock_guard<std::mutex> hold(BlockLock());
    spare = sSpare;
    spareBytes = sSpareBytes;
    sSpare = nullptr;
    sSpareBytes = 0;
  }
  void* block = nullptr;
  bool touched = false;
  // The spare serves a block it holds without wasting more than the block's size.
  if (spare && spareBytes >= bytes && spareBytes / 2 <= bytes) {
    touched = true;
    block = spare;
    // Zero what lies between the spans; spans out of order or out of the block
    // count for nothing, so that the rest is zeroed rather than left as it was.
    ZeroJob job = {};
    job.at = (uint8_t*)block;
    size_t at = 0;
    for (int k = 0; k < count && dirty && job.ranges < kZeroRanges - 1; k++) {
      if (dirty[k].first < at || dirty[k].end <= dirty[k].first || dirty[k].end > bytes) continue;
      if (dirty[k].first > at) {
        job.first[job.ranges] = at;
        job.end[job.ranges++] = dirty[k].first;
      }
      at = dirty[k].end;
    }
    if (at < bytes) {
      job.first[job.ranges] = at;
      job.end[job.ranges++] = bytes;
    }
    for (int r = 0; r < job.ranges; r++) job.total += job.end[r] - job.first[r];
    int32_t parts = job.total >= ((size_t)4 << 20) ? CrewThreads() : 1;
    if (job.total > 0) RunCrewTask(ZeroPart, &job, parts);
  } else {
    free(spare);
    spareBytes = bytes;
    block = calloc(1, bytes);
    if (!block) return nullptr;
  }
  std::lock_guard<std::mutex> hold(BlockLock());
  Remember(block, spareBytes, touched);
  return block;
}

bool StudyBlockTouched(const void* block) {
  std::lock_guard<std::mutex> hold(BlockLock());
  for (const LiveBlock& live : sLive)
    if (live.block == block) return live.touched;
  return false;
}

void FreeStudyBlock(void* block) {
  if (!block) return;
  void* drop = block;
  {
    std::lock_guard<std::mutex> hold(BlockLock());
    for (LiveBlock& live : sLive) {
      if (live.block != block) continue;
      size_t bytes = live.bytes;
      live = {nullptr, 0, false};
      if (gKeepSpareStudyBlock && bytes <= kSpareBlockLimit) {
        // The newest closed block becomes the spare; the older one goes.
        drop = sSpare;
        sSpare = block;
        sSpareBytes = bytes;
      }
      break;
    }
  }
  free(drop);
}

void FreeSpareStudyBlock() {
  void* spare;
  {
    std::lock_guard<std::mutex> hold(BlockLock());
    spare = sSpare;
    sSpare = nullptr;
    sSpareBytes = 0;
  }
  free(spare);
}

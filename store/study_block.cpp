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

struct ZeroJob {
  uint8_t* at;
  size_t bytes;
};

void ZeroPart(void* context, int32_t part, int32_t parts) {
  ZeroJob* job = (ZeroJob*)context;
  size_t first = job->bytes * (size_t)part / (size_t)parts, end = job->bytes * (size_t)(part + 1) / (size_t)parts;
  memset(job->at + first, 0, end - first);
}

}  // namespace

void* AllocStudyBlock(size_t bytes, size_t dirtyPrefix) {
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
    if (dirtyPrefix > bytes) dirtyPrefix = bytes;
    ZeroJob job = {(uint8_t*)block + dirtyPrefix, bytes - dirtyPrefix};
    int32_t parts = job.bytes >= ((size_t)4 << 20) ? CrewThreads() : 1;
    RunCrewTask(ZeroPart, &job, parts);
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

// Paging rules.
#include "shell/study_paging.h"

#include "display/display_settings.h"
#include "display/screen_formats.h"
#include "state/display_state.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

// Works out which image each study shows on top after a paging step and stores it in the study
// records, without touching a window. StepStackStudies asks NextTopImage for each study's
// candidate and stores it only when it lies within the images, so an out-of-range value means
// "cannot move". Its result tells the caller what to repaint. CanMoveFormatPage and ScoutStepIndex
// decide the same for tile pages and a scout's series, and change nothing.
int32_t NextTopImage(const StudyRecord* study, int32_t step) {
  if (!study || !study->scanChunk) return -1;
  int32_t t = study->topImage;
  int32_t n = study->imageCount;
  int32_t e = study->scanChunk->imagesPerSlice;
  int32_t k = study->scanChunk->slices;
  if (!(gDisplayByEcho && k >= 2 && e >= 2)) return t + step;
  int32_t c = study->scanChunk->scoutFlag ? 1 : 0;
  if (t == 0 && step < 0) return -1;
  if (t == n - 1 && step > 0) return n;
  if (t == 0 && c) return 1;
  int32_t f = 1;
  if (study->images && t >= 0 && t < n && study->images[t].imageChunk) f = study->images[t].imageChunk->echoNumber;
  int32_t next = t + step * e;
  // With 3 slices, 2 echoes and no scout, image 4 (echo 1, last slice) steps to 6, past the end,
  // and wraps to index 1: echo 2 of the first slice.
  if (next >= n) return f + c;
  if (next - c >= 0) return next;
  // The way back: from index 1 (echo 2) this gives 2 + 2 * 2 + 0 - 2 = 4, the last slice of echo
  // 1.
  return f == 1 ? 0 : f + e * (k - 1) + c - 2;
}

bool IsDisplayedStudy(const StudyRecord* study) {
  if (!study || study->slotIndex < 0 || study->slotIndex >= kDiskStudySlots) return false;
  return study->kind != StudyFree && study->kind != StudyBuilding && study->kind != StudyMipParent;
}

static bool InImages(const StudyRecord* study, int32_t index) { return index >= 0 && index < study->imageCount; }

int StepStackStudies(int32_t step) {
  StudyRecord* active = gActiveStudy;
  if (!active) return StackStepRefused;
  switch (gScrollMode) {
    case ScrollOne: {
      int32_t next = NextTopImage(active, step);
      if (!InImages(active, next)) return StackStepRefused;
      active->topImage = next;
      return gCrossReference == 1 ? StackStepAll : StackStepActiveOnly;
    }
    case ScrollAll: {
      bool moved = false;
      for (int i = 0; i < kDiskStudySlots; i++) {
        StudyRecord* s = &gStudyTable[i];
        if (!IsDisplayedStudy(s)) continue;
        int32_t next = NextTopImage(s, step);
        if (!InImages(s, next)) continue;
        s->topImage = next;
        moved = true;
      }
      return moved ? StackStepAll : StackStepRefused;
    }
    case ScrollLinked: {
      for (int i = 0; i < kDiskStudySlots; i++) {
        StudyRecord* s = &gStudyTable[i];
        // All studies are checked before the loop below moves one, so a refusal leaves every top
        // image as it was.
        if (IsDisplayedStudy(s) && !InImages(s, NextTopImage(s, step))) return StackStepRefused;
      }
      for (int i = 0; i < kDiskStudySlots; i++) {
        StudyRecord* s = &gStudyTable[i];
        if (IsDisplayedStudy(s)) s->topImage = NextTopImage(s, step);
      }
      return StackStepAll;
    }
  }
  return StackStepRefused;
}

bool CanMoveFormatPage(int32_t step) {
  if (gScreenFormat < 0 || gScreenFormat >= kScreenFormats) return false;
  const ScreenFormat* format = &gFormatTable[gScreenFormat];
  if (step > 0) return format->page + 1 < format->pageCount;
  if (step < 0) return format->page > 0;
  return false;
}

int32_t ScoutStepIndex(int32_t imagesPerSlice, int32_t slice, int32_t echo, int32_t step, int32_t slices) {
  int64_t last = (int64_t)slices * imagesPerSlice - 1;
  if (imagesPerSlice < 1 || slices < 1 || last > INT32_MAX) return -1;
  // 64-bit arithmetic keeps the product from overflowing before the clamp.
  int64_t index = (int64_t)imagesPerSlice * (slice - 1) + echo + step - 1;
  if (index < 0) index = 0;
  if (index > last) index = last;
  return (int32_t)index;
}

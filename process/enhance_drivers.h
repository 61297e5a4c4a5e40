// The enhancement drivers: which images of which study are filtered, split between
// the calling thread and one worker thread of below-normal priority, and the marks
// an enhanced study carries (the set name in its scan chunk).
#pragma once
#include <atomic>
#include <cstdint>

#include "process/enhance_engine.h"
#include "store/study_record.h"

// What a worker thread is given; it lives on its creator's stack until the creator
// has seen every image of the worker done.
struct EnhanceThreadArgs {
  ImageRecord* images;       // the run's image array
  int32_t first, end;        // the worker's images [first, end)
  EnhanceParams params;
  const KernelTable* table;
  int32_t strengths;         // 40
  int32_t columns, rows;     // every image of the run has this size
  std::atomic<int32_t>* done; // done[i] set for image i of the array
  const ImageRecord* source; // the preview's source image
};

// 1 refuse, 0 allowed: an already enhanced study (set name "QMV_..." in its scan
// chunk) and, unless Alt is held, a bright-balanced one. Null or without a scan chunk:
// allowed. showBoxes 0 (the server thread) traces the refusal instead of a box.
int CheckEnhanceAllowed(StudyRecord* study);
int CheckEnhanceAllowedWith(StudyRecord* study, int showBoxes);

// Null image: every image of study (gEnhanceWholeStudy must be 1), the scout
// skipped, the set name written into the study's scan chunk. An image: that image
// only (gEnhanceWholeStudy cleared). Returns 1 when the run completed, 0 when it
// could not start (memory, thread).
int EnhanceImageMain(ImageRecord* image, int32_t setIndex);
int EnhanceStudyImages(StudyRecord* study, ImageRecord* image, int32_t setIndex);
// The worker: EnhancePixels on images [first, end), each marked done.
uint32_t EnhanceImageThread(void* args);

// The set of a received or opened study when enhancing it automatically: a request
// "+QMV_..." in its scan chunk (written to [Enhance] Param7 when it is a valid set
// name, and set 6 used), else [Enhance] ParamSetNum.
int32_t AutoEnhanceSetIndex(StudyRecord* study);
// gEnhanceState = set index; the set's name decoded into params, recorded as the
// study's enhancement set, and the table built.
void LoadEnhanceParams(int32_t setIndex, EnhanceParams* params, KernelTable* table, StudyRecord* study);
// Images n and n + 1 of study (only n when it is the last), n on the calling thread
// (unless it is the scout) and n + 1 on a worker. The set name goes into the scan
// chunk. 1, or 0 when the worker could not start (image n is then filtered here
// anyway, image n + 1 is not).
int EnhanceServerMain(StudyRecord* study, int32_t n, EnhanceParams params, const KernelTable* table,
                      int32_t setIndex);

// Enhancement of a study as its images arrive: every non-scout image is filtered
// exactly once, in pairs as soon as both have arrived, the last alone.
struct ReceivedEnhancement {
  StudyRecord* study;
  KernelTable* table; // null: not enhancing
  EnhanceParams params;
  int32_t setIndex;
};
// Decides whether the study is enhanced (automatic enhancement on and allowed) and
// builds the table. True when it will be.
bool BeginReceivedEnhancement(ReceivedEnhancement* state, StudyRecord* study);
// Image g has arrived (in order). Filters what is complete and returns how many
// images from the first are ready to show: g + 1, or g while g waits for its pair.
int32_t ReceivedImagesReady(ReceivedEnhancement* state, int32_t g);
void EndReceivedEnhancement(ReceivedEnhancement* state);

// Platform: whether an Alt key is held now.
bool AltKeyDown();

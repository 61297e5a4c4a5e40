// The filter panel's steps on one image record: the unfiltered pixels saved and the
// local statistics taken, the gain maps applied into the result buffer, the result
// matched to the unfiltered grey levels and written, the filter copied to the
// study's images of the same echo and removed again. Portable: the panel screen
// draws, this module only turns pixels into pixels (and renders the image's DIB).
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Work buffers of one image's matrix: local mean, standard deviation, deviation and
// the filtered result. The image whose statistics they hold.
struct FilterWork {
  int32_t columns, rows;
  int32_t* mean;
  int32_t* sigma;
  int32_t* deviation;
  int16_t* result;
  ImageRecord* statsImage;
};
extern FilterWork gFilterWork;
// The image last prepared (the one the buffers were last computed for); null for none.
extern ImageRecord* gLastPreparedImage;

// The buffers for a matrix; a failed allocation frees all of them. 1 when ready.
int AllocFilterWork(int32_t columns, int32_t rows);
void FreeFilterWork();
// Default gains and mask size of a fresh image on the panel.
void SetFilterDefaults(ImageRecord* image);
// Saves the unfiltered pixels once, clears the filtered flag and computes the local
// statistics with the image's mask size. 1 when done.
int PrepareFilter(ImageRecord* image);
// The gain maps on the statistics into gFilterWork.result; the pixels are not
// changed. 1 when done (the image must be the one last prepared).
int FilterImage(ImageRecord* image);
// The result matched to the unfiltered histogram, copied into the pixels, the
// filtered flag set. 1 when done.
int MatchAndStore(ImageRecord* image);
// Frees every image's saved pixels and clears its prepared state; filtered pixels stay.
void ReleaseStudyFilters(StudyRecord* study);

// Normalisation of a study's slices to the intensity scale of its first slice, from
// the statistics of a strip near the left edge of each image (columns 3 to 14, the
// pixels of at least 10). NormalizeImages itself is declared with the filters in
// process/filter_panel.h.
#pragma once
#include <cstdint>

#include "store/study_record.h"

struct EdgeStripStats {
  double mean;
  double deviation;
  int64_t count; // pixels of the strip that counted; 0: no statistics
};

// The stats of slices first .. first + count - 1 of the study into stats[0..count-1].
void ComputeEdgeStripStats(const StudyRecord* study, int32_t count, int32_t first, EdgeStripStats* stats);
// Every pixel q of slice i becomes m0 + (s0 / s(i)) (q - m(i)), 0 when negative or
// undefined, at most 4095. The first slice keeps its pixels while it has statistics;
// without them every slice becomes 0.
void ApplyNormalisation(StudyRecord* study, int32_t count, int32_t first, const EdgeStripStats* stats);

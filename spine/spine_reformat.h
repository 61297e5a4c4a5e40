// The curved reformat: the drawn path turned into a chain of points one source
// pixel apart, and a one-image study whose rows follow the chain and whose columns
// run through the slices of the study.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "spine/spine_set.h"

struct StudyRecord;

// Drawn points 0 .. pathLastIndex in source-image pixels (count pathLastIndex + 1);
// columns is the measured image's matrix column count, used for both axes.
void PathToSourcePixels(const SpineMeasurementSet* set, const SpineView& view, int32_t columns,
                        SpinePoint* out);
// The chain into the set's resampled points and resampledCount. 0 when no point was
// placed or the chain would not fit in its 4096 points (nothing is kept then).
int ResampleReformatPath(SpineMeasurementSet* set, const SpineView& view, int32_t columns);

// Output pixel (row r, column (e - d) / 2 + k) = the bilinear sample of slice k at
// chain point r - (e - b) / 2, where b = lastIndex; samples outside a slice stay 0,
// the last row and column take their own value as the neighbour beyond.
void SampleCurveReformat(const int16_t* const* slices, int32_t sliceCount, int32_t columns, int32_t rows,
                         const SpinePoint* chain, int32_t lastIndex, int32_t e, int16_t* out);

// Builds the study, in its own temporary ".si" file, and adds it to the open
// studies. Null after the box when the study cannot be reformatted.
StudyRecord* CreateCurveReformatStudy(WindowHandle owner, StudyRecord* source, const SpineMeasurementSet* set);

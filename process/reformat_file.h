// The temporary study files of reformatted studies and of the volumes they are cut
// from, built from the other study's ".si" file.
#pragma once
#include <cstdint>

#include "store/si_chunks.h"
#include "store/study_record.h"

// The slice centre of reformatted image k of count, from the volume's first and last
// centres and first pixels per mm, along R when the new normal lies along R, else
// along C, signed by the new class.
void ComputeReformatSliceCentre(ImageChunk* chunk, const ImageChunk& volumeFirst, const ImageChunk& volumeLast,
                                int32_t newClass, const double* newNormal, const double* R, const double* C,
                                int32_t count, int32_t k);

// The ".si" image (file order, caller frees) of a reformatted study of count planes
// of size x size with its scout (from the middle volume image, whose index goes to
// *middle), or of a volume of count slices of columns x rows (reformat false). Null
// when the file cannot be read or has more than one image per slice.
uint8_t* BuildReformatSiImage(const char* otherPath, bool reformat, int32_t count, int32_t size, int32_t columns,
                              int32_t rows, const ImageChunk& templ, int32_t newClass, const double* newNormal,
                              const double* R, const double* C, int32_t* middle, int64_t* imageSize);
// Writes the image as the new study's ".si" file under a fresh temporary name and
// reads it back without a pixel file. 1 / 0.
int WriteReformatSiFile(StudyRecord* study, uint8_t* image, int64_t size);

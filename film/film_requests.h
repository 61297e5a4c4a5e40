// The bodies of the film requests to the scanner host: 'F' (film the study from
// the host's database with these display values), 'S' (keep these display values
// with the study) and 'E' (expose the film). Only bytes here; the sending is in
// film_services.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/host_records.h"
#include "store/study_record.h"

enum FilmBlockResult {
  FilmBlockDone = 1,
  FilmBlockTooManyImages = 0, // more than kMaxImageValues images: the block cannot hold them
  FilmBlockBadName = -1,      // the study name does not fit the block's path field
};

// The 'F' record of one image. ordinal as sent; negate (frame selection on and the
// image not selected) sends the window level and width negated.
void FilmValuesRecord(const ImageRecord* image, int16_t ordinal, int negate, ImageValuesRecord* out);
// The 'S' record of one image: ROI and arrows mapped back through the image's flips.
void StudyValuesRecord(const ImageRecord* image, int16_t ordinal, ImageValuesRecord* out);

// The ordinal of image index i: i when the study has a scout image, else i + 1.
int16_t ImageValuesOrdinal(const StudyRecord* study, int32_t index);

// Zeroes and fills the whole block. copies and format go into their bytes as they
// are cut to 8 bits; frameSelection negates the window of unselected images.
FilmBlockResult FillFilmValuesBlock(MsgBlock* block, const StudyRecord* study, int32_t copies, int32_t format,
                                    int frameSelection);
FilmBlockResult FillStudyValuesBlock(MsgBlock* block, const StudyRecord* study);
void FillExposeFilmBlock(MsgBlock* block);

// A ROI or arrow point of an image mapped back through its flips (flip flags of its
// image chunk: 1 side to side, 2 top to bottom, 4 transposed), undone in the reverse
// order of doing: side to side, then top to bottom, then the transpose.
void UnflipPoint(int16_t flipFlags, int32_t columns, int32_t rows, int32_t* x, int32_t* y);
// An arrow angle (degrees) mapped back the same way, wrapped into -180..180.
int32_t UnflipAngle(int16_t flipFlags, int32_t angle);

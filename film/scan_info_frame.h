// The scan-information frame of printed pages and DICOM film: one text block of a
// study's patient, scan and acquisition values, drawn into a cell of the page.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// The image whose values the frame shows: the first, or the second when the first
// is the scout. Null when there is none.
const ImageRecord* ScanInfoFrameImage(const StudyRecord* study);

// The frame's text (lines separated by "\n"); false (out empty) without a study, its
// image or its patient and scan records.
bool BuildScanInfoFrameText(const StudyRecord* study, int32_t namesShown, char* out, size_t size);

// Character height and width of the frame's font for the render format (6, 7, 8 on
// paper, 9 on DICOM film); 0 for any other.
void ScanInfoFrameFont(int32_t renderFormat, int32_t* height, int32_t* width);

// The font's character height and width made smaller, in proportion, so that a text
// that measured textWidth x textHeight pixels in it fits a box of boxWidth x
// boxHeight; unchanged when it fits already, and never below 1 x 1. The sizes above
// are pixels: on a page of finer pixels or in a smaller cell they would run past
// the cell.
void FitScanInfoFont(int32_t boxWidth, int32_t boxHeight, int32_t textWidth, int32_t textHeight, int32_t* height,
                     int32_t* width);

// Windows build: draws the frame of the study into portal's rectangle on dc (an
// HDC). On a DICOM film page (render format 9) the text is white on black in a
// film-sized bitmap that is handed to gScanInfoFilmSink when one is set.
void PrintScanInfoFrame(StudyRecord* study, int32_t portal, void* dc);
// Takes the film bitmap of a scan-information frame: top-down, one byte a pixel,
// side x side. Null: the frame goes nowhere on film.
extern void (*gScanInfoFilmSink)(const uint8_t* pixels, int32_t side);

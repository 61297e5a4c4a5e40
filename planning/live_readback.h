// Scout images still being acquired: the scanner's exam file tells which sub-scans
// are complete, and an image not yet in the study is read straight from the
// scanner's raw pixel file. Also the paging of a frame through its series and the
// scan time of several slabs.
#pragma once
#include <cstddef>
#include <cstdint>

struct StudyRecord;
struct ImageRecord;

// The exam file "<folder><id>\<accession>.<scan>.exam" and the raw pixel file
// "<folder><id>\<accession>.<scan>". False (outputs empty) when the patient ID could
// lead elsewhere (a separator, a drive or a ".." piece) or the paths do not fit.
bool LiveSeriesPaths(const char* folder, const char* patientId, int32_t accession, int32_t scan, char* examPath,
                     size_t examSize, char* pixelPath, size_t pixelSize);
// The series files of the study from the maker ini's pixel-file folder.
bool StudyLivePaths(const StudyRecord* study, char* examPath, size_t examSize, char* pixelPath, size_t pixelSize);

// Reads the image from the raw pixel file: true when it was read whole and has a
// non-zero pixel (then swapped to host order, windowed and mapped into its bitmap).
// An offset before the start of the file or a short read is no image.
bool ReadLiveImage(StudyRecord* study, ImageRecord* image, const char* pixelPath);
// True when the image has pixels or may be offered: not yet complete, offered only
// while no reference image is set; otherwise read live, offered while no reference
// is set, else only when read.
bool EnsureImageAcquired(StudyRecord* study, int32_t index, int referenceSet, const char* examPath,
                         const char* pixelPath);

// The next image for a frame from current by step (+1, -1; 0 examines the current
// one): with sameView, only images of the same Theta and Phi and a Psi equal modulo
// 90. True with the index written; false at the end of the series.
bool FindNextFrameImage(StudyRecord* study, int32_t* index, int32_t step, int sameView, int referenceSet,
                        const char* examPath, const char* pixelPath);

// " Time mm:ss  " for several slabs: seconds = sub-scan time x slabs x ratio, rounded
// before it is split, so a whole minute never shows as 60 seconds. Appended bounded.
void AppendScanTime(char* text, size_t size, int32_t slabCount, double subScanTime, double ratio);

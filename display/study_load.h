// Loading a study file pair into a slot of the study table: the ".si" chunks, the
// sizes, the one block of pixels, renderings, lookup tables and image records, the
// raw pixels and the first rendering of every image.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Limits a study read from files must keep; anything beyond is refused as malformed
// before memory is taken.
const int32_t kMaxImageSide = 4096;      // columns and rows, scout width and height
const int32_t kMaxStudyImages = 4096;    // images including the scout
const int64_t kMaxStudyBlockBytes = (int64_t)3 << 29; // 1.5 GB: the block of a 32-bit process

// The first box of a failed load, kept for the calling thread instead of shown. The
// console server's thread sets one for a receipt: it replies to the console first
// and then has the box shown where nothing waits for it.
struct DeferredLoadBox {
  bool pending;
  char text[160];
  char caption[64];
  unsigned type;
};
// Null: the thread's load boxes are shown again.
void DeferLoadBoxes(DeferredLoadBox* box);

// Test seam: set, a load gets no thread, as when the system has none left; the load
// then reads and renders on the calling thread.
extern bool gLoadThreadsRefused;

// Loads gActiveStudy (a slot from GetNewStudy whose study path is set). 1 on success:
// the study is of kind 2 (6 stays 6), in gOpenStudies unless of kind 6, current and
// active. 0 on failure: no file is left open and nothing is left allocated; the
// caller frees the slot.
int SetStudyParams();
// Opens the ".si" file (and, unless skipPixelFile, the raw pixel file) and reads the
// index, scan, patient and scout chunks. 1 / 0; on 0 nothing stays open or allocated.
int GetStudy(StudyRecord* study, int skipPixelFile);
// Acquired partitions of the scan (and of the scout's scan) forced to 1 when out of
// range.
void NormalizeScanCounts(ScanChunk* scan, ScoutChunk* scout);
int32_t GetBytesPerPixel();
// The columns or rows word of image chunk 0 of the study's ".si" file; 256 when it
// cannot be read.
int32_t GetImageColumns(StudyRecord* study);
int32_t GetImageRows(StudyRecord* study);
// Image chunks plus the scout; without an index, whole images in the pixel file.
int32_t GetImageCount(StudyRecord* study);
// Of count images, those dataBytes of pixels reach into (scout first, a last image
// partly filled counts), and at least the scout and one image. The index may name
// far more images than the pixel data holds: the loader keeps them all, and the ones
// past the data share one black image's memory (StudyRecord::blackImages).
int32_t ImagesTheDataFills(const StudyRecord* study, int64_t dataBytes, int32_t count);
// The slice centre of image chunk 0 (bytes 36, 32, 28). 1 / 0.
int GetImageShifts(StudyRecord* study, float* third, float* second, float* first);

// Bytes of the study's block for its current sizes; -1 when the sizes are refused
// (out of range or above kMaxStudyBlockBytes).
int64_t GetStudyBlockSize(const StudyRecord* study);
// Bytes of the pixel area at the start of the block; -1 as above.
int64_t GetStudyPixelAreaSize(const StudyRecord* study);
// One zero-filled block; images and block both point to it until it is laid out.
// 1, or 0 after the "calloc error" box.
int AllocateStudyMemory(StudyRecord* study);
// Partitions the block and sets up every image record, reading each image's chunk.
void LayoutStudyMemory(StudyRecord* study);
// Reads the pixel file into the pixel area (at most the area's size; a shorter file
// leaves the rest 0), turns it into host order, makes the grey palette and
// initialises every image's display. 1 / 0.
int ReadStudyPixels(StudyRecord* study);

// In-place updates of the chunks of an existing ".si" file.
#include "store/si_update.h"

#include <cstring>

#include "store/geometry.h"
#include "store/si_chunk_io.h"
#include "store/si_chunks.h"
#include "store/si_text.h"
#include "store/study_table.h"

// Saturates instead of wrapping: 40000 is stored as 32767, where a plain cast would give -25536.
static int16_t ToInt16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return (int16_t)v;
}

// roi must hold seven values in this order, with the level ahead of the window; both callers test
// it for null first.
static void SetSavedRoi(ImageChunk* chunk, const int16_t* roi) {
  chunk->roiKind = roi[0];
  chunk->roiCentreX = roi[1];
  chunk->roiCentreY = roi[2];
  chunk->roiWidth = roi[3];
  chunk->roiHeight = roi[4];
  chunk->roiLevel = roi[5];
  chunk->roiWindow = roi[6];
}

// The scout chunk in memory is the source of the whole write, so its other fields replace the
// file's too. The index is read first, so a bad index leaves memory unchanged, but a failed write
// leaves the new level and width in the record.
int UpdateScoutChunk(FILE* file, ImageRecord* scoutImage) {
  if (!file || !scoutImage || !scoutImage->scoutChunk) return 0;
  IndChunk index;
  if (!GetIndChunk(0, file, &index)) return 0;
  ScoutChunk* scout = scoutImage->scoutChunk;
  scout->image.windowLevel = ToInt16(scoutImage->windowLevel);
  scout->image.windowWidth = ToInt16(scoutImage->windowWidth);
  return PutScoutChunk(&index, file, scout);
}

int UpdateImageChunk(FILE* file, const ImageRecord* image, int32_t n) {
  if (!file || !image || !image->imageChunk) return 0;
  IndChunk index;
  ImageChunk chunk;
  // The file's own chunk is the base, so fields not set below go back as they were read. Only the
  // flip flags come from the chunk copy in memory.
  if (!GetIndChunk(0, file, &index) || !GetImageChunk(&index, n, file, &chunk)) return 0;
  chunk.windowLevel = ToInt16(image->windowLevel);
  chunk.windowWidth = ToInt16(image->windowWidth);
  chunk.flipFlags = image->imageChunk->flipFlags;
  return PutImageChunk(&index, n, file, &chunk);
}

int UpdateScanChunk(FILE* file, int32_t scanNumber) {
  if (!file) return 0;
  IndChunk index;
  ScanChunk scan;
  if (!GetIndChunk(0, file, &index) || !GetScanChunk(&index, file, &scan)) return 0;
  scan.scanNumber = ToInt16(scanNumber);
  return PutScanChunk(&index, file, &scan);
}

int SetScanChunkOf(FILE* file, const StudyRecord* study) {
  if (!file || !study || !study->scanChunk) return 0;
  IndChunk index;
  ScanChunk scan;
  if (!GetIndChunk(0, file, &index) || !GetScanChunk(&index, file, &scan)) return 0;
  // The count of 6 takes in the terminator of "fpval". CopySiText zero-fills each field, so
  // nothing of a longer earlier text remains behind the new one.
  CopySiText(scan.displayValuesMarker, sizeof(scan.displayValuesMarker), "fpval", 6);
  CopySiText(scan.filterName, sizeof(scan.filterName), study->enhancementSet, sizeof(study->enhancementSet));
  CopySiText(scan.derivation, sizeof(scan.derivation), study->scanChunk->derivation,
             sizeof(study->scanChunk->derivation));
  return PutScanChunk(&index, file, &scan);
}

// With no active study the null test in SetScanChunkOf returns 0 before the file is touched.
int SetScanChunk(FILE* file) { return SetScanChunkOf(file, gActiveStudy); }

// The software version that selects the plane-derived labels.
static double LabelSoftwareVersion(const ImageRecord* image) {
  // The image's own study decides; the active study is only the fallback. With neither, 0.0
  // selects the labels passed by the caller.
  if (image->study) return image->study->softwareVersion;
  return gActiveStudy ? gActiveStudy->softwareVersion : 0.0;
}

int TotalUpdateOfImageChunk(FILE* file, int32_t level, int32_t width, float zoom, int32_t centreX,
                            int32_t centreY, const int16_t* roi, const int16_t* arrows, int32_t invert,
                            int32_t n, const char* label1, const char* label2, const ImageRecord* image) {
  if (!file || !image || !image->imageChunk) return 0;
  IndChunk index;
  ImageChunk chunk;
  if (!GetIndChunk(0, file, &index) || !GetImageChunk(&index, n, file, &chunk)) return 0;
  // Two chunks are in play: chunk is read from the file and written back, while own, the copy in
  // memory, only supplies the plane, its angles and the flip flags.
  const ImageChunk* own = image->imageChunk;
  chunk.windowLevel = ToInt16(level);
  chunk.windowWidth = ToInt16(width);
  chunk.zoom = zoom;
  chunk.viewCentreX = ToInt16(centreX);
  chunk.viewCentreY = ToInt16(centreY);
  if (LabelSoftwareVersion(image) >= 7.0) {
    double u[3], v[3];
    for (int k = 0; k < 3; k++) {
      // The first three values of acquiredPlane form one vector and the next three the other. From
      // version 7.0 on, label1 and label2 are ignored.
      u[k] = own->acquiredPlane[k];
      v[k] = own->acquiredPlane[3 + k];
    }
    char top[8], left[8], plane[16];
    FormatImageOrientationLabels(u, v, own->planeAngle1, own->planeAngle2, own->planeAngle3, top,
                                 sizeof(top), left, sizeof(left), plane, sizeof(plane));
    CopySiText(chunk.label1, sizeof(chunk.label1), top, sizeof(top));
    CopySiText(chunk.label2, sizeof(chunk.label2), left, sizeof(left));
  } else {
    // The source size is the width of the field, so a longer label is cut there and a shorter one
    // must end in a NUL.
    if (label1) CopySiText(chunk.label1, sizeof(chunk.label1), label1, sizeof(chunk.label1));
    if (label2) CopySiText(chunk.label2, sizeof(chunk.label2), label2, sizeof(chunk.label2));
  }
  chunk.flipFlags = own->flipFlags;
  if (roi) SetSavedRoi(&chunk, roi);
  if (arrows)
    for (int a = 0; a < 4; a++)
      for (int k = 0; k < 3; k++) chunk.arrows[a][k] = arrows[a * 3 + k];
  // Any nonzero argument is stored as 1.
  chunk.invert = invert ? 1 : 0;
  return PutImageChunk(&index, n, file, &chunk);
}

int TotalUpdateOfPatientChunk(FILE* file, const char* text) {
  if (!file || !text) return 0;
  IndChunk index;
  PatientChunk patient;
  if (!GetIndChunk(0, file, &index) || !GetPatientChunk(&index, file, &patient)) return 0;
  const size_t kMaxComment = sizeof(patient.comments) - 1; // 79 and the terminator
  // One byte larger than the field: a file field filled to its last byte has no terminator, and
  // the strstr and strlen below need one.
  char comments[sizeof(patient.comments) + 1];
  CopySiText(comments, sizeof(comments), patient.comments, sizeof(patient.comments));
  // Text already present, or an empty text, counts as success without a write. Text that was cut
  // on an earlier call is not found here, but the comments are then full and the length test below
  // returns 1 as well, so repeated calls do not pile up.
  if (strstr(comments, text)) return 1;
  size_t length = strlen(comments);
  if (length >= kMaxComment) return 1;
  size_t add = strlen(text);
  // With 70 characters present and 20 to add, only 79 - 70 = 9 are appended.
  if (add > kMaxComment - length) add = kMaxComment - length;
  memcpy(comments + length, text, add);
  comments[length + add] = 0;
  CopySiText(patient.comments, sizeof(patient.comments), comments, sizeof(comments));
  return PutPatientChunk(&index, file, &patient);
}

// Like UpdateScoutChunk, this changes the chunk in memory and then writes all of it. The zoom is
// columns over source width, so 512 over 256 gives 2.0; a source width of 0 or less keeps the
// previous zoom.
int TotalOfUpdateScoutChunk(FILE* file, ImageRecord* scoutImage, const int16_t* roi) {
  if (!file || !scoutImage || !scoutImage->scoutChunk) return 0;
  IndChunk index;
  if (!GetIndChunk(0, file, &index)) return 0;
  ScoutChunk* scout = scoutImage->scoutChunk;
  ImageChunk* image = &scout->image;
  image->windowLevel = ToInt16(scoutImage->windowLevel);
  image->windowWidth = ToInt16(scoutImage->windowWidth);
  // The loader divides the columns word (at 52) by the zoom to get the shown side
  // back, so the zoom is written from the same word.
  if (scoutImage->sourceWidth > 0) image->zoom = (float)image->columns / (float)scoutImage->sourceWidth;
  // The centre is half the source size plus its origin: width 256 at x 100 gives 128 + 100 = 228.
  // Integer division drops the half of an odd size.
  image->viewCentreX = ToInt16(scoutImage->sourceWidth / 2 + scoutImage->sourceX);
  image->viewCentreY = ToInt16(scoutImage->sourceHeight / 2 + scoutImage->sourceY);
  if (roi) SetSavedRoi(image, roi);
  return PutScoutChunk(&index, file, scout);
}

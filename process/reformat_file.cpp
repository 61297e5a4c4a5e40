/*
 * Builds the .si file of a derived study in memory and writes it under a temporary name.
 * BuildReformatSiImage reads index, scan, patient and image chunks from the source's file, then
 * appends patient, scan, optional scout and one image chunk per slice to a zeroed buffer of
 * exactly the needed size, and converts it to file order last. WriteReformatSiFile stores that
 * buffer and loads the study back from it. The source file is only read, and the buffer stays with
 * the caller throughout.
 */
#include "process/reformat_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/study_load.h"
#include "platform/os.h"
#include "process/reformat_sampling.h"
#include "store/errors.h"
#include "store/si_byte_order.h"
#include "store/si_chunk_io.h"
#include "store/si_file.h"
#include "store/temp_folder.h"

namespace {

// Writes a value at a byte offset of a packed chunk; memcpy because the offset need not be aligned
// for T.
template <typename T>
void Put(void* chunk, int offset, T value) {
  memcpy((uint8_t*)chunk + offset, &value, sizeof(T));
}

// Offsets and length are in bytes, and the ranges must not overlap, since memcpy is used.
void Copy(void* to, int toOffset, const void* from, int fromOffset, int bytes) {
  memcpy((uint8_t*)to + toOffset, (const uint8_t*)from + fromOffset, (size_t)bytes);
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The scout of a reformatted study: the middle volume image chunk with the volume's
// scan values.
void FillScout(ScoutChunk* scout, const ImageChunk& middle, const ScanChunk& scan) {
  memset(scout, 0, sizeof(*scout));
  // The slice's chunk fills the start of the scout; tag and size must be overwritten afterwards,
  // or the scout would still announce itself as an image chunk.
  memcpy(&scout->image, &middle, sizeof(ImageChunk));
  memcpy(scout->image.header.tag, "!SCT03", 6);
  scout->image.header.size = (int32_t)sizeof(ScoutChunk);
  // A scout is shown as wide as the word at 54 says and as high as the one at 52,
  // the reverse of an image chunk: the slice's columns and rows go there crosswise.
  scout->image.rows = middle.columns;
  scout->image.columns = middle.rows;
  // Each entry is scan offset, scout offset, length in bytes: {60, 269, 20} copies scan bytes 60
  // to 79 to scout bytes 269 to 288.
  static const int kTexts[][3] = {{60, 269, 20}, {80, 289, 30}, {110, 319, 80}, {50, 413, 10},
                                  {304, 425, 20}, {262, 447, 20}, {543, 867, 65}, {694, 938, 204}};
  // Pairs of scan offset and scout offset for two-byte values.
  static const int kShorts[][2] = {{20, 263}, {22, 265}, {24, 267}, {288, 399}, {290, 401}, {292, 403},
                                   {282, 407}, {302, 423}, {324, 445}, {326, 467}, {328, 469}, {330, 471},
                                   {332, 473}, {334, 475}, {348, 477}, {358, 479}, {360, 481}};
  Copy(scout, 259, &scan, 16, 4);
  for (const auto& t : kTexts) Copy(scout, t[1], &scan, t[0], t[2]);
  for (const auto& s : kShorts) Copy(scout, s[1], &scan, s[0], 2);
  Copy(scout, 409, &scan, 284, 4);
  Copy(scout, 932, &scan, 650, 4);
  Put<int16_t>(scout, 405, 0);
  // The cleared range is 483 to 866. It starts right after the last two-byte value and stops just
  // before the text copied to 867, so it destroys none of the copied fields.
  memset((uint8_t*)scout + 483, 0, 384);
}

}  // namespace


// Starts from the midpoint of the volume and moves t pixels along the stepping direction,
// converted to millimetres by the volume's own resolution.
void ComputeReformatSliceCentre(ImageChunk* chunk, const ImageChunk& first, const ImageChunk& last, int32_t newClass,
                                const double* newNormal, const double* R, const double* C, int32_t count,
                                int32_t k) {
  chunk->sliceCentre1 = (first.sliceCentre1 + last.sliceCentre1) / 2;
  chunk->sliceCentre2 = (first.sliceCentre2 + last.sliceCentre2) / 2;
  chunk->sliceCentre3 = (first.sliceCentre3 + last.sliceCentre3) / 2;
  // t is symmetric about zero: 4 planes give -1.5, -0.5, 0.5, 1.5 and 5 planes give -2 to 2. At 2
  // pixels per mm, plane 0 of 4 lies 0.75 mm from the midpoint.
  double t = k - count / 2 + (count % 2 == 0 ? 0.5 : 0.0);
  double p = first.pixelsPerMm > 0 ? first.pixelsPerMm : 1.0;
  const double* d = fabs(fabs(Dot(newNormal, R)) - 1) < 0.005 ? R : C;
  double sign;
  // For classes 0, 1 and 2 the sign makes coordinate 3, 2 or 1 respectively grow with k, whichever
  // way d points. ChooseReformatAxes orders the pixels by related sign tests, so change the two
  // together or images and centres part ways.
  if (newClass == 0) sign = d[0] >= 0 ? -1 : 1;
  else if (newClass == 1) sign = d[2] > 0 ? 1 : -1;
  else if (newClass == 2) sign = d[1] > 0 ? 1 : -1;
  else sign = -1;
  chunk->sliceCentre3 = (float)(chunk->sliceCentre3 - sign * d[0] * t / p);
  chunk->sliceCentre2 = (float)(chunk->sliceCentre2 + sign * d[2] * t / p);
  chunk->sliceCentre1 = (float)(chunk->sliceCentre1 + sign * d[1] * t / p);
}

uint8_t* BuildReformatSiImage(const char* otherPath, bool reformat, int32_t count, int32_t size, int32_t columns,
                              int32_t rows, const ImageChunk& templ, int32_t newClass, const double* newNormal,
                              const double* R, const double* C, int32_t* middle, int64_t* imageSize) {
  // The size is zero until the very end, so it stays 0 on each failure.
  if (imageSize) *imageSize = 0;
  // The dimensions are stored as 16-bit values, hence the limit of 32767. One image is reserved
  // for a scout even when a volume is built.
  if (!otherPath || count < 1 || count + 1 > kMaxSiImages || columns < 1 || columns > 32767 || rows < 1 ||
      rows > 32767 || size < 1 || size > 32767)
    return nullptr;
  char path[kStudyPathSize + 4];
  // A path too long for the buffer is refused instead of opening a truncated name.
  if ((size_t)snprintf(path, sizeof(path), "%s.si", otherPath) >= sizeof(path)) return nullptr;
  FILE* file = fopen(path, "rb");
  if (!file) return nullptr;
  IndChunk index;
  ScanChunk scan;
  PatientChunk patient;
  ImageChunk first, last, mid;
  // The reads are chained, so later ones run only with a valid index, and total is taken from scan
  // only when it was really read.
  bool read = GetIndChunk(0, file, &index) && GetScanChunk(&index, file, &scan) &&
              GetPatientChunk(&index, file, &patient) && GetImageChunk(&index, 0, file, &first);
  int32_t total = read ? (int32_t)scan.slices * scan.imagesPerSlice : 0;
  int32_t midIndex = total / 2;
  read = read && total > 0 && GetImageChunk(&index, total - 1, file, &last) &&
         GetImageChunk(&index, midIndex, file, &mid);
  // Closed before the results are judged, so the failure returns below need no cleanup.
  fclose(file);
  if (!read || scan.imagesPerSlice > 1) return nullptr;
  if (middle) *middle = midIndex;

  // The exact sum of the chunks appended below, which AddChunk receives as its limit. A new kind
  // of chunk has to be added here as well.
  int64_t bytes = (int64_t)kIndChunkSize + kPatientChunkSize + kScanChunkSize + (int64_t)kImageChunkSize * count +
                  (reformat ? (int64_t)sizeof(ScoutChunk) : 0);
  uint8_t* image = (uint8_t*)calloc(1, (size_t)bytes);
  if (!image) return nullptr;
  InitIndChunk((IndChunk*)image);
  bool ok = AddChunk(image, bytes, &patient) != nullptr;
  ScanChunk newScan = scan;
  newScan.slices = (int16_t)count;
  newScan.scoutFlag = reformat ? 1 : 0;
  // Cleared first, so that no tail of a longer source text remains behind the new one; the same
  // holds for the filter name.
  memset(newScan.derivation, 0, sizeof(newScan.derivation));
  memcpy(newScan.derivation, "Reformatted Study", 17);
  memset(newScan.filterName, 0, sizeof(newScan.filterName));
  memcpy(newScan.filterName, "OFF", 3);
  newScan.carried298 = 0;
  memset(newScan.displayValuesMarker, 0, sizeof(newScan.displayValuesMarker));
  ok = ok && AddChunk(image, bytes, &newScan) != nullptr;
  if (ok && reformat) {
    ScoutChunk* scout = (ScoutChunk*)calloc(1, sizeof(ScoutChunk));
    ok = scout != nullptr;
    if (ok) {
      FillScout(scout, mid, scan);
      ok = AddChunk(image, bytes, scout) != nullptr;
      free(scout);
    }
  }
  for (int32_t k = 0; ok && k < count; k++) {
    // All slices share the template's angles and plane vectors; number and centre are what differ
    // from slice to slice.
    ImageChunk chunk = templ;
    memset(&chunk.header, 0, sizeof(chunk.header));
    chunk.header.size = (int16_t)kImageChunkSize;
    memcpy(chunk.header.tag, "!IMG03", 6);
    chunk.sliceNumber = (int16_t)(k + 1);
    chunk.zoom = 1.0f;
    Put<int32_t>(&chunk, 104, 0);
    Put<int32_t>(&chunk, 112, 0);
    Put<int16_t>(&chunk, 94, 0);
    Put<int16_t>(&chunk, 116, 0);
    Put<int16_t>(&chunk, 106, -1);
    Put<int16_t>(&chunk, 108, -1);
    // Every slice starts from the same template, so its arrow entries would otherwise be repeated
    // on all of them.
    for (int a = 0; a < 4; a++) {
      chunk.arrows[a][0] = -1;
      chunk.arrows[a][1] = -1;
      chunk.arrows[a][2] = 0;
    }
    if (reformat) {
      chunk.columns = chunk.rows = (int16_t)size;
      chunk.viewCentreX = chunk.viewCentreY = (int16_t)(size / 2);
      // The field is in centimetres, hence the factor 0.1: 256 pixels over 25.6 cm give 1 pixel
      // per mm. Here the field is kept and the resolution follows from it.
      if (chunk.fovCm > 0) chunk.pixelsPerMm = (float)(size / chunk.fovCm * 0.1);
      // Takes the resolution from first, not from the value just set in chunk, because planes are
      // one pixel of the volume apart.
      ComputeReformatSliceCentre(&chunk, first, last, newClass, newNormal, R, C, count, k);
    } else {
      chunk.columns = (int16_t)columns;
      chunk.rows = (int16_t)rows;
      chunk.viewCentreX = (int16_t)(columns / 2);
      chunk.viewCentreY = (int16_t)(rows / 2);
      // The reverse of the reformat case: the resolution is kept and the field is derived, 256
      // columns at 1 pixel per mm giving 25.6 cm.
      if (chunk.pixelsPerMm > 0) chunk.fovCm = (float)(columns / chunk.pixelsPerMm * 0.1);
      chunk.sliceCentre1 = InterpolateSliceCoordinate(first.sliceCentre1, last.sliceCentre1, count, k);
      chunk.sliceCentre2 = InterpolateSliceCoordinate(first.sliceCentre2, last.sliceCentre2, count, k);
      chunk.sliceCentre3 = InterpolateSliceCoordinate(first.sliceCentre3, last.sliceCentre3, count, k);
    }
    ok = AddChunk(image, bytes, &chunk) != nullptr;
  }
  if (!ok) {
    free(image);
    return nullptr;
  }
  // Must come after the last AddChunk, since the chunks are assembled in memory order.
  SiImageToFileOrder(image, bytes);
  if (imageSize) *imageSize = bytes;
  return image;
}

int WriteReformatSiFile(StudyRecord* study, uint8_t* image, int64_t size) {
  if (!study || !image) return 0;
  // Creating the folder may fail merely because it exists, so only a folder that is still absent
  // counts as a failure.
  if (!OsCreateFolder(gTempStudyFolder) && !OsFileExists(gTempStudyFolder)) return 0;
  char name[kStudyPathSize];
  // Four bytes are held back for ".si" and its terminating zero.
  if (!OsTempFileName(gTempStudyFolder, "x", name, sizeof(name) - 4)) return 0;
  // The study keeps the path without extension, and it must be set before GetStudy, which receives
  // nothing but the study to find the file.
  snprintf(study->studyPath, sizeof(study->studyPath), "%s", name);
  char newSi[kStudyPathSize + 4];
  snprintf(newSi, sizeof(newSi), "%s.si", name);
  FILE* file = fopen(newSi, "w+b");
  bool written = file && fwrite(image, 1, (size_t)size, file) == (size_t)size;
  // Buffered data may reach the disk only on closing, so an error there counts as a failed write.
  if (file && fclose(file) != 0) written = false;
  if (!written) {
    ReportError("CreateJoinedSiFile", "WriteFile call failed ", ReportTrace);
    return 0;
  }
  return GetStudy(study, 1) ? 1 : 0;
}
